#pragma once
// The shop's tables, described once. ventas.db's statements, the server's schema file, the server's
// start-up check and the backup's statements are all written from this description, so a new table
// or column is one entry here (see tablas() in esquema.cpp).
//
// Every entry carries the schema version that added it. A store records the version it was brought
// to (ventas.db in PRAGMA user_version, the server in its one-row table version_esquema); a store
// from an older program is brought up to date by additions only, and one from a newer program is
// refused untouched. Files made before versions were recorded read as version 0.

#include <stdexcept>
#include <string>
#include <vector>

namespace esquema {

// The version this program writes: the highest version of any entry below.
inline constexpr int VERSION_ESQUEMA = 7;

// Binario: bytes (BYTEA on the server, BLOB in ventas.db).
enum class Tipo { Entero, Real, Texto, Binario };

// Where an entry exists. A server-only entry (data a single till keeps elsewhere) is left out of
// ventas.db, of backups and of the comparison of both engines.
enum class Motores { Ambos, SoloServidor };

enum class Clave {
    Ninguna,
    Primaria,        // a key the program gives (a text code, a document type)
    Numerada,        // INTEGER PRIMARY KEY: the engine numbers new rows
    NumeradaUnica,   // the same, and an id once given is never given again (AUTOINCREMENT)
};

struct Columna {
    const char* nombre;
    Tipo tipo;
    Clave clave = Clave::Ninguna;
    bool unica = false;
    bool no_nula = false;
    const char* defecto = nullptr;  // SQL text, the same on both engines
    int version = 1;
    Motores motores = Motores::Ambos;
};

struct Indice {
    const char* nombre;
    const char* columna;
    int version = 1;
};

struct Tabla {
    const char* nombre;
    int version;
    std::vector<Columna> columnas;  // in stored order; later columns are appended to older stores
    std::vector<Indice> indices = {};
    // A statement, the same on both engines, that gives the table its first rows when they are missing.
    const char* filas_iniciales = nullptr;
    Motores motores = Motores::Ambos;
    // The program works without it (the feature it holds steps aside): a till whose role may not
    // create tables keeps using a server that lacks it until the owner prepares the server again.
    bool prescindible = false;
    // Rows are only added: both engines refuse UPDATE and DELETE of them with triggers.
    bool solo_agregar = false;
};

// Every table, in the order the stores create them.
const std::vector<Tabla>& tablas();
// nullptr when there is no such table.
const Tabla* tabla(const std::string& nombre);

bool en_sqlite(const Tabla& tabla);
bool en_sqlite(const Columna& columna);
// The table's key: its first column, which backups page by.
const Columna& clave(const Tabla& tabla);
// The table's columns that ventas.db holds, in order.
std::vector<const Columna*> columnas_sqlite(const Tabla& tabla);

// ---- ventas.db ----
// "CREATE TABLE IF NOT EXISTS t (…)" with every column ventas.db holds: the same text an older
// file's CREATE and later ALTERs leave in sqlite_master.
std::string crear_tabla_sqlite(const Tabla& tabla);
std::string agregar_columna_sqlite(const Tabla& tabla, const Columna& columna);
// The same on both engines.
std::string crear_indice(const Tabla& tabla, const Indice& indice);
// The triggers of a solo_agregar table (none for another), each "CREATE TRIGGER IF NOT EXISTS …".
std::vector<std::string> disparadores_sqlite(const Tabla& tabla);

// ---- the server ----
// The whole schema file: run in one transaction by its owner, every statement may run again, it
// refuses a database of a newer version and records this one. resources/esquema_postgresql.sql is
// this text (tools/esquema_sql writes it; a test checks it is up to date).
std::string texto_postgresql();
// The one-row table where the server records its version.
inline constexpr const char* TABLA_VERSION = "version_esquema";

// A store or a backup written by a newer Quentaro than this one. what() is the Spanish text shown
// to the user (UTF-8), naming both versions.
class EsquemaMasNuevo : public std::runtime_error {
public:
    // `que` names the store: "El archivo ventas.db", "La base de datos del servidor", "El respaldo".
    EsquemaMasNuevo(const std::string& que, int version_encontrada);
    int version_encontrada() const { return version_encontrada_; }

private:
    int version_encontrada_;
};

}  // namespace esquema
