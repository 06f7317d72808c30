// The program's tables on a PostgreSQL server, from the one description (store/esquema.cpp): the
// same text scripts/servidor-preparar gives to psql as resources/esquema_postgresql.sql.
#include "store/almacen.h"
#include "store/esquema.h"

void crear_esquema_postgresql(Conexion& conexion) {
    if (conexion.motor() != Motor::PostgreSQL)
        throw std::logic_error("crear_esquema_postgresql: la conexión no es de PostgreSQL");
    static const std::string TEXTO = esquema::texto_postgresql();
    Transaccion transaccion(conexion);
    // Several statements in one text: the server runs them in order, stopping at the first failure.
    conexion.ejecutar(Sql("", TEXTO.c_str()));
    transaccion.confirmar();
}
