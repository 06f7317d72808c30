#pragma once
// The login window: the door to the program once a user exists.

#include <QPointer>
#include <QString>
#include <QWidget>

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
    QPointer<QWidget> root_;
    QLineEdit* entrada_usuario_;
    QLineEdit* entrada_contrasena_;
    QPushButton* boton_ingresar_;
    QPushButton* enlace_recuperar_;
    bool sesion_iniciada_ = false;
};

// Builds and shows the login window over `root`.
VentanaLogin* mostrar_login(QWidget* root);
