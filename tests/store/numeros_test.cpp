/*
 * Checks the conversion of numbers to text and back, and the decimal arithmetic that keeps binary
 * noise out of amounts. The readers return an empty optional for text they refuse, so their tables
 * hold accepted and refused forms side by side. The amounts are computed while the table is built
 * and then compared as text through texto_real, so a change in that function shows in those tests
 * as well.
 */
#include "store/numeros.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <limits>

#include "apoyo/apoyo.h"

namespace {

// The text has just enough digits to read back as the same double. Whole values keep a ".0", and
// the exponent form, with at least two exponent digits, starts at 1e16 and below 0.0001:
// 9999999999999998.0 is still written out, while 1e-5 becomes "1e-05".
TEST(TextoReal, FormasDeUnNumeroGuardado) {
    struct Caso {
        double valor;
        const char* texto;
    };
    for (const Caso& c :
         {Caso{10.0, "10.0"}, Caso{12.5, "12.5"}, Caso{0.1, "0.1"}, Caso{1e16, "1e+16"}, Caso{1e-5, "1e-05"},
          Caso{0.0001, "0.0001"}, Caso{9999999999999998.0, "9999999999999998.0"}, Caso{1.5e16, "1.5e+16"},
          Caso{-2.5, "-2.5"}, Caso{0.0, "0.0"}, Caso{1e100, "1e+100"}, Caso{0.1 + 0.2, "0.30000000000000004"},
          Caso{123456.789, "123456.789"}, Caso{1.25e-7, "1.25e-07"}, Caso{-0.0, "-0.0"}}) {
        // Compared as text because -0.0 == 0.0 holds for doubles, which would hide a lost sign.
        EXPECT_EQ(texto_real(c.valor).toStdString(), c.texto) << c.valor;
    }
}

TEST(LeerDecimal, Formas) {
    struct Caso {
        const char* texto;
        std::optional<double> valor;
    };
    const std::optional<double> no;
    // Spaces around the number are dropped, but not those inside it. The two ends of the range
    // differ: 1e-400 is too small for a double and reads as 0.0, while 1e400 is too large and is
    // refused instead of becoming infinity.
    for (const Caso& c : {Caso{"2.5", 2.5},  Caso{"  3 ", 3.0}, Caso{"+1.5", 1.5},     Caso{"-4", -4.0},
                          Caso{".5", 0.5},   Caso{"5.", 5.0},   Caso{"1e3", 1000.0},   Caso{"1E-2", 0.01},
                          Caso{"1_000", no}, Caso{"1.5_0", no}, Caso{"1e1_0", no},     Caso{"1e-400", 0.0},
                          Caso{"", no},      Caso{"  ", no},    Caso{"2,5", no},       Caso{"abc", no},
                          Caso{"nan", no},   Caso{"inf", no},   Caso{"-Infinity", no}, Caso{"1e400", no},
                          Caso{"1.2.3", no}, Caso{"e5", no},    Caso{"5 0", no},       Caso{"0x10", no},
                          Caso{"_1", no}}) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(leer_decimal(QString::fromUtf8(c.texto)), c.valor);
    }
}

TEST(LeerEntero, Formas) {
    struct Caso {
        const char* texto;
        std::optional<qint64> valor;
    };
    const std::optional<qint64> no;
    // Both ends of the 64-bit range are read, and one past the maximum is refused rather than
    // wrapped. Leading zeros do not mean octal: "007" is 7. A whole value with a decimal part,
    // "5.0", is not an integer here.
    for (const Caso& c :
         {Caso{"5", 5}, Caso{" -3 ", -3}, Caso{"+7", 7}, Caso{"007", 7},
          Caso{"9223372036854775807", std::numeric_limits<qint64>::max()},
          Caso{"-9223372036854775808", std::numeric_limits<qint64>::min()}, Caso{"9223372036854775808", no},
          Caso{"5.0", no}, Caso{"", no}, Caso{"1e3", no}, Caso{"- 5", no}, Caso{"cinco", no}, Caso{"5x", no},
          Caso{"1_0", no}, Caso{"_1", no}, Caso{"1_", no}}) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(leer_entero(QString::fromUtf8(c.texto)), c.valor);
    }
}

