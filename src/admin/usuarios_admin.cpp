// Placeholder until this window is built.
#include "admin/usuarios_admin.h"

#include "ui/dialogos.h"
#include "ui/estilo.h"

QWidget* ventana_usuarios(const QString&) {
    mostrar_info(nullptr, TITULO_VENTANA, QStringLiteral("Esta función todavía no está disponible."));
    return nullptr;
}
