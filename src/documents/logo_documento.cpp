#include "documents/logo_documento.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <cmath>
#include <libdeflate.h>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "store/almacen.h"
#include "store/archivos.h"
#include "store/configuracion.h"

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
    if (GetFileAttributesExW(reinterpret_cast<const wchar_t*>(h.ruta.utf16()), GetFileExInfoStandard,
                             &datos)) {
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

// PNG's row filters (None, Sub, Up, Average, Paeth) on 8-bit RGB rows, each row taking the one
// whose output has the smallest sum of absolute values (the usual choice of PNG writers).
QByteArray filas_con_predictores(const QImage& rgb) {
    const int n = rgb.width() * 3;
    QByteArray salida;
    salida.reserve(static_cast<qsizetype>(n + 1) * rgb.height());
    const std::vector<unsigned char> ceros(static_cast<std::size_t>(n), 0);
    std::vector<unsigned char> prueba(static_cast<std::size_t>(n)), mejor(static_cast<std::size_t>(n));
    auto paeth = [](int a, int b, int c) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
    };
    for (int y = 0; y < rgb.height(); ++y) {
        const unsigned char* fila = rgb.constScanLine(y);
        const unsigned char* arriba = y > 0 ? rgb.constScanLine(y - 1) : ceros.data();
        long menor = -1;
        char tipo_mejor = 0;
        for (int tipo = 0; tipo < 5; ++tipo) {
            long suma = 0;
            for (int i = 0; i < n; ++i) {
                const int izq = i >= 3 ? fila[i - 3] : 0, arr = arriba[i], diag = i >= 3 ? arriba[i - 3] : 0;
                const int prediccion = tipo == 0   ? 0
                                       : tipo == 1 ? izq
                                       : tipo == 2 ? arr
                                       : tipo == 3 ? (izq + arr) / 2
                                                   : paeth(izq, arr, diag);
                const auto valor = static_cast<unsigned char>(fila[i] - prediccion);
                prueba[static_cast<std::size_t>(i)] = valor;
                suma += valor < 128 ? valor : 256 - valor;
            }
            if (menor < 0 || suma < menor) {
                menor = suma;
                tipo_mejor = static_cast<char>(tipo);
                mejor.swap(prueba);
            }
        }
        salida.append(tipo_mejor);
        salida.append(reinterpret_cast<const char*>(mejor.data()), n);
    }
    return salida;
}

// A zlib stream at libdeflate's strongest level: a few per cent smaller than zlib's own best on
// flat-colour pictures, and a logo is encoded once for every document that prints it.
QByteArray desinflado(const QByteArray& datos) {
    struct Liberar {
        void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
    };
    const std::unique_ptr<libdeflate_compressor, Liberar> compresor(libdeflate_alloc_compressor(12));
    if (!compresor) throw std::bad_alloc();
    const size_t n = static_cast<size_t>(datos.size());
    QByteArray salida(static_cast<qsizetype>(libdeflate_zlib_compress_bound(compresor.get(), n)), Qt::Uninitialized);
    const size_t escritos = libdeflate_zlib_compress(compresor.get(), datos.constData(), n, salida.data(),
                                                     static_cast<size_t>(salida.size()));
    if (escritos == 0) throw std::runtime_error("no se pudo comprimir el logo");
    salida.truncate(static_cast<qsizetype>(escritos));
    return salida;
}

