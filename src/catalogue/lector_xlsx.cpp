/*
 * Reads the active sheet of an .xlsx workbook, a zip package of XML parts, into a HojaXlsx.
 * Control starts in leer_hoja_activa: Paquete loads the file, localizar_hoja_activa follows the
 * package's relationships to the sheet, style and string parts, and leer_celdas turns each cell
 * element into a typed CeldaXlsx. ParteXml decompresses a part in blocks while it is parsed, and
 * the parts of one package draw on one shared byte budget. Problems surface as ErrorXlsx through
 * fallar. Filling a HojaXlsx takes two steps: poner for each cell, then terminar, because celda
 * searches rows that must be sorted by column.
 */
#include "catalogue/lector_xlsx.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

// Limits against hostile files: decompressed XML read in total, and cells kept.
constexpr qint64 MAX_BYTES_XML = 512LL * 1024 * 1024;
// Applied separately to the shared strings, to the cell styles and to the cells of the sheet, so
// none of these lists can grow without bound.
constexpr qint64 MAX_CELDAS = 10'000'000;
constexpr int MAX_FILA = 1'048'576;
// The last column allowed is XFD: 24 * 676 + 6 * 26 + 4 = 16384.
constexpr int MAX_COLUMNA = 16'384;

// toStdString encodes as UTF-8, so whoever shows what() has to decode it as UTF-8. Being noreturn,
// it lets callers use a pointer or an optional right after the check that calls it.
[[noreturn]] void fallar(const QString& texto) { throw ErrorXlsx(texto.toStdString()); }

struct CerrarZip {
    // Closes the archive without trying to write anything back, which suits one opened read-only.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct CerrarArchivoZip {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// One XML part of the package, fed to the parser in pieces as it is decompressed.
class ParteXml {
public:
    // Keeps a reference to the caller's budget and a handle into its archive, so a part must be
    // destroyed before the Paquete that opened it.
    ParteXml(zip_t* zip, zip_int64_t indice, const QString& nombre, qint64& presupuesto)
        : nombre_(nombre), presupuesto_(presupuesto) {
        archivo_.reset(zip_fopen_index(zip, static_cast<zip_uint64_t>(indice), 0));
        if (!archivo_)
            fallar(QStringLiteral("no se pudo leer %1 dentro del archivo: %2")
                       .arg(nombre, QString::fromUtf8(zip_strerror(zip))));
    }

    QXmlStreamReader& xml() { return xml_; }

    // Next token; throws on malformed XML or a damaged entry.
    QXmlStreamReader::TokenType siguiente() {
        for (;;) {
            const QXmlStreamReader::TokenType token = xml_.readNext();
            // A premature end means the parser has used up the loaded data, which is normal
            // between blocks: add the next block and carry on from the same place. Once agotado_
            // is set the same error is final and falls through to the throw below, which also
            // keeps this loop from running forever on a truncated part.
            if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !agotado_) {
                rellenar();
                continue;
            }
            if (xml_.hasError())
                fallar(QStringLiteral("%1 no es XML válido (línea %2): %3")
                           .arg(nombre_)
                           .arg(xml_.lineNumber())
                           .arg(xml_.errorString()));
            return token;
        }
    }

    // Finished means the document was closed, not that parsing stopped on an error, so loops on
    // fin() leave error handling to siguiente().
    bool fin() const { return xml_.atEnd() && !xml_.hasError(); }

    // Text inside the current element, its children's text included; leaves the reader on its end.
    QString texto_elemento() {
        QString texto;
        // Starts at 1 for the element whose start tag was just read. For <t>a<b>c</b></t> it goes
        // 1, 2, 1, 0 and the result is "ac". Callers also use this method to skip an element,
        // ignoring the text.
        int profundidad = 1;
        while (profundidad > 0) {
            switch (siguiente()) {
                case QXmlStreamReader::StartElement:
                    ++profundidad;
                    break;
                case QXmlStreamReader::EndElement:
                    --profundidad;
                    break;
                case QXmlStreamReader::Characters:
                    texto += xml_.text();
                    break;
                case QXmlStreamReader::EndDocument:
                    fallar(QStringLiteral("%1 termina antes de tiempo").arg(nombre_));
                default:
                    break;
            }
        }
        return texto;
    }

private:
    void rellenar() {
        char bloque[64 * 1024];
        const zip_int64_t leidos = zip_fread(archivo_.get(), bloque, sizeof bloque);
        if (leidos < 0)
            fallar(QStringLiteral("%1 está dañado: %2")
                       .arg(nombre_, QString::fromUtf8(zip_file_strerror(archivo_.get()))));
        if (leidos == 0) {
            agotado_ = true;
            // Reading once more turns the pending premature end into the final error or end.
            return;
        }
        // The budget counts decompressed bytes, since a small zip entry can expand enormously. It
        // is checked before the block reaches the parser, so the overshoot is at most one block of
        // 64 KiB.
        presupuesto_ -= leidos;
        if (presupuesto_ < 0) fallar(QStringLiteral("el archivo es demasiado grande para importarlo"));
        xml_.addData(QByteArray(bloque, static_cast<qsizetype>(leidos)));
    }

