// The one description of the shop's tables, and the stores it makes and upgrades.
#include "store/esquema.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <map>

#include "access/arranque_ventana.h"
#include "admin/respaldo.h"
#include "apoyo/apoyo.h"
#include "apoyo/motores.h"
#include "store/almacen.h"
#include "store/database.h"
#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#include "apoyo/servidor_pg.h"
#endif

namespace {

using esquema::VERSION_ESQUEMA;

// A checked-in file, as the build carried it into this program (tests/store/datos/fuentes.qrc).
QString leer_fuente(const QString& relativa) {
    // The path is a Qt resource, so the result does not depend on the working directory. A file
    // that fails to open returns a marker with its name, which shows up in the failed comparison
    // and cannot pass for an empty file.
    QFile archivo(QStringLiteral(":/fuentes/") + relativa);
    if (!archivo.open(QIODevice::ReadOnly)) return QStringLiteral("<no se pudo leer %1>").arg(relativa);
    return QString::fromUtf8(archivo.readAll());
}

// Tests take this sum before and after an operation to show that the file kept the same bytes. A
// file that cannot be opened gives an empty array.
QByteArray suma(const QString& ruta) {
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(archivo.readAll(), QCryptographicHash::Sha256).toHex();
}

// sqlite_master as "type|name|tbl_name|sql" lines, in name order within each type.
QString texto_sqlite_master(const QString& ruta) {
    // Without OPEN_CREATE a missing file throws here instead of being made empty and compared as
    // if it were a store.
    SQLite::Database db(ruta.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement consulta(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
    QString texto;
    // SQLite keeps no SQL text for the indexes it makes itself, such as the one behind usuarios'
    // UNIQUE. Those are written as the word NULL, which keeps them apart from an empty text.
    while (consulta.executeStep())
        texto += QStringList{texto_columna(consulta.getColumn(0)), texto_columna(consulta.getColumn(1)),
                             texto_columna(consulta.getColumn(2)),
                             consulta.getColumn(3).isNull() ? QStringLiteral("NULL")
                                                            : texto_columna(consulta.getColumn(3))}
                     .join('|') +
                 '\n';
    return texto;
}

// Each table's columns ("name TYPE notnull default pk", in name order) and each index's table and
// column: the layout whatever the order its columns were added in.
std::map<QString, QStringList> disposicion(const QString& ruta) {
    SQLite::Database db(ruta.toStdString(), SQLite::OPEN_READONLY);
    std::map<QString, QStringList> resultado;
    // The filter drops SQLite's own objects, such as sqlite_sequence and the automatic indexes,
    // which the description does not list and which would otherwise spoil the comparison with
    // disposicion_descrita.
    SQLite::Statement objetos(db, "SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
    while (objetos.executeStep()) {
        const QString tipo = texto_columna(objetos.getColumn(0));
        const QString nombre = texto_columna(objetos.getColumn(1));
        // Keys join type and name, such as "index idx_ventas_fecha", whose list is then
        // "ventas.fecha". The prefix keeps a table and an index from sharing an entry.
        QStringList& filas = resultado[tipo + ' ' + nombre];
        if (tipo == QLatin1String("index")) {
            SQLite::Statement columnas(db, "PRAGMA index_info(" + nombre.toStdString() + ")");
            while (columnas.executeStep())
                filas << texto_columna(objetos.getColumn(2)) + '.' + texto_columna(columnas.getColumn(2));
            continue;
        }
        // table_info returns position, name, type, notnull, default and pk. Position, column 0, is
        // left out because ALTER TABLE appends at the end and an upgraded table may order its
        // columns differently. For productos, precio comes out as "precio REAL 1  0", with two
        // spaces around the empty default.
        SQLite::Statement columnas(db, "PRAGMA table_info(" + nombre.toStdString() + ")");
        while (columnas.executeStep())
            filas << QStringList{texto_columna(columnas.getColumn(1)), texto_columna(columnas.getColumn(2)),
                                 texto_columna(columnas.getColumn(3)), texto_columna(columnas.getColumn(4)),
                                 texto_columna(columnas.getColumn(5))}
                         .join(' ');
        // Sorting here and in disposicion_descrita is what lets two lists with different column
        // orders compare equal.
        filas.sort();
    }
    return resultado;
}

// The same, from the description as it stood at `version`.
std::map<QString, QStringList> disposicion_descrita(int version) {
    // Builds its keys and rows in exactly the format disposicion reads from a file, so the two
    // maps can be compared with ==. A change to one format has to be made in the other.
    std::map<QString, QStringList> resultado;
    for (const esquema::Tabla& tabla : esquema::tablas()) {
        // Tables that do not belong in SQLite are skipped, and so are those added after the
        // version asked for.
        if (!esquema::en_sqlite(tabla) || tabla.version > version) continue;
        QStringList& filas = resultado[QStringLiteral("table ") + tabla.nombre];
        for (const esquema::Columna* c : esquema::columnas_sqlite(tabla)) {
            // A column carries its own version: a table may exist at `version` while some of its
            // columns came later, and those must be missing from the result.
            if (c->version > version) continue;
            // These are the type names the CREATE statements declare, which table_info gives back
            // as written.
            const char* tipo = c->tipo == esquema::Tipo::Entero  ? "INTEGER"
                               : c->tipo == esquema::Tipo::Real  ? "REAL"
                               : c->tipo == esquema::Tipo::Texto ? "TEXT"
                                                                 : "BLOB";
            // An absent default is written as an empty text, matching what is read from a file.
            // table_info numbers the columns of a key from 1, so the plain "1" fits a key of a
            // single column.
            filas << QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(c->nombre, tipo, c->no_nula ? "1" : "0", c->defecto ? c->defecto : "",
                              c->clave == esquema::Clave::Ninguna ? "0" : "1");
        }
        filas.sort();
        // Indexes are versioned apart from their table as well: a table from version 1 can gain
        // one at version 2. Each has one column here, so its list holds a single entry.
        for (const esquema::Indice& i : tabla.indices)
            if (i.version <= version)
                resultado[QStringLiteral("index ") + i.nombre] = QStringList{QStringLiteral("%1.%2").arg(tabla.nombre, i.columna)};
    }
    return resultado;
}

// Every row of every table a file has: its table and its "column=value" pairs, so that rows kept
// through an upgrade compare whatever columns were added.
using Fila = std::pair<std::string, QStringList>;
std::vector<Fila> datos(const QString& ruta) {
    SQLite::Database db(ruta.toStdString(), SQLite::OPEN_READONLY);
    std::vector<Fila> filas;
    // sqlite_sequence is left out with the other internal tables: it holds AUTOINCREMENT counters,
    // not rows of the shop.
    SQLite::Statement tablas(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                 "ORDER BY name");
    while (tablas.executeStep()) {
        const std::string tabla = tablas.getColumn(0).getString();
        // Ordering by the first column, the key in the shop's tables, gives a stable order that
        // does not depend on how rows are stored.
        SQLite::Statement consulta(db, "SELECT * FROM " + tabla + " ORDER BY 1");
        while (consulta.executeStep()) {
            QStringList pares;
            // The column's name goes into each pair, so a row can be matched after columns are
            // added or reordered. NULL is written as "<nulo>": an upgrade that turned a NULL into
            // an empty text would be noticed.
            for (int c = 0; c < consulta.getColumnCount(); ++c)
                pares << QStringLiteral("%1=%2").arg(QString::fromUtf8(consulta.getColumnName(c)),
                                                     consulta.getColumn(c).isNull() ? QStringLiteral("<nulo>")
                                                                                    : texto_columna(consulta.getColumn(c)));
            filas.emplace_back(tabla, pares);
        }
    }
    return filas;
}

// ---- the description itself ----

TEST(DescripcionDelEsquema, SusVersionesYSusColumnasTardiasSirvenParaCrecer) {
    // Collects the highest version found in the tables, columns and indexes. The final check needs
    // it to equal VERSION_ESQUEMA, so an addition without a raised constant fails, and so does a
    // raised constant without an addition.
    int mayor = 0;
    for (const esquema::Tabla& tabla : esquema::tablas()) {
        SCOPED_TRACE(tabla.nombre);
        mayor = std::max(mayor, tabla.version);
        // Backups page by the first column: it must be the table's key.
        EXPECT_NE(esquema::clave(tabla).clave, esquema::Clave::Ninguna);
        for (const esquema::Columna& c : tabla.columnas) {
            SCOPED_TRACE(c.nombre);
            mayor = std::max(mayor, c.version);
            // An older store gets a later column through ADD COLUMN: no key, no NOT NULL without a default.
            if (c.version > tabla.version) {
                EXPECT_EQ(c.clave, esquema::Clave::Ninguna);
                // SQLite's ADD COLUMN refuses UNIQUE columns, just as it refuses a PRIMARY KEY.
                EXPECT_FALSE(c.unica);
                // Reads as "NOT NULL implies a default": rows already in the table need a value
                // for the new column, and the default is where it comes from.
                EXPECT_TRUE(!c.no_nula || c.defecto);
            }
        }
        for (const esquema::Indice& i : tabla.indices) mayor = std::max(mayor, i.version);
    }
    EXPECT_EQ(mayor, VERSION_ESQUEMA) << "raise VERSION_ESQUEMA with each addition";
}

TEST(DescripcionDelEsquema, ElArchivoDelServidorEstaAlDia) {
    // The checked-in script is compared whole with the text generated from the description, so a
    // change to the tables fails here until the file is generated again.
    EXPECT_EQ(leer_fuente(QStringLiteral("resources/esquema_postgresql.sql")),
              QString::fromStdString(esquema::texto_postgresql()))
        << "regenerate it: cmake --build build --target esquema_postgresql";
}

// ---- ventas.db ----

using EsquemaVentasDb = PruebaBase;

// A new file holds, to the byte, the schema texts a ventas.db made by the program before versions
// holds (the fixture was read from such a file), and records its version.
TEST_F(EsquemaVentasDb, UnArchivoNuevoTieneLosMismosTextosYSuVersion) {
    // Makes ventas.db from nothing in the test's folder; the checks below read that file.
    crear_tablas();
    EXPECT_EQ(texto_sqlite_master(ruta("ventas.db")), leer_fuente("tests/store/datos/sqlite_master_ventas_db.txt"));
    EXPECT_EQ(consultar_entero("PRAGMA user_version"), VERSION_ESQUEMA);
    // SQLite reports user_version 0 for a file that never set one. A version above 0 is what tells
    // a store with a recorded version from an older one.
    EXPECT_GT(VERSION_ESQUEMA, 0);
    // A new store already has its one configuration row, with id 1 and 'boleta' as the receipt
    // type.
    EXPECT_EQ(consultar_texto("SELECT id || ',' || tipo_comprobante FROM configuracion"), "1,boleta");
    // Opening it again writes nothing.
    const QByteArray antes = suma(ruta("ventas.db"));
    // The three entry points run again on a store that is up to date. The sum then shows that none
    // of them rewrites the tables, the version or the configuration row.
    crear_tablas();
    inicializar_db();
    asegurar_columnas_configuracion();
    EXPECT_EQ(suma(ruta("ventas.db")), antes);
}

// A layout an earlier program left in ventas.db, from the CREATE statements it ran.
struct Disposicion {
    const char* nombre;
    std::vector<const char*> sentencias;
    int version;         // the description's version it matches, or 0 for a layout between versions
    bool mismos_textos;  // false where the older text stays (a column appended at the end, WITHOUT ROWID)
};

void PrintTo(const Disposicion& d, std::ostream* os) { *os << d.nombre; }

// The first program's start-up: five tables; configuracion came at the first login.
const std::vector<const char*> SEMILLA_ARRANQUE = {
    "CREATE TABLE IF NOT EXISTS productos (id INTEGER PRIMARY KEY AUTOINCREMENT, nombre TEXT NOT NULL, "
    "precio REAL NOT NULL, stock INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS ventas (id INTEGER PRIMARY KEY AUTOINCREMENT, producto TEXT NOT NULL, "
    "precio_venta REAL NOT NULL, cantidad INTEGER NOT NULL, total REAL NOT NULL, fecha TEXT, usuario TEXT, "
    "tipo_comprobante TEXT, numero_comprobante TEXT)",
    "CREATE TABLE IF NOT EXISTS usuarios (id INTEGER PRIMARY KEY AUTOINCREMENT, usuario TEXT UNIQUE NOT NULL, "
    "contrasena TEXT NOT NULL, rol TEXT NOT NULL, permisos TEXT)",
    "CREATE TABLE IF NOT EXISTS numeracion_comprobantes (tipo TEXT PRIMARY KEY, serie TEXT, ultimo_numero INTEGER)",
    "CREATE TABLE IF NOT EXISTS config (id INTEGER PRIMARY KEY, clave_maestra_hash TEXT NOT NULL)",
};
// The row is inserted without an id and gets 1. The upgrade has to keep it and not add a second
// one, which the COUNT(*) on configuracion checks.
const std::vector<const char*> CONFIGURACION_LOGIN = {
    "CREATE TABLE IF NOT EXISTS configuracion (id INTEGER PRIMARY KEY, tipo_comprobante TEXT DEFAULT 'boleta')",
    "INSERT INTO configuracion (tipo_comprobante) VALUES ('boleta')",
};
// ALTER TABLE ADD COLUMN also edits the CREATE text that SQLite stores. That is why a table grown
// this way can still match a new file's text, provided the columns were added in the same order.
const std::vector<const char*> CONFIGURACION_TARDIA = {
    "ALTER TABLE configuracion ADD COLUMN nombre_negocio TEXT", "ALTER TABLE configuracion ADD COLUMN ruc TEXT",
    "ALTER TABLE configuracion ADD COLUMN direccion TEXT",      "ALTER TABLE configuracion ADD COLUMN telefono TEXT",
    "ALTER TABLE configuracion ADD COLUMN email TEXT",          "ALTER TABLE configuracion ADD COLUMN logo TEXT",
    "ALTER TABLE configuracion ADD COLUMN pais TEXT",
};
// Added to the full seed, these two indexes make the layout described as version 2.
const std::vector<const char*> INDICES = {
    "CREATE INDEX IF NOT EXISTS idx_productos_nombre ON productos (nombre)",
    "CREATE INDEX IF NOT EXISTS idx_ventas_fecha ON ventas (fecha)",
};
// The barcodes table and its index complete version 3. CODIGOS_SIN_ROWID differs from this in its
// WITHOUT ROWID clause alone.
const std::vector<const char*> CODIGOS = {
    "CREATE TABLE IF NOT EXISTS codigos_barras (codigo TEXT PRIMARY KEY NOT NULL, producto_id INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_codigos_producto ON codigos_barras (producto_id)",
};
// The first barcodes table, shipped for a day.
const std::vector<const char*> CODIGOS_SIN_ROWID = {
    "CREATE TABLE IF NOT EXISTS codigos_barras (codigo TEXT PRIMARY KEY NOT NULL, producto_id INTEGER NOT NULL) "
    "WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS idx_codigos_producto ON codigos_barras (producto_id)",
};
// Sales from before they carried a date (the column came at the end); the other tables follow.
const std::vector<const char*> VENTAS_SIN_FECHA = {
    "CREATE TABLE productos (id INTEGER PRIMARY KEY AUTOINCREMENT, nombre TEXT NOT NULL, precio REAL NOT NULL, "
    "stock INTEGER NOT NULL)",
    "CREATE TABLE ventas (id INTEGER PRIMARY KEY AUTOINCREMENT, producto TEXT NOT NULL, precio_venta REAL NOT NULL, "
    "cantidad INTEGER NOT NULL, total REAL NOT NULL, usuario TEXT, tipo_comprobante TEXT, numero_comprobante TEXT)",
};

// Joins the lists in the order given, and that order matters. With VENTAS_SIN_FECHA first, the
// later CREATE TABLE IF NOT EXISTS ventas finds the table already there and leaves it without its
// date column. The pointers refer to string literals, so copying them is enough.
std::vector<const char*> unir(std::initializer_list<std::vector<const char*>> partes) {
    std::vector<const char*> todas;
    for (const auto& parte : partes) todas.insert(todas.end(), parte.begin(), parte.end());
    return todas;
}

// Rows in every table a layout has, with values beyond ASCII and NULLs.
const char* const FILAS[] = {
    "INSERT INTO productos (nombre, precio, stock) VALUES ('Café ñandú', 2.5, -3), ('Arroz', 0.1, 40)",
    "INSERT INTO ventas (producto, precio_venta, cantidad, total, usuario, tipo_comprobante, numero_comprobante) "
    "VALUES ('Arroz', 0.1, 3, 0.3, 'ana', 'BOLETA', 'B001-00000001'), ('Café ñandú', 2.5, 1, 2.5, NULL, 'NINGUNO', NULL)",
    "INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ('ana', 'h1', 'Administrador', '{}'), "
    "('beto', 'h2', 'Cajero', NULL)",
    "INSERT INTO numeracion_comprobantes VALUES ('boleta', 'B001', 1)",
    "INSERT INTO config (id, clave_maestra_hash) VALUES (1, 'clave')",
};

class EsquemaAnterior : public PruebaBase, public ::testing::WithParamInterface<Disposicion> {};

// Makes a reference store, builds an older layout with rows in its place, runs the start-up
// functions over it, and compares the result with the reference and with the rows as they were.
TEST_P(EsquemaAnterior, SeAbreYQuedaComoUnoNuevoConSusDatos) {
    crear_tablas();
    const QString nuevo = ruta("nuevo.db");
    // Moving the reference aside frees the name ventas.db for the older layout. This is an ASSERT
    // because otherwise the old CREATE statements would meet the new tables, do nothing, and the
    // test would exercise no upgrade.
    ASSERT_TRUE(QFile::rename(ruta("ventas.db"), nuevo));

    const Disposicion& caso = GetParam();
    // ejecutar_sql runs the statements as they are and does not bring the schema up to date first;
    // the user_version of 0 checked below confirms it.
    for (const char* sentencia : caso.sentencias) ejecutar_sql(QString::fromUtf8(sentencia));
    for (const char* filas : FILAS) ejecutar_sql(QString::fromUtf8(filas));
    // Just the layouts that already have the barcodes table get rows in it; in the others the
    // INSERT would fail on a missing table.
    if (disposicion(ruta("ventas.db")).count("table codigos_barras"))
        ejecutar_sql(QString::fromUtf8("INSERT INTO codigos_barras VALUES ('7750001', 1), ('ñ-2', 2)"));
    // Confirms that the description, cut at that version, matches what the old statements made.
    // Version 0 marks a layout that falls between versions, with no description to compare.
    if (caso.version > 0) {
        EXPECT_EQ(disposicion(ruta("ventas.db")), disposicion_descrita(caso.version));
    }
    // The older layouts carry no version number, so the upgrade has to bring every one of them
    // forward from the same 0.
    EXPECT_EQ(consultar_entero("PRAGMA user_version"), 0);
    const std::vector<Fila> antes = datos(ruta("ventas.db"));

    // What start-up, the first login and the configuration's load run.
    crear_tablas();
    // The order follows a real start. Each call must accept the store as the one before it left
    // it.
    inicializar_db();
    asegurar_columnas_configuracion();

    EXPECT_EQ(consultar_entero("PRAGMA user_version"), VERSION_ESQUEMA);
    // Columns are compared without regard to order, so this holds for all the layouts, even where
    // fecha was appended at the end of ventas.
    EXPECT_EQ(disposicion(ruta("ventas.db")), disposicion(nuevo));
    // Skipped for two layouts whose stored text stays different: VentasSinFecha, with its column
    // at the end, and CodigosSinRowid, which keeps its WITHOUT ROWID clause.
    if (caso.mismos_textos) {
        EXPECT_EQ(texto_sqlite_master(ruta("ventas.db")), texto_sqlite_master(nuevo));
    }
    // Every row kept, its columns as they were; the new columns and tables start empty.
    const std::vector<Fila> despues = datos(ruta("ventas.db"));
    // Looks for a row of the same table that contains every old "column=value" pair. Extra pairs
    // are allowed: a sale that gained "fecha=<nulo>" still matches. The id is among the pairs, so
    // a row cannot be matched by another with similar values.
    for (const auto& [tabla, pares] : antes) {
        const bool conservada = std::any_of(despues.begin(), despues.end(), [&](const Fila& otra) {
            if (otra.first != tabla) return false;
            for (const QString& par : pares)
                if (!otra.second.contains(par)) return false;
            return true;
        });
        EXPECT_TRUE(conservada) << tabla << ": " << pares.join(' ').toStdString();
    }
    // The search above would not notice duplicated rows; these counts do.
    // SemillaAntesDelPrimerIngreso had no configuracion table at all and must also end with
    // exactly one row.
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM configuracion"), 1);
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM ventas"), 2);
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM usuarios"), 2);
}

// CodigosSinRowid matches version 3 as ConCodigos does, because table_info does not show WITHOUT
// ROWID; their stored texts are what differ. Each name becomes part of a test name, so it has to
// be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Historia, EsquemaAnterior,
    ::testing::Values(
        Disposicion{"SemillaAntesDelPrimerIngreso", SEMILLA_ARRANQUE, 0, true},
        Disposicion{"SemillaConConfiguracionDeDosColumnas", unir({SEMILLA_ARRANQUE, CONFIGURACION_LOGIN}), 0, true},
        Disposicion{"Semilla", unir({SEMILLA_ARRANQUE, CONFIGURACION_LOGIN, CONFIGURACION_TARDIA}), 1, true},
        Disposicion{"VentasSinFecha", unir({VENTAS_SIN_FECHA, SEMILLA_ARRANQUE, CONFIGURACION_LOGIN, CONFIGURACION_TARDIA}), 0,
                    false},
        Disposicion{"ConIndices", unir({SEMILLA_ARRANQUE, CONFIGURACION_LOGIN, CONFIGURACION_TARDIA, INDICES}), 2, true},
        Disposicion{"CodigosSinRowid",
                    unir({SEMILLA_ARRANQUE, CONFIGURACION_LOGIN, CONFIGURACION_TARDIA, INDICES, CODIGOS_SIN_ROWID}), 3,
                    false},
        Disposicion{"ConCodigos",
                    unir({SEMILLA_ARRANQUE, CONFIGURACION_LOGIN, CONFIGURACION_TARDIA, INDICES, CODIGOS}), 3, true}),
    [](const ::testing::TestParamInfo<Disposicion>& info) { return std::string(info.param.nombre); });

// A file of a newer Quentaro: refused at every entry, named with both versions, not a byte changed;
// start-up says so in its own message instead of a start-up fault.
TEST_F(EsquemaVentasDb, UnArchivoMasNuevoSeRechazaSinTocarlo) {
    crear_tablas();
    // The number alone marks the file as newer. One above the current version is the smallest
    // value that must be refused.
    ejecutar_sql(QStringLiteral("PRAGMA user_version = %1").arg(VERSION_ESQUEMA + 1));
    // A column this program does not know gives the file a layout that really differs, as a later
    // version's might.
    ejecutar_sql("ALTER TABLE productos ADD COLUMN de_la_otra_version TEXT");
    const QByteArray antes = suma(ruta("ventas.db"));
    const std::string esperado = "El archivo ventas.db es de una versión más nueva de Quentaro (versión de datos " +
                                 std::to_string(VERSION_ESQUEMA + 1) + "); este programa usa la versión de datos " +
                                 std::to_string(VERSION_ESQUEMA) +
                                 ". Actualice Quentaro para usarlo. No se modificó ningún dato.";
    // Each function is called on its own, so each must refuse the file without relying on another
    // having run before. ADD_FAILURE does not end the test, so the remaining entries are tried
    // even if one accepts the file.
    for (void (*entrada)() : {&crear_tablas, &inicializar_db, &asegurar_columnas_configuracion}) {
        try {
            entrada();
            ADD_FAILURE() << "abrió el archivo";
        } catch (const esquema::EsquemaMasNuevo& e) {
            EXPECT_EQ(e.what(), esperado);
        }
    }
    // Start-up must return false and show one error dialog with the same text as the exception.
    // The missing error_inicio.txt shows that the refusal was not handled as an unexpected fault.
    EXPECT_FALSE(arrancar(nullptr));
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Versión de la base de datos", QString::fromStdString(esperado));
    EXPECT_FALSE(QFile::exists(ruta("error_inicio.txt")));
    EXPECT_EQ(suma(ruta("ventas.db")), antes);
}

// ---- backups of other versions ----

class RespaldoDeOtraVersion : public PruebaMotor {
protected:
    // The base class prepares the engine under test first; the call after it needs that database.
    // Both tests then begin with the configuration's later columns in place.
    void SetUp() override {
        PruebaMotor::SetUp();
        asegurar_columnas_configuracion();
    }
};

// A backup from the first program is brought up to date after the copy: on one till it becomes
// this version's ventas.db, on a server its rows arrive column by column.
TEST_P(RespaldoDeOtraVersion, UnoAnteriorQuedaAlDiaTrasLaCopia) {
    const QString nuevo = ruta("ventas.db");
    const QString antiguo = ruta("antiguo.db");
    {
        // The inner block closes this connection before the restore opens the file, so no lock or
        // unfinished write is left on the backup.
        SQLite::Database db(antiguo.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        for (const char* sentencia : unir({SEMILLA_ARRANQUE, CONFIGURACION_LOGIN, CONFIGURACION_TARDIA}))
            db.exec(sentencia);
        for (const char* filas : FILAS) db.exec(filas);
        // Fills one of the columns added by ALTER TABLE, with letters beyond ASCII, to show that
        // late columns and their encoding survive the restore.
        db.exec("UPDATE configuracion SET nombre_negocio = 'Bodega Ñandú'");
    }
    restaurar_respaldo(antiguo);
    // These checks read the file itself, so they apply to SQLite alone. The restored store must
    // carry the current version and the same texts as a new one, and integrity_check answers "ok"
    // when it finds no damage.
    if (motor() == Motor::SQLite) {
        EXPECT_EQ(consultar_entero("PRAGMA user_version"), VERSION_ESQUEMA);
        EXPECT_EQ(texto_sqlite_master(nuevo), leer_fuente("tests/store/datos/sqlite_master_ventas_db.txt"));
        EXPECT_EQ(consultar_texto("PRAGMA integrity_check"), "ok");
    }
    // From here the queries go through the shared helpers and run on both engines. FILAS inserts
    // 'beto' after 'ana', so the highest id must still be his.
    EXPECT_EQ(texto(Sql("SELECT usuario FROM usuarios ORDER BY id DESC LIMIT 1")), "beto");
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM usuarios")), 2);
    EXPECT_EQ(texto(Sql("SELECT nombre_negocio FROM configuracion")), QString::fromUtf8("Bodega Ñandú"));
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas")), 2);
}

TEST_P(RespaldoDeOtraVersion, UnoMasNuevoSeRechazaSinTocarNada) {
    const QString mas_nuevo = ruta("nuevo.db");
    {
        SQLite::Database db(mas_nuevo.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        aplicar_esquema_sqlite(db);
        db.exec("INSERT INTO usuarios (usuario, contrasena, rol) VALUES ('ana', 'h', 'Administrador')");
        // Set after the schema and the row are in place, so the file has a current layout and its
        // number is the one reason to refuse it.
        db.exec("PRAGMA user_version = " + std::to_string(VERSION_ESQUEMA + 1));
    }
    // Gives the live database something to lose: the stock of 10 is read again at the end, which
    // checks the data on either engine.
    producto("Arroz", 2.5, 10);
    const QByteArray respaldo_antes = suma(mas_nuevo);
    const QByteArray base_antes = suma(ruta("ventas.db"));
    const std::string esperado = "El respaldo es de una versión más nueva de Quentaro (versión de datos " +
                                 std::to_string(VERSION_ESQUEMA + 1) + ")";
    // First the check alone, then the copy called directly. The copy must refuse the file by
    // itself, not count on comprobar_respaldo having been called.
    for (const bool comprobando : {true, false}) {
        try {
            if (comprobando)
                comprobar_respaldo(mas_nuevo);
            else
                copiar_sobre_base(mas_nuevo);
            ADD_FAILURE() << "lo aceptó";
        } catch (const ErrorRespaldo& e) {
            // rfind with position 0 looks for the text at the start alone, so 0 means the message
            // begins with it. What follows the version number is left open.
            EXPECT_EQ(std::string(e.what()).rfind(esperado, 0), 0u) << e.what();
        }
    }
    // The backup must keep its bytes too: checking a file must not upgrade it or write to it.
    EXPECT_EQ(suma(mas_nuevo), respaldo_antes);
    EXPECT_EQ(suma(ruta("ventas.db")), base_antes);
    EXPECT_EQ(stocks(), std::vector<long long>{10});
}

INSTANCIAR_EN_LOS_DOS_MOTORES(RespaldoDeOtraVersion);

// ---- the server ----
#ifdef QUENTARO_PRUEBAS_POSTGRESQL

struct BaseDelServidor {
    // Declared before db on purpose: members are initialised in this order, and db connects with
    // the string already moved into cadena.
    std::string cadena;
    Conexion db;
    explicit BaseDelServidor(std::string c) : cadena(std::move(c)), db(conectar_postgresql(cadena)) {}
    // Asks the shared server for a new database each time, so the databases in these tests do not
    // see one another's tables.
    BaseDelServidor() : BaseDelServidor(ServidorPg::compartido().conexion(ServidorPg::compartido().base_nueva())) {}

    // Every column of the shop's schema, and the version row.
    std::string columnas() {
        // Builds one text for the whole schema, with columns in their real order, so unlike
        // disposicion it notices a column in another position. The coalesce is needed because
        // joining a NULL default would make the whole entry NULL, and string_agg would silently
        // leave that column out.
        Sentencia consulta = db.preparar(Sql(
            "SELECT string_agg(table_name || '.' || column_name || ' ' || data_type || ' ' || is_nullable || ' ' || "
            "coalesce(column_default, ''), ', ' ORDER BY table_name, ordinal_position) FROM information_schema.columns "
            "WHERE table_schema = 'public'"));
        return consulta.paso() ? consulta.texto(0) : std::string();
    }
    int64_t version() { return db.entero(Sql("SELECT version FROM version_esquema")); }
};

TEST(EsquemaServidor, UnaBaseNuevaYUnaDeAntesDeLasVersionesQuedanIguales) {
    try {
        BaseDelServidor nueva;
        preparar_esquema_servidor(nueva.db);
        EXPECT_EQ(nueva.version(), VERSION_ESQUEMA);
        // Preparing the database must leave a single version row, since version() reads the table
        // without a filter.
        EXPECT_EQ(nueva.db.entero(Sql("SELECT COUNT(*) FROM version_esquema")), 1);

        // A database the set-up script made before versions were recorded: every table, no version.
        BaseDelServidor anterior;
        crear_esquema_postgresql(anterior.db);
        // Dropping the version table leaves all the others, which is how a database from before
        // versions looks. The product added next has to survive the preparation.
        anterior.db.ejecutar(Sql("DROP TABLE version_esquema"));
        anterior.db.ejecutar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ('Arroz', 2.5, 10)"));
        preparar_esquema_servidor(anterior.db);
        EXPECT_EQ(anterior.version(), VERSION_ESQUEMA);
        // Types, nullability, defaults and column order must all agree with those of a database
        // prepared from nothing.
        EXPECT_EQ(anterior.columnas(), nueva.columnas());
        EXPECT_EQ(anterior.db.entero(Sql("SELECT stock FROM productos WHERE nombre = 'Arroz'")), 10);

        // A second start changes nothing.
        preparar_esquema_servidor(anterior.db);
        EXPECT_EQ(anterior.columnas(), nueva.columnas());
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
}

TEST(EsquemaServidor, UnaBaseMasNuevaSeRechazaSinCambiarNada) {
    try {
        BaseDelServidor base;
        preparar_esquema_servidor(base.db);
        // A missing column is something an upgrade would be tempted to put back. If it is still
        // missing at the end, no upgrade step was kept.
        base.db.ejecutar(Sql("ALTER TABLE productos DROP COLUMN stock"));  // something this version lacks
        base.db.ejecutar(Sql(("UPDATE version_esquema SET version = " + std::to_string(VERSION_ESQUEMA + 1)).c_str()));
        const std::string antes = base.columnas();
        try {
            preparar_esquema_servidor(base.db);
            ADD_FAILURE() << "la aceptó";
        } catch (const esquema::EsquemaMasNuevo& e) {
            // Tests for a prefix: the message must open with the refusal and the database's
            // version number.
            EXPECT_EQ(std::string(e.what()).rfind("La base de datos del servidor es de una versión más nueva de "
                                                  "Quentaro (versión de datos " +
                                                      std::to_string(VERSION_ESQUEMA + 1) + ")",
                                                  0),
                      0u)
                << e.what();
        }
        // The schema file refuses it on its own too (an older checkout's set-up script).
        try {
            // Runs the schema script directly, without the version check in
            // preparar_esquema_servidor. The refusal then comes from the server as an
            // ErrorPostgres, not as EsquemaMasNuevo.
            crear_esquema_postgresql(base.db);
            ADD_FAILURE() << "the file ran over a newer database";
        } catch (const ErrorPostgres& e) {
            // A fragment is enough here, because the error text can carry more around the script's
            // own message.
            EXPECT_NE(std::string(e.what()).find("versión más nueva"), std::string::npos) << e.what();
        }
        EXPECT_EQ(base.columnas(), antes);
        EXPECT_EQ(base.version(), VERSION_ESQUEMA + 1);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
}

#endif

}  // namespace
