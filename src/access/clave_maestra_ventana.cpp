/*
 * Runs the first creation of the master key at start-up and shows its file's path over the root
 * window; when nothing was created it returns before any message.
 */
#include "access/clave_maestra_ventana.h"

#include <QDir>

#include "access/arranque.h"
#include "access/clave_maestra.h"
#include "ui/dialogos.h"
#include "ui/ventana_raiz.h"

void inicializar_clave_maestra() {
    PasoArranque paso("inicializar_clave_maestra");
    const std::optional<QString> ruta = crear_clave_maestra_inicial();
    if (!ruta) return;
    mostrar_info(
        ventana_raiz(), QStringLiteral("Clave maestra creada"),
        QStringLiteral("La clave maestra de recuperación se ha guardado en:\n\n%1\n\nGuarde este archivo "
                       "en un lugar seguro.")
            .arg(QDir::toNativeSeparators(*ruta)));
}
