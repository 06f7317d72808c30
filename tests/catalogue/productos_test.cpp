/*
 * Tests the product catalogue from the bottom up: the ordering and the line format first, then the
 * queries for searches, duplicate names and barcodes, and last the window driven through its own
 * widgets. The TEST_P bodies run on both engines, so an expectation has to hold for SQLite and
 * PostgreSQL alike. A window test stores the rows it needs, calls abrir(), then types and clicks,
 * and compares the list lines, the rows read back from the table and the messages held in
 * dialogos_guion. Those messages pile up, so a test empties the record before it expects a single
 * new one.
 */
#include "catalogue/productos.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "apoyo/apoyo.h"
#include "apoyo/motores.h"
#include "catalogue/codigos_barras.h"
#include "store/almacen.h"
#include "store/errores.h"
#include "store/permisos.h"

namespace {

// Keeps the order of the vector, so comparing two of these lists checks the order as well as the
// content.
QStringList nombres(const std::vector<Producto>& productos) {
    QStringList lista;
    for (const Producto& p : productos) lista << p.nombre;
    return lista;
}

// Ids count up from 1 in the order given, so input order is id order. Price and stock are the same
// throughout, which leaves the name and the position as the only differences between two products.
std::vector<Producto> de_nombres(const QStringList& lista) {
    std::vector<Producto> productos;
    qint64 id = 1;
    for (const QString& n : lista) productos.push_back({id++, n, 1.0, 1});
    return productos;
}

TEST(OrdenProductos, MinusculasUnicodeEnOrdenDePuntosDeCodigoYEstable) {
    struct Caso {
        QStringList entrada;
        QStringList esperado;
    };
    // Keys are lower-cased names compared by code point, with no alphabet rules. "Ábaco" follows
    // "zanahoria" because á is U+00E1 and z is U+007A; " pan" comes first because a blank is
    // U+0020 and 7 is U+0037. "ñame" precedes "Ñandú" because both start with ñ, then a, and m is
    // less than n.
    const std::vector<Caso> casos = {
        {{"banana", "Apple", "cereza"}, {"Apple", "banana", "cereza"}},
        {{"Ábaco", "zanahoria"}, {"zanahoria", "Ábaco"}},
        {{"pan", " pan", "7up", "Pan"}, {" pan", "7up", "pan", "Pan"}},  // equal keys keep id order
        {{"Pan", "pan"}, {"Pan", "pan"}},
        {{"Ñandú", "ñame", "oca"}, {"oca", "ñame", "Ñandú"}},
        // U+FB00 sorts before U+1D49C by code point, although its UTF-16 unit is larger.
        {{QString::fromUcs4(U"\U0001D49C"), QString::fromUcs4(U"\uFB00")},
         {QString::fromUcs4(U"\uFB00"), QString::fromUcs4(U"\U0001D49C")}},
    };
    for (const Caso& caso : casos) {
        std::vector<Producto> productos = de_nombres(caso.entrada);
        // Sorts in place, so the same vector is read again for the comparison.
        ordenar_por_nombre(productos);
        EXPECT_EQ(nombres(productos), caso.esperado) << caso.entrada.join(",").toStdString();
    }
}

// A whole price keeps its ".0" while the stock prints as an integer with its sign. The window
// tests look lines up by this exact format, so changing it here means changing their texts too.
TEST(LineaProducto, PrecioRealYStockEntero) {
    EXPECT_EQ(linea_producto({1, "Pan", 2.5, 30}), QStringLiteral("Pan | Precio: 2.5 | Stock: 30"));
    EXPECT_EQ(linea_producto({1, "Sal", 3.0, -3}), QStringLiteral("Sal | Precio: 3.0 | Stock: -3"));
}

// The search and the duplicate test read the same on both engines: SQLite's LIKE and LOWER.
class DatosProductos : public PruebaMotor {};

// The typed text acts as a LIKE pattern that may match anywhere in the name. In "a_c" the
// underscore stands for exactly one character, so "abc" and "aXc" match and "ac" does not; "0%o"
// finds "50% off" because the percent sign spans the "% " in between. Case is ignored for A to Z
// alone: "PAN" finds "pan", but "ñ" does not find "Ñandú".
TEST_P(DatosProductos, BusquedaConLikeDeSqlite) {
    // The order of insertion gives the order of ids, which the expected lists follow.
    for (const char* n : {"abc", "aXc", "pan", "Ñandú", "Panadería", "50% off", "ac", "C:\\dir"})
        producto(QString::fromUtf8(n), 1.0, 1);
    struct Caso {
        const char* texto;
        QStringList esperado;  // id order
    };
    const std::vector<Caso> casos = {
        {"a_c", {"abc", "aXc"}},
        {"PAN", {"pan", "Panadería"}},
        {"ñ", {}},
        {"Ñ", {"Ñandú"}},
        {"%", {"abc", "aXc", "pan", "Ñandú", "Panadería", "50% off", "ac", "C:\\dir"}},
        {"", {"abc", "aXc", "pan", "Ñandú", "Panadería", "50% off", "ac", "C:\\dir"}},
        {"0%o", {"50% off"}},
        {"zzz", {}},
        // A backslash is an ordinary character, not an escape.
        {"\\d", {"C:\\dir"}},
        {"\\", {"C:\\dir"}},
    };
    for (const Caso& caso : casos)
        EXPECT_EQ(nombres(buscar_productos(QString::fromUtf8(caso.texto))), caso.esperado) << caso.texto;
}

// Case folding covers A to Z and nothing else. "ÑANDú" equals the stored "Ñandú" because A, N and
// D fold while Ñ is already the same; "ñandú" differs in its first letter, which is not folded,
// and so counts as a new name.
TEST_P(DatosProductos, DuplicadoPliegaSoloAaZ) {
    producto("Pan", 1.0, 1);
    producto("Ñandú", 1.0, 1);
    EXPECT_TRUE(existe_producto_con_nombre("pan"));
    EXPECT_TRUE(existe_producto_con_nombre("PAN"));
    EXPECT_FALSE(existe_producto_con_nombre("ñandú"));
    EXPECT_TRUE(existe_producto_con_nombre("ÑANDú"));
    // The comparison does not trim, so a trailing blank makes a different name. Blanks are dropped
    // when a product is added through the window, as the refusal of " Pan" further down shows.
    EXPECT_FALSE(existe_producto_con_nombre("Pan "));
}

// A scanned code leads to its product as the cart needs it; a code left behind by a deleted product
// leads nowhere and may be given again.
TEST_P(DatosProductos, ProductoDeUnCodigoYCodigoSinDueno) {
    producto("Arroz", 4.25, 40);
    // Relies on the product just stored having id 1. No product has id 42, which makes 999 the
    // code without an owner.
    sql(Sql("INSERT INTO codigos_barras (codigo, producto_id) VALUES ('775', 1), ('999', 42)"));
    const std::optional<ProductoDeCodigo> arroz = producto_de_codigo("775");
    ASSERT_TRUE(arroz);
    EXPECT_EQ(arroz->id, 1);
    EXPECT_EQ(arroz->nombre, "Arroz");
    EXPECT_EQ(arroz->precio, 4.25);
    EXPECT_EQ(arroz->stock, 40);
    EXPECT_FALSE(producto_de_codigo("999"));
    // A code has to match whole: "77" is the start of 775 and still finds nothing.
    EXPECT_FALSE(producto_de_codigo("77"));
    // An ownerless code is handed over as if it were new, with Agregado rather than
    // DeOtroProducto, although its row was already in the table.
    EXPECT_EQ(agregar_codigo(1, "999").estado, ResultadoCodigo::Estado::Agregado);
    EXPECT_EQ(leer_codigos(1), QStringList({"775", "999"}));
    EXPECT_TRUE(quitar_codigo(1, "775"));
    // The second removal finds no such code on the product and returns false, so callers can tell
    // a real removal from one that changed nothing.
    EXPECT_FALSE(quitar_codigo(1, "775"));
    EXPECT_EQ(leer_codigos(1), QStringList({"999"}));
}

// One till is adding "Pan" and giving code 775 to Arroz; another till, at that moment, adds "PAN"
// and gives 775 to Café. The second waits for the first to commit, then finds the name taken and
// the code held, instead of adding both.
TEST_P(DatosProductos, OtraCajaEsperaYVeElNombreYElCodigoDeLaPrimera) {
    producto("Arroz", 1.0, 1);
    producto("Café", 1.0, 1);
    // A connection of its own plays the first till; the other till's calls run in other threads.
    Conexion primera = conectar();
    // Kept in an optional so that it can be ended halfway through the test with reset(). It is
    // declared after the connection it uses and is therefore destroyed before it.
    std::optional<Transaccion> suya(std::in_place, primera);
    // Comes inside the open transaction and ahead of both writes. From here on the other till has
    // to wait for the commit.
    reservar_catalogo(primera);
    primera.preparar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ('Pan', 1, 1)")).ejecutar();
    ASSERT_EQ(asignar_codigo(primera, 1, "775").estado, ResultadoCodigo::Estado::Agregado);

    // An empty optional means that the action never finished, which a plain bool could not tell
    // from an answer of false. Each result is written by one thread and read after that thread is
    // joined; fallo is shared by both, hence the mutex.
    std::optional<bool> nuevo;
    std::optional<ResultadoCodigo> codigo;
    QString fallo;
    std::mutex guarda;
    // Runs one action of the second till in its own thread. An exception that left the thread
    // would end the whole program, so its text is gathered in fallo instead. The action is
    // captured by copy because the parameter is gone once this lambda returns, but what it refers
    // to lives in the test body, so the threads must be joined before the body ends.
    auto caja = [&](auto accion) {
        return std::thread([&fallo, &guarda, accion] {
            try {
                accion();
            } catch (const std::exception& e) {
                const std::lock_guard cerrojo(guarda);
                fallo += texto_error(e);
            }
        });
    };
    // "PAN" differs from the first till's "Pan" in case alone, so this also checks that the
    // duplicate test runs after the wait and folds case.
    std::thread nombre_caja = caja([&] { nuevo = guardar_producto_nuevo("PAN", 2.0, 2); });
    std::thread codigo_caja = caja([&] { codigo = agregar_codigo(2, "775"); });
    // Both must be waiting for the first till before it commits.
    if (motor() == Motor::PostgreSQL) {
        // Counts the sessions of this database that are blocked on a lock. The view belongs to
        // PostgreSQL, so the query is asked in this branch alone.
        const Sql esperando{"",
                            "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                            "datname = current_database()"};
        // Polls for up to 500 times 10 ms, about five seconds, and stops as soon as both threads
        // are blocked. Committing earlier would let them run after the first till, and the wait
        // would go untested.
        for (int i = 0; i < 500 && entero(esperando) < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(entero(esperando), 2);
    } else {
        // There is no such view here, so a fixed pause gives both threads time to reach the wait.
        // A thread that starts late still gets the same answers, since it then finds the rows
        // already committed.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The commit has to come before the joins: both threads wait for it, and joining first would
    // block for as long as they do.
    suya->confirmar();
    suya.reset();
    nombre_caja.join();
    codigo_caja.join();
    // Asserted after both joins, because a failed ASSERT leaves the body at once and destroying a
    // thread that was not joined ends the program.
    ASSERT_TRUE(fallo.isEmpty()) << fallo.toStdString();
    ASSERT_TRUE(nuevo && codigo);
    EXPECT_FALSE(*nuevo);
    EXPECT_EQ(codigo->estado, ResultadoCodigo::Estado::DeOtroProducto);
    EXPECT_EQ(codigo->otro_producto, "Arroz");
    // Arroz, Café and the first till's Pan; a fourth row would mean that "PAN" got in as well.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM productos")), 3);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(DatosProductos);

// The window driven through its widgets, on either engine.
class VentanaProductosPrueba : public PruebaMotor {
protected:
    // Call it after storing the rows that the list should show. The user is inserted if absent, so
    // the statement can run again without adding a second admin. It returns void because the
    // ASSERT macros need that.
    void abrir() {
        // The opening checks the user's flag, as every window's does.
        sql(Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) SELECT 'admin', 'x', 'Administrador', "
                "'{\"productos\": true, \"stock\": true}' WHERE NOT EXISTS (SELECT 1 FROM usuarios WHERE usuario = 'admin')"));
        ventana.reset(ventana_productos("admin"));
        ASSERT_TRUE(ventana);
        lista = ventana->findChild<QListView*>("lista_productos");
        ASSERT_TRUE(lista);
    }
    // The name must be the object name of a line edit in the window: findChild gives null for an
    // unknown one, and callers use the result without checking it.
    QLineEdit* entrada(const char* nombre) { return ventana->findChild<QLineEdit*>(nombre); }
    void escribir(const QString& nombre, const QString& precio, const QString& stock) {
        entrada("entrada_nombre")->setText(nombre);
        entrada("entrada_precio")->setText(precio);
        entrada("entrada_stock")->setText(stock);
    }
    // Sends a real press and release rather than calling the slot, so a disabled button would
    // ignore it just as it does for a user.
    void pulsar(const char* boton) {
        auto* b = ventana->findChild<QPushButton*>(boton);
        ASSERT_TRUE(b) << boton;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QStringList lineas() const {
        QStringList texto;
        for (int i = 0; i < lista->model()->rowCount(); ++i)
            texto << lista->model()->index(i, 0).data().toString();
        return texto;
    }
    // Finds the line by its exact text and takes the first when several are equal. Making it the
    // current one is what fills the fields and the codes list. The text includes price and stock,
    // so after a change the product must be looked up by its new line.
    void seleccionar(const QString& linea) {
        const int fila = lineas().indexOf(linea);
        ASSERT_GE(fila, 0) << linea.toStdString();
        lista->setCurrentIndex(lista->model()->index(fila, 0));
    }
    // Reads through a connection of its own, so it sees what the window has committed rather than
    // what it shows. Rows come in id order, not in list order, and a whole price loses its
    // decimals: 3.0 reads "3".
    QStringList guardados() {
        QStringList filas;
        Conexion db = conectar();
        Sentencia consulta = db.preparar(Sql("SELECT nombre, precio, stock FROM productos ORDER BY id"));
        while (consulta.paso())
            filas << consulta.qtexto(0) + "/" + QString::number(consulta.real(1)) + "/" +
                         QString::number(consulta.entero(2));
        return filas;
    }

    std::unique_ptr<QWidget> ventana;
    // Belongs to the window and is valid as long as ventana holds it.
    QListView* lista = nullptr;
};

TEST_P(VentanaProductosPrueba, ControlesEnSuSitioYListaDeDiezLineas) {
    // Twelve rows, more than the ten lines expected, so that an eleventh would show if the list
    // were too tall. Two-digit names from p00 to p11 keep the list in the order of insertion.
    for (int i = 0; i < 12; ++i) producto(QStringLiteral("p%1").arg(i, 2, 10, QChar('0')), 1.0, 1);
    abrir();
    EXPECT_EQ(ventana->size(), QSize(585, 485));
    const struct {
        const char* nombre;
        const char* texto;
        QPoint sitio;
    } botones[] = {{"boton_agregar", "➕ Agregar", {20, 196}},
                   {"boton_limpiar", "🧹 Limpiar", {206, 196}},
                   {"boton_modificar", "✏️ Modificar", {392, 196}},
                   {"boton_buscar", "🔍 Buscar", {432, 102}},
                   {"boton_importar", "📥 Importar desde Excel", {392, 151}},
                   {"boton_eliminar", "🗑 Eliminar producto", {352, 435}}};
    for (const auto& b : botones) {
        auto* boton = ventana->findChild<QPushButton*>(b.nombre);
        ASSERT_TRUE(boton) << b.nombre;
        EXPECT_EQ(boton->text(), QString::fromUtf8(b.texto));
        EXPECT_EQ(boton->pos(), b.sitio) << b.nombre;
        EXPECT_LE(boton->geometry().right(), 585) << b.nombre;
    }
    EXPECT_EQ(entrada("entrada_nombre")->pos(), QPoint(100, 76));
    EXPECT_EQ(entrada("entrada_precio")->pos(), QPoint(100, 116));
    EXPECT_EQ(entrada("entrada_stock")->pos(), QPoint(100, 156));
    EXPECT_EQ(entrada("entrada_buscar")->pos(), QPoint(432, 76));
    EXPECT_EQ(lista->pos(), QPoint(20, 246));
    // Ten whole lines and not a pixel of an eleventh.
    const int alto_linea = lista->visualRect(lista->model()->index(0, 0)).height();
    // The viewport leaves out the frame, so its height is exactly what the lines can use.
    EXPECT_EQ(lista->viewport()->height(), 10 * alto_linea);
}

// The codes field: scanned codes (Enter ends each) go to the selected product; one held by another
// product is refused; a code picked from the field's list is removed. A rename keeps the codes.
TEST_P(VentanaProductosPrueba, CodigosSeEscaneanSeListanYSeQuitan) {
    producto("Arroz", 4.2, 40);
    producto("Café", 19.99, 4);
    abrir();
    auto* codigos = ventana->findChild<QComboBox*>("combo_codigos");
    ASSERT_TRUE(codigos);
    // Beside the delete button, on its line, without touching it.
    EXPECT_EQ(codigos->y(), 435);
    EXPECT_LE(hijo<QPushButton>(ventana, "boton_quitar_codigo")->geometry().right(),
              hijo<QPushButton>(ventana, "boton_eliminar")->x());
    // Does what a scanner does: types the code and ends with Enter. setText replaces whatever a
    // refused code left in the field, so two scans never run together.
    auto escanear = [&](const QString& codigo) {
        codigos->setFocus();
        codigos->lineEdit()->setText(codigo);
        QTest::keyClick(codigos, Qt::Key_Return);
    };
    auto lista_codigos = [&] {
        QStringList lista;
        for (int i = 0; i < codigos->count(); ++i) lista << codigos->itemText(i);
        return lista;
    };
    // Nothing is selected yet, so the code has no product to go to and is refused.
    escanear("7750001");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", "Seleccione un producto");
    dialogos_guion.limpiar();

    seleccionar("Arroz | Precio: 4.2 | Stock: 40");
    escanear("7750001");
    // Blanks around a code are dropped, so this one is stored as 7750002. A blank inside makes the
    // next one invalid, and its warning must be the only message of the three scans.
    escanear(" 7750002 ");
    escanear("7750 003");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error",
                                 "Escanee o escriba un código sin espacios");
    dialogos_guion.limpiar();
    EXPECT_EQ(lista_codigos(), QStringList({"7750001", "7750002"}));
    EXPECT_EQ(codigos->currentText(), "7750 003");  // kept, to be corrected

    seleccionar("Café | Precio: 19.99 | Stock: 4");
    // The list of codes follows the selection: Café has none, and those of Arroz must not linger.
    EXPECT_TRUE(lista_codigos().isEmpty());
    escanear("7750001");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", "El código 7750001 ya pertenece a Arroz");
    dialogos_guion.limpiar();

    // A rename keeps them.
    seleccionar("Arroz | Precio: 4.2 | Stock: 40");
    entrada("entrada_nombre")->setText("Arroz extra");
    pulsar("boton_modificar");
    // Drops the message of the rename, so that the later check for no message speaks of the
    // removal alone.
    dialogos_guion.limpiar();
    seleccionar("Arroz extra | Precio: 4.2 | Stock: 40");
    EXPECT_EQ(lista_codigos(), QStringList({"7750001", "7750002"}));
    codigos->setCurrentIndex(0);
    pulsar("boton_quitar_codigo");
    dialogos_guion.esperar_ninguno();
    EXPECT_EQ(lista_codigos(), QStringList({"7750002"}));
    // Text that is not one of the product's codes removes nothing, which the query below confirms:
    // 7750002 is still there.
    codigos->setEditText("no-es-suyo");
    pulsar("boton_quitar_codigo");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", "Elija un código del producto");
    // The engines name this aggregate differently, so both texts are given, SQLite's first. One
    // code is left, so neither the order nor the separator matters.
    EXPECT_EQ(texto(Sql("SELECT group_concat(codigo) FROM codigos_barras",
                        "SELECT string_agg(codigo, ',') FROM codigos_barras")),
              "7750002");
}

// A stored name longer than a line edit takes by default fills "Nombre" whole.
TEST_P(VentanaProductosPrueba, NombresDeCualquierLargo) {
    // A QLineEdit cuts its text at 32767 characters unless told otherwise. Modify stores what the
    // field holds, so a name cut here would be written back short.
    const QString largo = QString(40000, QLatin1Char('n'));
    producto(largo, 1.0, 1);
    abrir();
    lista->setCurrentIndex(lista->model()->index(0, 0));
    EXPECT_EQ(entrada("entrada_nombre")->text().size(), 40000);
}

TEST_P(VentanaProductosPrueba, AgregarRecortaElNombreYRechazaDuplicados) {
    producto("Ñandú", 9.0, 1);
    abrir();
    escribir("  Pan  ", "3", " 7 ");
    pulsar("boton_agregar");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "OK", "Producto agregado");
    EXPECT_EQ(guardados(), (QStringList{"Ñandú/9/1", "Pan/3/7"}));
    // The list is ordered by name while guardados() follows the ids: Pan was added second but is
    // shown first, as p sorts before ñ.
    EXPECT_EQ(lineas(), (QStringList{"Pan | Precio: 3.0 | Stock: 7", "Ñandú | Precio: 9.0 | Stock: 1"}));
    EXPECT_EQ(entrada("entrada_nombre")->text(), "");

    for (const char* repetido : {"pan", "PAN", " Pan"}) {
        dialogos_guion.limpiar();
        escribir(repetido, "1", "1");
        pulsar("boton_agregar");
        dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error",
                                     "Ya existe un producto con ese nombre");
        EXPECT_EQ(entrada("entrada_nombre")->text(), repetido);  // fields keep their content
    }
    dialogos_guion.limpiar();
    // Accepted beside "Ñandú", since the duplicate test does not fold Ñ.
    escribir("ñandú", "1", "1");
    pulsar("boton_agregar");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "OK", "Producto agregado");
    EXPECT_EQ(guardados().size(), 3);
}

