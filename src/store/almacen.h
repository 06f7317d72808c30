#pragma once
// One store, two engines: the few operations the program needs from a database (a connection, a
// prepared statement with bound parameters, its rows, a transaction that rolls back unless
// committed), over SQLite (ventas.db) or over a PostgreSQL server shared by several tills.
//
// Statement texts number their parameters $1, $2, ... on both engines. A statement whose text
// differs between the engines is written once as a pair (Sql{sqlite, postgresql}), side by side,
// where it is used; every value is a bound parameter.

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

enum class Motor { SQLite, PostgreSQL };

struct Sql {
    const char* sqlite;
    const char* postgresql;
    // The same text on both engines.
    constexpr Sql(const char* ambos) : sqlite(ambos), postgresql(ambos) {}
    constexpr Sql(const char* texto_sqlite, const char* texto_postgresql)
        : sqlite(texto_sqlite), postgresql(texto_postgresql) {}
    const char* para(Motor motor) const { return motor == Motor::SQLite ? sqlite : postgresql; }
};

// What libpq knew of a connection that could not be made or that broke: where it went, as whom,
// and what the password did. errores.cpp turns it into the user's reason.
struct FalloConexionPg {
    std::string host, puerto, usuario, base;
    bool clave_usada = false;   // a password was sent and the connection still failed
    bool clave_pedida = false;  // the server asked for a password and there was none
    bool perdida = false;       // an open connection broke (else it could not be made)
    int sin_respuesta_ms = 0;   // the server sent nothing back for that long: taken for dead
    // The server answers, but holds every commit for a synchronous standby that does not answer.
    bool respaldo_sin_respuesta = false;
};

// A failure reported by the PostgreSQL server or by libpq. `estado` is the SQLSTATE ("55P03" for a
// lock not granted in time), empty when the connection itself failed; `conexion` is set when the
// server could not be reached or the connection to it was lost.
class ErrorPostgres : public std::runtime_error {
public:
    ErrorPostgres(std::string estado, const std::string& mensaje,
                  std::optional<FalloConexionPg> conexion = std::nullopt)
        : std::runtime_error(mensaje), estado_(std::move(estado)), conexion_(std::move(conexion)) {}
    const std::string& estado() const { return estado_; }
    const std::optional<FalloConexionPg>& conexion() const { return conexion_; }

private:
    std::string estado_;
    std::optional<FalloConexionPg> conexion_;
};

class SentenciaMotor;
class ConexionMotor;
class CopiaMotor;

// A prepared statement. Parameters count from 1 ($1); columns of a row from 0. Binding a value
// after the statement ran starts a new run; values not bound again keep their last value. A
// statement must not outlive its connection.
class Sentencia {
public:
    explicit Sentencia(std::unique_ptr<SentenciaMotor> motor);
    ~Sentencia();
    Sentencia(Sentencia&&) noexcept;
    Sentencia& operator=(Sentencia&&) noexcept;

    Sentencia& enlazar(int n, int64_t valor);
    Sentencia& enlazar(int n, double valor);
    Sentencia& enlazar(int n, std::string_view valor);
    Sentencia& enlazar(int n, const char* valor) { return enlazar(n, std::string_view(valor)); }
    Sentencia& enlazar(int n, const QString& valor);
    Sentencia& enlazar_nulo(int n);

    // Runs the statement on its first call and moves to the next row; false after the last.
    bool paso();
    // Runs a statement that returns no rows; the number of rows it changed. It is ready to run again.
    int64_t ejecutar();
    // Ready to run again; the bound values stay until replaced.
    void reiniciar();

    bool nulo(int columna) const;
    int64_t entero(int columna) const;
    double real(int columna) const;
    std::string texto(int columna) const;  // "" for NULL
    QString qtexto(int columna) const;     // null QString for NULL
    // ---- long reads ----
    // The text of a column without a copy, valid until the next paso() ("" for NULL).
    std::string_view vista(int columna) const;
    // ---- end of long reads ----

private:
    std::unique_ptr<SentenciaMotor> m_;
};

// ---- bulk load (Conexion::copiar) ----
// Rows streamed into a table: COPY ... FROM STDIN on the server (one round trip for any number of
// rows), the same insert prepared once and run per row on SQLite. Fields go in column order and
// fin_fila() ends each row. terminar() sends what is left and reports the server's verdict; until
// then a refused row may not have thrown. A load dropped before terminar() fails on the server,
// and the transaction around it can only roll back. Nothing else may run on the connection meanwhile,
// and a load must not outlive its connection.
class Copia {
public:
    explicit Copia(std::unique_ptr<CopiaMotor> motor);
    ~Copia();
    Copia(Copia&&) noexcept;
    Copia& operator=(Copia&&) noexcept;

    Copia& campo(int64_t valor);
    Copia& campo(double valor);
    Copia& campo(std::string_view valor);
    Copia& campo(const char* valor) { return campo(std::string_view(valor)); }
    Copia& campo(const QString& valor);
    Copia& campo_nulo();
    void fin_fila();
    // The rows stored.
    int64_t terminar();

private:
    std::unique_ptr<CopiaMotor> m_;
};
// ---- end of bulk load ----

