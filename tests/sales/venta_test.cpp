// Cart rules, finalisation with numbering, listing and deletion, without widgets.
#include "sales/venta.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "apoyo/apoyo.h"
#include "apoyo/motores.h"
#include "store/database.h"
#include "store/numeros.h"

namespace {

// The subtotal is derived here so that each cart line agrees with itself: item("Leche", 2.25, 3)
// carries 6.75. The quantity is cast because the product is taken in double.
ItemCarrito item(const QString& producto, double precio, qint64 cantidad) {
    return {producto, precio, cantidad, precio * static_cast<double>(cantidad)};
}

// Finalisation runs on either engine: the same cases on ventas.db and on a PostgreSQL server.
class VentaEnMotor : public PruebaMotor {
protected:
    // The defaults let a case name only the cart and the receipt type; cases that check the stored
    // user or date rely on "ana" and 2026-03-14 unless they pass their own.
    VentaRegistrada vender(const Carrito& carrito, TipoComprobante tipo, const QString& usuario = "ana",
                           const QString& fecha = "2026-03-14") {
        Conexion db = conectar();
        return registrar_venta(db, carrito, tipo, usuario, fecha);
    }
    // Returns -1 when the type has no row, which keeps "no series yet" apart from a counter of 0.
    // The keys in this table are lowercase, unlike the uppercase tipo_comprobante stored in
    // ventas.
    long long ultimo(const char* tipo) {
        Conexion db = conectar();
        Sentencia s = db.preparar(Sql("SELECT ultimo_numero FROM numeracion_comprobantes WHERE tipo = $1"));
        s.enlazar(1, tipo);
        return s.paso() ? s.entero(0) : -1;
    }
    // Reads a single row and has no ORDER BY, so it suits names held by one product only. Cases
    // with repeated names compare stocks() instead. A missing product gives -1.
    long long stock_de(const char* nombre) {
        Conexion db = conectar();
        Sentencia s = db.preparar(Sql("SELECT stock FROM productos WHERE nombre = $1"));
        s.enlazar(1, nombre);
        return s.paso() ? s.entero(0) : -1;
    }
    // "producto:cantidad:total" of every stored line in id order.
    QStringList lineas() {
        Conexion db = conectar();
        Sentencia s = db.preparar(Sql("SELECT producto, cantidad, total FROM ventas ORDER BY id"));
        QStringList textos;
        // Totals go through texto_real, so a whole amount keeps its decimal: two Pan at 1.5 read
        // back as "Pan:2:3.0".
        while (s.paso())
            textos << QStringLiteral("%1:%2:%3").arg(s.qtexto(0)).arg(s.entero(1)).arg(texto_real(s.real(2)));
        return textos;
    }
};

TEST_P(VentaEnMotor, BoletasYFacturasCuentanAparte) {
    producto("Pan", 1.5, 100);
    const Carrito carrito{item("Pan", 1.5, 1)};
    EXPECT_EQ(vender(carrito, TipoComprobante::Boleta).numero, "B001-00000001");
    EXPECT_EQ(ultimo("boleta"), 1);
    EXPECT_EQ(texto(Sql("SELECT serie FROM numeracion_comprobantes WHERE tipo = 'boleta'")), "B001");
    // The first factura gets number 1 although a boleta was already issued, because each type
    // advances its own row.
    EXPECT_EQ(vender(carrito, TipoComprobante::Factura).numero, "F001-00000001");
    EXPECT_EQ(vender(carrito, TipoComprobante::Boleta).numero, "B001-00000002");
    EXPECT_EQ(vender(carrito, TipoComprobante::Factura).numero, "F001-00000002");
    // A stored series text is kept as it is.
    sql(
        Sql("UPDATE numeracion_comprobantes SET serie = 'B777', ultimo_numero = 99999999 "
            "WHERE tipo = 'boleta'"));
    // The next number is 99999999 + 1 = 100000000. Eight digits are a minimum width, so the ninth
    // is kept, and the prefix comes from the stored row rather than from the initial B001.
    EXPECT_EQ(vender(carrito, TipoComprobante::Boleta).numero, "B777-100000000");
}

TEST_P(VentaEnMotor, BoletaDeTresLineasGuardaTresLineasConUnNumero) {
    producto("Pan", 1.5, 10);
    producto("Leche", 2.25, 10);
    // Pan appears twice on purpose: equal products must stay separate lines and not be merged into
    // one of quantity 3.
    const Carrito carrito{item("Pan", 1.5, 2), item("Leche", 2.25, 3), item("Pan", 1.5, 1)};
    const VentaRegistrada venta = vender(carrito, TipoComprobante::Boleta, "cajero");
    EXPECT_DOUBLE_EQ(venta.total, 3.0 + 6.75 + 1.5);
    // One count checks number, type, user and date together, so a line that differs in just one of
    // them lowers the result below 3.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas WHERE numero_comprobante = 'B001-00000001' AND "
                         "tipo_comprobante = 'BOLETA' AND usuario = 'cajero' AND fecha = '2026-03-14'")),
              3);
    EXPECT_EQ(lineas(), QStringList({"Pan:2:3.0", "Leche:3:6.75", "Pan:1:1.5"}));
    // The counter moves once per sale, not once per line.
    EXPECT_EQ(ultimo("boleta"), 1);
    // Two lines of the same product lower its stock once per line.
    EXPECT_EQ(stock_de("Pan"), 7);
    EXPECT_EQ(stock_de("Leche"), 7);
}

