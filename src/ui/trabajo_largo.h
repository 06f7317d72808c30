#pragma once
// Long work (imports, reports, backups, index builds) runs on a worker thread while a progress
// dialog shows it; the window that started it waits, every other window stays in use.

#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>

class QWidget;

// What the work tells the dialog, and what the dialog tells the work. Safe from any thread.
class Avance {
public:
    // Done so far out of a total (any unit: rows, bytes, pages). A total of 0 shows a busy bar.
    void informar(qint64 hecho, qint64 total);
    // Throws TrabajoCancelado when the user asked to stop; the work's own guards (a transaction
    // that is not committed, a temporary file) then undo what it did.
    void comprobar_cancelacion() const;
    bool cancelado() const { return cancelado_.load(std::memory_order_relaxed); }

    // For the dialog's side.
    void cancelar() { cancelado_.store(true, std::memory_order_relaxed); }
    qint64 hecho() const { return hecho_.load(std::memory_order_relaxed); }
    qint64 total() const { return total_.load(std::memory_order_relaxed); }

private:
    std::atomic<qint64> hecho_{0};
    std::atomic<qint64> total_{0};
    std::atomic<bool> cancelado_{false};
};

class TrabajoCancelado : public std::runtime_error {
public:
    TrabajoCancelado() : std::runtime_error("cancelado por el usuario") {}
};

struct ResultadoTrabajo {
    enum class Estado { Terminado, Cancelado, Fallido, Rechazado } estado = Estado::Terminado;
    std::exception_ptr fallo;  // with Fallido
};

// Runs `trabajo` on a worker thread behind a progress dialog over `ventana` that reads `texto`,
// with "Cancelar" when `cancelable`, and returns when it has ended. Only one long job runs at a
// time: a second one is refused with a message and gives Rechazado.
ResultadoTrabajo ejecutar_con_progreso(QWidget* ventana, const QString& texto, bool cancelable,
                                       const std::function<void(Avance&)>& trabajo);

// True while a long job runs.
bool hay_trabajo_largo();

// Tests watch the bar: called on the GUI thread with each value the dialog shows, the last one
// included (value == maximum when the work ended whole). Empty to stop.
void observar_progreso(std::function<void(int valor, int maximo)> observador);
