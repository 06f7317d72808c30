// Tills that survive the server's computer: a primary with a synchronous streaming standby, the
// primary killed at random moments (also between a sale's COMMIT and its answer), the standby
// promoted, and every sale a till was told is done found once on the new primary; a frozen or
// silenced server given up in bounded time.
#include <gtest/gtest.h>

#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#ifndef _WIN32
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "apoyo/servidor_pg.h"
#include "sales/venta.h"
#include "store/conexion_servidor.h"
#include "store/database.h"
#include "store/errores.h"

namespace {

using namespace std::chrono_literals;

// Kept in alphabetical order: the failover test reads the stock back with ORDER BY nombre and
// takes row i to be the product sold i + 1 at a time.
const QStringList PRODUCTOS{"Arroz", "Leche", "Pan"};
constexpr qint64 STOCK_INICIAL = 100000;

void preparar_tienda(const std::string& cadena) {
    Conexion db = conectar_postgresql(cadena);
    crear_esquema_postgresql(db);
    Sentencia alta = db.preparar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ($1, $2, $3)"));
    for (const QString& p : PRODUCTOS) {
        // qint64 and int64_t can be different 64-bit types (long long and long), hence the
        // explicit conversion.
        alta.enlazar(1, p).enlazar(2, 1.5).enlazar(3, int64_t{STOCK_INICIAL});
        alta.ejecutar();
    }
}

// The tills' connection file naming both servers, as a shop's technician writes it.
std::string cadena_de_cajas(const ServidorPg& a, const ServidorPg& b, const std::string& base) {
    // Hosts and ports pair up by position, so the repeated address with two ports names two
    // servers. Nothing here says which one is the primary, so a test can build the string once and
    // keep it while the roles swap.
    const QByteArray archivo = QStringLiteral(
                                   "host = 127.0.0.1,127.0.0.1\nport = %1,%2\ndbname = %3\nuser = quentaro\n"
                                   "sslmode = disable\nconnect_timeout = 2\n")
                                   .arg(a.puerto())
                                   .arg(b.puerto())
                                   .arg(QString::fromStdString(base))
                                   .toUtf8();
    return interpretar_configuracion_servidor(archivo).cadena_conexion();
}

// The standby confirms every commit before the primary answers it.
void esperar_respaldo_sincrono(const ServidorPg& primario) {
    // Up to 600 tries 20 ms apart, about 12 seconds plus the time of the queries. A failed
    // connection counts as "not yet", since the server may still be starting.
    for (int i = 0; i < 600; ++i) {
        try {
            Conexion db = conectar_postgresql(primario.conexion());
            if (db.entero(Sql("SELECT COUNT(*) FROM pg_stat_replication WHERE sync_state = 'sync'")) == 1)
                return;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(20ms);
    }
    // FAIL returns from this helper only: the calling test is marked as failed but goes on.
    FAIL() << "el respaldo no llegó a ser síncrono";
}

// The kill between a COMMIT sent and its answer, from inside a till.
std::atomic<ServidorPg*> matar_en_commit{nullptr};
// Set by the hook once the kill is done; the main thread waits on it before it goes on with the
// failover.
std::atomic<bool> muerto{false};
// Hook called with the text of a statement just sent. The exchange hands the pointer to a single
// taker, so when several tills commit at once only one of them kills the server, and the main
// thread can still take the order back.
void al_enviar(std::string_view sql) {
    if (sql != "COMMIT") return;
    if (ServidorPg* s = matar_en_commit.exchange(nullptr)) {
        s->matar();
        // Set after matar() returns, so whoever sees true finds the server already killed.
        muerto = true;
    }
}

// A sale as its till was told it: recorded only after registrar_venta_una_vez returned, so each
// entry is a promise the last primary must keep.
struct VentaHecha {
    QString clave, numero;
    int caja;
};

class Failover : public ::testing::Test {
protected:
    // These settings outlive a test, and TearDown runs even after a fatal assertion. Without it
    // the next test would inherit the hook, the short waits and a server that is gone. 5000 is the
    // lock wait that venta_cajas_test.cpp expects to find.
    void TearDown() override {
        establecer_tras_enviar(nullptr);
        establecer_espera_respuesta_ms(10000);
        establecer_espera_bloqueo_ms(5000);
        usar_ventas_db();
    }
};

TEST_F(Failover, TresCajasNoPierdenNiRepitenVentasCuandoMuereElPrimario) {
    try {
        // Held by pointer so that a change of roles is a swap of the two pointers, with neither
        // server object moved.
        auto primario = std::make_unique<ServidorPg>();
        const std::string base = primario->base_nueva();
        // Before the standby exists a synchronous primary would wait for it on every commit.
        preparar_tienda(primario->conexion(base));
        primario->hacer_primario_sincrono();
        auto respaldo = ServidorPg::respaldo_de(*primario);
        esperar_respaldo_sincrono(*primario);
        usar_servidor(cadena_de_cajas(*primario, *respaldo, base));
        establecer_espera_respuesta_ms(3000);
        establecer_tras_enviar(&al_enviar);

        std::atomic<bool> parar{false};
        std::mutex candado;
        // Guarded by candado while the tills run; after the joins it is read without the lock.
        std::vector<VentaHecha> hechas;
        std::atomic<int> recuperadas{0}, reintentadas{0};
        std::atomic<int> ronda_actual{0};
        // Atomics can be neither copied nor moved, so the vector gets its final size here and must
        // not grow. Each till writes its own element.
        std::vector<std::atomic<int>> ultima_ronda_con_venta(3);
        std::vector<std::thread> cajas;
        for (int caja = 0; caja < 3; ++caja) {
            // caja is captured by value because the loop changes it while the threads run; the
            // rest is shared by reference and outlives the joins.
            cajas.emplace_back([&, caja] {
                // One, two and three units in the order of PRODUCTOS: the stock check at the end
                // relies on these quantities.
                const Carrito carrito{item_carrito("Arroz", 1.5, 1), item_carrito("Leche", 1.5, 2),
                                      item_carrito("Pan", 1.5, 3)};
                // The flag is read only between sales. A sale in progress is carried on until it
                // is confirmed, so at the end no stored sale is missing from hechas.
                while (!parar) {
                    OpcionesVenta opciones;
                    // One key per sale, made outside the retry loop. A new key on each attempt
                    // would let a sale whose COMMIT arrived but whose answer was lost be stored
                    // twice.
                    opciones.clave = nueva_clave_venta();
                    opciones.caja = QStringLiteral("Caja %1").arg(caja + 1);
                    // As the window does: the same cart and key again until the sale is confirmed.
                    for (;;) {
                        try {
                            const VentaConfirmada v = registrar_venta_una_vez(
                                carrito, TipoComprobante::Boleta, "ana", "2026-03-14", opciones);
                            // Recuperada means the sale was found stored under its key,
                            // Reintentada that it had to be sent again; both are counted for the
                            // printed summary.
                            if (v.desenlace == Desenlace::Recuperada) ++recuperadas;
                            if (v.desenlace == Desenlace::Reintentada) ++reintentadas;
                            const std::lock_guard bloqueo(candado);
                            hechas.push_back({v.venta.clave, v.venta.numero, caja});
                            // Remembers the round in which this till last had a sale confirmed;
                            // the end of the test waits for the last round to appear here for all
                            // three.
                            ultima_ronda_con_venta[caja] = ronda_actual.load();
                            break;
                        } catch (const std::exception& e) {
                            // Expected while a server dies: a lost connection, a key already
                            // there, or a busy database. Anything else fails the test, yet the
                            // sale is still retried with the same key.
                            if (!es_fallo_de_conexion(e) && !es_clave_repetida(e) &&
                                !texto_error(e).contains("ocupada"))
                                ADD_FAILURE() << "caja " << caja << ": " << texto_error(e).toStdString();
                            std::this_thread::sleep_for(30ms);
                        }
                    }
                }
            });
        }

        // A fixed seed repeats the same series of pauses; where in a sale each kill falls still
        // depends on the machine.
        std::mt19937 azar(20260314);
        std::vector<double> segundos_hasta_vender;
        const int RONDAS = 20;
        for (int ronda = 1; ronda <= RONDAS; ++ronda) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(50, 300)(azar)));
            if (ronda % 2 == 0) {
                // Between a sale's COMMIT and its answer.
                muerto = false;
                // Armed after muerto is cleared: the other way round, a fast till could set the
                // flag and have it wiped.
                matar_en_commit = primario.get();
                for (int i = 0; i < 500 && !muerto; ++i) std::this_thread::sleep_for(10ms);
                // If no till sent a COMMIT within the 5 seconds, the order is taken back and the
                // kill done here, so a quiet round still loses its primary. A null result means a
                // till already took it.
                if (ServidorPg* sin_matar = matar_en_commit.exchange(nullptr)) sin_matar->matar();
            } else {
                primario->matar();
            }
            QElapsedTimer reloj;
            reloj.start();
            // Counted after the kill, so growth beyond it shows that a sale was confirmed since.
            const size_t antes = [&] {
                const std::lock_guard bloqueo(candado);
                return hechas.size();
            }();
            ronda_actual = ronda;
            respaldo->promover();
            // The old primary comes back as the new one's standby; until then commits wait for it.
            primario->rehacer_como_respaldo_de(*respaldo);
            // From here primario names the promoted server again, which is what the next round
            // kills and the final checks read.
            std::swap(primario, respaldo);
            // The next kill must find a synchronous standby in place, or a sale confirmed by the
            // primary alone could die with it.
            esperar_respaldo_sincrono(*primario);
            for (int i = 0; i < 1000; ++i) {
                {
                    const std::lock_guard bloqueo(candado);
                    if (hechas.size() > antes) break;
                }
                std::this_thread::sleep_for(10ms);
            }
            // Time from the kill to the next confirmed sale. It includes rebuilding the old
            // primary as standby, since commits wait for that.
            segundos_hasta_vender.push_back(reloj.elapsed() / 1000.0);
        }
        // Every till sells again on the last primary.
        for (int i = 0; i < 1000; ++i) {
            // Requires a sale from each till, not just from any: one stuck on the dead server
            // would stay at an earlier round.
            if (std::all_of(ultima_ronda_con_venta.begin(), ultima_ronda_con_venta.end(),
                            [&](const std::atomic<int>& r) { return r.load() == RONDAS; }))
                break;
            std::this_thread::sleep_for(10ms);
        }
        parar = true;
        for (std::thread& c : cajas) c.join();
        for (int caja = 0; caja < 3; ++caja)
            EXPECT_EQ(ultima_ronda_con_venta[caja].load(), RONDAS) << "la caja " << caja << " no volvió a vender";

