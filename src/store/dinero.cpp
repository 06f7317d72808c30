/*
 * Converts money between typed text, doubles and whole hundredths, so that amounts can be kept as
 * exact integers. Typed text passes through leer_importe, which handles blanks and the sign, then
 * leer_sin_signo, which checks the parts and the limit; a failure carries a reason that
 * texto_fallo_importe turns into a message. In the other direction, both text writers get their
 * digits from digitos_fijos. Currency decimals are clamped to 0 to 2 throughout.
 */
#include "store/dinero.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// The hundredths a currency writes: the table has 0 and 2; anything wider is kept at 2.
int decimales_visibles(int decimales) { return decimales < 0 ? 0 : decimales > 2 ? 2 : decimales; }

// Accepts ASCII digits alone; QChar::isDigit would also let through digits of other scripts.
bool es_digito(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// An empty text passes, which allows "5." with nothing after the separator; callers reject
// emptiness where it matters.
bool solo_digitos(const QString& texto) {
    for (QChar c : texto)
        if (!es_digito(c)) return false;
    return true;
}

// The digits of the whole part, without its thousands separators; nullopt when they are not in
// groups of three after a first group of one to three.
std::optional<QString> parte_entera(const QString& texto, const QString& sep_miles) {
    // Separators are optional: "1234567" is taken as it stands, whatever its length.
    if (sep_miles.isEmpty() || !texto.contains(sep_miles)) {
        if (!solo_digitos(texto)) return std::nullopt;
        return texto;
    }
    const QStringList grupos = texto.split(sep_miles);
    QString digitos;
    for (qsizetype i = 0; i < grupos.size(); ++i) {
        const QString& g = grupos[i];
        // "1,234,567" splits into 1, 234 and 567 and passes. "12,34" fails on its short last
        // group, and ",123" on its empty first one, so a misplaced separator is refused instead of
        // silently changing the amount.
        const bool largo_bien = i == 0 ? (g.size() >= 1 && g.size() <= 3) : g.size() == 3;
        if (!largo_bien || !solo_digitos(g)) return std::nullopt;
        digitos += g;
    }
    return digitos;
}

// When valor is set, fallo means nothing. A default-constructed result therefore says "not a
// number", which is what the bare {} returns below rely on.
struct Lectura {
    std::optional<Centimos> valor;
    FalloImporte fallo = FalloImporte::NoNumerico;
};

// Expects trimmed text without a sign; a "-" or "+" here fails the digit check.
Lectura leer_sin_signo(const QString& texto, const FormatoMoneda& formato) {
    const QString sep_decimal = formato.sep_decimal.isEmpty() ? QStringLiteral(".") : formato.sep_decimal;
    QString entera = texto, fraccion;
    // Splits at the first decimal separator. A second one, or a thousands separator after it,
    // lands in the fraction and fails the digit check: with "," for thousands and "." for
    // decimals, "1.234,5" is refused.
    const qsizetype punto = texto.indexOf(sep_decimal);
    if (punto >= 0) {
        entera = texto.left(punto);
        fraccion = texto.mid(punto + sep_decimal.size());
        if (!solo_digitos(fraccion)) return {};
    }
    // A separator alone is no number, but one side may be missing: ".5" gives 50 hundredths and
    // "5." gives 500.
    if (entera.isEmpty() && fraccion.isEmpty()) return {};
    const std::optional<QString> digitos =
        entera.isEmpty() ? QString() : parte_entera(entera, formato.sep_miles);
    if (!digitos) return {};
    // Decimals past the currency's may only be zeros (10.500 is 10.50; 10.555 is no amount to pay).
    const int visibles = decimales_visibles(formato.decimales);
    // Starts at the first decimal the currency does not write. Without decimals, a fraction of
    // "00" passes and "50" is refused rather than rounded.
    for (qsizetype i = visibles; i < fraccion.size(); ++i)
        if (fraccion[i] != QLatin1Char('0')) return {std::nullopt, FalloImporte::Decimales};
    // Pads to hundredths, so "5" becomes "50" and an empty fraction "00"; without the padding,
    // 12.5 would be read as 12.05.
    fraccion = fraccion.left(visibles).leftJustified(2, QLatin1Char('0'));

    // Leading zeros are dropped before the length check, so "000…05" is not mistaken for a huge
    // amount; the last digit stays even if it is zero.
    QString sin_ceros = *digitos;
    while (sin_ceros.size() > 1 && sin_ceros.front() == QLatin1Char('0')) sin_ceros.remove(0, 1);
    // Past 15 digits the number cannot be an amount, however its value would be computed.
    if (sin_ceros.size() > 15) return {std::nullopt, FalloImporte::Desmedido};
    // At most 15 digits remain, so neither the conversion nor the scaling to hundredths overflows
    // 64 bits.
    const Centimos unidades = sin_ceros.isEmpty() ? 0 : sin_ceros.toLongLong();
    const Centimos valor = unidades * CENTIMOS_POR_UNIDAD + fraccion.toLongLong();
    // The maximum itself is still accepted.
    if (valor > IMPORTE_MAXIMO) return {std::nullopt, FalloImporte::Desmedido};
    return {valor, FalloImporte::NoNumerico};
}

// The digits of a non-negative number of hundredths in `decimales` (0 to 2) decimals, rounded half
// to even, with "." before the decimals.
std::string digitos_fijos(Centimos absoluto, int decimales) {
    // The number of hundredths in one unit of the last written decimal: 1 for two decimals, 10 for
    // one, 100 for none.
    const Centimos divisor = decimales == 2 ? 1 : decimales == 1 ? 10 : 100;
    Centimos cociente = absoluto / divisor;
    const Centimos resto = absoluto % divisor;
    // Doubling the remainder compares it with half the divisor without fractions. With no
    // decimals, 251 gives 3, while the ties 250 and 350 go to the even neighbours 2 and 4.
    if (resto * 2 > divisor || (resto * 2 == divisor && (cociente % 2) == 1)) ++cociente;
    std::string texto = std::to_string(cociente);
    if (decimales == 0) return texto;
    const size_t ancho = static_cast<size_t>(decimales) + 1;
    // Zeros in front guarantee a digit before the point: 5 hundredths with two decimals become
    // "005" and then "0.05".
    if (texto.size() < ancho) texto.insert(0, ancho - texto.size(), '0');
    const size_t punto = texto.size() - static_cast<size_t>(decimales);
    return texto.substr(0, punto) + '.' + texto.substr(punto);
}

}  // namespace

