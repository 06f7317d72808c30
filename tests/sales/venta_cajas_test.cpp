// Several tills on one store: numbering without gaps or repeats, stock that no race takes below
// zero, and a lock held too long reported in Spanish with nothing changed.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <random>
#include <thread>

#include "apoyo/motores.h"
#include "sales/venta.h"
#include "store/database.h"
#include "store/errores.h"
#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#include "apoyo/servidor_pg.h"
#endif
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

class CajasEnMotor : public PruebaMotor {
protected:
    void TearDown() override {
        establecer_espera_bloqueo_ms(5000);
        PruebaMotor::TearDown();
    }
    long long stock_de(const QString& nombre) {
        Conexion db = conectar();
        Sentencia s = db.preparar(Sql("SELECT stock FROM productos WHERE nombre = $1"));
        s.enlazar(1, nombre);
        return s.paso() ? s.entero(0) : -1;
    }
    long long vendido_de(const QString& nombre) {
        Conexion db = conectar();
        Sentencia s = db.preparar(Sql("SELECT COALESCE(SUM(cantidad), 0) FROM ventas WHERE producto = $1"));
        s.enlazar(1, nombre);
        return s.paso() ? s.entero(0) : -1;
    }
};

ItemCarrito linea(const QString& producto, qint64 cantidad) { return item_carrito(producto, 2.5, cantidad); }

TEST_P(CajasEnMotor, SinStockSuficienteLaVentaNoSeGuardaYElNumeroNoSeGasta) {
    producto("Café", 2.5, 5);
    producto("Té", 2.5, 2);
    Conexion db = conectar();
    try {
        registrar_venta(db, {linea("Café", 3), linea("Té", 3)}, TipoComprobante::Boleta, "ana", "2026-03-14",
                        ControlStock::NoBajarDeCero);
        ADD_FAILURE() << "la venta se registró";
    } catch (const StockInsuficiente& e) {
        EXPECT_EQ(e.producto, "Té");
        EXPECT_EQ(e.disponible, 2);
        EXPECT_EQ(texto_error(e).toStdString(),
                  "Stock insuficiente para «Té»: quedan 2. La venta no se registró.");
    }
    EXPECT_EQ(stocks(), (std::vector<long long>{5, 2}));
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas")), 0);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM numeracion_comprobantes")), 0);
    // Exactly the stock left is still sold, down to zero; a product no longer stored has no stock to guard.
    EXPECT_EQ(registrar_venta(db, {linea("Café", 5), linea("Té", 2), linea("Borrado", 4)},
                              TipoComprobante::Boleta, "ana", "2026-03-14", ControlStock::NoBajarDeCero)
                  .numero,
              "B001-00000001");
    EXPECT_EQ(stocks(), (std::vector<long long>{0, 0}));
}

TEST_P(CajasEnMotor, BloqueoMasLargoQueLaEsperaDaElMismoAvisoYNoCambiaNada) {
    EXPECT_EQ(espera_bloqueo_ms(), 5000);
    if (motor() == Motor::PostgreSQL) {
        EXPECT_EQ(texto(Sql("", "SELECT current_setting('lock_timeout')")), "5s");
    }
    producto("Pan", 1.5, 10);
    {
        Conexion db = conectar();
        registrar_venta(db, {linea("Pan", 1)}, TipoComprobante::Boleta, "ana", "2026-03-14");
    }
    // Another till is in the middle of a sale: it holds the series row (the write lock on SQLite).
    Conexion otra = conectar();
    Transaccion suya(otra);
    Sentencia serie = otra.preparar(Sql("SELECT ultimo_numero FROM numeracion_comprobantes WHERE tipo = $1",
                                        "SELECT ultimo_numero FROM numeracion_comprobantes WHERE tipo = $1 "
                                        "FOR UPDATE"));
    serie.enlazar(1, "boleta");
    ASSERT_TRUE(serie.paso());

    establecer_espera_bloqueo_ms(300);
    Conexion esta = conectar();
    try {
        registrar_venta(esta, {linea("Pan", 2)}, TipoComprobante::Boleta, "luis", "2026-03-14");
        ADD_FAILURE() << "la venta no esperó al bloqueo";
    } catch (const std::exception& e) {
        EXPECT_EQ(
            texto_error(e).toStdString(),
            "La base de datos está ocupada por otra ventana u otro programa. Inténtelo de nuevo en unos "
            "segundos.")
            << e.what();
    }
    serie.reiniciar();
    suya.confirmar();
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas")), 1);
    EXPECT_EQ(stock_de("Pan"), 9);
    // Once the other till is done the same connection sells with the next number.
    EXPECT_EQ(registrar_venta(esta, {linea("Pan", 2)}, TipoComprobante::Boleta, "luis", "2026-03-14").numero,
              "B001-00000002");
}

