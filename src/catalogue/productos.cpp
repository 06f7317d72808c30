// Placeholder until this window is built: the gate is real, the window is not there yet.
#include "catalogue/productos.h"

#include "store/permisos.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"

QWidget* permiso_productos(const QString& usuario) {
    if (!permiso_habilitado(usuario, QStringLiteral("productos"))) {
        mostrar_advertencia(nullptr, TITULO_PERMISO_DENEGADO, texto_permiso_denegado(QStringLiteral("productos")));
        return nullptr;
    }
    return ventana_productos(usuario);
}

QWidget* ventana_productos(const QString&) {
    mostrar_info(nullptr, TITULO_VENTANA, QStringLiteral("Esta función todavía no está disponible."));
    return nullptr;
}
