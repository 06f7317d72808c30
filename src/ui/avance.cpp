/*
 * Publishes progress through relaxed atomics and turns a pending cancellation into an exception.
 */
#include "ui/avance.h"

void Avance::informar(qint64 hecho, qint64 total) {
    total_.store(total, std::memory_order_relaxed);
    hecho_.store(hecho, std::memory_order_relaxed);
}

void Avance::comprobar_cancelacion() const {
    if (cancelado()) throw TrabajoCancelado();
}
