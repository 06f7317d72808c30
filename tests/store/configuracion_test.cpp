/*
 * Checks two halves of the business settings. The first needs no database: a country name picks a
 * currency format, an amount is written with it, and the result has to match a fixed text, blanks
 * and signs included. The second saves the business data, reads it back and asks whether the
 * business counts as configured, with the same test bodies run on both database engines. The two
 * halves meet in the country, which is stored as plain text and need not be one of the table's
 * names.
 */
#include "store/configuracion.h"

#include <gtest/gtest.h>

#include <cctype>

#include "admin/configuracion_ventana.h"
#include "apoyo/apoyo.h"
#include "apoyo/motores.h"
#include "store/almacen.h"
#include "store/database.h"

namespace {

// One amount, the country whose format applies, and the exact text expected. The pointers refer to
// string literals, so copying a case is cheap and nothing has to be freed.
struct CasoFormato {
    double valor;
    const char* pais;
    const char* esperado;
};

// GoogleTest finds this overload through the argument's type, so it has to stay in the same
// namespace as CasoFormato. Without it a failing case would be printed as raw bytes.
void PrintTo(const CasoFormato& c, std::ostream* os) {
    *os << c.valor << " en " << c.pais << " -> " << c.esperado;
}

class FormatoDeValor : public ::testing::TestWithParam<CasoFormato> {};

// The country goes through the lookup first, so a case covers both the choice of format and the
// writing of the number.
TEST_P(FormatoDeValor, EscribeElTextoExacto) {
    const CasoFormato& caso = GetParam();
    EXPECT_EQ(formatear_valor(caso.valor, obtener_formato_moneda(QString::fromUtf8(caso.pais))).toStdString(),
              caso.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Ejemplos, FormatoDeValor,
    ::testing::Values(
        CasoFormato{1234567.891, "Perú", "S/ 1,234,567.89"}, CasoFormato{1234567.891, "Chile", "$ 1.234.568"},
        CasoFormato{1234567.891, "Argentina", "$ 1.234.567,89"},
        CasoFormato{1234567.891, "Paraguay", "PYG$ 1.234.568"}, CasoFormato{0.5, "Chile", "$ 0"},
        CasoFormato{1.5, "Chile", "$ 2"}, CasoFormato{2.5, "Chile", "$ 2"},
        CasoFormato{999999.5, "Chile", "$ 1.000.000"}, CasoFormato{2.675, "Perú", "S/ 2.67"},
        CasoFormato{12, "Argentina", "$ 12,00"}, CasoFormato{-1234.5, "Perú", "S/ -1,234.50"},
        CasoFormato{-0.001, "Perú", "S/ -0.00"}, CasoFormato{0.125, "Perú", "S/ 0.12"},
        CasoFormato{0, "Perú", "S/ 0.00"}, CasoFormato{1e20, "Perú", "S/ 100,000,000,000,000,000,000.00"},
        CasoFormato{100, "Chile", "$ 100"}, CasoFormato{1000, "Costa Rica", "CRC$ 1,000.00"},
        CasoFormato{1234.5, "Venezuela", "Bs. 1.234,50"},
        // Not one of the 22 countries: the fallback format.
        CasoFormato{1234.5, "", "S/ 1,234.50"}, CasoFormato{1234.5, "Seleccione un país", "S/ 1,234.50"},
        CasoFormato{1234.5, "peru", "S/ 1,234.50"}, CasoFormato{1234.5, "Atlántida", "S/ 1,234.50"}),
    [](const testing::TestParamInfo<CasoFormato>& info) {
        // GoogleTest wants unique names made of ASCII letters, digits and underscores. The index
        // makes them unique, since countries repeat and one is empty: case 16 becomes
        // caso16_CostaRica.
        std::string nombre = "caso" + std::to_string(info.index) + "_";
        // Walks the UTF-8 bytes, so in the C locale both bytes of "ú" are dropped and "Perú"
        // leaves "Per". The cast matters: isalnum is undefined for negative values, which those
        // bytes are where char is signed.
        for (const char* c = info.param.pais; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) nombre += *c;
        return nombre;
    });

TEST(MonedasPorPais, VeintidosPaisesEnOrden) {
    const auto& tabla = monedas_por_pais();
    // An ASSERT, because the fixed positions up to 17 read below would run past the end of a
    // shorter table.
    ASSERT_EQ(tabla.size(), 22u);
    EXPECT_EQ(tabla.front().pais, "Argentina");
    EXPECT_EQ(tabla[6].pais, "Costa Rica");
    EXPECT_EQ(tabla[6].formato.simbolo, "CRC$");
    EXPECT_EQ(tabla[16].formato.simbolo, "PYG$");
    EXPECT_EQ(tabla[16].formato.decimales, 0);
    EXPECT_EQ(tabla[17].pais, QString::fromUtf8("Perú"));
    EXPECT_EQ(tabla.back().pais, "Venezuela");
    QStringList paises;
    for (const auto& fila : tabla) paises << fila.pais;
    QStringList ordenados = paises;
    ordenados.sort();  // the table's order is alphabetical in these names
    EXPECT_EQ(paises, ordenados);
}

class ConfiguracionEnMotor : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        // The business columns, as start-up adds them to ventas.db.
        asegurar_columnas_configuracion();
    }
};

