#pragma once

#include <QString>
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
};

// The used range of a sheet from A1: rows 1..filas(); a cell that is not stored reads as Vacia.
class HojaXlsx {
public:
    int filas() const { return static_cast<int>(filas_.size()); }
    // Last column holding a cell in the whole sheet.
    int columnas() const { return columnas_; }
    // Rows and columns from 1.
    const CeldaXlsx& celda(int fila, int columna) const;

    // Used by the reader while filling the sheet.
    void poner(int fila, int columna, CeldaXlsx valor);
    void terminar();

private:
    std::vector<std::vector<std::pair<int, CeldaXlsx>>> filas_;
    int columnas_ = 0;
};

// A file that is not a readable xlsx workbook; the text says why, for the user.
class ErrorXlsx : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the active sheet (the one selected when the file was saved) of an xlsx workbook.
// Throws ErrorXlsx for anything it cannot read, a sheet without any cell included; it must
// survive any file it is given.
HojaXlsx leer_hoja_activa(const QString& ruta);
