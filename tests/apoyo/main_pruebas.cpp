#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryFile>

#include "ui/estilo.h"

int main(int argc, char** argv) {
    // Widgets are built without a screen. The offscreen platform's own screen (800 x 800) is smaller
    // than the largest windows, which would then scroll: tests get a common 1920 x 1080 desktop
    // unless the environment configures a screen of its own.
    QTemporaryFile pantalla(QDir::tempPath() + QStringLiteral("/pantalla_pruebas_XXXXXX.json"));
    const QByteArray plataforma = qgetenv("QT_QPA_PLATFORM");
    if (plataforma.isEmpty() || plataforma == "offscreen") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (pantalla.open()) {
            pantalla.write(R"({"screens": [{"name": "escritorio", "width": 1920, "height": 1080}]})");
            pantalla.flush();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(pantalla.fileName()));
        }
    }
    QApplication app(argc, argv);
    instalar_sustituciones_fuentes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
