#pragma once

#include <QString>

class QWidget;

// The business configuration window, for the administrator only; nullptr when refused.
QWidget* ventana_configuracion(const QString& usuario_actual);
