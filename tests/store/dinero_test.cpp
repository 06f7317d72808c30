/*
 * Checks money kept as whole hundredths: how typed text becomes an amount, how a total held as a
 * double becomes one, and how amounts are written back. The currency format decides the separators
 * and the number of decimals shown, but the stored unit stays the hundredth, even for currencies
 * without decimals. Reading yields either a value or the reason for refusing the text, and that
 * reason is turned into a message naming the field. Converted totals also have to print exactly as
 * formatear_valor prints the original double.
 */
#include "store/dinero.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

FormatoMoneda pais(const char* nombre) { return obtener_formato_moneda(QString::fromUtf8(nombre)); }

// What was typed in which country's format, and the outcome. An empty valor means that the text
// must be refused for the reason in fallo; when there is a value, fallo is not compared and the
// cases leave it as {}.
struct CasoImporte {
    const char* pais;
    const char* texto;
    std::optional<Centimos> valor;
    FalloImporte fallo;
};
void PrintTo(const CasoImporte& c, std::ostream* os) { *os << c.pais << " «" << c.texto << "»"; }

class LecturaDeImportes : public ::testing::TestWithParam<CasoImporte> {};

TEST_P(LecturaDeImportes, ComoLoEscribeElCajero) {
    const CasoImporte& c = GetParam();
    // The same text can mean different things by country, so the format is part of the input:
    // "10,5" is 1050 hundredths in Argentina and no number in Perú.
    const ImporteLeido leido = leer_importe(QString::fromUtf8(c.texto), pais(c.pais));
    EXPECT_EQ(leido.valor, c.valor);
    if (!c.valor) {
        EXPECT_EQ(leido.fallo, c.fallo);
    }
}

constexpr auto NO = FalloImporte::NoNumerico;
// Chile shows no decimals yet still counts in hundredths, so "1.234.568" reads as 123456800.
// Decimals beyond the currency's own pass only if they are zeros: "500,00" is fine, "500,5" is
// not. A minus sign counts as Negativo only before a valid number, so "-abc" is NoNumerico. The
// upper limit itself is accepted, one hundredth more is Desmedido, and leading zeros do not make a
// number too long.
INSTANTIATE_TEST_SUITE_P(
    Casos, LecturaDeImportes,
    ::testing::Values(
        CasoImporte{"Perú", "10", 1000, {}}, CasoImporte{"Perú", " 10.5 ", 1050, {}},
        CasoImporte{"Perú", "0.1", 10, {}}, CasoImporte{"Perú", ".50", 50, {}},
        CasoImporte{"Perú", "10.", 1000, {}}, CasoImporte{"Perú", "0", 0, {}},
        CasoImporte{"Perú", "1,234.50", 123450, {}}, CasoImporte{"Perú", "12,345,678", 1234567800, {}},
        CasoImporte{"Perú", "10.500", 1050, {}},  // zeros past the currency's decimals
        CasoImporte{"Perú", "10.555", std::nullopt, FalloImporte::Decimales},
        CasoImporte{"Perú", "1,23", std::nullopt, NO},      // not a group of three
        CasoImporte{"Perú", "1234,567", std::nullopt, NO},  // first group too long
        CasoImporte{"Perú", "10,5", std::nullopt, NO},      // Perú's decimal point is "."
        CasoImporte{"Argentina", "10,5", 1050, {}}, CasoImporte{"Argentina", "1.234,50", 123450, {}},
        CasoImporte{"Argentina", "1.500", 150000, {}},  // a thousands group there
        CasoImporte{"Argentina", "1.5", std::nullopt, NO}, CasoImporte{"Chile", "1.234.568", 123456800, {}},
        CasoImporte{"Chile", "500,00", 50000, {}},
        CasoImporte{"Chile", "500,5", std::nullopt, FalloImporte::Decimales},
        CasoImporte{"Perú", "", std::nullopt, FalloImporte::Vacio},
        CasoImporte{"Perú", "   ", std::nullopt, FalloImporte::Vacio},
        CasoImporte{"Perú", "-5", std::nullopt, FalloImporte::Negativo},
        CasoImporte{"Perú", "- 5.20", std::nullopt, FalloImporte::Negativo},
        CasoImporte{"Perú", "-abc", std::nullopt, NO}, CasoImporte{"Perú", "abc", std::nullopt, NO},
        CasoImporte{"Perú", "+5", std::nullopt, NO}, CasoImporte{"Perú", "1e3", std::nullopt, NO},
        CasoImporte{"Perú", "S/ 5", std::nullopt, NO}, CasoImporte{"Perú", "5 0", std::nullopt, NO},
        CasoImporte{"Perú", "٥", std::nullopt, NO},  // a digit, but not one a till reads
        CasoImporte{"Perú", "10000000000", IMPORTE_MAXIMO, {}},
        CasoImporte{"Perú", "10000000000.01", std::nullopt, FalloImporte::Desmedido},
        CasoImporte{"Perú", "99999999999999999999999", std::nullopt, FalloImporte::Desmedido},
        CasoImporte{"Perú", "0000000000000000000001", 100, {}}));

