/*
 * Turns doubles into decimal text and back, and rounds binary noise out of amounts. The rounding
 * rests on one idea: the shortest text that reads back to a double shows how many decimals the
 * value was meant to have. decimales_de counts them, and importe, SumaImportes and sin_ruido hand
 * that count to redondear_decimales; a count of -1 means the value is returned unrounded. The two
 * readers check the form of the typed text before converting it and answer nullopt for what they
 * refuse.
 */
#include "store/numeros.h"

#include <QRegularExpression>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

QString texto_real(double valor) {
    // NaN and the infinities leave here because the code below expects digits and an 'e'.
    if (std::isnan(valor)) return QStringLiteral("nan");
    if (std::isinf(valor)) return valor < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Shortest round-trip digits in scientific form, then laid out by magnitude.
    char buffer[64];
    const auto fin = std::to_chars(buffer, buffer + sizeof buffer, valor, std::chars_format::scientific).ptr;
    std::string cientifico(buffer, fin);
    std::string signo;
    // The sign is set aside so that the layout counts digits only. Negative zero has one too and
    // prints as "-0.0".
    if (cientifico.front() == '-') {
        signo = "-";
        cientifico.erase(0, 1);
    }
    const std::size_t e = cientifico.find('e');
    std::string digitos = cientifico.substr(0, e);
    // Without the point, the first digit stands for 10^exponente: 12.5 is "1.25e+01", which gives
    // the digits "125" and the exponent 1.
    digitos.erase(std::remove(digitos.begin(), digitos.end(), '.'), digitos.end());
    const int exponente = std::stoi(cientifico.substr(e + 1));

    std::string texto;
    if (exponente >= 16 || exponente < -4) {
        texto = digitos.substr(0, 1);
        if (digitos.size() > 1) texto += "." + digitos.substr(1);
        char exp[16];  // a double's exponent has at most three digits; room for any int
        std::snprintf(exp, sizeof exp, "e%c%02d", exponente < 0 ? '-' : '+', std::abs(exponente));
        texto += exp;
    } else if (exponente < 0) {
        // 0.05 is "5e-02": 2 - 1 = 1 zero goes between the point and the digits.
        texto = "0." + std::string(-exponente - 1, '0') + digitos;
    } else {
        const std::size_t enteros = static_cast<std::size_t>(exponente) + 1;
        // 1200 is "1.2e+03": two digits for four integer places, so two zeros are added and the
        // text is "1200.0".
        if (digitos.size() <= enteros) {
            texto = digitos + std::string(enteros - digitos.size(), '0') + ".0";
        } else {
            texto = digitos.substr(0, enteros) + "." + digitos.substr(enteros);
        }
    }
    return QString::fromStdString(signo + texto);
}

int decimales_de(double valor) {
    if (!std::isfinite(valor)) return -1;
    // Zero needs its own exit, or the lower limit below would answer -1 for it.
    if (valor == 0) return 0;
    const double magnitud = std::fabs(valor);
    // Beyond these the noise is either in whole units or below any amount a shop writes.
    if (magnitud >= 1e15 || magnitud < 1e-9) return -1;
    char buffer[64];
    const auto fin = std::to_chars(buffer, buffer + sizeof buffer, valor, std::chars_format::scientific).ptr;
    const std::string_view cientifico(buffer, static_cast<std::size_t>(fin - buffer));
    const std::size_t e = cientifico.find('e');
    const std::string_view mantisa = cientifico.substr(0, e);
    int digitos = 0;
    for (char c : mantisa)
        if (c >= '0' && c <= '9') ++digitos;
    // The view does not end in a null character, which atoi needs, hence the copy.
    const int exponente = std::atoi(std::string(cientifico.substr(e + 1)).c_str());
    // 19.99 is "1.999e+01": 4 digits - 1 - 1 = 2 decimals. 1200 gives 2 - 1 - 3 = -2, which is
    // raised to 0.
    return std::max(0, digitos - 1 - exponente);
}

double redondear_decimales(double valor, int decimales) {
    if (decimales < 0 || !std::isfinite(valor)) return valor;
    // The decimal text rounds the exact binary value; reading it back gives the nearest double.
    char buffer[128];
    const int largo = std::snprintf(buffer, sizeof buffer, "%.*f", decimales, valor);
    // snprintf returns the length the whole text needs, so a text cut short by the buffer shows up
    // here and the value stays unrounded.
    if (largo <= 0 || largo >= static_cast<int>(sizeof buffer)) return valor;
    double redondeado = valor;
    const auto [fin, error] = std::from_chars(buffer, buffer + largo, redondeado);
    if (error != std::errc() || fin != buffer + largo) return valor;
    return redondeado;
}

