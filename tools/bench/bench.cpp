// Speed of the data paths behind the windows, over seeded shops of realistic size.
// `bench --pequeno` runs every case on a tenth of the data. Google Benchmark flags work as usual
// (--benchmark_filter=ventas, --benchmark_min_time=0.1s, ...).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "catalogue/importar_excel.h"
#include "catalogue/productos.h"
#include "catalogue/stock.h"
#include "reports/graficos.h"
#include "reports/reportes.h"
#include "sales/venta.h"
#include "sales/ventas_ventana.h"
#include "semilla.h"
#include "store/configuracion.h"
#include "store/numeros.h"
#include "ui/trabajo_largo.h"
#include "xlsx/lector_xlsx.h"
#include "xlsx/libro_xlsx.h"
#ifdef BENCH_CON_SERVIDOR
#include "apoyo/servidor_pg.h"
#include "store/almacen.h"
#endif

namespace {

// Shop sizes; --pequeno divides every one by ten.
struct Tamanos {
    TamanoTienda tienda{100'000, 1'000'000};  // the big shop: catalogue and history
    TamanoTienda mediana{10'000, 100'000};    // the stock window's and sales list's goal sizes
    TamanoTienda catalogo{100'000, 0};        // written to by sales and imports
    // Data rows of the import sheet, not counting its heading row. It is also the item count the
    // import cases report per iteration.
    qint64 filas_importacion = 10'000;
} tam;

// These openers take no arguments so that the cases below can receive one as a plain `void (*)()`.
// They read `tam` when called, not when registered, so the sizes main() sets for --pequeno apply.
void tienda() { usar_tienda(QStringLiteral("tienda"), tam.tienda); }
void mediana() { usar_tienda(QStringLiteral("mediana"), tam.mediana); }
void catalogo() { usar_tienda(QStringLiteral("catalogo"), tam.catalogo); }

#ifdef BENCH_CON_SERVIDOR
// The same shops on the throwaway PostgreSQL server.
void tienda_servidor() { usar_tienda_servidor(QStringLiteral("tienda"), tam.tienda); }
void catalogo_servidor() { usar_tienda_servidor(QStringLiteral("catalogo"), tam.catalogo); }
#endif

// The label shows the sizes it is handed, not sizes read from the open shop, so a caller must pass
// the same entry of `tam` that its opener used.
void etiquetar(benchmark::State& estado, const TamanoTienda& t) {
    estado.SetLabel(QStringLiteral("%1 productos, %2 lineas").arg(t.productos).arg(t.lineas).toStdString());
}

// The process's peak memory over the iterations (pico_MB) and how far it rose above what the process
// held just before one (crecimiento_MB); measured outside the timing.
class Memoria {
public:
    // Called first in each iteration. The peak is reset before the base is read, so that a high
    // mark left by an earlier iteration or another case is not charged to this one.
    void antes(benchmark::State& estado) {
        estado.PauseTiming();
        reiniciar_pico();
        base_ = memoria_mb("VmRSS:");
        estado.ResumeTiming();
    }
    // Called last in each iteration. The two maxima are kept apart and may come from different
    // iterations: with base 200 and peak 260, then base 250 and peak 300, it keeps a peak of 300
    // and a growth of 60, not 50.
    void despues(benchmark::State& estado) {
        estado.PauseTiming();
        const double pico = memoria_mb("VmHWM:");
        pico_ = std::max(pico_, pico);
        crecimiento_ = std::max(crecimiento_, pico - base_);
        estado.ResumeTiming();
    }
    // Called once after the loop. The library may run a case several times while it looks for a
    // suitable iteration count, and each run has its own Memoria, so the figures belong to one run
    // only.
    void informar(benchmark::State& estado) const {
        estado.counters["pico_MB"] = pico_;
        estado.counters["crecimiento_MB"] = crecimiento_;
    }

private:
    // base_ is overwritten in every iteration, while the other two only go up. As they start at 0,
    // a peak below the base is reported as a growth of 0.
    double base_ = 0, pico_ = 0, crecimiento_ = 0;
};

// ---- sales list -------------------------------------------------------------------------------

void leer_ventas_en(benchmark::State& estado, void (*abrir)(), const TamanoTienda& t) {
    // The shop is opened before the loop because the clock starts with the first iteration, which
    // keeps seeding and opening out of the result.
    abrir();
    Memoria memoria;
    for (auto _ : estado) {
        memoria.antes(estado);
        // The vector lives until the end of the iteration, after despues() has restarted the
        // clock, so freeing the rows is part of the time measured.
        std::vector<FilaVenta> filas = leer_ventas();
        benchmark::DoNotOptimize(filas.data());
        memoria.despues(estado);
    }
    memoria.informar(estado);
    // The rate is worked out from the seeded number of lines and not from filas.size(), so it
    // means lines per second only while the read covers the whole history.
    estado.SetItemsProcessed(estado.iterations() * t.lineas);
    etiquetar(estado, t);
}

void BM_leer_ventas_mediana(benchmark::State& e) { leer_ventas_en(e, mediana, tam.mediana); }
void BM_leer_ventas_tienda(benchmark::State& e) { leer_ventas_en(e, tienda, tam.tienda); }

// The calendar filter: one day out of the whole history.
void leer_un_dia_en(benchmark::State& estado, void (*abrir)()) {
    abrir();
    for (auto _ : estado) {
        std::vector<FilaVenta> filas = leer_ventas(QStringLiteral("2024-03-01"));
        benchmark::DoNotOptimize(filas.data());
    }
    // The label is fixed to the big shop, unlike in leer_ventas_en(), so `abrir` has to open a
    // shop of that size. No item rate is given because one day holds only part of the lines.
    etiquetar(estado, tam.tienda);
}
void BM_leer_ventas_un_dia(benchmark::State& e) { leer_un_dia_en(e, tienda); }

#ifdef BENCH_CON_SERVIDOR
void BM_leer_ventas_tienda_servidor(benchmark::State& e) { leer_ventas_en(e, tienda_servidor, tam.tienda); }
void BM_leer_ventas_un_dia_servidor(benchmark::State& e) { leer_un_dia_en(e, tienda_servidor); }
#endif

// The text of one list line, made for each row the view draws.
void BM_texto_linea_venta(benchmark::State& estado) {
    // Built once outside the loop, so only the making of the text is timed. The amounts agree with
    // each other: 3 units at 12.5 make 37.5.
    const FilaVenta fila{42,   QStringLiteral("2026-03-14"), QStringLiteral("Café premium 3"), 12.5, 3,
                         37.5, QStringLiteral("cajero"),     QStringLiteral("B001-00000042")};
    for (auto _ : estado) benchmark::DoNotOptimize(texto_linea_venta(fila));
}

// The list loads in the background: wait for its last batch, as the user waits for the whole list.
void esperar_listado(VentanaVentas* ventana) {
    while (ventana->listando()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// The sales window's list refilled over the current shop, then drawn once as the user sees it.
void listar_en_ventana(benchmark::State& estado, void (*abrir)(), const TamanoTienda& t) {
    // One window serves all iterations, so its construction stays out of the time and what is
    // measured is a refill of a list that already exists.
    abrir();
    auto* ventana = new VentanaVentas(QStringLiteral("admin"));
    ventana->show();
    // Looked up by object name, so this text has to stay equal to the name the window gives its
    // list.
    auto* lista = ventana->findChild<QListView*>(QStringLiteral("lista_ventas"));
    for (auto _ : estado) {
        // This starts the load and the next call waits for it. Without the wait, the picture could
        // be taken of a partly filled list and the rest of the work would fall outside the
        // iteration.
        ventana->listar_ventas();
        esperar_listado(ventana);
        // grab() paints the widget into a pixmap during the call, so drawing is timed even on a
        // platform with no screen.
        QPixmap imagen = lista->grab();
        benchmark::DoNotOptimize(imagen.cacheKey());
    }
    // The window goes before the next case opens another shop, and the events still queued are
    // handled here so that they do not run inside someone else's timing.
    delete ventana;
    QApplication::processEvents();
    etiquetar(estado, t);
}

void BM_ventana_ventas_listar_mediana(benchmark::State& e) { listar_en_ventana(e, mediana, tam.mediana); }
void BM_ventana_ventas_listar_tienda(benchmark::State& e) { listar_en_ventana(e, tienda, tam.tienda); }

// Opening the whole sales window: list of lines, product names, drawn once.
void abrir_ventas_en(benchmark::State& estado, void (*abrir)(), const TamanoTienda& t) {
    abrir();
    for (auto _ : estado) {
        // A new window per iteration, since here the construction is what is measured. Compare
        // listar_en_ventana(), which keeps one.
        auto* ventana = new VentanaVentas(QStringLiteral("admin"));
        ventana->show();
        esperar_listado(ventana);
        QPixmap imagen = ventana->grab();
        benchmark::DoNotOptimize(imagen.cacheKey());
        // Closing is not part of opening, so the clock stops while the window is destroyed and its
        // leftover events are handled.
        estado.PauseTiming();
        delete ventana;
        QApplication::processEvents();
        estado.ResumeTiming();
    }
    etiquetar(estado, t);
}

void BM_ventana_ventas_abrir_mediana(benchmark::State& e) { abrir_ventas_en(e, mediana, tam.mediana); }
void BM_ventana_ventas_abrir_tienda(benchmark::State& e) { abrir_ventas_en(e, tienda, tam.tienda); }

// ---- selling ----------------------------------------------------------------------------------

Carrito carrito_de_tres() {
    // Takes one product near the start of the catalogue, one in the middle and the last index: 17,
    // 50,000 and 99,999 at full size. The quantity is 1, so the line total equals the price.
    Carrito carrito;
    // The braced list needs a single element type, which is why 17 is written as qint64.
    for (qint64 p : {qint64(17), tam.catalogo.productos / 2, tam.catalogo.productos - 1}) {
        // The price follows from the index, so it is the same in every run: 17 gives 0.5 + 17 *
        // 0.25 = 4.75, and 50,000 leaves 150 after dividing by 997, which gives 38.0.
        const double precio = 0.5 + static_cast<double>(p % 997) * 0.25;
        carrito.push_back({nombre_producto(p), precio, 1, precio});
    }
    return carrito;
}

// Finalising a three-line sale with a receipt number on the big catalogue.
void BM_registrar_venta(benchmark::State& estado) {
    // The sales pile up in the shop during the loop, as restoring it between iterations is not
    // part of this case. It is restored once at the end, because other cases read the same
    // catalogue.
    catalogo();
    const Carrito carrito = carrito_de_tres();
    for (auto _ : estado) {
        VentaRegistrada venta = registrar_venta(carrito, TipoComprobante::Boleta, QStringLiteral("admin"),
                                                QStringLiteral("2026-03-14"));
        benchmark::DoNotOptimize(venta.numero);
    }
    restaurar_tienda();
    etiquetar(estado, tam.catalogo);
}

#ifdef BENCH_CON_SERVIDOR
// The same sale on the server, over the connection abrir_almacen() keeps between sales (the first
// one, outside the timing, connects). The lines stay: nothing else reads this shop's sales.
void BM_registrar_venta_servidor(benchmark::State& estado) {
    catalogo_servidor();
    const Carrito carrito = carrito_de_tres();
    registrar_venta(carrito, TipoComprobante::Boleta, QStringLiteral("admin"), QStringLiteral("2026-03-14"));
    for (auto _ : estado) {
        VentaRegistrada venta = registrar_venta(carrito, TipoComprobante::Boleta, QStringLiteral("admin"),
                                                QStringLiteral("2026-03-14"));
        benchmark::DoNotOptimize(venta.numero);
    }
    etiquetar(estado, tam.catalogo);
}

// The same three-line sale on a primary that waits for its synchronous standby on every commit
// (two clusters on this computer), over the kept connection. Its own small shop: what is timed is
// the round trips and the standby's confirmation, not the catalogue.
void BM_registrar_venta_respaldo_sincrono(benchmark::State& estado) {
    // Static because the library may call this function several times to settle the iteration
    // count. The two clusters and the connection text are made in the first call and reused in
    // later ones.
    static std::unique_ptr<ServidorPg> primario, respaldo;
    static std::string cadena;
    const Carrito carrito = carrito_de_tres();
    if (!primario) {
        primario = std::make_unique<ServidorPg>();
        const std::string base = primario->base_nueva();
        {
            // The inner block ends the statement and the connection used for seeding before the
            // primary is switched to synchronous commits.
            Conexion db = conectar_postgresql(primario->conexion_tcp(base));
            crear_esquema_postgresql(db);
            // Prepared once and run for each cart item with new values bound. The names come from
            // the cart itself, so the sale finds all three products in this small shop.
            Sentencia alta = db.preparar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ($1, $2, $3)"));
            for (const ItemCarrito& item : carrito) {
                // Each sale takes one unit of each product, so a stock of a thousand million
                // outlasts any realistic number of iterations.
                alta.enlazar(1, item.producto).enlazar(2, item.precio).enlazar(3, int64_t{1000000000});
                alta.ejecutar();
            }
        }
        // Seeded first: a lone synchronous primary waits for a standby on every commit.
        primario->hacer_primario_sincrono();
        respaldo = ServidorPg::respaldo_de(*primario);
        // Kept for later calls, which skip this whole block but still need the address of the
        // database that was seeded.
        cadena = primario->conexion_tcp(base);
    }
    // Needed in every call and not just the first, because the end of the function switches back
    // with usar_ventas_db().
    usar_servidor(cadena);
    // The first sale, outside the timing, connects (and waits for the standby to be streaming).
    registrar_venta(carrito, TipoComprobante::Boleta, QStringLiteral("admin"), QStringLiteral("2026-03-14"));
    {
        // Counts the standbys PostgreSQL treats as synchronous and reports the number beside the
        // time. 1 means the commits did wait for the standby; with 0 the timing would not measure
        // what the case is named after. It is read after the first sale, when the standby is
        // already streaming.
        Conexion db = abrir_almacen();
        estado.counters["sincronos"] =
            static_cast<double>(db.entero(Sql("SELECT COUNT(*) FROM pg_stat_replication WHERE sync_state = 'sync'")));
    }
    for (auto _ : estado) {
        VentaRegistrada venta = registrar_venta(carrito, TipoComprobante::Boleta, QStringLiteral("admin"),
                                                QStringLiteral("2026-03-14"));
        benchmark::DoNotOptimize(venta.numero);
    }
    // Leaves the server so that the cases that follow do not read or write this three-product
    // database.
    usar_ventas_db();
}
#endif

// Adding a product to the cart: its price and stock are looked up by name.
void BM_preparar_item_carrito(benchmark::State& estado) {
    catalogo();
    const Carrito carrito = carrito_de_tres();
    // Index 99,995 at full size, or 9,995 with --pequeno. Neither is one of the three in the cart,
    // so the case covers adding a product that is not there yet.
    const QString producto = nombre_producto(tam.catalogo.productos - 5);
    for (auto _ : estado) {
        // The quantity is passed as text, the form in which it comes from an input field.
        ResultadoAgregar r = preparar_item_carrito(carrito, producto, QStringLiteral("1"));
        benchmark::DoNotOptimize(r.item);
    }
    etiquetar(estado, tam.catalogo);
}

// Product names for the sales window's product field, read and lower-cased once per window.
void BM_cargar_nombres_productos(benchmark::State& estado) {
    catalogo();
    for (auto _ : estado) {
        ListaProductos lista = preparar_lista_productos(cargar_nombres_productos());
        benchmark::DoNotOptimize(lista.nombres.size());
    }
    etiquetar(estado, tam.catalogo);
}

// One keystroke in the product field: the names that start with what was typed.
void BM_filtrar_productos(benchmark::State& estado) {
    catalogo();
    // Read and prepared outside the loop, so that only the filtering done for a keystroke is timed
    // and not the loading, which has its own case above.
    const ListaProductos lista = preparar_lista_productos(cargar_nombres_productos());
    // The argument is a switch and not a length: 0 picks a single letter, which matches many
    // names, and 1 a longer prefix, which matches fewer. Both are in lower case, like the prepared
    // names.
    const QString prefijo = estado.range(0) == 0 ? QStringLiteral("c") : QStringLiteral("café premium 1");
    for (auto _ : estado) benchmark::DoNotOptimize(filtrar_productos(lista, prefijo).size());
    etiquetar(estado, tam.catalogo);
}

// ---- products ---------------------------------------------------------------------------------

void BM_leer_productos(benchmark::State& estado) {
    catalogo();
    for (auto _ : estado) {
        std::vector<Producto> productos = leer_productos();
        // Sorting is timed together with reading.
        ordenar_por_nombre(productos);
        benchmark::DoNotOptimize(productos.data());
    }
    estado.SetItemsProcessed(estado.iterations() * tam.catalogo.productos);
    etiquetar(estado, tam.catalogo);
}

// Timed like the full read, search plus sort, so the two can be compared. It reports no item rate,
// as the number of matches is not known beforehand.
void BM_buscar_productos(benchmark::State& estado) {
    catalogo();
    for (auto _ : estado) {
        std::vector<Producto> productos = buscar_productos(QStringLiteral("premium"));
        ordenar_por_nombre(productos);
        benchmark::DoNotOptimize(productos.data());
    }
    etiquetar(estado, tam.catalogo);
}

// Opening the products window: every product read, sorted and listed, drawn once.
void BM_ventana_productos_abrir(benchmark::State& estado) {
    catalogo();
    for (auto _ : estado) {
        // The caller owns the window returned and deletes it below. It is not shown here: grab()
        // sets up the layout and paints a hidden widget too.
        QWidget* ventana = ventana_productos(QStringLiteral("admin"));
        QPixmap imagen = ventana->grab();
        benchmark::DoNotOptimize(imagen.cacheKey());
        estado.PauseTiming();
        delete ventana;
        QApplication::processEvents();
        estado.ResumeTiming();
    }
    etiquetar(estado, tam.catalogo);
}

// ---- stock ------------------------------------------------------------------------------------

void leer_stock_en(benchmark::State& estado, void (*abrir)(), const TamanoTienda& t) {
    abrir();
    for (auto _ : estado) {
        // An empty text with ESTADO_TODOS leaves out no row, so this times the read plus one pass
        // of the filter over the whole list.
        std::vector<FilaStock> filas = filtrar_stock(leer_stock(), QString(), ESTADO_TODOS);
        benchmark::DoNotOptimize(filas.data());
    }
    etiquetar(estado, t);
}
void BM_leer_stock_mediana(benchmark::State& e) { leer_stock_en(e, mediana, tam.mediana); }
void BM_leer_stock_catalogo(benchmark::State& e) { leer_stock_en(e, catalogo, tam.catalogo); }

void BM_filtrar_stock(benchmark::State& estado) {
    mediana();
    // The rows are read once before the loop, so only the filter is measured, here with a text and
    // a stock state together.
    const std::vector<FilaStock> filas = leer_stock();
    for (auto _ : estado)
        benchmark::DoNotOptimize(filtrar_stock(filas, QStringLiteral("café"), ESTADO_BAJO).data());
    etiquetar(estado, tam.mediana);
}

// Opening the stock window (every row measured for the column widths, the visible ones drawn).
void BM_ventana_stock_abrir(benchmark::State& estado) {
    mediana();
    for (auto _ : estado) {
        QWidget* ventana = ventana_stock(QStringLiteral("admin"));
        QPixmap imagen = ventana->grab();
        benchmark::DoNotOptimize(imagen.cacheKey());
        estado.PauseTiming();
        delete ventana;
        QApplication::processEvents();
        estado.ResumeTiming();
    }
    etiquetar(estado, tam.mediana);
}

// One key typed in the stock window's filter, which relists and redraws.
void BM_ventana_stock_tecla(benchmark::State& estado) {
    mediana();
    QWidget* ventana = ventana_stock(QStringLiteral("admin"));
    auto* filtro = ventana->findChild<QLineEdit*>(QStringLiteral("entrada_filtro"));
    int i = 0;
    for (auto _ : estado) {
        // Even turns empty the field and odd turns put "a" in it, so from the second iteration on
        // the text differs from the one before and the list has to change size each time.
        filtro->setText(i++ % 2 ? QStringLiteral("a") : QString());
        // setText() creates no key events, so the release is made by hand. sendEvent() delivers it
        // at once, and the handling is finished before the picture is taken.
        QKeyEvent soltar(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(filtro, &soltar);
        QPixmap imagen = ventana->grab();
        benchmark::DoNotOptimize(imagen.cacheKey());
    }
    delete ventana;
    QApplication::processEvents();
    etiquetar(estado, tam.mediana);
}

// ---- reports ----------------------------------------------------------------------------------

void reporte_en(benchmark::State& estado, void (*abrir)(),
                QString (*generar)(const QString&, const QDateTime&, Avance*)) {
    // The report comes in as a function pointer, which lets both kinds share this loop. The opener
    // must give a shop of the size of tam.tienda, as the item rate and the label are taken from
    // there.
    abrir();
    // A fixed moment instead of the current time gives every iteration the same input.
    const QDateTime momento(QDate(2026, 3, 14), QTime(10, 30));
    Memoria memoria;
    for (auto _ : estado) {
        memoria.antes(estado);
        // The null Avance leaves out progress reporting. reporte_con_avance() times the same
        // generators with it, so the difference between the two is the cost of the dialog and its
        // thread.
        benchmark::DoNotOptimize(generar(carpeta_tienda(), momento, nullptr));
        memoria.despues(estado);
    }
    memoria.informar(estado);
    estado.SetItemsProcessed(estado.iterations() * tam.tienda.lineas);
    etiquetar(estado, tam.tienda);
}
void BM_reporte_resumido(benchmark::State& e) { reporte_en(e, tienda, generar_reporte_resumido); }
void BM_reporte_detallado(benchmark::State& e) { reporte_en(e, tienda, generar_reporte_detallado); }
#ifdef BENCH_CON_SERVIDOR
void BM_reporte_resumido_servidor(benchmark::State& e) {
    reporte_en(e, tienda_servidor, generar_reporte_resumido);
}
void BM_reporte_detallado_servidor(benchmark::State& e) {
    reporte_en(e, tienda_servidor, generar_reporte_detallado);
}
#endif

// Both reports behind the progress dialog, as the buttons run them: on their own thread, the bar fed
// every few thousand rows (the detailed one counts its lines first).
void reporte_con_avance(benchmark::State& estado,
                        QString (*generar)(const QString&, const QDateTime&, Avance*)) {
    tienda();
    const QDateTime momento(QDate(2026, 3, 14), QTime(10, 30));
    for (auto _ : estado) {
        // The lambda captures by reference and runs on another thread. That holds because the
        // result is returned only once the work has ended, while `momento` and `generar` are still
        // alive.
        const ResultadoTrabajo r =
            ejecutar_con_progreso(nullptr, QStringLiteral("Generando el reporte…"), true,
                                  [&](Avance& a) { generar(carpeta_tienda(), momento, &a); });
        // An exception in the worker arrives here as a stored pointer. Throwing it again stops the
        // program, where ignoring it would count a failed report as a very fast one.
        if (r.fallo) std::rethrow_exception(r.fallo);
    }
    estado.SetItemsProcessed(estado.iterations() * tam.tienda.lineas);
    etiquetar(estado, tam.tienda);
}
void BM_reporte_resumido_con_avance(benchmark::State& e) { reporte_con_avance(e, generar_reporte_resumido); }
void BM_reporte_detallado_con_avance(benchmark::State& e) {
    reporte_con_avance(e, generar_reporte_detallado);
}

// The three grouped series behind the charts.
void series_en(benchmark::State& estado, void (*abrir)()) {
    abrir();
    Memoria memoria;
    for (auto _ : estado) {
        memoria.antes(estado);
        // The three series run between one antes() and one despues(), so the memory figures are
        // those of the hungriest of them and the time is their sum. Only the sizes are kept.
        benchmark::DoNotOptimize(obtener_ventas_por_producto().size());
        benchmark::DoNotOptimize(obtener_ventas_por_fecha().size());
        benchmark::DoNotOptimize(obtener_ventas_por_usuario().size());
        memoria.despues(estado);
    }
    memoria.informar(estado);
    etiquetar(estado, tam.tienda);
}
void BM_series_graficos(benchmark::State& e) { series_en(e, tienda); }
#ifdef BENCH_CON_SERVIDOR
void BM_series_graficos_servidor(benchmark::State& e) { series_en(e, tienda_servidor); }
#endif

// ---- import -----------------------------------------------------------------------------------

// Half the sheet names products already in the catalogue (updated), half new ones (inserted).
QString escribir_hoja_importacion() {
    // The path depends on the current shop, so the callers open the catalogue first.
    const QString ruta = carpeta_tienda() + QStringLiteral("/importar.xlsx");
    LibroXlsx libro(ruta, QStringLiteral("Hoja1"));
    libro.texto(0, 0, QStringLiteral("Producto"));
    libro.texto(0, 1, QStringLiteral("Precio"));
    libro.texto(0, 2, QStringLiteral("Stock"));
    for (qint64 i = 0; i < tam.filas_importacion; ++i) {
        // Row 0 holds the headings, so item i goes to row i + 1.
        const int fila = static_cast<int>(i) + 1;
        // Odd items name product i * 3, which spreads the updates over the catalogue: item 9,999
        // names product 29,997, well inside 100,000. With --pequeno the last is 999 * 3 = 2,997 of
        // 10,000. Even items get the "Nuevo" prefix, which makes the name a new one.
        libro.texto(fila, 0,
                    i % 2 ? nombre_producto(i * 3) : QStringLiteral("Nuevo %1").arg(nombre_producto(i)));
        // Prices go from 1.0 to 25.5 in steps of 0.5 and repeat every 50 rows; the stock below
        // goes from 0 to 39.
        libro.numero(fila, 1, 1.0 + static_cast<double>(i % 50) * 0.5);
        libro.numero(fila, 2, static_cast<double>(i % 40));
    }
    libro.guardar();
    return ruta;
}

// Times everything between the file and the rows ready to store: reading the sheet, finding the
// columns and converting. Writing the file happens before the loop.
void BM_importar_leer_hoja(benchmark::State& estado) {
    catalogo();
    const QString ruta = escribir_hoja_importacion();
    for (auto _ : estado) {
        const HojaXlsx hoja = leer_hoja_activa(ruta);
        // The optional is used below without a check, which relies on the headings that
        // escribir_hoja_importacion() writes.
        const std::optional<ColumnasImportacion> columnas = buscar_columnas(hoja);
        benchmark::DoNotOptimize(convertir_filas(hoja, *columnas).size());
    }
    estado.SetItemsProcessed(estado.iterations() * tam.filas_importacion);
    estado.SetLabel(QStringLiteral("%1 filas").arg(tam.filas_importacion).toStdString());
}

void BM_importar_guardar(benchmark::State& estado) {
    catalogo();
    const QString ruta = escribir_hoja_importacion();
    // Parsed once, so that the loop times only the storing of rows already converted.
    const HojaXlsx hoja = leer_hoja_activa(ruta);
    const std::vector<ProductoImportado> filas = convertir_filas(hoja, *buscar_columnas(hoja));
    for (auto _ : estado) {
        estado.PauseTiming();
        // Each import must meet the catalogue as it was seeded. After one import the "Nuevo" names
        // exist, so a second one would update every row and insert none. The restore is kept off
        // the clock.
        restaurar_tienda();
        estado.ResumeTiming();
        guardar_productos_importados(filas);
    }
    // The last import is undone as well, since later cases may use the same catalogue.
    restaurar_tienda();
    estado.SetItemsProcessed(estado.iterations() * tam.filas_importacion);
    estado.SetLabel(QStringLiteral("%1 filas sobre %2 productos")
                        .arg(tam.filas_importacion)
                        .arg(tam.catalogo.productos)
                        .toStdString());
}

// ---- number texts -----------------------------------------------------------------------------

void BM_formatear_valor(benchmark::State& estado) {
    // The format is looked up once, so the loop times only the writing of the number.
    const FormatoMoneda formato = obtener_formato_moneda(QStringLiteral("Chile"));
    double valor = 1234567.891;
    for (auto _ : estado) {
        benchmark::DoNotOptimize(formatear_valor(valor, formato));
        // The value moves on each time, so no iteration can reuse the text of the one before.
        valor += 1.25;
    }
}

void BM_texto_real(benchmark::State& estado) {
    // A mix of short decimals, a very large and a very small value, and the double right after 3,
    // which needs 17 significant digits to be told apart from it. The loop goes round all of them,
    // so the time is an average over the mix.
    const double valores[] = {10.0, 0.1, 2.5, 1234.5678, 1e16, 1e-5, 19.99, 3.0000000000000004};
    size_t i = 0;
    for (auto _ : estado) benchmark::DoNotOptimize(texto_real(valores[i++ % std::size(valores)]));
}

// Registers one case under a name chosen at run time. `ajuste` may be left empty; when given, it
// sets the options that only some cases need, such as arguments or a fixed number of iterations.
// The library owns the Benchmark object.
void registrar(const char* nombre, void (*funcion)(benchmark::State&), benchmark::TimeUnit unidad,
               std::function<void(benchmark::internal::Benchmark*)> ajuste = {}) {
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(nombre, funcion)->Unit(unidad);
    if (ajuste) ajuste(b);
}

// The names are what --benchmark_filter is matched against, so renaming a case breaks saved
// filters and comparisons with earlier results. The last part usually tells which shop the case
// runs on.
void registrar_todo() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    using benchmark::kNanosecond;
    registrar("ventas/leer/mediana", BM_leer_ventas_mediana, kMillisecond);
    registrar("ventas/leer/tienda", BM_leer_ventas_tienda, kMillisecond);
    registrar("ventas/leer_un_dia/tienda", BM_leer_ventas_un_dia, kMillisecond);
#ifdef BENCH_CON_SERVIDOR
    registrar("ventas/leer/tienda_servidor", BM_leer_ventas_tienda_servidor, kMillisecond);
    registrar("ventas/leer_un_dia/tienda_servidor", BM_leer_ventas_un_dia_servidor, kMillisecond);
#endif
    registrar("ventas/texto_linea_venta", BM_texto_linea_venta, kNanosecond);
    registrar("ventas/ventana_listar/mediana", BM_ventana_ventas_listar_mediana, kMillisecond);
    registrar("ventas/ventana_listar/tienda", BM_ventana_ventas_listar_tienda, kMillisecond);
    registrar("ventas/ventana_abrir/mediana", BM_ventana_ventas_abrir_mediana, kMillisecond);
    registrar("ventas/ventana_abrir/tienda", BM_ventana_ventas_abrir_tienda, kMillisecond);
    registrar("ventas/registrar_venta/catalogo", BM_registrar_venta, kMillisecond);
#ifdef BENCH_CON_SERVIDOR
    registrar("ventas/registrar_venta/catalogo_servidor", BM_registrar_venta_servidor, kMillisecond);
    registrar("ventas/registrar_venta/respaldo_sincrono", BM_registrar_venta_respaldo_sincrono, kMillisecond);
#endif
    registrar("ventas/preparar_item_carrito/catalogo", BM_preparar_item_carrito, kMillisecond);
    registrar("ventas/cargar_nombres_productos/catalogo", BM_cargar_nombres_productos, kMillisecond);
    // Makes two cases out of one function, reported as largo:0 and largo:1, which select the two
    // prefixes.
    registrar("ventas/filtrar_productos/catalogo", BM_filtrar_productos, kMillisecond,
              [](auto* b) { b->ArgName("largo")->Arg(0)->Arg(1); });
    registrar("productos/leer_y_ordenar/catalogo", BM_leer_productos, kMillisecond);
    registrar("productos/buscar/catalogo", BM_buscar_productos, kMillisecond);
    registrar("productos/ventana_abrir/catalogo", BM_ventana_productos_abrir, kMillisecond);
    registrar("stock/leer/mediana", BM_leer_stock_mediana, kMillisecond);
    registrar("stock/leer/catalogo", BM_leer_stock_catalogo, kMillisecond);
    registrar("stock/filtrar/mediana", BM_filtrar_stock, kMicrosecond);
    registrar("stock/ventana_abrir/mediana", BM_ventana_stock_abrir, kMillisecond);
    registrar("stock/ventana_tecla/mediana", BM_ventana_stock_tecla, kMillisecond);
    registrar("reportes/resumido/tienda", BM_reporte_resumido, kMillisecond);
    // A fixed count of one keeps the library from repeating this long case until its minimum time
    // is reached; the price is that the result is a single sample.
    registrar("reportes/detallado/tienda", BM_reporte_detallado, kMillisecond,
              [](auto* b) { b->Iterations(1); });
#ifdef BENCH_CON_SERVIDOR
    registrar("reportes/resumido/tienda_servidor", BM_reporte_resumido_servidor, kMillisecond);
    registrar("reportes/detallado/tienda_servidor", BM_reporte_detallado_servidor, kMillisecond,
              [](auto* b) { b->Iterations(1); });
#endif
    // The report works on its own thread, and by default the CPU column counts only the thread
    // that runs the loop. Measuring the whole process brings the worker's time in.
    registrar("reportes/resumido_con_avance/tienda", BM_reporte_resumido_con_avance, kMillisecond,
              [](auto* b) { b->MeasureProcessCPUTime(); });
    registrar("reportes/detallado_con_avance/tienda", BM_reporte_detallado_con_avance, kMillisecond,
              [](auto* b) { b->Iterations(1)->MeasureProcessCPUTime(); });
    registrar("reportes/series_graficos/tienda", BM_series_graficos, kMillisecond);
#ifdef BENCH_CON_SERVIDOR
    registrar("reportes/series_graficos/tienda_servidor", BM_series_graficos_servidor, kMillisecond);
#endif
    registrar("importar/leer_hoja", BM_importar_leer_hoja, kMillisecond);
    registrar("importar/guardar/catalogo", BM_importar_guardar, kMillisecond);
    registrar("numeros/formatear_valor", BM_formatear_valor, kNanosecond);
    registrar("numeros/texto_real", BM_texto_real, kNanosecond);
}

}  // namespace

// The order matters here: the sizes and the platform are set first, then Qt takes its arguments,
// then Google Benchmark takes the rest, and only then do the cases run.
int main(int argc, char** argv) {
    // Set before QApplication is built, which is when the platform is chosen. A value already in
    // the environment is kept, so the windows can still be seen on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Our own flag goes before Google Benchmark sees the rest.
    std::vector<char*> argumentos;
    for (int i = 0; i < argc; ++i) {
        // The flag is dropped from the list as well as applied, because the check for unrecognized
        // arguments further down would otherwise end the program. It may stand anywhere on the
        // command line.
        if (std::strcmp(argv[i], "--pequeno") == 0) {
            tam.tienda = {10'000, 100'000};
            tam.mediana = {1'000, 10'000};
            tam.catalogo = {10'000, 0};
            tam.filas_importacion = 1'000;
        } else {
            argumentos.push_back(argv[i]);
        }
    }
    // QApplication keeps a reference to this count and uses the array during its whole life, so
    // both are declared before it. It also removes the options it knows and lowers `n`, which
    // leaves the rest for Google Benchmark.
    int n = static_cast<int>(argumentos.size());
    QApplication app(n, argumentos.data());
    registrar_todo();
    benchmark::Initialize(&n, argumentos.data());
    // This exit comes before any case has run, so no shop or server has been started by one yet.
    if (benchmark::ReportUnrecognizedArguments(n, argumentos.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#ifdef BENCH_CON_SERVIDOR
    // Left until every case has finished, since several of them share the same server.
    detener_servidor();
#endif
    return 0;
}
