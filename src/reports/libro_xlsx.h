#pragma once

#include <QString>
#include <QTemporaryFile>
#include <memory>

struct lxw_workbook;
struct lxw_worksheet;

// A one-sheet workbook written row by row (constant memory, so a million rows cost little) to a
// temporary file beside the target, renamed over it by guardar(). Until then nothing appears under
// the final name. Every failure throws std::runtime_error with a readable description.
class LibroXlsx {
public:
    LibroXlsx(const QString& ruta_final, const QString& titulo_hoja);
    ~LibroXlsx();
    LibroXlsx(const LibroXlsx&) = delete;
    LibroXlsx& operator=(const LibroXlsx&) = delete;

    // Rows and columns from 0; rows must come in ascending order. Empty texts leave the cell empty.
    void texto(int fila, int columna, const QString& valor);
    void numero(int fila, int columna, double valor);
    void guardar();

private:
    QString ruta_final_;
    std::unique_ptr<QTemporaryFile> temporal_;
    lxw_workbook* libro_ = nullptr;
    lxw_worksheet* hoja_ = nullptr;
};
