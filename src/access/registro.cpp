#include "access/registro.h"

#include "store/almacen.h"
#include "store/contrasenas.h"
#include "store/database.h"
#include "store/permisos.h"

void registrar_administrador(Conexion& db, const QString& usuario, const QString& contrasena) {
    Sentencia insercion =
        db.preparar(Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ($1, $2, $3, $4)"));
    insercion.enlazar(1, usuario.trimmed())
        .enlazar(2, hash_contrasena_argon2id(contrasena.trimmed()))
        .enlazar(3, "Administrador")
        .enlazar(4, escribir_permisos(permisos_administrador_inicial()));
    insercion.ejecutar();
}

void registrar_administrador(const QString& usuario, const QString& contrasena) {
    Conexion db = abrir_almacen();
    registrar_administrador(db, usuario, contrasena);
}