        std::sort(segundos_hasta_vender.begin(), segundos_hasta_vender.end());
        // With 20 sorted times the median shown is element 10, the eleventh.
        std::cout << "[ failover ] " << hechas.size() << " ventas, " << recuperadas << " halladas por su clave, "
                  << reintentadas << " reenviadas; de la muerte a la siguiente venta: mín "
                  << segundos_hasta_vender.front() << " s, mediana "
                  << segundos_hasta_vender[segundos_hasta_vender.size() / 2] << " s, máx "
                  << segundos_hasta_vender.back() << " s\n";

        Conexion db = conectar_postgresql(primario->conexion(base));
        const int64_t registradas = db.entero(Sql("SELECT COUNT(*) FROM ventas_cabecera"));
        // Equality catches both faults: more rows than confirmations is a sale stored twice, fewer
        // is one lost.
        EXPECT_EQ(registradas, static_cast<int64_t>(hechas.size())) << "una venta de más o de menos";
        std::set<QString> claves, numeros;
        Sentencia buscar = db.preparar(Sql("SELECT numero_comprobante FROM ventas_cabecera WHERE clave = $1"));
        for (const VentaHecha& v : hechas) {
            EXPECT_TRUE(claves.insert(v.clave).second) << "clave dada dos veces";
            EXPECT_TRUE(numeros.insert(v.numero).second) << "número dado dos veces: " << v.numero.toStdString();
            buscar.enlazar(1, v.clave);
            ASSERT_TRUE(buscar.paso()) << "venta perdida: " << v.numero.toStdString();
            EXPECT_EQ(buscar.qtexto(0), v.numero);
            // The statement is reused for the next key, so its open result is closed first.
            buscar.reiniciar();
        }
        // Numbers contiguous from 1; the series row says the last one.
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(DISTINCT numero_comprobante) FROM ventas_cabecera")), registradas);
        // Character 6 is the first after the hyphen: B001-00000012 gives 12. As many distinct
        // numbers as sales, with the highest equal to that count, leaves no room for a gap.
        EXPECT_EQ(db.entero(Sql("SELECT MAX(CAST(SUBSTR(numero_comprobante, 6) AS INTEGER)) FROM ventas_cabecera")),
                  registradas);
        // Equal to the count only if no failed attempt used up a number.
        EXPECT_EQ(db.entero(Sql("SELECT ultimo_numero FROM numeracion_comprobantes WHERE tipo = 'boleta'")),
                  registradas);
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM ventas")), 3 * registradas);
        Sentencia stock = db.preparar(Sql("SELECT nombre, stock FROM productos ORDER BY nombre"));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(stock.paso());
            EXPECT_EQ(stock.entero(1), STOCK_INICIAL - (i + 1) * registradas) << stock.texto(0);
        }
    } catch (const std::runtime_error& e) {
        FAIL() << e.what();
    }
}

