#include "xlsx/lector_xml.h"

#include <expat.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Elements nested deeper than this are refused: a workbook part never goes past a handful of levels,
// and expat's stack of open names would otherwise grow with the input.
constexpr int MAX_PROFUNDIDAD = 256;

// Separates namespace, local name and prefix in the names expat hands over; no name or namespace of a
// well-formed document can hold it.
constexpr char SEPARADOR = '\x01';

// Expat's reasons in the words the rest of the program uses.
QString motivo_de(XML_Error codigo, bool dentro_de_la_raiz) {
    switch (codigo) {
        case XML_ERROR_NO_MEMORY:
            return QStringLiteral("no hay memoria suficiente para leerlo");
        case XML_ERROR_NO_ELEMENTS:
            return dentro_de_la_raiz ? QStringLiteral("el documento termina antes de tiempo")
                                     : QStringLiteral("el documento no tiene elemento raíz");
        case XML_ERROR_INVALID_TOKEN:
            return QStringLiteral("carácter o marca no válidos (o el texto no es UTF-8 válido)");
        case XML_ERROR_UNCLOSED_TOKEN:
        case XML_ERROR_PARTIAL_CHAR:
            return QStringLiteral("el documento termina antes de tiempo");
        case XML_ERROR_TAG_MISMATCH:
            return QStringLiteral("una etiqueta de cierre no corresponde al elemento abierto");
        case XML_ERROR_DUPLICATE_ATTRIBUTE:
            return QStringLiteral("un atributo se repite");
        case XML_ERROR_JUNK_AFTER_DOC_ELEMENT:
            return QStringLiteral("hay contenido después del elemento raíz");
        case XML_ERROR_UNDEFINED_ENTITY:
            return QStringLiteral("entidad desconocida");
        case XML_ERROR_BAD_CHAR_REF:
            return QStringLiteral("referencia a un carácter no válido");
        case XML_ERROR_MISPLACED_XML_PI:
            return QStringLiteral("la declaración XML no está al comienzo del documento");
        case XML_ERROR_UNKNOWN_ENCODING:
        case XML_ERROR_INCORRECT_ENCODING:
            return QStringLiteral("codificación no admitida");
        case XML_ERROR_UNCLOSED_CDATA_SECTION:
            return QStringLiteral("sección CDATA sin cerrar");
        case XML_ERROR_UNBOUND_PREFIX:
            return QStringLiteral("un prefijo no está declarado");
        case XML_ERROR_XML_DECL:
            return QStringLiteral("declaración XML mal formada");
        case XML_ERROR_SYNTAX:
            return QStringLiteral("error de sintaxis");
        default:
            return QStringLiteral("XML mal formado (%1)").arg(QString::fromUtf8(XML_ErrorString(codigo)));
    }
}

}  // namespace

struct LectorXml::Estado {
    // One token of the piece being handed out; its texts live in `datos`.
    struct Evento {
        Token tipo;
        std::uint32_t desde, largo;
        std::uint32_t primer_atributo, atributos;
    };
    struct Atributo {
        std::uint32_t nombre_desde, nombre_largo;  // qualified name
        std::uint32_t local_desde, local_largo;    // local name when it has a namespace, else empty
        std::uint32_t valor_desde, valor_largo;
    };

    XML_Parser parser = nullptr;
    Fuente fuente;
    qint64 max_token;
    int bloque;

    // What expat made of the last piece of input, handed out one token at a time.
    std::vector<Evento> eventos;
    std::vector<Atributo> atributos;
    std::string datos;
    std::size_t actual = 0;  // the token being handed out, plus one; 0 before the first of a piece

    // Local names of the open elements in `datos`, innermost last: an end tag's name is its start's.
    // A name longer than any a workbook uses is not kept from piece to piece (a hostile part would
    // have the reader hold 256 of them): its end tag reads it from expat again.
    static constexpr std::uint32_t MAX_NOMBRE_RETENIDO = 64;
    struct Nombre {
        std::uint32_t desde, largo;
    };
    std::vector<Nombre> abiertos;

    std::optional<Error> error;  // set by a handler that stopped the parser
    int profundidad = 0;
    bool hubo_marca = false;  // a tag, comment or instruction ended in the piece just parsed
    qint64 sin_marca = 0;     // input parsed since the last piece in which one did
    bool primer_trozo = true;
    bool terminado = false;  // expat has seen the whole document
    bool fin = false;        // and every token of it was handed out

