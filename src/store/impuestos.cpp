/*
 * Keeps the tax settings as text rows of `ajustes` and splits a tax-inclusive total into base and
 * tax. Loading fills the settings from the rows and then runs the validation on them, so a rate it
 * refuses switches the tax off instead of reaching a document. Writing doesn't validate, so the
 * caller does that first. The printed rate and the split both go through the rate in whole
 * hundredths of a percent, which is why validation refuses more than two decimals.
 */
#include "store/impuestos.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdlib>

#include "store/almacen.h"
#include "store/numeros.h"

namespace {

// Loading and saving share these keys; changing one leaves stored rows unread and that setting at
// its default.
const char* const CLAVE_INCLUYEN = "precios_incluyen_impuesto";
const char* const CLAVE_NOMBRE = "impuesto_nombre";
const char* const CLAVE_TASA = "impuesto_tasa";

const Sql SQL_AJUSTES{"SELECT clave, valor FROM ajustes"};
const Sql SQL_BORRAR_AJUSTE{"DELETE FROM ajustes WHERE clave = $1"};
const Sql SQL_PONER_AJUSTE{"INSERT INTO ajustes (clave, valor) VALUES ($1, $2)"};

constexpr qsizetype LARGO_MAXIMO_NOMBRE = 20;

// The rate in hundredths of a percent: 18 % is 1800.
int64_t centesimas_de_tasa(double tasa) { return std::llround(tasa * 100); }

}  // namespace

// The match is exact, accents and capitals included: "Peru" gets no suggestion.
std::optional<ImpuestoSugerido> impuesto_sugerido(const QString& pais) {
    struct Fila {
        const char* pais;
        const char* nombre;
        double tasa;
    };
    static const Fila tabla[] = {
        {"Perú", "IGV", 18},
        {"Chile", "IVA", 19},
        {"Colombia", "IVA", 19},
        {"México", "IVA", 16},
        {"Argentina", "IVA", 21},
        {"Bolivia", "IVA", 13},
        {"Uruguay", "IVA", 22},
        {"Paraguay", "IVA", 10},
        {"Guatemala", "IVA", 12},
        {"Ecuador", "IVA", 15},
        {"Venezuela", "IVA", 16},
        {"Costa Rica", "IVA", 13},
        {"El Salvador", "IVA", 13},
        {"Honduras", "ISV", 15},
        {"Nicaragua", "IVA", 15},
        {"Panamá", "ITBMS", 7},
        {"República Dominicana", "ITBIS", 18},
    };
    for (const Fila& f : tabla)
        if (pais == QString::fromUtf8(f.pais)) return ImpuestoSugerido{QString::fromUtf8(f.nombre), f.tasa};
    return std::nullopt;
}

AjustesImpuesto cargar_ajustes_impuesto(Conexion& db) {
    AjustesImpuesto ajustes;
    Sentencia consulta = db.preparar(SQL_AJUSTES);
    while (consulta.paso()) {
        const std::string clave = consulta.texto(0);
        if (clave == CLAVE_INCLUYEN) ajustes.precios_incluyen = consulta.texto(1) == "1";
        if (clave == CLAVE_NOMBRE) ajustes.nombre = consulta.qtexto(1);
        // Unreadable text becomes 0, which the validation below refuses when prices include tax.
        if (clave == CLAVE_TASA) ajustes.tasa = leer_decimal(consulta.qtexto(1)).value_or(0);
    }
    // A rate that cannot be shown right is no rate: the documents then print no tax.
    if (ajustes.precios_incluyen && validar_ajustes_impuesto(ajustes)) ajustes.precios_incluyen = false;
    return ajustes;
}

AjustesImpuesto cargar_ajustes_impuesto() {
    Conexion db = abrir_almacen();
    return cargar_ajustes_impuesto(db);
}

