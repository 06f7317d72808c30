// The cart's state and rules without widgets: typed names, scanned barcodes and what Enter leads to.
#include "sales/caja.h"

#include "apoyo/apoyo.h"
#include "catalogue/codigos_barras.h"
#include "catalogue/productos.h"
#include "store/database.h"

namespace {

// Gives each test three products, three codes and an empty cart. Arroz owns two codes and Café
// one, so a test can tell a code from the product behind it; 7up has none and supplies a name that
// starts with a digit.
class CajaPrueba : public PruebaConBase {
protected:
    // The base class runs first because the inserts need its database. Ids are read back by name,
    // since a code is attached to a product's id, and the cart loads its product names last, once
    // the three exist. A failed ASSERT ends SetUp before that load.
    void SetUp() override {
        PruebaConBase::SetUp();
        insertar_producto("Arroz", 4.2, 40);
        insertar_producto("Café", 19.99, 4);
        insertar_producto("7up", 1.5, 10);
        arroz = consultar_entero("SELECT id FROM productos WHERE nombre = 'Arroz'");
        cafe = consultar_entero("SELECT id FROM productos WHERE nombre = 'Café'");
        ASSERT_EQ(agregar_codigo(arroz, "7750001000017").estado, ResultadoCodigo::Estado::Agregado);
        ASSERT_EQ(agregar_codigo(arroz, "ARZ-5KG").estado, ResultadoCodigo::Estado::Agregado);
        ASSERT_EQ(agregar_codigo(cafe, "7750002000016").estado, ResultadoCodigo::Estado::Agregado);
        caja.cargar_productos();
    }

    // Builds the whole expected notice, so one comparison covers its type, title and text.
    static Aviso error(const char* titulo, const QString& texto) {
        return {Aviso::Tipo::Error, titulo, texto};
    }