TEST_P(VentanaProductosPrueba, ValidacionDeCamposAlAgregar) {
    abrir();
    struct Caso {
        const char *nombre, *precio, *stock;
        TipoMensaje tipo;
        const char* texto;
    };
    // The empty test comes before the number test and does not trim: a price of " " counts as
    // filled in and then fails as a number. A price needs a point, not a comma, and a stock of
    // "5.0" is not an integer. The two longest values lie just one step outside the signed 64-bit
    // range.
    const std::vector<Caso> casos = {
        {"", "1", "1", TipoMensaje::Advertencia, "Complete todos los campos"},
        {"Sal", "", "1", TipoMensaje::Advertencia, "Complete todos los campos"},
        {"Sal", "1", "", TipoMensaje::Advertencia, "Complete todos los campos"},
        {"Sal", "12,5", "1", TipoMensaje::Error, "Precio o stock inválido"},
        {"Sal", "1", "5.0", TipoMensaje::Error, "Precio o stock inválido"},
        {"Sal", " ", "1", TipoMensaje::Error, "Precio o stock inválido"},
        // Beyond the 64-bit stock column: refused instead of failing silently.
        {"Sal", "1", "9223372036854775808", TipoMensaje::Error, "Precio o stock inválido"},
        {"Sal", "1", "-9223372036854775809", TipoMensaje::Error, "Precio o stock inválido"},
    };
    for (const Caso& caso : casos) {
        dialogos_guion.limpiar();
        escribir(caso.nombre, caso.precio, caso.stock);
        pulsar("boton_agregar");
        dialogos_guion.esperar_unico(caso.tipo, "Error", caso.texto);
    }
    EXPECT_TRUE(guardados().isEmpty());

    // Extremes that fit are stored; a blank-only name passes the emptiness test and is stored empty.
    dialogos_guion.limpiar();
    // The price may use an exponent, so 1e3 is stored as 1000, and the stock is the lowest value
    // that 64 bits hold.
    escribir("   ", "1e3", "-9223372036854775808");
    pulsar("boton_agregar");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "OK", "Producto agregado");
    EXPECT_EQ(guardados(), (QStringList{"/1000/-9223372036854775808"}));
    dialogos_guion.limpiar();
    // Trims to the same empty name as the row just stored, so it is refused as a duplicate.
    escribir(" ", "1", "1");
    pulsar("boton_agregar");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", "Ya existe un producto con ese nombre");
}

