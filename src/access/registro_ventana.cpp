/*
 * Shows the form for the first administrator, checks its three fields and, once the user is
 * stored, replaces itself with the login window. main_registro is the way in and refuses when
 * users already exist. The checks run from cheap to costly, and a failed one leaves the window
 * open with what was typed. The flag registrado_ must be set before close(), because closeEvent
 * deletes the root window while it is false.
 */
#include "access/registro_ventana.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "access/arranque.h"
#include "access/arranque_ventana.h"
#include "access/login_ventana.h"
#include "access/registro.h"
#include "store/almacen.h"
#include "store/database.h"
#include "store/errores.h"
#include "store/permisos.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"

namespace {
// Typed passwords show as "*" whatever the platform's own mask is.
const QString MASCARA_ASTERISCO = QStringLiteral("lineedit-password-character: 42;");
}  // namespace

namespace {
// Builds a label with an object name, by which findChild can reach it.
QLabel* etiqueta(QWidget* padre, const QString& texto, const QString& nombre) {
    auto* label = new QLabel(texto, padre);
    label->setObjectName(nombre);
    return label;
}
}  // namespace

// The parent root owns the window, and Qt::Window still gives it a frame of its own.
VentanaRegistro::VentanaRegistro(QWidget* root) : QWidget(root, Qt::Window), root_(root) {
    // Deletion waits for the event loop, so registrar_admin_inicial can go on using root_ after
    // close().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Inicialización del Sistema"));
    setFixedSize(380, 300);

    auto* pila = new QVBoxLayout(this);
    // No margins and no automatic spacing: the gaps are the addSpacing values below, and the
    // stretch near the end pushes the store label to the bottom.
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(0);
    const auto centrado = Qt::AlignHCenter;

    auto* titulo = etiqueta(this, QStringLiteral("CREAR ADMINISTRADOR INICIAL"), QStringLiteral("titulo"));
    titulo->setFont(fuente(QStringLiteral("Arial"), 14, true));
    auto* subtitulo = etiqueta(this, QStringLiteral("Este usuario tendrá control total del sistema"),
                               QStringLiteral("subtitulo"));
    subtitulo->setStyleSheet(QStringLiteral("color: gray;"));

    const QFont normal = font();
    entrada_usuario_ = crear_entrada(this, 30, normal);
    entrada_usuario_->setObjectName(QStringLiteral("entrada_usuario"));
    entrada_contrasena_ = crear_entrada(this, 30, normal);
    entrada_contrasena_->setObjectName(QStringLiteral("entrada_contrasena"));
    entrada_contrasena_->setEchoMode(QLineEdit::Password);
    entrada_contrasena_->setStyleSheet(MASCARA_ASTERISCO);
    entrada_confirmar_ = crear_entrada(this, 30, normal);
    entrada_confirmar_->setObjectName(QStringLiteral("entrada_confirmar"));
    entrada_confirmar_->setEchoMode(QLineEdit::Password);
    entrada_confirmar_->setStyleSheet(MASCARA_ASTERISCO);

    boton_inicializar_ = crear_boton(this, QStringLiteral("Inicializar sistema"), normal,
                                     QStringLiteral("#2ecc71"), QStringLiteral("white"));
    boton_inicializar_->setObjectName(QStringLiteral("boton_inicializar"));
    boton_inicializar_->setFixedSize(tam_boton(normal, 22, 2));
    boton_inicializar_->setAutoDefault(false);
    // The click runs inside en_limite, under the name "registro"; registrar_admin_inicial handles
    // the expected database failures itself.
    connect(boton_inicializar_, &QPushButton::clicked, this,
            [this] { en_limite("registro", [this] { registrar_admin_inicial(); }); });

    auto* aviso =
        etiqueta(this, QStringLiteral("Este proceso solo se realiza una vez"), QStringLiteral("aviso"));
    aviso->setFont(fuente(QStringLiteral("Arial"), 9, true));
    aviso->setStyleSheet(QStringLiteral("color: red;"));

    pila->addSpacing(15);
    pila->addWidget(titulo, 0, centrado);
    pila->addSpacing(15 + 5);
    pila->addWidget(subtitulo, 0, centrado);
    pila->addSpacing(5);
    pila->addSpacing(10);
    pila->addWidget(etiqueta(this, QStringLiteral("Usuario"), QStringLiteral("etiqueta_usuario")), 0,
                    centrado);
    pila->addWidget(entrada_usuario_, 0, centrado);
    pila->addWidget(etiqueta(this, QStringLiteral("Contraseña"), QStringLiteral("etiqueta_contrasena")), 0,
                    centrado);
    pila->addWidget(entrada_contrasena_, 0, centrado);
    pila->addWidget(
        etiqueta(this, QStringLiteral("Confirmar contraseña"), QStringLiteral("etiqueta_confirmar")), 0,
        centrado);
    pila->addWidget(entrada_confirmar_, 0, centrado);
    pila->addSpacing(20);
    pila->addWidget(boton_inicializar_, 0, centrado);
    pila->addSpacing(20);
    pila->addWidget(aviso, 0, centrado);
    pila->addStretch(1);
    pila->addWidget(crear_etiqueta_almacen(this), 0, centrado);
    pila->addSpacing(10);
}

