// Placeholder until this window is built: the gate is real, the window is not there yet.
#include "admin/respaldo.h"

#include "store/permisos.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"

QWidget* permiso_respaldo(const QString& usuario) {
    if (!permiso_habilitado(usuario, QStringLiteral("respaldo"))) {
        mostrar_advertencia(nullptr, TITULO_PERMISO_DENEGADO, texto_permiso_denegado(QStringLiteral("respaldo")));
        return nullptr;
    }
    return ventana_respaldo(usuario);
}

QWidget* ventana_respaldo(const QString&) {
    mostrar_info(nullptr, TITULO_VENTANA, QStringLiteral("Esta función todavía no está disponible."));
    return nullptr;
}
