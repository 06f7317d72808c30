/*
 * Looks up the stored password hash by user name and leaves the comparison to contrasena_coincide;
 * the overload without a connection opens one just for that check.
 */
#include "access/login.h"

#include "store/almacen.h"
#include "store/contrasenas.h"
#include "store/database.h"

bool credenciales_validas(Conexion& db, const QString& usuario, const QString& contrasena) {
    Sentencia consulta = db.preparar(Sql("SELECT contrasena FROM usuarios WHERE usuario = $1"));
    consulta.enlazar(1, usuario);
    if (!consulta.paso()) return false;
    return contrasena_coincide(consulta.qtexto(0), contrasena);
}

bool credenciales_validas(const QString& usuario, const QString& contrasena) {
    Conexion db = abrir_almacen();
    return credenciales_validas(db, usuario, contrasena);
}