    QString nombre_;
    qint64& presupuesto_;
    std::unique_ptr<zip_file_t, CerrarArchivoZip> archivo_;
    QXmlStreamReader xml_;
    bool agotado_ = false;
};

class Paquete {
public:
    explicit Paquete(const QString& ruta) {
        QFile archivo(ruta);
        if (!archivo.open(QIODevice::ReadOnly))
            fallar(QStringLiteral("no se pudo abrir el archivo: %1").arg(archivo.errorString()));
        // The whole file is held in memory and the archive reads from that copy, so the file
        // itself is not kept open after the constructor.
        datos_ = archivo.readAll();
        // readAll has no failure result of its own and returns whatever it managed to read, so a
        // read error shows up only here.
        if (archivo.error() != QFileDevice::NoError)
            fallar(QStringLiteral("no se pudo leer el archivo: %1").arg(archivo.errorString()));

        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* fuente =
            zip_source_buffer_create(datos_.constData(), static_cast<zip_uint64_t>(datos_.size()), 0, &error);
        if (fuente) {
            zip_.reset(zip_open_from_source(fuente, ZIP_RDONLY, &error));
            // A successful open hands the source over to the archive; after a failed one it still
            // belongs to us and must be freed here. Freeing it in both cases would release it
            // twice.
            if (!zip_) zip_source_free(fuente);
        }
        zip_error_fini(&error);
        if (!zip_) fallar(QStringLiteral("el archivo no es un libro de Excel .xlsx"));
    }

    bool existe(const QString& nombre) const { return indice(nombre) >= 0; }

    // Returns null when the part does not exist, leaving the decision to the caller:
    // relationships, strings and styles are optional and come out empty, while a missing workbook
    // or sheet is an error.
    std::unique_ptr<ParteXml> abrir(const QString& nombre) {
        const zip_int64_t i = indice(nombre);
        if (i < 0) return nullptr;
        return std::make_unique<ParteXml>(zip_.get(), i, nombre, presupuesto_);
    }

private:
    zip_int64_t indice(const QString& nombre) const {
        // Flags 0 ask for an exact, case-sensitive match of the full path inside the zip; the
        // result is -1 when there is none.
        return zip_name_locate(zip_.get(), nombre.toUtf8().constData(), 0);
    }

    QByteArray datos_;  // must outlive the archive that reads from it
    // Declared after datos_, so it is destroyed first, while the bytes it reads from still exist.
    // Keep this order.
    std::unique_ptr<zip_t, CerrarZip> zip_;
    qint64 presupuesto_ = MAX_BYTES_XML;
};

// A relationship target resolved against the folder of the part that names it.
QString resolver(const QString& carpeta, const QString& destino) {
    // Zip entry names have no leading slash, so an absolute target loses it:
    // "/xl/worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml". A relative
    // "worksheets/sheet1.xml" named by a part in "xl" gives the same path, and cleanPath folds any
    // "..".
    if (destino.startsWith(QLatin1Char('/'))) return QDir::cleanPath(destino.mid(1));
    return QDir::cleanPath(carpeta.isEmpty() ? destino : carpeta + QLatin1Char('/') + destino);
}

