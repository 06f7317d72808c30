#include "ui/trabajo_largo.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "ui/dialogos.h"
#include "ui/ventana_raiz.h"

namespace {

bool en_curso = false;
std::function<void(int, int)> observador;

// The bar's range is a few thousand steps whatever the unit, so a count past int's range shows.
constexpr int PASOS = 1000;

// Keeps the window that waits for a job disabled, and refuses its closing, while the job runs.
class GuardaEspera : public QObject {
public:
    explicit GuardaEspera(QPointer<QWidget> ventana) : ventana_(std::move(ventana)) {
        if (!ventana_) return;
        estaba_habilitada_ = ventana_->isEnabled();
        ventana_->setEnabled(false);
        ventana_->installEventFilter(this);
    }
    ~GuardaEspera() override {
        if (!ventana_) return;
        ventana_->removeEventFilter(this);
        ventana_->setEnabled(estaba_habilitada_);
    }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (objeto == ventana_ && evento->type() == QEvent::Close) {
            evento->ignore();
            return true;
        }
        return false;
    }

private:
    QPointer<QWidget> ventana_;
    bool estaba_habilitada_ = true;
};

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

    // Only the window that started the job waits for it: it takes no input meanwhile and cannot be
    // closed under the handler that runs the job. Every other window stays in use, so the dialog is
    // no modal one (a window-modal dialog would block all the program's windows, siblings under the
    // one hidden root) and belongs to that root rather than to the disabled window.
    QPointer<QWidget> esperando = ventana ? ventana->window() : nullptr;
    GuardaEspera guarda(esperando);
    // Without a text for it, the dialog has no cancel button.
    QProgressDialog dialogo(texto, cancelable ? QStringLiteral("Cancelar") : QString(), 0, PASOS,
                            ventana ? ventana_raiz() : nullptr, Qt::Dialog);
    dialogo.setObjectName(QStringLiteral("dialogo_progreso"));
    dialogo.setWindowTitle(QStringLiteral("Quentaro"));
    dialogo.setWindowModality(ventana ? Qt::NonModal : Qt::ApplicationModal);
    if (esperando) {
        // Over the window that waits, and kept above it by the window manager.
        dialogo.move(esperando->frameGeometry().center() -
                     QPoint(dialogo.sizeHint().width() / 2, dialogo.sizeHint().height() / 2));
        dialogo.winId();
        if (dialogo.windowHandle() && esperando->windowHandle())
            dialogo.windowHandle()->setTransientParent(esperando->windowHandle());
    }
    dialogo.setMinimumDuration(300);
    dialogo.setAutoClose(false);
    dialogo.setAutoReset(false);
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
