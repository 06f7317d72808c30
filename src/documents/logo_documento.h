#pragma once
// The business logo as documents print it: read and encoded once per logo file, shared by every
// document (from any thread) until the file changes.

#include <QImage>
#include <QString>
#include <memory>

#include "documents/documento_pdf.h"

struct LogoDocumento {
    QImage imagen;  // as read from the file
    // Scaled to its printed size at 300 dpi (never enlarged) and laid on white.
    std::shared_ptr<const pdf::ImagenCodificada> codificada;
};

inline constexpr double PUNTOS_POR_PIXEL_LOGO = 72.0 / 300.0;
// The logo's printed box on receipts and invoices: 3 cm square.
inline constexpr double LADO_LOGO = pdf::cm(3);

// The picture at the pixels it prints at in a box of `ancho` × `alto` points at 300 dpi (stretched
// to the box, never enlarged), with its transparency.
QImage logo_a_tamano_impreso(const QImage& imagen, double ancho, double alto);

// The logo at `ruta` for a box of `ancho` × `alto` points. Read again only when the file's path,
// size or modification time (to its full precision) differ from the last one read; throws
// std::runtime_error when the file is not an image.
std::shared_ptr<const LogoDocumento> logo_documento(const QString& ruta, double ancho, double alto);

// ---- the logo on a server ----
// The logo file at `ruta` as the server keeps it for every till: a PNG at its printed size, so a
// huge file is never stored as it is. Empty when the file is not an image.
QByteArray logo_para_servidor(const QString& ruta);
// The picture the server keeps for the configured `ruta`, read again only when its fingerprint
// changes; nullptr when the server keeps none for that path (the till then prints its own file).
std::shared_ptr<const LogoDocumento> logo_documento_servidor(const QString& ruta, double ancho, double alto);
