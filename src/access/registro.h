#pragma once
// The first user's record, written by the registration window.

#include <QString>

class Conexion;

// Inserts the first administrator: trimmed name, hash of the trimmed password, every initial flag.
// Throws on failure; a taken name fails on the unique column (es_clave_repetida). Without a
// connection, on ventas.db.
void registrar_administrador(Conexion& db, const QString& usuario, const QString& contrasena);
void registrar_administrador(const QString& usuario, const QString& contrasena);
