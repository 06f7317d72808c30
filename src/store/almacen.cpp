#include "store/almacen.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#ifdef QUENTARO_CON_POSTGRESQL
#include <libpq-fe.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#include <sys/socket.h>
#endif
#if defined(__GLIBC__)
#include <locale.h>
#endif
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "store/database.h"

class SentenciaMotor {
public:
    virtual ~SentenciaMotor() = default;
    virtual void enlazar(int n, int64_t valor) = 0;
    virtual void enlazar(int n, double valor) = 0;
    virtual void enlazar(int n, std::string_view valor) = 0;
    virtual void enlazar_nulo(int n) = 0;
    virtual bool paso() = 0;
    virtual int64_t ejecutar() = 0;
    virtual void reiniciar() = 0;
    virtual bool nulo(int columna) const = 0;
    virtual int64_t entero(int columna) const = 0;
    virtual double real(int columna) const = 0;
    virtual std::string texto(int columna) const = 0;
    virtual std::string_view vista(int columna) const = 0;
};

class ConexionMotor {
public:
    virtual ~ConexionMotor() = default;
    virtual Motor motor() const = 0;
    virtual std::unique_ptr<SentenciaMotor> preparar(const char* sql) = 0;
    virtual void ejecutar(const char* sql) = 0;
    // Healthy, outside any transaction, and not closed by the server meanwhile: fit to hand out again.
    virtual bool reutilizable() { return false; }
    // ---- long reads ----
    virtual std::unique_ptr<SentenciaMotor> preparar_por_lotes(const char* sql, int /*filas_por_lote*/) {
        return preparar(sql);
    }
    virtual void interrumpir_si(const std::atomic<bool>* /*cancelado*/) {}
    // ---- end of long reads ----
    // Bulk load; by default the insert run per row (see the bulk load block at the end).
    virtual std::unique_ptr<CopiaMotor> copiar(const char* sql, int columnas);
};

namespace {

// ---- SQLite, over SQLiteCpp ----

class SentenciaSqlite : public SentenciaMotor {
public:
    SentenciaSqlite(SQLite::Database& db, const char* sql) : consulta_(db, sql) {}

    void enlazar(int n, int64_t valor) override { consulta_.bind(indice(n), valor); }
    void enlazar(int n, double valor) override { consulta_.bind(indice(n), valor); }
    // As text: SQLiteCpp's pointer-and-size overload would store a blob.
    void enlazar(int n, std::string_view valor) override { consulta_.bind(indice(n), std::string(valor)); }
    void enlazar_nulo(int n) override { consulta_.bind(indice(n)); }
    bool paso() override {
        corrida_ = true;
        // Past the last row it stays there, as on the server.
        if (consulta_.isDone()) return false;
        return consulta_.executeStep();
    }
    int64_t ejecutar() override {
        const int cambiadas = consulta_.exec();
        consulta_.reset();
        return cambiadas;
    }
    void reiniciar() override {
        consulta_.reset();
        corrida_ = false;
    }
    bool nulo(int c) const override { return consulta_.isColumnNull(c); }
    int64_t entero(int c) const override { return consulta_.getColumn(c).getInt64(); }
    double real(int c) const override { return consulta_.getColumn(c).getDouble(); }
    std::string texto(int c) const override {
        const SQLite::Column columna = consulta_.getColumn(c);
        return std::string(static_cast<const char*>(columna.getBlob()),
                           static_cast<size_t>(columna.getBytes()));
    }
    std::string_view vista(int c) const override {
        const SQLite::Column columna = consulta_.getColumn(c);
        const char* datos = static_cast<const char*>(columna.getBlob());
        return datos ? std::string_view(datos, static_cast<size_t>(columna.getBytes())) : std::string_view();
    }

private:
    // "$1" is a named parameter to SQLite: its index is the order of first appearance, so it is
    // looked up by name. A text with plain "?" keeps positional indexes.
    int indice(int n) {
        // New values start a new run, as on the server.
        if (corrida_) reiniciar();
        if (static_cast<size_t>(n) >= indices_.size()) indices_.resize(n + 1, -1);
        if (indices_[n] < 0) {
            const int por_nombre = consulta_.getIndex(("$" + std::to_string(n)).c_str());
            indices_[n] = por_nombre > 0 ? por_nombre : n;
        }
        return indices_[n];
    }

