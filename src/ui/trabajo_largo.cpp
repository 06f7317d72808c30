#include "ui/trabajo_largo.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <memory>

#include "ui/dialogos.h"

void Avance::informar(qint64 hecho, qint64 total) {
    total_.store(total, std::memory_order_relaxed);
    hecho_.store(hecho, std::memory_order_relaxed);
}

void Avance::comprobar_cancelacion() const {
    if (cancelado()) throw TrabajoCancelado();
}

namespace {

bool en_curso = false;
std::function<void(int, int)> observador;

// The bar's range is a few thousand steps whatever the unit, so a count past int's range shows.
constexpr int PASOS = 1000;

}  // namespace

bool hay_trabajo_largo() { return en_curso; }

void observar_progreso(std::function<void(int, int)> nuevo) { observador = std::move(nuevo); }

ResultadoTrabajo ejecutar_con_progreso(QWidget* ventana, const QString& texto, bool cancelable,
                                       const std::function<void(Avance&)>& trabajo) {
    if (en_curso) {
        mostrar_advertencia(ventana, QStringLiteral("Trabajo en curso"),
                            QStringLiteral("Ya hay otro trabajo largo en curso (importación, reporte o "
                                           "respaldo). Espere a que termine e inténtelo de nuevo."));
        return {ResultadoTrabajo::Estado::Rechazado, nullptr};
    }
    en_curso = true;
    struct Fin {
        ~Fin() { en_curso = false; }
    } fin;

    auto avance = std::make_shared<Avance>();
    auto resultado = std::make_shared<ResultadoTrabajo>();
    QEventLoop bucle;
    QThread* hilo = QThread::create([avance, resultado, trabajo] {
        try {
            trabajo(*avance);
        } catch (const TrabajoCancelado&) {
            resultado->estado = ResultadoTrabajo::Estado::Cancelado;
        } catch (...) {
            resultado->estado = ResultadoTrabajo::Estado::Fallido;
            resultado->fallo = std::current_exception();
        }
    });
    QObject::connect(hilo, &QThread::finished, &bucle, &QEventLoop::quit, Qt::QueuedConnection);

    QProgressDialog dialogo(texto, cancelable ? QStringLiteral("Cancelar") : QString(), 0, PASOS, ventana);
    dialogo.setObjectName(QStringLiteral("dialogo_progreso"));
    dialogo.setWindowTitle(QStringLiteral("Quentaro"));
    // Only the window that started the job waits for it.
    dialogo.setWindowModality(ventana ? Qt::WindowModal : Qt::ApplicationModal);
    dialogo.setMinimumDuration(300);
    dialogo.setAutoClose(false);
    dialogo.setAutoReset(false);
    if (!cancelable) dialogo.setCancelButton(nullptr);
    QObject::connect(&dialogo, &QProgressDialog::canceled, &dialogo, [avance, &dialogo] {
        avance->cancelar();
        dialogo.setLabelText(QStringLiteral("Cancelando…"));
    });
    dialogo.setValue(0);

    QTimer reloj;
    reloj.setInterval(50);
    QObject::connect(&reloj, &QTimer::timeout, &dialogo, [avance, &dialogo] {
        const qint64 total = avance->total();
        if (total <= 0) {
            dialogo.setMaximum(0);  // a busy bar while the amount is unknown
            return;
        }
        dialogo.setMaximum(PASOS);
        dialogo.setValue(static_cast<int>(std::min<qint64>(avance->hecho(), total) * PASOS / total));
        if (observador) observador(dialogo.value(), dialogo.maximum());
    });
    reloj.start();
    hilo->start();
    bucle.exec();
    hilo->wait();
    delete hilo;
    reloj.stop();
    if (resultado->estado == ResultadoTrabajo::Estado::Terminado) {
        dialogo.setMaximum(PASOS);
        dialogo.setValue(PASOS);
        if (observador) observador(dialogo.value(), dialogo.maximum());
    }
    // A cancel that came after the last row changes nothing: the work was done whole.
    return *resultado;
}