TEST_P(VentanaProductosPrueba, NombresConSeparadoresSeTratanComoCualquierOtro) {
    producto("Té", 1.0, 1);
    producto("Té | Precio: 1.0 | Stock: 1", 2.0, 2);
    producto("Té | Precio: 1.0", 3.0, 3);
    abrir();
    // This line cannot be taken apart by its text: cutting at the first " | Precio: " would give
    // "Té" and a price of 1.0. The fields must come from the product itself.
    seleccionar("Té | Precio: 1.0 | Precio: 3.0 | Stock: 3");
    EXPECT_EQ(entrada("entrada_nombre")->text(), "Té | Precio: 1.0");
    EXPECT_EQ(entrada("entrada_precio")->text(), "3.0");
    EXPECT_EQ(entrada("entrada_stock")->text(), "3");

    entrada("entrada_stock")->setText("30");
    pulsar("boton_modificar");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "OK", "Producto modificado correctamente");
    EXPECT_EQ(guardados(),
              (QStringList{"Té/1/1", "Té | Precio: 1.0 | Stock: 1/2/2", "Té | Precio: 1.0/3/30"}));

    dialogos_guion.limpiar();
    // This name is, letter for letter, the whole list line of the first product, so the delete
    // must remove the second row and leave "Té" alone.
    seleccionar("Té | Precio: 1.0 | Stock: 1 | Precio: 2.0 | Stock: 2");
    pulsar("boton_eliminar");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "OK", "Producto eliminado");
    EXPECT_EQ(guardados(), (QStringList{"Té/1/1", "Té | Precio: 1.0/3/30"}));
    // Delete leaves the fields as they were.
    EXPECT_EQ(entrada("entrada_nombre")->text(), "Té | Precio: 1.0 | Stock: 1");
}