    mutable SQLite::Statement consulta_;
    std::vector<int> indices_;
    bool corrida_ = false;
};

// ---- long reads: cancelling on SQLite ----

// Called by SQLite inside long steps: a cancelled reading interrupts the statement.
int al_progresar(void* bandera) {
    return static_cast<const std::atomic<bool>*>(bandera)->load(std::memory_order_relaxed) ? 1 : 0;
}

struct EsperaCancelable {
    const std::atomic<bool>* cancelado = nullptr;
    int intentos_max = 1;  // of 5 ms each
};

// Waits for a writer as long as the busy timeout would, unless the reading is cancelled meanwhile.
int al_esperar_bloqueo(void* datos, int intentos) {
    const auto* espera = static_cast<const EsperaCancelable*>(datos);
    if (espera->cancelado->load(std::memory_order_relaxed)) return 0;
    if (intentos >= espera->intentos_max) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 1;
}

// ---- end of long reads ----

class ConexionSqlite : public ConexionMotor {
public:
    explicit ConexionSqlite(const std::string& ruta)
        : espera_ms_(espera_bloqueo_ms()),
          db_(ruta, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, espera_ms_) {}
    Motor motor() const override { return Motor::SQLite; }
    std::unique_ptr<SentenciaMotor> preparar(const char* sql) override {
        return std::make_unique<SentenciaSqlite>(db_, sql);
    }
    void ejecutar(const char* sql) override { db_.exec(sql); }
    void interrumpir_si(const std::atomic<bool>* cancelado) override {
        sqlite3* h = db_.getHandle();
        if (!cancelado) {
            sqlite3_progress_handler(h, 0, nullptr, nullptr);
            db_.setBusyTimeout(espera_ms_);
            return;
        }
        espera_ = {cancelado, std::max(1, espera_ms_ / 5)};
        sqlite3_progress_handler(h, 1000, al_progresar, const_cast<std::atomic<bool>*>(cancelado));
        sqlite3_busy_handler(h, al_esperar_bloqueo, &espera_);
    }

private:
    int espera_ms_;
    EsperaCancelable espera_;
    SQLite::Database db_;
};

#ifdef QUENTARO_CON_POSTGRESQL
// ---- PostgreSQL, over libpq ----

struct ResultadoPg {
    PGresult* r = nullptr;
    ~ResultadoPg() { PQclear(r); }
};

std::string sin_fin_de_linea(std::string mensaje) {
    while (!mensaje.empty() && (mensaje.back() == '\n' || mensaje.back() == ' ')) mensaje.pop_back();
    return mensaje;
}

// Where the connection went, for the user's message; libpq keeps it even after a failure.
FalloConexionPg fallo_conexion(PGconn* c, bool perdida) {
    const auto valor = [](const char* v) { return std::string(v ? v : ""); };
    FalloConexionPg f;
    f.host = valor(PQhost(c));
    f.puerto = valor(PQport(c));
    f.usuario = valor(PQuser(c));
    f.base = valor(PQdb(c));
    f.clave_usada = PQconnectionUsedPassword(c) != 0;
    f.clave_pedida = PQconnectionNeedsPassword(c) != 0;
    f.perdida = perdida;
    return f;
}

[[noreturn]] void lanzar(PGconn* c, const PGresult* r) {
    const char* estado = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string mensaje = r ? PQresultErrorMessage(r) : PQerrorMessage(c);
    if (mensaje.empty()) mensaje = PQerrorMessage(c);
    const std::string sqlstate = estado ? estado : "";
    // A broken socket, a server that closed the session (shutdown, restart, an administrator's
    // termination): the connection is gone, whatever the statement was.
    // A server that no longer takes writes (a primary turned standby) is no use to a till either.
    const bool perdida = PQstatus(c) == CONNECTION_BAD || sqlstate.starts_with("08") ||
                         sqlstate == "57P01" || sqlstate == "57P02" || sqlstate == "57P03" ||
                         sqlstate == "25006";
    if (perdida) throw ErrorPostgres(sqlstate, sin_fin_de_linea(mensaje), fallo_conexion(c, true));
    throw ErrorPostgres(sqlstate, sin_fin_de_linea(mensaje));
}

// libpq's own texts and the system's (strerror) come in the process's language where translations
// are installed; while connecting they are kept in English, the one form errores.cpp reads. The
// server's own texts stay in the server's language.
class MensajesDeLibpqSinTraducir {
public:
#if defined(__GLIBC__)
    MensajesDeLibpqSinTraducir() {
        static const locale_t en_c = [] {
            const locale_t base = duplocale(LC_GLOBAL_LOCALE);
            if (base == locale_t(0)) return locale_t(0);
            const locale_t c = newlocale(LC_MESSAGES_MASK, "C", base);
            if (c == locale_t(0)) freelocale(base);
            return c;
        }();
        if (en_c != locale_t(0)) anterior_ = uselocale(en_c);
    }
    ~MensajesDeLibpqSinTraducir() {
        if (anterior_ != locale_t(0)) uselocale(anterior_);
    }

private:
    locale_t anterior_ = locale_t(0);
#endif
};

std::atomic<int> espera_respuesta{10000};
std::atomic<TrasEnviar> tras_enviar{nullptr};

// Thrown when the server sent nothing back in time; the socket is shut so libpq sees it closed.
[[noreturn]] void lanzar_sin_respuesta(PGconn* c, int ms) {
    FalloConexionPg f = fallo_conexion(c, true);
    f.sin_respuesta_ms = ms;
#ifdef _WIN32
    ::shutdown(static_cast<SOCKET>(PQsocket(c)), SD_BOTH);
#else
    ::shutdown(PQsocket(c), SHUT_RDWR);
#endif
    PQconsumeInput(c);
    throw ErrorPostgres("", "no answer from the server in " + std::to_string(ms) + " ms", f);
}

// After a statement was sent: waits for its whole answer, at most espera_respuesta_ms() between
// two pieces of it, and returns libpq's results as PQexec does (the last one, or the first error).
PGresult* respuesta(PGconn* c, int enviado, std::string_view sql) {
    if (!enviado) return nullptr;
    if (const TrasEnviar f = tras_enviar.load()) f(sql);
    const int ms = espera_respuesta.load();
    PGresult* elegido = nullptr;
    for (;;) {
        while (PQisBusy(c)) {
#ifdef _WIN32
            WSAPOLLFD p{static_cast<SOCKET>(PQsocket(c)), POLLRDNORM, 0};
            const int listo = ::WSAPoll(&p, 1, ms);
#else
            pollfd p{PQsocket(c), POLLIN, 0};
            const int listo = ::poll(&p, 1, ms);
            if (listo < 0 && errno == EINTR) continue;
#endif
            if (listo == 0) {
                PQclear(elegido);
                lanzar_sin_respuesta(c, ms);
            }
            if (listo < 0 || !PQconsumeInput(c)) break;
        }
        PGresult* r = PQgetResult(c);
        if (!r) break;
        const ExecStatusType estado = PQresultStatus(r);
        // COPY waits for the caller's rows: the answer so far is that result.
        if (estado == PGRES_COPY_IN || estado == PGRES_COPY_OUT) {
            PQclear(elegido);
            return r;
        }
        const bool error = estado == PGRES_FATAL_ERROR || estado == PGRES_NONFATAL_ERROR;
        const bool ya_error = elegido && PQresultStatus(elegido) == PGRES_FATAL_ERROR;
        if (ya_error && !error) {
            PQclear(r);
        } else {
            PQclear(elegido);
            elegido = r;
        }
        if (PQstatus(c) == CONNECTION_BAD) break;
    }
    return elegido;
}

PGresult* exec(PGconn* c, const char* sql) { return respuesta(c, PQsendQuery(c, sql), sql); }

PGconn* conectar_libpq(const std::string& cadena) {
    [[maybe_unused]] const MensajesDeLibpqSinTraducir en_ingles;
    PGconn* c = PQconnectdb(cadena.c_str());
    if (!c) throw std::bad_alloc();
    return c;
}

// What both kinds of server statement share: parameters kept as text and bound by number, and the
// columns of the current row of a result.
class ConsultaPg : public SentenciaMotor {
public:
    explicit ConsultaPg(int parametros) : valores_(parametros), nulos_(parametros, true) {}

