#pragma once
// Numbers as the shop stores and shows them: the plain text of a REAL, amounts free of binary noise,
// and decimals and integers as users type them.

#include <QString>
#include <optional>

// Shortest text that reads back to the same double, with at least one decimal;
// exponent form from 1e16 up and below 1e-4 (10.0, 0.1, 1e+16, 1e-05).
QString texto_real(double valor);

// Amounts computed from prices and quantities carry binary noise (4.2 * 3 is 12.600000000000001).
// These helpers round it away without touching a real value: an amount never keeps more decimals
// than the values it was made from had, so rounding to that many decimals changes only the noise.
//
// Decimals of the shortest text that reads back to `valor` (4.2 -> 1, 19.99 -> 2, 3.0 -> 0,
// 1e-05 -> 5); -1 where no rounding can help (not finite, or too large or too small for the
// noise to matter).
int decimales_de(double valor);
// `valor` rounded to `decimales` decimals as its exact binary value's decimal text is, read back
// as the nearest double. Negative `decimales` leave the value as it is.
double redondear_decimales(double valor, int decimales);
// Price times quantity, with no more decimals than the price has.
double importe(double precio, qint64 cantidad);
// A sum of amounts that keeps no more decimals than its widest addend.
class SumaImportes {
public:
    void sumar(double valor);
    double valor() const;

private:
    double suma_ = 0;
    int decimales_ = 0;
    bool sin_redondeo_ = false;  // an addend that cannot be rounded: the sum is left as it is
};
// A sum read from the database, where the addends are not at hand: taken to the 15 significant
// digits a double carries reliably, then to the decimals that text has (74.69999999999999 -> 74.7).
double sin_ruido(double valor);

// A decimal as typed by a user: blanks around, optional sign, point, exponent form.
// NaN and infinities are refused.
std::optional<double> leer_decimal(const QString& texto);
// An integer: optional sign, digits, blanks around, within 64 bits. "5.0" is refused.
std::optional<qint64> leer_entero(const QString& texto);
