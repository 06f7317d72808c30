#include "xlsx/lector_xlsx.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "xlsx/xml_rapido.h"

namespace {

// Limits against hostile files. Every one is checked while reading, so a file stops costing as soon
// as it passes one: decompressed XML in total, how far a part may expand over its compressed size
// (small parts are let through whatever their ratio), input fed to the XML parser without it
// finishing a single token (one huge text or tag), cells and rows, and text held for one row.
constexpr qint64 MAX_BYTES_XML = 512LL * 1024 * 1024;
constexpr qint64 MAX_RAZON_COMPRESION = 100;
constexpr qint64 BYTES_SIN_CONTROL_DE_RAZON = 4LL * 1024 * 1024;
// A cell's text is at most 32,767 code units of up to 8 bytes each (as character references), so a
// real token never needs this much.
constexpr qint64 MAX_BYTES_SIN_TOKEN = 1024 * 1024;
constexpr qint64 MAX_CELDAS = 10'000'000;
constexpr int MAX_FILA = 1'048'576;
constexpr int MAX_COLUMNA = 16'384;
constexpr qint64 MAX_TEXTO_FILA = 8LL * 1024 * 1024;

[[noreturn]] void fallar(const QString& texto) { throw ErrorXlsx(texto.toStdString()); }

[[noreturn]] void fallar_texto_largo() {
    static_assert(MAX_TEXTO_CELDA == 32'767, "the message below names the limit");
    fallar(QStringLiteral("el archivo tiene un texto de más de 32.767 caracteres, el máximo de una celda"));
}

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
    FuenteParte(zip_t* zip, zip_int64_t indice, const QString& nombre, ConsumoLectura& consumo)
        : nombre_(nombre), consumo_(consumo) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(indice), 0, &st) == 0 &&
            (st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE)) {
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

    const QString& nombre() const { return nombre_; }
    qint64 leidos() const { return leidos_; }
    qint64 declarado() const { return declarado_; }

    // Up to `capacidad` bytes into `destino`; 0 at the end of the part.
    qint64 leer(char* destino, qint64 capacidad) {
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

private:
    QString nombre_;
    ConsumoLectura& consumo_;
    qint64 declarado_ = -1;
    qint64 leidos_ = 0;
    std::unique_ptr<zip_file_t, CerrarArchivoZip> archivo_;
};

[[noreturn]] void fallar_token_grande(const QString& parte) {
    fallar(QStringLiteral("%1 tiene un texto de más de 32.767 caracteres, el máximo de una celda, "
                          "o una etiqueta demasiado grande")
               .arg(parte));
}

// A small part of the package (relationships, workbook, styles), read with QXmlStreamReader.
class ParteXml {
public:
    ParteXml(zip_t* zip, zip_int64_t indice, const QString& nombre, ConsumoLectura& consumo)
        : fuente_(zip, indice, nombre, consumo) {}

    QXmlStreamReader& xml() { return xml_; }

    // Next token; throws on malformed XML or a damaged entry.
    QXmlStreamReader::TokenType siguiente() {
        for (;;) {
            const QXmlStreamReader::TokenType token = xml_.readNext();
            if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError && !agotado_) {
                rellenar();
                continue;
            }
            if (xml_.hasError())
                fallar(QStringLiteral("%1 no es XML válido (línea %2): %3")
                           .arg(fuente_.nombre())
                           .arg(xml_.lineNumber())
                           .arg(xml_.errorString()));
            sin_token_ = 0;
            return token;
        }
    }

    bool fin() const { return xml_.atEnd() && !xml_.hasError(); }

private:
    void rellenar() {
        // The parser keeps an unfinished token whole, a text included, so a text is stopped here
        // before its own length can be checked.
        if (sin_token_ > MAX_BYTES_SIN_TOKEN) fallar_token_grande(fuente_.nombre());
        char bloque[64 * 1024];
        const qint64 leidos = fuente_.leer(bloque, sizeof bloque);
        if (leidos == 0) {
            agotado_ = true;
            // Reading once more turns the pending premature end into the final error or end.
            return;
        }
        sin_token_ += leidos;
        xml_.addData(QByteArray(bloque, static_cast<qsizetype>(leidos)));
    }

    FuenteParte fuente_;
    qint64 sin_token_ = 0;
    QXmlStreamReader xml_;
    bool agotado_ = false;
};

