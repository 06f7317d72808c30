#include <gtest/gtest.h>

#include <QApplication>

#include "store/contrasenas.h"
#include "ui/estilo.h"
#include "ui/sistema.h"

int main(int argc, char** argv) {
    preparar_proceso();
    const auto pantalla = preparar_pantalla_sin_monitor();
    QApplication app(argc, argv);
    instalar_sustituciones_fuentes();
    // Every password the tests set or check costs a blink; the tests of the real cost put it back.
    establecer_coste_argon2id_para_pruebas(COSTE_ARGON2ID_PRUEBAS);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
