#pragma once
// Long work (imports, reports, backups, index builds) runs on a worker thread while a progress
// dialog shows it; the window that started it waits, every other window stays in use.

#include <QString>
#include <exception>
#include <functional>

#include "ui/avance.h"

class QWidget;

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
