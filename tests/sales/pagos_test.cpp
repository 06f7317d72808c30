/*
 * Checks how the payment lines typed for a sale become a charge with its change, or a refusal.
 * Each table row goes through calcular_cobro with the default payment methods and Peru's currency
 * format. An accepted result is compared line by line and then handed to comprobar_cobro, the
 * check that the last test feeds with charges built by hand. Totals and results are whole cents,
 * so 1050 is S/ 10.50, while the lines carry the amount as typed text. The tests share no changing
 * state and need no order.
 */
#include "sales/pagos.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

FormatoMoneda peru() { return obtener_formato_moneda(QString::fromUtf8("Perú")); }

// vuelto decides which fields the test reads: when set, it compares montos; when empty, it
// compares linea, campo and texto. The defaults let an accepted row end after montos.
struct CasoCobro {
    const char* nombre;
    Centimos total;
    std::vector<PagoIngresado> lineas;
    // Accepted: the change and each line's (monto, vuelto); refused: the line, field and text.
    std::optional<Centimos> vuelto;
    std::vector<std::pair<Centimos, Centimos>> montos;
    // Counts from 0, and -1 means the refusal is about the payment as a whole. The text counts
    // from 1: index 1 goes with «Línea 2».
    int linea = -1;
    const char* campo = "";
    const char* texto = "";
};
// GoogleTest finds this overload by argument type and prints the case's name instead of the
// object's bytes.
void PrintTo(const CasoCobro& c, std::ostream* os) { *os << c.nombre; }

class Cobros : public ::testing::TestWithParam<CasoCobro> {};

TEST_P(Cobros, VueltoYRechazos) {
    const CasoCobro& c = GetParam();
    const ResultadoCobro r = calcular_cobro(c.total, c.lineas, medios_pago_por_defecto(), peru());
    if (c.vuelto) {
        ASSERT_TRUE(r.cobro) << r.error->texto.toStdString();
        EXPECT_FALSE(r.error);
        EXPECT_EQ(r.cobro->vuelto, *c.vuelto);
        EXPECT_EQ(r.vuelto, *c.vuelto);
        EXPECT_EQ(r.falta, 0);
        // Must stop the test on a mismatch, because the loop indexes both vectors up to
        // montos.size().
        ASSERT_EQ(r.cobro->pagos.size(), c.montos.size());
        for (size_t i = 0; i < c.montos.size(); ++i) {
            EXPECT_EQ(r.cobro->pagos[i].monto, c.montos[i].first) << i;
            EXPECT_EQ(r.cobro->pagos[i].vuelto, c.montos[i].second) << i;
        }
        // What finalisation will check again holds.
        EXPECT_NO_THROW(comprobar_cobro(*r.cobro, c.total));
        return;
    }
    ASSERT_FALSE(r.cobro);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->linea, c.linea);
    EXPECT_EQ(r.error->campo, QString::fromUtf8(c.campo));
    EXPECT_EQ(r.error->texto, QString::fromUtf8(c.texto));
}