TEST_P(VentaEnMotor, VentaSinComprobanteNoTieneNumeroNiFilaDeSerie) {
    producto("Pan", 1.5, 10);
    const VentaRegistrada venta = vender({item("Pan", 1.5, 4)}, TipoComprobante::Ninguno);
    // A sale without a receipt returns an empty number but stores NULL, which the next query tests
    // with IS NULL. No numbering row may be created as a side effect either.
    EXPECT_TRUE(venta.numero.isEmpty());
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas WHERE tipo_comprobante = 'NINGUNO' AND "
                         "numero_comprobante IS NULL")),
              1);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM numeracion_comprobantes")), 0);
    EXPECT_EQ(stocks(), std::vector<long long>{6});
}

TEST_P(VentaEnMotor, StockCambiaEnCadaProductoDeEseNombreYEnNingunoSiNoEsta) {
    producto("Pan", 1.5, 10);
    producto("Pan", 1.5, 5);
    producto("pan", 1.5, 5);
    vender({item("Pan", 1.5, 2), item("Borrado", 9, 1)}, TipoComprobante::Ninguno);
    // Both "Pan" rows lose the full 2 units (10 to 8 and 5 to 3), while "pan" stays at 5 because
    // the name match is case-sensitive.
    EXPECT_EQ(stocks(), (std::vector<long long>{8, 3, 5}));
    // The sold line is kept even though no product of that name exists; only the stock update
    // finds nothing to change.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas WHERE producto = 'Borrado'")), 1);
}

