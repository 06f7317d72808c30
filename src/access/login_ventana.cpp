/*
 * Builds the login window and carries an attempt from its two fields to the main menu. The login
 * button and the recovery link both pass through servidor_listo first, which may itself replace
 * this window with the first registration. After that comprobar_login judges the credentials, and
 * only an accepted result closes the window. The flag sesion_iniciada_ ties these paths together:
 * it must be set before close(), because closeEvent reads it to decide whether the root window
 * goes too.
 */
#include "access/login_ventana.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/arranque.h"
#include "access/arranque_ventana.h"
#include "access/login.h"
#include "access/recuperar_acceso_ventana.h"
#include "access/registro_ventana.h"
#include "menu/menu_principal.h"
#include "store/almacen.h"
#include "store/database.h"
#include "store/intentos_login.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"

namespace {
// Typed passwords show as "*" whatever the platform's own mask is.
const QString MASCARA_ASTERISCO = QStringLiteral("lineedit-password-character: 42;");
}  // namespace

// Qt::Window makes this a top-level window although it has a parent, so root still owns it and
// takes it along when destroyed.
VentanaLogin::VentanaLogin(QWidget* root) : QWidget(root, Qt::Window), root_(root) {
    // close() then schedules the deletion through the event loop instead of deleting at once,
    // which is why code after close() may still use members such as root_.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Iniciar sesión"));
    setFixedSize(360, 320);

    auto* pila = new QVBoxLayout(this);
    // Margins and spacing are zero, so the vertical gaps come only from the addSpacing calls
    // below.
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(0);
    const auto centrado = Qt::AlignHCenter;
    const QFont normal = font();

    auto* titulo = new QLabel(QStringLiteral("QUENTARO"), this);
    titulo->setObjectName(QStringLiteral("titulo"));
    titulo->setFont(fuente(QStringLiteral("Arial"), 15, true));

    entrada_usuario_ = crear_entrada(this, 30, normal);
    entrada_usuario_->setObjectName(QStringLiteral("entrada_usuario"));
    entrada_contrasena_ = crear_entrada(this, 30, normal);
    entrada_contrasena_->setObjectName(QStringLiteral("entrada_contrasena"));
    entrada_contrasena_->setEchoMode(QLineEdit::Password);
    entrada_contrasena_->setStyleSheet(MASCARA_ASTERISCO);

    boton_ingresar_ = crear_boton(this, QStringLiteral("Ingresar"), normal, QStringLiteral("#3498db"),
                                  QStringLiteral("white"));
    boton_ingresar_->setObjectName(QStringLiteral("boton_ingresar"));
    boton_ingresar_->setFixedSize(tam_boton(normal, 20, 2));
    boton_ingresar_->setAutoDefault(false);
    connect(boton_ingresar_, &QPushButton::clicked, this,
            [this] { en_limite("login", [this] { login_usuario(); }); });

    enlace_recuperar_ = new QPushButton(QStringLiteral("¿Olvidaste la contraseña?"), this);
    enlace_recuperar_->setObjectName(QStringLiteral("enlace_recuperar"));
    enlace_recuperar_->setFont(fuente(QStringLiteral("Segoe UI"), 9));
    enlace_recuperar_->setFlat(true);
    enlace_recuperar_->setAutoDefault(false);
    enlace_recuperar_->setCursor(Qt::PointingHandCursor);
    enlace_recuperar_->setStyleSheet(
        QStringLiteral("QPushButton { color: blue; border: 0px; background: transparent; padding: 0px; }"));
    // The server is tried before the master key is asked for; when servidor_listo returns false
    // this window may already be closing, so nothing more is done with it.
    connect(enlace_recuperar_, &QPushButton::clicked, this, [this] {
        en_limite("recuperar_admin", [this] {
            if (servidor_listo()) recuperar_admin(this);
        });
    });

    auto* pie = new QLabel(QStringLiteral("Acceso exclusivo para usuarios autorizados"), this);
    pie->setObjectName(QStringLiteral("pie"));
    pie->setStyleSheet(QStringLiteral("color: gray;"));

    pila->addSpacing(15);
    pila->addWidget(titulo, 0, centrado);
    pila->addSpacing(15);
    pila->addSpacing(10);
    pila->addWidget(new QLabel(QStringLiteral("Usuario"), this), 0, centrado);
    pila->addWidget(entrada_usuario_, 0, centrado);
    pila->addWidget(new QLabel(QStringLiteral("Contraseña"), this), 0, centrado);
    pila->addWidget(entrada_contrasena_, 0, centrado);
    pila->addSpacing(20);
    pila->addWidget(boton_ingresar_, 0, centrado);
    pila->addSpacing(20 + 5);
    pila->addWidget(enlace_recuperar_, 0, centrado);
    pila->addSpacing(5);
    // Takes up the spare height, which keeps the footer and the store label at the bottom edge.
    pila->addStretch(1);
    pila->addSpacing(10);
    // The notice exists only when the server was already pending as the window was built;
    // otherwise aviso_sin_servidor_ stays null.
    if (servidor_pendiente()) pila->addWidget(crear_aviso_sin_servidor(), 0, centrado);
    pila->addWidget(pie, 0, centrado);
    pila->addWidget(crear_etiqueta_almacen(this), 0, centrado);
    pila->addSpacing(10);
}

