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
//   sslmode = require           # prefer (the default): TLS whenever the server offers it
//   caja = Caja 2               # this till's name for its sessions (not libpq's; default: the host name)
//   clave_portero = …           # the door role's password, when servidor-preparar was given one
//
// Without `user` (and without `service`) each user signs in as its own login role with the password
// typed at the login window (store/roles_servidor.h). With `user = caja1` the till keeps the earlier
// way, one role for every till. A password is never written here: that role's comes from libpq's
// password file (.pgpass, or %APPDATA%\postgresql\pgpass.conf on Windows).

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
    // The door role's password (`clave_portero`), when the server was prepared with one of its own;
    // empty: the default one. Not a secret (the door may only run the login's functions), never part
    // of the connection string.
    QString clave_portero;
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
