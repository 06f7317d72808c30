#pragma once

#include <QString>
#include <functional>
#include <vector>

class QVBoxLayout;
class QWidget;

// One button of a window's centred button column; no action closes the window.
struct BotonColumna {
    const char* nombre;
    QString texto;
    QString fondo;
    int arriba;
    int abajo;
    std::function<void()> accion;
};

// Adds the buttons, 30 characters by 2 lines with white text, centred one under the other.
void agregar_columna_botones(QWidget* ventana, QWidget* padre, QVBoxLayout* disposicion,
                             const std::vector<BotonColumna>& botones);
