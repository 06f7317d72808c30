#pragma once
// Pieces shared by the receipt and the invoice.

#include <QString>

#include "documents/documento_pdf.h"
#include "documents/linea_documento.h"
#include "store/configuracion.h"

inline const QColor AZUL_DOCUMENTO = QColor(QStringLiteral("#1f4fd8"));
inline const QColor GRIS_DOCUMENTO = QColor(QStringLiteral("#808080"));
inline const QColor HUMO_BLANCO = QColor(QStringLiteral("#F5F5F5"));

// A document ready to be laid out: its blocks and its page.
struct DocumentoPreparado {
    std::vector<pdf::Bloque> bloques;
    pdf::FormatoPagina formato;
};

// Business data and currency format, read at every document.
struct DatosNegocio {
    ConfiguracionNegocio config;
    FormatoMoneda formato;
};
DatosNegocio leer_datos_negocio();

// Now, as printed on documents: "dd/mm/yyyy HH:MM".
QString fecha_hora_documento();

struct LogoDocumento;
// The shop's logo as the documents print it (the server's picture on a server, else the file),
// or nullptr when none is configured or its file is missing.
std::shared_ptr<const LogoDocumento> logo_del_negocio(const ConfiguracionNegocio& config);

// The title band: one blue cell of `ancho` × `alto` with the title centred in it.
pdf::Tabla banda_titulo(const pdf::Parrafo& titulo, double ancho, double alto);
// Logo (when its file exists) on the left, the business data on the right, both centred vertically.
pdf::Tabla bloque_negocio(const ConfiguracionNegocio& config, double ancho_logo, double ancho_datos);
// The top of both documents: the band, a space, the business block (its logo column 4 cm, the data
// the rest of `ancho`) and a space.
void agregar_encabezado(std::vector<pdf::Bloque>& bloques, pdf::Tabla banda,
                        const ConfiguracionNegocio& config, double ancho);
// The number table's first row: the label, the document number, "Fecha:" and now.
std::vector<pdf::ContenidoCelda> fila_numero(const QString& etiqueta, const QString& numero);
// Heading row and one row per line; styles are left to each document.
pdf::Tabla tabla_productos(const LineasDocumento& productos, const FormatoMoneda& formato,
                           std::vector<double> anchos);
// "TOTAL A PAGAR" and the amount, right-aligned, both bold at `puntos`; colours and lines are left
// to each document.
pdf::Tabla tabla_total(double total, const FormatoMoneda& formato, std::vector<double> anchos, double puntos);
pdf::Parrafo linea_de_cierre(const ConfiguracionNegocio& config);
// A space of `espacio` points and the closing line.
void agregar_cierre(std::vector<pdf::Bloque>& bloques, const ConfiguracionNegocio& config, double espacio);

// The folder `carpeta` under the working directory as an absolute path, created when missing;
// throws when it cannot be.
QString carpeta_documento(const QString& carpeta);
// Folder under the working directory, created when missing; "{carpeta}/{prefijo}_{numero}.pdf".
QString ruta_documento(const QString& carpeta, const QString& prefijo, const QString& numero);
// Written in the standard fonts when they can show every text, else with embedded fonts.
void escribir_documento(const DocumentoPreparado& documento, const QString& ruta);
