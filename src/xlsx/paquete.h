#pragma once
// The zip package of a workbook and the decompressed bytes of its parts, with the limits that stop a
// hostile file before it costs much: how far a part may expand, what it may give beyond what it
// declared, and how much XML the whole file may give.

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

#include "xlsx/lector_xlsx.h"

namespace xlsx {

[[noreturn]] void fallar(const QString& texto);

struct CerrarZip {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct CerrarArchivoZip {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The decompressed bytes of one part of the package, read a piece at a time with every limit
// checked as they come.
class FuenteParte {
public:
    FuenteParte(zip_t* zip, zip_int64_t indice, const QString& nombre, ConsumoLectura& consumo);

    const QString& nombre() const { return nombre_; }
    qint64 leidos() const { return leidos_; }
    qint64 declarado() const { return declarado_; }

    // Up to `capacidad` bytes into `destino`; 0 at the end of the part.
    qint64 leer(char* destino, qint64 capacidad);

private:
    QString nombre_;
    ConsumoLectura& consumo_;
    qint64 declarado_ = -1;
    qint64 leidos_ = 0;
    std::unique_ptr<zip_file_t, CerrarArchivoZip> archivo_;
};

class Paquete {
public:
    Paquete(const QString& ruta, ConsumoLectura& consumo);

    // The part of that name read with P (built from the zip, the entry's index, its name and the
    // reading's cost); null when there is none.
    template <typename P>
    std::unique_ptr<P> abrir(const QString& nombre) {
        const zip_int64_t i = zip_name_locate(zip_.get(), nombre.toUtf8().constData(), 0);
        if (i < 0) return nullptr;
        return std::make_unique<P>(zip_.get(), i, nombre, consumo_);
    }

    ConsumoLectura& consumo() { return consumo_; }

private:
    void rechazar_nombres_repetidos();

    // The file (mapped) or its bytes must outlive the archive that reads from them.
    QFile archivo_;
    QByteArray datos_;
    std::unique_ptr<zip_t, CerrarZip> zip_;
    ConsumoLectura& consumo_;
};

}  // namespace xlsx
