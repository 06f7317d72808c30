#pragma once

#include <QString>

class QWidget;

// Opens the products window when the user holds the "productos" flag; nullptr when refused.
QWidget* permiso_productos(const QString& usuario);
// Builds and shows the products window; it lives on by itself.
QWidget* ventana_productos(const QString& usuario_actual);
