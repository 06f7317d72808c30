#pragma once
// The one gate in front of every window that a permission flag guards.

#include <QString>
#include <functional>

class QWidget;

// True, after the standard "Permiso denegado" warning over `padre`, when `usuario` lacks the flag
// `clave`. The flag is read from the store each time; a failed read throws to the caller's handler.
bool rechazar_sin_permiso(QWidget* padre, const QString& usuario, const QString& clave);

// Opens a window behind the flag `clave`: a refusal opens nothing; otherwise `construir` builds the
// window, which is shown once whole. The menu's gate (permiso_*) and a direct call (ventana_*) both
// come through here, so every opening checks the flag. A failure while the window reads its first
// data leaves no window behind and goes on to the caller's handler, which says why; `construir`
// may instead return nullptr when it has dealt with the failure itself.
QWidget* abrir_con_permiso(const QString& usuario, const QString& clave,
                           const std::function<QWidget*()>& construir);
