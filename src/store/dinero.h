#pragma once
// Exact money for payments and the till: a whole number of hundredths in 64 bits.
//
// One fixed scale for every country: the currency table writes amounts with 0 or 2 decimals, so
// hundredths hold any of them exactly, and amounts stored under one country still add up after
// the shop changes it. Prices and sale lines stay REAL as stored files have them; a sale's total
// enters this world once, rounded to the decimals the document prints (centimos_de_total), and
// from then on sums, change and differences are integer arithmetic: 0.10 + 0.20 pays 0.30.

#include <QString>
#include <cstdint>
#include <optional>

#include "store/configuracion.h"

using Centimos = int64_t;

inline constexpr Centimos CENTIMOS_POR_UNIDAD = 100;
// Ten thousand million units: more than any drawer or sale holds, in any currency the table has,
// and a million such amounts still add up inside 64 bits.
inline constexpr Centimos IMPORTE_MAXIMO = 1'000'000'000'000;

// Why a typed amount was refused.
enum class FalloImporte { Vacio, NoNumerico, Negativo, Desmedido, Decimales };

struct ImporteLeido {
    std::optional<Centimos> valor;
    FalloImporte fallo = FalloImporte::Vacio;  // meaningful when valor is empty
};

// An amount as a cashier types it in the country's format: blanks around; the country's decimal
// separator; its thousands separator only between groups of three ("1,234.50" in Perú,
// "1.234,50" in Argentina); no more decimals than the currency has; no sign, exponent or other
// character. Zero is an amount.
ImporteLeido leer_importe(const QString& texto, const FormatoMoneda& formato);

// "El campo «Recibido» …": the Spanish sentence for a refusal, naming the field.
QString texto_fallo_importe(FalloImporte fallo, const QString& campo, const FormatoMoneda& formato);

// A sale's total (the sum of its REAL lines, as finalisation hands it to the document) as the
// document prints it: the exact binary value rounded to the currency's decimals, halfway cases to
// even, then in hundredths. Chile's $ 1.234.568 is 123456800. Nullopt for a value that is not
// finite or passes IMPORTE_MAXIMO either way.
std::optional<Centimos> centimos_de_total(double total, int decimales);

// The amount in the format's decimals and separators, as formatear_valor writes the same value
// ("S/ 1,234.50"). An amount with more hundredths than the currency shows is rounded half to even.
QString formatear_importe(Centimos importe, const FormatoMoneda& formato);
// Plain text with a point and two decimals, no symbol or grouping ("-12.50"): for logs and files.
QString texto_centimos(Centimos importe);
