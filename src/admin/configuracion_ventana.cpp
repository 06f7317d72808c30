// Placeholder until this window is built.
#include "admin/configuracion_ventana.h"

#include "ui/dialogos.h"
#include "ui/estilo.h"

QWidget* ventana_configuracion(const QString&) {
    mostrar_info(nullptr, TITULO_VENTANA, QStringLiteral("Esta función todavía no está disponible."));
    return nullptr;
}
