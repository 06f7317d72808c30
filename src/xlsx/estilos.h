#pragma once
// The styles part, as far as cells need it: which cell styles show a number as a date or time.

#include <QString>
#include <vector>

#include "xlsx/paquete.h"

namespace xlsx {

// Whether a number format (built-in id, or its format code) shows a date or time.
bool formato_de_fecha(int id, const QString& codigo);
// Per cell style index: whether its number format shows a date or time. No part gives none.
std::vector<bool> leer_estilos_fecha(Paquete& paquete, const QString& parte);

}  // namespace xlsx
