#pragma once
// How this till prints a sale's document. A printer belongs to one computer, so the settings are
// kept per till (table `ajustes`, keys "impresion.{caja}.{nombre}"); a till with none stored opens
// the A4 PDF in the viewer, as always.

#include <QString>
#include <optional>

#include "documents/ticket.h"

class Conexion;

enum class AlFinalizar { AbrirPdf, Imprimir, ImprimirYAbrir };
enum class PapelImpresion { A4, Mm80, Mm58 };
enum class ViaImpresora {
    Sistema,      // the system's driver, through QPrinter
    Dispositivo,  // raw ESC/POS to a device file
    Red,          // raw ESC/POS to host:9100
    ColaWindows,  // raw ESC/POS to the Windows spooler
};

struct AjustesImpresion {
    AlFinalizar al_finalizar = AlFinalizar::AbrirPdf;
    QString impresora;  // the system's printer; empty: the default one
    PapelImpresion papel = PapelImpresion::A4;
    int copias = 1;
    ViaImpresora via = ViaImpresora::Sistema;
    QString destino;           // the device file or host:puerto of the raw ways
    bool abrir_cajon = false;  // "Abrir cajón de dinero tras venta en efectivo"
    bool operator==(const AjustesImpresion&) const = default;

    bool imprime() const { return al_finalizar != AlFinalizar::AbrirPdf; }
    bool abre_pdf() const { return al_finalizar != AlFinalizar::Imprimir; }
    bool es_crudo() const { return via != ViaImpresora::Sistema; }
    // The name the cashier's messages give the printer.
    QString nombre_impresora() const;
};

inline constexpr int COPIAS_MAXIMAS = 9;

// The receipt printer's paper, when it is not A4.
std::optional<AnchoPapel> ancho_de(PapelImpresion papel);

// The Spanish reason a set of settings cannot be kept, naming the field.
std::optional<QString> validar_ajustes_impresion(const AjustesImpresion& ajustes);

AjustesImpresion cargar_ajustes_impresion(Conexion& db, const QString& caja);
// This till's, on its store.
AjustesImpresion cargar_ajustes_impresion();
// Within the caller's transaction; the settings must have passed validar_ajustes_impresion.
void escribir_ajustes_impresion(Conexion& db, const QString& caja, const AjustesImpresion& ajustes);
// In one transaction of its own; settings validar_ajustes_impresion refuses throw, storing nothing.
void guardar_ajustes_impresion(Conexion& db, const QString& caja, const AjustesImpresion& ajustes);