class Conexion {
public:
    explicit Conexion(std::unique_ptr<ConexionMotor> motor);
    ~Conexion();
    Conexion(Conexion&&) noexcept;
    Conexion& operator=(Conexion&&) noexcept;

    Motor motor() const;
    Sentencia preparar(const Sql& sql);
    // Statements without parameters whose rows, if any, are not read (schema, transaction control).
    void ejecutar(const Sql& sql);
    // First column of the first row of a query without parameters; 0 when there is no row or it is NULL.
    int64_t entero(const Sql& sql);
    // A bulk load of `columnas` fields a row: Sql{"INSERT INTO t (a, b) VALUES ($1, $2)",
    // "COPY t (a, b) FROM STDIN"}.
    Copia copiar(const Sql& sql, int columnas);

    // ---- long reads: batches and cancelling ----
    // A query whose rows may be many (a report, the whole sales history). On the server the rows
    // come `filas_por_lote` at a time through a cursor (DECLARE / FETCH), so the till never holds
    // more than one batch; it needs an open Transaccion (Modo::Lectura is enough) and closes with
    // reiniciar(), with the statement or with the transaction. On SQLite it is preparar(): rows are
    // stepped one by one anyway.
    Sentencia preparar_por_lotes(const Sql& sql, int filas_por_lote = 4096);
    // While set, `cancelado` turning true ends what this connection is running: on SQLite a long
    // step is interrupted and a lock wait (still as long as espera_bloqueo_ms()) ends at once; on
    // the server nothing runs long enough between the rows a reader checks it on. nullptr puts
    // back the plain wait.
    void interrumpir_si(const std::atomic<bool>* cancelado);
    // ---- end of long reads ----
    // A server password as the server keeps it (SCRAM-SHA-256, computed here by libpq), for the
    // functions that set a login's password without the password itself reaching the server.
    std::string verificador_scram(const QString& clave);

private:
    friend Conexion abrir_almacen();
    std::unique_ptr<ConexionMotor> m_;
    // Non-zero for a kept server connection: it goes back to the till's pool when released, if the
    // till still uses the same server and the connection is healthy and outside a transaction.
    uint64_t generacion_ = 0;
};

// The default store: ventas.db in the working directory, waiting up to espera_bloqueo_ms() for a lock.
Conexion conectar_sqlite();
Conexion conectar_sqlite(const std::string& ruta);
// A PostgreSQL server named by a libpq connection string ("host=... dbname=..." or "service=...").
// Lock waits end after espera_bloqueo_ms() with SQLSTATE 55P03, as SQLite's busy timeout does.
Conexion conectar_postgresql(const std::string& cadena);

// How long a till waits for the server's answer to one statement before it takes the server for
// dead (frozen, or its cable pulled: the socket itself may never fail) and drops the connection.
// (No server-side statement_timeout: on a synchronous pair it would let a COMMIT that waits for a
// lost standby end as done on one computer only.)
int espera_respuesta_ms();
void establecer_espera_respuesta_ms(int milisegundos);
// For the failover tests: called on the server connection right after a statement is sent and
// before its answer is read (the moment a COMMIT can be lost). nullptr: nothing.
using TrasEnviar = void (*)(std::string_view sql);
void establecer_tras_enviar(TrasEnviar funcion);

// The store this till works on: ventas.db in the working directory, or the PostgreSQL server that
// start-up named with usar_servidor(). Server connections are kept when released and handed out
// again (a sale then skips the connect); one that broke, that the server closed, or that reached a
// server that no longer takes writes (a primary turned standby), is dropped and the next call
// connects anew: with several hosts, libpq finds the one that takes writes.
Conexion abrir_almacen();
// `nombre` says which server for the windows' footers (nombre_almacen); the connection string may
// name a password file or a service and is never shown.
void usar_servidor(const std::string& cadena, const QString& nombre = {});
void usar_ventas_db();
bool almacen_en_servidor();
// "ventas.db", or the server's name given to usar_servidor.
QString nombre_almacen();

// Rolls back on destruction unless committed. A writing transaction on SQLite takes the write lock
// at once (BEGIN IMMEDIATE); on PostgreSQL the rows a statement locks (FOR UPDATE) serialise writers.
class Transaccion {
public:
    // ---- backups: Instantanea ----
    // Instantanea: every statement reads the same moment, whatever other tills commit meanwhile
    // (a read transaction on SQLite, REPEATABLE READ READ ONLY on the server).
    // ---- end backups ----
    enum class Modo { Lectura, Escritura, Instantanea };
    explicit Transaccion(Conexion& conexion, Modo modo = Modo::Escritura);
    ~Transaccion();
    Transaccion(const Transaccion&) = delete;
    Transaccion& operator=(const Transaccion&) = delete;
    void confirmar();

private:
    Conexion& conexion_;
    bool abierta_ = true;
};

// The program's tables and indexes on a PostgreSQL server, created when missing, from the description
// in store/esquema.h (ventas.db gets its own from crear_tablas).
void crear_esquema_postgresql(Conexion& conexion);