// Blank text is reported as Vacio, apart from text that is not a number, so the user gets a
// fitting message.
ImporteLeido leer_importe(const QString& texto, const FormatoMoneda& formato) {
    const QString limpio = texto.trimmed();
    if (limpio.isEmpty()) return {std::nullopt, FalloImporte::Vacio};
    if (limpio.front() == QLatin1Char('-')) {
        // A negative amount is told apart from a text that is no number at all.
        const Lectura resto = leer_sin_signo(limpio.mid(1).trimmed(), formato);
        // "-5" is reported as negative, while "-abc" keeps the reason found in the rest. No value
        // is returned either way, and "-0" counts as negative too.
        return {std::nullopt, resto.valor ? FalloImporte::Negativo : resto.fallo};
    }
    const Lectura lectura = leer_sin_signo(limpio, formato);
    return {lectura.valor, lectura.fallo};
}

QString texto_fallo_importe(FalloImporte fallo, const QString& campo, const FormatoMoneda& formato) {
    switch (fallo) {
        case FalloImporte::Vacio:
            return QStringLiteral("El campo «%1» está vacío: escriba un importe.").arg(campo);
        case FalloImporte::NoNumerico:
            // Passing both arguments in one call replaces them in a single pass, so a "%2" inside
            // the field's name is left alone. The hint about the separator is dropped for
            // currencies without decimals.
            return QStringLiteral("El campo «%1» no es un importe válido: escriba solo números%2.")
                .arg(campo, decimales_visibles(formato.decimales) > 0
                                ? QStringLiteral(", con «%1» antes de los decimales").arg(formato.sep_decimal)
                                : QString());
        case FalloImporte::Negativo:
            return QStringLiteral("El campo «%1» no puede ser negativo.").arg(campo);
        case FalloImporte::Desmedido:
            // The limit is written in the same currency format the user types in.
            return QStringLiteral("El campo «%1» es demasiado grande: como máximo %2.")
                .arg(campo, formatear_importe(IMPORTE_MAXIMO, formato));
        case FalloImporte::Decimales:
            return decimales_visibles(formato.decimales) == 0
                       ? QStringLiteral("El campo «%1» no admite decimales en esta moneda.").arg(campo)
                       : QStringLiteral("El campo «%1» tiene más de %2 decimales.")
                             .arg(campo)
                             .arg(decimales_visibles(formato.decimales));
    }
    return {};
}