// Unlike adding, modifying neither trims the name nor refuses one already in use. Both modify and
// delete reach their rows by name, so products that share one change or go together.
TEST_P(VentanaProductosPrueba, ModificarEscribeElNombreTalCualYActuaSobreTodosLosHomonimos) {
    producto("arroz", 1.0, 1);
    producto("Bebida", 2.0, 2);
    abrir();
    seleccionar("Bebida | Precio: 2.0 | Stock: 2");
    entrada("entrada_nombre")->setText(" zumo");
    pulsar("boton_modificar");
    EXPECT_EQ(guardados(), (QStringList{"arroz/1/1", " zumo/2/2"}));
    // The kept blank sorts before any letter, so the line moves to the top.
    EXPECT_EQ(lineas().first(), " zumo | Precio: 2.0 | Stock: 2");

    // Renaming onto another product's name gives two lines; either then acts on both.
    seleccionar(" zumo | Precio: 2.0 | Stock: 2");
    entrada("entrada_nombre")->setText("arroz");
    pulsar("boton_modificar");
    EXPECT_EQ(lineas(), (QStringList{"arroz | Precio: 1.0 | Stock: 1", "arroz | Precio: 2.0 | Stock: 2"}));
    seleccionar("arroz | Precio: 1.0 | Stock: 1");
    entrada("entrada_precio")->setText("5");
    pulsar("boton_modificar");
    // Both rows take all the values in the fields: the second had price 2 and stock 2 and now has
    // 5 and 1.
    EXPECT_EQ(guardados(), (QStringList{"arroz/5/1", "arroz/5/1"}));
    seleccionar("arroz | Precio: 5.0 | Stock: 1");
    dialogos_guion.limpiar();
    pulsar("boton_eliminar");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "OK", "Producto eliminado");
    EXPECT_TRUE(guardados().isEmpty());
}

