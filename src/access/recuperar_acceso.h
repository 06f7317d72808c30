#pragma once

#include "store/permisos.h"
// Reset of the administrator's password with the master key, which is renewed after each use.

#include <QString>
#include <optional>

class Conexion;

// The key exactly as typed against the stored hash; false when no key is stored.
bool verificar_clave_maestra(const QString& clave_ingresada);
bool verificar_clave_maestra(Conexion& db, const QString& clave_ingresada);
// Stores the hash of the password as given. Throws "No se encontró el administrador principal"
// when there is no user.
void cambiar_contrasena_admin(const QString& nueva_contrasena);
void cambiar_contrasena_admin(Conexion& db, const QString& nueva_contrasena);
// Replaces the stored key hash (inserts it when none is stored), in one transaction.
void guardar_hash_clave_maestra(Conexion& db, const QString& hash);
// New key: its file first, then its hash in place of the old one. Returns the file's path. Throws
// when the file cannot be written (the old key stays valid).
QString renovar_clave_maestra();
// On a server with per-user logins, at the door, all at once: the key is checked on the server, the
// administrator's server password set there and the key renewed (its file first, on this till).
// Returns the new key file's path; throws when the key is wrong or the file cannot be written.
QString recuperar_acceso_en_servidor(const QString& clave_maestra, const QString& nueva_contrasena);
