/*
 * Carries out the operating-system effects through Qt and the C runtime, and picks the instance
 * callers get: the installed replacement while there is one, otherwise one shared real object.
 */
#include "ui/sistema.h"

#include <QDesktopServices>
#include <QtGlobal>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

bool Sistema::abrir_archivo(const QString& ruta) { return QDesktopServices::openUrl(QUrl::fromLocalFile(ruta)); }

bool Sistema::abrir_web(const QString& direccion) { return QDesktopServices::openUrl(QUrl(direccion)); }

void Sistema::terminar_proceso(int estado) {
    // _Exit runs no destructors or atexit handlers and may drop buffered output, so the open
    // output streams are flushed first.
    std::fflush(nullptr);
    std::_Exit(estado);
}

QDateTime Sistema::ahora() { return QDateTime::currentDateTime(); }

namespace {
Sistema* activo = nullptr;
}  // namespace

Sistema& sistema() {
    static Sistema real;
    return activo ? *activo : real;
}

void establecer_sistema(Sistema* reemplazo) { activo = reemplazo; }

void preparar_proceso() {
#ifdef Q_OS_WIN
    // Read by Qt when the first pattern is compiled.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
}
