#include "access/recuperar_acceso.h"

#include <QFile>
#include <stdexcept>

#include "access/clave_maestra.h"
#include "store/almacen.h"
#include "store/contrasenas.h"
#include "store/database.h"
#include "store/intentos_login.h"
#include "store/registro_operaciones.h"

bool verificar_clave_maestra(Conexion& db, const QString& clave_ingresada) {
    Sentencia consulta = db.preparar(Sql("SELECT clave_maestra_hash FROM config ORDER BY id LIMIT 1"));
    if (!consulta.paso()) return false;
    return consulta.qtexto(0) == hash_clave_maestra(clave_ingresada);
}

bool verificar_clave_maestra(const QString& clave_ingresada) {
    Conexion db = abrir_almacen();
    return verificar_clave_maestra(db, clave_ingresada);
}

void cambiar_contrasena_admin(Conexion& db, const QString& nueva_contrasena) {
    const QString hash = hash_contrasena_argon2id(nueva_contrasena);
    // The administrator is the lowest id at the moment of the change; its row stays locked until
    // commit, so another till cannot remove it in between.
    Transaccion transaccion(db);
    Sentencia admin = db.preparar(Sql("SELECT id, usuario FROM usuarios ORDER BY id LIMIT 1",
                                      "SELECT id, usuario FROM usuarios ORDER BY id LIMIT 1 FOR UPDATE"));
    if (!admin.paso()) throw std::runtime_error("No se encontró el administrador principal");
    const int64_t id = admin.entero(0);
    const QString nombre = admin.qtexto(1);
    admin.reiniciar();
    Sentencia cambio = db.preparar(Sql("UPDATE usuarios SET contrasena = $1 WHERE id = $2"));
    cambio.enlazar(1, hash).enlazar(2, id);
    if (cambio.ejecutar() == 0) throw std::runtime_error("No se encontró el administrador principal");
    olvidar_intentos_administrador(db);
    registrar_operacion(db, {accion::RECUPERAR_ACCESO, nombre, {}, {}, QJsonObject{{"usuario", nombre}}});
    transaccion.confirmar();
}

void cambiar_contrasena_admin(const QString& nueva_contrasena) {
    Conexion db = abrir_almacen();
    cambiar_contrasena_admin(db, nueva_contrasena);
}

void guardar_hash_clave_maestra(Conexion& db, const QString& hash) {
    Transaccion transaccion(db);
    Sentencia cambio = db.preparar(Sql("UPDATE config SET clave_maestra_hash = $1"));
    cambio.enlazar(1, hash);
    if (cambio.ejecutar() == 0) {
        Sentencia insercion = db.preparar(Sql("INSERT INTO config (clave_maestra_hash) VALUES ($1)"));
        insercion.enlazar(1, hash);
        insercion.ejecutar();
    }
    transaccion.confirmar();
}

QString renovar_clave_maestra() {
    const QString clave = nueva_clave_maestra();
    // The file first: if it cannot be written, the old key keeps working instead of a key nobody has.
    const QString ruta = escribir_archivo_clave(clave, LINEA_CLAVE_RENOVADA);
    try {
        Conexion db = abrir_almacen();
        guardar_hash_clave_maestra(db, hash_clave_maestra(clave));
    } catch (...) {
        // The old key is still the valid one; a file with a key that opens nothing would only mislead.
        QFile::remove(ruta);
        throw;
    }
    return ruta;
}
