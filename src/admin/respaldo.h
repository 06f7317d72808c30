#pragma once

#include <QString>
#include <stdexcept>

class Avance;

// Rows moved to or from a server at a time (a page read by key, or a JSON array sent).
inline constexpr int FILAS_POR_PAGINA = 2000;

// A failed backup or restore; what() is the text shown to the user (UTF-8).
class ErrorRespaldo : public std::runtime_error {
public:
    explicit ErrorRespaldo(const QString& texto) : std::runtime_error(texto.toStdString()) {}
};

// Writes a consistent copy of the till's store to `destino`, replacing it only once the copy is
// whole, telling `avance` the pages (ventas.db) or rows (a server) copied. From a server the copy
// is a SQLite file with ventas.db's tables, read in one snapshot: it restores on either engine.
// Partial copies that earlier, stopped backups left in that folder are removed first.
void guardar_respaldo(const QString& destino, Avance* avance = nullptr, int filas_por_pagina = FILAS_POR_PAGINA);
// Throws ErrorRespaldo unless `origen` can replace the store's data: an SQLite database that passes
// SQLite's integrity check and holds a shop's tables with a user, of this program's version or an
// older one; on one till, not ventas.db itself.
void comprobar_respaldo(const QString& origen);
// Replaces ventas.db with a byte copy of `origen` brought up to this program's schema (a backup of
// an older version), renamed over it only once complete; on a server, replaces every table's rows with the file's in one transaction (nothing changes if any row is
// refused), and the ids continue after the file's.
// Does not run the integrity check (see comprobar_respaldo).
// The operations log is the store's, not the backup's: the restored store keeps every row the store
// already had, a backup's own log rows (an older copy of it, or another shop's) are never taken, and
// one row for the restore is added, naming `usuario`.
void copiar_sobre_base(const QString& origen, Avance* avance = nullptr, int filas_por_pagina = FILAS_POR_PAGINA,
                       const QString& usuario = QString());
// comprobar_respaldo, then copiar_sobre_base.
void restaurar_respaldo(const QString& origen, const QString& usuario = QString());