TEST_P(VentaEnMotor, FalloAMitadDeVentaNoDejaNada) {
    producto("Pan", 1.5, 10);
    producto("Roto", 1.0, 10);
    // This sale sets the baseline the loop compares against: one stored line, stock 9 and boleta
    // counter 1. It also means boleta has a numbering row before the failure, while factura has
    // none.
    vender({item("Pan", 1.5, 1)}, TipoComprobante::Boleta);
    // The second line's insert fails after the first line was written.
    sql(
        Sql("CREATE TRIGGER falla BEFORE INSERT ON ventas WHEN NEW.producto = 'Roto' "
            "BEGIN SELECT RAISE(ABORT, 'disco lleno'); END",
            "CREATE FUNCTION falla() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.producto = 'Roto' THEN RAISE EXCEPTION 'disco lleno'; END IF; RETURN NEW; END $$; "
            "CREATE TRIGGER falla BEFORE INSERT ON ventas FOR EACH ROW EXECUTE FUNCTION falla()"));
    // The two types cover different rollbacks: boleta must undo an update of an existing counter,
    // factura must undo the creation of its row.
    for (TipoComprobante tipo : {TipoComprobante::Boleta, TipoComprobante::Factura}) {
        try {
            vender({item("Pan", 1.5, 2), item("Roto", 1.0, 1)}, tipo);
            // Reached only when the sale returns normally, so a swallowed database error fails the
            // case instead of passing unnoticed.
            ADD_FAILURE() << "la venta no falló";
        } catch (const SQLite::Exception& e) {
            // Each engine reports through its own exception type, so the handler also confirms
            // that the error came from the engine under test.
            EXPECT_EQ(motor(), Motor::SQLite) << e.what();
        } catch (const ErrorPostgres& e) {
            EXPECT_EQ(motor(), Motor::PostgreSQL) << e.what();
            EXPECT_NE(std::string(e.what()).find("disco lleno"), std::string::npos) << e.what();
        }
        EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas")), 1);
        EXPECT_EQ(stock_de("Pan"), 9);
        EXPECT_EQ(ultimo("boleta"), 1);
        // Still -1 after the factura attempt: the numbering row must vanish together with the
        // lines and the stock change.
        EXPECT_EQ(ultimo("factura"), -1);
    }
    // PostgreSQL requires the table name when dropping a trigger, hence the two texts.
    sql(Sql("DROP TRIGGER falla", "DROP TRIGGER falla ON ventas"));
    // The number follows directly on 1, which shows that the failed boleta used none up.
    EXPECT_EQ(vender({item("Pan", 1.5, 1)}, TipoComprobante::Boleta).numero, "B001-00000002");
}

TEST_P(VentaEnMotor, BorrarUnaLineaDevuelveSuStockYConservaLaSerie) {
    producto("Pan", 1.5, 10);
    producto("Pan", 1.5, 1);
    producto("Leche", 1.0, 10);
    // Each Pan line is taken from both Pan rows, so they end at 10 - 3 - 1 = 6 and 1 - 3 - 1 = -3,
    // with Leche at 8. Registering a sale does not stop at zero stock.
    vender({item("Pan", 1.5, 3), item("Leche", 1.0, 2), item("Pan", 1.5, 1)}, TipoComprobante::Boleta);
    Conexion db = conectar();
    // Id 1 is the first line, Pan with quantity 3. Giving it back turns 6, -3 and 8 into 9, 0 and
    // 8; the other two lines keep their receipt number.
    ASSERT_TRUE(eliminar_venta_por_id(db, 1));
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas WHERE numero_comprobante = 'B001-00000001'")), 2);
    // Every product of that name gets the quantity back, with no upper limit.
    EXPECT_EQ(stocks(), (std::vector<long long>{9, 0, 8}));
    // A repeated deletion finds no line and returns false, and it must not give the stock back a
    // second time.
    EXPECT_FALSE(eliminar_venta_por_id(db, 1));
    EXPECT_EQ(stocks(), (std::vector<long long>{9, 0, 8}));
    // A line whose product is gone is removed without touching any stock.
    sql(Sql("DELETE FROM productos WHERE nombre = 'Leche'"));
    ASSERT_TRUE(eliminar_venta_por_id(db, 2));
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas")), 1);
    // Deleting lines leaves the counter alone, so the next receipt is 2 and no number is reused.
    EXPECT_EQ(vender({item("Pan", 1.5, 1)}, TipoComprobante::Boleta).numero, "B001-00000002");
}

