#include "access/recuperar_acceso.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "access/clave_maestra.h"
#include "store/almacen.h"
#include "store/contrasenas.h"
#include "store/database.h"
#include "store/intentos_login.h"
#include "ui/dialogos.h"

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
    // One statement: the administrator is the lowest id at the moment of the change, even when
    // another till adds or removes users meanwhile.
    Sentencia cambio =
        db.preparar(Sql("UPDATE usuarios SET contrasena = $1 WHERE id = (SELECT MIN(id) FROM usuarios)"));
    cambio.enlazar(1, hash_contrasena_argon2id(nueva_contrasena));
    if (cambio.ejecutar() == 0) throw std::runtime_error("No se encontró el administrador principal");
    olvidar_intentos_administrador(db);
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

QString regenerar_clave_maestra(QWidget* padre) {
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
    mostrar_info(padre, QStringLiteral("Clave maestra renovada"),
                 QStringLiteral(
                     "Por seguridad, la clave maestra ha sido renovada.\n\nLa nueva clave se guardó en:\n%1")
                     .arg(QDir::toNativeSeparators(ruta)));
    return ruta;
}

void recuperar_admin(QWidget* root) {
    const std::optional<QString> clave =
        dialogos().pedir_texto_oculto(root, QStringLiteral("Recuperar contraseña"),
                                      QStringLiteral("Ingrese la clave maestra para recuperar el acceso:"));
    if (!clave) return;
    if (clave->trimmed().isEmpty()) {
        mostrar_advertencia(root, QStringLiteral("Error"), QStringLiteral("Debe ingresar la clave maestra."));
        return;
    }
    QString ruta;
    try {
        // Checked as typed: a blank around the key makes it a different key.
        if (!verificar_clave_maestra(*clave)) {
            mostrar_error(root, QStringLiteral("Error"), QStringLiteral("Clave maestra incorrecta."));
            return;
        }
        const std::optional<QString> nueva = dialogos().pedir_texto_oculto(
            root, QStringLiteral("Nueva contraseña"),
            QStringLiteral("Ingrese la nueva contraseña para el admin principal:"));
        if (!nueva || nueva->trimmed().isEmpty()) {
            mostrar_advertencia(root, QStringLiteral("Error"),
                                QStringLiteral("Debe ingresar una contraseña válida."));
            return;
        }
        cambiar_contrasena_admin(nueva->trimmed());
        ruta = regenerar_clave_maestra(root);
    } catch (const std::exception&) {
        // Database and file failures end the flow quietly; what was committed stays.
        return;
    }
    mostrar_info(root, QStringLiteral("Éxito"), texto_recuperacion_exitosa(ruta));
}

QString texto_recuperacion_exitosa(const QString& ruta_clave) {
    // On a server the key file is on this till's disk, not on the others'.
    const QString donde = almacen_en_servidor()
                              ? QStringLiteral("La nueva clave maestra se guardó en esta caja (%1), en:\n%2")
                                    .arg(nombre_caja(), QDir::toNativeSeparators(ruta_clave))
                              : QStringLiteral("La nueva clave maestra se guardó en:\n%1")
                                    .arg(QDir::toNativeSeparators(ruta_clave));
    return QStringLiteral("Contraseña del administrador actualizada correctamente.\n\nLa clave maestra anterior "
                          "ha sido invalidada.\n\n") +
           donde;
}