    void enlazar(int n, int64_t valor) override { poner(n, std::to_string(valor)); }
    void enlazar(int n, double valor) override {
        // Shortest text that reads back to the same double.
        char buf[32];
        const auto fin = std::to_chars(buf, buf + sizeof buf, valor).ptr;
        poner(n, std::string(buf, fin));
    }
    void enlazar(int n, std::string_view valor) override { poner(n, std::string(valor)); }
    void enlazar_nulo(int n) override {
        comprobar_indice(n);
        soltar_resultado();
        nulos_[n - 1] = true;
    }

    bool nulo(int c) const override { return PQgetisnull(filas_.r, fila_, c); }
    int64_t entero(int c) const override { return std::strtoll(PQgetvalue(filas_.r, fila_, c), nullptr, 10); }
    double real(int c) const override { return std::strtod(PQgetvalue(filas_.r, fila_, c), nullptr); }
    std::string texto(int c) const override {
        return std::string(PQgetvalue(filas_.r, fila_, c), PQgetlength(filas_.r, fila_, c));
    }
    std::string_view vista(int c) const override {
        return {PQgetvalue(filas_.r, fila_, c), static_cast<size_t>(PQgetlength(filas_.r, fila_, c))};
    }

protected:
    // New values start a new run: the statement lets go of the last run's rows.
    virtual void soltar_resultado() = 0;
    // The bound values for libpq, NULL where unset.
    std::vector<const char*> punteros() const {
        std::vector<const char*> p(valores_.size());
        for (size_t i = 0; i < valores_.size(); ++i) p[i] = nulos_[i] ? nullptr : valores_[i].c_str();
        return p;
    }

    ResultadoPg filas_;
    int fila_ = -1;

private:
    void comprobar_indice(int n) const {
        if (n < 1 || static_cast<size_t>(n) > valores_.size())
            throw std::out_of_range("parámetro $" + std::to_string(n) + " fuera de la sentencia");
    }
    void poner(int n, std::string valor) {
        comprobar_indice(n);
        soltar_resultado();
        valores_[n - 1] = std::move(valor);
        nulos_[n - 1] = false;
    }

    std::vector<std::string> valores_;
    std::vector<bool> nulos_;
};

class SentenciaPg : public ConsultaPg {
public:
    SentenciaPg(PGconn* c, std::string nombre, int parametros)
        : ConsultaPg(parametros), c_(c), nombre_(std::move(nombre)) {}

