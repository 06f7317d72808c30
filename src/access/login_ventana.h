#pragma once
// The login window: the door to the program once a user exists.

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class VentanaLogin : public QWidget {
    Q_OBJECT
public:
    explicit VentanaLogin(QWidget* root);

    void login_usuario();

protected:
    void closeEvent(QCloseEvent* evento) override;

private:
    // A server start-up could not reach is tried again before a login or a recovery; false when it
    // is still out of reach (said) or another window took over.
    bool servidor_listo();
    QLabel* crear_aviso_sin_servidor();

    QPointer<QWidget> root_;
    QLineEdit* entrada_usuario_;
    QLineEdit* entrada_contrasena_;
    QPushButton* boton_ingresar_;
    QPushButton* enlace_recuperar_;
    QLabel* aviso_sin_servidor_ = nullptr;
    bool sesion_iniciada_ = false;  // replaced by the menu or the registration: the program goes on
};

// Builds and shows the login window over `root`.
VentanaLogin* mostrar_login(QWidget* root);
