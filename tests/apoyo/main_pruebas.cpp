#include <gtest/gtest.h>

#include <QApplication>

#include "ui/estilo.h"

int main(int argc, char** argv) {
    // Widgets are built without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    instalar_sustituciones_fuentes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
