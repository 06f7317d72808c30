#pragma once
// "Registro de operaciones": the administrator reads the operations log by days, user and action,
// and exports what is shown to a spreadsheet.

#include <QString>

class QWidget;

// The window, for the administrator only; nullptr (after "Acceso denegado") for anyone else.
QWidget* ventana_registro_operaciones(const QString& usuario_actual);