    Estado(Fuente f, qint64 max, qint64 b)
        : fuente(std::move(f)),
          max_token(max),
          bloque(static_cast<int>(std::clamp<qint64>(b, 1, std::numeric_limits<int>::max() / 2))) {
        parser = XML_ParserCreateNS(nullptr, SEPARADOR);
        if (!parser) throw std::bad_alloc();
        XML_SetReturnNSTriplet(parser, XML_TRUE);
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &Estado::al_inicio, &Estado::al_fin);
        XML_SetCharacterDataHandler(parser, &Estado::al_texto);
        XML_SetCommentHandler(parser, &Estado::al_comentario);
        XML_SetProcessingInstructionHandler(parser, &Estado::al_instruccion);
        XML_SetStartDoctypeDeclHandler(parser, &Estado::al_doctype);
    }
    ~Estado() { XML_ParserFree(parser); }

    static Estado& de(void* datos_usuario) { return *static_cast<Estado*>(datos_usuario); }

    void parar(const QString& motivo) {
        if (!error) error = Error{false, motivo, static_cast<qint64>(XML_GetCurrentLineNumber(parser))};
        XML_StopParser(parser, XML_FALSE);
    }

    std::uint32_t guardar(std::string_view s) {
        const auto desde = static_cast<std::uint32_t>(datos.size());
        datos.append(s);
        return desde;
    }

    // Names come as "namespace\x01local\x01prefix", "namespace\x01local" or "local". Their local
    // parts and prefixes are short: a plain loop finds their end sooner than a call to the library.
    static const char* fin_de_parte(const char* p) {
        while (*p != '\0' && *p != SEPARADOR) ++p;
        return p;
    }

    // An element's local name. Nearly every element has a namespace, so the long URI before the
    // local name is skipped by the library's vectorised search; the name is read once.
    static std::string_view local_de_elemento(const char* nombre) {
        const char* s = std::strchr(nombre, SEPARADOR);
        if (!s) return std::string_view(nombre);
        const char* fin = fin_de_parte(s + 1);
        return std::string_view(s + 1, static_cast<std::size_t>(fin - s - 1));
    }

    static void al_inicio(void* ud, const XML_Char* nombre, const XML_Char** atts) {
        Estado& e = de(ud);
        e.hubo_marca = true;
        if (++e.profundidad > MAX_PROFUNDIDAD) {
            e.parar(QStringLiteral("los elementos se anidan a más de %1 niveles").arg(MAX_PROFUNDIDAD));
            return;
        }
        const std::string_view n = local_de_elemento(nombre);
        const Nombre guardado{e.guardar(n), static_cast<std::uint32_t>(n.size())};
        e.abiertos.push_back(guardado);
        Evento ev{Token::Inicio, guardado.desde, guardado.largo,
                  static_cast<std::uint32_t>(e.atributos.size()), 0};
        for (const XML_Char** a = atts; a[0]; a += 2) {
            const char* completo = a[0];
            const std::string_view valor(a[1]);
            Atributo at{};
            const char* s1 = fin_de_parte(completo);
            if (*s1 == '\0') {
                at.nombre_largo = static_cast<std::uint32_t>(s1 - completo);
                at.nombre_desde = e.guardar(std::string_view(completo, at.nombre_largo));
            } else {
                // An attribute in a namespace always carries its prefix (unprefixed ones have none).
                const char* s2 = fin_de_parte(s1 + 1);
                const std::string_view loc(s1 + 1, static_cast<std::size_t>(s2 - s1 - 1));
                const std::string_view prefijo =
                    *s2 == '\0'
                        ? std::string_view()
                        : std::string_view(s2 + 1, static_cast<std::size_t>(fin_de_parte(s2 + 1) - s2 - 1));
                at.nombre_desde = static_cast<std::uint32_t>(e.datos.size());
                if (!prefijo.empty()) {
                    e.datos.append(prefijo);
                    e.datos += ':';
                }
                at.local_desde = e.guardar(loc);
                at.local_largo = static_cast<std::uint32_t>(loc.size());
                at.nombre_largo = static_cast<std::uint32_t>(e.datos.size()) - at.nombre_desde;
            }
            at.valor_desde = e.guardar(valor);
            at.valor_largo = static_cast<std::uint32_t>(valor.size());
            e.atributos.push_back(at);
            ++ev.atributos;
        }
        e.eventos.push_back(ev);
    }

    static void al_fin(void* ud, const XML_Char* nombre) {
        Estado& e = de(ud);
        // A start refused for its depth was not recorded: nothing more is either once stopped.
        if (e.error) return;
        e.hubo_marca = true;
        --e.profundidad;
        // Expat has checked that the end tag closes the innermost open element.
        Nombre n = e.abiertos.back();
        e.abiertos.pop_back();
        if (n.largo > MAX_NOMBRE_RETENIDO) n.desde = e.guardar(local_de_elemento(nombre));
        e.eventos.push_back({Token::Fin, n.desde, n.largo, 0, 0});
    }

    static void al_texto(void* ud, const XML_Char* s, int largo) {
        Estado& e = de(ud);
        const std::string_view trozo(s, static_cast<std::size_t>(largo));
        // Expat splits a text at line ends and references: the pieces of one run become one token.
        if (!e.eventos.empty() && e.eventos.back().tipo == Token::Texto &&
            e.eventos.back().desde + e.eventos.back().largo == e.datos.size()) {
            e.datos.append(trozo);
            e.eventos.back().largo += static_cast<std::uint32_t>(largo);
            return;
        }
        e.eventos.push_back({Token::Texto, e.guardar(trozo), static_cast<std::uint32_t>(largo), 0, 0});
    }

    static void al_comentario(void* ud, const XML_Char*) { de(ud).hubo_marca = true; }
    static void al_instruccion(void* ud, const XML_Char*, const XML_Char*) { de(ud).hubo_marca = true; }
    static void al_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        // Entity declarations are where expansion attacks live; no workbook part has one.
        de(ud).parar(QStringLiteral("no se admiten declaraciones DOCTYPE"));
    }

    [[noreturn]] void fallar_expat() {
        if (error) throw *error;
        throw Error{false, motivo_de(XML_GetErrorCode(parser), profundidad > 0),
                    static_cast<qint64>(XML_GetCurrentLineNumber(parser))};
    }

    // Parses the next piece of input; false when the document has ended.
    bool rellenar() {
        eventos.clear();
        atributos.clear();
        // Only the names of the elements still open are kept, moved to the front in their order.
        std::uint32_t hasta = 0;
        for (Nombre& n : abiertos) {
            if (n.largo > MAX_NOMBRE_RETENIDO) continue;
            std::memmove(datos.data() + hasta, datos.data() + n.desde, n.largo);
            n.desde = hasta;
            hasta += n.largo;
        }
        datos.resize(hasta);
        actual = 0;
        while (eventos.empty() && !terminado) {
            void* buffer = XML_GetBuffer(parser, bloque);
            if (!buffer) fallar_expat();
            const qint64 leidos = fuente(static_cast<char*>(buffer), bloque);
            if (primer_trozo && leidos > 0) {
                primer_trozo = false;
                // Expat would read UTF-16; the workbook parts this program reads are UTF-8.
                const auto* b = static_cast<const unsigned char*>(buffer);
                if ((b[0] == 0xFF || b[0] == 0xFE || b[0] == 0) || (leidos > 1 && b[1] == 0))
                    throw Error{false, QStringLiteral("está en UTF-16; solo se admite UTF-8"), 1};
            }
            hubo_marca = false;
            if (XML_ParseBuffer(parser, static_cast<int>(leidos), leidos == 0) != XML_STATUS_OK)
                fallar_expat();
            if (leidos == 0) terminado = true;
            sin_marca = hubo_marca ? 0 : sin_marca + leidos;
            // Expat keeps an unfinished tag or comment whole, and a run of text is one token for the
            // reader's callers: neither may grow past the limit.
            if (sin_marca > max_token)
                throw Error{true, QStringLiteral("un elemento demasiado grande"),
                            static_cast<qint64>(XML_GetCurrentLineNumber(parser))};
        }
        return !eventos.empty();
    }

    const Evento& evento() const { return eventos[actual - 1]; }
    // Offsets recorded by guardar() are always inside `datos`.
    std::string_view vista(std::uint32_t desde, std::uint32_t largo) const {
        return std::string_view(datos.data() + desde, largo);
    }
};

