#pragma once
// The one-time window that creates the first user, the administrator.

#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;

class VentanaRegistro : public QWidget {
    Q_OBJECT
public:
    explicit VentanaRegistro(QWidget* root);

    void registrar_admin_inicial();

protected:
    void closeEvent(QCloseEvent* evento) override;

private:
    QPointer<QWidget> root_;
    QLineEdit* entrada_usuario_;
    QLineEdit* entrada_contrasena_;
    QLineEdit* entrada_confirmar_;
    QPushButton* boton_inicializar_;
    bool registrado_ = false;
};

// Opens the registration window over `root`, or refuses when users exist: then the root goes
// away and the result is nullptr.
VentanaRegistro* main_registro(QWidget* root);