TEST_P(VentanaProductosPrueba, SinSeleccionNoSeModificaNiElimina) {
    producto("Pan", 1.0, 1);
    abrir();
    // The fields are valid, so the missing selection is the one reason left to refuse.
    escribir("Otro", "1", "1");
    pulsar("boton_modificar");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", "Seleccione un producto a modificar");
    dialogos_guion.limpiar();
    pulsar("boton_eliminar");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", "Seleccione un producto");
    EXPECT_EQ(guardados(), QStringList{"Pan/1/1"});

    // A bad price on modify is caught before anything is written.
    seleccionar("Pan | Precio: 1.0 | Stock: 1");
    entrada("entrada_precio")->setText("abc");
    dialogos_guion.limpiar();
    pulsar("boton_modificar");
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Error", "Precio o stock inválido");
    EXPECT_EQ(guardados(), QStringList{"Pan/1/1"});
}

TEST_P(VentanaProductosPrueba, BuscarYVolverALaListaCompleta) {
    for (const char* n : {"pan", "Ñandú", "abc", "Leche"}) producto(n, 1.0, 1);
    abrir();
    // The search trims the text and ignores the case of A to Z, so this finds "pan".
    hijo<QLineEdit>(ventana, "entrada_buscar")->setText("  PAN ");
    pulsar("boton_buscar");
    dialogos_guion.esperar_ninguno();
    EXPECT_EQ(lineas(), QStringList{"pan | Precio: 1.0 | Stock: 1"});

    // Finds nothing although "Ñandú" is stored; the list is emptied and a message says so.
    hijo<QLineEdit>(ventana, "entrada_buscar")->setText("ñ");
    pulsar("boton_buscar");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Buscar", "No se encuentra el producto");
    EXPECT_TRUE(lineas().isEmpty());

    dialogos_guion.limpiar();
    hijo<QLineEdit>(ventana, "entrada_buscar")->setText("a_c");
    pulsar("boton_buscar");
    EXPECT_EQ(lineas(), QStringList{"abc | Precio: 1.0 | Stock: 1"});
    escribir("Queso", "2", "2");
    pulsar("boton_agregar");
    // Adding goes back to the full list, the four products and Queso, even though the search field
    // still holds "a_c".
    EXPECT_EQ(lineas().size(), 5);

    pulsar("boton_limpiar");
    EXPECT_EQ(entrada("entrada_nombre")->text(), "");
    EXPECT_EQ(hijo<QLineEdit>(ventana, "entrada_buscar")->text(), "a_c");
}

