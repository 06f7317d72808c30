#pragma once
// The login window: the door to the program once a user exists.

#include <QPointer>
#include <QString>
#include <QWidget>

class Conexion;
class QLineEdit;
class QPushButton;

// True when a user of exactly that name exists and its stored hash (either form, store/contrasenas.h)
// is one of `contrasena`. Both are taken as given (the window trims them first). A bare check: no
// wait, no count and no upgrade, which the window's login does (comprobar_login). Throws on a
// database failure.
bool credenciales_validas(Conexion& db, const QString& usuario, const QString& contrasena);
bool credenciales_validas(const QString& usuario, const QString& contrasena);  // on ventas.db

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
