// What the "Cobro" dialog adds to a sale: built, the received amount typed key by key (the change
// worked out at every key), confirmed with Enter, on the offscreen platform.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <ctime>

#include "sales/cobro_ventana.h"
#include "store/ajustes_caja.h"
#include "store/configuracion.h"

namespace {

double cpu_proceso() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A key as the keyboard sends it: press and release, through the application (an ignored key goes
// on to the dialog, as Enter does).
void pulsar(QWidget* destino, Qt::Key tecla, const QString& texto = {}) {
    QKeyEvent baja(QEvent::KeyPress, tecla, Qt::NoModifier, texto);
    QApplication::sendEvent(destino, &baja);
    QKeyEvent alta(QEvent::KeyRelease, tecla, Qt::NoModifier, texto);
    QApplication::sendEvent(destino, &alta);
}

void BM_dialogo_cobro(benchmark::State& estado) {
    const FormatoMoneda formato = obtener_formato_moneda(QStringLiteral("Perú"));
    const std::vector<MedioPago> medios = medios_pago_por_defecto();
    double cpu = 0;
    qint64 vueltas = 0;
    for (auto _ : estado) {
        const double antes = cpu_proceso();
        DialogoCobro dialogo(3750, medios, formato);
        dialogo.show();
        QApplication::processEvents();
        auto* recibido = dialogo.findChild<QLineEdit*>(QStringLiteral("entrada_importe_0"));
        for (QChar c : QStringLiteral("50.00")) pulsar(recibido, static_cast<Qt::Key>(c.unicode()), QString(c));
        pulsar(recibido, Qt::Key_Return);
        if (!dialogo.cobro() || dialogo.cobro()->vuelto != 1250) estado.SkipWithError("el cobro no dio el vuelto");
        benchmark::DoNotOptimize(dialogo.cobro());
        cpu += cpu_proceso() - antes;
        ++vueltas;
    }
    estado.counters["cpu_ms"] = vueltas ? 1000 * cpu / static_cast<double>(vueltas) : 0;
}
BENCHMARK(BM_dialogo_cobro)->Unit(benchmark::kMillisecond);

}  // namespace
