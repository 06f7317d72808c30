// Placeholder until this window is built: the gate is real, the window is not there yet.
#include "sales/ventas.h"

#include "store/permisos.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"

QWidget* permiso_ventas(const QString& usuario) {
    if (!permiso_habilitado(usuario, QStringLiteral("ventas"))) {
        mostrar_advertencia(nullptr, TITULO_PERMISO_DENEGADO, texto_permiso_denegado(QStringLiteral("ventas")));
        return nullptr;
    }
    return ventana_ventas(usuario);
}

QWidget* ventana_ventas(const QString&) {
    mostrar_info(nullptr, TITULO_VENTANA, QStringLiteral("Esta función todavía no está disponible."));
    return nullptr;
}
