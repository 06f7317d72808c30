#pragma once

#include <QString>

class QWidget;

// Imports products from an xlsx workbook the user picks, showing every outcome in a message box.
// Returns true when the import was committed, so the calling products window relists.
bool importar_desde_excel(QWidget* padre, const QString& usuario);