    qint64 arroz = 0, cafe = 0;
    Caja caja;
};

TEST_F(CajaPrueba, CodigoEscaneadoAgregaSuProductoConCantidadUnoOLaEscrita) {
    ResultadoCaja r = caja.enter_en_producto("7750001000017", "");
    EXPECT_EQ(r.paso, ResultadoCaja::Paso::Agregado);
    EXPECT_TRUE(r.por_codigo);
    r = caja.enter_en_producto("ARZ-5KG", "3");
    EXPECT_EQ(r.paso, ResultadoCaja::Paso::Agregado);
    // The button takes a code in the product field the same way.
    EXPECT_EQ(caja.agregar("7750002000016", "").paso, ResultadoCaja::Paso::Agregado);
    ASSERT_EQ(caja.carrito().size(), 3u);
    EXPECT_EQ(caja.carrito()[0].producto, "Arroz");
    EXPECT_EQ(caja.carrito()[0].cantidad, 1);
    EXPECT_EQ(caja.carrito()[1].cantidad, 3);
    // 4.2 * 3 and 19.99 add up as written, without binary noise.
    EXPECT_EQ(caja.carrito()[1].subtotal, 12.6);
    EXPECT_EQ(caja.carrito()[2].producto, "Café");
    // 4.20 + 12.60 + 19.99 = 36.79, and the text carries no currency sign.
    EXPECT_EQ(caja.texto_total(), "36.79");
}

// The rows share one cart and run in order. The first takes the 4 units of Café in stock, and that
// is why the second, asking for one more, is refused: the limit counts what the cart already
// holds, not just the new line. Moving or inserting rows changes what later ones should expect.
TEST_F(CajaPrueba, EscaneoRespetaElStockYRechazaCodigosDesconocidos) {
    struct Caso {
        const char* nombre;
        QString producto, cantidad;
        ResultadoCaja::Paso paso;
        std::optional<Aviso> aviso;
        // Compared only when the row expects a notice; in the other rows the value is a filler.
        CampoCaja campo;
    };
    const std::vector<Caso> casos = {
        {"cuatro_de_cuatro", "7750002000016", "4", ResultadoCaja::Paso::Agregado, std::nullopt,
         CampoCaja::Producto},
        {"uno_mas_pasa_el_stock", "7750002000016", "", ResultadoCaja::Paso::Rechazado,
         error("Stock insuficiente", "Stock disponible: 4"), CampoCaja::Producto},
        {"cantidad_escrita_invalida", "7750001000017", "1_0", ResultadoCaja::Paso::Rechazado,
         error("Error", "Cantidad inválida"), CampoCaja::Cantidad},
        {"codigo_desconocido", "7790000000000", "", ResultadoCaja::Paso::Rechazado,
         error("Error", "Código no registrado: 7790000000000"), CampoCaja::Producto},
        // A name goes on to the quantity, even one with digits that a product name starts with.
        {"nombre", "Arroz", "", ResultadoCaja::Paso::IrACantidad, std::nullopt, CampoCaja::Producto},
        {"nombre_con_digito", "7u", "", ResultadoCaja::Paso::IrACantidad, std::nullopt, CampoCaja::Producto},
        {"texto_con_blancos", "Arroz 5kg", "", ResultadoCaja::Paso::IrACantidad, std::nullopt,
         CampoCaja::Producto},
        {"vacio", "", "", ResultadoCaja::Paso::Nada, std::nullopt, CampoCaja::Producto},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const ResultadoCaja r = caja.enter_en_producto(c.producto, c.cantidad);
        EXPECT_EQ(r.paso, c.paso);
        EXPECT_EQ(r.aviso, c.aviso);
        if (c.aviso) {
            EXPECT_EQ(r.campo, c.campo);
        }
    }
    // Refused rows and names sent on to the quantity add nothing, so the first row's line is the
    // only one left.
    ASSERT_EQ(caja.carrito().size(), 1u);
    EXPECT_EQ(caja.carrito()[0].cantidad, 4);
}

// A code follows the product's id, not its name. After the rename the same code must put the new
// name in the cart, although the test does not load the products again. Deleting the product by
// name also removes its codes, after which a scan is answered as for an unknown code.
TEST_F(CajaPrueba, CodigosSiguenAlRenombradoYSeVanConElProductoBorrado) {
    actualizar_productos_por_nombre("Arroz", "Arroz extra", 4.2, 40);
    EXPECT_EQ(caja.enter_en_producto("ARZ-5KG", "").paso, ResultadoCaja::Paso::Agregado);
    EXPECT_EQ(caja.carrito().back().producto, "Arroz extra");
    borrar_productos_por_nombre("Arroz extra");
    EXPECT_EQ(consultar_entero(
                  QStringLiteral("SELECT COUNT(*) FROM codigos_barras WHERE producto_id = %1").arg(arroz)),
              0);
    EXPECT_EQ(caja.enter_en_producto("ARZ-5KG", "").aviso,
              error("Error", QStringLiteral("Código no registrado: ARZ-5KG")));
    // The freed code can be given to another product.
    EXPECT_EQ(agregar_codigo(cafe, "ARZ-5KG").estado, ResultadoCodigo::Estado::Agregado);
    EXPECT_EQ(leer_codigos(cafe), QStringList({"7750002000016", "ARZ-5KG"}));
}

// Giving a code to a product has three outcomes here: added, already its own, or held by another
// product, whose name is returned for the message. Removing reports whether there was something to
// remove, so the second call for the same code is false.
TEST_F(CajaPrueba, UnCodigoEsDeUnSoloProducto) {
    const ResultadoCodigo r = agregar_codigo(cafe, "7750001000017");
    EXPECT_EQ(r.estado, ResultadoCodigo::Estado::DeOtroProducto);
    EXPECT_EQ(r.otro_producto, "Arroz");
    EXPECT_EQ(agregar_codigo(arroz, "7750001000017").estado, ResultadoCodigo::Estado::YaEraSuyo);
    EXPECT_TRUE(quitar_codigo(arroz, "7750001000017"));
    EXPECT_FALSE(quitar_codigo(arroz, "7750001000017"));
    EXPECT_EQ(leer_codigos(arroz), QStringList({"ARZ-5KG"}));
    // A code left behind by a product that another program deleted counts as free.
    ejecutar_sql("DELETE FROM productos WHERE nombre = 'Arroz'");
    EXPECT_EQ(agregar_codigo(cafe, "ARZ-5KG").estado, ResultadoCodigo::Estado::Agregado);
    // Blanks around a code are trimmed, but one inside it makes the code invalid rather than being
    // dropped.
    EXPECT_EQ(normalizar_codigo("  775 0 "), std::nullopt);
    EXPECT_EQ(normalizar_codigo(" 7750 "), QString("7750"));
}

TEST_F(CajaPrueba, ArchivoSinTablaDeCodigosVendePorNombre) {
    // With the table gone, a lookup must end as "not registered" instead of failing, and a sale by
    // name must not depend on it.
    ejecutar_sql("DROP TABLE codigos_barras");
    EXPECT_EQ(caja.enter_en_producto("7750001000017", "").aviso,
              error("Error", QStringLiteral("Código no registrado: 7750001000017")));
    EXPECT_EQ(caja.agregar("Arroz", "2").paso, ResultadoCaja::Paso::Agregado);
    // Adding a code creates the table again.
    EXPECT_EQ(agregar_codigo(arroz, "1234").estado, ResultadoCodigo::Estado::Agregado);
    EXPECT_EQ(caja.enter_en_producto("1234", "").paso, ResultadoCaja::Paso::Agregado);
}

// Suggestions follow the text as it grows and as it shrinks again.
TEST_F(CajaPrueba, SugerenciasSeEstrechanYSeAmplianConElTexto) {
    // Replaces the names loaded in SetUp. The mix of capitals and ñ checks that matching ignores
    // case beyond ASCII too.
    caja.usar_productos({"Arroz", "arveja", "Café", "Ñandú", "ñame"});
    struct Caso {
        const char* texto;
        QStringList esperado;
    };
    // One cart answers the texts in this order, so what it keeps from the previous one is tested
    // as well. "arrx" leaves nothing, and "arv" must then find arveja again: narrowing the last
    // result is right only while the new text extends the old one.
    for (const Caso& c :
         {Caso{"a", {"Arroz", "arveja"}}, Caso{"ar", {"Arroz", "arveja"}}, Caso{"arr", {"Arroz"}},
          Caso{"arrx", {}}, Caso{"arv", {"arveja"}}, Caso{"A", {"Arroz", "arveja"}},
          Caso{"ñ", {"Ñandú", "ñame"}}, Caso{"Ña", {"Ñandú", "ñame"}},
          Caso{"", {"Arroz", "arveja", "Café", "Ñandú", "ñame"}}, Caso{"c", {"Café"}}}) {
        EXPECT_EQ(caja.sugerencias(QString::fromUtf8(c.texto)), c.esperado) << c.texto;
    }
}

TEST_F(CajaPrueba, QuitarYVaciar) {
    caja.agregar("Arroz", "1");
    caja.agregar("Café", "1");
    // With two lines the valid positions are 0 and 1, so 2 is one past the end and must be refused
    // without touching the cart. Removing 0 then moves Café down to position 0.
    EXPECT_FALSE(caja.quitar(2));
    EXPECT_TRUE(caja.quitar(0));
    ASSERT_EQ(caja.carrito().size(), 1u);
    EXPECT_EQ(caja.carrito()[0].producto, "Café");
    caja.vaciar();
    EXPECT_EQ(caja.texto_total(), "0.00");
}

}  // namespace