// The picture on white at its printed pixels (its transparency needs no mask on the white page),
// encoded as JPEG and losslessly (Flate, with and without PNG predictors): the smallest is kept.
// Flat-colour logos come out far smaller losslessly, photographs as JPEG.
pdf::ImagenCodificada preparar_para_pagina(const QImage& escalada) {
    pdf::ImagenCodificada lista;
    lista.imagen = QImage(escalada.size(), QImage::Format_RGB32);
    lista.imagen.fill(Qt::white);
    {
        QPainter pintor(&lista.imagen);
        pintor.drawImage(QPoint(0, 0), escalada);
    }
    QByteArray jpeg;
    {
        QBuffer destino(&jpeg);
        destino.open(QIODevice::WriteOnly);
        QImageWriter escritor(&destino, "jpeg");
        escritor.setQuality(92);
        if (!escritor.write(lista.imagen)) jpeg.clear();
    }
    const QImage rgb = lista.imagen.convertToFormat(QImage::Format_RGB888);
    QByteArray filas;
    filas.reserve(static_cast<qsizetype>(rgb.width()) * 3 * rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        filas.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    QByteArray simple = desinflado(filas);
    QByteArray predicho = desinflado(filas_con_predictores(rgb));
    const bool con_predictores = predicho.size() < simple.size();
    QByteArray& sin_perdida = con_predictores ? predicho : simple;
    if (!jpeg.isEmpty() && jpeg.size() <= sin_perdida.size()) {
        lista.jpeg = std::move(jpeg);
    } else {
        lista.flate = std::move(sin_perdida);
        lista.predictores = con_predictores;
    }
    return lista;
}

QSize pixeles_impresos(const QSize& original, double ancho, double alto) {
    return {
        std::min(original.width(), std::max(1, static_cast<int>(std::lround(ancho / PUNTOS_POR_PIXEL_LOGO)))),
        std::min(original.height(),
                 std::max(1, static_cast<int>(std::lround(alto / PUNTOS_POR_PIXEL_LOGO))))};
}

std::shared_ptr<LogoDocumento> logo_desde(const QImage& imagen, double ancho, double alto) {
    auto logo = std::make_shared<LogoDocumento>();
    logo->imagen = imagen;
    logo->codificada = std::make_shared<const pdf::ImagenCodificada>(
        preparar_para_pagina(logo_a_tamano_impreso(imagen, ancho, alto)));
    return logo;
}

}  // namespace

QImage logo_a_tamano_impreso(const QImage& imagen, double ancho, double alto) {
    const QSize pixeles = pixeles_impresos(imagen.size(), ancho, alto);
    QImage escalada(pixeles, QImage::Format_ARGB32_Premultiplied);
    escalada.fill(Qt::transparent);
    QPainter pintor(&escalada);
    pintor.setRenderHint(QPainter::SmoothPixmapTransform);
    pintor.drawImage(QRect(QPoint(0, 0), pixeles), imagen);
    return escalada;
}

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
    const QImage imagen = cargar_imagen_logo(ruta);
    if (imagen.isNull())
        throw std::runtime_error(QStringLiteral("No se pudo leer el logo %1").arg(ruta).toStdString());
    auto logo = logo_desde(imagen, ancho, alto);
    const std::lock_guard<std::mutex> guarda(cerrojo);
    ultima = huella;
    ultimo = std::move(logo);
    return ultimo;
}

QByteArray logo_para_servidor(const QString& ruta) {
    const QImage imagen = cargar_imagen_logo(ruta);
    if (imagen.isNull()) return {};
    QByteArray png;
    QBuffer destino(&png);
    destino.open(QIODevice::WriteOnly);
    QImageWriter escritor(&destino, "png");
    escritor.setCompression(100);
    if (!escritor.write(logo_a_tamano_impreso(imagen, LADO_LOGO, LADO_LOGO))) return {};
    return png;
}

std::shared_ptr<const LogoDocumento> logo_documento_servidor(const QString& ruta, double ancho, double alto) {
    static std::mutex cerrojo;
    static QString ultima;  // stored path, fingerprint and box
    static std::shared_ptr<const LogoDocumento> ultimo;

    Conexion db = abrir_almacen();
    const std::optional<LogoGuardado> guardado = logo_guardado(db);
    // A picture stored for another path (a restored backup, say) is not this configuration's.
    if (!guardado || guardado->ruta != ruta) return nullptr;
    const QString clave = guardado->ruta + QLatin1Char('\n') + guardado->huella + QLatin1Char('\n') +
                          QString::number(ancho) + QLatin1Char(' ') + QString::number(alto);
    {
        const std::lock_guard<std::mutex> guarda(cerrojo);
        if (ultimo && ultima == clave) return ultimo;
    }
    const QByteArray png = imagen_logo_guardado(db, guardado->huella);
    // Replaced between the two reads: the next document fetches the new one.
    if (png.isEmpty()) return nullptr;
    const QImage imagen = QImage::fromData(png, "png").convertToFormat(QImage::Format_ARGB32);
    if (imagen.isNull()) throw std::runtime_error("No se pudo leer el logo guardado en el servidor");
    auto logo = logo_desde(imagen, ancho, alto);
    const std::lock_guard<std::mutex> guarda(cerrojo);
    ultima = clave;
    ultimo = std::move(logo);
    return ultimo;
}