// UTF-16 code units of valid UTF-8 text: one per character, two for those past U+FFFF.
qint64 unidades_utf16(std::string_view texto) {
    if (std::all_of(texto.begin(), texto.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return static_cast<qint64>(texto.size());
    qint64 n = 0;
    for (const char c : texto) {
        const auto b = static_cast<unsigned char>(c);
        n += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    return n;
}

QString desde_utf8(std::string_view texto) {
    return QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size()));
}

// A big part of the package (the sheet, the shared strings), read with our own tokenizer: text
// stays UTF-8 until the caller keeps it.
class ParteRapida {
public:
    using Token = LectorXmlRapido::Token;

    ParteRapida(zip_t* zip, zip_int64_t indice, const QString& nombre, ConsumoLectura& consumo)
        : fuente_(zip, indice, nombre, consumo),
          xml_([this](char* destino, qint64 capacidad) { return fuente_.leer(destino, capacidad); },
               MAX_BYTES_SIN_TOKEN) {}
    ParteRapida(const ParteRapida&) = delete;
    ParteRapida& operator=(const ParteRapida&) = delete;

    // Next token; throws on malformed XML or a damaged entry.
    Token siguiente() {
        try {
            return xml_.siguiente();
        } catch (const LectorXmlRapido::Error& e) {
            if (e.token_grande) fallar_token_grande(fuente_.nombre());
            fallar(QStringLiteral("%1 no es XML válido (línea %2): %3")
                       .arg(fuente_.nombre())
                       .arg(e.linea)
                       .arg(e.motivo));
        }
    }

    bool fin() const { return xml_.fin(); }
    std::string_view nombre() const { return xml_.nombre(); }
    std::optional<std::string_view> atributo(std::string_view nombre) const { return xml_.atributo(nombre); }

    // Adds the text inside the current element, its children's text included, to `texto` (when
    // given) and its length to `unidades`; leaves the reader on its end. A text longer than a cell
    // may hold stops the reading at once.
    void agregar_texto_elemento(std::string* texto, qint64& unidades) {
        int profundidad = 1;
        while (profundidad > 0) {
            switch (siguiente()) {
                case Token::Inicio:
                    ++profundidad;
                    break;
                case Token::Fin:
                    --profundidad;
                    break;
                case Token::Texto: {
                    const std::string_view trozo = xml_.texto();
                    unidades += unidades_utf16(trozo);
                    if (unidades > MAX_TEXTO_CELDA) fallar_texto_largo();
                    if (texto) texto->append(trozo);
                    break;
                }
                case Token::FinDocumento:
                    fallar(QStringLiteral("%1 termina antes de tiempo").arg(fuente_.nombre()));
            }
        }
    }
    // Reads past the current element, its text checked all the same.
    void saltar_elemento() {
        qint64 unidades = 0;
        agregar_texto_elemento(nullptr, unidades);
    }

    const FuenteParte& fuente() const { return fuente_; }

private:
    FuenteParte fuente_;
    LectorXmlRapido xml_;
};

class Paquete {
public:
    Paquete(const QString& ruta, ConsumoLectura& consumo) : consumo_(consumo) {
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

    // The part of that name read with P (ParteXml or ParteRapida); null when there is none.
    template <typename P = ParteXml>
    std::unique_ptr<P> abrir(const QString& nombre) {
        const zip_int64_t i = zip_name_locate(zip_.get(), nombre.toUtf8().constData(), 0);
        if (i < 0) return nullptr;
        return std::make_unique<P>(zip_.get(), i, nombre, consumo_);
    }

    ConsumoLectura& consumo() { return consumo_; }

private:
    // Part names are compared without case; two entries of one name would leave which of them is
    // the workbook's to chance.
    void rechazar_nombres_repetidos() {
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

    // The file (mapped) or its bytes must outlive the archive that reads from them.
    QFile archivo_;
    QByteArray datos_;
    std::unique_ptr<zip_t, CerrarZip> zip_;
    ConsumoLectura& consumo_;
};

// A relationship target resolved against the folder of the part that names it.
QString resolver(const QString& carpeta, const QString& destino) {
    if (destino.startsWith(QLatin1Char('/'))) return QDir::cleanPath(destino.mid(1));
    return QDir::cleanPath(carpeta.isEmpty() ? destino : carpeta + QLatin1Char('/') + destino);
}

QString carpeta_de(const QString& parte) {
    const qsizetype barra = parte.lastIndexOf(QLatin1Char('/'));
    return barra < 0 ? QString() : parte.left(barra);
}

QString rels_de(const QString& parte) {
    const QString carpeta = carpeta_de(parte);
    const QString nombre = parte.mid(carpeta.isEmpty() ? 0 : carpeta.size() + 1);
    return (carpeta.isEmpty() ? QString() : carpeta + QLatin1Char('/')) + QStringLiteral("_rels/") + nombre +
           QStringLiteral(".rels");
}

struct Relacion {
    QString tipo;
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
        if (atributos.value(QLatin1String("TargetMode")) == QLatin1String("External")) continue;
        relaciones.insert(atributos.value(QLatin1String("Id")).toString(),
                          {atributos.value(QLatin1String("Type")).toString(),
                           resolver(carpeta_de(parte), atributos.value(QLatin1String("Target")).toString())});
        if (relaciones.size() > MAX_COLUMNA) fallar(QStringLiteral("demasiadas relaciones en %1").arg(parte));
    }
    return relaciones;
}

QString buscar_por_tipo(const QHash<QString, Relacion>& relaciones, QLatin1String final_tipo,
                        const QString& defecto) {
    for (const Relacion& r : relaciones)
        if (r.tipo.endsWith(final_tipo)) return r.destino;
    return defecto;
}

// The shared strings, packed as UTF-8 one after another: a million names cost their bytes and one
// offset each, not a QString apiece.
class TablaTextos {
public:
    qint64 size() const { return static_cast<qint64>(finales_.size()); }
    qint64 bytes() const {
        return static_cast<qint64>(datos_.capacity() + finales_.capacity() * sizeof(quint32));
    }
    void agregar(std::string_view texto) {
        datos_ += texto;
        finales_.push_back(static_cast<quint32>(datos_.size()));
    }
    QString texto(qint64 i) const {
        const quint32 inicio = i == 0 ? 0 : finales_[static_cast<std::size_t>(i - 1)];
        const quint32 fin = finales_[static_cast<std::size_t>(i)];
        return QString::fromUtf8(datos_.data() + inicio, static_cast<qsizetype>(fin - inicio));
    }
    void ajustar() {
        datos_.shrink_to_fit();
        finales_.shrink_to_fit();
    }

private:
    std::string datos_;  // at most MAX_BYTES_XML of XML makes it, so 32-bit offsets suffice
    std::vector<quint32> finales_;
};

TablaTextos leer_textos_compartidos(Paquete& paquete, const QString& parte) {
    TablaTextos textos;
    auto xml = paquete.abrir<ParteRapida>(parte);
    if (!xml) return textos;
    std::string texto;
    while (!xml->fin()) {
        if (xml->siguiente() != ParteRapida::Token::Inicio || xml->nombre() != "si") continue;
        // Text runs make up the string; phonetic hints (rPh) are not part of it.
        texto.clear();
        qint64 unidades = 0;
        int profundidad = 1;
        while (profundidad > 0) {
            const ParteRapida::Token token = xml->siguiente();
            if (token == ParteRapida::Token::Inicio) {
                if (xml->nombre() == "rPh")
                    xml->saltar_elemento();
                else if (xml->nombre() == "t")
                    xml->agregar_texto_elemento(&texto, unidades);
                else
                    ++profundidad;
            } else if (token == ParteRapida::Token::Fin) {
                --profundidad;
            } else if (token == ParteRapida::Token::FinDocumento) {
                fallar(QStringLiteral("%1 termina antes de tiempo").arg(parte));
            }
        }
        textos.agregar(texto);
        paquete.consumo().bytes_retenidos_max =
            std::max(paquete.consumo().bytes_retenidos_max, textos.bytes());
        if (textos.size() > MAX_CELDAS) fallar(QStringLiteral("el archivo tiene demasiados textos"));
    }
    textos.ajustar();
    return textos;
}

bool formato_de_fecha(int id, const QString& codigo) {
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
        if (columna > MAX_COLUMNA) return std::nullopt;
        ++i;
    }
    if (i == 0 || i == ref.size()) return std::nullopt;
    bool ok = false;
    const int fila = ref.mid(i).toInt(&ok);
    if (!ok || !ref[i].isDigit() || fila < 1 || fila > MAX_FILA) return std::nullopt;
    return std::pair{fila, static_cast<int>(columna)};
}

// Plain ASCII digits, as nearly every file writes them, are read straight from the bytes; anything
// else goes through the same QString conversions as always, so both give the same results.
std::optional<long long> digitos(std::string_view s, std::size_t max_digitos) {
    if (s.empty() || s.size() > max_digitos) return std::nullopt;
    long long n = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

int a_entero(std::string_view s, bool* ok) {
    if (s.empty()) {  // as QString().toInt() reads it
        *ok = false;
        return 0;
    }
    if (const auto n = digitos(s, 9)) {
        *ok = true;
        return static_cast<int>(*n);
    }
    return desde_utf8(s).toInt(ok);
}

std::optional<std::pair<int, int>> leer_referencia(std::string_view ref) {
    std::size_t letras = 0;
    while (letras < ref.size() && letras < 4 &&
           ((ref[letras] >= 'A' && ref[letras] <= 'Z') || (ref[letras] >= 'a' && ref[letras] <= 'z')))
        ++letras;
    const auto fila = digitos(ref.substr(letras), 9);
    if (letras == 0 || letras == 4 || !fila) return leer_referencia(QStringView(desde_utf8(ref)));
    long long columna = 0;
    for (std::size_t i = 0; i < letras; ++i) columna = columna * 26 + ((ref[i] & ~0x20) - 'A' + 1);
    if (columna > MAX_COLUMNA || *fila < 1 || *fila > MAX_FILA) return std::nullopt;
    return std::pair{static_cast<int>(*fila), static_cast<int>(columna)};
}

struct Libro {
    QString hoja;
    QString estilos;
    QString textos;
};

Libro localizar_hoja_activa(Paquete& paquete) {
    QString parte_libro = QStringLiteral("xl/workbook.xml");
    {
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
            pestana_activa = atributos.hasAttribute(QLatin1String("activeTab"))
                                 ? atributos.value(QLatin1String("activeTab")).toInt()
                                 : 0;
        } else if (xml->xml().name() == QLatin1String("sheet")) {
            QString id;
            for (const QXmlStreamAttribute& a : atributos)
                if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty()) id = a.value().toString();
            ids_hojas << id;
            if (ids_hojas.size() > MAX_COLUMNA) fallar(QStringLiteral("el libro tiene demasiadas hojas"));
        }
    }
    if (ids_hojas.isEmpty()) fallar(QStringLiteral("el libro no tiene hojas"));
    // An active tab that does not exist falls back to the first sheet, as spreadsheet programs do.
    if (pestana_activa < 0 || pestana_activa >= ids_hojas.size()) pestana_activa = 0;

    const auto relaciones = leer_relaciones(paquete, parte_libro);
    const auto hoja = relaciones.constFind(ids_hojas[pestana_activa]);
    if (hoja == relaciones.cend()) fallar(QStringLiteral("no se encuentra la hoja activa dentro del libro"));
    if (!hoja->tipo.endsWith(QLatin1String("/worksheet")))
        fallar(QStringLiteral("la hoja activa no es una hoja de cálculo"));
    const QString carpeta = carpeta_de(parte_libro);
    return {hoja->destino,
            buscar_por_tipo(relaciones, QLatin1String("/styles"),
                            resolver(carpeta, QStringLiteral("styles.xml"))),
            buscar_por_tipo(relaciones, QLatin1String("/sharedStrings"),
                            resolver(carpeta, QStringLiteral("sharedStrings.xml")))};
}

