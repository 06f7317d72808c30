#pragma once

#include <QString>

class QWidget;

// Opens the stock window when the user holds the "stock" flag; nullptr when refused.
QWidget* permiso_stock(const QString& usuario);
QWidget* ventana_stock(const QString& usuario_actual);
