#pragma once
// A throwaway PostgreSQL cluster for tests and benchmarks: initdb into a temporary folder, the
// server's socket in that folder and a free TCP port on 127.0.0.1, stopped and removed at the end.
// PostgreSQL refuses to run as root, so under root the server runs as "nobody".

#include <memory>
#include <string>

class ServidorPg {
public:
    // Starts a cluster; throws std::runtime_error with a readable reason (binaries missing,
    // initdb or start failed, with the server's log).
    ServidorPg();
    ~ServidorPg();
    ServidorPg(const ServidorPg&) = delete;
    ServidorPg& operator=(const ServidorPg&) = delete;

    // One cluster per process, started on first use; detener_compartido stops and removes it
    // (a test environment calls it at the end of the run, a tool before it returns).
    static ServidorPg& compartido();
    static void detener_compartido();

    // libpq connection strings: through the socket folder, or through TCP on 127.0.0.1.
    std::string conexion(const std::string& base = "postgres") const;
    std::string conexion_tcp(const std::string& base = "postgres") const;
    // A new empty database with a name unique in this cluster.
    std::string base_nueva();
    int puerto() const { return puerto_; }
    // Stops the server as a restart does, and starts it again on the same port.
    void parar();
    void arrancar();

private:
    struct Datos;
    std::unique_ptr<Datos> d_;
    int puerto_ = 0;
    int siguiente_base_ = 0;
};