void VentanaRegistro::registrar_admin_inicial() {
    // All three are trimmed as the login window trims its fields, so what is stored here can be
    // typed there. Outer blanks therefore count neither towards the length nor in the comparison.
    const QString usuario = entrada_usuario_->text().trimmed();
    const QString contrasena = entrada_contrasena_->text().trimmed();
    const QString confirmar = entrada_confirmar_->text().trimmed();

    if (usuario.isEmpty() || contrasena.isEmpty() || confirmar.isEmpty()) {
        mostrar_advertencia(this, QStringLiteral("Campos incompletos"),
                            QStringLiteral("Complete todos los campos"));
        return;
    }
    // Characters as the user sees them, not UTF-16 units.
    if (contrasena.toUcs4().size() < 6) {
        // Counted in code points: three emoji of one code point each take 6 UTF-16 units but count
        // as 3, so they are refused.
        mostrar_advertencia(this, QStringLiteral("Contraseña insegura"),
                            QStringLiteral("La contraseña debe tener al menos 6 caracteres"));
        return;
    }
    // Compared exactly, upper and lower case included, after both were trimmed.
    if (contrasena != confirmar) {
        mostrar_error(this, QStringLiteral("Error"), QStringLiteral("Las contraseñas no coinciden"));
        return;
    }

    try {
        // Any exception ends in a message and a return, so registrado_ stays false and closing the
        // window afterwards still removes the root.
        registrar_administrador(usuario, contrasena);
    } catch (const std::exception& e) {
        // A name already taken is the one failure the user can mend by typing another, so it gets
        // its own text; the rest show the error's description.
        if (es_clave_repetida(e)) {
            mostrar_error(this, QStringLiteral("Error"), QStringLiteral("El usuario ya existe"));
        } else {
            mostrar_error(this, QStringLiteral("Error crítico"),
                          QStringLiteral("Error real del sistema:\n%1").arg(texto_error(e)));
        }
        return;
    }

    mostrar_info(
        this, QStringLiteral("Sistema inicializado"),
        QStringLiteral("Administrador creado correctamente.\n\nEl sistema se cerrará.\n\nA partir de ahora "
                       "deberá iniciar sesión."));
    // Set before close(), which runs closeEvent at once; with the flag still false the root would
    // be deleted and the login window, its child, would go with it.
    registrado_ = true;
    close();
    PasoArranque::reiniciar();
    try {
        PasoArranque paso("mostrar_login");
        mostrar_login(root_);
    } catch (...) {
        // Without a login window nothing could be used: report it as a start-up failure.
        manejar_fallo_inicio(std::current_exception(), root_);
    }
}

void VentanaRegistro::closeEvent(QCloseEvent* evento) {
    // Closing the window before registering ends the program.
    if (!registrado_ && root_) root_->deleteLater();
    evento->accept();
}

// Users are looked for before the window is built, so the form never appears on a store that has
// some. A null root is tolerated in the refusal.
VentanaRegistro* main_registro(QWidget* root) {
    if (hay_usuarios()) {
        mostrar_error(
            root, QStringLiteral("Acceso denegado"),
            QStringLiteral("El sistema ya fue inicializado.\n\nLos usuarios se crean únicamente desde el "
                           "panel de administración."));
        // Deleted through the event loop, so the caller may still hold the root when this returns,
        // but must not build new windows on it.
        if (root) root->deleteLater();
        return nullptr;
    }
    // Owned by root and deleted on close; the returned pointer is only good while the window is
    // open.
    auto* ventana = new VentanaRegistro(root);
    ventana->show();
    return ventana;
}
