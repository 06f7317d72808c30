/*
 * Drives the recovery of the administrator's access with the master key. Each test queues the
 * answers to the dialogs in dialogos_guion, runs recuperar_admin(nullptr), then compares the
 * recorded messages, the passwords, the hash in config and the key files on disk. The plain key
 * can be read just from its file, since the database keeps a hash, so both fixtures create the key
 * files in a folder they control. The record of messages has to be cleared before a run whose
 * messages are counted. The last fixture repeats the main path on both database engines.
 */
#include "access/recuperar_acceso.h"
#include "access/recuperar_acceso_ventana.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QFileInfo>

#include "access/apoyo_acceso.h"
#include "access/clave_maestra_ventana.h"
#include "access/login.h"
#include "apoyo/motores.h"
#include "sales/caja_sesion.h"
#include "store/almacen.h"
#include "store/database.h"

namespace {

// The part of the success text that does not depend on the engine. Each test appends the sentence
// that says where the new file is, and the closing blank line keeps the two apart.
const QString TEXTO_EXITO =
    "Contraseña del administrador actualizada correctamente.\n\nLa clave maestra anterior ha sido "
    "invalidada.\n\n";

class Recuperacion : public PruebaAcceso {
protected:
    // The key needs the config table, so the tables come first. The record is cleared after the
    // key is created, so that mensajes[0] in a test is the first prompt of the recovery.
    void SetUp() override {
        PruebaAcceso::SetUp();
        crear_tablas();
        inicializar_clave_maestra();
        dialogos_guion.limpiar();
        // The key is on the third line of the file. With a shorter file value(2) gives an empty
        // string, which the size check below then stops.
        clave = lineas_archivo("CLAVE_MAESTRA.txt").value(2);
        ASSERT_EQ(clave.size(), 22);
        insertar_usuario("jefa", "original1", "Administrador", std::nullopt);
        // A second user who is not an administrator, there to show that a recovery leaves other
        // passwords alone.
        insertar_usuario("cajero", "cajero123", "Cajero", std::nullopt);
    }
    // The plain key that is valid at the moment. A successful recovery invalidates it, so a test
    // that goes on must read the new one from the new file.
    QString clave;
};

struct CasoClave {
    const char* nombre;
    std::optional<QString> escrita;  // nullopt: the prompt is cancelled; "{clave}" stands for the real key
    // What must follow the first prompt, in order. The prompt is itself recorded as a message but
    // is not listed here, so a cancelled prompt has an empty list and one recorded message.
    std::vector<MensajeRegistrado> mensajes_tras_el_prompt;
};

// GoogleTest finds this by argument-dependent lookup when it reports a failing case, so it must
// stay in the namespace of CasoClave.
void PrintTo(const CasoClave& c, std::ostream* os) {
    *os << c.nombre << " (" << (c.escrita ? "\"" + c.escrita->toStdString() + "\"" : std::string("cancelada"))
        << ')';
}

class ClaveRechazada : public Recuperacion, public ::testing::WithParamInterface<CasoClave> {};

TEST_P(ClaveRechazada, NadaCambia) {
    const CasoClave& caso = GetParam();
    std::optional<QString> escrita = caso.escrita;
    // The parameters are built before SetUp creates the key, so the marker is replaced here, in a
    // copy because the parameter is const. "{clave} " becomes the right key with one blank after
    // it.
    if (escrita) escrita->replace("{clave}", clave);
    dialogos_guion.responder_texto(escrita);
    recuperar_admin(nullptr);

    // The extra one is the prompt. This has to be fatal, because the loop below indexes mensajes
    // by the expected count.
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1 + caso.mensajes_tras_el_prompt.size());
    EXPECT_EQ(dialogos_guion.mensajes[0].titulo, "Recuperar contraseña");
    EXPECT_EQ(dialogos_guion.mensajes[0].texto, "Ingrese la clave maestra para recuperar el acceso:");
    for (std::size_t i = 0; i < caso.mensajes_tras_el_prompt.size(); ++i) {
        EXPECT_EQ(dialogos_guion.mensajes[i + 1].tipo, caso.mensajes_tras_el_prompt[i].tipo);
        EXPECT_EQ(dialogos_guion.mensajes[i + 1].titulo, caso.mensajes_tras_el_prompt[i].titulo);
        EXPECT_EQ(dialogos_guion.mensajes[i + 1].texto, caso.mensajes_tras_el_prompt[i].texto);
    }
    // A recovery would change the password, replace the key and add a file; all three must be as
    // before.
    EXPECT_TRUE(credenciales_validas("jefa", "original1"));
    EXPECT_TRUE(verificar_clave_maestra(clave));
    EXPECT_EQ(archivos_clave(), QStringList{"CLAVE_MAESTRA.txt"});
}

