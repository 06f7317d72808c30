// Placeholder until the import is built: the gate is real.
#include "catalogue/importar_excel.h"

#include "store/permisos.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"

bool importar_desde_excel(QWidget* padre, const QString& usuario) {
    if (!permiso_habilitado(usuario, QStringLiteral("importar_excel"))) {
        mostrar_advertencia(padre, TITULO_PERMISO_DENEGADO, texto_permiso_denegado(QStringLiteral("importar_excel")));
        return false;
    }
    mostrar_info(padre, TITULO_VENTANA, QStringLiteral("Esta función todavía no está disponible."));
    return false;
}
