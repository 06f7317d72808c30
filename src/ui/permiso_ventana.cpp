/*
 * Checks a permission flag before a window is built, so a refused user never triggers its
 * construction.
 */
#include "ui/permiso_ventana.h"

#include <QWidget>
#include <memory>

#include "store/permisos.h"
#include "ui/dialogos.h"

bool rechazar_sin_permiso(QWidget* padre, const QString& usuario, const QString& clave) {
    if (permiso_habilitado(usuario, clave)) return false;
    mostrar_advertencia(padre, TITULO_PERMISO_DENEGADO, texto_permiso_denegado(clave));
    return true;
}

QWidget* abrir_con_permiso(const QString& usuario, const QString& clave,
                           const std::function<QWidget*()>& construir) {
    if (rechazar_sin_permiso(nullptr, usuario, clave)) return nullptr;
    // Owned here until show() returns, so an exception deletes the window; release() then leaves
    // the caller a plain pointer.
    std::unique_ptr<QWidget> ventana(construir());
    if (!ventana) return nullptr;
    ventana->show();
    return ventana.release();
}
