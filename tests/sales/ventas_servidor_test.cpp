// The sales window on either engine and on a server that went away: Enter in "Producto" takes the
// suggestion its list shows, and a lost server is told in Spanish with the cart kept.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "apoyo/motores.h"
#include "sales/ventas_ventana.h"
#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#include "apoyo/servidor_pg.h"
#endif

namespace {


// Drives the sales window with key presses and widget calls and checks the cart, the scripted
// dialogs and the stored rows. This opener waits until the window is active and its first listing
// has ended, so that later keys reach its fields. Dialogs go to the shared `dialogos_guion`, which
// has to be emptied between checks because its messages pile up. The PostgreSQL tests start a
// server, fill a new database, point the program's store at it before opening the window, and
// return the store to its usual place at the end. A hook run after a sent statement lets one of
// them cut the connection at a chosen point of the sale.
VentanaVentas* abrir_activa(const QString& usuario) {
    auto* w = qobject_cast<VentanaVentas*>(ventana_ventas(usuario));
    if (!w) return nullptr;
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->listando(); }, 10000));
    return w;
}

// The tests hand the user name straight to the window, so the password is never typed here; what
// matters is the `ventas` permission.
const Sql SQL_CAJERO{
    "INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ('cajero', 'x', 'Cajero', "
    "'{\"ventas\": true}')"};

struct CasoEnter {
    const char* nombre;
    QString escrito;
    int bajadas;       // Down presses in the open list
    QString producto;  // the cart line's product, or "" when refused
};
class EnterEnProducto : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before the store is used.
        if (HasFatalFailure()) return;
        sql(SQL_CAJERO);
        // Binary order: "Arroz Costeño 1kg", "Azúcar rubia", "arroz".
        producto("arroz", 3.0, 10);
        // Byte order puts capital A (0x41) before lower-case a (0x61) and r before z, so "arroz"
        // is listed last although it is inserted first.
        producto("Arroz Costeño 1kg", 5.5, 10);
        producto("Azúcar rubia", 4.0, 10);
    }
    // The window goes before the base takes its store down; left to the fixture's destructor, it
    // would outlive that store.
    void TearDown() override {
        ventana.reset();
        PruebaMotor::TearDown();
    }
    std::unique_ptr<VentanaVentas> ventana;
};

// Typed text, the Down presses in the open list, Enter, a quantity, Enter: what went into the cart.
TEST_P(EnterEnProducto, TomaLaSugerenciaQueMuestraLaLista) {
    // "arro" fits both rice products and takes the first one listed. With "a", the first Down
    // reaches "Arroz Costeño 1kg" and the second "Azúcar rubia". "arroz" typed in full beats the
    // first suggestion because it is itself a stored name.
    const std::vector<CasoEnter> casos = {
        {"una sola sugerencia", "arroz c", 0, "Arroz Costeño 1kg"},
        {"la primera sin elegir", "arro", 0, "Arroz Costeño 1kg"},
        {"la elegida con flechas", "a", 2, "Azúcar rubia"},
        {"el nombre exacto escrito", "arroz", 0, "arroz"},
        {"sin sugerencias queda lo escrito", "harina", 0, ""},
    };
    ventana.reset(abrir_activa("cajero"));
    ASSERT_TRUE(ventana);
    auto* campo = ventana->findChild<QComboBox*>("combo_producto");
    ASSERT_TRUE(campo);
    // One window serves all the cases, so each starts by emptying the dialog script and the cart.
    for (const CasoEnter& c : casos) {
        SCOPED_TRACE(c.nombre);
        dialogos_guion.limpiar();
        ventana->vaciar_carrito();
        campo->setFocus();
        // The product text stays after an add. Without this selection the second case would type
        // "arro" behind "Arroz Costeño 1kg".
        campo->lineEdit()->selectAll();
        escribir_teclas(c.escrito);
        // Read before Enter is pressed, since Enter closes the list.
        const bool lista_abierta = QApplication::activePopupWidget() != nullptr;
        for (int i = 0; i < c.bajadas; ++i) pulsar_tecla(Qt::Key_Down);
        pulsar_tecla(Qt::Key_Return);
        EXPECT_FALSE(QApplication::activePopupWidget());
        // The first Enter has moved the focus to the quantity, so the 2 lands there and the second
        // Enter adds the line. An unknown name also gets this far and is refused at the add.
        escribir_teclas("2");
        pulsar_tecla(Qt::Key_Return);
        if (c.producto.isEmpty()) {
            EXPECT_FALSE(lista_abierta);
            dialogos_guion.esperar_unico(TipoMensaje::Error, "Error", "Producto no existe");
            // The refused text is left for correction, and no 2 has slipped into it.
            EXPECT_EQ(campo->currentText(), c.escrito);
            EXPECT_TRUE(ventana->carrito().empty());
        } else {
            EXPECT_TRUE(lista_abierta);
            dialogos_guion.esperar_ninguno();
            // Stops the case here if the cart is empty, because the next lines index its first
            // entry.
            ASSERT_EQ(ventana->carrito().size(), 1u);
            EXPECT_EQ(ventana->carrito()[0].producto, c.producto);
            EXPECT_EQ(ventana->carrito()[0].cantidad, 2);
        }
    }
}

