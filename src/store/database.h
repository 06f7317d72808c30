#pragma once

#include <SQLiteCpp/SQLiteCpp.h>

#include <QString>

class Conexion;

// The database file, resolved against the working directory at every connection.
inline constexpr const char* DB_NAME = "ventas.db";

// A new connection to DB_NAME (created when missing) that waits up to 5 s for a lock.
SQLite::Database conectar_db();
// How long a connection waits for another program's lock, in milliseconds. Tests shorten it
// so that a locked file fails at once; the program never changes it.
int espera_bloqueo_ms();
void establecer_espera_bloqueo_ms(int milisegundos);

void crear_tablas();
void crear_tabla_configuracion();
// The barcodes table and its index, when missing (a file from before barcodes, or restored from
// such a backup). Runs inside the caller's transaction.
void crear_tabla_codigos(SQLite::Database& db);
void inicializar_db();
void asegurar_columnas_configuracion();

// The program's tables on the till's server: created when some are missing (the first till of a
// database whose role may create them), else left as they are. A till's own role, which may not
// create tables, finds them made by scripts/servidor-preparar.
void preparar_esquema_servidor(Conexion& db);

bool hay_usuarios();
bool hay_usuarios(Conexion& db);

// SHA-256 of the UTF-8 bytes, 64 lower-case hex digits. Hashes exactly what it is given.
QString hash_contrasena(const QString& password);

// Column names of a table in their stored order (PRAGMA table_info).
QStringList columnas_de_tabla(SQLite::Database& db, const QString& tabla);

// Reads a TEXT column that may be NULL as a QString (NULL gives an empty text).
QString texto_columna(const SQLite::Column& columna);
