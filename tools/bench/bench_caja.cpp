// The till's day: a close over a day of sales, the X reading over a year on the server, and what
// storing payments adds to a sale.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <ctime>

#include "documents/cierre_caja.h"
#include "sales/caja_sesion.h"
#include "sales/pagos.h"
#include "sales/venta.h"
#include "semilla.h"
#include "store/ajustes_caja.h"
#include "store/almacen.h"

namespace {

const QString CAJA = QStringLiteral("Caja 1");

double cpu_proceso() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

FormatoMoneda formato() { return formato_moneda_por_defecto(); }

// A day of `ventas` sales in the till's open session, written straight into the tables in one
// transaction: each sale three lines, paid in cash with change every other one and by card else.
void sembrar_dia(Conexion& db, qint64 sesion, int ventas, qint64 desde) {
    Transaccion t(db);
    Sentencia registro =
        db.preparar(Sql("INSERT INTO ventas_cabecera (clave, fecha_hora, usuario, caja, tipo_comprobante, "
                        "numero_comprobante, "
                        "total, sesion_id) VALUES ($1, '2026-03-14 10:00:00', $2, $3, 'NINGUNO', NULL, $4, "
                        "$5) RETURNING id"));
    Sentencia linea = db.preparar(
        Sql("INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
            "numero_comprobante, venta_id) VALUES ('Arroz', 4.5, 1, 4.5, '2026-03-14', 'ana', 'NINGUNO', "
            "NULL, $1)"));
    Sentencia pago =
        db.preparar(Sql("INSERT INTO pagos (venta_id, medio, efectivo, monto, recibido, vuelto) VALUES ($1, "
                        "$2, $3, $4, $5, $6)"));
    for (int i = 0; i < ventas; ++i) {
        const Centimos total = 1350;
        registro.enlazar(1, QStringLiteral("clave-%1").arg(desde + i))
            .enlazar(2, i % 3 ? "ana" : "luis")
            .enlazar(3, CAJA)
            .enlazar(4, total)
            .enlazar(5, static_cast<int64_t>(sesion));
        registro.paso();
        const int64_t id = registro.entero(0);
        registro.reiniciar();
        for (int l = 0; l < 3; ++l) linea.enlazar(1, id).ejecutar();
        const bool efectivo = i % 2 == 0;
        pago.enlazar(1, id)
            .enlazar(2, efectivo ? "Efectivo" : "Tarjeta")
            .enlazar(3, int64_t{efectivo ? 1 : 0})
            .enlazar(4, total)
            .enlazar(5, efectivo ? total + 650 : total)
            .enlazar(6, int64_t{efectivo ? 650 : 0});
        pago.ejecutar();
    }
    t.confirmar();
}

// "Cierre de caja" over a day of 5,000 sales on ventas.db; counters give the process's CPU time.
void BM_cierre_dia(benchmark::State& estado) {
    usar_tienda(QStringLiteral("caja_dia"), {1000, 0});
    const int ventas = static_cast<int>(estado.range(0));
    double cpu = 0;
    qint64 vueltas = 0;
    for (auto _ : estado) {
        estado.PauseTiming();
        restaurar_tienda();
        {
            Conexion db = abrir_almacen();
            const auto sesion = abrir_caja(db, CAJA, "ana", "100", formato(), "2026-03-14 08:00:00");
            sembrar_dia(db, sesion.valor->id, ventas, 0);
            registrar_movimiento(db, CAJA, "ana", TipoMovimiento::Retiro, "50", "banco", formato(),
                                 "2026-03-14 12:00:00");
        }
        Conexion db = abrir_almacen();
        estado.ResumeTiming();
        const double antes = cpu_proceso();
        auto z = cerrar_caja(db, CAJA, "ana", {{"Efectivo", "1000"}, {"Tarjeta", "0"}}, "", formato(),
                             "2026-03-14 20:00:00");
        cpu += cpu_proceso() - antes;
        ++vueltas;
        if (!z.ok()) estado.SkipWithError(z.fallo->texto.toStdString().c_str());
        benchmark::DoNotOptimize(z.valor);
    }
    restaurar_tienda();
    estado.counters["cpu_ms"] = vueltas ? 1000 * cpu / static_cast<double>(vueltas) : 0;
    estado.SetLabel(QStringLiteral("%1 ventas").arg(ventas).toStdString());
}
BENCHMARK(BM_cierre_dia)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The Z report of that day read back and written as a PDF in `cierres` (what the till window does
// after a close): its time, CPU and the file's size.
void BM_reporte_z_pdf(benchmark::State& estado) {
    usar_tienda(QStringLiteral("caja_dia"), {1000, 0});
    restaurar_tienda();
    const int ventas = static_cast<int>(estado.range(0));
    qint64 sesion_id = 0;
    {
        Conexion db = abrir_almacen();
        const auto sesion = abrir_caja(db, CAJA, "ana", "100", formato(), "2026-03-14 08:00:00");
        sesion_id = sesion.valor->id;
        sembrar_dia(db, sesion_id, ventas, 0);
        registrar_movimiento(db, CAJA, "ana", TipoMovimiento::Retiro, "50", "banco", formato(),
                             "2026-03-14 12:00:00");
        cerrar_caja(db, CAJA, "ana", {{"Efectivo", "1000"}, {"Tarjeta", "0"}}, "", formato(),
                    "2026-03-14 20:00:00");
    }
    Conexion db = abrir_almacen();
    double cpu = 0;
    qint64 vueltas = 0, bytes = 0;
    QString ruta;
    for (auto _ : estado) {
        const double antes = cpu_proceso();
        const std::optional<ReporteCaja> z = reporte_z(db, sesion_id);
        if (!z) {
            estado.SkipWithError("sin cierre");
            break;
        }
        ruta = escribir_reporte_caja(*z, true);
        cpu += cpu_proceso() - antes;
        ++vueltas;
    }
    bytes = QFileInfo(ruta).size();
    QDir(QFileInfo(ruta).path()).removeRecursively();
    restaurar_tienda();
    estado.counters["cpu_ms"] = vueltas ? 1000 * cpu / static_cast<double>(vueltas) : 0;
    estado.counters["kb"] = static_cast<double>(bytes) / 1024;
    estado.SetLabel(QStringLiteral("%1 ventas").arg(ventas).toStdString());
}
BENCHMARK(BM_reporte_z_pdf)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A three-line sale as the window stores it (no payment, control off), against the same sale
// with the control on: the session looked up and its cash payment stored.
Carrito carrito_tres() {
    Carrito c;
    for (int i = 0; i < 3; ++i) c.push_back(item_carrito(nombre_producto(17 + i), 2.5, 1));
    return c;
}

void vender_en(benchmark::State& estado, bool con_pago) {
    const Carrito carrito = carrito_tres();
    Conexion db = abrir_almacen();
    if (con_pago) {
        guardar_ajustes_caja(db, AjustesCaja{true, false, false});
        abrir_caja(db, CAJA, "ana", "0", formato(), "2026-03-14 08:00:00");
    }
    // The total as the shop's own currency prints it, which finalisation checks the payment against.
    const FormatoMoneda moneda = obtener_formato_moneda(cargar_configuracion(db).pais);
    const Centimos total = *centimos_de_total(total_carrito(carrito), moneda.decimales);
    const Cobro cobro =
        *calcular_cobro(total, {{"Efectivo", "10", ""}}, medios_pago_por_defecto(), moneda).cobro;
    for (auto _ : estado) {
        OpcionesVenta opciones;
        opciones.caja = CAJA;
        if (con_pago) opciones.cobro = cobro;
        const VentaRegistrada venta = registrar_venta(db, carrito, TipoComprobante::Boleta, "ana",
                                                      QStringLiteral("2026-03-14"), opciones);
        benchmark::DoNotOptimize(venta.id);
    }
}

void BM_venta_sin_pago(benchmark::State& estado) {
    usar_tienda(QStringLiteral("caja_ventas"), {1000, 0});
    vender_en(estado, false);
    restaurar_tienda();
}
void BM_venta_con_pago(benchmark::State& estado) {
    usar_tienda(QStringLiteral("caja_ventas"), {1000, 0});
    vender_en(estado, true);
    restaurar_tienda();
}
BENCHMARK(BM_venta_sin_pago)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_venta_con_pago)->Unit(benchmark::kMicrosecond);

#ifdef BENCH_CON_SERVIDOR
void BM_venta_sin_pago_servidor(benchmark::State& estado) {
    usar_tienda_servidor(QStringLiteral("caja_ventas"), {1000, 0});
    vender_en(estado, false);
}
void BM_venta_con_pago_servidor(benchmark::State& estado) {
    usar_tienda_servidor(QStringLiteral("caja_ventas"), {1000, 0});
    vender_en(estado, true);
}
BENCHMARK(BM_venta_sin_pago_servidor)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_venta_con_pago_servidor)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The X reading of today's session on a server holding a year: 1M sale lines, a record and a
// payment for every three of them, in 365 closed sessions of 913 sales, and today's open one.
void BM_lectura_x_anio_servidor(benchmark::State& estado) {
    usar_tienda_servidor(QStringLiteral("caja_anio"), {1000, 1'000'000});
    Conexion db = abrir_almacen();
    if (db.entero(Sql("SELECT COUNT(*) FROM sesiones_caja")) == 0) {
        Transaccion t(db);
        for (const char* paso :
             {"INSERT INTO sesiones_caja (caja, abierta, fondo, usuario_apertura, fecha_apertura, numero_z) "
              "SELECT 'Caja 1', NULL, 10000, 'ana', '2025-01-01 08:00:00', d FROM generate_series(1, 365) d",
              "INSERT INTO sesiones_caja (caja, abierta, fondo, usuario_apertura, fecha_apertura) "
              "VALUES ('Caja 1', 'Caja 1', 10000, 'ana', '2026-01-01 08:00:00')",
              "INSERT INTO ventas_cabecera (clave, fecha_hora, usuario, caja, tipo_comprobante, total, "
              "sesion_id) "
              "SELECT 'k' || i, '2025-01-01 10:00:00', CASE WHEN i % 3 = 0 THEN 'luis' ELSE 'ana' END, 'Caja "
              "1', "
              "'NINGUNO', 1350, 1 + (i - 1) / 913 FROM generate_series(1, 333334) i",
              "UPDATE ventas SET venta_id = (id + 2) / 3",
              "INSERT INTO pagos (venta_id, medio, efectivo, monto, recibido, vuelto) "
              "SELECT id, CASE WHEN id % 2 = 0 THEN 'Efectivo' ELSE 'Tarjeta' END, (id % 2 = 0)::int, 1350, "
              "CASE WHEN id % 2 = 0 THEN 2000 ELSE 1350 END, CASE WHEN id % 2 = 0 THEN 650 ELSE 0 END "
              "FROM ventas_cabecera",
              "ANALYZE"})
            db.ejecutar(Sql(paso));
        t.confirmar();
    }
    for (auto _ : estado) {
        auto x = lectura_x(db, CAJA);
        if (!x.ok()) estado.SkipWithError("sin sesión");
        benchmark::DoNotOptimize(x.valor);
    }
    estado.SetLabel("1M lineas, 333k ventas, 366 sesiones");
}
BENCHMARK(BM_lectura_x_anio_servidor)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
