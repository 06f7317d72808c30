// How long a till stays without selling when the shop's primary server dies and pg_auto_failover's
// monitor promotes the standby: from the SIGKILL of the primary (its pg_autoctl and its server, as
// a power cut) to the first sale stored on the new primary. Several rounds; between them the old
// primary rejoins as the standby.
//
//   bench_failover [rondas]     (default 10)
//
// The till sells 3-line carts back to back through the till's store, from the tills' connection
// file (both hosts, target_session_attrs = read-write, its default time limits): a kept connection,
// a new one found after a failure, a sale whose answer was lost looked up by its key. After a
// failure it presses again every 20 ms, as an impatient cashier would. Times are read every 5 ms.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "apoyo/auto_failover.h"
#include "sales/venta.h"
#include "store/almacen.h"
#include "store/conexion_servidor.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rondas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string motivo = FormacionAutoFailover::por_que_no();
    if (!motivo.empty()) {
        std::fprintf(stderr, "bench_failover: %s\n", motivo.c_str());
        return 2;
    }
    try {
        FormacionAutoFailover formacion;
        {
            Conexion db = conectar_postgresql(formacion.cadena());
            crear_esquema_postgresql(db);
            db.ejecutar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ('Arroz', 2.5, 100000000), "
                            "('Azúcar', 2.5, 100000000), ('Café', 2.5, 100000000)"));
        }
        const Carrito carrito{item_carrito("Arroz", 2.5, 1), item_carrito("Azúcar", 2.5, 2),
                              item_carrito("Café", 2.5, 3)};
        QElapsedTimer reloj;
        reloj.start();
        std::atomic<bool> parar{false};
        // The last sale stored: when it was sent and when its answer came. A sale answered just
        // before the kill may be read by a till thread a moment later: only one sent after counts.
        std::mutex guarda;
        qint64 enviada_ns = 0, hecha_ns = 0;
        std::atomic<int> puerto{0};  // of the server the till sells on
        usar_servidor(interpretar_configuracion_servidor(formacion.archivo_cajas()).cadena_conexion());
        std::thread caja([&] {
            OpcionesVenta opciones;
            opciones.clave = nueva_clave_venta();
            while (!parar) {
                try {
                    const qint64 enviada = reloj.nsecsElapsed();
                    const VentaConfirmada v =
                        registrar_venta_una_vez(carrito, TipoComprobante::Boleta, "caja1", "2026-03-14", opciones);
                    opciones.clave = nueva_clave_venta();
                    if (v.desenlace == Desenlace::Recuperada) continue;  // stored before the kill
                    {
                        Conexion db = abrir_almacen();
                        puerto = static_cast<int>(db.entero(Sql("SELECT current_setting('port')::int")));
                    }
                    std::lock_guard<std::mutex> cerrojo(guarda);
                    enviada_ns = enviada;
                    hecha_ns = reloj.nsecsElapsed();
                } catch (const std::exception&) {
                    QThread::msleep(20);
                }
            }
        });
        std::vector<double> segundos;
        for (int r = 0; r < rondas; ++r) {
            const int primario = formacion.esperar_estable(120);
            QThread::msleep(500 + static_cast<unsigned long>(r * 137 % 500));
            formacion.matar(primario);
            // From the moment its last process is gone: killing takes a few milliseconds, in which
            // a server started outside the keeper's group still sells.
            const qint64 corte = reloj.nsecsElapsed();
            qint64 primera = 0;
            while (primera == 0) {
                if (reloj.nsecsElapsed() - corte > 120'000'000'000LL) throw std::runtime_error("sin ventas en 120 s");
                QThread::msleep(5);
                std::lock_guard<std::mutex> cerrojo(guarda);
                if (enviada_ns > corte) primera = hecha_ns;
            }
            segundos.push_back(static_cast<double>(primera - corte) / 1e9);
            std::printf("ronda %2d: %.2f s (muerto el puerto %d, vende en el %d)\n", r + 1, segundos.back(),
                        formacion.puerto(primario), puerto.load());
            std::fflush(stdout);
            formacion.arrancar(primario);
        }
        parar = true;
        caja.join();
        std::sort(segundos.begin(), segundos.end());
        const double mediana = segundos.size() % 2 ? segundos[segundos.size() / 2]
                                                   : (segundos[segundos.size() / 2 - 1] + segundos[segundos.size() / 2]) / 2;
        std::printf("%d rondas: mínimo %.2f s, mediana %.2f s, máximo %.2f s\n", rondas, segundos.front(), mediana,
                    segundos.back());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_failover: %s\n", e.what());
        return 1;
    }
    return 0;
}
