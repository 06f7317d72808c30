/*
 * Checks how the first administrator is registered, through the window and then by direct calls on
 * both database engines. The window tests open it with main_registro over an empty usuarios table,
 * fill in three fields, click boton_inicializar and look at the single message and the stored row.
 * A user must not exist before the window opens, or main_registro refuses. Whether raiz survives
 * once pending deletions have run tells if the program goes on or ends.
 */
#include "access/registro.h"
#include "access/registro_ventana.h"

#include <QLineEdit>
#include <QPushButton>
#include <mutex>
#include <thread>

#include "access/apoyo_acceso.h"
#include "access/login.h"
#include "access/login_ventana.h"
#include "apoyo/motores.h"
#include "store/database.h"
#include "store/errores.h"
#include "store/permisos.h"

namespace {

class Registro : public PruebaAcceso {
protected:
    void SetUp() override {
        PruebaAcceso::SetUp();
        crear_tablas();
    }
    // The result is null when usuarios already has a row, so a test that needs a taken name
    // inserts it after this call.
    VentanaRegistro* abrir() {
        VentanaRegistro* ventana = main_registro(raiz);
        return ventana;
    }
    // The fields are found by object name, so renaming one in the window breaks these tests. The
    // texts go in untrimmed, as the trimming is part of what is tested.
    static void escribir(VentanaRegistro* ventana, const QString& usuario, const QString& contrasena,
                         const QString& confirmar) {
        hijo<QLineEdit>(ventana, "entrada_usuario")->setText(usuario);
        hijo<QLineEdit>(ventana, "entrada_contrasena")->setText(contrasena);
        hijo<QLineEdit>(ventana, "entrada_confirmar")->setText(confirmar);
    }
};

// One attempt: the three texts typed and the single message that must answer them.
struct CasoRechazo {
    const char* nombre;
    QString usuario, contrasena, confirmar;
    TipoMensaje tipo;
    QString titulo, texto;
};

// The typed texts are printed in quotes so that blanks at the ends can be seen in a failure
// report.
void PrintTo(const CasoRechazo& c, std::ostream* os) {
    *os << c.nombre << " (\"" << c.usuario.toStdString() << "\", \"" << c.contrasena.toStdString() << "\", \""
        << c.confirmar.toStdString() << "\")";
}

const QString INCOMPLETOS = "Complete todos los campos";
const QString CORTA = "La contraseña debe tener al menos 6 caracteres";

class RegistroRechazado : public Registro, public ::testing::WithParamInterface<CasoRechazo> {};

// Several rules may fail at once, but one message alone may appear. The window stays open with its
// fields as typed, so the user can correct them.
TEST_P(RegistroRechazado, MuestraSoloLaPrimeraValidacionQueFallaYNoGuardaNada) {
    const CasoRechazo& caso = GetParam();
    VentanaRegistro* ventana = abrir();
    ASSERT_NE(ventana, nullptr);
    escribir(ventana, caso.usuario, caso.contrasena, caso.confirmar);
    hijo<QPushButton>(ventana, "boton_inicializar")->click();

    dialogos_guion.esperar_unico(caso.tipo, caso.titulo, caso.texto);
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM usuarios"), 0);
    EXPECT_TRUE(ventana->isVisible());
    EXPECT_EQ(hijo<QLineEdit>(ventana, "entrada_contrasena")->text(),
              caso.contrasena);  // nothing cleared
}

// The rules run in a fixed order: empty fields, length, equality. "  abcde  " has nine characters
// but five once trimmed, so it is too short. "secreto1" and "SECRETO1" pass the length with eight
// and fail the comparison, which respects case.
INSTANTIATE_TEST_SUITE_P(
    Validaciones, RegistroRechazado,
    ::testing::Values(
        CasoRechazo{"todo_vacio", "", "", "", TipoMensaje::Advertencia, "Campos incompletos", INCOMPLETOS},
        CasoRechazo{"sin_confirmacion", "admin", "secreto1", "", TipoMensaje::Advertencia,
                    "Campos incompletos", INCOMPLETOS},
        CasoRechazo{"usuario_en_blanco", "   ", "secreto1", "secreto1", TipoMensaje::Advertencia,
                    "Campos incompletos", INCOMPLETOS},
        // Emptiness first: a short password with nothing else typed is "incomplete", not "insecure".
        CasoRechazo{"corta_y_vacio", "", "abc", "abc", TipoMensaje::Advertencia, "Campos incompletos",
                    INCOMPLETOS},
        CasoRechazo{"cinco", "admin", "abcde", "abcde", TipoMensaje::Advertencia, "Contraseña insegura",
                    CORTA},
        CasoRechazo{"cinco_tras_recortar", "admin", "  abcde  ", "abcde", TipoMensaje::Advertencia,
                    "Contraseña insegura", CORTA},
        // Length before comparison: a short mismatched pair still reads "insecure".
        CasoRechazo{"corta_y_distinta", "admin", "abcde", "vwxyz", TipoMensaje::Advertencia,
                    "Contraseña insegura", CORTA},
        // Three emoji are six UTF-16 units but three characters.
        CasoRechazo{"tres_emoji", "admin", "😀😀😀", "😀😀😀", TipoMensaje::Advertencia, "Contraseña insegura",
                    CORTA},
        CasoRechazo{"mayusculas", "admin", "secreto1", "SECRETO1", TipoMensaje::Error, "Error",
                    "Las contraseñas no coinciden"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(Registro, CreaAlAdministradorRecortadoYPasaAlLogin) {
    VentanaRegistro* ventana = abrir();
    ASSERT_NE(ventana, nullptr);
    // The two passwords differ as typed but both trim to "ñandú7", which has exactly the six
    // characters required although it takes eight bytes in UTF-8. Counting bytes or comparing
    // untrimmed would give another result.
    escribir(ventana, "  José M. Pérez-Ñúñez  ", "  ñandú7  ", "ñandú7 ");
    hijo<QPushButton>(ventana, "boton_inicializar")->click();

    dialogos_guion.esperar_unico(
        TipoMensaje::Informacion, "Sistema inicializado",
        "Administrador creado correctamente.\n\nEl sistema se cerrará.\n\nA partir de ahora "
        "deberá iniciar sesión.");
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM usuarios"), 1);
    EXPECT_EQ(consultar_texto("SELECT usuario FROM usuarios"), "José M. Pérez-Ñúñez");
    // An Argon2id hash carries its own salt, so the stored text cannot be compared with a fixed
    // value; it has to be verified against the password.
    EXPECT_TRUE(es_argon2id_de(consultar_texto("SELECT contrasena FROM usuarios"), "ñandú7"));
    EXPECT_EQ(consultar_texto("SELECT rol FROM usuarios"), "Administrador");
    // The expected text comes from the same writer as the stored one, so the test follows changes
    // to the initial permissions without being edited.
    EXPECT_EQ(consultar_texto("SELECT permisos FROM usuarios"),
              escribir_permisos(permisos_administrador_inicial()));
    EXPECT_TRUE(es_admin("José M. Pérez-Ñúñez"));
    EXPECT_TRUE(credenciales_validas("José M. Pérez-Ñúñez", "ñandú7"));

    // Closed windows are deleted later, from the event loop. Without this step the registration
    // window might still be counted and raiz would look alive in any case.
    procesar_borrados();
    ASSERT_FALSE(raiz.isNull()) << "the program must go on with the same root";
    EXPECT_TRUE(ventanas_abiertas<VentanaRegistro>().isEmpty());
    EXPECT_EQ(ventanas_abiertas<VentanaLogin>().size(), 1);
}

// The accepted side of the limit; the case "cinco" above is the refused side.
TEST_F(Registro, SeisCaracteresBastan) {
    VentanaRegistro* ventana = abrir();
    escribir(ventana, "admin", "abcdef", "abcdef");
    hijo<QPushButton>(ventana, "boton_inicializar")->click();
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM usuarios"), 1);
}

TEST_F(Registro, NombreTomadoYFalloDeBaseSeInformanYLaVentanaSigue) {
    // The window was opened on an empty table; someone else took the name meanwhile.
    VentanaRegistro* ventana = abrir();
    // The row has to come after the window: inserted earlier, it would make main_registro refuse
    // to open.
    insertar_usuario("admin", "otraclave", "Cajero", std::nullopt);
    escribir(ventana, "admin", "secreto1", "secreto1");
    hijo<QPushButton>(ventana, "boton_inicializar")->click();
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Error", "El usuario ya existe");
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM usuarios"), 1);

    // The same window is used again with its texts still in place, so the second click passes the
    // validations and reaches the missing table. The record is cleared because esperar_unico
    // accepts a single message.
    dialogos_guion.limpiar();
    ejecutar_sql("DROP TABLE usuarios");
    hijo<QPushButton>(ventana, "boton_inicializar")->click();
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Error crítico",
                                 "Error real del sistema:\nA la base de datos le falta la tabla «usuarios»: "
                                 "no es la base de datos de esta versión del programa o está incompleta.");
    EXPECT_TRUE(ventana->isVisible());
}

TEST_F(Registro, ConUsuariosSeNiegaYTerminaElPrograma) {
    insertar_usuario("admin", "clave123", "Administrador", std::nullopt);
    // The refusal returns no window and also closes the program, which shows once the pending
    // deletions have run.
    EXPECT_EQ(main_registro(raiz), nullptr);
    dialogos_guion.esperar_unico(
        TipoMensaje::Error, "Acceso denegado",
        "El sistema ya fue inicializado.\n\nLos usuarios se crean únicamente desde el panel "
        "de administración.");
    procesar_borrados();
    EXPECT_TRUE(raiz.isNull());
}

TEST_F(Registro, CerrarLaVentanaTerminaElPrograma) {
    VentanaRegistro* ventana = abrir();
    // Closing without registering ends the program without a message. After a successful
    // registration the window closes too, but raiz lives on for the login.
    ventana->close();
    procesar_borrados();
    EXPECT_TRUE(raiz.isNull());
    dialogos_guion.esperar_ninguno();
}

// Registration and the login's check on either engine, without the windows.
class RegistroEnMotor : public PruebaMotor {};

TEST_P(RegistroEnMotor, ElAdministradorRecortadoEntraConSuClaveExacta) {
    Conexion db = conectar();
    EXPECT_FALSE(hay_usuarios(db));
    // Name and password are trimmed on the way in, so the exact forms without blanks are what the
    // login must accept afterwards.
    registrar_administrador(db, QString::fromUtf8(" José Ñúñez "), QString::fromUtf8(" ñandú7 "));
    EXPECT_TRUE(hay_usuarios(db));
    EXPECT_TRUE(credenciales_validas(db, QString::fromUtf8("José Ñúñez"), QString::fromUtf8("ñandú7")));
    // Each pair departs from the stored user in one thing: case of the name, a blank after the
    // password, case of the password, an unknown name. The login trims nothing, unlike
    // registration.
    for (const auto& [usuario, clave] :
         {std::pair{"josé ñúñez", "ñandú7"}, std::pair{"José Ñúñez", "ñandú7 "},
          std::pair{"José Ñúñez", "ÑANDÚ7"}, std::pair{"Pedro", "ñandú7"}}) {
        SCOPED_TRACE(std::string(usuario) + " / " + clave);
        EXPECT_FALSE(credenciales_validas(db, QString::fromUtf8(usuario), QString::fromUtf8(clave)));
    }
    Sentencia fila = db.preparar(Sql("SELECT rol, permisos FROM usuarios"));
    ASSERT_TRUE(fila.paso());
    EXPECT_EQ(fila.qtexto(0), "Administrador");
    EXPECT_EQ(fila.qtexto(1), escribir_permisos(permisos_administrador_inicial()));
    // Ends the reading of the row before the same connection is used to insert, so that no open
    // result is left pending.
    fila.reiniciar();

    try {
        // The function does not refuse because users exist; the unique name in the table is what
        // stops it. es_clave_repetida must recognise that error from either engine.
        registrar_administrador(db, QString::fromUtf8("José Ñúñez"), "otraclave");
        ADD_FAILURE() << "se registró un nombre tomado";
    } catch (const std::exception& e) {
        EXPECT_TRUE(es_clave_repetida(e)) << e.what();
    }
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM usuarios")), 1);
}

// Two tills register the same administrator at the same moment: one is stored, the other fails on
// the unique name, which the window reports as "El usuario ya existe".
TEST_P(RegistroEnMotor, DosCajasRegistrandoAlMismoAdministradorALaVez) {
    // Holds both threads until the two have arrived, so that the inserts start as close together
    // as possible.
    Salida salida(2);
    std::mutex guarda;
    int registrados = 0, repetidos = 0;
    QStringList fallos;
    // An exception that leaves a std::thread ends the whole process, so everything is caught
    // inside. The inner handler separates the expected repeated name from other errors; the outer
    // one collects failures to connect.
    auto caja = [&](const QString& clave) {
        try {
            Conexion db = conectar();
            // Each till connects before it waits, so the time taken to connect does not spoil the
            // race.
            salida.llegar_y_esperar();
            try {
                registrar_administrador(db, "admin", clave);
                // The counters and the list are shared by both threads. The lock is taken after
                // the insert, so it does not put the two registrations in order.
                std::lock_guard<std::mutex> cerrojo(guarda);
                ++registrados;
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> cerrojo(guarda);
                if (es_clave_repetida(e))
                    ++repetidos;
                else
                    fallos << texto_error(e);
            }
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> cerrojo(guarda);
            fallos << texto_error(e);
        }
    };
    // Different passwords make it possible to tell which till won.
    std::thread una(caja, QStringLiteral("clave111")), otra(caja, QStringLiteral("clave222"));
    // Both threads must have ended before the counters are read without the lock.
    una.join();
    otra.join();
    ASSERT_TRUE(fallos.isEmpty()) << fallos.join('\n').toStdString();
    EXPECT_EQ(registrados, 1);
    EXPECT_EQ(repetidos, 1);
    Conexion db = conectar();
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM usuarios")), 1);
    // Exactly one password may work. If both checks gave the same answer, either no user could
    // enter or the loser would have altered the winner's row.
    EXPECT_NE(credenciales_validas(db, "admin", "clave111"), credenciales_validas(db, "admin", "clave222"));
}

INSTANCIAR_EN_LOS_DOS_MOTORES(RegistroEnMotor);

}  // namespace