std::optional<Centimos> centimos_de_total(double total, int decimales) {
    // Checked before any conversion: it turns away NaN and infinities, and bounds the digits so
    // that the 64-character buffer and stoll below suffice.
    if (!std::isfinite(total) || std::fabs(total) > static_cast<double>(IMPORTE_MAXIMO / CENTIMOS_POR_UNIDAD))
        return std::nullopt;
    const int visibles = decimales_visibles(decimales);
    // The same rounding as formatear_valor: to_chars rounds the exact binary value, ties to even.
    char buffer[64];
    // 0.125 is an exact tie and gives "0.12"; 2.675 is stored slightly below its decimal form and
    // gives "2.67".
    const auto fin =
        std::to_chars(buffer, buffer + sizeof buffer, total, std::chars_format::fixed, visibles).ptr;
    std::string texto(buffer, fin);
    const bool negativo = !texto.empty() && texto.front() == '-';
    // Removed before splitting, since the whole part of -0.50 would be read as plain 0 and the
    // sign lost.
    if (negativo) texto.erase(0, 1);
    const size_t punto = texto.find('.');
    const std::string entera = texto.substr(0, punto);
    std::string fraccion = punto == std::string::npos ? std::string() : texto.substr(punto + 1);
    // Brings the fraction to hundredths: "5" becomes "50", and a missing one "00", so stoll never
    // gets an empty text.
    fraccion.resize(2, '0');
    const Centimos valor = std::stoll(entera) * CENTIMOS_POR_UNIDAD + std::stoll(fraccion);
    if (valor > IMPORTE_MAXIMO) return std::nullopt;
    return negativo ? -valor : valor;
}

QString formatear_importe(Centimos importe, const FormatoMoneda& formato) {
    // Money as the documents write it: formatear_valor's grouping and separators over exact digits.
    const bool negativo = importe < 0;
    const Centimos absoluto = negativo ? -importe : importe;
    // Rounding happens here on the integer, without passing through a double: 1250 hundredths in a
    // currency without decimals give "12".
    const std::string numero = digitos_fijos(absoluto, decimales_visibles(formato.decimales));
    const size_t punto = numero.find('.');
    const std::string entera = numero.substr(0, punto);
    QString texto = negativo ? QStringLiteral("-") : QString();
    for (size_t i = 0; i < entera.size(); ++i) {
        // The sign is kept out of entera, so only digits are counted: 123456789 hundredths become
        // "S/ 1,234,567.89".
        if (i > 0 && (entera.size() - i) % 3 == 0) texto += formato.sep_miles;
        texto += QChar::fromLatin1(entera[i]);
    }
    if (punto != std::string::npos)
        texto += formato.sep_decimal + QString::fromStdString(numero.substr(punto + 1));
    return formato.simbolo + QLatin1Char(' ') + texto;
}

// Independent of any currency: two decimals, a point, no symbol and no grouping, so -5 gives
// "-0.05".
QString texto_centimos(Centimos importe) {
    const bool negativo = importe < 0;
    const std::string numero = digitos_fijos(negativo ? -importe : importe, 2);
    return (negativo ? QStringLiteral("-") : QString()) + QString::fromStdString(numero);
}
