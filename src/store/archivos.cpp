/*
 * Finds free names and the program's own files, loads the logo picture, and puts finished files
 * and owner-only folders in place. The functions share no state, and each works from the path it
 * is given. Outcomes come back as return values: a null image, an error text that is empty on
 * success, or false. Replacing a file follows a strict order: flush the contents, close the file,
 * then rename it over the destination.
 */
#include "store/archivos.h"

#include "store/errores.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <filesystem>
#include <system_error>

// With "venta.pdf" and "venta (1).pdf" both present, the loop tries 1, then 2, and returns "venta
// (2).pdf". It only looks for a free name and creates nothing.
QString generar_nombre_archivo_unico(const QString& ruta) {
    if (!QFileInfo::exists(ruta)) return ruta;
    const QFileInfo info(ruta);
    const QString nombre = info.fileName();
    // Only the last dot counts, so "copia.tar.gz" becomes "copia.tar (1).gz".
    const qsizetype punto = nombre.lastIndexOf(QLatin1Char('.'));
    // A leading dot (".bashrc") is a name without extension.
    const QString tronco = punto > 0 ? nombre.left(punto) : nombre;
    const QString extension = punto > 0 ? nombre.mid(punto) : QString();
    // Cut from the path as given, separator included, so a relative path stays relative and a bare
    // file name gets an empty folder.
    const QString carpeta = ruta.left(ruta.size() - nombre.size());
    for (int contador = 1;; ++contador) {
        const QString candidato =
            carpeta + QStringLiteral("%1 (%2)%3").arg(tronco).arg(contador).arg(extension);
        if (!QFileInfo::exists(candidato)) return candidato;
    }
}

QString ruta_base() {
    // applicationDirPath() needs the application object; before one exists the working directory
    // stands in.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString resource_path(const QString& nombre) {
    const QString junto_al_programa = QDir(ruta_base()).filePath(nombre);
    if (QFileInfo::exists(junto_al_programa)) return junto_al_programa;
    // Returned without checking that the file exists, so the caller must be ready for a failed
    // open.
    return QDir::current().filePath(nombre);
}

namespace {

// Palette and 1-bit pictures do not survive smooth scaling: every user of the logo gets full colour.
QImage a_todo_color(const QImage& imagen) {
    if (imagen.isNull() || imagen.format() == QImage::Format_ARGB32) return imagen;
    return imagen.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

QImage cargar_imagen_logo(const QString& ruta) {
    QImageReader lector(ruta);
    if (lector.format() != "ico" || lector.imageCount() <= 1) return a_todo_color(lector.read());
    QImage mayor;
    for (int i = 0; i < lector.imageCount(); ++i) {
        // A picture that cannot be reached ends the search, and the largest one found so far is
        // still used.
        if (!lector.jumpToImage(i)) break;
        const QImage candidata = lector.read();
        // A null image measures 0 x 0, so the first readable picture wins. With 16x16, 48x48 and
        // 32x32 the areas are 256, 2304 and 1024, and 48x48 stays. On equal areas the earlier one
        // is kept.
        if (!candidata.isNull() && static_cast<qint64>(candidata.width()) * candidata.height() >
                                       static_cast<qint64>(mayor.width()) * mayor.height())
            mayor = candidata;
    }
    return a_todo_color(mayor);
}

QString reemplazar_archivo(const QString& origen, const QString& destino) {
    // The bytes reach the disk before the name does: after a power cut the final name holds the
    // whole file or the earlier one, never an empty one.
    {
        // The block closes the file before the rename, because Windows refuses to move a file that
        // is still held open this way.
        QFile escrito(origen);
        // Opened for writing although nothing is written: FlushFileBuffers requires a handle with
        // write access, and ReadWrite does not truncate the contents.
        if (!escrito.open(QIODevice::ReadWrite))
            return QStringLiteral("No se pudo abrir %1 para guardarlo: %2")
                .arg(QDir::toNativeSeparators(origen), escrito.errorString());
#ifdef Q_OS_WIN
        FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(escrito.handle())));
#else
        ::fsync(escrito.handle());
#endif
    }
#ifdef Q_OS_WIN
    // The C runtime's rename refuses an existing destination; the system call replaces it.
    const QString de = QDir::toNativeSeparators(origen);
    const QString a = QDir::toNativeSeparators(destino);
    if (MoveFileExW(reinterpret_cast<LPCWSTR>(de.utf16()), reinterpret_cast<LPCWSTR>(a.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return qt_error_string(static_cast<int>(GetLastError()));
#else
    std::error_code error;
    // A POSIX rename replaces the destination atomically, but only within one file system; across
    // two it fails and the reason is returned. The error_code overload reports that failure
    // without throwing.
    std::filesystem::rename(std::filesystem::path(origen.toStdU16String()),
                            std::filesystem::path(destino.toStdU16String()), error);
    if (error) return texto_error_archivo(error);
    // And the new name itself, which lives in the folder.
    const int carpeta =
        ::open(QFile::encodeName(QFileInfo(destino).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (carpeta >= 0) {
        ::fsync(carpeta);
        ::close(carpeta);
    }
    return {};
#endif
}

// Works from the top down by recursion: for "a/b/c" it first ensures "a", then "a/b". The path is
// made absolute and clean so that absolutePath() yields the real parent, and the root, which is
// its own parent, ends the recursion.
bool crear_carpeta_propia(const QString& ruta) {
    const QString absoluta = QDir::cleanPath(QDir::current().absoluteFilePath(ruta));
    if (QFileInfo(absoluta).isDir()) return true;
    const QString padre = QFileInfo(absoluta).absolutePath();
    if (padre != absoluta && !crear_carpeta_propia(padre)) return false;
    // mkdir also fails when another process has just created the folder; the second look counts
    // that as success.
    return QDir().mkdir(absoluta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           QFileInfo(absoluta).isDir();
}
