// The program's tables on a PostgreSQL server, from resources/esquema_postgresql.sql: the same file
// the server set-up script gives to psql.
#include <QFile>

#include "store/almacen.h"

// Outside any namespace: the resource's initialiser is a global function.
static QByteArray texto_esquema() {
    Q_INIT_RESOURCE(esquema);
    QFile archivo(QStringLiteral(":/esquema/postgresql.sql"));
    if (!archivo.open(QIODevice::ReadOnly)) throw std::logic_error("falta el esquema de PostgreSQL en el programa");
    return archivo.readAll();
}

void crear_esquema_postgresql(Conexion& conexion) {
    if (conexion.motor() != Motor::PostgreSQL)
        throw std::logic_error("crear_esquema_postgresql: la conexión no es de PostgreSQL");
    const QByteArray texto = texto_esquema();
    Transaccion transaccion(conexion);
    // Several statements in one text: the server runs them in order, stopping at the first failure.
    conexion.ejecutar(Sql("", texto.constData()));
    transaccion.confirmar();
}
