#include "store/contrasenas.h"

#include <QRegularExpression>

#include "admin/usuarios_admin.h"
#include "apoyo/apoyo.h"
#include "store/database.h"
#include "store/intentos_login.h"

namespace {

// The suite hashes at a test cost; this one puts back the real one.
class CosteReal : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        establecer_coste_argon2id_para_pruebas(std::nullopt);
    }
    void TearDown() override {
        establecer_coste_argon2id_para_pruebas(COSTE_ARGON2ID_PRUEBAS);
        PruebaConBase::TearDown();
    }
};

// What a user added in the users window gets stored, at the program's own cost, and logs in with.
TEST_F(CosteReal, UnUsuarioNuevoGuardaArgon2idAlCosteDelProgramaYEntra) {
    ASSERT_EQ(registrar_usuario("jefa", " clave123 ", "Administrador", {}), ResultadoAlta::Creado);
    const QString guardado = consultar_texto("SELECT contrasena FROM usuarios WHERE usuario = 'jefa'");
    // The string names its cost: 64 MiB, 2 passes, 1 lane, above OWASP's minimum for Argon2id
    // (m=19456 KiB, t=2, p=1).
    EXPECT_TRUE(guardado.startsWith("$argon2id$v=19$m=65536,t=2,p=1$")) << guardado.toStdString();
    const QRegularExpressionMatch coste =
        QRegularExpression("^\\$argon2id\\$v=19\\$m=(\\d+),t=(\\d+),p=1\\$").match(guardado);
    ASSERT_TRUE(coste.hasMatch());
    EXPECT_GE(coste.captured(1).toInt(), 19456);
    EXPECT_GE(coste.captured(2).toInt(), 2);
    EXPECT_TRUE(contrasena_coincide(guardado, "clave123"));
    EXPECT_FALSE(hash_por_renovar(guardado));
    EXPECT_EQ(comprobar_login("jefa", "clave123").estado, ResultadoLogin::Estado::Aceptado);
    EXPECT_EQ(consultar_texto("SELECT contrasena FROM usuarios WHERE usuario = 'jefa'"), guardado);
}

// Equal passwords no longer give equal hashes: each has its own salt.
TEST(Contrasenas, CadaHashLlevaSuPropiaSal) {
    const QString a = hash_contrasena_argon2id("ñandú7");
    const QString b = hash_contrasena_argon2id("ñandú7");
    EXPECT_NE(a, b);
    EXPECT_TRUE(contrasena_coincide(a, "ñandú7"));
    EXPECT_TRUE(contrasena_coincide(b, "ñandú7"));
    // The UTF-8 bytes are hashed: the same letters in another form are another password.
    EXPECT_FALSE(contrasena_coincide(a, QString::fromUtf8("n\xcc\x83" "andu\xcc\x81" "7")));
    EXPECT_FALSE(contrasena_coincide(a, "ñandú7 "));
}

TEST(Contrasenas, LasDosFormasGuardadasYLoQueNoCoincideNunca) {
    const QString sha = hash_contrasena("clave123");
    const QString argon = hash_contrasena_argon2id("clave123");
    struct Caso {
        const char* nombre;
        QString guardado;
        bool coincide;
        bool por_renovar;
    };
    const std::vector<Caso> casos = {
        {"sha256_de_versiones_anteriores", sha, true, true},
        {"argon2id_de_hoy", argon, true, false},
        {"sha256_en_mayusculas_no_es_el_formato", sha.toUpper(), false, true},
        {"sha256_cortado", sha.left(63), false, true},
        {"argon2id_cortado", argon.left(argon.size() - 4), false, true},
        {"argon2id_con_otra_sal", argon.left(argon.lastIndexOf('$') - 2) + "AA" + argon.mid(argon.lastIndexOf('$')),
         false, false},
        {"vacio", QString(), false, true},
        {"texto_en_claro", "clave123", false, true},
        {"no_ascii", "$argon2id$ñ", false, true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(contrasena_coincide(caso.guardado, "clave123"), caso.coincide);
        EXPECT_FALSE(contrasena_coincide(caso.guardado, "clave124"));
        if (caso.coincide) {
            EXPECT_EQ(hash_por_renovar(caso.guardado), caso.por_renovar);
        }
    }
    EXPECT_TRUE(es_hash_sha256(sha));
    EXPECT_FALSE(es_hash_sha256(argon));
}

}  // namespace
