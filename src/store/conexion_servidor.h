#pragma once
// The file that points a till at a shared PostgreSQL server. Without it the program keeps its data
// in ventas.db. One "clave = valor" per line, "#" starts a comment, the keys are libpq's own:
//
//   service = tienda            # a service in pg_service.conf, or:
//   host = 192.168.1.10
//   port = 5432
//   host = 192.168.1.10,192.168.1.11    # or a primary and its standby: the one that takes writes
//   port = 5432,5432                    # is used (target_session_attrs = read-write)
//   dbname = tienda
//   user = caja1
//   sslmode = require           # prefer (the default): TLS whenever the server offers it
//   caja = Caja 2               # this till's name for its sessions (not libpq's; default: the host name)
//
// The password is never written here: libpq reads it from the user's password file (.pgpass,
// or %APPDATA%\postgresql\pgpass.conf on Windows).

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>

inline constexpr const char* ARCHIVO_SERVIDOR = "quentaro-servidor.conf";

// A connection file that cannot be used; the text says why, in Spanish, with the line.
class ErrorConfiguracionServidor : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ConfiguracionServidor {
    QString servicio, host, puerto, base, usuario, sslmode, sslrootcert, espera_conexion;
    QString sesion_buscada;  // target_session_attrs; default read-write when several hosts are named
    QString caja;  // the till's own name; never part of the connection string
    // The libpq connection string, every value quoted as libpq requires. A dead, frozen or cut-off
    // server is given up in bounded time: a connect timeout per host, TCP keepalives and a TCP user
    // timeout are always set.
    std::string cadena_conexion() const;
    // For the footers and the start-up's failure: «tienda» en 192.168.1.10:5432, 192.168.1.11:5432,
    // or the service's name.
    QString descripcion() const;
};

// Reads ARCHIVO_SERVIDOR in `carpeta`; nullopt when there is no such file.
std::optional<ConfiguracionServidor> leer_configuracion_servidor(const QString& carpeta);
// The same over the text of such a file.
ConfiguracionServidor interpretar_configuracion_servidor(const QByteArray& contenido);
