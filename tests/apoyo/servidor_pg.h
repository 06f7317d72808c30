#pragma once
// A throwaway PostgreSQL cluster for tests and benchmarks: initdb into a temporary folder, the
// server's socket in that folder and a free TCP port on 127.0.0.1, stopped and removed at the end.
// A program killed from outside leaves its folder and server behind: the next cluster started on
// the machine stops and removes those whose owning process is gone.
// PostgreSQL refuses to run as root, so under root the server runs as "nobody".
//
// Or a server already running elsewhere: with QUENTARO_PRUEBAS_SERVIDOR set to a libpq connection
// string without dbname (say "host=127.0.0.1 port=5433 user=quentaro"), compartido() uses it instead
// of starting a cluster; its databases are created there over a connection and dropped at the end.
// The Windows build's tests reach a cluster on the Linux side that way (scripts/windows-check).

#include <memory>
#include <string>
#include <vector>

class ServidorPg {
public:
    // Starts a cluster; throws std::runtime_error with a readable reason (binaries missing,
    // initdb or start failed, with the server's log).
    ServidorPg();
    // Uses the server that libpq reaches with `cadena` (no dbname); throws when the string does not
    // parse. Nothing is started or stopped.
    explicit ServidorPg(const std::string& cadena);
    ~ServidorPg();
    ServidorPg(const ServidorPg&) = delete;
    ServidorPg& operator=(const ServidorPg&) = delete;

    // One server per process, started (or, with QUENTARO_PRUEBAS_SERVIDOR, reached) on first use;
    // detener_compartido stops and removes it, or drops the databases it made on the external one
    // (a test environment calls it at the end of the run, a tool before it returns).
    static ServidorPg& compartido();
    static void detener_compartido();

    // libpq connection strings: through the socket folder, or through TCP on 127.0.0.1 (both the
    // given string on an external server).
    std::string conexion(const std::string& base = "postgres") const;
    std::string conexion_tcp(const std::string& base = "postgres") const;
    // A new empty database with a name unique in this cluster (on an external server, unique among
    // the test programs sharing it).
    std::string base_nueva();
    int puerto() const { return puerto_; }
    // Replaces the cluster's pg_hba.conf with `lineas` and restarts the server on it (a cluster of
    // its own only). Local socket connections stay trusted, so the test can still administer it.
    void autenticacion(const std::string& lineas);
    // The cluster's folder ("" for an external server).
    std::string carpeta() const;
    // Stops the server as a restart does, and starts it again on the same port.
    void parar();
    void arrancar();

    // ---- replication: a primary and its streaming standby ----
    // Makes this cluster a primary that waits for a standby on every commit (synchronous_commit = on,
    // synchronous_standby_names = '*'); restarts it. Its own clusters only.
    void hacer_primario_sincrono();
    // A new cluster made from `primario` by pg_basebackup -R, streaming from it on its own port.
    static std::unique_ptr<ServidorPg> respaldo_de(ServidorPg& primario);
    // pg_ctl promote, waiting until the standby accepts writes.
    void promover();
    // The server's computer dying: SIGKILL to the postmaster and every process of the cluster.
    void matar();
    // The server's computer freezing (SIGSTOP to every process of the cluster) and thawing.
    void congelar();
    void descongelar();
    // A dead or stopped cluster made again as a standby of `primario` (pg_basebackup -R) on its own
    // port, and started; the old primary after a failover.
    void rehacer_como_respaldo_de(ServidorPg& primario);
    // ---- end of replication ----

private:
    ServidorPg(const ServidorPg& primario, int);
    void preparar_carpeta();
    void arrancar_en_puerto_libre();
    void copiar_de(const ServidorPg& primario);
    std::vector<long> procesos() const;
    struct Datos;
    std::unique_ptr<Datos> d_;
    int puerto_ = 0;
    int siguiente_base_ = 0;
};