INSTANCIAR_EN_LOS_DOS_MOTORES(EnterEnProducto);

#if defined(QUENTARO_PRUEBAS_POSTGRESQL) && !defined(_WIN32)
// The server stops while a cashier sells: scanning, "Agregar al carrito" and F12 each say so in
// Spanish, naming the server, and the cart stays for when it is back.
TEST_F(PruebaConBase, VentanaSinServidorLoDiceYConservaElCarrito) {
    if (!qEnvironmentVariableIsEmpty("QUENTARO_PRUEBAS_SERVIDOR"))
        GTEST_SKIP() << "a server given from outside is not this test's to stop";
    ServidorPg servidor;
    const std::string cadena = servidor.conexion_tcp(servidor.base_nueva());
    {
        Conexion db = conectar_postgresql(cadena);
        crear_esquema_postgresql(db);
        db.ejecutar(SQL_CAJERO);
        db.ejecutar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ('Arroz', 2.5, 40)"));
        // The product's id is given by the database, so the barcode row looks it up by name.
        db.ejecutar(
            Sql("INSERT INTO codigos_barras (codigo, producto_id) SELECT '7801234567890', id FROM "
                "productos WHERE nombre = 'Arroz'"));
    }
    // Has to come before the window opens, which reads its products and sales from the current
    // store.
    usar_servidor(cadena);
    std::unique_ptr<VentanaVentas> w(abrir_activa("cajero"));
    ASSERT_TRUE(w);
    auto* campo = w->findChild<QComboBox*>("combo_producto");
    auto* cantidad = w->findChild<QLineEdit*>("entrada_cantidad");
    auto* agregar = w->findChild<QPushButton*>("boton_agregar");
    ASSERT_TRUE(campo && cantidad && agregar);
    campo->setFocus();
    escribir_teclas("7801234567890");
    // One Enter is enough for a scanned code: the line goes in without a quantity being typed.
    pulsar_tecla(Qt::Key_Return);
    dialogos_guion.esperar_ninguno();
    ASSERT_EQ(w->carrito().size(), 1u);

    servidor.parar();
    // Shared by the three checks below; F12 puts its own first line in front of it.
    const QString sin_servidor =
        QStringLiteral(
            "No se pudo conectar con el servidor: el servidor 127.0.0.1:%1 rechazó la "
            "conexión: PostgreSQL no está en marcha en ese equipo o no atiende en ese "
            "puerto.")
            .arg(servidor.puerto());
    // A scanned code.
    campo->setFocus();
    // The scan that worked left the field empty, so the code is typed afresh.
    escribir_teclas("7801234567890");
    pulsar_tecla(Qt::Key_Return);
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Error", sin_servidor);
    dialogos_guion.limpiar();
    // "Agregar al carrito" with a name.
    campo->setEditText("Arroz");
    cantidad->setText("1");
    agregar->click();
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Error", sin_servidor);
    dialogos_guion.limpiar();
    // F12.
    w->activateWindow();
    // The key goes to the window that holds the focus, hence the activation just before it.
    pulsar_tecla(Qt::Key_F12);
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Error",
                                 QStringLiteral("No se pudo registrar la venta:\n") + sin_servidor);
    // Still the one line scanned before the stop: the two failed adds put nothing in.
    ASSERT_EQ(w->carrito().size(), 1u);
    EXPECT_EQ(w->carrito()[0].producto, "Arroz");

    servidor.arrancar();
    dialogos_guion.limpiar();
    // The same window sells again without being reopened, and the plain message shows that nothing
    // of the earlier failure is left.
    pulsar_tecla(Qt::Key_F12);
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Venta OK", "Venta registrada correctamente");
    // The sale starts a new listing; it ends before the window is destroyed and the store is
    // switched away from this server.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->listando(); }, 10000));
    w.reset();
    usar_ventas_db();
}

// The store and the waits as the other tests expect them, also after a failed assertion.
struct RestaurarAlmacen {
    // Declared first in a test, this object is destroyed last, after the window and the server,
    // even when an ASSERT leaves the body early.
    ~RestaurarAlmacen() {
        establecer_tras_enviar(nullptr);
        establecer_espera_respuesta_ms(10000);
        usar_ventas_db();
    }
};

