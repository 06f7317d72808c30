#pragma once
// The check behind the login window.

#include <QString>

class Conexion;

// True when a user of exactly that name exists and its stored hash (either form, store/contrasenas.h)
// is one of `contrasena`. Both are taken as given (the window trims them first). A bare check: no
// wait, no count and no upgrade, which the window's login does (comprobar_login). Throws on a
// database failure.
bool credenciales_validas(Conexion& db, const QString& usuario, const QString& contrasena);
bool credenciales_validas(const QString& usuario, const QString& contrasena);  // on ventas.db
