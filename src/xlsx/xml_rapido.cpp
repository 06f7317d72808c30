/*
 * Pull parser for UTF-8 XML: siguiente() hands out one token per call from a buffer that
 * rellenar() tops up from the source. paso() looks at the bytes at ini_ and picks the method for
 * that kind of markup, which either takes the whole construct and moves ini_ past it, or reports
 * Incompleto with ini_ unmoved, so that the construct is scanned again from its start once more
 * bytes have come. Names, texts and plain attribute values are views into the buffer, valid only
 * until the next call. Broken input is thrown as an Error with its line.
 */
#include "xlsx/xml_rapido.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Elements nested deeper than this are refused: a workbook part never goes past a handful of levels,
// and the stack of open names would otherwise grow with the input.
constexpr std::size_t MAX_PROFUNDIDAD = 256;

// Sorting is cheaper than comparing every pair when a tag carries many attributes.
constexpr std::size_t ATRIBUTOS_SIN_ORDENAR = 32;

// Bit flags, so one table byte answers for several contexts at once. The scanning loops run while
// the bit they need is set, and leave any other byte to slower code.
enum Clase : unsigned char {
    SIMPLE_TEXTO = 1,   // needs nothing in content
    SIMPLE_VALOR = 2,   // needs nothing in an attribute value
    NOMBRE_INICIO = 4,  // may start a name (ASCII)
    NOMBRE_RESTO = 8,   // may follow in a name (ASCII)
    BLANCO = 16,
    SIMPLE_MARCA = 32,  // needs nothing inside a comment, CDATA section or processing instruction
};

// Bytes from 0x80 up get no class, which sends them to caracter(). A CR is only BLANCO, so text
// and values stop on it to normalise line ends; tab and LF lack SIMPLE_VALOR because they turn
// into spaces there, and "]" lacks SIMPLE_TEXTO because it may begin "]]>".
constexpr std::array<unsigned char, 256> crear_clases() {
    std::array<unsigned char, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) {
        if (c != '<' && c != '&' && c != ']') t[c] |= SIMPLE_TEXTO;
        if (c != '<' && c != '&' && c != '"' && c != '\'') t[c] |= SIMPLE_VALOR;
        const bool letra = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letra || c == '_') t[c] |= NOMBRE_INICIO | NOMBRE_RESTO;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') t[c] |= NOMBRE_RESTO;
    }
    for (int c = 0x20; c < 0x80; ++c) t[c] |= SIMPLE_MARCA;
    t['\t'] |= SIMPLE_TEXTO | SIMPLE_MARCA;
    t['\n'] |= SIMPLE_TEXTO | SIMPLE_MARCA;
    for (char c : {' ', '\t', '\n', '\r'}) t[static_cast<unsigned char>(c)] |= BLANCO;
    return t;
}
constexpr std::array<unsigned char, 256> CLASES = crear_clases();

// The cast matters where char is signed: byte 0xC3 would otherwise be a negative index.
inline bool es(char c, Clase clase) { return CLASES[static_cast<unsigned char>(c)] & clase; }

// Judges characters written as numeric references. Surrogates, U+FFFE, U+FFFF and control
// characters other than tab, LF and CR are refused; characters present as bytes go through
// caracter() instead.
bool caracter_xml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects a value that caracter_xml() has accepted. U+00F1 falls in the two-byte branch: 0xF1 >> 6
// is 3, giving C3, and 0xF1 & 0x3F is 0x31, giving B1.
void agregar_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Names are short: comparing them in place is cheaper than a call to memcmp.
inline bool iguales(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Only LF counts as a line end, so a CR LF pair is one line. When p reaches e the search length is
// 0 and memchr returns null, which ends the loop.
qint64 contar_lineas(const char* p, const char* e) {
    qint64 n = 0;
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p))))) {
        ++n;
        ++p;
    }
    return n;
}

bool empieza(const char* p, const char* e, std::string_view prefijo) {
    return static_cast<std::size_t>(e - p) >= prefijo.size() &&
           std::memcmp(p, prefijo.data(), prefijo.size()) == 0;
}

// Whether the bytes there could still become `prefijo` once more data comes.
bool podria_empezar(const char* p, const char* e, std::string_view prefijo) {
    // Compares only the bytes at hand: "<!" alone could still become a comment, a CDATA section or
    // a DOCTYPE. A true result therefore needs a length check before the prefix is taken as
    // present.
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(e - p), prefijo.size());
    return std::memcmp(p, prefijo.data(), n) == 0;
}