// The hook's one action on the till's connection, right after the statement `al_enviar_sql` was sent.
std::string al_enviar_sql;
// Empty means that the hook does nothing, so it can be installed long before the cut is wanted.
std::function<void()> al_enviar_accion;
void tras_enviar_prueba(std::string_view sql) {
    if (sql != al_enviar_sql || !al_enviar_accion) return;
    // The slot is emptied before the action runs. Statements that the action itself sends
    // therefore pass through, and a repeated COMMIT or BEGIN is not cut again.
    std::exchange(al_enviar_accion, nullptr)();
}

struct CasoCorteVentana {
    const char* nombre;
    bool en_commit;  // the COMMIT's answer lost (else the sale's transaction cut before its COMMIT)
};
// Found by GoogleTest through the type's namespace; failures then show the case's name instead of
// its raw bytes.
void PrintTo(const CasoCorteVentana& c, std::ostream* salida) { *salida << c.nombre; }
class VentanaConCorte : public PruebaConBase, public ::testing::WithParamInterface<CasoCorteVentana> {};

// F12 while the connection breaks under the sale, before its COMMIT (sent again) or after it (found
// by its key): one message says it is stored once, the cart goes, and the sale is there once.
TEST_P(VentanaConCorte, UnSoloMensajeYLaVentaUnaVez) {
    if (!qEnvironmentVariableIsEmpty("QUENTARO_PRUEBAS_SERVIDOR"))
        GTEST_SKIP() << "a server given from outside is not this test's to change";
    const RestaurarAlmacen restaurar;
    ServidorPg servidor;
    const std::string base = servidor.base_nueva();
    const std::string cadena = servidor.conexion_tcp(base);
    {
        Conexion db = conectar_postgresql(cadena);
        crear_esquema_postgresql(db);
        db.ejecutar(SQL_CAJERO);
        db.ejecutar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ('Arroz', 2.5, 40)"));
    }
    // A lone synchronous primary holds the COMMIT, committed on its disk, until its session ends.
    if (GetParam().en_commit) servidor.hacer_primario_sincrono();
    // A connection of its own, since the hook runs while the till's connection is in the middle of
    // the sale.
    const auto admin = [&] { return conectar_postgresql(servidor.conexion(base)); };
    usar_servidor(cadena);
    // The action is still empty here, so opening the window and filling the cart are not
    // disturbed.
    establecer_tras_enviar(&tras_enviar_prueba);
    std::unique_ptr<VentanaVentas> w(abrir_activa("cajero"));
    ASSERT_TRUE(w);
    auto* campo = w->findChild<QComboBox*>("combo_producto");
    auto* cantidad = w->findChild<QLineEdit*>("entrada_cantidad");
    auto* agregar = w->findChild<QPushButton*>("boton_agregar");
    ASSERT_TRUE(campo && cantidad && agregar);
    campo->setEditText("Arroz");
    cantidad->setText("3");
    agregar->click();
    dialogos_guion.esperar_ninguno();
    ASSERT_EQ(w->carrito().size(), 1u);

    // Ends the other sessions of this database and spares its own. The 5000 makes the call wait up
    // to five seconds for a session to be gone, and COUNT turns the result into one number.
    const Sql terminar{
        "SELECT COUNT(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity WHERE datname = "
        "current_database() AND pid <> pg_backend_pid()"};
    if (GetParam().en_commit) {
        al_enviar_sql = "COMMIT";
        al_enviar_accion = [&] {
            Conexion db = admin();
            // Up to 250 rounds of 20 ms, five seconds. A session waiting on SyncRep has written
            // its commit locally and lacks just the standby's confirmation; cut earlier, the sale
            // might not be stored yet.
            for (int i = 0; i < 250; ++i) {
                if (db.entero(Sql("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event = 'SyncRep'")) > 0)
                    break;
                QTest::qSleep(20);
            }
            // The session is ended while the wait still stands. Lifting the setting first would
            // release the COMMIT and let its answer through.
            db.entero(terminar);
            db.ejecutar(Sql("ALTER SYSTEM SET synchronous_standby_names = ''"));
            // The changed setting takes effect on reload; the CASE gives `entero` a number instead
            // of a boolean.
            db.entero(Sql("SELECT CASE WHEN pg_reload_conf() THEN 1 ELSE 0 END"));
        };
    } else {
        // Cut right after BEGIN, the transaction holds no row yet, so the sale has to be sent
        // again in full.
        al_enviar_sql = "BEGIN";
        al_enviar_accion = [&] {
            Conexion db = admin();
            db.entero(terminar);
        };
    }
    w->activateWindow();
    pulsar_tecla(Qt::Key_F12);
    // The hook empties the slot as it runs, so a filled one means that the awaited statement was
    // not sent.
    EXPECT_FALSE(al_enviar_accion) << "el corte no llegó a ocurrir";
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Venta OK",
                                 "Venta registrada correctamente\nSe cortó la conexión con el servidor al "
                                 "registrarla; la venta quedó registrada una sola vez.");
    EXPECT_TRUE(w->carrito().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->listando(); }, 10000));
    w.reset();
    establecer_tras_enviar(nullptr);
    // The lambda holds references to this test's locals and must not outlive them.
    al_enviar_accion = nullptr;
    usar_ventas_db();
    Conexion db = admin();
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM ventas_cabecera")), 1);
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM ventas")), 1);
    // 40 less 3 is 37; a sale stored twice would leave 34.
    EXPECT_EQ(db.entero(Sql("SELECT stock FROM productos WHERE nombre = 'Arroz'")), 37);
}