QString carpeta_de(const QString& parte) {
    const qsizetype barra = parte.lastIndexOf(QLatin1Char('/'));
    return barra < 0 ? QString() : parte.left(barra);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part name stands for the package
// itself and gives "_rels/.rels".
QString rels_de(const QString& parte) {
    const QString carpeta = carpeta_de(parte);
    const QString nombre = parte.mid(carpeta.isEmpty() ? 0 : carpeta.size() + 1);
    return (carpeta.isEmpty() ? QString() : carpeta + QLatin1Char('/')) + QStringLiteral("_rels/") + nombre +
           QStringLiteral(".rels");
}

struct Relacion {
    QString tipo;
    // Already resolved to a path within the package, ready for Paquete::abrir.
    QString destino;
};

// Id -> relationship of one part; missing .rels gives none.
QHash<QString, Relacion> leer_relaciones(Paquete& paquete, const QString& parte) {
    QHash<QString, Relacion> relaciones;
    auto xml = paquete.abrir(rels_de(parte));
    if (!xml) return relaciones;
    while (!xml->fin()) {
        if (xml->siguiente() != QXmlStreamReader::StartElement) continue;
        if (xml->xml().name() != QLatin1String("Relationship")) continue;
        const QXmlStreamAttributes atributos = xml->xml().attributes();
        // External targets point outside the package, so they cannot name a part to open.
        if (atributos.value(QLatin1String("TargetMode")) == QLatin1String("External")) continue;
        relaciones.insert(atributos.value(QLatin1String("Id")).toString(),
                          {atributos.value(QLatin1String("Type")).toString(),
                           resolver(carpeta_de(parte), atributos.value(QLatin1String("Target")).toString())});
    }
    return relaciones;
}

// Compares just the end of the type because the transitional and strict variants of the format use
// different URI prefixes with the same last segment. QHash has no fixed order, so with several
// matches which one is returned is not defined.
QString buscar_por_tipo(const QHash<QString, Relacion>& relaciones, QLatin1String final_tipo,
                        const QString& defecto) {
    for (const Relacion& r : relaciones)
        if (r.tipo.endsWith(final_tipo)) return r.destino;
    return defecto;
}

// Cells refer to these strings by position, so each si element must add exactly one entry, an
// empty one included; skipping one would shift every later text. A workbook without this part
// gives an empty list.
std::vector<QString> leer_textos_compartidos(Paquete& paquete, const QString& parte) {
    std::vector<QString> textos;
    auto xml = paquete.abrir(parte);
    if (!xml) return textos;
    while (!xml->fin()) {
        if (xml->siguiente() != QXmlStreamReader::StartElement || xml->xml().name() != QLatin1String("si"))
            continue;
        // Text runs make up the string; phonetic hints (rPh) are not part of it.
        QString texto;
        // The t and rPh branches consume their whole element, end tag included, so the depth only
        // follows other wrappers such as the r of a formatted run. Runs "Caf" and "é" are joined
        // into "Café".
        int profundidad = 1;
        while (profundidad > 0) {
            const QXmlStreamReader::TokenType token = xml->siguiente();
            if (token == QXmlStreamReader::StartElement) {
                if (xml->xml().name() == QLatin1String("rPh"))
                    xml->texto_elemento();
                else if (xml->xml().name() == QLatin1String("t"))
                    texto += xml->texto_elemento();
                else
                    ++profundidad;
            } else if (token == QXmlStreamReader::EndElement) {
                --profundidad;
            } else if (token == QXmlStreamReader::EndDocument) {
                fallar(QStringLiteral("%1 termina antes de tiempo").arg(parte));
            }
        }
        textos.push_back(std::move(texto));
        if (static_cast<qint64>(textos.size()) > MAX_CELDAS)
            fallar(QStringLiteral("el archivo tiene demasiados textos"));
    }
    return textos;
}

bool formato_de_fecha(int id, const QString& codigo) {
    // Built-in formats are known by id alone and need not have a format code in the file, so these
    // ids are settled before looking at the text.
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return true;
    if (codigo.isEmpty()) return false;
    // Quoted text, escaped characters, padding and fill characters and [colour] sections say nothing
    // about dates; what is left is a date or time format when it uses day, month, year, hour or second.
    bool entre_comillas = false;
    for (qsizetype i = 0; i < codigo.size(); ++i) {
        const QChar c = codigo[i];
        if (c == QLatin1Char('"')) {
            entre_comillas = !entre_comillas;
        } else if (entre_comillas) {
            continue;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // Skips the character that follows too, so the d in \d0 is not taken for a day.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype cierre = codigo.indexOf(QLatin1Char(']'), i);
            if (cierre < 0) break;
            const QString dentro = codigo.mid(i + 1, cierre - i - 1).toLower();
            // [h], [mm], [ss]: elapsed time
            if (!dentro.isEmpty() && std::all_of(dentro.begin(), dentro.end(), [](QChar x) {
                    return x == QLatin1Char('h') || x == QLatin1Char('m') || x == QLatin1Char('s');
                }))
                return true;
            // Continues after the bracket: in [Red]0.00 the section holds letters other than h, m
            // and s, is skipped whole, and the remaining 0.00 makes the result false. [h]:mm
            // returns true at its first section.
            i = cierre;
        } else if (QStringLiteral("dDmMyYhHsS").contains(c)) {
            return true;
        }
    }
    return false;
}

// Per cell style index: whether its number format shows a date or time.
std::vector<bool> leer_estilos_fecha(Paquete& paquete, const QString& parte) {
    std::vector<bool> fechas;
    auto xml = paquete.abrir(parte);
    if (!xml) return fechas;
    QHash<int, QString> formatos;
    // The xf element also appears under cellStyleXfs, whose entries are not what a cell's s
    // attribute indexes; counting them would shift every style.
    bool en_cell_xfs = false;
    while (!xml->fin()) {
        const QXmlStreamReader::TokenType token = xml->siguiente();
        const auto nombre = xml->xml().name();
        if (token == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes atributos = xml->xml().attributes();
            if (nombre == QLatin1String("numFmt")) {
                formatos.insert(atributos.value(QLatin1String("numFmtId")).toInt(),
                                atributos.value(QLatin1String("formatCode")).toString());
            } else if (nombre == QLatin1String("cellXfs")) {
                en_cell_xfs = true;
            } else if (en_cell_xfs && nombre == QLatin1String("xf")) {
                const int id = atributos.value(QLatin1String("numFmtId")).toInt();
                // Looks the code up while still reading, which relies on numFmts coming before
                // cellXfs, as the schema orders them. An id with no code gives an empty string and
                // is judged by its number alone.
                fechas.push_back(formato_de_fecha(id, formatos.value(id)));
                if (static_cast<qint64>(fechas.size()) > MAX_CELDAS)
                    fallar(QStringLiteral("demasiados estilos"));
            }
        } else if (token == QXmlStreamReader::EndElement && nombre == QLatin1String("cellXfs")) {
            en_cell_xfs = false;
        }
    }
    return fechas;
}

// "BC12" -> (12, 55); nullopt when it is not a valid reference.
std::optional<std::pair<int, int>> leer_referencia(QStringView ref) {
    qsizetype i = 0;
    long long columna = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        columna = columna * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        // Checked on each letter, so a long run of letters stops here before the multiplication
        // can overflow. For "BC": 2, then 2 * 26 + 3 = 55.
        if (columna > MAX_COLUMNA) return std::nullopt;
        ++i;
    }
    // Refuses references with no letters ("12") or no digits ("BC"), and guarantees that ref[i]
    // below exists.
    if (i == 0 || i == ref.size()) return std::nullopt;
    bool ok = false;
    const int fila = ref.mid(i).toInt(&ok);
    // toInt accepts a leading sign, so the isDigit test is what refuses "A+5".
    if (!ok || !ref[i].isDigit() || fila < 1 || fila > MAX_FILA) return std::nullopt;
    return std::pair{fila, static_cast<int>(columna)};
}