const MensajeRegistrado INCORRECTA{TipoMensaje::Error, "Error", "Clave maestra incorrecta."};
const MensajeRegistrado SIN_CLAVE{TipoMensaje::Advertencia, "Error", "Debe ingresar la clave maestra."};

// Blanks count in two ways: a text of blanks alone is treated as empty, yet one blank beside the
// right key makes it wrong, so the key is compared untrimmed. The last case has the 22 characters
// of a real key, so its content is what gets it refused.
INSTANTIATE_TEST_SUITE_P(
    Casos, ClaveRechazada,
    ::testing::Values(CasoClave{"cancelada", std::nullopt, {}}, CasoClave{"vacia", QString(""), {SIN_CLAVE}},
                      CasoClave{"solo_blancos", QString("   "), {SIN_CLAVE}},
                      CasoClave{"blanco_delante", QString(" {clave}"), {INCORRECTA}},
                      CasoClave{"blanco_detras", QString("{clave} "), {INCORRECTA}},
                      CasoClave{"otra_clave", QString("AAAAAAAAAAAAAAAAAAAAAA"), {INCORRECTA}}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(Recuperacion, CambiaSoloAlAdministradorYRenuevaLaClaveEnArchivosNumerados) {
    // The second round starts from the key that the first one wrote, which proves that a renewed
    // key works and that the file number goes on to 2.
    for (int vez = 1; vez <= 2; ++vez) {
        dialogos_guion.limpiar();
        dialogos_guion.responder_texto(clave);
        // The new password is trimmed before it is stored: "  nueva1  " must let the user in as
        // "nueva1".
        dialogos_guion.responder_texto(QString("  nueva%1  ").arg(vez));
        recuperar_admin(nullptr);

        const QString nombre = QString("CLAVE_MAESTRA (%1).txt").arg(vez);
        const QString ruta_nueva = QDir(carpeta_programa).filePath(nombre);
        // Two prompts, the notice of the renewal and the final success, in that order.
        ASSERT_EQ(dialogos_guion.mensajes.size(), 4u);
        EXPECT_EQ(dialogos_guion.mensajes[1].titulo, "Nueva contraseña");
        EXPECT_EQ(dialogos_guion.mensajes[1].texto, "Ingrese la nueva contraseña para el admin principal:");
        EXPECT_EQ(dialogos_guion.mensajes[2].titulo, "Clave maestra renovada");
        EXPECT_EQ(dialogos_guion.mensajes[2].texto,
                  "Por seguridad, la clave maestra ha sido renovada.\n\nLa nueva clave se guardó en:\n" +
                      QDir::toNativeSeparators(ruta_nueva));
        EXPECT_EQ(dialogos_guion.mensajes[3].titulo, "Éxito");
        EXPECT_EQ(dialogos_guion.mensajes[3].texto,
                  TEXTO_EXITO + "La nueva clave maestra se guardó en:\n" + QDir::toNativeSeparators(ruta_nueva));

        EXPECT_TRUE(credenciales_validas("jefa", QString("nueva%1").arg(vez)));
        EXPECT_TRUE(credenciales_validas("cajero", "cajero123"));
        EXPECT_FALSE(verificar_clave_maestra(clave)) << "a used key must stop working";

        const QStringList lineas = lineas_archivo(nombre);
        // The lines are read by position, the key at index 2 and the notice at index 4, so the
        // count is checked before they are indexed.
        ASSERT_EQ(lineas.size(), 6);
        EXPECT_EQ(lineas[4], "Esta clave es válida para una sola recuperación.");
        EXPECT_TRUE(QFileInfo(ruta_nueva).isWritable());
#ifndef _WIN32
        // Its owner's alone: nobody else on the computer reads the new key.
        EXPECT_EQ(QFileInfo(ruta_nueva).permissions() &
                      (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                       QFileDevice::WriteOther),
                  QFileDevice::Permissions());
#endif
        // The renewal updates the existing row; a second row would leave two hashes to choose
        // from.
        EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM config"), 1);
        // The key used in this round no longer opens anything, so the next round needs the one
        // just written.
        clave = lineas[2];
        EXPECT_TRUE(verificar_clave_maestra(clave));
    }
    // Files of used keys stay on disk. The numbered names come first because a blank sorts before
    // a dot.
    EXPECT_EQ(archivos_clave(),
              (QStringList{"CLAVE_MAESTRA (1).txt", "CLAVE_MAESTRA (2).txt", "CLAVE_MAESTRA.txt"}));
}

TEST_F(Recuperacion, UnaLetraBastaPeroUnaContrasenaVaciaOCanceladaNo) {
    // Cancelling and typing blanks end alike, with a warning as the third message. Neither uses up
    // the key, so the second round can enter the same one.
    for (const std::optional<QString>& nueva : {std::optional<QString>(), std::optional<QString>("  ")}) {
        dialogos_guion.limpiar();
        dialogos_guion.responder_texto(clave);
        dialogos_guion.responder_texto(nueva);
        recuperar_admin(nullptr);
        ASSERT_EQ(dialogos_guion.mensajes.size(), 3u);
        EXPECT_EQ(dialogos_guion.mensajes[2].tipo, TipoMensaje::Advertencia);
        EXPECT_EQ(dialogos_guion.mensajes[2].texto, "Debe ingresar una contraseña válida.");
        EXPECT_TRUE(verificar_clave_maestra(clave));
    }
    dialogos_guion.limpiar();
    dialogos_guion.responder_texto(clave);
    // Recovery has no minimum length, whereas registration asks for six characters.
    dialogos_guion.responder_texto(QString("x"));
    recuperar_admin(nullptr);
    EXPECT_TRUE(credenciales_validas("jefa", "x"));
}

TEST_F(Recuperacion, SinClaveGuardadaLaClaveEsIncorrecta) {
    // With no row in config there is no hash to compare with, and the answer must be false even
    // for the key that was right a moment ago.
    ejecutar_sql("DELETE FROM config");
    EXPECT_FALSE(verificar_clave_maestra(clave));
}

// The password is changed before the key is renewed, so a failed change must leave the key valid
// and its file the only one.
TEST_F(Recuperacion, SinUsuariosFallaSinTocarNadaNiRenovarLaClave) {
    ejecutar_sql("DELETE FROM usuarios");
    EXPECT_FALSE(obtener_admin_principal_id().has_value());
    try {
        cambiar_contrasena_admin("nueva");
        // FAIL returns from the test without throwing, so the handler below sees just the
        // exception of the call.
        FAIL() << "expected a failure";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No se encontró el administrador principal");
    }
    dialogos_guion.responder_texto(clave);
    dialogos_guion.responder_texto(QString("nueva"));
    // The key is right and the password acceptable, so the flow gets as far as the change. Its
    // failure must not escape as an exception.
    recuperar_admin(nullptr);
    EXPECT_EQ(dialogos_guion.mensajes.size(), 2u);  // the two prompts, no message box
    EXPECT_TRUE(verificar_clave_maestra(clave));
    EXPECT_EQ(archivos_clave(), QStringList{"CLAVE_MAESTRA.txt"});
}

// The renewal writes the file before the hash: whatever fails, a valid key stays in a file.
TEST_F(Recuperacion, RenovacionFallidaDejaValidaLaClaveAnterior) {
    const QString hash = consultar_texto("SELECT clave_maestra_hash FROM config");

    // First way to fail: the folder does not exist, so the file cannot be written and the hash
    // must not be touched.
    establecer_carpeta_clave_maestra(ruta("no_existe"));
    EXPECT_THROW(regenerar_clave_maestra(), std::runtime_error);
    EXPECT_EQ(consultar_texto("SELECT clave_maestra_hash FROM config"), hash);

    establecer_carpeta_clave_maestra(carpeta_programa);
    // Second way to fail: the file can be written, but the trigger aborts the update of the hash.
    // The new file must then be removed again.
    ejecutar_sql(
        "CREATE TRIGGER congelada BEFORE UPDATE ON config BEGIN SELECT RAISE(ABORT, 'bloqueada'); END");
    EXPECT_THROW(regenerar_clave_maestra(), SQLite::Exception);
    EXPECT_EQ(consultar_texto("SELECT clave_maestra_hash FROM config"), hash);
    EXPECT_EQ(archivos_clave(), QStringList{"CLAVE_MAESTRA.txt"})
        << "a key that opens nothing must not be left";
    EXPECT_TRUE(verificar_clave_maestra(clave));
    dialogos_guion.esperar_ninguno();
}

TEST_F(Recuperacion, RenovacionSinFilaEnConfigLaInserta) {
    ejecutar_sql("DELETE FROM config");
    // The function returns the full path of the new file, while lineas_archivo takes a name inside
    // the program's folder, hence fileName() below.
    const QString ruta_nueva = regenerar_clave_maestra();
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM config"), 1);
    EXPECT_TRUE(verificar_clave_maestra(lineas_archivo(QFileInfo(ruta_nueva).fileName()).value(2)));
}

// The key's hash and the administrator's password on either engine; the key files stay files.
class RecuperacionEnMotor : public PruebaMotor {
protected:
    // The folder must exist before it is set as the place for the key files. No key is created
    // here, so each test decides when config gets its row.
    void SetUp() override {
        PruebaMotor::SetUp();
        QDir(carpeta.path()).mkdir(QStringLiteral("programa"));
        programa = QDir(ruta(QStringLiteral("programa")));
        establecer_carpeta_clave_maestra(programa.path());
        Conexion db = conectar();
        Sentencia alta = db.preparar(
            Sql("INSERT INTO usuarios (usuario, contrasena, rol) VALUES ($1, $2, 'Administrador')"));
        // Both users are administrators here, the one called "cajero" too. Being inserted first is
        // what sets "jefa" apart, so the test can show that one administrator alone is changed.
        for (const char* usuario : {"jefa", "cajero"}) {
            alta.enlazar(1, usuario).enlazar(2, hash_contrasena(QStringLiteral("original_") + usuario));
            alta.ejecutar();
        }
    }
    // The files get owner read and write back before the base class tears down, so that narrowed
    // permissions cannot hinder their removal. The key folder is set for the whole program and
    // outlives the fixture, so it is cleared too.
    void TearDown() override {
        for (const QString& nombre : programa.entryList(QDir::Files))
            QFile::setPermissions(programa.filePath(nombre),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        establecer_carpeta_clave_maestra(QString());
        PruebaMotor::TearDown();
    }
    // Gives an empty string when the file cannot be opened or has fewer than three lines. Trimming
    // also takes off a carriage return left by Windows line ends.
    QString clave_de(const QString& nombre) const {
        QFile archivo(programa.filePath(nombre));
        if (!archivo.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(archivo.readAll()).split(QLatin1Char('\n')).value(2).trimmed();
    }
    QDir programa;
};

TEST_P(RecuperacionEnMotor, LaClaveDelArchivoCambiaLaContrasenaDelAdministradorYSeRenueva) {
    inicializar_clave_maestra();
    inicializar_clave_maestra();  // a key is stored: nothing more
    EXPECT_EQ(programa.entryList(QDir::Files), QStringList{"CLAVE_MAESTRA.txt"});
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM config")), 1);
    const QString clave = clave_de("CLAVE_MAESTRA.txt");
    ASSERT_EQ(clave.size(), 22);
    EXPECT_TRUE(verificar_clave_maestra(clave));
    EXPECT_FALSE(verificar_clave_maestra(clave + " "));

    dialogos_guion.limpiar();
    dialogos_guion.responder_texto(clave);
    dialogos_guion.responder_texto(QString("nueva"));
    // The till's name is set even on SQLite, where the expected text leaves it out. It is cleared
    // right after the call so that it does not reach later tests.
    usar_caja("Caja 3");
    recuperar_admin(nullptr);
    usar_caja(QString());
    ASSERT_EQ(dialogos_guion.mensajes.size(), 4u);
    // On a server the file is on the till where the recovery was made, which the text names.
    const QString ruta_nueva = QDir::toNativeSeparators(programa.filePath("CLAVE_MAESTRA (1).txt"));
    EXPECT_EQ(dialogos_guion.mensajes[3].texto,
              TEXTO_EXITO + (motor() == Motor::SQLite
                                 ? "La nueva clave maestra se guardó en:\n" + ruta_nueva
                                 : "La nueva clave maestra se guardó en esta caja (Caja 3), en:\n" + ruta_nueva));

    EXPECT_TRUE(credenciales_validas("jefa", "nueva"));
    // This user has the administrator role as well, so an update by role alone would have changed
    // this password.
    EXPECT_TRUE(credenciales_validas("cajero", "original_cajero"));
    EXPECT_FALSE(verificar_clave_maestra(clave));
    EXPECT_TRUE(verificar_clave_maestra(clave_de("CLAVE_MAESTRA (1).txt")));
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM config")), 1);
}

TEST_P(RecuperacionEnMotor, SinUsuariosNoHayAdministradorQueCambiar) {
    sql(Sql("DELETE FROM usuarios"));
    try {
        cambiar_contrasena_admin("nueva");
        FAIL() << "expected a failure";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No se encontró el administrador principal");
    }
    // Without a stored key no key is right; renewing stores one.
    EXPECT_FALSE(verificar_clave_maestra(QString()));
    // With config empty the renewal has to insert the row; an update alone would match nothing and
    // the key in the file would never be valid.
    const QString ruta_nueva = regenerar_clave_maestra();
    EXPECT_TRUE(verificar_clave_maestra(clave_de(QFileInfo(ruta_nueva).fileName())));
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM config")), 1);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(RecuperacionEnMotor);

}  // namespace