// Three tills, each on its own thread and connection, sell random carts of three products whose
// stock runs out: every receipt and invoice number is used once and none is skipped, and the
// stock left is what was bought minus what the stored lines sold, never below zero.
TEST_P(CajasEnMotor, TresCajasALaVezNoRepitenNiSaltanNumerosNiVendenStockQueNoHay) {
    const QStringList productos{"Arroz", "Azúcar", "Café"};
    // Tills selling back to back without a pause. On one ventas.db a waiting writer sleeps and
    // retries rather than queueing, so at this pace one till may wait past the lock wait: the file
    // takes a short run, the server the full day's worth.
    const int CAJAS = 3, VENTAS_POR_CAJA = motor() == Motor::PostgreSQL ? 300 : 25;
    // The carts ask for about a third more than there is: the last units are raced for.
    const long long STOCK_INICIAL = 3 * VENTAS_POR_CAJA;
    for (const QString& nombre : productos) producto(nombre, 2.5, STOCK_INICIAL);

    std::mutex guarda;
    QStringList boletas, facturas, fallos;
    int rechazadas = 0, lineas_guardadas = 0;
    auto caja = [&](int numero_caja) {
        std::mt19937 azar(1234 + numero_caja);
        try {
            Conexion db = conectar();
            for (int i = 0; i < VENTAS_POR_CAJA; ++i) {
                Carrito carrito;
                const int lineas = 1 + static_cast<int>(azar() % 3);
                for (int l = 0; l < lineas; ++l)
                    carrito.push_back(linea(productos[azar() % 3], 1 + static_cast<qint64>(azar() % 3)));
                const TipoComprobante tipo = static_cast<TipoComprobante>((i + numero_caja) % 3);
                try {
                    const VentaRegistrada venta =
                        registrar_venta(db, carrito, tipo, QStringLiteral("caja%1").arg(numero_caja),
                                        "2026-03-14", ControlStock::NoBajarDeCero);
                    std::lock_guard<std::mutex> cerrojo(guarda);
                    lineas_guardadas += lineas;
                    if (tipo == TipoComprobante::Boleta) boletas << venta.numero;
                    if (tipo == TipoComprobante::Factura) facturas << venta.numero;
                } catch (const StockInsuficiente&) {
                    std::lock_guard<std::mutex> cerrojo(guarda);
                    ++rechazadas;
                }
            }
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> cerrojo(guarda);
            fallos << QStringLiteral("caja %1: %2").arg(numero_caja).arg(texto_error(e));
        }
    };
    std::vector<std::thread> hilos;
    for (int c = 0; c < CAJAS; ++c) hilos.emplace_back(caja, c);
    for (std::thread& h : hilos) h.join();

    ASSERT_TRUE(fallos.isEmpty()) << fallos.join('\n').toStdString();
    // The carts ask for far more than there is: the race for the last units did happen.
    EXPECT_GT(rechazadas, 0);
    std::sort(boletas.begin(), boletas.end());
    std::sort(facturas.begin(), facturas.end());
    EXPECT_EQ(boletas, numeros_seguidos("B001", boletas.size()));
    EXPECT_EQ(facturas, numeros_seguidos("F001", facturas.size()));
    EXPECT_EQ(entero(Sql("SELECT ultimo_numero FROM numeracion_comprobantes WHERE tipo = 'boleta'")),
              boletas.size());
    EXPECT_EQ(entero(Sql("SELECT ultimo_numero FROM numeracion_comprobantes WHERE tipo = 'factura'")),
              facturas.size());
    EXPECT_EQ(entero(Sql("SELECT COUNT(DISTINCT numero_comprobante) FROM ventas")),
              boletas.size() + facturas.size());
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas")), lineas_guardadas);
    for (const QString& nombre : productos) {
        SCOPED_TRACE(nombre.toStdString());
        EXPECT_GE(stock_de(nombre), 0);
        EXPECT_EQ(stock_de(nombre), STOCK_INICIAL - vendido_de(nombre));
    }
}

// Two tills delete the same sale lines at once: each line is deleted once and gives its stock back
// once.
TEST_P(CajasEnMotor, DosCajasBorrandoLasMismasLineasDevuelvenElStockUnaVez) {
    const int LINEAS = 30;
    producto("Pan", 1.5, 1000);
    {
        Conexion db = conectar();
        for (int i = 0; i < LINEAS; ++i)
            registrar_venta(db, {linea("Pan", 2)}, TipoComprobante::Ninguno, "ana", "2026-03-14");
    }
    ASSERT_EQ(stock_de("Pan"), 1000 - 2 * LINEAS);
    std::mutex guarda;
    int borradas = 0;
    QStringList fallos;
    auto caja = [&] {
        try {
            Conexion db = conectar();
            for (qint64 id = 1; id <= LINEAS; ++id)
                if (eliminar_venta_por_id(db, id)) {
                    std::lock_guard<std::mutex> cerrojo(guarda);
                    ++borradas;
                }
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> cerrojo(guarda);
            fallos << texto_error(e);
        }
    };
    std::thread una(caja), otra(caja);
    una.join();
    otra.join();
    ASSERT_TRUE(fallos.isEmpty()) << fallos.join('\n').toStdString();
    EXPECT_EQ(borradas, LINEAS);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas")), 0);
    EXPECT_EQ(stock_de("Pan"), 1000);
}

