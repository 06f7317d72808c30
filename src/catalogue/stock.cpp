// Placeholder until this window is built: the gate is real, the window is not there yet.
#include "catalogue/stock.h"

#include "store/permisos.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"

QWidget* permiso_stock(const QString& usuario) {
    if (!permiso_habilitado(usuario, QStringLiteral("stock"))) {
        mostrar_advertencia(nullptr, TITULO_PERMISO_DENEGADO, texto_permiso_denegado(QStringLiteral("stock")));
        return nullptr;
    }
    return ventana_stock(usuario);
}

QWidget* ventana_stock(const QString&) {
    mostrar_info(nullptr, TITULO_VENTANA, QStringLiteral("Esta función todavía no está disponible."));
    return nullptr;
}
