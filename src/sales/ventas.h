#pragma once

#include <QString>

class QWidget;

// Opens the sales window when the user holds the "ventas" flag; nullptr when refused.
QWidget* permiso_ventas(const QString& usuario);
QWidget* ventana_ventas(const QString& usuario_actual);