// In vuelto_mayor_que_el_ultimo 600 cents are received for 100, so 500 go back: the last line
// returns its whole 100 and keeps 0, and the first returns the other 400 and keeps 100. In
// mitad_y_mitad the Yape line keeps its 600 and the cash line alone gives the 100 back. The
// reference of 61 characters is one past the limit.
INSTANTIATE_TEST_SUITE_P(
    Casos, Cobros,
    ::testing::Values(
        CasoCobro{"efectivo_exacto", 1050, {{"Efectivo", "10.50", ""}}, 0, {{1050, 0}}},
        CasoCobro{"efectivo_con_vuelto", 1050, {{"Efectivo", "20", ""}}, 950, {{1050, 950}}},
        CasoCobro{"decimales_exactos",
                  30,
                  {{"Efectivo", "0.1", ""}, {"Efectivo", "0.2", ""}},
                  0,
                  {{10, 0}, {20, 0}}},
        CasoCobro{"tarjeta_exacta", 1050, {{"Tarjeta", "10.50", "123"}}, 0, {{1050, 0}}},
        CasoCobro{
            "mitad_y_mitad", 1000, {{"Yape", "6", ""}, {"Efectivo", "5", ""}}, 100, {{600, 0}, {400, 100}}},
        // The change leaves from the last cash handed over, then the one before.
        CasoCobro{"vuelto_de_dos_efectivos",
                  1000,
                  {{"Efectivo", "8", ""}, {"Efectivo", "3", ""}},
                  100,
                  {{800, 0}, {200, 100}}},
        CasoCobro{"vuelto_mayor_que_el_ultimo",
                  100,
                  {{"Efectivo", "5", ""}, {"Efectivo", "1", ""}},
                  500,
                  {{100, 400}, {0, 100}}},
        CasoCobro{"venta_en_cero", 0, {{"Efectivo", "0", ""}}, 0, {{0, 0}}},
        CasoCobro{"sin_lineas", 100, {}, std::nullopt, {}, -1, "Medio de pago", "Agregue un medio de pago."},
        CasoCobro{"no_cubre",
                  1050,
                  {{"Efectivo", "10", ""}},
                  std::nullopt,
                  {},
                  -1,
                  "Recibido",
                  "Falta S/ 0.50 para cubrir el total S/ 10.50."},
        CasoCobro{
            "no_efectivo_pasa_el_total",
            1000,
            {{"Tarjeta", "10.01", ""}},
            std::nullopt,
            {},
            -1,
            "Importe",
            "Los pagos que no son en efectivo suman S/ 10.01, más que el total S/ 10.00: el vuelto solo sale "
            "del efectivo."},
        CasoCobro{"no_numerico",
                  1000,
                  {{"Efectivo", "diez", ""}},
                  std::nullopt,
                  {},
                  0,
                  "Recibido",
                  "El campo «Recibido» no es un importe válido: escriba solo números, con «.» antes de los "
                  "decimales."},
        CasoCobro{"negativo_en_segunda_linea",
                  1000,
                  {{"Efectivo", "5", ""}, {"Tarjeta", "-5", ""}},
                  std::nullopt,
                  {},
                  1,
                  "Importe",
                  "Línea 2: El campo «Importe» no puede ser negativo."},
        CasoCobro{"medio_desconocido",
                  1000,
                  {{"Cheque", "10", ""}},
                  std::nullopt,
                  {},
                  0,
                  "Medio de pago",
                  "El medio de pago «Cheque» no está en la lista."},
        CasoCobro{"referencia_larga",
                  1000,
                  {{"Yape", "10", QString(61, 'x')}},
                  std::nullopt,
                  {},
                  0,
                  "Referencia",
                  "La referencia pasa de 60 caracteres."}));

// A refused result still carries the running figures: 400 of 1050 covered leaves 650.
TEST(Cobros, MientrasSeEscribeDiceCuantoFalta) {
    const ResultadoCobro r = calcular_cobro(1050, {{"Efectivo", "4", ""}}, medios_pago_por_defecto(), peru());
    EXPECT_FALSE(r.cobro);
    EXPECT_EQ(r.cubierto, 400);
    EXPECT_EQ(r.falta, 650);
}

TEST(Cobros, FinalizacionRechazaUnCobroQueNoCuadra) {
    const MedioPago efectivo = medios_pago_por_defecto().front();
    EXPECT_NO_THROW(comprobar_cobro(cobro_exacto(450, efectivo), 450));
    EXPECT_THROW(comprobar_cobro(cobro_exacto(450, efectivo), 451), CobroRechazado);
    EXPECT_THROW(comprobar_cobro(Cobro{450, {}, 0}, 450), CobroRechazado);
    // recibido must be monto + vuelto, and a card gives no change.
    EXPECT_THROW(comprobar_cobro(Cobro{450, {{"Efectivo", true, 450, 500, 0, {}}}, 0}, 450), CobroRechazado);
    // The sums agree here, 450 kept plus 50 back being 500 received, so the false cash flag is
    // what gets it refused.
    EXPECT_THROW(comprobar_cobro(Cobro{450, {{"Tarjeta", false, 450, 500, 50, {}}}, 50}, 450),
                 CobroRechazado);
    // The lines add up to 450 and each one's received amount matches, which leaves the negative
    // payment as the reason to refuse.
    EXPECT_THROW(
        comprobar_cobro(
            Cobro{450, {{"Efectivo", true, 500, 500, 0, {}}, {"Yape", false, -50, -50, 0, {}}}, 0}, 450),
        CobroRechazado);
}

}  // namespace
