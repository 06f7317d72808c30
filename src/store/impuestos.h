#pragma once
// The tax a shop's prices include, shown on its invoices when the shop asks for it (table
// `ajustes`). Off by default: a store without these keys prints its documents as before.

#include <QString>
#include <optional>

#include "store/dinero.h"

class Conexion;

struct AjustesImpuesto {
    bool precios_incluyen = false;  // "Precios incluyen impuesto"
    QString nombre;                 // "IGV", "IVA"
    double tasa = 0;                // percent, at most two decimals
    bool operator==(const AjustesImpuesto&) const = default;
};

// The usual value-added tax of a country (IGV 18 % in Perú, IVA 19 % in Chile…); nullopt where
// there is no single rate to suggest. The shop may change both.
struct ImpuestoSugerido {
    QString nombre;
    double tasa = 0;
};
std::optional<ImpuestoSugerido> impuesto_sugerido(const QString& pais);

AjustesImpuesto cargar_ajustes_impuesto(Conexion& db);
AjustesImpuesto cargar_ajustes_impuesto();
// The Spanish reason the settings cannot be kept, checked only when the tax is shown: a blank or
// over-long name, a rate not above 0 and below 100, or with more than two decimals.
std::optional<QString> validar_ajustes_impuesto(const AjustesImpuesto& ajustes);
// Inside the caller's transaction; the settings must have passed validar_ajustes_impuesto.
void escribir_ajustes_impuesto(Conexion& db, const AjustesImpuesto& ajustes);

// A rate as typed: "18", "18.5" or "18,5"; nullopt for anything else.
std::optional<double> leer_tasa(const QString& texto);
// "18", "18,5": the rate as the shop reads it, with the country's decimal separator.
QString texto_tasa(double tasa, const FormatoMoneda& formato);

// A total that includes the tax split into its taxable base and the tax, rounded to the
// currency's decimals: base is the total over (1 + tasa/100) to the nearest step (halves away
// from zero), the tax is what is left, so base + impuesto == total exactly.
struct DesgloseImpuesto {
    Centimos base = 0;
    Centimos impuesto = 0;
};
DesgloseImpuesto desglosar_impuesto(Centimos total, double tasa, int decimales);
