#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// What a cell holds as read from the file. A formula is Texto with its formula text ("=SUM(A1:A3)"),
// never the value it computed. Booleano keeps 0 or 1 in `numero`; Fecha keeps the date serial.
enum class TipoCelda { Vacia, Texto, Numero, Booleano, Fecha };

struct CeldaXlsx {
    TipoCelda tipo = TipoCelda::Vacia;
    QString texto;
    double numero = 0.0;
    // A number cell's value cut toward zero, read from its written digits: a double holds whole
    // numbers exactly only up to 2^53. Empty when no 64-bit integer holds it.
    std::optional<qint64> entero = {};
    // The number as written has no fraction ("12", "1.5E3", "7.00").
    bool sin_fraccion = false;
};

// A number cell of that value, as a cell that holds the double's own digits reads.
CeldaXlsx celda_numero(double valor);

// The cells of one row as (column from 1, cell), ascending, one per column.
using CeldasFila = std::vector<std::pair<int, CeldaXlsx>>;

// Longest text a cell may hold, in UTF-16 code units as spreadsheet programs count it.
inline constexpr qsizetype MAX_TEXTO_CELDA = 32'767;

// A file that is not a readable xlsx workbook; the text says why, for the user.
class ErrorXlsx : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What reading has cost so far: decompressed XML read, and the most bytes of cell text the reader
// held at one time (shared strings plus the row being read).
struct ConsumoLectura {
    qint64 bytes_xml = 0;
    qint64 bytes_retenidos_max = 0;
};

// Reads the active sheet (the one selected when the file was saved) of an xlsx workbook row by row,
// keeping only the shared strings and the current row. Throws ErrorXlsx for anything it cannot
// read, a sheet without any cell included, and stops as soon as the file passes one of its limits.
// It must survive any file it is given.
class LectorHojaXlsx {
public:
    // `consumo`, when given, follows the reading as it goes, a refused file included.
    explicit LectorHojaXlsx(const QString& ruta, ConsumoLectura* consumo = nullptr);
    ~LectorHojaXlsx();
    LectorHojaXlsx(const LectorHojaXlsx&) = delete;
    LectorHojaXlsx& operator=(const LectorHojaXlsx&) = delete;

    // Moves to the next row that holds a cell, in ascending row order; false after the last one.
    bool siguiente_fila();
    // The current row (from 1) and its cells.
    int fila() const;
    // Bytes of the sheet read so far, and the sheet's size as the package declares it (0 unknown):
    // how far the reading has come.
    qint64 bytes_leidos() const;
    qint64 bytes_totales() const;
    const CeldasFila& celdas() const;
    // From now on only cells of these columns are kept (the others are still read and checked).
    void conservar_solo(std::vector<int> columnas);
    const ConsumoLectura& consumo() const;

private:
    struct Estado;
    std::unique_ptr<Estado> d_;
};

// Finds a column in the cells of a row; an absent cell reads as Vacia.
const CeldaXlsx& celda_en(const CeldasFila& celdas, int columna);

// The used range of a sheet from A1, held whole: rows 1..filas(); a cell that is not stored reads
// as Vacia.
class HojaXlsx {
public:
    int filas() const { return static_cast<int>(filas_.size()); }
    // Last column holding a cell in the whole sheet.
    int columnas() const { return columnas_; }
    // Rows and columns from 1.
    const CeldaXlsx& celda(int fila, int columna) const;

    void poner_fila(int fila, CeldasFila celdas);

private:
    std::vector<CeldasFila> filas_;
    int columnas_ = 0;
};

// The whole active sheet at once, for small sheets.
HojaXlsx leer_hoja_activa(const QString& ruta);
