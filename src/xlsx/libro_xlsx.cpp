#include "xlsx/libro_xlsx.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <stdexcept>

#include "store/archivos.h"

namespace {

[[noreturn]] void fallar(const QString& texto) { throw std::runtime_error(texto.toStdString()); }

void comprobar(lxw_error codigo) {
    if (codigo != LXW_NO_ERROR) fallar(QString::fromUtf8(lxw_strerror(codigo)));
}

}  // namespace

LibroXlsx::LibroXlsx(const QString& ruta_final, const QString& titulo_hoja) : ruta_final_(ruta_final) {
    const QFileInfo destino(ruta_final);
    // The temporary name is reserved in the target folder, so the final rename never crosses disks.
    // The reserving object lets go of the file at once: on Windows its open handle would stop the
    // rename.
    {
        QTemporaryFile reserva(destino.absoluteDir().filePath(destino.fileName() + ".XXXXXX"));
        if (!reserva.open())
            fallar(QStringLiteral("No se pudo crear el archivo en %1: %2")
                       .arg(QDir::toNativeSeparators(destino.absolutePath()), reserva.errorString()));
        reserva.setAutoRemove(false);
        temporal_ = reserva.fileName();
    }

    lxw_workbook_options opciones{};
    opciones.constant_memory = LXW_TRUE;
    // Rows are buffered in temporary files. Without a folder the library asks the C runtime for
    // one, which on Windows lands in the root of the drive, where a normal user cannot write.
    // The library takes UTF-8 names everywhere (on Windows it opens them through the wide-character
    // calls), so any folder name works.
    carpeta_temporal_ = QDir::toNativeSeparators(QDir::tempPath()).toUtf8();
    opciones.tmpdir = carpeta_temporal_.data();
    libro_ = workbook_new_opt(QDir::toNativeSeparators(temporal_).toUtf8().constData(), &opciones);
    if (!libro_) {
        QFile::remove(temporal_);
        fallar(QStringLiteral("No se pudo crear el libro de Excel."));
    }
    hoja_ = workbook_add_worksheet(libro_, titulo_hoja.toUtf8().constData());
    if (!hoja_) fallar(QStringLiteral("No se pudo crear la hoja \"%1\".").arg(titulo_hoja));
}

LibroXlsx::~LibroXlsx() {
    // An unfinished workbook still owns memory and temporary files; closing it writes to the
    // temporary name, which QTemporaryFile then removes.
    if (libro_) workbook_close(libro_);
    if (!temporal_.isEmpty()) QFile::remove(temporal_);
}

QString texto_para_celda(const QString& valor) {
    if (valor.size() <= MAX_TEXTO_CELDA_INFORME) return valor;
    // Spreadsheet programs count UTF-16 code units; a character outside the basic plane takes two,
    // and is dropped whole rather than split.
    qsizetype largo = MAX_TEXTO_CELDA_INFORME;
    if (valor.at(largo - 1).isHighSurrogate()) --largo;
    return valor.left(largo);
}

void LibroXlsx::texto(int fila, int columna, const QString& valor) {
    if (valor.isEmpty()) return;
    // Always a string cell: a text starting with "=" must never become a formula.
    comprobar(worksheet_write_string(hoja_, static_cast<lxw_row_t>(fila), static_cast<lxw_col_t>(columna),
                                     texto_para_celda(valor).toUtf8().constData(), nullptr));
}

void LibroXlsx::numero(int fila, int columna, double valor) {
    comprobar(worksheet_write_number(hoja_, static_cast<lxw_row_t>(fila), static_cast<lxw_col_t>(columna),
                                     valor, nullptr));
}

void LibroXlsx::guardar() {
    lxw_workbook* libro = libro_;
    libro_ = nullptr;
    comprobar(workbook_close(libro));
    // A temporary file is private to its owner; a report is an ordinary file.
    QFile::setPermissions(temporal_, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadGroup | QFileDevice::ReadOther);
    const QString error = reemplazar_archivo(temporal_, ruta_final_);
    if (!error.isEmpty())
        fallar(QStringLiteral("No se pudo guardar %1: %2").arg(QDir::toNativeSeparators(ruta_final_), error));
    temporal_.clear();
}
