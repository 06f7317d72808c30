#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "store/permisos.h"

class Conexion;
class QWidget;

// The users window, for the administrator only; nullptr when refused.
QWidget* ventana_usuarios(const QString& usuario_actual);

// Database work of the users window, on either engine. Each change is logged in the operations log
// in its own transaction, with `hecho_por` (the administrator at the window) as its user. Each call without a connection opens and
// closes its own to the store and throws the engine's error on a database failure (SQLite::Exception
// on ventas.db, ErrorPostgres on a server).

struct FilaUsuario {
    long long id;
    QString usuario;
    QString rol;
};

struct DatosUsuario {
    QString usuario;
    QString rol;
    QString permisos;  // stored JSON text; empty when NULL
};

// Every user in id order.
std::vector<FilaUsuario> listar_usuarios(Conexion& db);
std::vector<FilaUsuario> listar_usuarios();
std::optional<DatosUsuario> leer_usuario(Conexion& db, long long id);
std::optional<DatosUsuario> leer_usuario(long long id);

// Only ASCII letters and digits, at least one.
bool nombre_usuario_valido(const QString& usuario);

enum class ResultadoAlta { Creado, NombreRepetido, YaExiste };

// Adds a user with the hash of `contrasena`. A name equal to a stored one in any letter case is
// refused (NombreRepetido); the first user of an empty table becomes the administrator with the
// default map whatever role and map were given. YaExiste: the unique constraint refused the name.
// Two tills adding at once are serialised, so the second sees the first's name.
ResultadoAlta registrar_usuario(Conexion& db, const QString& usuario, const QString& contrasena,
                                const QString& rol, const MapaPermisos& mapa, const QString& hecho_por = QString());
ResultadoAlta registrar_usuario(const QString& usuario, const QString& contrasena, const QString& rol,
                                const MapaPermisos& mapa, const QString& hecho_por = QString());

// Updates the user whose name is exactly `usuario`: role, map and, when `contrasena` is not
// empty, the password. False when no user has that name.
bool actualizar_usuario(Conexion& db, const QString& usuario, const QString& contrasena, const QString& rol,
                        const MapaPermisos& mapa, const QString& hecho_por = QString());
bool actualizar_usuario(const QString& usuario, const QString& contrasena, const QString& rol,
                        const MapaPermisos& mapa, const QString& hecho_por = QString());

void borrar_usuario(Conexion& db, long long id, const QString& hecho_por = QString());
void borrar_usuario(long long id, const QString& hecho_por = QString());
