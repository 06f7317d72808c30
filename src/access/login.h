#pragma once
// The check behind the login window.

#include <QString>

class Conexion;

// True when a user of exactly that name exists and its stored hash is the hash of `contrasena`.
// Both are compared as given (the window trims them first). Throws on a database failure.
bool credenciales_validas(Conexion& db, const QString& usuario, const QString& contrasena);
bool credenciales_validas(const QString& usuario, const QString& contrasena);  // on ventas.db
