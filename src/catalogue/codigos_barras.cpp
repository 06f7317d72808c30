/*
 * Finds, lists, gives out and takes away product barcodes, with SQL that runs on either engine.
 * Functions that receive a connection work inside whatever the caller has open, and the others
 * open their own. Giving out a code checks its holder and then writes, so agregar_codigo reserves
 * the catalogue before asignar_codigo looks. The reads treat a missing codes table on SQLite as
 * holding no codes, while the writes call asegurar_tabla_codigos first.
 */
#include "catalogue/codigos_barras.h"

#include <QRegularExpression>

#include "store/almacen.h"
#include "store/esquema.h"

namespace {

// A file from before barcodes has no codes table: it holds no codes.
bool falta_tabla(Conexion& db, const std::exception& e) {
    // The table is recognised by the start of SQLite's message, so errors about any other table,
    // and every error on the server, return false and are thrown on by the callers.
    return db.motor() == Motor::SQLite &&
           QString::fromUtf8(e.what()).startsWith(QStringLiteral("no such table: codigos_barras"));
}

// The lock lasts until the transaction ends, by commit or rollback, so nothing releases it by
// hand. It holds back only those who ask for the same key.
const Sql SQL_RESERVAR_CATALOGO{"", "SELECT pg_advisory_xact_lock(7317002)"};

// The inner join drops a code whose product is gone, which makes it read as free.
const Sql SQL_PRODUCTO_DE_CODIGO{
    "SELECT p.id, p.nombre, p.precio, p.stock FROM codigos_barras c JOIN productos p "
    "ON p.id = c.producto_id WHERE c.codigo = $1"};
const Sql SQL_CODIGOS_DE{"SELECT codigo FROM codigos_barras WHERE producto_id = $1 ORDER BY codigo"};
const Sql SQL_EXISTE{"SELECT 1 FROM productos WHERE id = $1"};
// The left join keeps such a code, with a NULL name, so asignar_codigo can tell a leftover from a
// code in use.
const Sql SQL_DUENO{
    "SELECT c.producto_id, p.nombre FROM codigos_barras c LEFT JOIN productos p ON p.id = c.producto_id "
    "WHERE c.codigo = $1"};
const Sql SQL_DAR_CODIGO{"INSERT OR REPLACE INTO codigos_barras (codigo, producto_id) VALUES ($1, $2)",
                         "INSERT INTO codigos_barras (codigo, producto_id) VALUES ($1, $2) "
                         "ON CONFLICT (codigo) DO UPDATE SET producto_id = EXCLUDED.producto_id"};
// Matching the product as well keeps one product from removing another's code.
const Sql SQL_QUITAR{"DELETE FROM codigos_barras WHERE codigo = $1 AND producto_id = $2"};

}  // namespace

// Needs an open transaction: outside one, the server would drop the lock as soon as this statement
// ended.
void reservar_catalogo(Conexion& db) { db.ejecutar(SQL_RESERVAR_CATALOGO); }

void asegurar_tabla_codigos(Conexion& db) {
    if (db.motor() != Motor::SQLite) return;
    const esquema::Tabla& codigos = *esquema::tabla("codigos_barras");
    db.ejecutar(Sql(esquema::crear_tabla_sqlite(codigos).c_str()));
    for (const esquema::Indice& indice : codigos.indices) db.ejecutar(Sql(esquema::crear_indice(codigos, indice).c_str()));
}

// " 7501 " becomes "7501", while "75 01" gives nullopt instead of being joined or split.
std::optional<QString> normalizar_codigo(const QString& texto) {
    const QString codigo = texto.trimmed();
    if (codigo.isEmpty()) return std::nullopt;
    for (QChar c : codigo)
        if (c.isSpace()) return std::nullopt;
    return codigo;
}

// "  12  34 " gives "12" and "34"; a text of blanks alone gives an empty list.
QStringList separar_codigos(const QString& texto) {
    static const QRegularExpression blancos(QStringLiteral("\\s+"));
    return texto.split(blancos, Qt::SkipEmptyParts);
}

std::optional<ProductoDeCodigo> producto_de_codigo(Conexion& db, const QString& codigo) {
    try {
        // Prepared inside the try because SQLite reports a missing table when it compiles the
        // statement.
        Sentencia consulta = db.preparar(SQL_PRODUCTO_DE_CODIGO);
        consulta.enlazar(1, codigo);
        if (!consulta.paso()) return std::nullopt;
        return ProductoDeCodigo{consulta.entero(0), consulta.qtexto(1), consulta.real(2), consulta.entero(3)};
    } catch (const std::exception& e) {
        if (falta_tabla(db, e)) return std::nullopt;
        throw;
    }
}

std::optional<ProductoDeCodigo> producto_de_codigo(const QString& codigo) {
    Conexion db = abrir_almacen();
    return producto_de_codigo(db, codigo);
}

QStringList leer_codigos(qint64 producto_id) {
    Conexion db = abrir_almacen();
    QStringList codigos;
    try {
        Sentencia consulta = db.preparar(SQL_CODIGOS_DE);
        consulta.enlazar(1, static_cast<int64_t>(producto_id));
        while (consulta.paso()) codigos << consulta.qtexto(0);
    } catch (const std::exception& e) {
        if (!falta_tabla(db, e)) throw;
    }
    return codigos;
}

ResultadoCodigo asignar_codigo(Conexion& db, qint64 producto_id, const QString& codigo) {
    asegurar_tabla_codigos(db);
    Sentencia existe = db.preparar(SQL_EXISTE);
    existe.enlazar(1, static_cast<int64_t>(producto_id));
    if (!existe.paso()) return {ResultadoCodigo::Estado::ProductoInexistente, {}};
    Sentencia dueno = db.preparar(SQL_DUENO);
    dueno.enlazar(1, codigo);
    if (dueno.paso()) {
        const qint64 actual = dueno.entero(0);
        if (actual == producto_id) return {ResultadoCodigo::Estado::YaEraSuyo, {}};
        // A name means the holder still exists. A NULL name falls through, and the upsert below
        // moves the code to the new product.
        if (!dueno.nulo(1)) return {ResultadoCodigo::Estado::DeOtroProducto, dueno.qtexto(1)};
    }
    // Ends the read on the codes table before the same connection writes to it.
    dueno.reiniciar();
    Sentencia alta = db.preparar(SQL_DAR_CODIGO);
    alta.enlazar(1, codigo).enlazar(2, static_cast<int64_t>(producto_id));
    alta.ejecutar();
    return {ResultadoCodigo::Estado::Agregado, {}};
}

ResultadoCodigo agregar_codigo(qint64 producto_id, const QString& codigo) {
    Conexion db = abrir_almacen();
    Transaccion transaccion(db);
    reservar_catalogo(db);
    const ResultadoCodigo resultado = asignar_codigo(db, producto_id, codigo);
    // Refusals are committed too, which ends the reservation.
    transaccion.confirmar();
    return resultado;
}

bool quitar_codigo(qint64 producto_id, const QString& codigo) {
    Conexion db = abrir_almacen();
    Transaccion transaccion(db);
    asegurar_tabla_codigos(db);
    Sentencia borrado = db.preparar(SQL_QUITAR);
    borrado.enlazar(1, codigo).enlazar(2, static_cast<int64_t>(producto_id));
    // No deleted row means the product did not hold that code.
    const bool quitado = borrado.ejecutar() > 0;
    transaccion.confirmar();
    return quitado;
}