TEST(NumeroComprobante, RellenaAOchoCifrasYNuncaCorta) {
    // Each entry holds series, number and expected text. Padding fills up to eight digits, exactly
    // eight pass unchanged and nine are not cut. An empty series still leaves the hyphen.
    const std::vector<std::tuple<QString, qint64, QString>> casos = {
        {"B001", 1, "B001-00000001"},
        {"F001", 12345678, "F001-12345678"},
        {"B001", 123456789, "B001-123456789"},
        {"", 7, "-00000007"},
    };
    for (const auto& [serie, numero, esperado] : casos)
        EXPECT_EQ(formatear_numero_comprobante(serie, numero), esperado);
}

TEST(DatosCliente, FacturaPideTodosLosCamposYUnRucDeOnceCifras) {
    // Any single empty field yields this same notice with the complete list, not just the field
    // that is missing.
    const Aviso incompletos{
        Aviso::Tipo::Advertencia, "Datos incompletos",
        "Para emitir una FACTURA debe completar:\n\n- Nombre o Razón Social\n- RUC\n- Dirección"};
    const Aviso ruc_invalido{Aviso::Tipo::Advertencia, "RUC inválido",
                             "El RUC debe tener 11 dígitos numéricos."};
    struct Caso {
        TipoComprobante tipo;
        QString nombre, ruc, direccion;
        std::optional<Aviso> esperado;
    };
    // The RUC cases go one digit below and above eleven, then use eleven characters with a letter,
    // a hyphen or U+0663, an Arabic-Indic digit. That last one counts as a digit in Unicode, so
    // the check must accept ASCII digits only. Boleta and Ninguno skip the checks, even with "abc"
    // as RUC.
    const std::vector<Caso> casos = {
        {TipoComprobante::Factura, "Andes SpA", "20123456789", "Moneda 975", std::nullopt},
        {TipoComprobante::Factura, "", "20123456789", "Moneda 975", incompletos},
        {TipoComprobante::Factura, "Andes SpA", "", "Moneda 975", incompletos},
        {TipoComprobante::Factura, "Andes SpA", "20123456789", "", incompletos},
        {TipoComprobante::Factura, "Andes SpA", "2012345678", "Moneda 975", ruc_invalido},
        {TipoComprobante::Factura, "Andes SpA", "201234567890", "Moneda 975", ruc_invalido},
        {TipoComprobante::Factura, "Andes SpA", "2012345678A", "Moneda 975", ruc_invalido},
        {TipoComprobante::Factura, "Andes SpA", "2012345678-", "Moneda 975", ruc_invalido},
        {TipoComprobante::Factura, "Andes SpA", QString::fromUtf8("2012345678\u0663"), "Moneda 975",
         ruc_invalido},
        {TipoComprobante::Boleta, "", "", "", std::nullopt},
        {TipoComprobante::Ninguno, "", "abc", "", std::nullopt},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(validar_datos_cliente(c.tipo, c.nombre, c.ruc, c.direccion), c.esperado)
            << c.nombre.toStdString() << " / " << c.ruc.toStdString();
}

TEST_P(VentaEnMotor, LineaDelCarritoCompruebaCantidadNombreYStockDelCarrito) {
    producto("Café", 2.5, 4);
    producto("Agotado", 1.0, 0);
    const Aviso vacio{Aviso::Tipo::Advertencia, "Error", "Seleccione producto y cantidad"};
    const Aviso invalida{Aviso::Tipo::Error, "Error", "Cantidad inválida"};
    const Aviso no_existe{Aviso::Tipo::Error, "Error", "Producto no existe"};
    const Aviso sin_stock_4{Aviso::Tipo::Error, "Stock insuficiente", "Stock disponible: 4"};
    const Aviso sin_stock_0{Aviso::Tipo::Error, "Stock insuficiente", "Stock disponible: 0"};
    // With 3 of the 4 units already in the cart, one more is accepted and two are refused. The
    // notice still names the full stock of 4, not the remaining 1.
    const Carrito con_tres{item("Café", 2.5, 3)};
    struct Caso {
        Carrito carrito;
        QString producto, cantidad;
        std::optional<Aviso> aviso;
        // Compared only for accepted cases; the rejected ones carry 0 as filler.
        qint64 cantidad_item;
    };
    // The cases also fix the order of checks. An empty quantity is "vacio" but blanks are
    // "invalida", so emptiness is tested before trimming. "Nada" with a huge quantity reports the
    // missing product, so the lookup precedes the stock check. Product names are not trimmed. With
    // 3 in the cart, 9223372036854775807 would overflow a plain 64-bit sum and must still count as
    // too much.
    const std::vector<Caso> casos = {
        {{}, "Café", "3", std::nullopt, 3},
        {{}, "Café", " 3 ", std::nullopt, 3},
        {{}, "Café", "+2", std::nullopt, 2},
        {{}, "", "3", vacio, 0},
        {{}, "Café", "", vacio, 0},
        {{}, "Café", "   ", invalida, 0},
        {{}, "Café", "0", invalida, 0},
        {{}, "Café", "-1", invalida, 0},
        {{}, "Café", "2.5", invalida, 0},
        {{}, "Café", "dos", invalida, 0},
        // Digit groups with "_" are no quantity a person writes.
        {{}, "Café", "1_0", invalida, 0},
        {{}, "Café", "1_000_000_000_000_000_000_000", invalida, 0},
        {{}, "café", "1", no_existe, 0},
        {{}, "Café ", "1", no_existe, 0},
        {con_tres, "Café", "2", sin_stock_4, 0},
        {con_tres, "Café", "1", std::nullopt, 1},
        {con_tres, "Café", "9223372036854775807", sin_stock_4, 0},
        // Past 64 bits a positive number is still a quantity, and more than any stock.
        {{}, "Café", "99999999999999999999", sin_stock_4, 0},
        {{}, "Nada", "99999999999999999999", no_existe, 0},
        {{}, "Café", "-99999999999999999999", invalida, 0},
        {{}, "Agotado", "1", sin_stock_0, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.producto.toStdString() + " / " + c.cantidad.toStdString());
        const ResultadoAgregar r = preparar_item_carrito(c.carrito, c.producto, c.cantidad);
        EXPECT_EQ(r.aviso, c.aviso);
        // Exactly one of item and notice is present. The assertion ends the test on a mismatch,
        // since the checks below depend on it.
        ASSERT_EQ(r.item.has_value(), !c.aviso.has_value());
        if (r.item) {
            EXPECT_EQ(r.item->producto, c.producto);
            EXPECT_EQ(r.item->cantidad, c.cantidad_item);
            // The fixed 2.5 holds because every accepted case sells Café; an accepted case for
            // another product would need its own price.
            EXPECT_DOUBLE_EQ(r.item->precio, 2.5);
            EXPECT_DOUBLE_EQ(r.item->subtotal, 2.5 * static_cast<double>(c.cantidad_item));
        }
    }
}

TEST_P(VentaEnMotor, NombresEnOrdenBinarioYFiltroPorPrefijoUnicode) {
    for (const char* nombre : {"azúcar", "Zanahoria", "Ñandú", "Árbol", "arroz", "Agua"})
        producto(QString::fromUtf8(nombre), 1, 1);
    EXPECT_TRUE(existe_producto_exacto("Ñandú"));
    EXPECT_FALSE(existe_producto_exacto("ñandú"));
    const ListaProductos lista = preparar_lista_productos(cargar_nombres_productos());
    // Code point order puts ASCII capitals before lowercase letters and accented initials last,
    // with Á (U+00C1) before Ñ (U+00D1).
    EXPECT_EQ(lista.nombres, QStringList({"Agua", "Zanahoria", "arroz", "azúcar", "Árbol", "Ñandú"}));
    EXPECT_EQ(filtrar_productos(lista, ""), lista.nombres);
    // The prefix ignores case but not accents: "A" finds "arroz" yet leaves out "Árbol". The next
    // two checks show that case folding also covers ñ and Á.
    EXPECT_EQ(filtrar_productos(lista, "A"), QStringList({"Agua", "arroz", "azúcar"}));
    EXPECT_EQ(filtrar_productos(lista, "ñ"), QStringList({"Ñandú"}));
    EXPECT_EQ(filtrar_productos(lista, "ÁR"), QStringList({"Árbol"}));
    EXPECT_TRUE(filtrar_productos(lista, "xyz").isEmpty());
}

// Keeps the order of the rows, so one list comparison checks both the wording and the sorting.
QStringList textos(const std::vector<FilaVenta>& filas) {
    QStringList lineas;
    for (const FilaVenta& f : filas) lineas << texto_linea_venta(f);
    return lineas;
}

TEST_P(VentaEnMotor, ListadoMuestraLoMasNuevoPrimeroYElNumeroSoloSiLoHay) {
    EXPECT_TRUE(leer_ventas().empty());
    producto("Pan", 1.5, 10);
    registrar_venta({item("Pan", 1.5, 2)}, TipoComprobante::Ninguno, "ana", "2026-03-13");
    // The prices 0.1 and 1e16 exercise number formatting: the first must print in its short form
    // and the second as 1e+16.
    registrar_venta({item("Pan", 0.1, 1), item("Pan", 1e16, 1)}, TipoComprobante::Boleta, "luis",
                    "2026-03-14");
    // Leaves date, user and number unset, so the listing shows a dash for the first two and omits
    // the number. The next insert stores empty strings instead: its user prints as nothing, and
    // its empty number is omitted as well.
    sql(Sql("INSERT INTO ventas (producto, precio_venta, cantidad, total) VALUES ('Viejo', 10, 1, 10)"));
    sql(Sql(
        "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, numero_comprobante) "
        "VALUES ('Vacío', 2, 1, 2, '2026-03-14', '', '')"));

    const std::vector<FilaVenta> todas = leer_ventas();
    EXPECT_EQ(
        textos(todas),
        QStringList(
            {"2026-03-14 | Vacío | Precio: 2.0 | Cantidad: 1 | Total: 2.0 | Usuario: ",
             "— | Viejo | Precio: 10.0 | Cantidad: 1 | Total: 10.0 | Usuario: —",
             "2026-03-14 | Pan | Precio: 1e+16 | Cantidad: 1 | Total: 1e+16 | B001-00000001 | Usuario: luis",
             "2026-03-14 | Pan | Precio: 0.1 | Cantidad: 1 | Total: 0.1 | B001-00000001 | Usuario: luis",
             "2026-03-13 | Pan | Precio: 1.5 | Cantidad: 2 | Total: 3.0 | Usuario: ana"}));
    std::vector<qint64> ids;
    for (const FilaVenta& f : todas) ids.push_back(f.id);
    // Order follows the id, not the date: the undated row 4 stays between rows 5 and 3.
    EXPECT_EQ(ids, (std::vector<qint64>{5, 4, 3, 2, 1}));

    const std::vector<FilaVenta> dia = leer_ventas("2026-03-13");
    // Must stop the test on a wrong size, because the next line indexes the first element.
    ASSERT_EQ(dia.size(), 1u);
    EXPECT_EQ(dia[0].id, 1);
    // Rows 2, 3 and 5 carry this date; the undated row 4 belongs to no day.
    EXPECT_EQ(leer_ventas("2026-03-14").size(), 3u);
    EXPECT_TRUE(leer_ventas("2026-03-15").empty());
    // The whole text is compared as one date value, so it matches nothing. Were it pasted into the
    // SQL, the OR would return every row.
    EXPECT_TRUE(leer_ventas("2026-03-13' OR '1'='1").empty());
}

// TEST_P cases run only through an instantiation, so this line gives every VentaEnMotor case its
// engines. The plain TEST cases above need no database and run once.
INSTANCIAR_EN_LOS_DOS_MOTORES(VentaEnMotor);

}  // namespace