// Returns the message to show, or nullopt when the settings can be used. With the tax off, name
// and rate go unchecked.
std::optional<QString> validar_ajustes_impuesto(const AjustesImpuesto& ajustes) {
    if (!ajustes.precios_incluyen) return std::nullopt;
    const QString nombre = ajustes.nombre.trimmed();
    if (nombre.isEmpty()) return QStringLiteral("Escriba el nombre del impuesto (por ejemplo, IGV o IVA).");
    if (nombre.size() > LARGO_MAXIMO_NOMBRE)
        return QStringLiteral("El nombre del impuesto pasa de %1 caracteres.").arg(LARGO_MAXIMO_NOMBRE);
    // NaN compares false with everything, so the range tests alone would let it through.
    if (!std::isfinite(ajustes.tasa) || ajustes.tasa <= 0 || ajustes.tasa >= 100)
        return QStringLiteral("La tasa del impuesto debe ser mayor que 0 y menor que 100.");
    // The tolerance absorbs binary error: 0.07 * 100 isn't exactly 7. A rate of 18.255 gives
    // 1825.5, half a unit from its rounding, and is refused.
    if (std::abs(ajustes.tasa * 100 - static_cast<double>(centesimas_de_tasa(ajustes.tasa))) > 1e-6)
        return QStringLiteral("La tasa del impuesto admite como máximo dos decimales.");
    return std::nullopt;
}

// Opens no transaction: the three settings change together only inside one the caller holds.
void escribir_ajustes_impuesto(Conexion& db, const AjustesImpuesto& ajustes) {
    Sentencia borrar = db.preparar(SQL_BORRAR_AJUSTE);
    Sentencia poner = db.preparar(SQL_PONER_AJUSTE);
    const QString valores[] = {ajustes.precios_incluyen ? QStringLiteral("1") : QStringLiteral("0"),
                               ajustes.nombre.trimmed(), texto_real(ajustes.tasa)};
    const char* const claves[] = {CLAVE_INCLUYEN, CLAVE_NOMBRE, CLAVE_TASA};
    for (int i = 0; i < 3; ++i) {
        borrar.enlazar(1, claves[i]);
        // `clave` is the primary key, so inserting over a stored setting would fail without this
        // delete.
        borrar.ejecutar();
        poner.enlazar(1, claves[i]).enlazar(2, valores[i]);
        poner.ejecutar();
    }
}

// Takes a comma or a point as decimal mark, so "18,5" reads as 18.5; signs, exponents and
// thousands separators are refused. The range is left to validation: "150" fits the pattern.
std::optional<double> leer_tasa(const QString& texto) {
    const QString limpio = texto.trimmed();
    static const QRegularExpression forma(QStringLiteral("^[0-9]{1,3}([.,][0-9]+)?$"));
    if (!forma.match(limpio).hasMatch()) return std::nullopt;
    QString punto = limpio;
    punto.replace(QLatin1Char(','), QLatin1Char('.'));
    return leer_decimal(punto);
}

QString texto_tasa(double tasa, const FormatoMoneda& formato) {
    const int64_t c = centesimas_de_tasa(tasa);
    QString texto = QString::number(c / 100);
    if (c % 100 != 0) {
        // Padding keeps 18.05 (1805) from printing as 18.5; the chop below turns 18.50 into 18.5.
        QString decimales = QStringLiteral("%1").arg(c % 100, 2, 10, QLatin1Char('0'));
        if (decimales.endsWith(QLatin1Char('0'))) decimales.chop(1);
        texto += formato.sep_decimal + decimales;
    }
    return texto;
}

DesgloseImpuesto desglosar_impuesto(Centimos total, double tasa, int decimales) {
    // Whole steps of the currency: one hundredth with two decimals, a hundred with none.
    Centimos paso = 1;
    for (int d = decimales; d < 2; ++d) paso *= 10;
    const bool negativo = total < 0;
    // Working on the absolute value makes a negative total split as the mirror of the positive
    // one.
    const Centimos pasos = std::llabs(total) / paso;
    // 100 % plus the rate, in hundredths of a percent. At 18 % it is 11800, so a total of 1000
    // gives a base of 847 and a tax of 153.
    const int64_t divisor = 10'000 + centesimas_de_tasa(tasa);
    // pasos * 10000 / divisor to the nearest whole step, halves up; within 64 bits for any
    // amount up to IMPORTE_MAXIMO.
    const Centimos base_pasos = (2 * pasos * 10'000 + divisor) / (2 * divisor);
    // Hundredths below the currency's step (a total not rounded to its decimals) stay in the base.
    Centimos base = base_pasos * paso + (std::llabs(total) - pasos * paso);
    if (negativo) base = -base;
    // Subtracting, rather than rounding the tax separately, makes both parts add up to the total
    // exactly.
    return {base, total - base};
}
