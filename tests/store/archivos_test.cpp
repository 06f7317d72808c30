/*
 * Checks which name is offered when the wanted one is taken: a number in parentheses goes before
 * the extension, and the lowest one free on disk wins. The steps share one folder, so each
 * expectation depends on the files created before it.
 */
#include "store/archivos.h"

#include <gtest/gtest.h>

#include <QFile>

#include "apoyo/apoyo.h"

namespace {

using NombreUnico = PruebaBase;

TEST_F(NombreUnico, NumeraHastaEncontrarHueco) {
    auto tocar = [&](const QString& nombre) {
        QFile f(ruta(nombre));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(generar_nombre_archivo_unico(ruta("CLAVE.txt")), ruta("CLAVE.txt"));
    tocar("CLAVE.txt");
    EXPECT_EQ(generar_nombre_archivo_unico(ruta("CLAVE.txt")), ruta("CLAVE (1).txt"));
    tocar("CLAVE (1).txt");
    // Leaves a gap at 2, which must be filled instead of going on to 4.
    tocar("CLAVE (3).txt");
    EXPECT_EQ(generar_nombre_archivo_unico(ruta("CLAVE.txt")), ruta("CLAVE (2).txt"));
    // The extension starts at the last dot; a name without a dot gets none.
    tocar("copia.tar.gz");
    EXPECT_EQ(generar_nombre_archivo_unico(ruta("copia.tar.gz")), ruta("copia.tar (1).gz"));
    tocar("LEEME");
    EXPECT_EQ(generar_nombre_archivo_unico(ruta("LEEME")), ruta("LEEME (1)"));
}

}  // namespace
