#pragma once
// The operations log as a spreadsheet: what the log window shows, one row per operation.

#include <QString>
#include <vector>

#include "store/registro_operaciones.h"

// Writes `filas` to `ruta` (replaced only once whole), under a heading row; throws on any failure.
void exportar_registro_xlsx(const QString& ruta, const std::vector<FilaRegistro>& filas);