// A sale on a kept connection to a server whose computer froze: given up in bounded time with the
// Spanish connection message, nothing stored; thawed, the same key stores it once.
TEST_F(Failover, ServidorCongeladoSeAbandonaATiempoYLaVentaSeHaceUnaVez) {
    try {
        ServidorPg servidor;
        const std::string base = servidor.base_nueva();
        preparar_tienda(servidor.conexion(base));
        const QByteArray archivo = QStringLiteral("host = 127.0.0.1\nport = %1\ndbname = %2\nuser = quentaro\n"
                                                  "sslmode = disable\nconnect_timeout = 2\n")
                                       .arg(servidor.puerto())
                                       .arg(QString::fromStdString(base))
                                       .toUtf8();
        usar_servidor(interpretar_configuracion_servidor(archivo).cadena_conexion());
        establecer_espera_respuesta_ms(2000);
        const Carrito carrito{item_carrito("Pan", 1.5, 2)};
        OpcionesVenta opciones;
        opciones.clave = nueva_clave_venta();
        // This sale also opens the connection that the till keeps, so the freeze below hits an
        // established connection rather than a new one.
        EXPECT_EQ(registrar_venta_una_vez(carrito, TipoComprobante::Boleta, "ana", "2026-03-14", opciones)
                      .venta.numero,
                  "B001-00000001");
        servidor.congelar();
        // Used for the abandoned attempt and again after the thaw: the shared key is what ties
        // both to one sale.
        opciones.clave = nueva_clave_venta();
        QElapsedTimer reloj;
        reloj.start();
        try {
            registrar_venta_una_vez(carrito, TipoComprobante::Boleta, "ana", "2026-03-14", opciones);
            ADD_FAILURE() << "vendió con el servidor congelado";
        } catch (const std::exception& e) {
            EXPECT_TRUE(texto_error(e).startsWith("No se pudo conectar con el servidor: ")) << e.what();
        }
        // The answer's wait, then at most one connect's.
        EXPECT_LT(reloj.elapsed(), 8000);
        std::cout << "[ congelado ] abandonado en " << reloj.elapsed() << " ms\n";
        servidor.descongelar();
        const VentaConfirmada otra =
            registrar_venta_una_vez(carrito, TipoComprobante::Boleta, "ana", "2026-03-14", opciones);
        EXPECT_EQ(otra.venta.numero, "B001-00000002");
        Conexion db = conectar_postgresql(servidor.conexion(base));
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM ventas_cabecera")), 2);
        // Two sales of two units; an abandoned attempt stored as well would have taken six.
        EXPECT_EQ(db.entero(Sql("SELECT stock FROM productos WHERE nombre = 'Pan'")), STOCK_INICIAL - 4);
    } catch (const std::runtime_error& e) {
        FAIL() << e.what();
    }
}

