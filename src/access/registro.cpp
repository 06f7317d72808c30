/*
 * Creates the first administrator along one of two routes, chosen by the database engine and the
 * login mode: a call to the server's own user creation, or a plain insert into usuarios. Both trim
 * name and password and give the same role and initial permissions.
 */
#include "access/registro.h"

#include "store/almacen.h"
#include "store/contrasenas.h"
#include "store/database.h"
#include "store/permisos.h"
#include "store/roles_servidor.h"

void registrar_administrador(Conexion& db, const QString& usuario, const QString& contrasena) {
    // This route hands over the password itself; the insert below stores only its Argon2id hash.
    if (db.motor() == Motor::PostgreSQL && roles_servidor::por_usuario()) {
        // At the door: the server makes the first user and its login, and refuses once one exists.
        roles_servidor::alta_usuario(db, usuario.trimmed(), contrasena.trimmed(), QStringLiteral("Administrador"),
                                     escribir_permisos(permisos_administrador_inicial()));
        return;
    }
    Sentencia insercion =
        db.preparar(Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ($1, $2, $3, $4)"));
    insercion.enlazar(1, usuario.trimmed())
        .enlazar(2, hash_contrasena_argon2id(contrasena.trimmed()))
        .enlazar(3, "Administrador")
        .enlazar(4, escribir_permisos(permisos_administrador_inicial()));
    insercion.ejecutar();
}

// Opens a connection for this one registration and lets exceptions through to the window.
void registrar_administrador(const QString& usuario, const QString& contrasena) {
    Conexion db = abrir_almacen();
    registrar_administrador(db, usuario, contrasena);
}
