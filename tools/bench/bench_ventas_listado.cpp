// The sales window opened over a shop of a million sale lines, as a cashier sees it: how soon the
// newest lines are drawn, how soon the whole list is there, the longest time the window could not
// answer meanwhile, and the process's peak memory.
//
// The window may list in the background (it then announces `listado_terminado()`) or fill its list
// before its constructor returns; both are measured the same way, so one build of this file gives
// the figures of either.

#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QPixmap>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "sales/ventas_ventana.h"
#if __has_include("sales/listado_ventas.h")
#include "sales/listado_ventas.h"
#define QUENTARO_LISTADO_POR_LOTES
#endif
#include "semilla.h"
#include "ui/estilo.h"

namespace {

// `--pequeno` (read by bench's main) shrinks this shop too. Only Linux shows the flag here.
bool pequeno() {
    QFile linea(QStringLiteral("/proc/self/cmdline"));
    if (!linea.open(QIODevice::ReadOnly)) return false;
    return linea.readAll().split('\0').contains("--pequeno");
}

TamanoTienda tamano_millon() {
    return pequeno() ? TamanoTienda{10'000, 100'000} : TamanoTienda{100'000, 1'000'000};
}

void millon() { usar_tienda(QStringLiteral("millon"), tamano_millon()); }
#ifdef BENCH_CON_SERVIDOR
// The same shop on the throwaway server.
void millon_servidor() { usar_tienda_servidor(QStringLiteral("millon"), tamano_millon()); }
#endif

bool lista_en_segundo_plano(QObject* ventana) {
    return ventana->metaObject()->indexOfSignal("listado_terminado()") >= 0;
}

// Notes the end of a background listing (connected by name: the signal may not exist).
class Testigo : public QObject {
    Q_OBJECT
public:
    bool visto = false;
public slots:
    void ver() { visto = true; }
};

// One opening of the window, from `new` until the condition holds, with the longest time the event
// loop was held up on the way (the constructor counts as one such time).
struct Apertura {
    VentanaVentas* ventana = nullptr;
    QAbstractItemModel* modelo = nullptr;
    std::unique_ptr<Testigo> fin = std::make_unique<Testigo>();
    double bloqueo_max_ms = 0;
    bool terminado() const { return fin->visto; }
};

Apertura abrir_ventana() {
    Apertura a;
    QElapsedTimer reloj;
    reloj.start();
    a.ventana = new VentanaVentas(QStringLiteral("admin"));
    a.ventana->show();
    a.bloqueo_max_ms = static_cast<double>(reloj.nsecsElapsed()) / 1e6;
    a.modelo = a.ventana->findChild<QListView*>(QStringLiteral("lista_ventas"))->model();
    if (lista_en_segundo_plano(a.ventana))
        QObject::connect(a.ventana, SIGNAL(listado_terminado()), a.fin.get(), SLOT(ver()));
    else
        a.fin->visto = true;
    return a;
}

// Runs the event loop until `listo` holds, noting the longest gap between two ticks of a 10 ms timer
// (a faster one would keep the loop spinning and take the processor from the reading thread).
template <typename Condicion>
void esperar(Apertura& a, Condicion listo) {
    QElapsedTimer turno;
    turno.start();
    QTimer latido;
    latido.setInterval(10);
    QObject::connect(&latido, &QTimer::timeout, [&] {
        a.bloqueo_max_ms = std::max(a.bloqueo_max_ms, static_cast<double>(turno.nsecsElapsed()) / 1e6);
        turno.restart();
    });
    latido.start();
    while (!listo()) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void cerrar(Apertura& a) {
    delete a.ventana;
    QApplication::processEvents();
}

// Newest lines on screen: the first lines in the model and the list drawn with them.
void primer_lote_en(benchmark::State& estado, void (*abrir)()) {
    abrir();
    double bloqueo = 0, cierre = 0;
    for (auto _ : estado) {
        Apertura a = abrir_ventana();
        auto* lista = a.ventana->findChild<QListView*>(QStringLiteral("lista_ventas"));
        esperar(a, [&] { return a.terminado() || a.modelo->rowCount() > 0; });
        QPixmap imagen = lista->grab();
        benchmark::DoNotOptimize(imagen.cacheKey());
        estado.PauseTiming();
        bloqueo = std::max(bloqueo, a.bloqueo_max_ms);
        // Closing while lines still come must end the reading at once.
        QElapsedTimer reloj;
        reloj.start();
        cerrar(a);
        cierre = std::max(cierre, static_cast<double>(reloj.nsecsElapsed()) / 1e6);
        estado.ResumeTiming();
    }
    estado.counters["bloqueo_max_ms"] = bloqueo;
    estado.counters["cierre_ms"] = cierre;
    const TamanoTienda t = tamano_millon();
    estado.SetLabel(QStringLiteral("%1 lineas").arg(t.lineas).toStdString());
}

void BM_primer_lote(benchmark::State& e) { primer_lote_en(e, millon); }

// The whole list in the model and drawn; peak memory of the process over the opening.
void lista_completa_en(benchmark::State& estado, void (*abrir)()) {
    abrir();
    double bloqueo = 0, pico = 0, crecimiento = 0;
    int filas = 0;
    for (auto _ : estado) {
        estado.PauseTiming();
        reiniciar_pico();
        const double antes = memoria_mb("VmRSS:");
        estado.ResumeTiming();
        Apertura a = abrir_ventana();
        esperar(a, [&] { return a.terminado(); });
        auto* lista = a.ventana->findChild<QListView*>(QStringLiteral("lista_ventas"));
        lista->scrollToBottom();
        QPixmap imagen = lista->grab();
        benchmark::DoNotOptimize(imagen.cacheKey());
        estado.PauseTiming();
        filas = a.modelo->rowCount();
        bloqueo = std::max(bloqueo, a.bloqueo_max_ms);
        pico = std::max(pico, memoria_mb("VmHWM:"));
        crecimiento = std::max(crecimiento, memoria_mb("VmHWM:") - antes);
        cerrar(a);
        estado.ResumeTiming();
    }
    estado.counters["bloqueo_max_ms"] = bloqueo;
    estado.counters["pico_MB"] = pico;
    estado.counters["crecimiento_MB"] = crecimiento;
    estado.counters["filas"] = filas;
    estado.SetLabel(QStringLiteral("%1 lineas").arg(tamano_millon().lineas).toStdString());
}

void BM_lista_completa(benchmark::State& e) { lista_completa_en(e, millon); }
#ifdef BENCH_CON_SERVIDOR
void BM_primer_lote_servidor(benchmark::State& e) { primer_lote_en(e, millon_servidor); }
void BM_lista_completa_servidor(benchmark::State& e) { lista_completa_en(e, millon_servidor); }
#endif

#ifdef QUENTARO_LISTADO_POR_LOTES
// The reading thread's share: every line read and packed into batches, no window; with a day, the
// calendar filter's reading (one day of the history). Peak memory as for the whole list.
void leer_por_lotes_en(benchmark::State& estado, void (*abrir)(), const QString& dia) {
    abrir();
    double pico = 0, crecimiento = 0;
    size_t filas = 0;
    for (auto _ : estado) {
        estado.PauseTiming();
        reiniciar_pico();
        const double antes = memoria_mb("VmRSS:");
        estado.ResumeTiming();
        std::atomic<bool> cancelado{false};
        filas = 0;
        leer_ventas_por_lotes(dia, 20, FILAS_POR_LOTE, cancelado, [&](LoteVentas&& lote) {
            filas += lote.filas.size();
            return true;
        });
        benchmark::DoNotOptimize(filas);
        estado.PauseTiming();
        pico = std::max(pico, memoria_mb("VmHWM:"));
        crecimiento = std::max(crecimiento, memoria_mb("VmHWM:") - antes);
        estado.ResumeTiming();
    }
    estado.counters["pico_MB"] = pico;
    estado.counters["crecimiento_MB"] = crecimiento;
    estado.counters["filas"] = static_cast<double>(filas);
}
const QString DIA = QStringLiteral("2024-03-01");
void BM_leer_por_lotes(benchmark::State& e) { leer_por_lotes_en(e, millon, {}); }
void BM_leer_por_lotes_un_dia(benchmark::State& e) { leer_por_lotes_en(e, millon, DIA); }
#ifdef BENCH_CON_SERVIDOR
void BM_leer_por_lotes_servidor(benchmark::State& e) { leer_por_lotes_en(e, millon_servidor, {}); }
void BM_leer_por_lotes_un_dia_servidor(benchmark::State& e) { leer_por_lotes_en(e, millon_servidor, DIA); }
#endif

// The same reading with each line's width summed, as the window asks for it (the list's font).
void BM_leer_por_lotes_con_anchos(benchmark::State& estado) {
    millon();
    const MedidasTexto medidas = medir_fuente(FONT_ENTRY());
    int ancho = 0;
    for (auto _ : estado) {
        std::atomic<bool> cancelado{false};
        leer_ventas_por_lotes(
            {}, 20, FILAS_POR_LOTE, cancelado,
            [&](LoteVentas&& lote) {
                ancho = std::max(ancho, lote.ancho);
                return true;
            },
            &medidas);
        benchmark::DoNotOptimize(ancho);
    }
    estado.counters["ancho_px"] = ancho;
}
#endif

const bool registrado = [] {
#ifdef QUENTARO_LISTADO_POR_LOTES
    benchmark::RegisterBenchmark("ventas_listado/leer_por_lotes/millon", BM_leer_por_lotes)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ventas_listado/leer_por_lotes_un_dia/millon", BM_leer_por_lotes_un_dia)
        ->Unit(benchmark::kMillisecond);
#ifdef BENCH_CON_SERVIDOR
    benchmark::RegisterBenchmark("ventas_listado/leer_por_lotes/millon_servidor", BM_leer_por_lotes_servidor)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ventas_listado/leer_por_lotes_un_dia/millon_servidor",
                                 BM_leer_por_lotes_un_dia_servidor)
        ->Unit(benchmark::kMillisecond);
#endif
    benchmark::RegisterBenchmark("ventas_listado/leer_por_lotes_con_anchos/millon",
                                 BM_leer_por_lotes_con_anchos)
        ->Unit(benchmark::kMillisecond);
#endif
    benchmark::RegisterBenchmark("ventas_listado/primer_lote/millon", BM_primer_lote)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("ventas_listado/lista_completa/millon", BM_lista_completa)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
#ifdef BENCH_CON_SERVIDOR
    benchmark::RegisterBenchmark("ventas_listado/primer_lote/millon_servidor", BM_primer_lote_servidor)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark("ventas_listado/lista_completa/millon_servidor", BM_lista_completa_servidor)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
#endif
    return true;
}();

}  // namespace

#include "bench_ventas_listado.moc"