// The till's session ended by the server: every other session on `base` terminated, waited for.
void terminar_sesiones(const ServidorPg& servidor, const std::string& base) {
    Conexion db = conectar_postgresql(servidor.conexion(base));
    // pg_terminate_backend waits up to 5000 ms for each session to end, so the tills' connections
    // are gone when this returns. The pid condition spares the session running the query.
    db.entero(
        Sql("SELECT COUNT(pg_terminate_backend(pid, 5000)) FROM pg_stat_activity "
            "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
}

// What a server, or a failover, does to a sale once its transaction is open; run once by the hook.
std::function<void()> al_comenzar;
void tras_comenzar(std::string_view sql) {
    if (sql != "BEGIN" || !al_comenzar) return;
    // Emptied before it runs: the action may open connections of its own, and the sale's second
    // BEGIN must pass untouched.
    const std::function<void()> accion = std::exchange(al_comenzar, nullptr);
    accion();
}

// Gives -1 for a product that is not stored, which no expected stock in these tests can equal.
int64_t stock_de(Conexion& db, const char* producto) {
    Sentencia s = db.preparar(Sql("SELECT stock FROM productos WHERE nombre = $1"));
    s.enlazar(1, QString::fromLatin1(producto));
    return s.paso() ? s.entero(0) : -1;
}

struct CasoCorte {
    // Becomes part of the test's name, where GoogleTest takes only ASCII letters, digits and
    // underscores.
    const char* nombre;
    bool con_respaldo;  // a primary with a synchronous standby, killed and failed over
};
void PrintTo(const CasoCorte& c, std::ostream* salida) { *salida << c.nombre; }

// Adds the parameter through WithParamInterface because Failover already derives from Test;
// TestWithParam would bring in that base a second time.
class VentaCortadaAntesDelCommit : public Failover, public ::testing::WithParamInterface<CasoCorte> {};

// The connection breaks after the sale's transaction was opened and before its COMMIT was sent:
// the key is not on the server, so the sale goes once more, with the next number, stored once.
TEST_P(VentaCortadaAntesDelCommit, SeReenviaUnaVezConElNumeroSiguiente) {
    try {
        auto primario = std::make_unique<ServidorPg>();
        std::unique_ptr<ServidorPg> respaldo;
        const std::string base = primario->base_nueva();
        preparar_tienda(primario->conexion(base));
        if (GetParam().con_respaldo) {
            primario->hacer_primario_sincrono();
            respaldo = ServidorPg::respaldo_de(*primario);
            esperar_respaldo_sincrono(*primario);
            usar_servidor(cadena_de_cajas(*primario, *respaldo, base));
        } else {
            usar_servidor(primario->conexion_tcp(base));
        }
        // The hook is installed while al_comenzar is still empty, so the first sale goes through
        // undisturbed and leaves a connection to break.
        establecer_tras_enviar(&tras_comenzar);
        const Carrito carrito{item_carrito("Arroz", 1.5, 1), item_carrito("Pan", 1.5, 3)};
        OpcionesVenta opciones;
        opciones.clave = nueva_clave_venta();
        const VentaConfirmada primera =
            registrar_venta_una_vez(carrito, TipoComprobante::Boleta, "ana", "2026-03-14", opciones);
        EXPECT_EQ(primera.desenlace, Desenlace::Registrada);
        EXPECT_EQ(primera.venta.numero, "B001-00000001");

        ServidorPg* activo = primario.get();
        if (GetParam().con_respaldo) {
            al_comenzar = [&] {
                primario->matar();
                respaldo->promover();
                // Alone now: the technician's answer, or every commit would wait for a standby.
                Conexion db = conectar_postgresql(respaldo->conexion(base));
                // ALTER SYSTEM only writes the setting down; the reload on the next line makes the
                // server take it up. The CASE turns the boolean answer into a number that entero
                // can read.
                db.ejecutar(Sql("ALTER SYSTEM SET synchronous_standby_names = ''"));
                db.entero(Sql("SELECT CASE WHEN pg_reload_conf() THEN 1 ELSE 0 END"));
            };
            activo = respaldo.get();
        } else {
            al_comenzar = [&] { terminar_sesiones(*primario, base); };
        }
        opciones.clave = nueva_clave_venta();
        const VentaConfirmada segunda =
            registrar_venta_una_vez(carrito, TipoComprobante::Boleta, "ana", "2026-03-14", opciones);
        // The hook empties al_comenzar when it runs, so an action still there means the connection
        // was never cut and the checks below would prove nothing.
        EXPECT_FALSE(al_comenzar) << "el corte no llegó a ocurrir";
        EXPECT_EQ(segunda.desenlace, Desenlace::Reintentada);
        EXPECT_EQ(segunda.venta.numero, "B001-00000002");
        EXPECT_EQ(segunda.venta.clave, opciones.clave);

        Conexion db = conectar_postgresql(activo->conexion(base));
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM ventas_cabecera")), 2);
        // Two lines per cart and two sales.
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM ventas")), 4);
        Sentencia clave = db.preparar(Sql("SELECT COUNT(*) FROM ventas_cabecera WHERE clave = $1"));
        clave.enlazar(1, opciones.clave);
        ASSERT_TRUE(clave.paso());
        EXPECT_EQ(clave.entero(0), 1);
        EXPECT_EQ(db.entero(Sql("SELECT ultimo_numero FROM numeracion_comprobantes WHERE tipo = 'boleta'")),
                  2);
        EXPECT_EQ(stock_de(db, "Arroz"), STOCK_INICIAL - 2);
        // Three units in each of two sales; a third copy of the cart would make it nine.
        EXPECT_EQ(stock_de(db, "Pan"), STOCK_INICIAL - 6);
    } catch (const std::runtime_error& e) {
        FAIL() << e.what();
    }
    // If a sale threw before its BEGIN, the action would still be set, holding references to
    // servers destroyed with the try block.
    al_comenzar = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cortes, VentaCortadaAntesDelCommit,
                         ::testing::Values(CasoCorte{"SesionTerminadaPorElServidor", false},
                                           CasoCorte{"PrimarioMuertoYRespaldoPromovido", true}),
                         [](const ::testing::TestParamInfo<CasoCorte>& i) {
                             return std::string(i.param.nombre);
                         });

// The synchronous standby dies: the primary holds every commit for it. The till gives up, looks
// its key up and says so, in one message, on every press; the technician lets the primary go on
// alone and the next press finds the sale, stored once.
TEST_F(Failover, RespaldoSincronoMuertoLoDiceYLaVentaQuedaUnaVez) {
    try {
        ServidorPg primario;
        const std::string base = primario.base_nueva();
        preparar_tienda(primario.conexion(base));
        primario.hacer_primario_sincrono();
        auto respaldo = ServidorPg::respaldo_de(primario);
        esperar_respaldo_sincrono(primario);
        // Shorter than the 1500 ms wait for an answer set below, so a sale stuck behind a lock is
        // ended by the lock wait first.
        establecer_espera_bloqueo_ms(1000);
        usar_servidor(cadena_de_cajas(primario, *respaldo, base));
        establecer_espera_respuesta_ms(1500);
        const Carrito carrito{item_carrito("Leche", 1.5, 2)};
        OpcionesVenta opciones;
        opciones.clave = nueva_clave_venta();
        EXPECT_EQ(registrar_venta_una_vez(carrito, TipoComprobante::Boleta, "ana", "2026-03-14", opciones)
                      .venta.numero,
                  "B001-00000001");

        respaldo->matar();
        // The same key serves both failed presses and the one that finds the sale.
        opciones.clave = nueva_clave_venta();
        const QString mensaje =
            QStringLiteral(
                "El servidor de respaldo no responde y el servidor 127.0.0.1:%1 espera su "
                "confirmación para guardar cada venta: esta venta aún no quedó confirmada. Conserve "
                "el carrito y vuelva a intentarlo cuando el técnico lo resuelva (encender el respaldo "
                "o quitar esa espera); la venta no se registrará dos veces.")
                .arg(primario.puerto());
        // The first press waits for the COMMIT's answer; the second for the lock that COMMIT holds.
        for (const char* pulsacion : {"primera", "segunda"}) {
            SCOPED_TRACE(pulsacion);
            QElapsedTimer reloj;
            reloj.start();
            try {
                registrar_venta_una_vez(carrito, TipoComprobante::Boleta, "ana", "2026-03-14", opciones);
                ADD_FAILURE() << "se confirmó sin respaldo";
            } catch (const std::exception& e) {
                // The two presses fail for different reasons, yet the cashier must read the same
                // text.
                EXPECT_EQ(texto_error(e), mensaje);
                // The window keeps the cart and its key for such a failure.
                EXPECT_TRUE(es_fallo_de_conexion(e));
            }
            EXPECT_LT(reloj.elapsed(), 8000);
        }
        Conexion db = conectar_postgresql(primario.conexion(base));
        // The held sale does not show yet: PostgreSQL keeps a commit invisible to other sessions
        // while it waits for its standby.
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM ventas_cabecera")), 1);

        db.ejecutar(Sql("ALTER SYSTEM SET synchronous_standby_names = ''"));
        db.entero(Sql("SELECT CASE WHEN pg_reload_conf() THEN 1 ELSE 0 END"));
        // The held COMMIT ends as soon as the server has read its new setting.
        for (int i = 0; i < 500 && db.entero(Sql("SELECT COUNT(*) FROM ventas_cabecera")) < 2; ++i)
            std::this_thread::sleep_for(20ms);
        const VentaConfirmada hallada =
            registrar_venta_una_vez(carrito, TipoComprobante::Boleta, "ana", "2026-03-14", opciones);
        // Recuperada, not Reintentada: the first press's COMMIT went through once released, so the
        // key is found and nothing is sent again.
        EXPECT_EQ(hallada.desenlace, Desenlace::Recuperada);
        EXPECT_EQ(hallada.venta.numero, "B001-00000002");
        opciones.clave = nueva_clave_venta();
        const VentaConfirmada siguiente =
            registrar_venta_una_vez(carrito, TipoComprobante::Boleta, "ana", "2026-03-14", opciones);
        EXPECT_EQ(siguiente.desenlace, Desenlace::Registrada);
        EXPECT_EQ(siguiente.venta.numero, "B001-00000003");
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM ventas_cabecera")), 3);
        EXPECT_EQ(db.entero(Sql("SELECT ultimo_numero FROM numeracion_comprobantes WHERE tipo = 'boleta'")),
                  3);
        // Three sales of two units, although the second was pressed three times.
        EXPECT_EQ(stock_de(db, "Leche"), STOCK_INICIAL - 6);
    } catch (const std::runtime_error& e) {
        FAIL() << e.what();
    }
}

// True only if nft started, ended by itself within 10 seconds and returned 0. Its error output is
// merged into the normal one, so salida explains a refusal.
bool nft(const QStringList& argumentos, QString* salida = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("nft"), argumentos);
    const bool bien = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (salida) *salida = QString::fromLocal8Bit(p.readAll());
    return bien;
}

// The cable pulled: packets to the server's port dropped by a firewall rule of the test's own
// table, on that port only. The kept connection and the next connect both give up in bounded time.
TEST_F(Failover, ConexionSilenciadaPorElCortafuegosSeAbandonaATiempo) {
    if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty()) GTEST_SKIP() << "nft no está instalado";
    // The process id keeps runs at the same time from sharing, or deleting, each other's table.
    const QString tabla = QStringLiteral("quentaro_prueba_%1").arg(::getpid());
    QString salida;
    // Doubles as the permission check: the test is skipped before any server is started.
    if (!nft({"add", "table", "inet", tabla}, &salida))
        GTEST_SKIP() << "nft no puede crear una tabla aquí (hace falta CAP_NET_ADMIN): " << salida.toStdString();
    // Deletes the table, and with it the chain and the rule, on every way out of the test,
    // including a failed ASSERT or an exception. Otherwise the port would stay blocked after the
    // run.
    struct Quitar {
        QString tabla;
        ~Quitar() { nft({"delete", "table", "inet", tabla}); }
    } quitar{tabla};
    try {
        ServidorPg servidor;
        const std::string base = servidor.base_nueva();
        preparar_tienda(servidor.conexion(base));
        const QByteArray archivo = QStringLiteral("host = 127.0.0.1\nport = %1\ndbname = %2\nuser = quentaro\n"
                                                  "sslmode = disable\nconnect_timeout = 2\n")
                                       .arg(servidor.puerto())
                                       .arg(QString::fromStdString(base))
                                       .toUtf8();
        usar_servidor(interpretar_configuracion_servidor(archivo).cadena_conexion());
        establecer_espera_respuesta_ms(2000);
        const Carrito carrito{item_carrito("Pan", 1.5, 1)};
        OpcionesVenta opciones;
        opciones.clave = nueva_clave_venta();
        registrar_venta_una_vez(carrito, TipoComprobante::Ninguno, "ana", "2026-03-14", opciones);
        // Added only after the first sale: until there is a chain the table filters nothing, and
        // the till could connect and keep its connection.
        ASSERT_TRUE(nft({"add", "chain", "inet", tabla, "entrada", "{ type filter hook input priority 0 ; }"},
                        &salida))
            << salida.toStdString();
        // Only packets going to the server's port are dropped, and drop sends no refusal back, so
        // the till meets silence rather than an error it could react to at once.
        ASSERT_TRUE(nft({"add", "rule", "inet", tabla, "entrada", "tcp", "dport", QString::number(servidor.puerto()),
                         "drop"},
                        &salida))
            << salida.toStdString();
        opciones.clave = nueva_clave_venta();
        QElapsedTimer reloj;
        reloj.start();
        try {
            registrar_venta_una_vez(carrito, TipoComprobante::Ninguno, "ana", "2026-03-14", opciones);
            ADD_FAILURE() << "vendió sin red";
        } catch (const std::exception& e) {
            EXPECT_TRUE(texto_error(e).startsWith("No se pudo conectar con el servidor: ")) << e.what();
        }
        EXPECT_LT(reloj.elapsed(), 8000);
        std::cout << "[ silenciado ] abandonado en " << reloj.elapsed() << " ms\n";
    } catch (const std::runtime_error& e) {
        FAIL() << e.what();
    }
}

}  // namespace
#endif
#endif
