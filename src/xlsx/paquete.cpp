#include "xlsx/paquete.h"

#include <algorithm>
#include <string>
#include <unordered_set>

namespace xlsx {

namespace {

// Decompressed XML in total, and how far a part may expand over its compressed size (small parts are
// let through whatever their ratio).
constexpr qint64 MAX_BYTES_XML = 512LL * 1024 * 1024;
constexpr qint64 MAX_RAZON_COMPRESION = 100;
constexpr qint64 BYTES_SIN_CONTROL_DE_RAZON = 4LL * 1024 * 1024;

}  // namespace

void fallar(const QString& texto) { throw ErrorXlsx(texto.toStdString()); }

FuenteParte::FuenteParte(zip_t* zip, zip_int64_t indice, const QString& nombre, ConsumoLectura& consumo)
    : nombre_(nombre), consumo_(consumo) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(indice), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        (st.valid & ZIP_STAT_COMP_SIZE)) {
        declarado_ = static_cast<qint64>(std::min<zip_uint64_t>(st.size, 1ULL << 62));
        const auto comprimido = static_cast<qint64>(std::min<zip_uint64_t>(st.comp_size, 1ULL << 50));
        if (declarado_ > BYTES_SIN_CONTROL_DE_RAZON && declarado_ / MAX_RAZON_COMPRESION > comprimido)
            fallar(QStringLiteral("%1 se expande demasiado al descomprimirlo (%L2 bytes de %L3)")
                       .arg(nombre)
                       .arg(declarado_)
                       .arg(comprimido));
    }
    archivo_.reset(zip_fopen_index(zip, static_cast<zip_uint64_t>(indice), 0));
    if (!archivo_)
        fallar(QStringLiteral("no se pudo leer %1 dentro del archivo: %2")
                   .arg(nombre, QString::fromUtf8(zip_strerror(zip))));
}

qint64 FuenteParte::leer(char* destino, qint64 capacidad) {
    const zip_int64_t leidos = zip_fread(archivo_.get(), destino, static_cast<zip_uint64_t>(capacidad));
    if (leidos < 0)
        fallar(QStringLiteral("%1 está dañado: %2")
                   .arg(nombre_, QString::fromUtf8(zip_file_strerror(archivo_.get()))));
    leidos_ += leidos;
    // The ratio was checked on the declared size; data beyond it would slip past that check.
    if (declarado_ >= 0 && leidos_ > declarado_)
        fallar(QStringLiteral("%1 está dañado: tiene más datos de los declarados").arg(nombre_));
    consumo_.bytes_xml += leidos;
    if (consumo_.bytes_xml > MAX_BYTES_XML)
        fallar(QStringLiteral("el archivo es demasiado grande para importarlo"));
    return leidos;
}

Paquete::Paquete(const QString& ruta, ConsumoLectura& consumo) : consumo_(consumo) {
    archivo_.setFileName(ruta);
    if (!archivo_.open(QIODevice::ReadOnly))
        fallar(QStringLiteral("no se pudo abrir el archivo: %1").arg(archivo_.errorString()));
    // Mapped, only the parts that are read cost memory; a file that cannot be mapped is read whole.
    const char* bytes = nullptr;
    qint64 largo = archivo_.size();
    if (largo > 0) bytes = reinterpret_cast<const char*>(archivo_.map(0, largo));
    if (!bytes) {
        datos_ = archivo_.readAll();
        if (archivo_.error() != QFileDevice::NoError)
            fallar(QStringLiteral("no se pudo leer el archivo: %1").arg(archivo_.errorString()));
        bytes = datos_.constData();
        largo = datos_.size();
    }

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* fuente = zip_source_buffer_create(bytes, static_cast<zip_uint64_t>(largo), 0, &error);
    if (fuente) {
        zip_.reset(zip_open_from_source(fuente, ZIP_RDONLY, &error));
        if (!zip_) zip_source_free(fuente);
    }
    zip_error_fini(&error);
    if (!zip_) fallar(QStringLiteral("el archivo no es un libro de Excel .xlsx"));
    rechazar_nombres_repetidos();
}

// Part names are compared without case; two entries of one name would leave which of them is the
// workbook's to chance.
void Paquete::rechazar_nombres_repetidos() {
    const zip_int64_t entradas = zip_get_num_entries(zip_.get(), 0);
    std::unordered_set<std::string> vistos;
    vistos.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(entradas, 0)));
    for (zip_int64_t i = 0; i < entradas; ++i) {
        const char* nombre = zip_get_name(zip_.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!nombre) continue;
        std::string clave(nombre);
        for (char& c : clave)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!vistos.insert(std::move(clave)).second)
            fallar(QStringLiteral("el archivo tiene dos partes con el mismo nombre (%1)")
                       .arg(QString::fromUtf8(nombre).left(80)));
    }
}

}  // namespace xlsx
