#pragma once
// What a failure means, in the user's language: the engine's and the system's errors (English, or
// in the system's language) become Spanish texts here, in one place. The original text follows in
// a detail line only where it names something the Spanish text cannot (a table, a column).

#include <QString>
#include <exception>
#include <system_error>

// SQLite's result code (primary or extended) with the engine's message.
QString texto_error_sqlite(int codigo, const QString& original);
// A PostgreSQL failure by its SQLSTATE ("" when the connection failed), with the server's message.
QString texto_error_postgresql(const QString& estado, const QString& original);
// A server that could not be reached, or a connection to it that broke: "No se pudo conectar con el
// servidor: " and the reason, naming the server's host and port. `original` is libpq's text.
struct FalloConexionPg;
QString texto_fallo_conexion(const QString& original, const FalloConexionPg& fallo);
// True for those failures: the user is told of them wherever they happen.
bool es_fallo_de_conexion(const std::exception& e);
bool es_fallo_de_conexion(std::exception_ptr fallo);
// A file-system error of the C++ library or the C runtime.
QString texto_error_archivo(const std::error_code& error);
// Any failure: SQLite's and the file system's mapped as above, others as they describe themselves
// ("" for a failure without a description).
QString texto_error(std::exception_ptr fallo);
QString texto_error(const std::exception& e);

// A write refused by a unique key, on either engine.
bool es_clave_repetida(const std::exception& e);
// A write refused by any constraint of the table (unique, not null, check), on either engine.
bool es_restriccion_violada(const std::exception& e);

// A type or function name as written in C++ (demangled where the compiler mangles names).
QString nombre_legible(const char* interno);

// The description of a failure as the user and the log see it ("" when it has none).
QString descripcion_fallo(std::exception_ptr fallo);

// Writes one line about a failure to stderr: where it was stopped, its kind and description.
// Never the values the user typed.
void registrar_fallo(const char* donde, std::exception_ptr fallo);
