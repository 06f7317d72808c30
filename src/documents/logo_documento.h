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

// The logo at `ruta` for a box of `ancho` × `alto` points. Read again only when the file's path,
// size or modification time (to its full precision) differ from the last one read; throws
// std::runtime_error when the file is not an image.
std::shared_ptr<const LogoDocumento> logo_documento(const QString& ruta, double ancho, double alto);
