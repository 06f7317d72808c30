#pragma once
// Each user of a shop on the server is a login role of its own; the permission flags are group roles
// of the shop, and what only the administrator may do goes through functions that run as the
// tables' owner (resources/roles_servidor.sql, compiled in). Before a login the till knows no
// user's password: it reaches the server as the door's role, which may only run the login screen's
// functions (whether a name exists and its role, the wait after failed attempts, the first
// administrator, the master key's recovery, a moved user's first login).

#include <QString>
#include <string>

class Conexion;

namespace roles_servidor {

// The rights file's text; run by the tables' owner after the schema (preparar does).
const char* texto_sql();
// Roles, rights, functions and triggers on the server `dueno` is connected to as the tables' owner
// (it needs CREATEROLE), in one transaction. May run again.
void preparar(Conexion& dueno);
// Whether the server has them (a server prepared before per-user logins has not).
bool preparado(Conexion& db);

inline constexpr const char* PORTERO = "quentaro_portero";
// Not a secret: the role may only run the door's functions.
inline constexpr const char* CLAVE_PORTERO = "quentaro_portero";

// `cadena` signed in as `rol` with `clave` (libpq takes the last of a repeated key).
std::string cadena_como(const std::string& cadena, const std::string& rol, const QString& clave);
std::string cadena_portero(const std::string& cadena);

// The login role that `nombre` signs in as on this server.
std::string rol_de(Conexion& db, const QString& nombre);

enum class EstadoUsuario { SinUsuario, SinClave, Listo };
struct Puerta {
    EstadoUsuario estado;
    std::string rol;
};
Puerta estado_usuario(Conexion& portero, const QString& nombre);

// ---- what the program calls, as the signed-in user (or at the door where said) ----
// A new user with its server password; on an empty shop at the door (the first administrator).
qint64 alta_usuario(Conexion& db, const QString& nombre, const QString& clave, const QString& rol,
                    const QString& permisos);
// Rights, and the password when `clave` is not empty; false when the user is gone.
bool cambio_usuario(Conexion& db, qint64 id, const QString& clave, const QString& rol, const QString& permisos);
bool baja_usuario(Conexion& db, qint64 id);
void cambiar_mi_clave(Conexion& db, const QString& clave);
// At the door: the administrator's name when the master key was right, else empty.
QString recuperar_acceso(Conexion& portero, const QString& clave_maestra, const QString& clave_nueva,
                         const QString& hash_clave_maestra_nueva);
// At the door: a user moved from ventas.db signs in the first time with the old password.
bool activar_importado(Conexion& portero, const QString& nombre, const QString& clave);

}  // namespace roles_servidor
