#include "store/database.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QStringList>

#include "store/almacen.h"

namespace {
int espera_bloqueo = 5000;
}  // namespace

int espera_bloqueo_ms() { return espera_bloqueo; }
void establecer_espera_bloqueo_ms(int milisegundos) { espera_bloqueo = milisegundos; }

SQLite::Database conectar_db() {
    return SQLite::Database(DB_NAME, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, espera_bloqueo);
}

QStringList columnas_de_tabla(SQLite::Database& db, const QString& tabla) {
    // PRAGMA arguments cannot be bound; callers pass one of our own fixed table names.
    SQLite::Statement consulta(db, "PRAGMA table_info(" + tabla.toStdString() + ")");
    QStringList nombres;
    while (consulta.executeStep()) nombres << QString::fromStdString(consulta.getColumn(1).getString());
    return nombres;
}

QString texto_columna(const SQLite::Column& columna) {
    if (columna.isNull()) return {};
    return QString::fromStdString(columna.getString());
}

void crear_tablas() {
    SQLite::Database db = conectar_db();
    SQLite::Transaction transaccion(db);
    db.exec(
        "CREATE TABLE IF NOT EXISTS productos ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "nombre TEXT NOT NULL, "
        "precio REAL NOT NULL, "
        "stock INTEGER NOT NULL)");
    db.exec(
        "CREATE TABLE IF NOT EXISTS ventas ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "producto TEXT NOT NULL, "
        "precio_venta REAL NOT NULL, "
        "cantidad INTEGER NOT NULL, "
        "total REAL NOT NULL, "
        "fecha TEXT, "
        "usuario TEXT, "
        "tipo_comprobante TEXT, "
        "numero_comprobante TEXT)");
    // Files made before sales carried a date lack this column; it goes to the end.
    if (!columnas_de_tabla(db, "ventas").contains("fecha"))
        db.exec("ALTER TABLE ventas ADD COLUMN fecha TEXT");
    db.exec(
        "CREATE TABLE IF NOT EXISTS usuarios ("
        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "usuario TEXT UNIQUE NOT NULL, "
        "contrasena TEXT NOT NULL, "
        "rol TEXT NOT NULL, "
        "permisos TEXT)");
    db.exec(
        "CREATE TABLE IF NOT EXISTS numeracion_comprobantes ("
        "tipo TEXT PRIMARY KEY, "
        "serie TEXT, "
        "ultimo_numero INTEGER)");
    db.exec(
        "CREATE TABLE IF NOT EXISTS config ("
        "id INTEGER PRIMARY KEY, "
        "clave_maestra_hash TEXT NOT NULL)");
    // Barcodes live in a table of their own: the product rows keep their layout, which stored files
    // and other programs reading them rely on. A code belongs to one product; a product may have many.
    // They follow the product's id, so a rename keeps them.
    crear_tabla_codigos(db);
    // Sales and stock changes find products by exact name, and the sales list filters by day:
    // both stay fast on a large catalogue and a long history.
    db.exec("CREATE INDEX IF NOT EXISTS idx_productos_nombre ON productos (nombre)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_ventas_fecha ON ventas (fecha)");
    transaccion.commit();
}

void crear_tabla_codigos(SQLite::Database& db) {
    // An ordinary table (no WITHOUT ROWID): older engines and other programs reading the file open it too.
    db.exec(
        "CREATE TABLE IF NOT EXISTS codigos_barras ("
        "codigo TEXT PRIMARY KEY NOT NULL, "
        "producto_id INTEGER NOT NULL)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_codigos_producto ON codigos_barras (producto_id)");
}

void crear_tabla_configuracion() {
    SQLite::Database db = conectar_db();
    SQLite::Transaction transaccion(db);
    db.exec(
        "CREATE TABLE IF NOT EXISTS configuracion ("
        "id INTEGER PRIMARY KEY, "
        "tipo_comprobante TEXT DEFAULT 'boleta')");
    if (db.execAndGet("SELECT COUNT(*) FROM configuracion").getInt64() == 0)
        db.exec("INSERT INTO configuracion (tipo_comprobante) VALUES ('boleta')");
    transaccion.commit();
}

void inicializar_db() {
    crear_tablas();
    crear_tabla_configuracion();
}

void asegurar_columnas_configuracion() {
    // Fixed list: the only statement text built at run time uses these names alone.
    static const char* const COLUMNAS_TARDIAS[] = {"nombre_negocio", "ruc",  "direccion", "telefono",
                                                   "email",          "logo", "pais"};
    SQLite::Database db = conectar_db();
    SQLite::Transaction transaccion(db);
    const QStringList existentes = columnas_de_tabla(db, "configuracion");
    if (existentes.isEmpty()) throw SQLite::Exception("no such table: configuracion", SQLITE_ERROR);
    for (const char* columna : COLUMNAS_TARDIAS) {
        if (!existentes.contains(QString::fromLatin1(columna)))
            db.exec(std::string("ALTER TABLE configuracion ADD COLUMN ") + columna + " TEXT");
    }
    if (db.execAndGet("SELECT COUNT(*) FROM configuracion").getInt64() == 0)
        db.exec("INSERT INTO configuracion (id, tipo_comprobante) VALUES (1, 'boleta')");
    transaccion.commit();
}

void preparar_esquema_servidor(Conexion& db) {
    // Every table, and the last column the configuration table gained.
    const int64_t presentes = db.entero(
        Sql("", "SELECT count(*) FROM information_schema.columns WHERE table_schema = current_schema() AND "
                "((table_name IN ('productos', 'ventas', 'usuarios', 'config') AND column_name = 'id') OR (table_name = 'numeracion_comprobantes' AND "
                "column_name = 'tipo') OR (table_name = 'codigos_barras' AND column_name = 'codigo') OR "
                "(table_name = 'configuracion' AND column_name = 'pais'))"));
    // productos, ventas, usuarios, config: id; numeracion_comprobantes: tipo; codigos_barras: codigo;
    // configuracion: pais.
    if (presentes < 7) {
        crear_esquema_postgresql(db);
        return;
    }
    // ---- added later: the logo's picture (logo_negocio) ----
    // A database prepared by an older version gains the table when this role may create it; the
    // tills' own role may not, and the till works as before (each prints its own logo file) until
    // the owner runs scripts/servidor-preparar again.
    if (db.entero(Sql("", "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
                          "AND tablename = 'logo_negocio'")) == 0) {
        try {
            crear_esquema_postgresql(db);
        } catch (const ErrorPostgres& e) {
            if (e.estado() != "42501") throw;
        }
    }
}

bool hay_usuarios(Conexion& db) { return db.entero(Sql("SELECT COUNT(*) FROM usuarios")) > 0; }

bool hay_usuarios() {
    Conexion db = abrir_almacen();
    return hay_usuarios(db);
}

QString hash_contrasena(const QString& password) {
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}