bool iguales_sin_mayusculas(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

// The local part of a qualified name.
std::string_view local(std::string_view nombre) {
    // Cuts at the first colon. A start tag with a second colon has already been refused by then,
    // and an end tag has matched its start tag byte for byte.
    const std::size_t dos_puntos = nombre.find(':');
    return dos_puntos == std::string_view::npos ? nombre : nombre.substr(dos_puntos + 1);
}

QString vista(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// A block of at least one byte is forced because rellenar() takes a read of 0 bytes as the end of
// the input. Nothing is read until siguiente() is called.
LectorXmlRapido::LectorXmlRapido(Fuente fuente, qint64 max_bytes_token, qint64 bloque)
    : fuente_(std::move(fuente)), max_token_(max_bytes_token), bloque_(std::max<qint64>(bloque, 1)) {}

// Names are compared as written, prefix included. A decoded value is kept as a position in
// valores_ and made into a view only here, since valores_ may move in memory while later
// attributes of the tag are added. An absent attribute gives nullopt, unlike one with an empty
// value.
std::optional<std::string_view> LectorXmlRapido::atributo(std::string_view nombre) const {
    for (const Atributo& a : atributos_)
        if (iguales(a.nombre, nombre))
            return a.decodificado ? std::string_view(valores_).substr(a.desde, a.largo) : a.crudo;
    return std::nullopt;
}

// Lines are counted only when asked for or when bytes are dropped. With 10 line ends already
// dropped and 2 in the buffer before ini_, the answer is 13.
qint64 LectorXmlRapido::linea() const {
    return 1 + lineas_descartadas_ + contar_lineas(buf_.data(), buf_.data() + ini_);
}

// Reports the line where the current token starts, as ini_ moves only after a token has been
// accepted.
void LectorXmlRapido::fallar(const QString& motivo) const { throw Error{false, motivo, linea()}; }

// For errors at an exact byte: p must point into the current buffer, because line ends are counted
// from its start up to p.
void LectorXmlRapido::fallar_en(const char* p, const QString& motivo) const {
    throw Error{false, motivo, 1 + lineas_descartadas_ + contar_lineas(buf_.data(), p)};
}

// Returns false once the source has run dry. The buffer may be moved or reallocated here, so
// pointers into it do not survive the call; that is why the scanning methods return Incompleto
// instead of calling this themselves. The size limit is tested before each read, so a token may
// exceed it by up to one block.
bool LectorXmlRapido::rellenar() {
    if (agotado_) return false;
    // What is kept is the start of one unfinished token.
    if (static_cast<qint64>(lim_ - ini_) > max_token_)
        throw Error{true, QStringLiteral("un elemento demasiado grande"), linea()};
    // Slides the unfinished token to the front so the buffer does not grow with the document.
    // Lines are counted before their bytes are overwritten. The parser never steps past a cut
    // character, so ini_ is not beyond validado_ and the subtraction cannot wrap.
    if (ini_ > 0) {
        lineas_descartadas_ += contar_lineas(buf_.data(), buf_.data() + ini_);
        std::memmove(buf_.data(), buf_.data() + ini_, lim_ - ini_);
        lim_ -= ini_;
        validado_ -= ini_;
        ini_ = 0;
    }
    // The buffer only ever grows: with 10 bytes kept and a block of 64 it needs at least 74.
    if (buf_.size() < lim_ + static_cast<std::size_t>(bloque_))
        buf_.resize(lim_ + static_cast<std::size_t>(bloque_));
    const qint64 leidos = fuente_(buf_.data() + lim_, bloque_);
    // Bytes still unchecked at the end of the input are a character cut short, which no later
    // piece can complete.
    if (leidos <= 0) {
        agotado_ = true;
        if (validado_ < lim_)
            fallar_en(buf_.data() + validado_, QStringLiteral("el texto no es UTF-8 válido"));
        return false;
    }
    lim_ += static_cast<std::size_t>(leidos);
    // Done before validar_utf8(), which would refuse the same bytes with a message that does not
    // name the real cause. Until bom_revisado_ is set nothing has been consumed, so the buffer
    // still begins with the first bytes of the input.
    if (!bom_revisado_ && (empieza(buf_.data(), buf_.data() + lim_, "\xFF\xFE") ||
                           empieza(buf_.data(), buf_.data() + lim_, "\xFE\xFF")))
        fallar(QStringLiteral("está en UTF-16; solo se admite UTF-8"));
    validar_utf8();
    return true;
}

// Moves validado_ forward over whole characters, so each byte is normally checked once however
// often its token is scanned again.
void LectorXmlRapido::validar_utf8() {
    // The whole of every piece is checked as it comes, as QXmlStreamReader decodes it, so bad bytes
    // are refused even where the caller stops reading before them.
    const auto* p = reinterpret_cast<const unsigned char*>(buf_.data()) + validado_;
    const auto* e = reinterpret_cast<const unsigned char*>(buf_.data()) + lim_;
    while (p < e) {
        // Tests the high bits of eight bytes at once, which passes quickly over ASCII. On a hit
        // the next loop walks to the exact byte. memcpy is used because p need not be aligned.
        for (std::uint64_t ocho = 0; e - p >= 8; p += 8) {
            std::memcpy(&ocho, p, 8);
            if (ocho & 0x8080808080808080ULL) break;
        }
        while (p < e && *p < 0x80) ++p;
        if (p == e) break;
        const unsigned char c0 = *p;
        std::ptrdiff_t n = 0;
        // Range allowed for the second byte, narrowed for four lead bytes. E0 80 80 would spell
        // U+0000 in three bytes, so E0 needs A0 or more, and F0 needs 90 or more for the same
        // reason; ED stops at 9F and F4 at 8F.
        unsigned char bajo = 0x80, alto = 0xBF;
        if (c0 >= 0xC2 && c0 < 0xE0) {
            n = 2;
        } else if (c0 >= 0xE0 && c0 < 0xF0) {
            n = 3;
            if (c0 == 0xE0) bajo = 0xA0;
            if (c0 == 0xED) alto = 0x9F;
        } else if (c0 >= 0xF0 && c0 < 0xF5) {
            n = 4;
            if (c0 == 0xF0) bajo = 0x90;
            if (c0 == 0xF4) alto = 0x8F;
        }
        // Lead bytes C0, C1, F5 and above, and stray continuation bytes, leave n at 0 and are
        // refused here.
        bool valido = n > 0;
        // Checks the bytes that have arrived even when the character is cut: E2 28 at the end of a
        // piece fails now instead of waiting for a third byte.
        for (std::ptrdiff_t k = 1; valido && k < n && k < e - p; ++k)
            valido = k == 1 ? p[1] >= bajo && p[1] <= alto : (p[k] & 0xC0) == 0x80;
        if (!valido)
            fallar_en(reinterpret_cast<const char*>(p), QStringLiteral("el texto no es UTF-8 válido"));
        if (e - p < n) break;  // the rest of the character comes with the next piece
        p += n;
    }
    validado_ = static_cast<std::size_t>(reinterpret_cast<const char*>(p) - buf_.data());
}

// Repeats paso() until a token comes out; comments, instructions and blanks outside the root are
// consumed without being returned. After the end of the document, each further call returns
// FinDocumento again.
LectorXmlRapido::Token LectorXmlRapido::siguiente() {
    // A self-closing tag counts as two tokens. Its Inicio was returned by the previous call; this
    // one gives the Fin without reading anything, and nombre_ still holds the element's name.
    if (fin_pendiente_) {
        fin_pendiente_ = false;
        cerrar_elemento();
        return Token::Fin;
    }
    if (fin_) return Token::FinDocumento;
    for (;;) {
        // paso() reads the byte at ini_ unconditionally, so it must not be called on an empty
        // range. The result of rellenar() can be ignored because the next turn looks at agotado_.
        if (ini_ == lim_) {
            if (agotado_) return fin_documento();
            rellenar();
            continue;
        }
        switch (paso()) {
            case Paso::Emitido:
                return emitido_;
            case Paso::Consumido:
                break;
            case Paso::Incompleto:
                // When rellenar() first finds the input exhausted, paso() still gets one more try,
                // in which text may end at the last byte. Being incomplete after that means the
                // markup was cut.
                if (agotado_) fallar(QStringLiteral("el documento termina antes de tiempo"));
                rellenar();
                break;
        }
    }
}

LectorXmlRapido::Paso LectorXmlRapido::paso() {
    const char* p = buf_.data() + ini_;
    const char* e = buf_.data() + lim_;
    if (!bom_revisado_) {
        // Three bytes are needed to recognise the mark. A shorter input is judged as it is once it
        // has ended, or it would wait forever.
        if (e - p < 3 && !agotado_) return Paso::Incompleto;
        bom_revisado_ = true;
        // al_comienzo_ stays true, so an XML declaration may follow the mark.
        if (empieza(p, e, "\xEF\xBB\xBF")) {
            ini_ += 3;
            return Paso::Consumido;
        }
    }
    // Outside the root only blanks may stand between markup, so text there goes to a method that
    // refuses anything else.
    if (*p != '<') return inicios_pila_.empty() ? espacio_fuera(p, e) : texto_contenido(p, e);
    if (e - p < 2) return Paso::Incompleto;
    switch (p[1]) {
        case '/':
            return etiqueta_fin(p, e);
        case '?':
            return instruccion(p, e);
        case '!':
            // The prefix tests also succeed on a partial match, so the lengths 4 and 9 decide
            // between waiting and parsing: "<!-" waits for its fourth byte.
            if (podria_empezar(p, e, "<!--")) return e - p < 4 ? Paso::Incompleto : comentario(p, e);
            if (podria_empezar(p, e, "<![CDATA[")) return e - p < 9 ? Paso::Incompleto : cdata(p, e);
            if (podria_empezar(p, e, "<!DOCTYPE")) {
                if (e - p < 9) return Paso::Incompleto;
                // With no DOCTYPE there can be no declared entities, which is why referencia()
                // knows only the five predefined names.
                fallar_en(p, QStringLiteral("no se admiten declaraciones DOCTYPE"));
            }
            fallar_en(p, QStringLiteral("marca no válida tras «<!»"));
        default:
            // Anything else is tried as a start tag; nombre_xml() refuses a byte that cannot begin
            // a name, such as a blank or a digit.
            return etiqueta_inicio(p, e);
    }
}

// Takes whatever blanks are at hand without waiting for the rest of the run, since they yield no
// token. Even one blank clears al_comienzo_, and an XML declaration after it is refused.
LectorXmlRapido::Paso LectorXmlRapido::espacio_fuera(const char* p, const char* e) {
    const char* q = p;
    while (q < e && es(*q, BLANCO)) ++q;
    if (q == p)
        fallar_en(p, raiz_cerrada_ ? QStringLiteral("hay contenido después del elemento raíz")
                                   : QStringLiteral("hay texto antes del elemento raíz"));
    ini_ = static_cast<std::size_t>(q - buf_.data());
    al_comienzo_ = false;
    return Paso::Consumido;
}

// Scans the entire tag before touching the stack or ini_, so an incomplete one can be retried from
// scratch. The flag dos_puntos_ gathers whether a colon appears in the element's name or in an
// attribute's, and decides later which checks are needed.
LectorXmlRapido::Paso LectorXmlRapido::etiqueta_inicio(const char* p, const char* e) {
    if (raiz_cerrada_) fallar_en(p, QStringLiteral("hay más de un elemento raíz"));
    dos_puntos_ = false;
    const char* q = nombre_xml(p + 1, e);
    if (!q) return Paso::Incompleto;
    const std::string_view nombre(p + 1, static_cast<std::size_t>(q - p - 1));
    // Emptied on every attempt, so attributes gathered by an earlier, incomplete scan do not
    // appear twice.
    atributos_.clear();
    valores_.clear();
    bool autocierre = false;
    for (;;) {
        // Remembers where the last item ended. If no blank follows and the tag does not close, as
        // in a="1"b="2", q is still here and the tag is refused.
        const char* antes = q;
        while (q < e && es(*q, BLANCO)) ++q;
        if (q == e) return Paso::Incompleto;
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (q + 1 == e) return Paso::Incompleto;
            if (q[1] != '>') fallar_en(q, QStringLiteral("falta «>» tras «/» en <%1>").arg(vista(nombre)));
            q += 2;
            autocierre = true;
            break;
        }
        if (q == antes)
            fallar_en(q, QStringLiteral("falta un espacio entre los atributos de <%1>").arg(vista(nombre)));
        Atributo a;
        const char* fin_nombre = nombre_xml(q, e);
        if (!fin_nombre) return Paso::Incompleto;
        a.nombre = std::string_view(q, static_cast<std::size_t>(fin_nombre - q));
        q = fin_nombre;
        while (q < e && es(*q, BLANCO)) ++q;
        if (q == e) return Paso::Incompleto;
        if (*q != '=') fallar_en(q, QStringLiteral("falta «=» tras el atributo %1").arg(vista(a.nombre)));
        ++q;
        while (q < e && es(*q, BLANCO)) ++q;
        if (q == e) return Paso::Incompleto;
        if (*q != '"' && *q != '\'')
            fallar_en(q,
                      QStringLiteral("el valor del atributo %1 no está entre comillas").arg(vista(a.nombre)));
        q = valor_atributo(q, e, a);
        if (!q) return Paso::Incompleto;
        atributos_.push_back(a);
    }
    if (inicios_pila_.size() >= MAX_PROFUNDIDAD)
        fallar_en(p, QStringLiteral("los elementos se anidan a más de %1 niveles").arg(MAX_PROFUNDIDAD));
    // pila_ holds the names of the open elements joined together, and inicios_pila_ where each
    // begins: "a" containing "bc" gives "abc" with starts 0 and 1. The name is copied because the
    // buffer's bytes will be moved or overwritten.
    inicios_pila_.push_back(pila_.size());
    pila_.append(nombre);
    // Without a colon in the tag there are no prefixes to check, only repeated attributes.
    if (dos_puntos_)
        comprobar_espacios_de_nombres(nombre);
    else if (atributos_.size() > 1)
        comprobar_repetidos();
    // Callers see the name without its prefix, while pila_ keeps it whole for matching the end
    // tag.
    nombre_ = dos_puntos_ ? local(nombre) : nombre;
    texto_ = {};
    ini_ = static_cast<std::size_t>(q - buf_.data());
    al_comienzo_ = false;
    // Makes the next siguiente() return this element's Fin, so callers need not tell a
    // self-closing tag from an empty pair.
    fin_pendiente_ = autocierre;
    emitido_ = Token::Inicio;
    return Paso::Emitido;
}

// Runs after the element was pushed, so its declarations are stored with a depth that includes it
// and cerrar_elemento() drops them when it closes. Only whether a prefix is declared is checked;
// the address it stands for is not kept.
void LectorXmlRapido::comprobar_espacios_de_nombres(std::string_view elemento) {
    const auto prefijo_de = [this](std::string_view n) -> std::string_view {
        const std::size_t c = n.find(':');
        // No prefix gives an empty view, which callers take as nothing to look up. Names such as
        // ":a", "a:" and "a:b:c" are refused.
        if (c == std::string_view::npos) return {};
        if (c == 0 || c + 1 == n.size() || n.find(':', c + 1) != std::string_view::npos)
            fallar(QStringLiteral("nombre no válido: %1").arg(vista(n)));
        return n.substr(0, c);
    };
    const std::size_t profundidad = inicios_pila_.size();
    // All declarations are gathered before any prefix is looked up, because a tag may use a prefix
    // ahead of the attribute that declares it.
    for (const Atributo& a : atributos_)
        if (a.nombre.size() > 6 && a.nombre.substr(0, 6) == "xmlns:") {
            prefijo_de(a.nombre);  // one colon only
            prefijos_.emplace_back(std::string(a.nombre.substr(6)), profundidad);
        }
    const auto declarado = [this](std::string_view prefijo) {
        // The prefix "xml" is built into XML and needs no declaration.
        if (prefijo == "xml") return true;
        return std::any_of(prefijos_.rbegin(), prefijos_.rend(),
                           [prefijo](const auto& d) { return d.first == prefijo; });
    };
    const std::string_view prefijo = prefijo_de(elemento);
    if (!prefijo.empty() && !declarado(prefijo))
        fallar(QStringLiteral("el prefijo «%1» no está declarado").arg(vista(prefijo)));
    for (const Atributo& a : atributos_) {
        const std::string_view pa = prefijo_de(a.nombre);
        // "xmlns" as a prefix marks a declaration and is not itself declared anywhere.
        if (!pa.empty() && pa != "xmlns" && !declarado(pa))
            fallar(QStringLiteral("el prefijo «%1» no está declarado").arg(vista(pa)));
    }
    comprobar_repetidos();
}

void LectorXmlRapido::comprobar_repetidos() {
    if (atributos_.size() < 2) return;
    // Up to 32 attributes means at most 32 * 31 / 2 = 496 short comparisons, with no allocation.
    if (atributos_.size() <= ATRIBUTOS_SIN_ORDENAR) {
        for (std::size_t i = 1; i < atributos_.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (iguales(atributos_[i].nombre, atributos_[j].nombre))
                    fallar(QStringLiteral("el atributo %1 se repite").arg(vista(atributos_[i].nombre)));
    } else {
        // Views are sorted in a separate list, so atributos_ keeps its order; once sorted, equal
        // names stand side by side.
        std::vector<std::string_view> nombres;
        nombres.reserve(atributos_.size());
        for (const Atributo& a : atributos_) nombres.push_back(a.nombre);
        std::sort(nombres.begin(), nombres.end());
        const auto repetido = std::adjacent_find(nombres.begin(), nombres.end());
        if (repetido != nombres.end())
            fallar(QStringLiteral("el atributo %1 se repite").arg(vista(*repetido)));
    }
}

// Blanks are allowed between the name and ">", but not before the name. The name must equal that
// of the innermost open element, prefix included.
LectorXmlRapido::Paso LectorXmlRapido::etiqueta_fin(const char* p, const char* e) {
    dos_puntos_ = false;
    const char* q = nombre_xml(p + 2, e);
    if (!q) return Paso::Incompleto;
    const std::string_view nombre(p + 2, static_cast<std::size_t>(q - p - 2));
    while (q < e && es(*q, BLANCO)) ++q;
    if (q == e) return Paso::Incompleto;
    if (*q != '>') fallar_en(q, QStringLiteral("falta «>» en </%1>").arg(vista(nombre)));
    ++q;
    if (inicios_pila_.empty())
        fallar_en(p, QStringLiteral("la etiqueta </%1> no cierra ningún elemento").arg(vista(nombre)));
    // The innermost name runs from its start to the end of pila_. This view is used only up to
    // cerrar_elemento(), which cuts that name off.
    const std::string_view abierto = std::string_view(pila_).substr(inicios_pila_.back());
    if (nombre != abierto)
        fallar_en(
            p, QStringLiteral("la etiqueta </%1> no corresponde a <%2>").arg(vista(nombre), vista(abierto)));
    cerrar_elemento();
    nombre_ = dos_puntos_ ? local(nombre) : nombre;
    texto_ = {};
    ini_ = static_cast<std::size_t>(q - buf_.data());
    emitido_ = Token::Fin;
    return Paso::Emitido;
}

// tramo to fin is the tail not yet copied. A text that needed no change is returned as a view into
// the buffer, without any copy.
void LectorXmlRapido::fijar_texto(bool cambiado, const char* inicio, const char* tramo, const char* fin) {
    if (cambiado) {
        decodificado_.append(tramo, fin);
        texto_ = decodificado_;
    } else {
        texto_ = std::string_view(inicio, static_cast<std::size_t>(fin - inicio));
    }
}

// Needs an open element. Cutting pila_ at the last start removes its name, turning "abc" back into
// "a". Prefixes declared deeper than the levels that remain go too: one stored at depth 2 is
// dropped when the depth falls to 1.
void LectorXmlRapido::cerrar_elemento() {
    pila_.resize(inicios_pila_.back());
    inicios_pila_.pop_back();
    while (!prefijos_.empty() && prefijos_.back().second > inicios_pila_.size()) prefijos_.pop_back();
    if (inicios_pila_.empty()) raiz_cerrada_ = true;
}

// Returns the text up to the next "<" as one token. Comments, CDATA sections and child elements
// split it, so a caller that wants the full content must join several tokens.
LectorXmlRapido::Paso LectorXmlRapido::texto_contenido(const char* p, const char* e) {
    const char* q = p;
    const char* tramo = p;
    bool cambiado = false;
    // Copies the unchanged bytes since tramo ahead of a replacement. For "a&amp;b" it copies "a",
    // the reference adds "&", and fijar_texto() adds the final "b". A new attempt clears what an
    // unfinished one left.
    const auto cambiar = [&] {
        if (!cambiado) decodificado_.clear();
        cambiado = true;
        decodificado_.append(tramo, q);
    };
    for (;;) {
        while (q < e && es(*q, SIMPLE_TEXTO)) ++q;
        if (q == e) {
            // More text may follow in the next piece, so the token waits; only at the end of the
            // input does it stop without a "<".
            if (!agotado_) return Paso::Incompleto;
            break;
        }
        const char c = *q;
        if (c == '<') break;
        if (c == '&') {
            cambiar();
            const char* r = referencia(q, e, decodificado_);
            if (!r) return Paso::Incompleto;
            q = tramo = r;
        } else if (c == '\r') {
            // The LF of a CR LF pair may be in the next piece. Deciding now would give two line
            // ends instead of one.
            if (q + 1 == e && !agotado_) return Paso::Incompleto;
            cambiar();
            decodificado_ += '\n';
            q += (q + 1 < e && q[1] == '\n') ? 2 : 1;
            tramo = q;
        } else if (c == ']') {
            // Three bytes are needed to rule out "]]>". Moving on by a single "]" lets "]]]>" be
            // caught from its second bracket.
            if (e - q < 3 && !agotado_) return Paso::Incompleto;
            if (e - q >= 3 && q[1] == ']' && q[2] == '>')
                fallar_en(q, QStringLiteral("la secuencia «]]>» no está permitida en el texto"));
            ++q;
        } else {
            const char* r = caracter(q, e);
            if (!r) return Paso::Incompleto;
            q = r;
        }
    }
    fijar_texto(cambiado, p, tramo, q);
    nombre_ = {};
    ini_ = static_cast<std::size_t>(q - buf_.data());
    emitido_ = Token::Texto;
    return Paso::Emitido;
}

LectorXmlRapido::Paso LectorXmlRapido::comentario(const char* p, const char* e) {
    const char* q = p + 4;
    for (;;) {
        while (q < e && es(*q, SIMPLE_MARCA) && *q != '-') ++q;
        if (q == e) return Paso::Incompleto;
        if (*q == '-') {
            // Every "-" here must still be followed by the closing mark, so waiting for three
            // bytes is right even near the end of the input. A "--" not followed by ">" is
            // refused, and so is a comment that closes with "--->".
            if (e - q < 3) return Paso::Incompleto;
            if (q[1] == '-') {
                if (q[2] != '>') fallar_en(q, QStringLiteral("«--» dentro de un comentario"));
                q += 3;
                break;
            }
            ++q;
        } else if (*q == '\r') {
            ++q;
        } else {
            const char* r = caracter(q, e);
            if (!r) return Paso::Incompleto;
            q = r;
        }
    }
    ini_ = static_cast<std::size_t>(q - buf_.data());
    al_comienzo_ = false;
    return Paso::Consumido;
}

// References are left as written inside a section: "&amp;" stays five characters. Only line ends
// are normalised, with the same copying by stretches as in texto_contenido().
LectorXmlRapido::Paso LectorXmlRapido::cdata(const char* p, const char* e) {
    if (inicios_pila_.empty()) fallar_en(p, QStringLiteral("sección CDATA fuera del elemento raíz"));
    const char* inicio = p + 9;
    const char* q = inicio;
    const char* tramo = q;
    bool cambiado = false;
    for (;;) {
        while (q < e && es(*q, SIMPLE_MARCA) && *q != ']') ++q;
        if (q == e) return Paso::Incompleto;
        if (*q == ']') {
            if (e - q < 3) return Paso::Incompleto;
            if (q[1] == ']' && q[2] == '>') break;
            ++q;
        } else if (*q == '\r') {
            if (q + 1 == e) return Paso::Incompleto;
            if (!cambiado) decodificado_.clear();
            cambiado = true;
            decodificado_.append(tramo, q);
            decodificado_ += '\n';
            q += q[1] == '\n' ? 2 : 1;
            tramo = q;
        } else {
            const char* r = caracter(q, e);
            if (!r) return Paso::Incompleto;
            q = r;
        }
    }
    fijar_texto(cambiado, inicio, tramo, q);
    ini_ = static_cast<std::size_t>(q + 3 - buf_.data());
    // An empty section gives no token, so callers do not receive an empty Texto from it.
    if (texto_.empty()) return Paso::Consumido;
    nombre_ = {};
    emitido_ = Token::Texto;
    return Paso::Emitido;
}

LectorXmlRapido::Paso LectorXmlRapido::instruccion(const char* p, const char* e) {
    const char* q = nombre_xml(p + 2, e);
    if (!q) return Paso::Incompleto;
    const std::string_view objetivo(p + 2, static_cast<std::size_t>(q - p - 2));
    const char* contenido = q;
    // Reading *q is allowed because nombre_xml() returns a position only when a byte follows the
    // name.
    if ((*q != '?' && !es(*q, BLANCO)) || objetivo.find(':') != std::string_view::npos)
        fallar_en(q, QStringLiteral("instrucción de proceso mal formada"));
    for (;;) {
        while (q < e && es(*q, SIMPLE_MARCA) && *q != '?') ++q;
        if (q == e) return Paso::Incompleto;
        if (*q == '?') {
            if (q + 1 == e) return Paso::Incompleto;
            if (q[1] == '>') break;
            ++q;
        } else if (*q == '\r') {
            ++q;
        } else {
            const char* r = caracter(q, e);
            if (!r) return Paso::Incompleto;
            q = r;
        }
    }
    // The target "xml" is reserved in any mix of case: "XML" is refused everywhere, and "xml" is
    // accepted only as the very first thing in the document. Other instructions are skipped once
    // their characters are checked.
    if (iguales_sin_mayusculas(objetivo, "xml")) {
        if (!al_comienzo_ || objetivo != "xml")
            fallar_en(p, QStringLiteral("la declaración XML no está al comienzo del documento"));
        declaracion(contenido, q);
    }
    ini_ = static_cast<std::size_t>(q + 2 - buf_.data());
    al_comienzo_ = false;
    return Paso::Consumido;
}

// First splits the content into at most three name and value pairs, then demands them in the order
// version, encoding, standalone, of which only the first is required.
void LectorXmlRapido::declaracion(const char* p, const char* fin_contenido) {
    std::vector<std::pair<std::string_view, std::string_view>> pares;
    const char* q = p;
    for (;;) {
        const char* antes = q;
        while (q < fin_contenido && es(*q, BLANCO)) ++q;
        if (q == fin_contenido) break;
        if (q == antes || pares.size() == 3)
            fallar_en(q, QStringLiteral("atributo no válido en la declaración XML"));
        const char* n = q;
        while (q < fin_contenido && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) ++q;
        const std::string_view nombre(n, static_cast<std::size_t>(q - n));
        while (q < fin_contenido && es(*q, BLANCO)) ++q;
        if (q == fin_contenido || *q != '=')
            fallar_en(q, QStringLiteral("atributo no válido en la declaración XML"));
        ++q;
        while (q < fin_contenido && es(*q, BLANCO)) ++q;
        if (q == fin_contenido || (*q != '"' && *q != '\''))
            fallar_en(q, QStringLiteral("atributo no válido en la declaración XML"));
        // Looks for the same kind of quote that opened the value, so the other kind may appear
        // inside it.
        const char* cierre = std::find(q + 1, fin_contenido, *q);
        if (cierre == fin_contenido) fallar_en(q, QStringLiteral("atributo no válido en la declaración XML"));
        pares.emplace_back(nombre, std::string_view(q + 1, static_cast<std::size_t>(cierre - q - 1)));
        q = cierre + 1;
    }
    // i advances only past a pair found in its proper place. With version, standalone, encoding it
    // stops at 2 of 3, and the comparison at the end refuses the declaration.
    std::size_t i = 0;
    if (pares.empty() || pares[0].first != "version")
        fallar_en(p, QStringLiteral("falta la versión en la declaración XML"));
    if (pares[0].second != "1.0")
        fallar_en(p, QStringLiteral("versión de XML no admitida: %1").arg(vista(pares[0].second)));
    ++i;
    if (i < pares.size() && pares[i].first == "encoding") {
        const std::string_view nombre = pares[i].second;
        for (std::size_t k = 0; k < nombre.size(); ++k) {
            const char c = nombre[k];
            const bool letra = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            if (!letra && (k == 0 || !((c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')))
                fallar_en(p, QStringLiteral("nombre de codificación no válido: %1").arg(vista(nombre)));
        }
        // Qt knows the encodings (and their many spellings); what is read here is UTF-8, and an
        // encoding that agrees with it on ASCII is taken as far as that goes.
        const QByteArray latin(nombre.data(), static_cast<qsizetype>(nombre.size()));
        // Recognises UTF-8 by behaviour: the bytes C3 B1 must decode to a single U+00F1. Under a
        // one-byte encoding they would give two characters.
        QStringDecoder como_utf8(latin.constData());
        const bool es_utf8 =
            como_utf8.isValid() &&
            QString(como_utf8.decode(QByteArrayView("\xC3\xB1"))) == QStringView(u"\u00F1") &&
            !como_utf8.hasError();
        if (!es_utf8) {
            // A new decoder, since the first has already taken in the probe bytes. An encoding
            // that reads plain ASCII markup unchanged is accepted, with solo_ascii_ making
            // caracter() refuse any byte from 0x80 up.
            QStringDecoder como_ascii(latin.constData());
            if (!como_ascii.isValid() ||
                QString(como_ascii.decode(QByteArrayView("<a b='c'>"))) != QStringView(u"<a b='c'>"))
                fallar_en(p, QStringLiteral("codificación no admitida: %1").arg(vista(nombre)));
            solo_ascii_ = true;
        }
        ++i;
    }
    if (i < pares.size() && pares[i].first == "standalone") {
        if (pares[i].second != "yes" && pares[i].second != "no")
            fallar_en(p, QStringLiteral("atributo no válido en la declaración XML"));
        ++i;
    }
    if (i != pares.size()) fallar_en(p, QStringLiteral("atributo no válido en la declaración XML"));
}

LectorXmlRapido::Token LectorXmlRapido::fin_documento() {
    // The message names the innermost element still open, the last one in pila_.
    if (!inicios_pila_.empty())
        fallar(QStringLiteral("el documento termina antes de cerrar <%1>")
                   .arg(vista(std::string_view(pila_).substr(inicios_pila_.back()))));
    if (!raiz_cerrada_) fallar(QStringLiteral("el documento no tiene elemento raíz"));
    fin_ = true;
    nombre_ = {};
    texto_ = {};
    emitido_ = Token::FinDocumento;
    return Token::FinDocumento;
}

// Returns the position just after the name, or null when the bytes run out, since the name might
// go on in the next piece. It sets dos_puntos_ but never clears it; the tag methods reset it
// before they start.
const char* LectorXmlRapido::nombre_xml(const char* p, const char* e) {
    const char* q = p;
    if (q == e) return nullptr;
    if (es(*q, NOMBRE_INICIO)) {
        ++q;
    } else if (*q == ':') {
        dos_puntos_ = true;
        ++q;
    } else {
        // Digits, "-" and "." may continue a name but not begin one, so they fail here too.
        if (static_cast<unsigned char>(*q) < 0x80) fallar_en(q, QStringLiteral("nombre no válido"));
        q = caracter(q, e);
        if (!q) return nullptr;
    }
    for (;;) {
        while (q < e && es(*q, NOMBRE_RESTO)) ++q;
        if (q == e) return nullptr;
        if (*q == ':') {
            dos_puntos_ = true;
            ++q;
            continue;
        }
        if (static_cast<unsigned char>(*q) < 0x80) return q;
        q = caracter(q, e);
        if (!q) return nullptr;
    }
}

// Checks the one character at p and returns the position after it, or null when it is cut and more
// input may come. It repeats the UTF-8 checks and adds what XML itself forbids, such as control
// characters.
const char* LectorXmlRapido::caracter(const char* p, const char* e) {
    const auto c0 = static_cast<unsigned char>(*p);
    if (c0 < 0x80) {
        if (c0 >= 0x20 || c0 == '\t' || c0 == '\n' || c0 == '\r') return p + 1;
        fallar_en(p, QStringLiteral("carácter no válido (código %1)").arg(c0));
    }
    if (solo_ascii_)
        fallar_en(p, QStringLiteral("hay caracteres no ASCII y el documento no está declarado en UTF-8"));
    std::ptrdiff_t n = 0;
    unsigned char bajo = 0x80, alto = 0xBF;
    if (c0 < 0xC2) {
        n = 0;
    } else if (c0 < 0xE0) {
        n = 2;
    } else if (c0 < 0xF0) {
        n = 3;
        if (c0 == 0xE0) bajo = 0xA0;
        if (c0 == 0xED) alto = 0x9F;  // no surrogates
    } else if (c0 < 0xF5) {
        n = 4;
        if (c0 == 0xF0) bajo = 0x90;
        if (c0 == 0xF4) alto = 0x8F;  // nothing past U+10FFFF
    }
    // A cut character can be completed only while input remains; after that it counts as invalid.
    if (n > 0 && e - p < n) {
        if (!agotado_) return nullptr;
        n = 0;
    }
    bool valido = n > 0;
    if (valido) {
        const auto c1 = static_cast<unsigned char>(p[1]);
        valido = c1 >= bajo && c1 <= alto;
        for (std::ptrdiff_t k = 2; valido && k < n; ++k)
            valido = (static_cast<unsigned char>(p[k]) & 0xC0) == 0x80;
    }
    if (!valido) fallar_en(p, QStringLiteral("el texto no es UTF-8 válido"));
    // EF BF BE and EF BF BF are well-formed UTF-8, so validar_utf8() lets them through, but XML
    // does not allow the characters they encode.
    if (n == 3 && c0 == 0xEF && static_cast<unsigned char>(p[1]) == 0xBF &&
        static_cast<unsigned char>(p[2]) >= 0xBE)
        fallar_en(p, QStringLiteral("carácter no válido (U+FFFE o U+FFFF)"));
    return p + n;
}

// Decodes the reference whose "&" is at p, appends the result to salida and returns the position
// after ";". On null nothing has been appended here, and the caller's token is scanned again from
// its start.
const char* LectorXmlRapido::referencia(const char* p, const char* e, std::string& salida) {
    const char* q = p + 1;
    if (q == e) return nullptr;
    if (*q == '#') {
        ++q;
        if (q == e) return nullptr;
        const bool hex = *q == 'x';
        if (hex) ++q;
        const char* digitos = q;
        char32_t valor = 0;
        for (; q < e; ++q) {
            int d = 0;
            if (*q >= '0' && *q <= '9')
                d = *q - '0';
            else if (hex && *q >= 'a' && *q <= 'f')
                d = *q - 'a' + 10;
            else if (hex && *q >= 'A' && *q <= 'F')
                d = *q - 'A' + 10;
            else
                break;
            // The value sticks at 0x110000, one past the last code point, so a long run of digits
            // cannot overflow and wrap round to a valid character. For "&#xF1;" it goes 15, then
            // 15 * 16 + 1 = 241.
            valor = std::min<char32_t>(valor * (hex ? 16 : 10) + static_cast<char32_t>(d), 0x110000);
        }
        if (q == e) return nullptr;
        // At least one digit is required: "&#;" and "&#x;" both stop with q still at digitos.
        if (q == digitos || *q != ';') fallar_en(p, QStringLiteral("referencia de carácter mal formada"));
        if (!caracter_xml(valor))
            fallar_en(p, QStringLiteral("referencia a un carácter no válido: %1")
                             .arg(vista(std::string_view(p, static_cast<std::size_t>(q + 1 - p)))));
        // The result is not scanned again, so "&#10;" in an attribute stays a line end, while one
        // typed directly becomes a space.
        agregar_utf8(salida, valor);
        return q + 1;
    }
    const char* fin_nombre = nombre_xml(q, e);
    if (!fin_nombre) return nullptr;
    const std::string_view nombre(q, static_cast<std::size_t>(fin_nombre - q));
    if (*fin_nombre != ';') fallar_en(p, QStringLiteral("referencia sin «;»: &%1").arg(vista(nombre)));
    if (nombre == "lt")
        salida += '<';
    else if (nombre == "gt")
        salida += '>';
    else if (nombre == "amp")
        salida += '&';
    else if (nombre == "apos")
        salida += '\'';
    else if (nombre == "quot")
        salida += '"';
    else
        fallar_en(p, QStringLiteral("entidad desconocida: &%1;").arg(vista(nombre)));
    return fin_nombre + 1;
}

// p is at the opening quote, and the return value is the position after the closing one. A value
// without references or blanks to convert stays a view into the buffer; otherwise it is built in
// valores_.
const char* LectorXmlRapido::valor_atributo(const char* p, const char* e, Atributo& atributo) {
    const char comilla = *p;
    const char* inicio = p + 1;
    const char* q = inicio;
    const char* tramo = q;
    bool cambiado = false;
    const auto cambiar = [&] {
        // valores_ is shared by all the attributes of a tag, so each one notes where its part
        // starts. With "x&amp;y" and then "1&lt;2" it holds "x&y1<2", and the second value has
        // desde 3 and largo 3.
        if (!cambiado) atributo.desde = valores_.size();
        cambiado = true;
        valores_.append(tramo, q);
    };
    for (;;) {
        while (q < e && es(*q, SIMPLE_VALOR)) ++q;
        if (q == e) return nullptr;
        const char c = *q;
        if (c == comilla) break;
        // The quote that did not open the value is ordinary text inside it.
        if (c == '"' || c == '\'') {
            ++q;
        } else if (c == '<') {
            fallar_en(q, QStringLiteral("«<» dentro del valor de un atributo"));
        } else if (c == '&') {
            cambiar();
            const char* r = referencia(q, e, valores_);
            // What was already added to valores_ is discarded when etiqueta_inicio() clears it on
            // the next attempt.
            if (!r) return nullptr;
            q = tramo = r;
        } else if (c == '\t' || c == '\n' || c == '\r') {
            // Blanks in a value read as spaces, a CR LF pair as one.
            if (c == '\r' && q + 1 == e) return nullptr;
            cambiar();
            valores_ += ' ';
            q += (c == '\r' && q[1] == '\n') ? 2 : 1;
            tramo = q;
        } else {
            const char* r = caracter(q, e);
            if (!r) return nullptr;
            q = r;
        }
    }
    if (cambiado) {
        // Adds the stretch after the last replacement; the length can be taken only after this.
        valores_.append(tramo, q);
        atributo.decodificado = true;
        atributo.largo = valores_.size() - atributo.desde;
    } else {
        atributo.crudo = std::string_view(inicio, static_cast<std::size_t>(q - inicio));
    }
    return q + 1;
}
