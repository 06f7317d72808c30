#pragma once
// Writing a laid-out document in the PDF standard fonts Helvetica and Helvetica-Bold (not embedded,
// WinAnsi encoding), through libharu. Text those fonts cannot show goes through pintar_pdf instead.

#include <QByteArray>
#include <QImage>
#include <QString>

#include "documents/documento_pdf.h"

namespace pdf {

// The text in the standard fonts' encoding, or an empty array when some character has no place
// there (control characters, soft hyphen, anything outside Windows-1252).
QByteArray a_winansi(const QString& texto);
bool cabe_en_fuentes_estandar(const QString& texto);
bool cabe_en_fuentes_estandar(const Maquetacion& maquetacion);

// The rows of a black-and-white picture (QImage::Format_Mono) as DeviceGray reads one bit a pixel:
// 1 for white, each row padded to a whole byte.
QByteArray filas_1_bit(const QImage& mono);

// Width of a text the standard fonts can show, from the fonts' own metrics.
double ancho_estandar(const QString& texto, double puntos, bool negrita);

// Paints the pages to a PDF at `ruta` through a temporary file; throws std::runtime_error on failure.
// Every text must fit the standard fonts.
void pintar_pdf_estandar(const Maquetacion& maquetacion, const FormatoPagina& formato, const QString& ruta);

}  // namespace pdf
