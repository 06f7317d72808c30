#pragma once

#include <QString>

class QWidget;

// Opens the backup window when the user holds the "respaldo" flag; nullptr when refused.
QWidget* permiso_respaldo(const QString& usuario);
QWidget* ventana_respaldo(const QString& usuario_actual);
