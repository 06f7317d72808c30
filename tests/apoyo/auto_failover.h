#pragma once
// A throwaway pg_auto_failover formation for tests and benchmarks: a monitor and two PostgreSQL
// nodes (a primary and its synchronous standby) run by pg_autoctl on 127.0.0.1, in a temporary
// folder, as "nobody" under root. The monitor's health checks and the keepers' partition timeout
// are shortened so a dead primary is replaced in seconds, not the half minute of the defaults.
// A test program killed from outside leaves its formation running: the next one started on the
// machine kills those whose owner is gone and removes their folders.

#include <QByteArray>
#include <memory>
#include <string>

class FormacionAutoFailover {
public:
    // Why no formation can be started here ("" when one can): pg_autoctl or PostgreSQL missing.
    static std::string por_que_no();

    // Starts the monitor and the nodes and waits until one is primary and the other secondary;
    // throws std::runtime_error with the logs' tails when that does not happen.
    FormacionAutoFailover();
    ~FormacionAutoFailover();
    FormacionAutoFailover(const FormacionAutoFailover&) = delete;
    FormacionAutoFailover& operator=(const FormacionAutoFailover&) = delete;

    static constexpr int NODOS = 2;
    // The database pg_autoctl made on the primary, and the server's administrator.
    static constexpr const char* BASE = "tienda";
    std::string usuario() const;

    // The tills' connection string: every node, the one that accepts writes.
    std::string cadena() const;
    // The same as the tills' connection file (quentaro-servidor.conf).
    QByteArray archivo_cajas() const;
    // One node's, for reading what it holds.
    std::string cadena_nodo(int nodo) const;
    // The monitor's own answer, "" before it has one (as a technician reads it).
    std::string uri_formacion() const;

    // The node the monitor holds as primary (assigned and reported), or -1.
    int primario() const;
    // Waits until one node is primary and every other its secondary, and returns the primary;
    // throws after `segundos` with the monitor's view.
    int esperar_estable(int segundos = 60) const;
    // The monitor's table of nodes, as `pg_autoctl show state` prints it.
    std::string estado() const;

    // As a power cut: SIGKILL to the node's pg_autoctl, its services and its server.
    void matar(int nodo);
    // pg_autoctl run on the node's folder again: it rejoins as a standby of the new primary.
    void arrancar(int nodo);
    bool vivo(int nodo) const;
    int puerto(int nodo) const;

    std::string carpeta() const;

private:
    struct Datos;
    std::unique_ptr<Datos> d_;
};
