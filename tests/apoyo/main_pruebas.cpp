#include <gtest/gtest.h>

#include <QApplication>

#include "ui/estilo.h"
#include "ui/sistema.h"

int main(int argc, char** argv) {
    preparar_proceso();
    const auto pantalla = preparar_pantalla_sin_monitor();
    QApplication app(argc, argv);
    instalar_sustituciones_fuentes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
