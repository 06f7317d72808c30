#pragma once
// Each user of a shop on the server is a login role of its own; the permission flags are group roles
// of the shop, and what only the administrator may do goes through functions that run as the
// tables' owner (resources/roles_servidor.sql, compiled in). Before a login the till knows no
// user's password: it reaches the server as the door's role, which may only run the login screen's
// functions (whether a name exists and its role, the wait after failed attempts, the first
// administrator, the master key's recovery, a moved user's first login).

#include <QString>
#include <string>

#include "store/intentos_login.h"

class Conexion;

namespace roles_servidor {

// The rights file's text; run by the tables' owner after the schema (preparar does).
const char* texto_sql();
// Roles, rights, functions and triggers on the server `dueno` is connected to as the tables' owner
// (it needs CREATEROLE), all or nothing. May run again.
void preparar(Conexion& dueno);
// Whether the server has them (a server prepared before per-user logins has not).
bool preparado(Conexion& db);

// ---- the till's mode ----
// A connection file without a user: every user signs in as itself. Until a login the till's store
// (abrir_almacen) is the door; entrar() makes it the user's.
void usar_puerta(const std::string& cadena, const QString& nombre, const QString& clave_portero = {});
// Back to the store as usar_servidor or usar_ventas_db left it, without per-user logins.
void dejar_puerta();
bool por_usuario();

// The login on such a server: the wait after failed attempts (kept on the server for every till),
// the user's own login with the typed password (a user moved from ventas.db is first checked
// against the imported hash, once), a failure recorded. On success the till's store signs in as
// that user until the next login. Throws when the server cannot be reached.
ResultadoLogin entrar(const QString& usuario, const QString& contrasena);

inline constexpr const char* PORTERO = "quentaro_portero";
// The door's password unless the connection file gives another (`clave_portero`, set on the server
// by `servidor-preparar --clave-portero`). Not a secret: the role may only run the door's functions.
inline constexpr const char* CLAVE_PORTERO = "quentaro_portero";

// `cadena` signed in as `rol` with `clave` (libpq takes the last of a repeated key).
std::string cadena_como(const std::string& cadena, const std::string& rol, const QString& clave);
std::string cadena_portero(const std::string& cadena);

// The login role that `nombre` signs in as on this server.
std::string rol_de(Conexion& db, const QString& nombre);

enum class EstadoUsuario { SinClave, Listo };
struct Puerta {
    EstadoUsuario estado;
    std::string rol;
};
Puerta estado_usuario(Conexion& portero, const QString& nombre);

bool hay_usuarios(Conexion& db);
bool hay_clave_maestra(Conexion& db);
// False when another till wrote one first.
bool clave_maestra_inicial(Conexion& db, const QString& hash);
// After a backup's import: every user its login role and groups, the others' removed.
void sincronizar(Conexion& db);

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
