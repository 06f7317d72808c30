#include "access/clave_maestra.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <array>
#include <stdexcept>

#include "access/arranque.h"
#include "store/almacen.h"
#include "store/archivos.h"
#include "store/roles_servidor.h"
#include "ui/sistema.h"

namespace {
QString& carpeta_elegida() {
    static QString carpeta;
    return carpeta;
}

#ifdef Q_OS_WIN
const QString SALTO = QStringLiteral("\r\n");
#else
const QString SALTO = QStringLiteral("\n");
#endif

const Sql SQL_HAY_CLAVE{"SELECT COUNT(*) FROM config"};
// BEGIN IMMEDIATE already keeps other writers out on SQLite.
const Sql SQL_CERRAR_CONFIG{"", "LOCK TABLE config IN SHARE ROW EXCLUSIVE MODE"};

bool hay_clave_guardada() {
    Conexion db = abrir_almacen();
    if (roles_servidor::por_usuario()) return roles_servidor::hay_clave_maestra(db);
    return db.entero(SQL_HAY_CLAVE) != 0;
}
}  // namespace

QString carpeta_clave_maestra() { return carpeta_elegida().isEmpty() ? ruta_base() : carpeta_elegida(); }

void establecer_carpeta_clave_maestra(const QString& carpeta) { carpeta_elegida() = carpeta; }

QString nueva_clave_maestra() {
    std::array<quint32, 4> palabras{};
    QRandomGenerator::system()->fillRange(palabras.data(), palabras.size());
    const QByteArray bytes(reinterpret_cast<const char*>(palabras.data()), 16);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString hash_clave_maestra(const QString& clave) {
    return QString::fromLatin1(QCryptographicHash::hash(clave.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString texto_archivo_clave(const QString& clave, const QString& linea_aviso) {
    const QStringList lineas = {QStringLiteral("CLAVE MAESTRA DE RECUPERACIÓN"),
                                QString(32, QLatin1Char('-')),
                                clave,
                                QString(),
                                linea_aviso,
                                QStringLiteral("Guárdela en un lugar seguro.")};
    QString texto;
    for (const QString& linea : lineas) texto += linea + SALTO;
    return texto;
}

QString escribir_archivo_clave(const QString& clave, const QString& linea_aviso) {
    PasoArranque paso("escribir_archivo_clave");
    const QString ruta =
        generar_nombre_archivo_unico(QDir(carpeta_clave_maestra()).absoluteFilePath(NOMBRE_ARCHIVO_CLAVE));
    // Written whole under a temporary name, so a full disk never leaves half a key behind.
    QSaveFile archivo(ruta);
    // For its owner only from its first byte: a key anyone on the computer can read opens the
    // administrator's account to them.
    if (!archivo.open(QIODevice::WriteOnly) ||
        !archivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        archivo.write(texto_archivo_clave(clave, linea_aviso).toUtf8()) < 0 || !archivo.commit()) {
        throw std::runtime_error(QStringLiteral("No se pudo escribir el archivo de la clave maestra %1: %2")
                                     .arg(QDir::toNativeSeparators(ruta), archivo.errorString())
                                     .toStdString());
    }
    return ruta;
}

std::optional<QString> crear_clave_maestra_inicial() {
    if (hay_clave_guardada()) return std::nullopt;
    const QString clave = nueva_clave_maestra();
    // The file comes first: a stored hash whose key nobody holds could never be used.
    const QString ruta = escribir_archivo_clave(clave, LINEA_CLAVE_INICIAL);
    try {
        PasoArranque guardar("guardar_hash_clave");
        Conexion db = abrir_almacen();
        if (roles_servidor::por_usuario()) {
            // At the door: the server's function takes the same lock and writes it only once.
            if (!roles_servidor::clave_maestra_inicial(db, hash_clave_maestra(clave))) {
                QFile::remove(ruta);
                return std::nullopt;
            }
            QFile::setPermissions(ruta, QFileDevice::ReadOwner | QFileDevice::ReadUser);
            return ruta;
        }
        Transaccion transaccion(db);
        // Two tills starting on a new server: the second finds the first one's key and keeps it.
        db.ejecutar(SQL_CERRAR_CONFIG);
        if (db.entero(SQL_HAY_CLAVE) != 0) {
            QFile::remove(ruta);
            return std::nullopt;
        }
        Sentencia insercion = db.preparar(Sql("INSERT INTO config (clave_maestra_hash) VALUES ($1)"));
        insercion.enlazar(1, hash_clave_maestra(clave));
        insercion.ejecutar();
        transaccion.confirmar();
    } catch (...) {
        // Without its hash the file holds a key that opens nothing; the next start writes a new one.
        QFile::remove(ruta);
        throw;
    }
    // A writable key file is still a good key file: a refused permission change is not an error.
    QFile::setPermissions(ruta, QFileDevice::ReadOwner | QFileDevice::ReadUser);
    return ruta;
}
