#pragma once
// The administrator's way back in with the master key, from the login window.

#include <QString>

class QWidget;

// The two prompts and their messages over `root` (the login window).
void recuperar_admin(QWidget* root);
// renovar_clave_maestra, then tells where the new key's file went.
// Returns the file's path. Throws when the file cannot be written (the old key stays valid).
QString regenerar_clave_maestra(QWidget* padre = nullptr);
// The closing "Éxito" text, naming the new key file (and, on a server, this till, where it is).
QString texto_recuperacion_exitosa(const QString& ruta_clave);