struct Libro {
    QString hoja;
    QString estilos;
    QString textos;
};

Libro localizar_hoja_activa(Paquete& paquete) {
    QString parte_libro = QStringLiteral("xl/workbook.xml");
    {
        // The package's own relationships name the workbook part; the usual xl/workbook.xml is the
        // fallback when they do not.
        const auto raiz = leer_relaciones(paquete, QString());
        parte_libro = buscar_por_tipo(raiz, QLatin1String("/officeDocument"), parte_libro);
    }
    auto xml = paquete.abrir(parte_libro);
    if (!xml) fallar(QStringLiteral("el archivo no es un libro de Excel .xlsx (falta %1)").arg(parte_libro));

    int pestana_activa = -1;
    QStringList ids_hojas;
    while (!xml->fin()) {
        if (xml->siguiente() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes atributos = xml->xml().attributes();
        if (xml->xml().name() == QLatin1String("workbookView") && pestana_activa < 0) {
            // A missing activeTab means the first tab. Later workbookView elements, one per
            // window, are ignored once an index of 0 or more is set.
            pestana_activa = atributos.hasAttribute(QLatin1String("activeTab"))
                                 ? atributos.value(QLatin1String("activeTab")).toInt()
                                 : 0;
        } else if (xml->xml().name() == QLatin1String("sheet")) {
            QString id;
            // The link to the sheet's part is the id attribute in the relationships namespace.
            // Matching the local name and requiring some namespace works whatever prefix or URI
            // variant the file uses. A sheet without it still adds an empty entry, so positions
            // keep matching the tab index.
            for (const QXmlStreamAttribute& a : atributos)
                if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty()) id = a.value().toString();
            ids_hojas << id;
        }
    }
    if (ids_hojas.isEmpty()) fallar(QStringLiteral("el libro no tiene hojas"));
    // An active tab that does not exist falls back to the first sheet, as spreadsheet programs do.
    if (pestana_activa < 0 || pestana_activa >= ids_hojas.size()) pestana_activa = 0;

    const auto relaciones = leer_relaciones(paquete, parte_libro);
    const auto hoja = relaciones.constFind(ids_hojas[pestana_activa]);
    if (hoja == relaciones.cend()) fallar(QStringLiteral("no se encuentra la hoja activa dentro del libro"));
    // A tab can also be a chart sheet, for example, which has no cell grid to read.
    if (!hoja->tipo.endsWith(QLatin1String("/worksheet")))
        fallar(QStringLiteral("la hoja activa no es una hoja de cálculo"));
    const QString carpeta = carpeta_de(parte_libro);
    // When the workbook names no style or string part, the conventional names are tried; if those
    // are missing too, the tables are simply empty.
    return {hoja->destino,
            buscar_por_tipo(relaciones, QLatin1String("/styles"),
                            resolver(carpeta, QStringLiteral("styles.xml"))),
            buscar_por_tipo(relaciones, QLatin1String("/sharedStrings"),
                            resolver(carpeta, QStringLiteral("sharedStrings.xml")))};
}

