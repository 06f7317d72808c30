#pragma once
// The progress of long work and its cancellation, as the work sees them: no widget is involved, so
// the data side's long operations (imports, reports, backups) take one and run anywhere.

#include <QtGlobal>
#include <atomic>
#include <stdexcept>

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
