#include "store/configuracion.h"

#include <gtest/gtest.h>

#include <cctype>

#include "apoyo/apoyo.h"
#include "store/database.h"

namespace {

struct CasoFormato {
    double valor;
    const char* pais;
    const char* esperado;
};

void PrintTo(const CasoFormato& c, std::ostream* os) {
    *os << c.valor << " en " << c.pais << " -> " << c.esperado;
}

class FormatoDeValor : public ::testing::TestWithParam<CasoFormato> {};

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
        std::string nombre = "caso" + std::to_string(info.index) + "_";
        for (const char* c = info.param.pais; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) nombre += *c;
        return nombre;
    });

TEST(MonedasPorPais, VeintidosPaisesEnOrden) {
    const auto& tabla = monedas_por_pais();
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

using PruebaConfiguracion = PruebaConBase;

void guardar(const QString& columna, const QString& valor) {
    SQLite::Database db = conectar_db();
    SQLite::Statement s(db, "UPDATE configuracion SET " + columna.toStdString() + " = ? WHERE id = 1");
    s.bind(1, valor.toStdString());
    s.exec();
}

void configurar_completo() {
    asegurar_columnas_configuracion();
    guardar("nombre_negocio", "Bodega Sol");
    guardar("ruc", "20123456789");
    guardar("direccion", "Av. Siempre 1");
    guardar("telefono", "999");
    guardar("logo", "/no/existe/logo.png");
    guardar("pais", "Chile");
}

TEST_F(PruebaConfiguracion, BaseNuevaNoEstaConfigurada) {
    const ConfiguracionNegocio c = cargar_configuracion();
    EXPECT_TRUE(c.nombre_negocio.isEmpty() && c.ruc.isEmpty() && c.pais.isEmpty() && c.logo.isEmpty());
    EXPECT_EQ(c.tipo_comprobante, "boleta");
    EXPECT_FALSE(negocio_configurado());
}

TEST_F(PruebaConfiguracion, ReglaDeNegocioConfigurado) {
    configurar_completo();
    // E-mail empty and a logo file that does not exist still count as configured.
    EXPECT_TRUE(negocio_configurado());

    struct Caso {
        const char* columna;
        const char* valor;
        bool configurado;
    };
    for (const Caso& caso : {Caso{"nombre_negocio", "   ", false}, Caso{"ruc", "", false},
                             Caso{"telefono", " \t", false}, Caso{"direccion", "", false}, Caso{"logo", " ", false},
                             Caso{"pais", "", false}, Caso{"pais", "Seleccione un país", false},
                             Caso{"pais", "Atlántida", true}, Caso{"email", "", true}}) {
        SCOPED_TRACE(std::string(caso.columna) + "=" + caso.valor);
        configurar_completo();
        guardar(caso.columna, QString::fromUtf8(caso.valor));
        EXPECT_EQ(negocio_configurado(), caso.configurado);
    }
    // Blanks are handed on as stored.
    guardar("nombre_negocio", "  Bodega  ");
    EXPECT_EQ(cargar_configuracion().nombre_negocio, "  Bodega  ");
}

TEST_F(PruebaConfiguracion, SinFilaUnoDaRegistroVacio) {
    asegurar_columnas_configuracion();
    ejecutar_sql("UPDATE configuracion SET id = 5, nombre_negocio = 'X'");
    const ConfiguracionNegocio c = cargar_configuracion();
    EXPECT_TRUE(c.nombre_negocio.isEmpty());
    EXPECT_EQ(c.tipo_comprobante, "boleta");
}

}  // namespace
