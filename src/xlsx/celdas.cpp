#include "xlsx/celdas.h"

#include <QStringView>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "xlsx/lector_xlsx.h"
#include "xlsx/paquete.h"

namespace xlsx {

namespace {

// The slow road of leer_referencia, for anything but plain ASCII letters and digits.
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

double leer_numero(const QString& texto, int fila, int columna) {
    bool ok = false;
    const double valor = texto.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(valor))
        fallar(QStringLiteral("la celda %1 tiene un número no válido: %2")
                   .arg(nombre_celda(fila, columna), texto.left(40)));
    return valor;
}

}  // namespace

[[noreturn]] void fallar_texto_largo() {
    static_assert(MAX_TEXTO_CELDA == 32'767, "the message below names the limit");
    fallar(QStringLiteral("el archivo tiene un texto de más de 32.767 caracteres, el máximo de una celda"));
}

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

QString nombre_celda(int fila, int columna) {
    QString letras;
    for (int c = columna; c > 0; c = (c - 1) / 26) letras.prepend(QChar('A' + (c - 1) % 26));
    return letras + QString::number(fila);
}

namespace {

// A decimal number as files write it ("-12.5", "1E-3") is read from its bytes, correctly rounded as
// Qt does; anything else, or a result that is not a plain finite number, takes the QString path.
double valor_numero(std::string_view texto, int fila, int columna) {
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

bool es_cifra(char c) { return c >= '0' && c <= '9'; }
bool es_blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The decimal number written in `s` cut toward zero, from its digits: "9007199254740993",
// "9.007199254740993E15" and "-7.9" give 9007199254740993 and -7 exactly. False when `s` is not
// written as sign, digits, point and exponent; `entero` stays empty when no 64-bit integer holds it.
bool parte_entera(std::string_view s, std::optional<qint64>& entero, bool& sin_fraccion) {
    while (!s.empty() && es_blanco(s.front())) s.remove_prefix(1);
    while (!s.empty() && es_blanco(s.back())) s.remove_suffix(1);
    std::size_t i = 0;
    bool negativo = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativo = s[i++] == '-';
    const std::size_t desde_enteros = i;
    while (i < s.size() && es_cifra(s[i])) ++i;
    const std::string_view enteros = s.substr(desde_enteros, i - desde_enteros);
    std::string_view decimales;
    if (i < s.size() && s[i] == '.') {
        const std::size_t desde = ++i;
        while (i < s.size() && es_cifra(s[i])) ++i;
        decimales = s.substr(desde, i - desde);
    }
    if (enteros.empty() && decimales.empty()) return false;
    long long exponente = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool exponente_negativo = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponente_negativo = s[i++] == '-';
        const std::size_t desde = i;
        // Past any text's length the exponent only says "too large" or "below one".
        for (; i < s.size() && es_cifra(s[i]); ++i)
            exponente = std::min<long long>(exponente * 10 + (s[i] - '0'), 1LL << 40);
        if (i == desde) return false;
        if (exponente_negativo) exponente = -exponente;
    }
    if (i != s.size()) return false;

    // The digits as one sequence; `punto` of them stand before the decimal point.
    const auto total = static_cast<long long>(enteros.size() + decimales.size());
    const auto cifra = [&](long long k) {
        return k < static_cast<long long>(enteros.size()) ? enteros[static_cast<std::size_t>(k)]
                                                          : decimales[static_cast<std::size_t>(k) - enteros.size()];
    };
    long long primera = 0;
    while (primera < total && cifra(primera) == '0') ++primera;
    sin_fraccion = true;
    entero = 0;
    if (primera == total) return true;  // zero, whatever its exponent
    const long long punto = static_cast<long long>(enteros.size()) + exponente;
    for (long long k = std::max(punto, primera); k < total && sin_fraccion; ++k) sin_fraccion = cifra(k) == '0';
    // INT64_MAX has 19 digits.
    if (punto - primera > 19) {
        entero.reset();
        return true;
    }
    const unsigned long long limite = negativo ? (1ULL << 63) : (1ULL << 63) - 1;
    unsigned long long magnitud = 0;
    for (long long k = primera; k < punto; ++k) {
        const unsigned d = k < total ? static_cast<unsigned>(cifra(k) - '0') : 0;
        if (magnitud > (limite - d) / 10) {
            entero.reset();
            return true;
        }
        magnitud = magnitud * 10 + d;
    }
    entero = negativo ? static_cast<qint64>(0ULL - magnitud) : static_cast<qint64>(magnitud);
    return true;
}

}  // namespace

CeldaXlsx leer_numero(std::string_view texto, int fila, int columna) {
    const double valor = valor_numero(texto, fila, columna);
    CeldaXlsx celda;
    if (!parte_entera(texto, celda.entero, celda.sin_fraccion)) celda = celda_numero(valor);
    celda.tipo = TipoCelda::Numero;
    celda.numero = valor;
    return celda;
}

}  // namespace xlsx

CeldaXlsx celda_numero(double valor) {
    CeldaXlsx celda{TipoCelda::Numero, {}, valor};
    const double entera = std::trunc(valor);
    // Every double of this range is a whole number that a 64-bit integer holds exactly.
    if (entera >= -9223372036854775808.0 && entera < 9223372036854775808.0)
        celda.entero = static_cast<qint64>(entera);
    celda.sin_fraccion = valor == entera;
    return celda;
}
