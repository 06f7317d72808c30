#include "store/database.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QStringList>

#include "store/almacen.h"
#include "store/esquema.h"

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

int version_esquema_sqlite(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); }

void aplicar_esquema_sqlite(SQLite::Database& db) {
    for (const esquema::Tabla& tabla : esquema::tablas()) {
        if (!esquema::en_sqlite(tabla)) continue;
        const QStringList existentes = columnas_de_tabla(db, QString::fromLatin1(tabla.nombre));
        if (existentes.isEmpty()) {
            db.exec(esquema::crear_tabla_sqlite(tabla));
        } else {
            // An older table keeps its layout; what it lacks goes to its end, in the described order.
            for (const esquema::Columna* columna : esquema::columnas_sqlite(tabla))
                if (!existentes.contains(QString::fromLatin1(columna->nombre)))
                    db.exec(esquema::agregar_columna_sqlite(tabla, *columna));
        }
        for (const esquema::Indice& indice : tabla.indices) db.exec(esquema::crear_indice(tabla, indice));
        if (tabla.filas_iniciales) db.exec(tabla.filas_iniciales);
        for (const std::string& disparador : esquema::disparadores_sqlite(tabla)) db.exec(disparador);
    }
    db.exec("PRAGMA user_version = " + std::to_string(esquema::VERSION_ESQUEMA));
}

void actualizar_esquema_sqlite(SQLite::Database& db, const std::string& que) {
    // Read before any lock or write: a newer file is left byte for byte as it was.
    const auto comprobar = [&] {
        const int version = version_esquema_sqlite(db);
        if (version > esquema::VERSION_ESQUEMA) throw esquema::EsquemaMasNuevo(que, version);
        return version == esquema::VERSION_ESQUEMA;
    };
    if (comprobar()) return;
    SQLite::Transaction transaccion(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Another program may have brought it up to date (or further) while this one waited.
    if (comprobar()) return;
    aplicar_esquema_sqlite(db);
    transaccion.commit();
}

namespace {

const std::string VENTAS_DB = std::string("El archivo ") + DB_NAME;

void actualizar_ventas_db(SQLite::Database& db) { actualizar_esquema_sqlite(db, VENTAS_DB); }

}  // namespace

void crear_tablas() {
    SQLite::Database db = conectar_db();
    actualizar_ventas_db(db);
}

void crear_tabla_configuracion() {
    SQLite::Database db = conectar_db();
    actualizar_ventas_db(db);
    // Its row may have been deleted since the file was brought up to date.
    if (db.execAndGet("SELECT COUNT(*) FROM configuracion").getInt64() == 0)
        db.exec(esquema::tabla("configuracion")->filas_iniciales);
}

void inicializar_db() { crear_tabla_configuracion(); }

void asegurar_columnas_configuracion() {
    SQLite::Database db = conectar_db();
    // Long after start-up, the file in the folder may be another program's put in the shop's place
    // (a wrong file restored by hand): one without any of the shop's tables is not made into a shop
    // behind the user's back.
    bool de_la_tienda = false;
    for (const esquema::Tabla& tabla : esquema::tablas())
        if (esquema::en_sqlite(tabla) && !columnas_de_tabla(db, QString::fromLatin1(tabla.nombre)).isEmpty())
            de_la_tienda = true;
    if (!de_la_tienda) throw SQLite::Exception("no such table: configuracion", SQLITE_ERROR);
    actualizar_ventas_db(db);
    if (db.execAndGet("SELECT COUNT(*) FROM configuracion").getInt64() == 0)
        db.exec(esquema::tabla("configuracion")->filas_iniciales);
}

namespace {

// The server's columns the description names, as (table, column) pairs for the start-up check;
// `necesarias` leaves out the tables the program can work without.
std::string contar_columnas_en_servidor(bool necesarias, int64_t& cuantas) {
    std::string pares;
    cuantas = 0;
    for (const esquema::Tabla& tabla : esquema::tablas()) {
        if (necesarias && tabla.prescindible) continue;
        for (const esquema::Columna& columna : tabla.columnas) {
            pares += std::string(pares.empty() ? "" : ", ") + "('" + tabla.nombre + "', '" + columna.nombre + "')";
            ++cuantas;
        }
    }
    return "SELECT count(*) FROM information_schema.columns WHERE table_schema = current_schema() AND "
           "(table_name, column_name) IN (" +
           pares + ")";
}

}  // namespace

void preparar_esquema_servidor(Conexion& db) {
    static int64_t descritas = 0, necesarias = 0;
    static const std::string CONTAR = contar_columnas_en_servidor(false, descritas);
    static const std::string CONTAR_NECESARIAS = contar_columnas_en_servidor(true, necesarias);
    static const std::string HAY_VERSION =
        std::string("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() AND "
                    "table_name = '") +
        esquema::TABLA_VERSION + "'";
    static const std::string VERSION = std::string("SELECT COALESCE(max(version), 0) FROM ") + esquema::TABLA_VERSION;
    const int version =
        db.entero(Sql("", HAY_VERSION.c_str())) > 0 ? static_cast<int>(db.entero(Sql("", VERSION.c_str()))) : 0;
    if (version > esquema::VERSION_ESQUEMA) throw esquema::EsquemaMasNuevo("La base de datos del servidor", version);
    const bool completo = db.entero(Sql("", CONTAR.c_str())) == descritas;
    if (completo && version == esquema::VERSION_ESQUEMA) return;
    if (db.entero(Sql("", "SELECT CASE WHEN has_schema_privilege(current_schema(), 'CREATE') THEN 1 ELSE 0 END")) >
        0) {
        crear_esquema_postgresql(db);
        return;
    }
    // A till's own role may not create tables nor record a version. It uses what the owner prepared
    // (a server prepared before versions were recorded has every table) while nothing it needs is
    // missing; what it can do without waits for the owner to prepare the server again.
    if (completo || db.entero(Sql("", CONTAR_NECESARIAS.c_str())) == necesarias) return;
    throw ErrorEsquemaIncompleto(version);
}

ErrorEsquemaIncompleto::ErrorEsquemaIncompleto(int version)
    : std::runtime_error(
          "A la base de datos del servidor (versión de datos " + std::to_string(version) +
          ") le faltan tablas que esta versión de Quentaro necesita (versión de datos " +
          std::to_string(esquema::VERSION_ESQUEMA) +
          "), y el usuario de esta caja no puede crearlas. El administrador del servidor debe ejecutar de nuevo "
          "scripts/servidor-preparar (o el archivo esquema_postgresql.sql como dueño de la base), y después "
          "volver a abrir Quentaro.") {}

bool hay_usuarios(Conexion& db) { return db.entero(Sql("SELECT COUNT(*) FROM usuarios")) > 0; }

bool hay_usuarios() {
    Conexion db = abrir_almacen();
    return hay_usuarios(db);
}

QString hash_contrasena(const QString& password) {
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
}
