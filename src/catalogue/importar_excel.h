#pragma once

#include <QString>

class QWidget;

// Imports products from an xlsx workbook the user picks, showing every outcome in a message box.
// Returns true when products were written, so the calling products window relists.
bool importar_desde_excel(QWidget* padre, const QString& usuario);