    bool paso() override {
        if (!filas_.r) {
            correr(PGRES_TUPLES_OK);
            fila_ = -1;
        }
        ++fila_;
        return fila_ < PQntuples(filas_.r);
    }
    int64_t ejecutar() override {
        correr(PGRES_COMMAND_OK, PGRES_TUPLES_OK);
        const char* cambiadas = PQcmdTuples(filas_.r);
        const int64_t n = *cambiadas ? std::strtoll(cambiadas, nullptr, 10) : 0;
        reiniciar();
        return n;
    }
    void reiniciar() override {
        PQclear(filas_.r);
        filas_.r = nullptr;
        fila_ = -1;
    }

private:
    void soltar_resultado() override {
        if (filas_.r) reiniciar();
    }
    void correr(ExecStatusType esperado, std::optional<ExecStatusType> otro = std::nullopt) {
        reiniciar();
        const std::vector<const char*> valores = punteros();
        filas_.r = respuesta(c_,
                             PQsendQueryPrepared(c_, nombre_.c_str(), static_cast<int>(valores.size()),
                                                 valores.data(), nullptr, nullptr, 0),
                             nombre_);
        const ExecStatusType estado = PQresultStatus(filas_.r);
        if (estado != esperado && estado != otro) {
            ResultadoPg fallo{filas_.r};
            filas_.r = nullptr;
            lanzar(c_, fallo.r);
        }
    }

    PGconn* c_;
    std::string nombre_;
};

// ---- long reads: a cursor on the server ----

// The rows of a query fetched a batch at a time from a cursor declared in the caller's transaction.
class CursorPg : public ConsultaPg {
public:
    CursorPg(PGconn* c, const char* sql, int parametros, int filas_por_lote, const std::string& nombre)
        : ConsultaPg(parametros),
          c_(c),
          declarar_("DECLARE " + nombre + " NO SCROLL CURSOR FOR " + sql),
          traer_("FETCH " + std::to_string(std::max(1, filas_por_lote)) + " FROM " + nombre),
          cerrar_("CLOSE " + nombre),
          filas_por_lote_(std::max(1, filas_por_lote)) {}
    ~CursorPg() override {
        try {
            cerrar();
        } catch (...) {
            // The transaction ends it anyway.
        }
    }

    bool paso() override {
        if (!abierto_) abrir();
        ++fila_;
        if (filas_.r && fila_ < PQntuples(filas_.r)) return true;
        if (agotado_) return false;
        traer();
        return fila_ < PQntuples(filas_.r);
    }
    int64_t ejecutar() override {
        throw std::logic_error("una lectura por lotes no se ejecuta: se recorre con paso()");
    }
    void reiniciar() override { cerrar(); }

private:
    void soltar_resultado() override { cerrar(); }
    void abrir() {
        // Outside a transaction the server would close the cursor with the statement that opened it.
        if (PQtransactionStatus(c_) != PQTRANS_INTRANS)
            throw std::logic_error("una lectura por lotes en el servidor necesita una transacción abierta");
        // Every row will be read: planned for the whole result, not for the first tenth of it.
        ResultadoPg ajuste{exec(c_, "SET LOCAL cursor_tuple_fraction = 1")};
        if (PQresultStatus(ajuste.r) != PGRES_COMMAND_OK) lanzar(c_, ajuste.r);
        const std::vector<const char*> valores = punteros();
        ResultadoPg r{respuesta(c_,
                                PQsendQueryParams(c_, declarar_.c_str(), static_cast<int>(valores.size()),
                                                  nullptr, valores.data(), nullptr, nullptr, 0),
                                declarar_)};
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK) lanzar(c_, r.r);
        abierto_ = true;
        agotado_ = false;
        fila_ = -1;
    }
    void traer() {
        PQclear(filas_.r);
        filas_.r = exec(c_, traer_.c_str());
        if (PQresultStatus(filas_.r) != PGRES_TUPLES_OK) {
            ResultadoPg fallo{filas_.r};
            filas_.r = nullptr;
            lanzar(c_, fallo.r);
        }
        fila_ = 0;
        agotado_ = PQntuples(filas_.r) < filas_por_lote_;
    }
    void cerrar() {
        PQclear(filas_.r);
        filas_.r = nullptr;
        fila_ = -1;
        if (!abierto_) return;
        abierto_ = false;
        // A failed or finished transaction has already dropped the cursor.
        if (PQtransactionStatus(c_) == PQTRANS_INTRANS) PQclear(exec(c_, cerrar_.c_str()));
    }

    PGconn* c_;
    std::string declarar_, traer_, cerrar_;
    int filas_por_lote_;
    bool abierto_ = false;
    bool agotado_ = false;
};

// ---- end of long reads ----

