// Placeholder until this window is built: the gate is real, the window is not there yet.
#include "reports/reportes.h"

#include "store/permisos.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"

QWidget* permiso_reportes(const QString& usuario) {
    if (!permiso_habilitado(usuario, QStringLiteral("reportes"))) {
        mostrar_advertencia(nullptr, TITULO_PERMISO_DENEGADO, texto_permiso_denegado(QStringLiteral("reportes")));
        return nullptr;
    }
    return ventana_reportes(usuario);
}

QWidget* ventana_reportes(const QString&) {
    mostrar_info(nullptr, TITULO_VENTANA, QStringLiteral("Esta función todavía no está disponible."));
    return nullptr;
}