QString nombre_celda(int fila, int columna) {
    QString letras;
    // The reverse of leer_referencia, for error messages. Column letters have no zero digit, hence
    // the c - 1: 55 gives 54 % 26 = 2, C, then 54 / 26 = 2 gives B, so "BC".
    for (int c = columna; c > 0; c = (c - 1) / 26) letras.prepend(QChar('A' + (c - 1) % 26));
    return letras + QString::number(fila);
}

double leer_numero(const QString& texto, int fila, int columna) {
    bool ok = false;
    const double valor = texto.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(valor))
        fallar(QStringLiteral("la celda %1 tiene un número no válido: %2")
                   .arg(nombre_celda(fila, columna), texto.left(40)));
    return valor;
}

void leer_celdas(Paquete& paquete, const Libro& libro, HojaXlsx& hoja) {
    // Strings and styles are loaded before the sheet because its cells hold just indexes into
    // them.
    const std::vector<QString> textos = leer_textos_compartidos(paquete, libro.textos);
    const std::vector<bool> estilos_fecha = leer_estilos_fecha(paquete, libro.estilos);
    auto xml = paquete.abrir(libro.hoja);
    if (!xml) fallar(QStringLiteral("falta la hoja %1 dentro del archivo").arg(libro.hoja));

    QHash<QString, QString> formulas_compartidas;
    qint64 celdas = 0;
    int fila = 0;
    int columna = 0;
    bool en_datos = false;  // rows and cells count only inside sheetData
    while (!xml->fin()) {
        const QXmlStreamReader::TokenType token = xml->siguiente();
        // Whatever follows the cell data is neither needed nor parsed.
        if (token == QXmlStreamReader::EndElement && xml->xml().name() == QLatin1String("sheetData")) break;
        if (token != QXmlStreamReader::StartElement) continue;
        const auto nombre = xml->xml().name();
        if (nombre == QLatin1String("sheetData")) en_datos = true;
        if (!en_datos) continue;
        const QXmlStreamAttributes atributos = xml->xml().attributes();
        if (nombre == QLatin1String("row")) {
            if (atributos.hasAttribute(QLatin1String("r"))) {
                bool ok = false;
                const int r = atributos.value(QLatin1String("r")).toInt(&ok);
                if (!ok || r < 1 || r > MAX_FILA)
                    fallar(QStringLiteral("número de fila no válido en la hoja"));
                fila = r;
            } else {
                // The r attributes are optional: a row without one follows the previous row, and a
                // cell without one follows the previous cell. A cell's own reference wins over the
                // row it sits in.
                ++fila;
            }
            columna = 0;
            continue;
        }
        if (nombre != QLatin1String("c")) continue;

        if (atributos.hasAttribute(QLatin1String("r"))) {
            const auto ref = leer_referencia(atributos.value(QLatin1String("r")));
            if (!ref)
                fallar(QStringLiteral("referencia de celda no válida: %1")
                           .arg(atributos.value(QLatin1String("r")).left(20)));
            fila = ref->first;
            columna = ref->second;
        } else {
            if (fila == 0) fila = 1;
            ++columna;
            if (columna > MAX_COLUMNA) fallar(QStringLiteral("demasiadas columnas en la hoja"));
        }
        // A view into atributos, the local copy, so it remains usable after the inner loop has
        // moved the reader on.
        const QStringView tipo = atributos.value(QLatin1String("t"));
        bool ok_estilo = false;
        const int estilo = atributos.value(QLatin1String("s")).toInt(&ok_estilo);

        QString valor;
        QString en_linea;
        std::optional<QString> formula;
        bool hay_valor = false;
        bool hay_en_linea = false;
        int profundidad = 1;
        // Each child is consumed whole by its branch, so the first end tag seen here is the cell's
        // own.
        while (profundidad > 0) {
            const QXmlStreamReader::TokenType token = xml->siguiente();
            if (token == QXmlStreamReader::EndDocument)
                fallar(QStringLiteral("la hoja termina antes de tiempo"));
            if (token == QXmlStreamReader::EndElement) {
                --profundidad;
                continue;
            }
            if (token != QXmlStreamReader::StartElement) continue;
            const auto hijo = xml->xml().name();
            if (hijo == QLatin1String("v")) {
                valor = xml->texto_elemento();
                hay_valor = true;
            } else if (hijo == QLatin1String("f")) {
                const QXmlStreamAttributes af = xml->xml().attributes();
                const QString tipo_f = af.value(QLatin1String("t")).toString();
                const QString si = af.value(QLatin1String("si")).toString();
                QString texto = xml->texto_elemento();
                // Cells that share a formula store its text only in the first of them.
                if (tipo_f == QLatin1String("shared") && !si.isEmpty()) {
                    // The si value identifies the group. A cell that carries no text gets the text
                    // recorded for its group, exactly as it was written there.
                    if (texto.isEmpty())
                        texto = formulas_compartidas.value(si);
                    else
                        formulas_compartidas.insert(si, texto);
                }
                formula = texto;
            } else if (hijo == QLatin1String("is")) {
                hay_en_linea = true;
                // Same rule as for shared strings: join the t texts, leave out the rPh hints and
                // descend into any other element.
                int nivel = 1;
                while (nivel > 0) {
                    const QXmlStreamReader::TokenType t = xml->siguiente();
                    if (t == QXmlStreamReader::EndDocument)
                        fallar(QStringLiteral("la hoja termina antes de tiempo"));
                    if (t == QXmlStreamReader::EndElement) {
                        --nivel;
                    } else if (t == QXmlStreamReader::StartElement) {
                        if (xml->xml().name() == QLatin1String("t"))
                            en_linea += xml->texto_elemento();
                        else if (xml->xml().name() == QLatin1String("rPh"))
                            xml->texto_elemento();
                        else
                            ++nivel;
                    }
                }
            } else {
                xml->texto_elemento();
            }
        }

        CeldaXlsx celda;
        // The order of these tests matters. A formula cell usually also carries its last computed
        // value and a type for it, so the formula must be tested first or that value would be
        // stored instead.
        if (formula) {
            celda.tipo = TipoCelda::Texto;
            celda.texto = QLatin1Char('=') + *formula;
        } else if (tipo == QLatin1String("inlineStr")) {
            celda.tipo = hay_en_linea ? TipoCelda::Texto : TipoCelda::Vacia;
            celda.texto = en_linea;
        } else if (!hay_valor) {
            // Cells that have formatting but no value are still stored, so they count towards
            // filas() and columnas().
            celda.tipo = TipoCelda::Vacia;
        } else if (tipo == QLatin1String("s")) {
            bool ok = false;
            const qlonglong i = valor.trimmed().toLongLong(&ok);
            // The index comes from the file, so it is checked against the list; with 3 strings, 0
            // to 2 are valid.
            if (!ok || i < 0 || i >= static_cast<qlonglong>(textos.size()))
                fallar(QStringLiteral("la celda %1 apunta a un texto que no existe")
                           .arg(nombre_celda(fila, columna)));
            celda.tipo = TipoCelda::Texto;
            celda.texto = textos[static_cast<std::size_t>(i)];
        } else if (tipo == QLatin1String("str") || tipo == QLatin1String("e")) {
            celda.tipo = TipoCelda::Texto;
            celda.texto = valor;
        } else if (tipo == QLatin1String("b")) {
            celda.tipo = TipoCelda::Booleano;
            const QString v = valor.trimmed();
            celda.numero =
                (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
            celda.texto = celda.numero != 0.0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (tipo == QLatin1String("d")) {
            // This type holds the date as text, so it stays in texto and numero remains 0.0; the
            // serial number is filled in by the last branch.
            celda.tipo = TipoCelda::Fecha;
            celda.texto = valor;
        } else {
            celda.numero = leer_numero(valor, fila, columna);
            // A date is stored as a plain number and just the style tells them apart. A style that
            // is missing, unreadable or out of range leaves the cell as Numero.
            const bool es_fecha = ok_estilo && estilo >= 0 &&
                                  static_cast<std::size_t>(estilo) < estilos_fecha.size() &&
                                  estilos_fecha[static_cast<std::size_t>(estilo)];
            celda.tipo = es_fecha ? TipoCelda::Fecha : TipoCelda::Numero;
        }
        if (++celdas > MAX_CELDAS) fallar(QStringLiteral("la hoja tiene demasiadas celdas"));
        hoja.poner(fila, columna, std::move(celda));
    }
}

}  // namespace

const CeldaXlsx& HojaXlsx::celda(int fila, int columna) const {
    // One shared empty cell lets the method return a reference for positions that are not stored.
    static const CeldaXlsx vacia;
    if (fila < 1 || fila > filas()) return vacia;
    const auto& cells = filas_[static_cast<std::size_t>(fila - 1)];
    // Binary search by column, valid only after terminar has sorted the row. A column below 1
    // finds no match and gives the empty cell.
    const auto it = std::lower_bound(cells.begin(), cells.end(), columna,
                                     [](const std::pair<int, CeldaXlsx>& p, int c) { return p.first < c; });
    return (it != cells.end() && it->first == columna) ? it->second : vacia;
}

// Expects fila to be 1 or more, since fila - 1 is used as an index. Rows skipped by the file are
// created empty. The cell is appended without looking at order or repeats, which keeps filling
// fast and leaves that work to terminar.
void HojaXlsx::poner(int fila, int columna, CeldaXlsx valor) {
    if (static_cast<std::size_t>(fila) > filas_.size()) filas_.resize(static_cast<std::size_t>(fila));
    filas_[static_cast<std::size_t>(fila - 1)].emplace_back(columna, std::move(valor));
    columnas_ = std::max(columnas_, columna);
}

void HojaXlsx::terminar() {
    // Cells normally come in order; a file that repeats a cell keeps the last one written.
    const auto antes = [](const auto& a, const auto& b) { return a.first < b.first; };
    // True for a neighbouring pair that is out of order or repeated, so a row where it finds
    // nothing is already strictly rising and is left untouched.
    const auto estricto = [](const auto& a, const auto& b) { return a.first >= b.first; };
    for (auto& cells : filas_) {
        if (std::adjacent_find(cells.begin(), cells.end(), estricto) == cells.end()) continue;
        // Stable, so repeated columns keep their order in the file and the overwrite below leaves
        // the last one: columns 3, 1, 3 become 1, 3, 3 and then 1 and the second 3.
        std::stable_sort(cells.begin(), cells.end(), antes);
        std::vector<std::pair<int, CeldaXlsx>> unicas;
        unicas.reserve(cells.size());
        for (auto& c : cells) {
            if (!unicas.empty() && unicas.back().first == c.first)
                unicas.back() = std::move(c);
            else
                unicas.push_back(std::move(c));
        }
        cells = std::move(unicas);
    }
}

HojaXlsx leer_hoja_activa(const QString& ruta) {
    Paquete paquete(ruta);
    const Libro libro = localizar_hoja_activa(paquete);
    HojaXlsx hoja;
    leer_celdas(paquete, libro, hoja);
    // Must run before the sheet is handed out, because celda depends on the order it sets. The
    // sheet owns its cells, so it outlives the package closed on return.
    hoja.terminar();
    if (hoja.filas() == 0) fallar(QStringLiteral("la hoja activa está vacía"));
    return hoja;
}
