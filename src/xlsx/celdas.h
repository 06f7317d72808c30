#pragma once
// Reading what a sheet's cells hold from their bytes: references, row numbers, numbers, and the
// length of a text as spreadsheet programs count it; and the bounds of a sheet that go with them.

#include <QString>
#include <optional>
#include <string_view>
#include <utility>

#include "xlsx/lector_xlsx.h"

namespace xlsx {

// The last row and column a sheet can have, and how many cells (or texts, or styles) a file may
// bring in all.
inline constexpr int MAX_FILA = 1'048'576;
inline constexpr int MAX_COLUMNA = 16'384;
inline constexpr qint64 MAX_CELDAS = 10'000'000;

QString desde_utf8(std::string_view texto);
// UTF-16 code units of valid UTF-8 text: one per character, two for those past U+FFFF.
qint64 unidades_utf16(std::string_view texto);
[[noreturn]] void fallar_texto_largo();

// Plain ASCII digits, at most `max_digitos` of them; nullopt for anything else.
std::optional<long long> digitos(std::string_view s, std::size_t max_digitos);
// As QString::toInt reads it, without the QString when the text is plain digits.
int a_entero(std::string_view s, bool* ok);
// "BC12" -> (12, 55); nullopt when it is not a valid reference.
std::optional<std::pair<int, int>> leer_referencia(std::string_view ref);
// (12, 55) -> "BC12", for messages.
QString nombre_celda(int fila, int columna);
// A number cell from its text: the nearest double, and the whole part read exactly. Throws ErrorXlsx
// naming the cell when it is not a finite number.
CeldaXlsx leer_numero(std::string_view texto, int fila, int columna);

}  // namespace xlsx
