// Fuzz target of the xlsx reader: whatever the bytes, reading ends in rows or in ErrorXlsx, never in a
// crash, another exception, a hang or memory past the reader's limits.
//
// The first byte of an input chooses what the rest is: a whole file, the sheet part or the shared
// strings part (the other parts then come from a small valid workbook, so the XML is reached without
// the fuzzer having to forge zip checksums).
//
// Built with QUENTARO_FUZZ (Clang) this is a libFuzzer binary. Otherwise its own main replays the files
// named on its command line, or, without any, its seeds and a few thousand deterministic mutations of
// them; `--semillas DIR` writes the seeds into DIR as a first corpus for libFuzzer.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "xlsx/lector_xlsx.h"
#include "xlsx/paquete_xlsx_prueba.h"

namespace {

enum Modo : unsigned char { ARCHIVO, HOJA, TEXTOS, MODOS };

const std::string HOJA_FIJA = std::string(XLSX_INICIO_HOJA) +
                              R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)" +
                              XLSX_FIN_HOJA;
const std::string TEXTOS_FIJOS = std::string(XLSX_INICIO_TEXTOS) +
                                 "<si><t>Producto</t></si><si><r><t>Pre</t></r><r><t>cio</t></r></si>" +
                                 XLSX_FIN_TEXTOS;

const QString& ruta_entrada() {
    static const QString ruta = QDir::temp().filePath(
        QStringLiteral("quentaro_fuzz_%1.xlsx").arg(QCoreApplication::applicationPid()));
    return ruta;
}

bool escribir_libro(const QString& ruta, const std::string& hoja, const std::string& textos) {
    // Stored, not deflated: the reader's limits then see the part's real size.
    return crear_paquete_zip(ruta, {{"_rels/.rels", {trozo(XLSX_RELS_RAIZ)}, false},
                                    {"xl/workbook.xml", {trozo(XLSX_LIBRO)}, false},
                                    {"xl/_rels/workbook.xml.rels", {trozo(XLSX_RELS_LIBRO)}, false},
                                    {"xl/sharedStrings.xml", {trozo(textos)}, false},
                                    {"xl/worksheets/sheet1.xml", {trozo(hoja)}, false}});
}

bool escribir_entrada(const QString& ruta, const std::uint8_t* datos, std::size_t largo) {
    if (largo == 0) return false;
    const std::string resto(reinterpret_cast<const char*>(datos) + 1, largo - 1);
    switch (datos[0] % MODOS) {
        case HOJA:
            return escribir_libro(ruta, resto, TEXTOS_FIJOS);
        case TEXTOS:
            return escribir_libro(ruta, HOJA_FIJA, resto);
        default: {
            QFile archivo(ruta);
            if (!archivo.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
            return archivo.write(resto.data(), static_cast<qint64>(resto.size())) ==
                   static_cast<qint64>(resto.size());
        }
    }
}

void leer(const QString& ruta) {
    try {
        LectorHojaXlsx lector(ruta);
        std::size_t celdas = 0;
        while (lector.siguiente_fila()) celdas += lector.celdas().size();
        (void)celdas;
    } catch (const ErrorXlsx&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
    if (escribir_entrada(ruta_entrada(), datos, largo)) leer(ruta_entrada());
    return 0;
}

#ifndef QUENTARO_CON_LIBFUZZER

namespace {

std::string entrada(Modo modo, const std::string& contenido) {
    return std::string(1, char(modo)) + contenido;
}

std::vector<std::string> semillas() {
    const std::string filas =
        std::string(XLSX_INICIO_HOJA) +
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>x&amp;y</t><rPh><t>no</t></rPh></is></c>)"
        R"(<c r="C1"><f t="shared" si="0">1+1</f><v>2</v></c></row><row><c t="b"><v>1</v></c><c s="0"><v>-1.5E3</v></c>)"
        R"(<c><f t="shared" si="0"/></c><c t="str"><v><![CDATA[<&>]]></v></c></row>)" +
        XLSX_FIN_HOJA;
    std::vector<std::string> lista = {entrada(HOJA, HOJA_FIJA), entrada(HOJA, filas),
                                      entrada(TEXTOS, TEXTOS_FIJOS)};
    // A whole file, as written on disk.
    const QString ruta = ruta_entrada() + QStringLiteral(".semilla");
    if (escribir_libro(ruta, filas, TEXTOS_FIJOS)) {
        QFile archivo(ruta);
        if (archivo.open(QIODevice::ReadOnly))
            lista.push_back(entrada(ARCHIVO, archivo.readAll().toStdString()));
    }
    QFile::remove(ruta);
    return lista;
}

void probar(const std::string& e) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(e.data()), e.size());
}

std::string mutar(std::string e, std::mt19937& azar) {
    const auto posicion = [&] { return std::uniform_int_distribution<std::size_t>(1, e.size() - 1)(azar); };
    for (int n = 1 + static_cast<int>(azar() % 6); n > 0 && e.size() > 1; --n) {
        switch (azar() % 4) {
            case 0:
                e[posicion()] = static_cast<char>(azar());
                break;
            case 1:
                e.erase(posicion(), 1 + azar() % 16);
                break;
            case 2:
                e.insert(posicion(), std::string(1 + azar() % 4, "<>&/\"=;#x0]"[azar() % 11]));
                break;
            default: {
                // A slice of the input repeated elsewhere: tags and texts out of place.
                const std::size_t desde = posicion();
                e.insert(posicion(), e.substr(desde, 1 + azar() % 32));
            }
        }
    }
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> base = semillas();
    if (argc == 3 && std::string(argv[1]) == "--semillas") {
        QDir().mkpath(QString::fromLocal8Bit(argv[2]));
        for (std::size_t i = 0; i < base.size(); ++i) {
            QFile archivo(
                QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("semilla_%1").arg(i)));
            if (!archivo.open(QIODevice::WriteOnly) ||
                archivo.write(base[i].data(), static_cast<qint64>(base[i].size())) !=
                    static_cast<qint64>(base[i].size()))
                return 1;
        }
        return 0;
    }
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            QFile archivo(QString::fromLocal8Bit(argv[i]));
            if (!archivo.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "no se pudo leer %s\n", argv[i]);
                return 1;
            }
            probar(archivo.readAll().toStdString());
        }
    } else {
        std::mt19937 azar(20261215);
        for (const std::string& s : base) probar(s);
        for (int vuelta = 0; vuelta < 3000; ++vuelta) probar(mutar(base[vuelta % base.size()], azar));
    }
    QFile::remove(ruta_entrada());
    return 0;
}

#endif