QString nombre_celda(int fila, int columna) {
    QString letras;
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

// A decimal number as files write it ("-12.5", "1E-3") is read from its bytes, correctly rounded as
// Qt does; anything else, or a result that is not a plain finite number, takes the QString path.
double leer_numero(std::string_view texto, int fila, int columna) {
    const auto simple = [](std::string_view s) {
        std::size_t i = 0;
        const auto cifras = [&] {
            const std::size_t desde = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
            return i > desde;
        };
        if (s.size() > 24) return false;
        if (i < s.size() && s[i] == '-') ++i;
        if (!cifras()) return false;
        if (i < s.size() && s[i] == '.' && (++i, !cifras())) return false;
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            if (!cifras()) return false;
        }
        return i == s.size();
    };
    if (simple(texto)) {
        double valor = 0;
        const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
        const int clase = std::fpclassify(valor);
        if (error == std::errc() && fin == texto.data() + texto.size() &&
            (clase == FP_NORMAL || clase == FP_ZERO))
            return valor;
    }
    return leer_numero(desde_utf8(texto), fila, columna);
}

qint64 bytes_de(const CeldaXlsx& celda) { return celda.texto.size() * static_cast<qint64>(sizeof(QChar)); }

}  // namespace

struct LectorHojaXlsx::Estado {
    ConsumoLectura propio;
    ConsumoLectura& consumo;
    Paquete paquete;
    TablaTextos textos;
    std::vector<bool> estilos_fecha;
    std::unique_ptr<ParteRapida> xml;
    std::unordered_map<std::string, std::string> formulas_compartidas;
    // The texts of the cell being read, kept from cell to cell for their room.
    std::string valor;
    std::string en_linea;
    std::string formula;