// Amounts as a person writes them: the binary noise of a product or a sum goes, real decimals stay.
struct CasoImporte {
    const char* nombre;
    // Already the result of the call under test; the test body only turns it into text.
    double calculado;
    const char* texto;
};

void PrintTo(const CasoImporte& c, std::ostream* os) { *os << c.nombre; }

class Importes : public ::testing::TestWithParam<CasoImporte> {};

// Adds one value at a time, as a running total does, and returns the accumulator so that the row
// reads valor() at the end.
SumaImportes sumados(std::initializer_list<double> valores) {
    SumaImportes suma;
    for (double v : valores) suma.sumar(v);
    return suma;
}

TEST_P(Importes, SinRuidoBinario) {
    EXPECT_EQ(texto_real(GetParam().calculado).toStdString(), GetParam().texto);
}

// In plain doubles 4.2 * 3 is 12.600000000000001; importe must give 12.6. Decimals that belong to
// the price stay: 1.005 * 7 is 7.035, not 7.04. The sum of subtotals goes 12.6 + 59.97 + 0.001 =
// 72.571, keeping the third decimal that only its last term has.
INSTANTIATE_TEST_SUITE_P(
    Tabla, Importes,
    ::testing::Values(CasoImporte{"precio_4_2_por_3", importe(4.2, 3), "12.6"},
                      CasoImporte{"precio_19_99_por_3", importe(19.99, 3), "59.97"},
                      CasoImporte{"precio_de_tres_decimales_queda", importe(1.005, 7), "7.035"},
                      CasoImporte{"precio_de_tres_decimales_por_uno", importe(0.125, 1), "0.125"},
                      CasoImporte{"precio_entero", importe(6990, 2), "13980.0"},
                      CasoImporte{"precio_negativo", importe(-4.2, 3), "-12.6"},
                      CasoImporte{"cantidad_enorme", importe(0.1, 3'000'000'000'000LL), "300000000000.0"},
                      CasoImporte{"suma_0_1_mas_0_2", sumados({0.1, 0.2}).valor(), "0.3"},
                      CasoImporte{"suma_de_subtotales",
                                  sumados({importe(4.2, 3), importe(19.99, 3), 0.001}).valor(), "72.571"},
                      CasoImporte{"suma_vacia", SumaImportes().valor(), "0.0"},
                      CasoImporte{"suma_guardada_con_ruido", sin_ruido(74.69999999999999), "74.7"},
                      CasoImporte{"suma_guardada_real", sin_ruido(0.125), "0.125"},
                      CasoImporte{"suma_enorme_sin_tocar", sin_ruido(1.2345678901234567e20),
                                  "1.2345678901234567e+20"}),
    [](const ::testing::TestParamInfo<CasoImporte>& info) { return std::string(info.param.nombre); });

// Shares its suite name with the fixture above without a clash, since the table's tests run under
// the prefix Tabla/.
TEST(Importes, DecimalesDeUnValor) {
    EXPECT_EQ(decimales_de(4.2), 1);
    EXPECT_EQ(decimales_de(19.99), 2);
    EXPECT_EQ(decimales_de(3.0), 0);
    EXPECT_EQ(decimales_de(1e-5), 5);
    // Counted on the plain decimal form: 1.25e-7 is 0.000000125, so two decimals of the mantissa
    // plus seven of the exponent make 9.
    EXPECT_EQ(decimales_de(1.25e-7), 9);
    EXPECT_EQ(decimales_de(12.600000000000001), 15);
    // -1 means that there is no usable count, for infinity as for a huge finite value.
    EXPECT_EQ(decimales_de(std::numeric_limits<double>::infinity()), -1);
    EXPECT_EQ(decimales_de(1e300), -1);
    // A price with more decimals than the currency keeps is a real value: nothing rounds it.
    EXPECT_EQ(redondear_decimales(0.1 * 3, 1), 0.3);
    // Given -1, the rounding returns the value untouched, so a result of decimales_de can be
    // passed on without a check.
    EXPECT_EQ(redondear_decimales(2.675, -1), 2.675);
}

}  // namespace
