/*
 * Drives the login window through its real widgets, found by object name, and judges each attempt
 * by the dialogs recorded in dialogos_guion, the windows left open and, in places, the database
 * rows. The fixture seeds two users before each test, and an attempt fills both fields and clicks
 * the button. Rejected attempts share one parameterized body, while success, recovery, waiting,
 * database failure and closing have their own tests. Where a test checks which windows or root
 * remain after a login or a close, it calls procesar_borrados() first.
 */
#include "access/login.h"
#include "access/login_ventana.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "access/apoyo_acceso.h"
#include "access/clave_maestra_ventana.h"
#include "menu/menu_principal.h"
#include "store/database.h"

namespace {

class Login : public PruebaAcceso {
protected:
    // The two users have different passwords, so a case can try a password that exists but belongs
    // to someone else: "clave123" is right for luis and must fail for Ana.
    void SetUp() override {
        PruebaAcceso::SetUp();
        inicializar_db();
        insertar_usuario("Ana", "secreto1", "Administrador", std::nullopt);
        insertar_usuario("luis", "clave123", "Cajero", std::nullopt);
    }
    // Once a login has succeeded and procesar_borrados() has run, the returned pointer should no
    // longer be used, because the login window is expected to be gone by then.
    VentanaLogin* intentar(const QString& usuario, const QString& contrasena) {
        VentanaLogin* ventana = mostrar_login(raiz);
        hijo<QLineEdit>(ventana, "entrada_usuario")->setText(usuario);
        hijo<QLineEdit>(ventana, "entrada_contrasena")->setText(contrasena);
        hijo<QPushButton>(ventana, "boton_ingresar")->click();
        return ventana;
    }
};

struct CasoLogin {
    // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* nombre;
    QString usuario, contrasena;
    TipoMensaje tipo;
    QString titulo, texto;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CasoLogin; otherwise a failure would print the raw bytes of the case.
void PrintTo(const CasoLogin& c, std::ostream* os) {
    *os << c.nombre << " (\"" << c.usuario.toStdString() << "\", \"" << c.contrasena.toStdString() << "\")";
}

class LoginRechazado : public Login, public ::testing::WithParamInterface<CasoLogin> {};

TEST_P(LoginRechazado, NoAbreElMenuYConservaLoEscrito) {
    const CasoLogin& caso = GetParam();
    VentanaLogin* ventana = intentar(caso.usuario, caso.contrasena);
    dialogos_guion.esperar_unico(caso.tipo, caso.titulo, caso.texto);
    EXPECT_TRUE(ventana->isVisible());
    EXPECT_EQ(hijo<QLineEdit>(ventana, "entrada_usuario")->text(), caso.usuario);
    EXPECT_TRUE(ventanas_abiertas<VentanaMenu>().isEmpty());
}

// An unknown user and a wrong password expect this same text, so the dialog does not reveal which
// of the two was wrong.
const QString DENEGADO = "Usuario o contraseña incorrectos";
const QString INCOMPLETOS = "Ingrese usuario y contraseña";

// Each denied case changes one thing from a valid pair: "ana" with Ana's right password fails on
// letter case alone. A password of four spaces counts as missing, so it gets the warning rather
// than the denial.
INSTANTIATE_TEST_SUITE_P(Casos, LoginRechazado,
                         ::testing::Values(CasoLogin{"otra_mayuscula_en_el_nombre", "ana", "secreto1",
                                                     TipoMensaje::Error, "Acceso denegado", DENEGADO},
                                           CasoLogin{"contrasena_en_mayusculas", "Ana", "SECRETO1",
                                                     TipoMensaje::Error, "Acceso denegado", DENEGADO},
                                           CasoLogin{"usuario_inexistente", "Pedro", "secreto1",
                                                     TipoMensaje::Error, "Acceso denegado", DENEGADO},
                                           CasoLogin{"contrasena_de_otro", "Ana", "clave123",
                                                     TipoMensaje::Error, "Acceso denegado", DENEGADO},
                                           CasoLogin{"contrasena_en_blanco", "Ana", "    ",
                                                     TipoMensaje::Advertencia, "Campos incompletos",
                                                     INCOMPLETOS},
                                           CasoLogin{"sin_usuario", "", "secreto1", TipoMensaje::Advertencia,
                                                     "Campos incompletos", INCOMPLETOS}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(Login, BlancosAlrededorSeIgnoranYElMenuMuestraElNombreRecortado) {
    VentanaLogin* ventana = intentar("  Ana ", " secreto1  ");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Bienvenido", "Hola Ana");
    // Pending deletions must run before raiz is checked; otherwise it could still be non-null
    // merely because its deletion had not happened yet.
    procesar_borrados();
    ASSERT_FALSE(raiz.isNull()) << "a successful login must not end the program";
    EXPECT_TRUE(ventanas_abiertas<VentanaLogin>().isEmpty());
    const QList<VentanaMenu*> menus = ventanas_abiertas<VentanaMenu>();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(hijo<QLabel>(menus[0], "etiqueta_usuario")->text(), "Usuario: Ana");
    (void)ventana;
}

TEST_F(Login, ElEnlaceRecuperaYLaNuevaContrasenaValeEnElSiguienteIntento) {
    inicializar_clave_maestra();
    // The key is on the third line of the file. value(2) yields an empty string if the file is
    // shorter, so the size check fails cleanly instead of indexing out of range.
    const QString clave = lineas_archivo("CLAVE_MAESTRA.txt").value(2);
    ASSERT_EQ(clave.size(), 22);
    VentanaLogin* ventana = intentar("Ana", "olvidada");
    dialogos_guion.limpiar();

    // Answers are queued before the click and in the order they are asked for: first the key, then
    // the new password.
    dialogos_guion.responder_texto(clave);
    dialogos_guion.responder_texto(QString("renovada"));
    hijo<QPushButton>(ventana, "enlace_recuperar")->click();
    // Clearing the dialog of the failed attempt lets this count cover the recovery alone, and the
    // assertion stops the test before index 3 could be out of range.
    ASSERT_EQ(dialogos_guion.mensajes.size(), 4u);
    EXPECT_EQ(dialogos_guion.mensajes[3].titulo, "Éxito");
    EXPECT_TRUE(ventana->isVisible()) << "the login window stays open through the recovery";

    dialogos_guion.limpiar();
    // Only the password is retyped, since the user field still holds "Ana" from the first attempt.
    hijo<QLineEdit>(ventana, "entrada_contrasena")->setText("renovada");
    hijo<QPushButton>(ventana, "boton_ingresar")->click();
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Bienvenido", "Hola Ana");
    procesar_borrados();
    EXPECT_EQ(ventanas_abiertas<VentanaMenu>().size(), 1);
}

// Guessing is slowed: the sixth attempt after five wrong ones is told to wait, and the old SHA-256 of
// the stored user becomes Argon2id at the login that follows.
TEST_F(Login, TrasCincoFallosEsperaYLuegoEntraConLaContrasenaRenovada) {
    VentanaLogin* ventana = mostrar_login(raiz);
    // Reuses one window for all attempts and clears the recorded dialogs first, so each
    // expectation sees just the latest attempt.
    const auto ingresar = [&](const QString& contrasena) {
        dialogos_guion.limpiar();
        hijo<QLineEdit>(ventana, "entrada_usuario")->setText("luis");
        hijo<QLineEdit>(ventana, "entrada_contrasena")->setText(contrasena);
        hijo<QPushButton>(ventana, "boton_ingresar")->click();
    };
    for (int i = 0; i < 5; ++i) {
        ingresar("adivinada");
        dialogos_guion.esperar_unico(TipoMensaje::Error, "Acceso denegado", DENEGADO);
    }
    // Even the right password is refused during the wait, and the count stays at 5, so the refused
    // attempt is not recorded as another failure.
    ingresar("clave123");
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Acceso denegado", "Demasiados intentos. Espere 5 segundos.");
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM accesos_fallidos WHERE usuario = 'luis' AND caja = 'Caja 1'"),
              5);

    // Moves the fake clock instead of sleeping. Exactly 5 seconds is enough, which pins the
    // boundary of the wait.
    sistema_falso.reloj = sistema_falso.reloj.addSecs(5);
    ingresar("clave123");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Bienvenido", "Hola luis");
    EXPECT_TRUE(es_argon2id_de(consultar_texto("SELECT contrasena FROM usuarios WHERE usuario = 'luis'"),
                               "clave123"));
    procesar_borrados();
    EXPECT_EQ(ventanas_abiertas<VentanaMenu>().size(), 1);
}

TEST_F(Login, FalloDeLaBaseTerminaElIntentoSinMensaje) {
    // Without the table the user lookup cannot succeed; the attempt must then end with no dialog
    // and the window still open.
    ejecutar_sql("DROP TABLE usuarios");
    VentanaLogin* ventana = intentar("Ana", "secreto1");
    dialogos_guion.esperar_ninguno();
    EXPECT_TRUE(ventana->isVisible());
}

// The counterpart of the successful login, where raiz must survive: closing the window without
// having logged in has to destroy it, even after a failed attempt.
TEST_F(Login, CerrarLaVentanaTerminaElProgramaAunTrasIntentosFallidos) {
    VentanaLogin* ventana = intentar("Ana", "mala");
    ventana->close();
    procesar_borrados();
    EXPECT_TRUE(raiz.isNull());
}

}  // namespace
