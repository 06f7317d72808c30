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

// Logo (when its file exists) on the left, the business data on the right, both centred vertically.
pdf::Tabla bloque_negocio(const ConfiguracionNegocio& config, double ancho_logo, double ancho_datos);
pdf::Parrafo linea_de_cierre(const ConfiguracionNegocio& config);
// Heading row and one row per line; styles are left to each document.
pdf::Tabla tabla_productos(const LineasDocumento& productos, const FormatoMoneda& formato,
                           std::vector<double> anchos);

// Folder under the working directory, created when missing; "{carpeta}/{prefijo}_{numero}.pdf".
QString ruta_documento(const QString& carpeta, const QString& prefijo, const QString& numero);
void escribir_documento(const DocumentoPreparado& documento, const QString& ruta);