INSTANTIATE_TEST_SUITE_P(Cortes, VentanaConCorte,
                         ::testing::Values(CasoCorteVentana{"AntesDelCommitSeReenvia", false},
                                           CasoCorteVentana{"RespuestaDelCommitPerdidaSeHalla", true}),
                         [](const ::testing::TestParamInfo<CasoCorteVentana>& i) {
                             // Becomes part of the test's name, so each `nombre` has to be unique
                             // and made of letters, digits or underscores.
                             return std::string(i.param.nombre);
                         });

// A primary that holds every commit for a synchronous standby that is gone: F12 says so once, the
// cart and its key stay; once the technician lets the primary go on alone, F12 finds the sale.
TEST_F(PruebaConBase, VentanaConRespaldoSincronoCaidoLoDiceYNoDuplica) {
    if (!qEnvironmentVariableIsEmpty("QUENTARO_PRUEBAS_SERVIDOR"))
        GTEST_SKIP() << "a server given from outside is not this test's to change";
    const RestaurarAlmacen restaurar;
    ServidorPg servidor;
    const std::string base = servidor.base_nueva();
    const std::string cadena = servidor.conexion_tcp(base);
    {
        Conexion db = conectar_postgresql(cadena);
        crear_esquema_postgresql(db);
        db.ejecutar(SQL_CAJERO);
        db.ejecutar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ('Arroz', 2.5, 40)"));
    }
    // Done after the schema and the rows are in, because from here on commits wait for a standby.
    servidor.hacer_primario_sincrono();
    usar_servidor(cadena);
    // The held commit gets no answer, so the whole limit is waited out: 1.5 seconds here instead
    // of 10.
    establecer_espera_respuesta_ms(1500);
    std::unique_ptr<VentanaVentas> w(abrir_activa("cajero"));
    ASSERT_TRUE(w);
    w->findChild<QComboBox*>("combo_producto")->setEditText("Arroz");
    w->findChild<QLineEdit*>("entrada_cantidad")->setText("2");
    w->findChild<QPushButton*>("boton_agregar")->click();
    ASSERT_EQ(w->carrito().size(), 1u);

    w->activateWindow();
    pulsar_tecla(Qt::Key_F12);
    dialogos_guion.esperar_unico(
        TipoMensaje::Error, "Error",
        QStringLiteral("No se pudo registrar la venta:\nEl servidor de respaldo no responde y el servidor "
                       "127.0.0.1:%1 espera su confirmación para guardar cada venta: esta venta aún no quedó "
                       "confirmada. Conserve el carrito y vuelva a intentarlo cuando el técnico lo resuelva "
                       "(encender el respaldo o quitar esa espera); la venta no se registrará dos veces.")
            .arg(servidor.puerto()));
    EXPECT_EQ(w->carrito().size(), 1u);

    Conexion db = conectar_postgresql(servidor.conexion(base));
    db.ejecutar(Sql("ALTER SYSTEM SET synchronous_standby_names = ''"));
    db.entero(Sql("SELECT CASE WHEN pg_reload_conf() THEN 1 ELSE 0 END"));
    // The held sale becomes visible to other sessions once its wait is lifted. The next F12 has to
    // come after that, or it could not find the sale.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return db.entero(Sql("SELECT COUNT(*) FROM ventas_cabecera")) == 1; }, 10000));
    dialogos_guion.limpiar();
    pulsar_tecla(Qt::Key_F12);
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Venta OK",
                                 "Venta registrada correctamente\nSe cortó la conexión con el servidor al "
                                 "registrarla; la venta quedó registrada una sola vez.");
    EXPECT_TRUE(w->carrito().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->listando(); }, 10000));
    w.reset();
    establecer_espera_respuesta_ms(10000);
    usar_ventas_db();
    // `db` is a connection of its own, so it still reads the server after the store was switched
    // back.
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM ventas_cabecera")), 1);
    // 40 less 2 is 38; a second copy of the sale would leave 36.
    EXPECT_EQ(db.entero(Sql("SELECT stock FROM productos WHERE nombre = 'Arroz'")), 38);
}
#endif

}  // namespace
