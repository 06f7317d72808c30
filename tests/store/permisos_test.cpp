/*
 * Pins down how permission maps become JSON text and how rights are decided from it. The plain
 * tests and the parameterized reading cases need no database: they compare written text, the table
 * of functions and single reads of one key. The fixture tests store users in the usuarios table
 * and ask by name, so they cover the whole path from a stored row to a yes or no, along with the
 * rule that the user with the lowest id is the administrator.
 */
#include "store/permisos.h"

#include <gtest/gtest.h>

#include <cctype>

#include "apoyo/apoyo.h"
#include "apoyo/motores.h"

namespace {

TEST(Permisos, MapasEscritosByteAByte) {
    // The comparison is on text, not on parsed JSON: key order and the single space after each
    // colon and comma count, so a map that merely means the same still fails.
    EXPECT_EQ(escribir_permisos(permisos_administrador_inicial()).toStdString(),
              R"({"productos": true, "ventas": true, "reportes": true, "reporte_resumido": true, "usuarios": true, "configuracion": true})");
    EXPECT_EQ(escribir_permisos(permisos_admin_por_defecto()).toStdString(),
              R"({"productos": true, "ventas": true, "reportes": true, "reporte_resumido": true, "importar_excel": false, "reporte_detallado": false, "graficos": false, "stock": false, "respaldo": false})");
    EXPECT_EQ(escribir_permisos({}).toStdString(), "{}");
}

TEST(Permisos, TablaDeFunciones) {
    QStringList claves, hijos;
    for (const FuncionPermiso& f : FUNCIONES()) {
        claves << f.clave;
        if (f.nivel == 1) hijos << f.clave;
    }
    // Order is part of the check, and the index used below relies on it: position 6, counting from
    // 0, is graficos. The table also holds anular, which neither of the default maps above
    // mentions.
    EXPECT_EQ(claves, (QStringList{"productos", "importar_excel", "ventas", "reportes", "reporte_resumido",
                                   "reporte_detallado", "graficos", "stock", "respaldo", "anular"}));
    EXPECT_EQ(hijos, (QStringList{"importar_excel", "reporte_resumido", "reporte_detallado", "graficos"}));
    EXPECT_EQ(FUNCIONES()[6].etiqueta, QString::fromUtf8("Gráficos de Venta"));
}

struct CasoLectura {
    const char* json;
    const char* clave;
    bool esperado;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside CasoLectura; without
// it a failing case prints as raw bytes.
void PrintTo(const CasoLectura& c, std::ostream* os) {
    *os << c.json << " [" << c.clave << "] -> " << (c.esperado ? "true" : "false");
}

class LecturaDePermiso : public ::testing::TestWithParam<CasoLectura> {};

TEST_P(LecturaDePermiso, NuncaFallaYSoloTrueConcede) {
    EXPECT_EQ(leer_permiso(QString::fromUtf8(GetParam().json), GetParam().clave), GetParam().esperado);
}

// Beyond a plain true, the cases cover valid JSON that is no object ([true], true, null), an
// object cut off after its value, and a key differing only in case. Each of these reads as false.
INSTANTIATE_TEST_SUITE_P(Casos, LecturaDePermiso,
                         ::testing::Values(CasoLectura{R"({"ventas": true})", "ventas", true},
                                           CasoLectura{R"({"ventas":false,"stock":true})", "ventas", false},
                                           CasoLectura{R"({"stock": true, "ventas": true})", "ventas", true},
                                           CasoLectura{R"({"stock": true})", "ventas", false},
                                           CasoLectura{"", "ventas", false},
                                           CasoLectura{"no es json", "ventas", false},
                                           CasoLectura{"[true]", "ventas", false},
                                           CasoLectura{"true", "ventas", false},
                                           CasoLectura{R"({"ventas": true)", "ventas", false},
                                           CasoLectura{"null", "ventas", false},
                                           CasoLectura{R"({"Ventas": true})", "ventas", false}),
                         [](const testing::TestParamInfo<CasoLectura>& info) {
                             // The JSON text in letters and digits only, which is what a test name may hold.
                             std::string nombre = "caso" + std::to_string(info.index) + "_";
                             // Dropping the punctuation makes some names collide: "[true]" and
                             // "true" both shrink to "true". The index keeps them apart, as
                             // caso6_true_niega and caso7_true_niega. The cast is needed because
                             // isalnum is undefined for negative char values.
                             for (const char* c = info.param.json; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) nombre += *c;
                             return nombre + (info.param.esperado ? "_concede" : "_niega");
                         });

class PermisosEnMotor : public PruebaMotor {
protected:
    // Without a value the column is stored as NULL, which is a different case from an empty
    // string; the tests below use both.
    void usuario(const QString& nombre, const std::optional<QString>& permisos) {
        Conexion db = conectar();
        Sentencia alta = db.preparar(
            Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ($1, 'x', 'r', $2)"));
        alta.enlazar(1, nombre);
        if (permisos)
            alta.enlazar(2, *permisos);
        else
            alta.enlazar_nulo(2);
        alta.ejecutar();
    }
};

// Insertion order matters here: Ana goes in first and so has the lower id. Names must match
// exactly, including case and leading spaces. Deleting her row passes the administration to root,
// with no change to root's own row.
TEST_P(PermisosEnMotor, AdministradorEsElIdMasBajoExacto) {
    EXPECT_FALSE(es_admin(""));
    EXPECT_FALSE(es_admin("ana"));
    EXPECT_FALSE(obtener_admin_principal_id().has_value());
    usuario("Ana", std::nullopt);  // role text confers nothing
    usuario("root", std::nullopt);
    EXPECT_TRUE(es_admin("Ana"));
    EXPECT_FALSE(es_admin("ana"));
    EXPECT_FALSE(es_admin(" Ana"));
    EXPECT_FALSE(es_admin("root"));
    sql(Sql("DELETE FROM usuarios WHERE usuario = 'Ana'"));
    EXPECT_TRUE(es_admin("root"));
    EXPECT_EQ(obtener_admin_principal_id(), entero(Sql("SELECT id FROM usuarios WHERE usuario = 'root'")));
}

TEST_P(PermisosEnMotor, PermisoHabilitadoPorUsuario) {
    usuario("ana", escribir_permisos(permisos_administrador_inicial()));
    usuario("nulo", std::nullopt);
    usuario("vacio", QString(""));
    usuario("roto", QStringLiteral("{productos: si}"));
    EXPECT_TRUE(permiso_habilitado("ana", "productos"));
    EXPECT_TRUE(permiso_habilitado("ana", "usuarios"));
    EXPECT_FALSE(permiso_habilitado("ana", "stock"));
    EXPECT_FALSE(permiso_habilitado("Ana", "productos"));
    // Four ways of having no usable map: a NULL column, empty text, text that is not JSON, and a
    // user who does not exist. Each must deny without throwing.
    for (const char* nombre : {"nulo", "vacio", "roto", "nadie"}) {
        SCOPED_TRACE(nombre);
        EXPECT_FALSE(permiso_habilitado(nombre, "productos"));
    }
}

INSTANCIAR_EN_LOS_DOS_MOTORES(PermisosEnMotor);

TEST(Permisos, TextosDeNegacion) {
    // The message is not the table's label copied as is: the label reads "Gráficos de Venta", the
    // message "Gráficos de venta".
    EXPECT_EQ(texto_permiso_denegado("graficos"),
              QString::fromUtf8("Gráficos de venta no está habilitado. El administrador debe habilitar esta opción en Usuarios."));
    EXPECT_EQ(texto_permiso_denegado("importar_excel"),
              QString::fromUtf8("Importar desde Excel no está habilitado. El administrador debe habilitar esta opción en Usuarios."));
    EXPECT_EQ(texto_permiso_denegado("reporte_resumido"),
              QString::fromUtf8("Reporte resumido no está habilitado. El administrador debe habilitar esta opción en Usuarios."));
}

}  // namespace