class ConexionPg : public ConexionMotor {
public:
    explicit ConexionPg(const std::string& cadena) : c_(conectar_libpq(cadena)) {
        if (PQstatus(c_) != CONNECTION_OK) {
            const std::string mensaje = sin_fin_de_linea(PQerrorMessage(c_));
            const FalloConexionPg fallo = fallo_conexion(c_, false);
            PQfinish(c_);
            throw ErrorPostgres("", mensaje, fallo);
        }
        // The server's notices are not for the user; one that ends the session (a restart, an
        // administrator's termination, sent while the till was idle) marks the connection as closing.
        PQsetNoticeReceiver(c_, &ConexionPg::aviso, this);
        // The same wait as SQLite's busy timeout; doubles as exact text on servers before 12; the
        // client's texts in UTF-8 whatever the server's default. The server notices a till that
        // died or lost its cable as soon as the till notices the server (TCP only; a socket ignores them).
        Sentencia ajustes(
            preparar("SELECT set_config('lock_timeout', $1, false), "
                     "set_config('extra_float_digits', '3', false), "
                     "set_config('client_encoding', 'UTF8', false), "
                     "set_config('tcp_keepalives_idle', '5', false), "
                     "set_config('tcp_keepalives_interval', '2', false), "
                     "set_config('tcp_keepalives_count', '3', false), "
                     "set_config('tcp_user_timeout', '10000', false)"));
        ajustes.enlazar(1, std::to_string(espera_bloqueo_ms()));
        ajustes.paso();
    }
    ~ConexionPg() override { PQfinish(c_); }
    Motor motor() const override { return Motor::PostgreSQL; }
    bool reutilizable() override {
        // Reads what the server sent while the connection was idle: a restart or an administrator's
        // termination arrives as a closing message and turns the status bad.
        if (cerrando_ || PQstatus(c_) != CONNECTION_OK || PQtransactionStatus(c_) != PQTRANS_IDLE)
            return false;
        if (!PQconsumeInput(c_)) return false;
        while (PGnotify* aviso = PQnotifies(c_)) PQfreemem(aviso);
        // A server that takes no writes now (a standby, or one put read-only for maintenance): the
        // next connection finds the one that does.
        for (const char* ajuste : {"in_hot_standby", "default_transaction_read_only"}) {
            const char* valor = PQparameterStatus(c_, ajuste);
            if (valor && std::string_view(valor) == "on") return false;
        }
        return !cerrando_ && PQstatus(c_) == CONNECTION_OK && !PQisBusy(c_);
    }
    // Each text is prepared once per connection and kept: the program's statements are a fixed set,
    // and a till that sells again on the same connection skips the round trips.
    std::unique_ptr<SentenciaMotor> preparar(const char* sql) override {
        auto preparada = preparadas_.find(sql);
        if (preparada == preparadas_.end()) {
            const std::string nombre = "q" + std::to_string(preparadas_.size() + 1);
            ResultadoPg r{respuesta(c_, PQsendPrepare(c_, nombre.c_str(), sql, 0, nullptr), sql)};
            if (PQresultStatus(r.r) != PGRES_COMMAND_OK) lanzar(c_, r.r);
            ResultadoPg d{respuesta(c_, PQsendDescribePrepared(c_, nombre.c_str()), nombre)};
            if (PQresultStatus(d.r) != PGRES_COMMAND_OK) lanzar(c_, d.r);
            preparada = preparadas_.emplace(sql, std::make_pair(nombre, PQnparams(d.r))).first;
        }
        return std::make_unique<SentenciaPg>(c_, preparada->second.first, preparada->second.second);
    }
    // ---- long reads ----
    std::unique_ptr<SentenciaMotor> preparar_por_lotes(const char* sql, int filas_por_lote) override {
        // Prepared once as well: the text is checked now and its parameters counted.
        preparar(sql);
        const int parametros = preparadas_.at(sql).second;
        return std::make_unique<CursorPg>(c_, sql, parametros, filas_por_lote,
                                          "lectura_" + std::to_string(++cursores_));
    }
    // ---- end of long reads ----
    std::unique_ptr<CopiaMotor> copiar(const char* sql, int columnas) override;  // COPY, at the end
    void ejecutar(const char* sql) override {
        ResultadoPg r{exec(c_, sql)};
        // An empty text does nothing, as on SQLite (a statement that only one engine needs is empty
        // on the other).
        const ExecStatusType estado = PQresultStatus(r.r);
        if (estado != PGRES_COMMAND_OK && estado != PGRES_TUPLES_OK && estado != PGRES_EMPTY_QUERY)
            lanzar(c_, r.r);
    }

private:
    static void aviso(void* yo, const PGresult* r) {
        const char* gravedad = PQresultErrorField(r, PG_DIAG_SEVERITY_NONLOCALIZED);
        if (gravedad && (std::string_view(gravedad) == "FATAL" || std::string_view(gravedad) == "PANIC"))
            static_cast<ConexionPg*>(yo)->cerrando_ = true;
    }

    PGconn* c_;
    bool cerrando_ = false;
    uint64_t cursores_ = 0;
    std::unordered_map<std::string, std::pair<std::string, int>> preparadas_;
};
#endif

}  // namespace

// ---- the engine-neutral front ----

