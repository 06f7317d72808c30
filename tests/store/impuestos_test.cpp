/*
 * Checks how a tax-inclusive total splits into base and tax, and how the tax settings are
 * validated, read from text, written as text and stored. The split runs as a table of amounts
 * against desglosar_impuesto. The settings are tested first as plain values, then through a
 * database, where they are written inside a transaction and read back next to the till's own
 * settings. That last test is one sequence: each step starts from the rows the previous one left.
 */
#include "store/impuestos.h"

#include <gtest/gtest.h>

#include "apoyo/motores.h"
#include "store/ajustes_caja.h"
#include "store/almacen.h"

namespace {

// Amounts are in hundredths and tasa is a percentage: 11800 at 18 gives base 10000 and tax 1800.
// With decimales 0 the amounts stay in hundredths, but both parts must be whole units.
struct CasoDesglose {
    const char* nombre;
    Centimos total;
    double tasa;
    int decimales;
    Centimos base, impuesto;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CasoDesglose; a failure then shows the row's name instead of its raw bytes.
void PrintTo(const CasoDesglose& c, std::ostream* os) { *os << c.nombre; }

class Desglose : public ::testing::TestWithParam<CasoDesglose> {};

// The base to the currency's step, the tax what is left: they add up to the total exactly.
TEST_P(Desglose, BaseEImpuestoSumanElTotalAlCentimo) {
    const CasoDesglose& c = GetParam();
    const DesgloseImpuesto d = desglosar_impuesto(c.total, c.tasa, c.decimales);
    EXPECT_EQ(d.base, c.base);
    EXPECT_EQ(d.impuesto, c.impuesto);
    EXPECT_EQ(d.base + d.impuesto, c.total);
    // The tax can only be a multiple of the step if the total is one too, so a row with decimales
    // 0 needs a total that ends in 00, as 100000 does.
    const Centimos paso = c.decimales == 0 ? 100 : 1;
    EXPECT_EQ(d.base % paso, 0);
    EXPECT_EQ(d.impuesto % paso, 0);
}

// The lambda turns nombre into the test's name, so it must be unique and free of spaces and
// hyphens. Small totals can leave no tax: 1 / 1.18 = 0.85 rounds to a base of 1, and the remainder
// is 0. A negative total mirrors its positive one: -847.46 goes to -847, leaving -153.
INSTANTIATE_TEST_SUITE_P(
    Casos, Desglose,
    ::testing::Values(CasoDesglose{"peru_exacto", 11800, 18, 2, 10000, 1800},
                      CasoDesglose{"peru_redondeado", 1000, 18, 2, 847, 153},  // 8.4746
                      CasoDesglose{"un_centimo", 1, 18, 2, 1, 0}, CasoDesglose{"cero", 0, 18, 2, 0, 0},
                      // No decimals: the base to whole pesos ($ 1.000 / 1.19 = 840.34).
                      CasoDesglose{"chile_sin_decimales", 100000, 19, 0, 84000, 16000},
                      CasoDesglose{"chile_un_peso", 100, 19, 0, 100, 0},
                      CasoDesglose{"paraguay_sin_decimales", 1100000, 10, 0, 1000000, 100000},
                      CasoDesglose{"tasa_con_decimales", 11050, 10.5, 2, 10000, 1050},
                      // 0.04 / 1.6 = 0.025: the half goes up.
                      CasoDesglose{"mitad_hacia_arriba", 4, 60, 2, 3, 1},
                      CasoDesglose{"nota_de_credito_negativa", -1000, 18, 2, -847, -153},
                      // The largest amount: no overflow on the way (10^12 / 1.22 = 819 672 131 147.54).
                      CasoDesglose{"importe_maximo", IMPORTE_MAXIMO, 22, 2, 819'672'131'148,
                                   180'327'868'852}),
    [](const ::testing::TestParamInfo<CasoDesglose>& info) { return std::string(info.param.nombre); });

TEST(AjustesImpuesto, ValidacionSoloCuandoSeMuestra) {
    // A result that tests true is a refusal. While the tax is not shown, even an empty name and a
    // rate of 0 pass.
    EXPECT_FALSE(validar_ajustes_impuesto({false, QString(), 0}));
    EXPECT_FALSE(validar_ajustes_impuesto({true, QStringLiteral("IGV"), 18}));
    EXPECT_FALSE(validar_ajustes_impuesto({true, QStringLiteral(" IVA "), 10.5}));
    // Each row breaks one rule, so a failure points at it: a name blank once trimmed, a name of 21
    // characters, a rate of 0, below 0 or of 100, and a third decimal in the rate.
    for (const AjustesImpuesto& malo :
         {AjustesImpuesto{true, QStringLiteral("  "), 18}, AjustesImpuesto{true, QString(21, 'I'), 18},
          AjustesImpuesto{true, QStringLiteral("IVA"), 0}, AjustesImpuesto{true, QStringLiteral("IVA"), -5},
          AjustesImpuesto{true, QStringLiteral("IVA"), 100},
          AjustesImpuesto{true, QStringLiteral("IVA"), 18.555}})
        EXPECT_TRUE(validar_ajustes_impuesto(malo)) << malo.nombre.toStdString() << " " << malo.tasa;
}

TEST(AjustesImpuesto, TasaEscritaYSugeridaPorPais) {
    EXPECT_EQ(leer_tasa(QStringLiteral("18")), 18.0);
    EXPECT_EQ(leer_tasa(QStringLiteral(" 10,5 ")), 10.5);
    EXPECT_EQ(leer_tasa(QStringLiteral("12.25")), 12.25);
    // A comma or a point may mark the decimals, but signs, exponents, a percent sign and thousands
    // grouping are refused rather than half read.
    for (const char* malo : {"", "abc", "-5", "1e2", "18 %", "1.000,5"})
        EXPECT_FALSE(leer_tasa(QString::fromUtf8(malo))) << malo;
    // Writing follows the country's decimal mark and drops decimals that are not needed: 21 gives
    // "21", not "21,0".
    const FormatoMoneda coma = obtener_formato_moneda(QStringLiteral("Argentina"));
    EXPECT_EQ(texto_tasa(21, coma), QStringLiteral("21"));
    EXPECT_EQ(texto_tasa(10.5, coma), QStringLiteral("10,5"));
    EXPECT_EQ(texto_tasa(12.25, obtener_formato_moneda(QString::fromUtf8("Perú"))), QStringLiteral("12.25"));

    const auto peru = impuesto_sugerido(QString::fromUtf8("Perú"));
    // Stops the test here when there is no suggestion, since the next lines dereference it.
    ASSERT_TRUE(peru);
    EXPECT_EQ(peru->nombre, QStringLiteral("IGV"));
    EXPECT_EQ(peru->tasa, 18);
    for (const auto& [pais, tasa] :
         {std::pair{"Chile", 19.0}, std::pair{"Colombia", 19.0}, std::pair{"México", 16.0},
          std::pair{"Argentina", 21.0}, std::pair{"Bolivia", 13.0}, std::pair{"Uruguay", 22.0},
          std::pair{"Paraguay", 10.0}, std::pair{"Guatemala", 12.0}, std::pair{"Ecuador", 15.0}}) {
        const auto s = impuesto_sugerido(QString::fromUtf8(pais));
        ASSERT_TRUE(s) << pais;
        EXPECT_EQ(s->nombre, QStringLiteral("IVA")) << pais;
        EXPECT_EQ(s->tasa, tasa) << pais;
    }
    // No single rate to suggest.
    EXPECT_FALSE(impuesto_sugerido(QStringLiteral("Estados Unidos")));
    // The prompt of a country list is not a country, so it gets no suggestion either.
    EXPECT_FALSE(impuesto_sugerido(QStringLiteral("Seleccione un país")));
}

class AjustesImpuestoEnMotor : public PruebaMotor {};

// Kept beside the till's settings without either touching the other's keys; a store without them
// reads as off.
TEST_P(AjustesImpuestoEnMotor, SeGuardanYSeLeenJuntoALosDeCaja) {
    Conexion db = conectar();
    EXPECT_EQ(cargar_ajustes_impuesto(db), AjustesImpuesto{});
    const AjustesImpuesto guardados{true, QStringLiteral("IVA"), 10.5};
    {
        Transaccion t(db);
        escribir_ajustes_impuesto(db, guardados);
        t.confirmar();
    }
    // Written after the tax settings, so that the next two reads would show either group
    // overwriting the other.
    guardar_ajustes_caja(db, AjustesCaja{true, true, false});
    EXPECT_EQ(cargar_ajustes_impuesto(db), guardados);
    EXPECT_EQ(cargar_ajustes_caja(db), (AjustesCaja{true, true, false}));
    {
        Transaccion t(db);
        // Switching the tax off keeps its name and rate, so they are still there when it is
        // switched on again.
        escribir_ajustes_impuesto(db, {false, QStringLiteral("IVA"), 10.5});
        t.confirmar();
    }
    EXPECT_EQ(cargar_ajustes_impuesto(db), (AjustesImpuesto{false, QStringLiteral("IVA"), 10.5}));
    EXPECT_EQ(cargar_ajustes_caja(db), (AjustesCaja{true, true, false}));
    // A rate edited by hand into nonsense is read as off rather than printed wrong.
    sql(Sql("UPDATE ajustes SET valor = '1' WHERE clave = 'precios_incluyen_impuesto'"));
    sql(Sql("UPDATE ajustes SET valor = 'abc' WHERE clave = 'impuesto_tasa'"));
    // The flag was set back to '1' first; otherwise the false left by the previous step would pass
    // here without the rate being looked at.
    EXPECT_FALSE(cargar_ajustes_impuesto(db).precios_incluyen);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(AjustesImpuestoEnMotor);

}  // namespace
