#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

#include "xlsx/lector_xlsx.h"

class Avance;

// One converted data row.
struct ProductoImportado {
    QString nombre;
    double precio;
    qint64 stock;
    // Barcodes of the optional "Código" column, and the sheet row, named when one is refused.
    QStringList codigos = {};
    int fila = 0;
};

// A cell as text: headers and product names. A whole number gives "12", any other number its
// plain number text.
QString texto_celda(const CeldaXlsx& celda);
// A stock number no INTEGER column can hold (1e20): not a row to skip but a value that cannot be
// stored, which ends the import.
struct StockFueraDeRango : std::runtime_error {
    explicit StockFueraDeRango(CeldaXlsx valor) : std::runtime_error("stock fuera de rango"), celda(std::move(valor)) {}
    CeldaXlsx celda;
};

// Each conversion gives nullopt when the row must be skipped; convertir_stock throws
// StockFueraDeRango for a number too large to store.
std::optional<QString> convertir_nombre(const CeldaXlsx& celda);
std::optional<double> convertir_precio(const CeldaXlsx& celda);
std::optional<qint64> convertir_stock(const CeldaXlsx& celda);

// Columns (from 1) of "Producto", "Precio" and "Stock" in row 1, leftmost occurrence;
// nullopt when one is missing. "Código" is optional (0 when absent).
struct ColumnasImportacion {
    int producto;
    int precio;
    int stock;
    int codigo = 0;
};
std::optional<ColumnasImportacion> buscar_columnas(const CeldasFila& encabezados);
std::optional<ColumnasImportacion> buscar_columnas(const HojaXlsx& hoja);
// One data row converted; nullopt when it must be skipped.
std::optional<ProductoImportado> convertir_fila(const CeldasFila& celdas,
                                                const ColumnasImportacion& columnas);
// Data rows from row 2 that convert, in sheet order.
std::vector<ProductoImportado> convertir_filas(const HojaXlsx& hoja, const ColumnasImportacion& columnas);

// Updates every product of exactly the same name, or inserts one, all in one transaction. A row's
// codes go to the first product of its name; a code another product holds stops the import with
// the row in the description (CodigoAjeno). Throws on a database failure, leaving nothing written.
void guardar_productos_importados(const std::vector<ProductoImportado>& productos);

// Storing switches from asking the database per row to a table of names of its own after this many
// rows (-1, the default: chosen from the size of the catalogue). Tests force either way; the result
// is the same.
void establecer_filas_antes_de_tabla_propia(qint64 filas);

struct CodigoAjeno : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class ResultadoImportacion { Importado, FaltanColumnas };

// The import of one workbook without its dialogs: the rows are read, converted and stored as they
// come, inside one transaction committed after the last row. Missing headers store nothing; a file
// that cannot be read or a database failure throws, and nothing is stored either. With `avance`,
// the bytes of the sheet read are reported to it, and a cancel there ends the import with nothing
// stored.
ResultadoImportacion importar_libro(const QString& ruta, ConsumoLectura* consumo = nullptr,
                                    Avance* avance = nullptr);