LectorXml::LectorXml(Fuente fuente, qint64 max_bytes_token, qint64 bloque)
    : d_(std::make_unique<Estado>(std::move(fuente), max_bytes_token, bloque)) {}

LectorXml::~LectorXml() = default;

LectorXml::Token LectorXml::siguiente() {
    if (d_->fin) return Token::FinDocumento;
    if (d_->actual < d_->eventos.size() || d_->rellenar()) {
        ++d_->actual;
        return d_->evento().tipo;
    }
    d_->fin = true;
    return Token::FinDocumento;
}

bool LectorXml::fin() const { return d_->fin; }

std::string_view LectorXml::nombre() const {
    if (d_->actual == 0 || d_->fin) return {};
    const auto& ev = d_->evento();
    return ev.tipo == Token::Texto ? std::string_view() : d_->vista(ev.desde, ev.largo);
}

std::string_view LectorXml::texto() const {
    if (d_->actual == 0 || d_->fin) return {};
    const auto& ev = d_->evento();
    return ev.tipo == Token::Texto ? d_->vista(ev.desde, ev.largo) : std::string_view();
}

std::optional<std::string_view> LectorXml::atributo(std::string_view nombre) const {
    if (d_->actual == 0 || d_->fin) return std::nullopt;
    const auto& ev = d_->evento();
    for (std::uint32_t i = ev.primer_atributo; i < ev.primer_atributo + ev.atributos; ++i) {
        const auto& a = d_->atributos[i];
        if (a.nombre_largo == nombre.size() && d_->vista(a.nombre_desde, a.nombre_largo) == nombre)
            return d_->vista(a.valor_desde, a.valor_largo);
    }
    return std::nullopt;
}

std::optional<std::string_view> LectorXml::atributo_con_espacio(std::string_view local) const {
    if (d_->actual == 0 || d_->fin) return std::nullopt;
    const auto& ev = d_->evento();
    for (std::uint32_t i = ev.primer_atributo; i < ev.primer_atributo + ev.atributos; ++i) {
        const auto& a = d_->atributos[i];
        if (a.local_largo > 0 && a.local_largo == local.size() &&
            d_->vista(a.local_desde, a.local_largo) == local)
            return d_->vista(a.valor_desde, a.valor_largo);
    }
    return std::nullopt;
}

qint64 LectorXml::linea() const { return static_cast<qint64>(XML_GetCurrentLineNumber(d_->parser)); }
