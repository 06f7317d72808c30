#include "reports/libro_xlsx.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

std::filesystem::path ruta_fs(const QString& ruta) { return std::filesystem::path(ruta.toStdU16String()); }

[[noreturn]] void fallar(const QString& texto) { throw std::runtime_error(texto.toStdString()); }

void comprobar(lxw_error codigo) {
    if (codigo != LXW_NO_ERROR) fallar(QString::fromUtf8(lxw_strerror(codigo)));
}

}  // namespace

LibroXlsx::LibroXlsx(const QString& ruta_final, const QString& titulo_hoja) : ruta_final_(ruta_final) {
    const QFileInfo destino(ruta_final);
    // The temporary name is reserved in the target folder, so the final rename never crosses disks.
    temporal_ =
        std::make_unique<QTemporaryFile>(destino.absoluteDir().filePath(destino.fileName() + ".XXXXXX"));
    if (!temporal_->open())
        fallar(QStringLiteral("No se pudo crear el archivo en %1: %2")
                   .arg(QDir::toNativeSeparators(destino.absolutePath()), temporal_->errorString()));
    temporal_->close();

    lxw_workbook_options opciones{};
    opciones.constant_memory = LXW_TRUE;
    libro_ = workbook_new_opt(temporal_->fileName().toUtf8().constData(), &opciones);
    if (!libro_) fallar(QStringLiteral("No se pudo crear el libro de Excel."));
    hoja_ = workbook_add_worksheet(libro_, titulo_hoja.toUtf8().constData());
    if (!hoja_) fallar(QStringLiteral("No se pudo crear la hoja \"%1\".").arg(titulo_hoja));
}

LibroXlsx::~LibroXlsx() {
    // An unfinished workbook still owns memory and temporary files; closing it writes to the
    // temporary name, which QTemporaryFile then removes.
    if (libro_) workbook_close(libro_);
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
    QFile::setPermissions(temporal_->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther);
    std::error_code error;
    std::filesystem::rename(ruta_fs(temporal_->fileName()), ruta_fs(ruta_final_), error);
    if (error)
        fallar(QStringLiteral("No se pudo guardar %1: %2")
                   .arg(QDir::toNativeSeparators(ruta_final_), QString::fromLocal8Bit(error.message())));
    temporal_->setAutoRemove(false);
}
