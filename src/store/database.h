#pragma once

#include <QString>
#include <stdexcept>
#include <string>

class Conexion;
// The few functions below that take SQLite's own types are for the store, backups and tests; a unit
// that calls them includes <SQLiteCpp/SQLiteCpp.h> itself, the others see the store's interface alone.
namespace SQLite {
class Column;
class Database;
}  // namespace SQLite

// The database file, resolved against the working directory at every connection.
inline constexpr const char* DB_NAME = "ventas.db";

// A new connection to DB_NAME (created when missing) that waits up to 5 s for a lock.
SQLite::Database conectar_db();
// How long a connection waits for another program's lock, in milliseconds. Tests shorten it
// so that a locked file fails at once; the program never changes it.
int espera_bloqueo_ms();
void establecer_espera_bloqueo_ms(int milisegundos);

// Every start-up (ventas.db only): the file brought up to this program's schema (esquema.h), by
// additions only and in one transaction, its version recorded. A file of a newer Quentaro is
// refused (esquema::EsquemaMasNuevo) and left untouched.
void crear_tablas();
// The same, and configuracion's single row when it has none.
void crear_tabla_configuracion();
void inicializar_db();
// Runs at every configuration load: the same, cheap once the file is up to date; a file without any
// of the shop's tables (another program's) is refused untouched ("no such table").
void asegurar_columnas_configuracion();

// The schema version a SQLite file records (0 for files made before versions were recorded).
int version_esquema_sqlite(SQLite::Database& db);
// `db` brought up to this program's schema: a newer file is refused (`que` names it in the
// message, as "El archivo ventas.db"), an older one gains what it lacks in one transaction.
void actualizar_esquema_sqlite(SQLite::Database& db, const std::string& que);
// The additions themselves, inside the caller's transaction: missing tables created, missing columns
// appended, missing indexes and first rows added, the version recorded. Never drops or rewrites.
void aplicar_esquema_sqlite(SQLite::Database& db);

// The program's tables on the till's server, checked against the description at start-up: a
// database of a newer Quentaro is refused, one that lacks something or records an older version gets
// the schema file run by a role that may create tables. A till's own role, which may not, uses the
// tables scripts/servidor-preparar made while none the program needs is missing (a prescindible one
// may be), else ErrorEsquemaIncompleto.
void preparar_esquema_servidor(Conexion& db);
// A till's role, which may not create tables, found the server without some the program needs.
// what() is the Spanish text for the user: what to run on the server.
class ErrorEsquemaIncompleto : public std::runtime_error {
public:
    explicit ErrorEsquemaIncompleto(int version_encontrada);
};

bool hay_usuarios();
bool hay_usuarios(Conexion& db);

// SHA-256 of the UTF-8 bytes, 64 lower-case hex digits. Hashes exactly what it is given.
QString hash_contrasena(const QString& password);

// Column names of a table in their stored order (PRAGMA table_info).
QStringList columnas_de_tabla(SQLite::Database& db, const QString& tabla);

// Reads a TEXT column that may be NULL as a QString (NULL gives an empty text).
QString texto_columna(const SQLite::Column& columna);