    // Position in the sheet as the file gives it.
    qint64 celdas_leidas = 0;
    qint64 filas_leidas = 0;
    int fila = 0;
    int fila_numerada = 0;  // number of the last row element that carried one
    int columna = 0;
    bool en_datos = false;  // rows and cells count only inside sheetData
    bool terminado = false;

    // The row handed out, and the one being read (a row ends when a cell of a later row comes).
    int fila_actual = 0;
    CeldasFila actual;
    int fila_en_curso = 0;
    CeldasFila en_curso;
    qint64 bytes_en_curso = 0;
    std::vector<int> solo_columnas;  // empty: every column

    Estado(const QString& ruta, ConsumoLectura* externo)
        : consumo(externo ? *externo : propio), paquete(ruta, consumo) {
        consumo = ConsumoLectura();
    }

    bool conservar(int col) const {
        return solo_columnas.empty() ||
               std::find(solo_columnas.begin(), solo_columnas.end(), col) != solo_columnas.end();
    }

    void anotar_consumo() {
        consumo.bytes_retenidos_max = std::max(consumo.bytes_retenidos_max, textos.bytes() + bytes_en_curso);
    }

    // Puts a cell into the row being read; a cell written twice keeps the last value.
    void poner(int col, CeldaXlsx celda) {
        if (!conservar(col)) return;
        if (en_curso.empty() || en_curso.back().first < col) {
            bytes_en_curso += bytes_de(celda);
            en_curso.emplace_back(col, std::move(celda));
        } else {
            const auto it = std::lower_bound(en_curso.begin(), en_curso.end(), col,
                                             [](const auto& p, int c) { return p.first < c; });
            if (it->first == col) {
                bytes_en_curso += bytes_de(celda) - bytes_de(it->second);
                it->second = std::move(celda);
            } else {
                bytes_en_curso += bytes_de(celda);
                en_curso.emplace(it, col, std::move(celda));
            }
        }
        if (bytes_en_curso > MAX_TEXTO_FILA)
            fallar(QStringLiteral("la fila %1 tiene demasiado texto").arg(fila_en_curso));
    }

