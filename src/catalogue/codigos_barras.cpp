#include "catalogue/codigos_barras.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QRegularExpression>

#include "store/database.h"

namespace {

bool falta_tabla(const SQLite::Exception& e) {
    return QString::fromUtf8(e.what()).startsWith(QStringLiteral("no such table: codigos_barras"));
}

}  // namespace

std::optional<QString> normalizar_codigo(const QString& texto) {
    const QString codigo = texto.trimmed();
    if (codigo.isEmpty()) return std::nullopt;
    for (QChar c : codigo)
        if (c.isSpace()) return std::nullopt;
    return codigo;
}

QStringList separar_codigos(const QString& texto) {
    static const QRegularExpression blancos(QStringLiteral("\\s+"));
    return texto.split(blancos, Qt::SkipEmptyParts);
}

std::optional<ProductoDeCodigo> producto_de_codigo(SQLite::Database& db, const QString& codigo) {
    try {
        SQLite::Statement consulta(
            db,
            "SELECT p.id, p.nombre, p.precio, p.stock FROM codigos_barras c JOIN productos p "
            "ON p.id = c.producto_id WHERE c.codigo = ?");
        consulta.bind(1, codigo.toStdString());
        if (!consulta.executeStep()) return std::nullopt;
        return ProductoDeCodigo{consulta.getColumn(0).getInt64(), texto_columna(consulta.getColumn(1)),
                                consulta.getColumn(2).getDouble(), consulta.getColumn(3).getInt64()};
    } catch (const SQLite::Exception& e) {
        // A file from before barcodes holds none.
        if (falta_tabla(e)) return std::nullopt;
        throw;
    }
}

std::optional<ProductoDeCodigo> producto_de_codigo(const QString& codigo) {
    SQLite::Database db = conectar_db();
    return producto_de_codigo(db, codigo);
}

QStringList leer_codigos(qint64 producto_id) {
    SQLite::Database db = conectar_db();
    QStringList codigos;
    try {
        SQLite::Statement consulta(db,
                                   "SELECT codigo FROM codigos_barras WHERE producto_id = ? ORDER BY codigo");
        consulta.bind(1, static_cast<int64_t>(producto_id));
        while (consulta.executeStep()) codigos << texto_columna(consulta.getColumn(0));
    } catch (const SQLite::Exception& e) {
        if (!falta_tabla(e)) throw;
    }
    return codigos;
}

ResultadoCodigo asignar_codigo(SQLite::Database& db, qint64 producto_id, const QString& codigo) {
    crear_tabla_codigos(db);
    SQLite::Statement existe(db, "SELECT 1 FROM productos WHERE id = ?");
    existe.bind(1, static_cast<int64_t>(producto_id));
    if (!existe.executeStep()) return {ResultadoCodigo::Estado::ProductoInexistente, {}};
    const std::string codigo8 = codigo.toStdString();
    SQLite::Statement dueno(
        db,
        "SELECT c.producto_id, p.nombre FROM codigos_barras c LEFT JOIN productos p ON p.id = c.producto_id "
        "WHERE c.codigo = ?");
    dueno.bind(1, codigo8);
    if (dueno.executeStep()) {
        const qint64 actual = dueno.getColumn(0).getInt64();
        if (actual == producto_id) return {ResultadoCodigo::Estado::YaEraSuyo, {}};
        if (!dueno.getColumn(1).isNull())
            return {ResultadoCodigo::Estado::DeOtroProducto, texto_columna(dueno.getColumn(1))};
    }
    dueno.reset();
    SQLite::Statement alta(db, "INSERT OR REPLACE INTO codigos_barras (codigo, producto_id) VALUES (?, ?)");
    alta.bind(1, codigo8);
    alta.bind(2, static_cast<int64_t>(producto_id));
    alta.exec();
    return {ResultadoCodigo::Estado::Agregado, {}};
}

ResultadoCodigo agregar_codigo(qint64 producto_id, const QString& codigo) {
    SQLite::Database db = conectar_db();
    SQLite::Transaction transaccion(db, SQLite::TransactionBehavior::IMMEDIATE);
    const ResultadoCodigo resultado = asignar_codigo(db, producto_id, codigo);
    transaccion.commit();
    return resultado;
}

bool quitar_codigo(qint64 producto_id, const QString& codigo) {
    SQLite::Database db = conectar_db();
    SQLite::Transaction transaccion(db);
    crear_tabla_codigos(db);
    SQLite::Statement borrado(db, "DELETE FROM codigos_barras WHERE codigo = ? AND producto_id = ?");
    borrado.bind(1, codigo.toStdString());
    borrado.bind(2, static_cast<int64_t>(producto_id));
    const bool quitado = borrado.exec() > 0;
    transaccion.commit();
    return quitado;
}
