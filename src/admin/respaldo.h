#pragma once

#include <QString>
#include <stdexcept>

class Avance;
class QWidget;

// Opens the backup window when the user holds the "respaldo" flag; nullptr when refused.
QWidget* permiso_respaldo(const QString& usuario);
QWidget* ventana_respaldo(const QString& usuario_actual);

// The window's two buttons: dialogs, question and message boxes around the copies below.
void descargar_respaldo(QWidget* padre = nullptr);
void importar_respaldo(QWidget* padre = nullptr);

// A failed backup or restore; what() is the text shown to the user (UTF-8).
class ErrorRespaldo : public std::runtime_error {
public:
    explicit ErrorRespaldo(const QString& texto) : std::runtime_error(texto.toStdString()) {}
};

// Writes a consistent copy of ventas.db to `destino`, replacing it only once the copy is whole,
// telling `avance` the pages copied.
// Partial copies that earlier, stopped backups left in that folder are removed first.
void guardar_respaldo(const QString& destino, Avance* avance = nullptr);
// Throws ErrorRespaldo unless `origen` can replace ventas.db: another file than ventas.db, an
// SQLite database that passes SQLite's integrity check and holds a shop's tables with a user.
void comprobar_respaldo(const QString& origen);
// Replaces ventas.db with a byte copy of `origen`, renamed over it only once complete.
// Does not run the integrity check (see comprobar_respaldo).
void copiar_sobre_base(const QString& origen, Avance* avance = nullptr);
// comprobar_respaldo, then copiar_sobre_base.
void restaurar_respaldo(const QString& origen);
