#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

struct lxw_workbook;
struct lxw_worksheet;

// Longest text a cell can hold, in UTF-16 code units as spreadsheet programs count them.
inline constexpr qsizetype MAX_TEXTO_CELDA_INFORME = 32'767;

// The text as a cell can hold it: cut to the limit above, never inside a character.
QString texto_para_celda(const QString& valor);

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
    void texto(int fila, int columna, const QString& valor);  // cut as texto_para_celda
    void numero(int fila, int columna, double valor);
    void guardar();

private:
    QString ruta_final_;
    QByteArray carpeta_temporal_;  // must outlive the workbook
    QString temporal_;             // removed by the destructor unless guardar() renamed it
    lxw_workbook* libro_ = nullptr;
    lxw_worksheet* hoja_ = nullptr;
};