// A refused change says so and keeps what was typed; a failed search ends without a message.
TEST_P(VentanaProductosPrueba, FalloDeLaBaseAvisaAlEscribirYCallaAlBuscar) {
    producto("Pan", 1.0, 1);
    abrir();
    seleccionar("Pan | Precio: 1.0 | Stock: 1");
    // Takes the table away while the window is open, so whatever the buttons do next fails in the
    // database.
    sql(Sql("ALTER TABLE productos RENAME TO otra"));
    // Pan stays selected, so modify and delete get past their selection check and reach the
    // database. The fields are filled again in each round so that the check on the name does not
    // depend on the button before.
    for (const char* boton : {"boton_agregar", "boton_modificar", "boton_eliminar", "boton_buscar"}) {
        escribir("Sal", "1", "1");
        pulsar(boton);
        EXPECT_EQ(entrada("entrada_nombre")->text(), "Sal") << boton;
    }
    // Four clicks and three messages: the search stays silent. They come in the order of the
    // buttons, which is how the texts below are matched, and a wrong count stops the test before
    // it indexes past the end.
    ASSERT_EQ(dialogos_guion.mensajes.size(), 3u);
    const char* esperados[] = {"No se pudo agregar el producto:\nA la base de datos le falta la tabla «productos»: no es la base de datos de esta versión del programa o está incompleta.",
                               "No se pudo modificar el producto:\nA la base de datos le falta la tabla «productos»: no es la base de datos de esta versión del programa o está incompleta.",
                               "No se pudo eliminar el producto:\nA la base de datos le falta la tabla «productos»: no es la base de datos de esta versión del programa o está incompleta."};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dialogos_guion.mensajes[i].tipo, TipoMensaje::Error);
        EXPECT_EQ(dialogos_guion.mensajes[i].titulo.toStdString(), "Error");
        EXPECT_EQ(dialogos_guion.mensajes[i].texto.toStdString(), esperados[i]);
    }
    // The one row is still there under the new table name.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM otra")), 1);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(VentanaProductosPrueba);

// Opening by permission is tested once on the plain fixture, not once per engine.
class PermisoProductos : public PruebaConBase {};

TEST_F(PermisoProductos, PermisoRequerido) {
    insertar_usuario("ana", "x", "Cajero", QStringLiteral(R"({"productos": false})"));
    // A refusal gives back null and a message; when permitted, the caller receives the window and
    // owns it, hence the unique_ptr below.
    EXPECT_EQ(permiso_productos("ana"), nullptr);
    dialogos_guion.esperar_unico(
        TipoMensaje::Advertencia, "Permiso denegado",
        "Productos no está habilitado. El administrador debe habilitar esta opción en "
        "Usuarios.");
    insertar_usuario("beto", "x", "Cajero", QStringLiteral(R"({"productos": true})"));
    std::unique_ptr<QWidget> abierta(permiso_productos("beto"));
    ASSERT_TRUE(abierta);
    EXPECT_EQ(abierta->size(), QSize(585, 485));
}

}  // namespace