TEST(Dinero, LosFallosNombranElCampo) {
    const FormatoMoneda peru = pais("Perú");
    // Each reason for refusing has to name the field, or a cashier facing several boxes could not
    // tell which one to correct.
    for (FalloImporte f : {FalloImporte::Vacio, FalloImporte::NoNumerico, FalloImporte::Negativo,
                           FalloImporte::Desmedido, FalloImporte::Decimales})
        EXPECT_TRUE(texto_fallo_importe(f, QStringLiteral("Recibido"), peru)
                        .contains(QString::fromUtf8("«Recibido»")));
    // The limit in the message is written in the currency passed in, with its symbol and grouping.
    EXPECT_EQ(texto_fallo_importe(FalloImporte::Desmedido, QStringLiteral("Monto"), peru),
              QString::fromUtf8("El campo «Monto» es demasiado grande: como máximo S/ 10,000,000,000.00."));
    EXPECT_EQ(texto_fallo_importe(FalloImporte::Decimales, QStringLiteral("Monto"), pais("Chile")),
              QString::fromUtf8("El campo «Monto» no admite decimales en esta moneda."));
}

// The total the document prints, and the same amount back in the same format.
struct CasoTotal {
    double total;
    const char* pais;
    // Empty when the total cannot be held as an amount: above the limit, infinite or not a number.
    std::optional<Centimos> centimos;
};
void PrintTo(const CasoTotal& c, std::ostream* os) { *os << c.total << " " << c.pais; }

class TotalesComoElComprobante : public ::testing::TestWithParam<CasoTotal> {};

TEST_P(TotalesComoElComprobante, MismoRedondeoYMismoTexto) {
    const CasoTotal& c = GetParam();
    const FormatoMoneda formato = pais(c.pais);
    // The decimals are needed because rounding happens at the currency's precision before scaling
    // to hundredths: 1.5 in Chile becomes 2 and then 200, not 150.
    const std::optional<Centimos> centimos = centimos_de_total(c.total, formato.decimales);
    ASSERT_EQ(centimos, c.centimos);
    if (centimos) {
        // Two separate routes to the text, one from the integer and one from the double, must
        // agree, so a sum on screen cannot differ from the printed document.
        EXPECT_EQ(formatear_importe(*centimos, formato), formatear_valor(c.total, formato));
    }
}

// 0.1 + 0.2 shows that binary noise is rounded away, giving 30. 1e10 is exactly the largest amount
// allowed, and one unit more gives no value at all.
INSTANTIATE_TEST_SUITE_P(
    Casos, TotalesComoElComprobante,
    ::testing::Values(CasoTotal{1234567.891, "Perú", 123456789}, CasoTotal{1234567.891, "Chile", 123456800},
                      CasoTotal{1234567.891, "Argentina", 123456789},
                      CasoTotal{2.675, "Perú", 267},  // the double lies below 2.675
                      CasoTotal{0.5, "Chile", 0}, CasoTotal{1.5, "Chile", 200}, CasoTotal{2.5, "Chile", 200},
                      CasoTotal{0.125, "Perú", 12}, CasoTotal{0.1 + 0.2, "Perú", 30},
                      CasoTotal{12, "Argentina", 1200}, CasoTotal{-1234.5, "Perú", -123450},
                      CasoTotal{0, "Perú", 0}, CasoTotal{1e10, "Perú", IMPORTE_MAXIMO},
                      CasoTotal{1e10 + 1, "Perú", std::nullopt},
                      CasoTotal{std::numeric_limits<double>::infinity(), "Perú", std::nullopt},
                      CasoTotal{std::numeric_limits<double>::quiet_NaN(), "Perú", std::nullopt}));

// Dereferencing valor without a check is fine here because these fixed texts are valid in Perú's
// format.
TEST(Dinero, SumasExactasSinRuidoBinario) {
    const FormatoMoneda peru = pais("Perú");
    // 0.1 + 0.2 in doubles is 0.30000000000000004; in hundredths it is 30.
    const Centimos suma = *leer_importe("0.1", peru).valor + *leer_importe("0.2", peru).valor;
    EXPECT_EQ(suma, *leer_importe("0.3", peru).valor);
    // A thousand times 10 hundredths is exactly 10000, printed as 100.00; the same loop over
    // doubles would gather a small error with each step.
    Centimos dia = 0;
    for (int i = 0; i < 1000; ++i) dia += *leer_importe("0.10", peru).valor;
    EXPECT_EQ(formatear_importe(dia, peru), "S/ 100.00");
    // Plain text without symbol or grouping. The hundredths are padded to two digits and the sign
    // is kept even though the whole part is zero.
    EXPECT_EQ(texto_centimos(-5), "-0.05");
    EXPECT_EQ(texto_centimos(123456), "1234.56");
    // Hundredths shown in a currency without decimals round half to even, as the documents do.
    EXPECT_EQ(formatear_importe(250, pais("Chile")), "$ 2");
    // 350 hundredths are 3.5, halfway, and 4 is the even neighbour; the 250 above goes down to 2
    // by the same rule.
    EXPECT_EQ(formatear_importe(350, pais("Chile")), "$ 4");
    // One hundredth below zero rounds to zero but keeps its sign, as doubles do when formatted.
    EXPECT_EQ(formatear_importe(-1, pais("Chile")), "$ -0");
}

}  // namespace
