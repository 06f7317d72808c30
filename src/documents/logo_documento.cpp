#include "documents/logo_documento.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "store/archivos.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

// What identifies one version of a logo file.
struct Huella {
    QString ruta;
    std::uintmax_t tamano = 0;
    std::int64_t modificado = 0;  // in the system's own finest unit
    double ancho = 0, alto = 0;

    bool operator==(const Huella&) const = default;
};

Huella huella_de(const QString& ruta, double ancho, double alto) {
    Huella h;
    h.ruta = QFileInfo(ruta).absoluteFilePath();
    h.ancho = ancho;
    h.alto = alto;
#ifdef Q_OS_WIN
    // The C++ library's file times go through the C runtime's stat on Windows, whole seconds;
    // the file system keeps 100 ns.
    WIN32_FILE_ATTRIBUTE_DATA datos;
    if (GetFileAttributesExW(reinterpret_cast<const wchar_t*>(h.ruta.utf16()), GetFileExInfoStandard, &datos)) {
        h.tamano = (std::uintmax_t(datos.nFileSizeHigh) << 32) | datos.nFileSizeLow;
        h.modificado = std::int64_t((std::uint64_t(datos.ftLastWriteTime.dwHighDateTime) << 32) |
                                    datos.ftLastWriteTime.dwLowDateTime);
    } else {
        h.tamano = static_cast<std::uintmax_t>(-1);
    }
#else
    const std::filesystem::path camino(h.ruta.toStdU16String());
    std::error_code error;
    h.tamano = std::filesystem::file_size(camino, error);
    if (error) h.tamano = static_cast<std::uintmax_t>(-1);
    h.modificado = std::filesystem::last_write_time(camino, error).time_since_epoch().count();
#endif
    return h;
}

// The logo at `pixeles`, composed over white: it sits on the white page, so its transparency needs
// no mask there, and the printer gets 300 dpi, not the file's full size.
pdf::ImagenCodificada preparar_para_pagina(const QImage& imagen, const QSize& pixeles) {
    pdf::ImagenCodificada lista;
    lista.imagen = QImage(pixeles, QImage::Format_RGB32);
    lista.imagen.fill(Qt::white);
    {
        QPainter pintor(&lista.imagen);
        pintor.setRenderHint(QPainter::SmoothPixmapTransform);
        pintor.drawImage(QRect(QPoint(0, 0), pixeles), imagen);
    }
    QBuffer destino(&lista.jpeg);
    destino.open(QIODevice::WriteOnly);
    QImageWriter escritor(&destino, "jpeg");
    escritor.setQuality(92);
    if (!escritor.write(lista.imagen)) lista.jpeg.clear();
    return lista;
}

}  // namespace

std::shared_ptr<const LogoDocumento> logo_documento(const QString& ruta, double ancho, double alto) {
    static std::mutex cerrojo;
    static Huella ultima;
    static std::shared_ptr<const LogoDocumento> ultimo;

    const Huella huella = huella_de(ruta, ancho, alto);
    {
        const std::lock_guard<std::mutex> guarda(cerrojo);
        if (ultimo && ultima == huella) return ultimo;
    }
    // Read outside the lock: a slow disk holds up no other document.
    auto logo = std::make_shared<LogoDocumento>();
    logo->imagen = cargar_imagen_logo(ruta);
    if (logo->imagen.isNull())
        throw std::runtime_error(QStringLiteral("No se pudo leer el logo %1").arg(ruta).toStdString());
    const QSize pixeles(std::min(logo->imagen.width(),
                                 std::max(1, static_cast<int>(std::lround(ancho / PUNTOS_POR_PIXEL_LOGO)))),
                        std::min(logo->imagen.height(),
                                 std::max(1, static_cast<int>(std::lround(alto / PUNTOS_POR_PIXEL_LOGO)))));
    logo->codificada =
        std::make_shared<const pdf::ImagenCodificada>(preparar_para_pagina(logo->imagen, pixeles));
    const std::lock_guard<std::mutex> guarda(cerrojo);
    ultima = huella;
    ultimo = std::move(logo);
    return ultimo;
}