#ifndef _WIN32
// A till killed in the middle of selling (kill -9, a power cut): every sale is there whole or not at
// all, the numbering has no gap, the stock matches what was sold, and the next till sells at once.
TEST_P(CajasEnMotor, CajaMatadaEnMediaVentaNoDejaNadaAMedias) {
    const QStringList productos{"Arroz", "Azúcar", "Café"};
    for (const QString& nombre : productos) producto(nombre, 2.5, 1000000);
    const pid_t hijo = fork();
    if (hijo == 0) {
        try {
            Conexion db = conectar();
            const Carrito carrito{linea("Arroz", 1), linea("Azúcar", 2), linea("Café", 3)};
            for (;;) registrar_venta(db, carrito, TipoComprobante::Boleta, "caja1", "2026-03-14");
        } catch (...) {
        }
        _exit(1);
    }
    ASSERT_GT(hijo, 0);
    QElapsedTimer reloj;
    reloj.start();
    // The selling till writes back to back: on a loaded machine a read may wait out its busy
    // timeout behind it, which only means "not yet".
    const auto vendidas = [&]() -> long long {
        try {
            return entero(Sql("SELECT COUNT(*) FROM ventas"));
        } catch (const std::exception&) {
            return 0;
        }
    };
    while (vendidas() < 300 && reloj.elapsed() < 30000) QThread::msleep(5);
    // A moment later, at no particular point of a sale.
    QThread::usleep(1000 + static_cast<unsigned>(reloj.nsecsElapsed() % 3000));
    ASSERT_EQ(kill(hijo, SIGKILL), 0);
    int estado = 0;
    ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
    ASSERT_TRUE(WIFSIGNALED(estado)) << "the selling till ended on its own: " << estado;

    const Carrito otra{linea("Arroz", 1)};
    const VentaRegistrada siguiente = registrar_venta(otra, TipoComprobante::Boleta, "caja2", "2026-03-14");
    const long long numeros = entero(Sql("SELECT COUNT(DISTINCT numero_comprobante) FROM ventas"));
    ASSERT_GT(numeros, 100);
    EXPECT_EQ(entero(Sql("SELECT ultimo_numero FROM numeracion_comprobantes WHERE tipo = 'boleta'")), numeros);
    EXPECT_EQ(siguiente.numero, formatear_numero_comprobante("B001", numeros));
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas")), 3 * (numeros - 1) + 1);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM (SELECT numero_comprobante FROM ventas GROUP BY "
                         "numero_comprobante HAVING COUNT(*) <> 3) AS incompletas")),
              1);  // only the last, one-line sale
    for (const QString& nombre : productos) {
        SCOPED_TRACE(nombre.toStdString());
        EXPECT_EQ(stock_de(nombre), 1000000 - vendido_de(nombre));
    }
}
#endif

INSTANCIAR_EN_LOS_DOS_MOTORES(CajasEnMotor);

}  // namespace

#ifdef QUENTARO_PRUEBAS_POSTGRESQL
// The server restarted during the day: the till's next sale says it cannot reach the server and
// changes nothing; once the server is back the same till sells again, on the next number.
TEST_F(PruebaConBase, ServidorReiniciadoLaCajaLoDiceYVuelveAVender) {
    if (!qEnvironmentVariableIsEmpty("QUENTARO_PRUEBAS_SERVIDOR"))
        GTEST_SKIP() << "a server given from outside is not this test's to stop";
    ServidorPg servidor;  // its own: this test stops it
    const std::string cadena = servidor.conexion(servidor.base_nueva());
    {
        Conexion db = conectar_postgresql(cadena);
        crear_esquema_postgresql(db);
        db.ejecutar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ('Arroz', 2.5, 10)"));
    }
    usar_servidor(cadena);
    const Carrito carrito{linea("Arroz", 1)};
    EXPECT_EQ(registrar_venta(carrito, TipoComprobante::Boleta, "caja1", "2026-03-14").numero, "B001-00000001");

    servidor.parar();
    try {
        registrar_venta(carrito, TipoComprobante::Boleta, "caja1", "2026-03-14");
        ADD_FAILURE() << "sold with the server stopped";
    } catch (const std::exception& e) {
        EXPECT_TRUE(texto_error(e).startsWith("No se pudo conectar con el servidor: ")) << texto_error(e).toStdString();
    }
    servidor.arrancar();
    EXPECT_EQ(registrar_venta(carrito, TipoComprobante::Boleta, "caja1", "2026-03-14").numero, "B001-00000002");
    Conexion db = conectar_postgresql(cadena);
    EXPECT_EQ(db.entero(Sql("SELECT stock FROM productos")), 8);
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM ventas")), 2);
    usar_ventas_db();
}
#endif
