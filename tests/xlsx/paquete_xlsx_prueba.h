#pragma once
// Writes xlsx packages part by part, each part made on the fly from pieces while it is compressed,
// so a workbook that expands to gigabytes is made without holding it. Used for hostile workbooks in
// the tests and for the big sheets of the import benchmark.

#include <zip.h>

#include <QString>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One piece of a part: a fixed text repeated `veces` times, or, with `generar`, the text of each
// index from 0 to veces - 1.
struct TrozoParte {
    std::string texto;
    long long veces = 1;
    std::function<std::string(long long)> generar;
};

inline TrozoParte trozo(std::string texto, long long veces = 1) { return {std::move(texto), veces, {}}; }
inline TrozoParte trozo_generado(long long veces, std::function<std::string(long long)> generar) {
    return {{}, veces, std::move(generar)};
}

struct ParteZip {
    std::string nombre;
    std::vector<TrozoParte> trozos;
    bool comprimir = true;  // false: stored as is, so the file is as big as the part
};

namespace paquete_detalle {

class FuenteTrozos {
public:
    explicit FuenteTrozos(std::vector<TrozoParte> trozos) : trozos_(std::move(trozos)) {}

    static zip_int64_t llamada(void* estado, void* datos, zip_uint64_t largo, zip_source_cmd_t orden) {
        auto* fuente = static_cast<FuenteTrozos*>(estado);
        switch (orden) {
            case ZIP_SOURCE_OPEN:
                fuente->trozo_ = 0;
                fuente->vez_ = 0;
                fuente->pendiente_.clear();
                fuente->posicion_ = 0;
                return 0;
            case ZIP_SOURCE_READ:
                return fuente->leer(static_cast<char*>(datos), largo);
            case ZIP_SOURCE_CLOSE:
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = static_cast<zip_stat_t*>(datos);
                zip_stat_init(st);
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR: {
                int* error = static_cast<int*>(datos);
                error[0] = error[1] = 0;
                return 2 * sizeof(int);
            }
            case ZIP_SOURCE_FREE:
                delete fuente;
                return 0;
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                      ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
            default:
                return -1;
        }
    }

private:
    zip_int64_t leer(char* destino, zip_uint64_t largo) {
        zip_uint64_t escritos = 0;
        while (escritos < largo) {
            if (posicion_ == pendiente_.size()) {
                if (!siguiente()) break;
                continue;
            }
            const std::size_t n = std::min<std::size_t>(largo - escritos, pendiente_.size() - posicion_);
            std::memcpy(destino + escritos, pendiente_.data() + posicion_, n);
            posicion_ += n;
            escritos += n;
        }
        return static_cast<zip_int64_t>(escritos);
    }

    // Fills the pending text with the next repetitions (several at once for short texts).
    bool siguiente() {
        pendiente_.clear();
        posicion_ = 0;
        while (trozo_ < trozos_.size() && pendiente_.size() < 64 * 1024) {
            const TrozoParte& t = trozos_[trozo_];
            if (vez_ >= t.veces) {
                ++trozo_;
                vez_ = 0;
                continue;
            }
            pendiente_ += t.generar ? t.generar(vez_) : t.texto;
            ++vez_;
        }
        return !pendiente_.empty();
    }

    std::vector<TrozoParte> trozos_;
    std::size_t trozo_ = 0;
    long long vez_ = 0;
    std::string pendiente_;
    std::size_t posicion_ = 0;
};

}  // namespace paquete_detalle

// Writes the package; false when libzip refuses anything.
inline bool crear_paquete_zip(const QString& ruta, const std::vector<ParteZip>& partes) {
    int error = 0;
    zip_t* zip = zip_open(ruta.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) return false;
    for (const ParteZip& parte : partes) {
        auto* estado = new paquete_detalle::FuenteTrozos(parte.trozos);
        zip_source_t* fuente = zip_source_function(zip, paquete_detalle::FuenteTrozos::llamada, estado);
        if (!fuente) {
            delete estado;
            zip_discard(zip);
            return false;
        }
        const zip_int64_t indice = zip_file_add(zip, parte.nombre.c_str(), fuente, ZIP_FL_OVERWRITE);
        if (indice < 0) {
            zip_source_free(fuente);
            zip_discard(zip);
            return false;
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(indice),
                                 parte.comprimir ? ZIP_CM_DEFLATE : ZIP_CM_STORE, parte.comprimir ? 6 : 0);
    }
    return zip_close(zip) == 0;
}

// The fixed parts of a one-sheet workbook; the sheet and the shared strings are the caller's.
inline const char* const XLSX_RELS_RAIZ =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
inline const char* const XLSX_LIBRO =
    R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="H" sheetId="1" r:id="rId1"/></sheets></workbook>)";
inline const char* const XLSX_RELS_LIBRO =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
inline const char* const XLSX_INICIO_HOJA =
    R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
inline const char* const XLSX_FIN_HOJA = "</sheetData></worksheet>";
inline const char* const XLSX_INICIO_TEXTOS =
    R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
inline const char* const XLSX_FIN_TEXTOS = "</sst>";

// A workbook whose sheet (between sheetData tags) and shared strings (between sst tags) are the
// given pieces.
inline bool crear_libro_por_trozos(const QString& ruta, std::vector<TrozoParte> hoja,
                                   std::vector<TrozoParte> textos = {}, bool comprimir = true) {
    hoja.insert(hoja.begin(), trozo(XLSX_INICIO_HOJA));
    hoja.push_back(trozo(XLSX_FIN_HOJA));
    textos.insert(textos.begin(), trozo(XLSX_INICIO_TEXTOS));
    textos.push_back(trozo(XLSX_FIN_TEXTOS));
    return crear_paquete_zip(ruta, {{"_rels/.rels", {trozo(XLSX_RELS_RAIZ)}, true},
                                    {"xl/workbook.xml", {trozo(XLSX_LIBRO)}, true},
                                    {"xl/_rels/workbook.xml.rels", {trozo(XLSX_RELS_LIBRO)}, true},
                                    {"xl/sharedStrings.xml", std::move(textos), comprimir},
                                    {"xl/worksheets/sheet1.xml", std::move(hoja), comprimir}});
}