void VentanaLogin::login_usuario() {
    const QString usuario = entrada_usuario_->text().trimmed();
    const QString contrasena = entrada_contrasena_->text().trimmed();
    // Tested after trimming, so a field of blanks counts as empty, and before servidor_listo, so
    // an incomplete form never causes a server retry.
    if (usuario.isEmpty() || contrasena.isEmpty()) {
        mostrar_advertencia(this, QStringLiteral("Campos incompletos"),
                            QStringLiteral("Ingrese usuario y contraseña"));
        return;
    }
    if (!servidor_listo()) return;
    // Starts as rejected, so that only a result returned by comprobar_login can let the user in.
    ResultadoLogin resultado{ResultadoLogin::Estado::Rechazado};
    try {
        resultado = comprobar_login(usuario, contrasena);
    } catch (const std::exception&) {
        // A failed read ends the attempt quietly, unless the server cannot be reached; the window
        // stays for the next one.
        avisar_si_sin_servidor(this, std::current_exception());
        return;
    }
    // A wait is told apart from a rejection because its message gives the seconds left.
    if (resultado.estado == ResultadoLogin::Estado::Esperar) {
        mostrar_error(this, QStringLiteral("Acceso denegado"), texto_espera(resultado.segundos));
        return;
    }
    // Whatever is not Aceptado is refused here, with one text that does not say which of the two
    // fields was wrong.
    if (resultado.estado != ResultadoLogin::Estado::Aceptado) {
        mostrar_error(this, QStringLiteral("Acceso denegado"),
                      QStringLiteral("Usuario o contraseña incorrectos"));
        return;
    }

    mostrar_info(this, QStringLiteral("Bienvenido"), QStringLiteral("Hola %1").arg(usuario));
    // Must come before close(): closeEvent runs inside that call and would otherwise delete the
    // root, which is about to carry the main menu.
    sesion_iniciada_ = true;
    close();
    PasoArranque::reiniciar();
    try {
        PasoArranque paso("iniciar_app_principal");
        iniciar_app_principal(root_, usuario);
    } catch (...) {
        // The login window is gone: without a menu the program must not linger with nothing to use.
        manejar_fallo_inicio(std::current_exception(), root_);
    }
}

// ---- a server out of reach at start-up ----
QLabel* VentanaLogin::crear_aviso_sin_servidor() {
    aviso_sin_servidor_ = new QLabel(
        QStringLiteral("⚠ Sin conexión con el servidor: pulse «Ingresar» para volver a intentarlo."), this);
    aviso_sin_servidor_->setObjectName(QStringLiteral("aviso_sin_servidor"));
    aviso_sin_servidor_->setWordWrap(true);
    aviso_sin_servidor_->setAlignment(Qt::AlignCenter);
    // Leaves 15 pixels on each side of the 360 wide window; with word wrap on, the fixed width
    // makes the text break into lines instead of being cut.
    aviso_sin_servidor_->setFixedWidth(330);
    aviso_sin_servidor_->setStyleSheet(QStringLiteral("color: #B91C1C;"));
    return aviso_sin_servidor_;
}

// The result tells the caller whether to go on. After a false it must return at once, since in the
// SinUsuarios case the window has been closed and the registration opened in its place.
bool VentanaLogin::servidor_listo() {
    switch (reintentar_servidor(this, root_)) {
        case Reintento::Listo:
            // The pointer is null when the window was built without the notice.
            if (aviso_sin_servidor_) aviso_sin_servidor_->hide();
            return true;
        case Reintento::SinUsuarios:
            // A new shop on the server: its first administrator, as at start-up; the program goes on.
            sesion_iniciada_ = true;
            close();
            PasoArranque::reiniciar();
            try {
                PasoArranque paso("main_registro");
                main_registro(root_);
            } catch (...) {
                manejar_fallo_inicio(std::current_exception(), root_);
            }
            return false;
        case Reintento::SinServidor:
        // Both leave the window open, so pressing the button again makes another attempt.
        case Reintento::Fallo:
            return false;
    }
    // Reached only by a value that the switch does not name; it counts as not ready.
    return false;
}
// ---- end of a server out of reach ----

void VentanaLogin::closeEvent(QCloseEvent* evento) {
    // Closing the login window ends the program; a successful login only replaces it.
    if (!sesion_iniciada_ && root_) root_->deleteLater();
    evento->accept();
}

// The caller must not delete the result: the window belongs to root and deletes itself when
// closed, after which the pointer is no longer valid.
VentanaLogin* mostrar_login(QWidget* root) {
    auto* ventana = new VentanaLogin(root);
    ventana->show();
    return ventana;
}