// A business with the required fields filled in; email is left out on purpose. Tests take a fresh
// copy and spoil one field, so a failure points at that field alone.
ConfiguracionNegocio completa() {
    ConfiguracionNegocio datos;
    datos.nombre_negocio = "Bodega Sol";
    datos.ruc = "20123456789";
    datos.direccion = "Av. Siempre 1";
    datos.telefono = "999";
    datos.logo = "/no/existe/logo.png";
    datos.pais = "Chile";
    return datos;
}

TEST_P(ConfiguracionEnMotor, BaseNuevaNoEstaConfigurada) {
    // Columns never filled in read as empty texts here, while the document type already has its
    // default, "boleta".
    const ConfiguracionNegocio c = cargar_configuracion();
    EXPECT_TRUE(c.nombre_negocio.isEmpty() && c.ruc.isEmpty() && c.pais.isEmpty() && c.logo.isEmpty());
    EXPECT_EQ(c.tipo_comprobante, "boleta");
    EXPECT_FALSE(negocio_configurado());
}

TEST_P(ConfiguracionEnMotor, ReglaDeNegocioConfigurado) {
    guardar_datos_negocio(completa());
    // E-mail empty and a logo file that does not exist still count as configured.
    EXPECT_TRUE(negocio_configurado());

    // The pointer to member lets each row of the table name the field it overwrites, so one loop
    // covers them all.
    struct Caso {
        QString ConfiguracionNegocio::*campo;
        const char* valor;
        bool configurado;
    };
    using C = ConfiguracionNegocio;
    // Text made only of blanks counts as missing. For the country, the prompt "Seleccione un país"
    // counts as missing too, but an unknown name such as "Atlántida" is accepted: the rule does
    // not look it up in the currency table.
    for (const Caso& caso :
         {Caso{&C::nombre_negocio, "   ", false}, Caso{&C::ruc, "", false}, Caso{&C::telefono, " \t", false},
          Caso{&C::direccion, "", false}, Caso{&C::logo, " ", false}, Caso{&C::pais, "", false},
          Caso{&C::pais, "Seleccione un país", false}, Caso{&C::pais, "Atlántida", true},
          Caso{&C::email, "", true}}) {
        SCOPED_TRACE(caso.valor);
        ConfiguracionNegocio datos = completa();
        datos.*caso.campo = QString::fromUtf8(caso.valor);
        guardar_datos_negocio(datos);
        EXPECT_EQ(negocio_configurado(), caso.configurado);
    }
    // Blanks and texts beyond ASCII are handed on as stored.
    ConfiguracionNegocio datos = completa();
    datos.nombre_negocio = QString::fromUtf8("  Bodega Ñandú ☕ ");
    datos.email = "a@b.pe";
    guardar_datos_negocio(datos);
    const ConfiguracionNegocio leida = cargar_configuracion();
    EXPECT_EQ(leida.nombre_negocio, datos.nombre_negocio);
    EXPECT_EQ(leida.email, "a@b.pe");
    EXPECT_EQ(leida.pais, "Chile");
    EXPECT_EQ(leida.tipo_comprobante, "boleta");
}

// Without row 1 the business reads as empty; saving makes row 1 again and leaves the other be.
TEST_P(ConfiguracionEnMotor, SinFilaUnoDaRegistroVacioYGuardarLaCrea) {
    // Moving the only row to id 5 shows that the read asks for id 1 and does not settle for
    // whichever row it finds.
    sql(Sql("UPDATE configuracion SET id = 5, nombre_negocio = 'X'"));
    const ConfiguracionNegocio c = cargar_configuracion();
    EXPECT_TRUE(c.nombre_negocio.isEmpty());
    EXPECT_EQ(c.tipo_comprobante, "boleta");
    guardar_datos_negocio(completa());
    EXPECT_EQ(cargar_configuracion().nombre_negocio, "Bodega Sol");
    EXPECT_EQ(texto(Sql("SELECT nombre_negocio FROM configuracion WHERE id = 5")), "X");
    EXPECT_TRUE(negocio_configurado());
}

INSTANCIAR_EN_LOS_DOS_MOTORES(ConfiguracionEnMotor);

}  // namespace
