// Start-up windows and the administrator's menu.
#include <QCloseEvent>
#include <QObject>

#include "access/login_ventana.h"
#include "access/registro_ventana.h"
#include "galeria.h"
#include "menu/acerca.h"
#include "menu/menu_principal.h"

namespace {

// Closing the menu ends the process; in the gallery it only has to go away.
class CierreSinSalida : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (evento->type() != QEvent::Close) return false;
        static_cast<QWidget*>(objeto)->hide();
        objeto->deleteLater();
        return true;
    }
};

// Each window gets a root of its own, since closing the start-up windows sends their root away.
QWidget* nueva_raiz() { return new QWidget; }

const bool registro = registrar_ventana("main_registro", 1, [] {
    // Users exist in the gallery's database, so the window is built without the one-time check.
    return static_cast<QWidget*>(new VentanaRegistro(nueva_raiz()));
});

const bool login = registrar_ventana("mostrar_login", 2,
                                     [] { return static_cast<QWidget*>(new VentanaLogin(nueva_raiz())); });

const bool menu = registrar_ventana("iniciar_app_principal", 3, [] {
    auto* ventana = new VentanaMenu(nueva_raiz(), USUARIO_ADMIN_GALERIA);
    ventana->installEventFilter(new CierreSinSalida(ventana));
    return static_cast<QWidget*>(ventana);
});

// Opened from the menu's footer.
const bool acerca =
    registrar_ventana("ventana_acerca", 4, [] { return static_cast<QWidget*>(new VentanaAcerca()); });

}  // namespace
