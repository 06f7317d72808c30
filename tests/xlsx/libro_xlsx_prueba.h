/*
 * Turns rows of small typed values into an .xlsx file on disk through libxlsxwriter. A test lists
 * its sheets as vectors of values, and crear_libro writes each value at the cell given by its
 * position, so the first value of the first row lands in A1. The kind stored in each value selects
 * the library call and which of its other fields are used. All dates share one fixed day; only
 * their format varies.
 */
#pragma once
// Builds real workbooks for the reader and import tests.

#include <xlsxwriter.h>

#include <QString>
#include <string>
#include <vector>

// The constructors are implicit so that a row can be written as {"a", 1, 2.5, {}}, where {} leaves
// a gap. A bare true would be promoted to int and become a number, so booleans need booleano().
struct ValorPrueba {
    enum Tipo { Vacio, Texto, Numero, Formula, Fecha, FechaIncorporada, Booleano } tipo = Vacio;
    std::string texto;
    // Also holds a formula's stored result, and a boolean as 1 or 0.
    double numero = 0.0;

    ValorPrueba() = default;
    ValorPrueba(const char* t) : tipo(Texto), texto(t) {}
    ValorPrueba(double n) : tipo(Numero), numero(n) {}
    // Without this overload a literal 0 would be ambiguous between the pointer and the double.
    ValorPrueba(int n) : tipo(Numero), numero(n) {}
};

// The library does not calculate formulas: resultado is the value saved beside the formula, and
// what a reader of cached results gets.
inline ValorPrueba formula(const char* texto, double resultado = 0.0) {
    ValorPrueba v;
    v.tipo = ValorPrueba::Formula;
    v.texto = texto;
    v.numero = resultado;
    return v;
}
// A date cell with a custom format, or with the built-in short date format.
inline ValorPrueba fecha(bool incorporada = false) {
    ValorPrueba v;
    v.tipo = incorporada ? ValorPrueba::FechaIncorporada : ValorPrueba::Fecha;
    return v;
}
inline ValorPrueba booleano(bool b) {
    ValorPrueba v;
    v.tipo = ValorPrueba::Booleano;
    v.numero = b;
    return v;
}

using FilaPrueba = std::vector<ValorPrueba>;

struct HojaPrueba {
    std::string nombre;
    std::vector<FilaPrueba> filas;
};

// Writes the sheets in order and makes `activa` the selected one. `memoria_constante` stores the
// texts inline instead of in the shared table.
inline bool crear_libro(const QString& ruta, const std::vector<HojaPrueba>& hojas, int activa = 0,
                        bool memoria_constante = false) {
    lxw_workbook_options opciones{};
    // In this mode rows must be written in ascending order, which the loops below respect.
    opciones.constant_memory = memoria_constante ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* libro = workbook_new_opt(ruta.toUtf8().constData(), &opciones);
    if (!libro) return false;
    lxw_format* formato_fecha = workbook_add_format(libro);
    format_set_num_format(formato_fecha, "yyyy-mm-dd");
    lxw_format* formato_incorporado = workbook_add_format(libro);
    format_set_num_format_index(formato_incorporado, 14);
    std::vector<lxw_worksheet*> creadas;
    for (const HojaPrueba& hoja : hojas) {
        lxw_worksheet* h = workbook_add_worksheet(libro, hoja.nombre.c_str());
        creadas.push_back(h);
        for (std::size_t f = 0; f < hoja.filas.size(); ++f) {
            for (std::size_t c = 0; c < hoja.filas[f].size(); ++c) {
                const ValorPrueba& v = hoja.filas[f][c];
                const auto fila = static_cast<lxw_row_t>(f);
                const auto col = static_cast<lxw_col_t>(c);
                lxw_datetime dia = {2026, 3, 14, 0, 0, 0};
                switch (v.tipo) {
                    // Writes no cell, but the column still advances: {"a", {}, "b"} fills A and C.
                    case ValorPrueba::Vacio:
                        break;
                    case ValorPrueba::Texto:
                        worksheet_write_string(h, fila, col, v.texto.c_str(), nullptr);
                        break;
                    case ValorPrueba::Numero:
                        worksheet_write_number(h, fila, col, v.numero, nullptr);
                        break;
                    case ValorPrueba::Formula:
                        worksheet_write_formula_num(h, fila, col, v.texto.c_str(), nullptr, v.numero);
                        break;
                    case ValorPrueba::Fecha:
                        worksheet_write_datetime(h, fila, col, &dia, formato_fecha);
                        break;
                    case ValorPrueba::FechaIncorporada:
                        worksheet_write_datetime(h, fila, col, &dia, formato_incorporado);
                        break;
                    case ValorPrueba::Booleano:
                        worksheet_write_boolean(h, fila, col, v.numero != 0, nullptr);
                        break;
                }
            }
        }
    }
    // An index out of range, such as -1, activates nothing explicitly and leaves the library's
    // default, the first sheet.
    if (activa >= 0 && activa < static_cast<int>(creadas.size())) worksheet_activate(creadas[activa]);
    // The file is written here, and the workbook is freed with its sheets and formats, so none of
    // those pointers may be used afterwards.
    return workbook_close(libro) == LXW_NO_ERROR;
}
