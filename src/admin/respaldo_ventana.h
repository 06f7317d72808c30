#pragma once

#include <QString>

class QWidget;

// Opens the backup window when the user holds the "respaldo" flag; nullptr when refused.
QWidget* permiso_respaldo(const QString& usuario);
QWidget* ventana_respaldo(const QString& usuario_actual);

// The window's two buttons: dialogs, question and message boxes around the copies of admin/respaldo.
void descargar_respaldo(QWidget* padre = nullptr);
// `usuario` is who the operations log names for the restore.
void importar_respaldo(QWidget* padre = nullptr, const QString& usuario = QString());