Sentencia::Sentencia(std::unique_ptr<SentenciaMotor> motor) : m_(std::move(motor)) {}
Sentencia::~Sentencia() = default;
Sentencia::Sentencia(Sentencia&&) noexcept = default;
Sentencia& Sentencia::operator=(Sentencia&&) noexcept = default;

Sentencia& Sentencia::enlazar(int n, int64_t valor) {
    m_->enlazar(n, valor);
    return *this;
}
Sentencia& Sentencia::enlazar(int n, double valor) {
    m_->enlazar(n, valor);
    return *this;
}
Sentencia& Sentencia::enlazar(int n, std::string_view valor) {
    m_->enlazar(n, valor);
    return *this;
}
Sentencia& Sentencia::enlazar(int n, const QString& valor) {
    const QByteArray utf8 = valor.toUtf8();
    m_->enlazar(n, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    return *this;
}
Sentencia& Sentencia::enlazar_nulo(int n) {
    m_->enlazar_nulo(n);
    return *this;
}
bool Sentencia::paso() { return m_->paso(); }
int64_t Sentencia::ejecutar() { return m_->ejecutar(); }
void Sentencia::reiniciar() { m_->reiniciar(); }
bool Sentencia::nulo(int c) const { return m_->nulo(c); }
int64_t Sentencia::entero(int c) const { return m_->entero(c); }
double Sentencia::real(int c) const { return m_->real(c); }
std::string Sentencia::texto(int c) const { return m_->texto(c); }
std::string_view Sentencia::vista(int c) const { return m_->vista(c); }
QString Sentencia::qtexto(int c) const {
    if (m_->nulo(c)) return {};
    return QString::fromStdString(m_->texto(c));
}

namespace {

// The till's store and its idle server connections.
struct AlmacenActivo {
    std::mutex candado;
    std::optional<std::string> cadena;  // none: ventas.db
    QString nombre;
    uint64_t generacion = 1;
    std::vector<std::unique_ptr<ConexionMotor>> libres;
};

AlmacenActivo& almacen_activo() {
    static AlmacenActivo a;
    return a;
}

// More idle connections than a till's threads ever use at once are closed instead of kept.
constexpr size_t MAX_LIBRES = 4;

void devolver(std::unique_ptr<ConexionMotor> motor, uint64_t generacion) {
    AlmacenActivo& a = almacen_activo();
    std::unique_ptr<ConexionMotor> sobrante;
    const std::lock_guard bloqueo(a.candado);
    if (generacion == a.generacion && a.libres.size() < MAX_LIBRES)
        a.libres.push_back(std::move(motor));
    else
        sobrante = std::move(motor);
}

// Swaps the pool out under the lock; the connections close outside it.
void cambiar_almacen(std::optional<std::string> cadena, const QString& nombre) {
    AlmacenActivo& a = almacen_activo();
    std::vector<std::unique_ptr<ConexionMotor>> viejas;
    const std::lock_guard bloqueo(a.candado);
    a.cadena = std::move(cadena);
    a.nombre = nombre;
    ++a.generacion;
    viejas.swap(a.libres);
}

}  // namespace

Conexion abrir_almacen() {
    AlmacenActivo& a = almacen_activo();
    std::string cadena;
    uint64_t generacion = 0;
    std::vector<std::unique_ptr<ConexionMotor>> caidas;
    {
        const std::lock_guard bloqueo(a.candado);
        if (!a.cadena) return conectar_sqlite();
        cadena = *a.cadena;
        generacion = a.generacion;
        while (!a.libres.empty()) {
            std::unique_ptr<ConexionMotor> motor = std::move(a.libres.back());
            a.libres.pop_back();
            if (motor->reutilizable()) {
                Conexion conexion(std::move(motor));
                conexion.generacion_ = generacion;
                return conexion;
            }
            caidas.push_back(std::move(motor));
        }
    }
    caidas.clear();
    Conexion conexion = conectar_postgresql(cadena);
    conexion.generacion_ = generacion;
    return conexion;
}

void usar_servidor(const std::string& cadena, const QString& nombre) {
    cambiar_almacen(cadena, nombre.isEmpty() ? QStringLiteral("servidor PostgreSQL") : nombre);
}
void usar_ventas_db() { cambiar_almacen(std::nullopt, QString::fromLatin1(DB_NAME)); }
QString nombre_almacen() {
    AlmacenActivo& a = almacen_activo();
    const std::lock_guard bloqueo(a.candado);
    return a.nombre.isEmpty() ? QString::fromLatin1(DB_NAME) : a.nombre;
}
bool almacen_en_servidor() {
    AlmacenActivo& a = almacen_activo();
    const std::lock_guard bloqueo(a.candado);
    return a.cadena.has_value();
}

Conexion::Conexion(std::unique_ptr<ConexionMotor> motor) : m_(std::move(motor)) {}
Conexion::~Conexion() {
    if (generacion_ && m_ && m_->reutilizable()) devolver(std::move(m_), generacion_);
}
Conexion::Conexion(Conexion&&) noexcept = default;
Conexion& Conexion::operator=(Conexion&&) noexcept = default;
Motor Conexion::motor() const { return m_->motor(); }
Sentencia Conexion::preparar(const Sql& sql) { return Sentencia(m_->preparar(sql.para(m_->motor()))); }
void Conexion::ejecutar(const Sql& sql) { m_->ejecutar(sql.para(m_->motor())); }
int64_t Conexion::entero(const Sql& sql) {
    Sentencia s = preparar(sql);
    return s.paso() && !s.nulo(0) ? s.entero(0) : 0;
}
// ---- long reads ----
Sentencia Conexion::preparar_por_lotes(const Sql& sql, int filas_por_lote) {
    return Sentencia(m_->preparar_por_lotes(sql.para(m_->motor()), filas_por_lote));
}
void Conexion::interrumpir_si(const std::atomic<bool>* cancelado) { m_->interrumpir_si(cancelado); }
// ---- end of long reads ----

int espera_respuesta_ms() {
#ifdef QUENTARO_CON_POSTGRESQL
    return espera_respuesta.load();
#else
    return 0;
#endif
}
void establecer_espera_respuesta_ms([[maybe_unused]] int milisegundos) {
#ifdef QUENTARO_CON_POSTGRESQL
    espera_respuesta.store(milisegundos);
#endif
}
void establecer_tras_enviar([[maybe_unused]] TrasEnviar funcion) {
#ifdef QUENTARO_CON_POSTGRESQL
    tras_enviar.store(funcion);
#endif
}

Conexion conectar_sqlite() { return conectar_sqlite(DB_NAME); }
Conexion conectar_sqlite(const std::string& ruta) { return Conexion(std::make_unique<ConexionSqlite>(ruta)); }
Conexion conectar_postgresql(const std::string& cadena) {
#ifdef QUENTARO_CON_POSTGRESQL
    return Conexion(std::make_unique<ConexionPg>(cadena));
#else
    (void)cadena;
    throw ErrorPostgres("", "este programa se construyó sin PostgreSQL (libpq)");
#endif
}

namespace {
const Sql SQL_COMENZAR_LECTURA{"BEGIN"};
// On SQLite the write lock is taken before anything is read, so a writer never finds the file
// changed under what it read; on the server FOR UPDATE on the rows read does that job.
const Sql SQL_COMENZAR_ESCRITURA{"BEGIN IMMEDIATE", "BEGIN"};
// ---- backups: Instantanea ----
// A read transaction on SQLite sees one state of the file already; on the server each statement
// of READ COMMITTED would see its own, so a backup read in pages asks for one snapshot.
const Sql SQL_COMENZAR_INSTANTANEA{"BEGIN", "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"};
// ---- end backups ----
const Sql SQL_CONFIRMAR{"COMMIT"};
const Sql SQL_DESHACER{"ROLLBACK"};
}  // namespace

Transaccion::Transaccion(Conexion& conexion, Modo modo) : conexion_(conexion) {
    conexion_.ejecutar(modo == Modo::Escritura     ? SQL_COMENZAR_ESCRITURA
                       : modo == Modo::Instantanea ? SQL_COMENZAR_INSTANTANEA
                                                   : SQL_COMENZAR_LECTURA);
}

Transaccion::~Transaccion() {
    if (!abierta_) return;
    try {
        conexion_.ejecutar(SQL_DESHACER);
    } catch (...) {
        // A connection that broke has already dropped the transaction.
    }
}

void Transaccion::confirmar() {
    conexion_.ejecutar(SQL_CONFIRMAR);
    abierta_ = false;
}

// ---- bulk load (Conexion::copiar) ----

class CopiaMotor {
public:
    virtual ~CopiaMotor() = default;
    virtual void campo(int64_t valor) = 0;
    virtual void campo(double valor) = 0;
    virtual void campo(std::string_view valor) = 0;
    virtual void campo_nulo() = 0;
    virtual void fin_fila() = 0;
    virtual int64_t terminar() = 0;
};

namespace {

// One prepared insert, its parameters bound in order and run at the end of each row.
class CopiaInsercion : public CopiaMotor {
public:
    CopiaInsercion(std::unique_ptr<SentenciaMotor> insercion, int columnas)
        : insercion_(std::move(insercion)), columnas_(columnas) {}
    void campo(int64_t valor) override { insercion_->enlazar(siguiente(), valor); }
    void campo(double valor) override { insercion_->enlazar(siguiente(), valor); }
    void campo(std::string_view valor) override { insercion_->enlazar(siguiente(), valor); }
    void campo_nulo() override { insercion_->enlazar_nulo(siguiente()); }
    void fin_fila() override {
        if (n_ != columnas_) throw std::logic_error("copia: fila con " + std::to_string(n_) + " campos");
        filas_ += insercion_->ejecutar();
        n_ = 0;
    }
    int64_t terminar() override { return filas_; }

private:
    int siguiente() {
        if (n_ == columnas_) throw std::logic_error("copia: campo de más en la fila");
        return ++n_;
    }
    std::unique_ptr<SentenciaMotor> insercion_;
    int columnas_;
    int n_ = 0;
    int64_t filas_ = 0;
};

}  // namespace

std::unique_ptr<CopiaMotor> ConexionMotor::copiar(const char* sql, int columnas) {
    return std::make_unique<CopiaInsercion>(preparar(sql), columnas);
}

#ifdef QUENTARO_CON_POSTGRESQL
namespace {

// COPY's text format: fields split by tabs, rows ended by newlines, \N for NULL, and a backslash
// before any backslash, tab, newline or carriage return inside a text. Sent in blocks.
class CopiaPg : public CopiaMotor {
public:
    CopiaPg(PGconn* c, const char* sql, int columnas) : c_(c), columnas_(columnas) {
        ResultadoPg r{exec(c_, sql)};
        if (PQresultStatus(r.r) != PGRES_COPY_IN) lanzar(c_, r.r);
        abierta_ = true;
        bloque_.reserve(BLOQUE + 4096);
    }
    ~CopiaPg() override {
        if (!abierta_) return;
        // The server refuses the whole statement; its result is read so the connection can go on.
        PQputCopyEnd(c_, "carga abandonada");
        while (PGresult* r = PQgetResult(c_)) PQclear(r);
    }

    void campo(int64_t valor) override {
        char buf[24];
        const auto fin = std::to_chars(buf, buf + sizeof buf, valor).ptr;
        separar();
        bloque_.append(buf, fin);
    }
    void campo(double valor) override {
        char buf[32];
        const auto fin = std::to_chars(buf, buf + sizeof buf, valor).ptr;
        separar();
        bloque_.append(buf, fin);
    }
    void campo(std::string_view valor) override {
        separar();
        if (valor.find_first_of("\\\t\n\r") == std::string_view::npos) {
            bloque_.append(valor);
            return;
        }
        for (const char ch : valor) {
            switch (ch) {
                case '\\':
                    bloque_ += "\\\\";
                    break;
                case '\t':
                    bloque_ += "\\t";
                    break;
                case '\n':
                    bloque_ += "\\n";
                    break;
                case '\r':
                    bloque_ += "\\r";
                    break;
                default:
                    bloque_ += ch;
            }
        }
    }
    void campo_nulo() override {
        separar();
        bloque_ += "\\N";
    }
    void fin_fila() override {
        if (n_ != columnas_) throw std::logic_error("copia: fila con " + std::to_string(n_) + " campos");
        bloque_ += '\n';
        n_ = 0;
        if (bloque_.size() >= BLOQUE) enviar();
    }
    int64_t terminar() override {
        if (n_ != 0) throw std::logic_error("copia: fila sin terminar");
        enviar();
        abierta_ = false;
        if (PQputCopyEnd(c_, nullptr) != 1) lanzar(c_, nullptr);
        ResultadoPg r{respuesta(c_, 1, "")};
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK) lanzar(c_, r.r);
        const char* filas = PQcmdTuples(r.r);
        return *filas ? std::strtoll(filas, nullptr, 10) : 0;
    }

private:
    static constexpr size_t BLOQUE = 256 * 1024;
    void separar() {
        if (n_ == columnas_) throw std::logic_error("copia: campo de más en la fila");
        if (n_++ > 0) bloque_ += '\t';
    }
    void enviar() {
        if (bloque_.empty()) return;
        if (PQputCopyData(c_, bloque_.data(), static_cast<int>(bloque_.size())) != 1) lanzar(c_, nullptr);
        bloque_.clear();
    }

    PGconn* c_;
    int columnas_;
    int n_ = 0;
    bool abierta_ = false;
    std::string bloque_;
};

std::unique_ptr<CopiaMotor> ConexionPg::copiar(const char* sql, int columnas) {
    return std::make_unique<CopiaPg>(c_, sql, columnas);
}

}  // namespace
#endif

Copia::Copia(std::unique_ptr<CopiaMotor> motor) : m_(std::move(motor)) {}
Copia::~Copia() = default;
Copia::Copia(Copia&&) noexcept = default;
Copia& Copia::operator=(Copia&&) noexcept = default;
Copia& Copia::campo(int64_t valor) {
    m_->campo(valor);
    return *this;
}
Copia& Copia::campo(double valor) {
    m_->campo(valor);
    return *this;
}
Copia& Copia::campo(std::string_view valor) {
    m_->campo(valor);
    return *this;
}
Copia& Copia::campo(const QString& valor) {
    const QByteArray utf8 = valor.toUtf8();
    m_->campo(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
    return *this;
}
Copia& Copia::campo_nulo() {
    m_->campo_nulo();
    return *this;
}
void Copia::fin_fila() { m_->fin_fila(); }
int64_t Copia::terminar() { return m_->terminar(); }

Copia Conexion::copiar(const Sql& sql, int columnas) {
    return Copia(m_->copiar(sql.para(m_->motor()), columnas));
}

// ---- end of bulk load ----
