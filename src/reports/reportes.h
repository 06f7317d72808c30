#pragma once

#include <QString>

class QWidget;

// Opens the reports window when the user holds the "reportes" flag; nullptr when refused.
QWidget* permiso_reportes(const QString& usuario);
QWidget* ventana_reportes(const QString& usuario_actual);