    // Hands out the row read so far.
    void entregar() {
        fila_actual = fila_en_curso;
        // Swapping keeps both buffers' room, so rows after the first cost no allocation.
        actual.swap(en_curso);
        en_curso.clear();
        fila_en_curso = 0;
        bytes_en_curso = 0;
    }

    CeldaXlsx leer_celda(std::string_view tipo, bool ok_estilo, int estilo) {
        using Token = ParteRapida::Token;
        valor.clear();
        en_linea.clear();
        formula.clear();
        qint64 unidades_en_linea = 0;
        qint64 unidades_formula = 0;
        bool hay_formula = false;
        bool hay_valor = false;
        bool hay_en_linea = false;
        int profundidad = 1;
        while (profundidad > 0) {
            const Token token = xml->siguiente();
            if (token == Token::FinDocumento) fallar(QStringLiteral("la hoja termina antes de tiempo"));
            if (token == Token::Fin) {
                --profundidad;
                continue;
            }
            if (token != Token::Inicio) continue;
            const std::string_view hijo = xml->nombre();
            if (hijo == "v") {
                valor.clear();
                qint64 unidades = 0;
                xml->agregar_texto_elemento(&valor, unidades);
                hay_valor = true;
            } else if (hijo == "f") {
                const bool compartida = xml->atributo("t") == "shared";
                const std::string si(xml->atributo("si").value_or(std::string_view()));
                formula.clear();
                unidades_formula = 0;
                xml->agregar_texto_elemento(&formula, unidades_formula);
                // Cells that share a formula store its text only in the first of them.
                if (compartida && !si.empty()) {
                    const auto guardada = formulas_compartidas.find(si);
                    if (formula.empty()) {
                        if (guardada != formulas_compartidas.end()) formula = guardada->second;
                        unidades_formula = unidades_utf16(formula);
                    } else if (guardada != formulas_compartidas.end()) {
                        guardada->second = formula;
                    } else if (static_cast<qint64>(formulas_compartidas.size()) < MAX_COLUMNA) {
                        formulas_compartidas.emplace(si, formula);
                    } else {
                        fallar(QStringLiteral("la hoja tiene demasiadas fórmulas compartidas"));
                    }
                }
                hay_formula = true;
            } else if (hijo == "is") {
                hay_en_linea = true;
                int nivel = 1;
                while (nivel > 0) {
                    const Token t = xml->siguiente();
                    if (t == Token::FinDocumento) fallar(QStringLiteral("la hoja termina antes de tiempo"));
                    if (t == Token::Fin) {
                        --nivel;
                    } else if (t == Token::Inicio) {
                        if (xml->nombre() == "t")
                            xml->agregar_texto_elemento(&en_linea, unidades_en_linea);
                        else if (xml->nombre() == "rPh")
                            xml->saltar_elemento();
                        else
                            ++nivel;
                    }
                }
            } else {
                xml->saltar_elemento();
            }
        }

        // A cell of a column not kept is dropped by poner(): its text need not become a QString.
        const bool guardar = conservar(columna);
        CeldaXlsx celda;
        if (hay_formula) {
            if (unidades_formula + 1 > MAX_TEXTO_CELDA) fallar_texto_largo();
            celda.tipo = TipoCelda::Texto;
            if (guardar) celda.texto = QLatin1Char('=') + desde_utf8(formula);
        } else if (tipo == "inlineStr") {
            celda.tipo = hay_en_linea ? TipoCelda::Texto : TipoCelda::Vacia;
            if (guardar) celda.texto = desde_utf8(en_linea);
        } else if (!hay_valor) {
            celda.tipo = TipoCelda::Vacia;
        } else if (tipo == "s") {
            bool ok = false;
            qlonglong i = 0;
            if (const auto n = digitos(valor, 18)) {
                ok = true;
                i = *n;
            } else {
                i = desde_utf8(valor).trimmed().toLongLong(&ok);
            }
            if (!ok || i < 0 || i >= textos.size())
                fallar(QStringLiteral("la celda %1 apunta a un texto que no existe")
                           .arg(nombre_celda(fila, columna)));
            celda.tipo = TipoCelda::Texto;
            if (guardar) celda.texto = textos.texto(i);
        } else if (tipo == "str" || tipo == "e") {
            celda.tipo = TipoCelda::Texto;
            if (guardar) celda.texto = desde_utf8(valor);
        } else if (tipo == "b") {
            celda.tipo = TipoCelda::Booleano;
            const QString v = desde_utf8(valor).trimmed();
            celda.numero =
                (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
            celda.texto = celda.numero != 0.0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (tipo == "d") {
            celda.tipo = TipoCelda::Fecha;
            if (guardar) celda.texto = desde_utf8(valor);
        } else {
            celda.numero = leer_numero(std::string_view(valor), fila, columna);
            const bool es_fecha = ok_estilo && estilo >= 0 &&
                                  static_cast<std::size_t>(estilo) < estilos_fecha.size() &&
                                  estilos_fecha[static_cast<std::size_t>(estilo)];
            celda.tipo = es_fecha ? TipoCelda::Fecha : TipoCelda::Numero;
        }
        return celda;
    }

    // Reads on until a row is complete; false at the end of the sheet.
    bool avanzar() {
        using Token = ParteRapida::Token;
        std::string tipo;
        while (!terminado) {
            if (xml->fin()) {
                terminado = true;
                break;
            }
            const Token token = xml->siguiente();
            if (token == Token::Fin && xml->nombre() == "sheetData") {
                terminado = true;
                break;
            }
            if (token != Token::Inicio) continue;
            const std::string_view nombre = xml->nombre();
            if (nombre == "sheetData") en_datos = true;
            if (!en_datos) continue;
            if (nombre == "row") {
                if (++filas_leidas > MAX_FILA) fallar(QStringLiteral("la hoja tiene demasiadas filas"));
                if (const auto r_fila = xml->atributo("r")) {
                    bool ok = false;
                    const int r = a_entero(*r_fila, &ok);
                    if (!ok || r < 1 || r > MAX_FILA)
                        fallar(QStringLiteral("número de fila no válido en la hoja"));
                    // One number twice would keep one of the two rows without a word.
                    if (r == fila_numerada)
                        fallar(QStringLiteral("la fila %1 aparece dos veces en la hoja").arg(r));
                    fila_numerada = r;
                    fila = r;
                } else {
                    // Rows without a number follow the previous one, and stop at the same last row.
                    if (++fila > MAX_FILA) fallar(QStringLiteral("la hoja tiene demasiadas filas"));
                }
                columna = 0;
                continue;
            }
            if (nombre != "c") continue;

            if (const auto r_celda = xml->atributo("r")) {
                const auto ref = leer_referencia(*r_celda);
                if (!ref)
                    fallar(QStringLiteral("referencia de celda no válida: %1")
                               .arg(desde_utf8(*r_celda).left(20)));
                fila = ref->first;
                columna = ref->second;
            } else {
                if (fila == 0) fila = 1;
                ++columna;
                if (columna > MAX_COLUMNA) fallar(QStringLiteral("demasiadas columnas en la hoja"));
            }
            if (++celdas_leidas > MAX_CELDAS) fallar(QStringLiteral("la hoja tiene demasiadas celdas"));
            bool ok_estilo = false;
            const int estilo = a_entero(xml->atributo("s").value_or(std::string_view()), &ok_estilo);
            // The attribute lives in the reader's buffer, which the cell's own tokens replace.
            tipo.assign(xml->atributo("t").value_or(std::string_view()));
            CeldaXlsx celda = leer_celda(tipo, ok_estilo, estilo);

            bool completa = false;
            if (fila != fila_en_curso && celdas_leidas > 1) {
                // Handing rows out as they come needs them in order, as spreadsheet programs write them.
                if (fila < fila_en_curso)
                    fallar(QStringLiteral("las filas de la hoja no están en orden (fila %1 tras la %2)")
                               .arg(fila)
                               .arg(fila_en_curso));
                entregar();
                completa = true;
            }
            fila_en_curso = fila;
            poner(columna, std::move(celda));
            anotar_consumo();
            if (completa) return true;
        }
        anotar_consumo();
        if (celdas_leidas == 0) fallar(QStringLiteral("la hoja activa está vacía"));
        if (fila_en_curso == 0) return false;
        entregar();
        return true;
    }
};

LectorHojaXlsx::LectorHojaXlsx(const QString& ruta, ConsumoLectura* consumo)
    : d_(std::make_unique<Estado>(ruta, consumo)) {
    const Libro libro = localizar_hoja_activa(d_->paquete);
    d_->textos = leer_textos_compartidos(d_->paquete, libro.textos);
    d_->estilos_fecha = leer_estilos_fecha(d_->paquete, libro.estilos);
    d_->xml = d_->paquete.abrir<ParteRapida>(libro.hoja);
    if (!d_->xml) fallar(QStringLiteral("falta la hoja %1 dentro del archivo").arg(libro.hoja));
    d_->anotar_consumo();
}

LectorHojaXlsx::~LectorHojaXlsx() = default;

bool LectorHojaXlsx::siguiente_fila() {
    d_->actual.clear();
    return d_->avanzar();
}

int LectorHojaXlsx::fila() const { return d_->fila_actual; }

qint64 LectorHojaXlsx::bytes_leidos() const { return d_->xml ? d_->xml->fuente().leidos() : 0; }

qint64 LectorHojaXlsx::bytes_totales() const { return d_->xml ? std::max<qint64>(0, d_->xml->fuente().declarado()) : 0; }

const CeldasFila& LectorHojaXlsx::celdas() const { return d_->actual; }

void LectorHojaXlsx::conservar_solo(std::vector<int> columnas) {
    d_->solo_columnas = std::move(columnas);
    // The first cell of the next row may already be waiting.
    CeldasFila quedan;
    for (auto& c : d_->en_curso)
        if (d_->conservar(c.first)) quedan.push_back(std::move(c));
    d_->en_curso = std::move(quedan);
    d_->bytes_en_curso = 0;
    for (const auto& c : d_->en_curso) d_->bytes_en_curso += bytes_de(c.second);
}

const ConsumoLectura& LectorHojaXlsx::consumo() const { return d_->consumo; }

const CeldaXlsx& celda_en(const CeldasFila& celdas, int columna) {
    static const CeldaXlsx vacia;
    const auto it = std::lower_bound(celdas.begin(), celdas.end(), columna,
                                     [](const std::pair<int, CeldaXlsx>& p, int c) { return p.first < c; });
    return (it != celdas.end() && it->first == columna) ? it->second : vacia;
}

const CeldaXlsx& HojaXlsx::celda(int fila, int columna) const {
    static const CeldaXlsx vacia;
    if (fila < 1 || fila > filas()) return vacia;
    return celda_en(filas_[static_cast<std::size_t>(fila - 1)], columna);
}

void HojaXlsx::poner_fila(int fila, CeldasFila celdas) {
    if (static_cast<std::size_t>(fila) > filas_.size()) filas_.resize(static_cast<std::size_t>(fila));
    if (!celdas.empty()) columnas_ = std::max(columnas_, celdas.back().first);
    filas_[static_cast<std::size_t>(fila - 1)] = std::move(celdas);
}

HojaXlsx leer_hoja_activa(const QString& ruta) {
    LectorHojaXlsx lector(ruta);
    HojaXlsx hoja;
    while (lector.siguiente_fila()) hoja.poner_fila(lector.fila(), lector.celdas());
    return hoja;
}
