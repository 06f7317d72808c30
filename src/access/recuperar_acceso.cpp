#include "access/recuperar_acceso.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

#include "access/clave_maestra.h"
#include "store/database.h"
#include "ui/dialogos.h"

bool verificar_clave_maestra(const QString& clave_ingresada) {
    SQLite::Database db = conectar_db();
    SQLite::Statement consulta(db, "SELECT clave_maestra_hash FROM config LIMIT 1");
    if (!consulta.executeStep()) return false;
    return texto_columna(consulta.getColumn(0)) == hash_clave_maestra(clave_ingresada);
}


void cambiar_contrasena_admin(const QString& nueva_contrasena) {
    const std::optional<qint64> id = obtener_admin_principal_id();
    if (!id) throw std::runtime_error("No se encontró el administrador principal");
    SQLite::Database db = conectar_db();
    SQLite::Statement cambio(db, "UPDATE usuarios SET contrasena = ? WHERE id = ?");
    cambio.bind(1, hash_contrasena(nueva_contrasena).toStdString());
    cambio.bind(2, static_cast<int64_t>(*id));
    cambio.exec();
}

QString regenerar_clave_maestra(QWidget* padre) {
    const QString clave = nueva_clave_maestra();
    // The file first: if it cannot be written, the old key keeps working instead of a key nobody has.
    const QString ruta = escribir_archivo_clave(clave, LINEA_CLAVE_RENOVADA);
    try {
        SQLite::Database db = conectar_db();
        SQLite::Transaction transaccion(db);
        SQLite::Statement cambio(db, "UPDATE config SET clave_maestra_hash = ?");
        const std::string hash = hash_clave_maestra(clave).toStdString();
        cambio.bind(1, hash);
        if (cambio.exec() == 0) {
            SQLite::Statement insercion(db, "INSERT INTO config (clave_maestra_hash) VALUES (?)");
            insercion.bind(1, hash);
            insercion.exec();
        }
        transaccion.commit();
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
        regenerar_clave_maestra(root);
    } catch (const std::exception&) {
        // Database and file failures end the flow quietly; what was committed stays.
        return;
    }
    mostrar_info(
        root, QStringLiteral("Éxito"),
        QStringLiteral("Contraseña del administrador actualizada correctamente.\n\nLa clave maestra anterior "
                       "ha sido invalidada."));
}
