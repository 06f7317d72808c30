#pragma once

#include <QString>

class QWidget;

// The users window, for the administrator only; nullptr when refused.
QWidget* ventana_usuarios(const QString& usuario_actual);