double importe(double precio, qint64 cantidad) {
    const double bruto = precio * static_cast<double>(cantidad);
    const int decimales = decimales_de(precio);
    // A price that cannot be rounded (or a product too large) keeps the plain product.
    if (decimales < 0 || decimales_de(bruto) < 0) return bruto;
    // The quantity is whole, so the exact product cannot need more decimals than the price: 19.99
    // * 3 is rounded to 2 decimals, 59.97.
    return redondear_decimales(bruto, decimales);
}

void SumaImportes::sumar(double valor) {
    // The running sum stays raw; rounding waits for valor(), so no rounding error builds up
    // between addends.
    suma_ += valor;
    const int decimales = decimales_de(valor);
    if (decimales < 0)
        sin_redondeo_ = true;
    else
        decimales_ = std::max(decimales_, decimales);
}

// 0.1 + 0.2 is held as 0.30000000000000004 with decimales_ = 1, and reads as 0.3. With no addends
// the result is 0.
double SumaImportes::valor() const {
    if (sin_redondeo_ || decimales_de(suma_) < 0) return suma_;
    return redondear_decimales(suma_, decimales_);
}

double sin_ruido(double valor) {
    if (decimales_de(valor) < 0) return valor;
    char buffer[64];
    // %.15g also drops trailing zeros: 0.30000000000000004 becomes "0.3", so one decimal is kept.
    const int largo = std::snprintf(buffer, sizeof buffer, "%.15g", valor);
    double quince = valor;
    if (std::from_chars(buffer, buffer + largo, quince).ec != std::errc()) return valor;
    return redondear_decimales(valor, decimales_de(quince));
}

namespace {

// Power of ten of the leading significant digit of a well-formed decimal text.
long long magnitud_decimal(const char* texto) {
    if (*texto == '-' || *texto == '+') ++texto;
    long long enteros = 0, ceros_tras_punto = 0;
    bool significativo = false, tras_punto = false;
    for (; *texto && *texto != 'e' && *texto != 'E'; ++texto) {
        if (*texto == '.') {
            tras_punto = true;
        } else if (!tras_punto) {
            // Zeros before the first significant digit do not count as places: "007" has one,
            // "100" has three.
            if (*texto != '0' || significativo) {
                significativo = true;
                ++enteros;
            }
        } else if (!significativo) {
            if (*texto == '0') {
                ++ceros_tras_punto;
            } else {
                significativo = true;
            }
        }
    }
    const long long exponente = (*texto == 'e' || *texto == 'E') ? std::atoll(texto + 1) : 0;
    // "1250" gives 3, "0.001" gives -(2 + 1) = -3, and "0.001e5" gives -3 + 5 = 2. Only the sign
    // of the result matters to leer_decimal.
    return (enteros > 0 ? enteros - 1 : -(ceros_tras_punto + 1)) + exponente;
}

}  // namespace

std::optional<double> leer_decimal(const QString& texto) {
    // The form keeps out "nan" and "inf", which from_chars would accept. "5." and ".5" both pass.
    static const QRegularExpression forma(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    const QString limpio = texto.trimmed();
    if (!forma.match(limpio).hasMatch()) return std::nullopt;
    const std::string ascii = limpio.toStdString();
    const char* inicio = ascii.data();
    // from_chars takes a minus sign but not a plus.
    if (*inicio == '+') ++inicio;
    double valor = 0;
    const auto [fin, error] = std::from_chars(inicio, ascii.data() + ascii.size(), valor);
    if (fin != ascii.data() + ascii.size()) return std::nullopt;
    // Overflow comes back as out of range: such a number would be infinite, which we refuse.
    if (error == std::errc::result_out_of_range) {
        // Too large is refused like an infinity; too small reads as zero.
        if (magnitud_decimal(inicio) > 0) return std::nullopt;
        // "-1e-400" has magnitude -400, so it reads as zero and keeps its sign.
        return ascii.front() == '-' ? -0.0 : 0.0;
    }
    if (error != std::errc() || !std::isfinite(valor)) return std::nullopt;
    return valor;
}

std::optional<qint64> leer_entero(const QString& texto) {
    // A single sign at most: "+-5" must fail here, because the plus is skipped below and "-5"
    // would then be read.
    static const QRegularExpression forma(QStringLiteral("^[+-]?[0-9]+$"));
    const QString limpio = texto.trimmed();
    if (!forma.match(limpio).hasMatch()) return std::nullopt;
    const std::string ascii = limpio.toStdString();
    const char* inicio = ascii.data();
    if (*inicio == '+') ++inicio;
    qint64 valor = 0;
    const auto [fin, error] = std::from_chars(inicio, ascii.data() + ascii.size(), valor);
    // One past the largest 64-bit value, 9223372036854775808, ends here as out of range and is not
    // clipped.
    if (error != std::errc() || fin != ascii.data() + ascii.size()) return std::nullopt;
    return valor;
}
