/*
 * Checks what start-up does to the database file: a new one gets the full schema, an older one
 * gains the tables, columns and indexes it lacks, and a repeated run changes nothing. Tests build
 * an old layout with plain SQL, call the start-up steps, and then compare the schema SQLite
 * reports with exact lists. The file is looked up in the current working directory, so the folder
 * decides which data a test sees. A change to the schema has to be matched in these lists.
 */
#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "apoyo/apoyo.h"
#include "store/database.h"

namespace {

// "name TYPE [constraints]" for every column, in stored order.
QStringList esquema(const QString& tabla) {
    SQLite::Database db = conectar_db();
    SQLite::Statement consulta(db, "PRAGMA table_info(" + tabla.toStdString() + ")");
    QStringList columnas;
    while (consulta.executeStep()) {
        QString columna = texto_columna(consulta.getColumn(1)) + " " + texto_columna(consulta.getColumn(2));
        if (consulta.getColumn(3).getInt()) columna += " NOT NULL";
        // The default comes back as SQL source, quotes included, which is why the expected text
        // reads DEFAULT 'boleta'. NULL here means that no default was declared.
        if (!consulta.getColumn(4).isNull()) columna += " DEFAULT " + texto_columna(consulta.getColumn(4));
        // The value is the column's position within the key, counted from 1, and 0 outside it, so
        // any nonzero value marks a key column.
        if (consulta.getColumn(5).getInt()) columna += " PK";
        columnas << columna;
    }
    return columnas;
}

QStringList tablas() {
    SQLite::Database db = conectar_db();
    // The filter hides SQLite's own tables, such as sqlite_sequence, which appears as soon as a
    // table uses AUTOINCREMENT.
    SQLite::Statement consulta(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
    QStringList nombres;
    while (consulta.executeStep()) nombres << texto_columna(consulta.getColumn(0));
    return nombres;
}

using PruebaEsquema = PruebaBase;

// The whole schema at the first start, the configuration's row included: a file records one version.
TEST_F(PruebaEsquema, PrimerArranqueCreaTodasSusTablas) {
    // Confirms that the folder starts without a database, so everything found below was made by
    // crear_tablas.
    EXPECT_FALSE(QFile::exists(ruta("ventas.db")));
    crear_tablas();
    EXPECT_TRUE(QFile::exists(ruta("ventas.db")));
    EXPECT_EQ(tablas(), (QStringList{"accesos_fallidos", "ajustes", "cierres_caja", "codigos_barras", "config",
                                     "configuracion", "intentos_login", "medios_pago", "movimientos_caja",
                                     "notas_credito", "notas_credito_lineas", "numeracion_comprobantes", "pagos",
                                     "productos", "registro_operaciones", "sesiones_caja", "usuarios", "ventas",
                                     "ventas_cabecera"}));

    // The lists fix the order of the columns as well as their types, since esquema returns them as
    // stored.
    EXPECT_EQ(esquema("productos"),
              (QStringList{"id INTEGER PK", "nombre TEXT NOT NULL", "precio REAL NOT NULL", "stock INTEGER NOT NULL"}));
    EXPECT_EQ(esquema("ventas"),
              (QStringList{"id INTEGER PK", "producto TEXT NOT NULL", "precio_venta REAL NOT NULL",
                           "cantidad INTEGER NOT NULL", "total REAL NOT NULL", "fecha TEXT", "usuario TEXT",
                           "tipo_comprobante TEXT", "numero_comprobante TEXT", "venta_id INTEGER"}));
    EXPECT_EQ(esquema("usuarios"), (QStringList{"id INTEGER PK", "usuario TEXT NOT NULL", "contrasena TEXT NOT NULL",
                                                "rol TEXT NOT NULL", "permisos TEXT"}));
    EXPECT_EQ(esquema("numeracion_comprobantes"), (QStringList{"tipo TEXT PK", "serie TEXT", "ultimo_numero INTEGER"}));
    EXPECT_EQ(esquema("config"), (QStringList{"id INTEGER PK", "clave_maestra_hash TEXT NOT NULL"}));
    // Barcodes in a table of their own: the product rows keep their layout.
    EXPECT_EQ(esquema("codigos_barras"), (QStringList{"codigo TEXT NOT NULL PK", "producto_id INTEGER NOT NULL"}));

    // AUTOINCREMENT and the exact-case uniqueness of user names are in the stored definitions.
    const QString sql_usuarios = consultar_texto("SELECT sql FROM sqlite_master WHERE name = 'usuarios'");
    EXPECT_TRUE(sql_usuarios.contains("id INTEGER PRIMARY KEY AUTOINCREMENT"));
    EXPECT_TRUE(sql_usuarios.contains("usuario TEXT UNIQUE NOT NULL"));
}

TEST_F(PruebaEsquema, IndicesDeBusquedaSeAgreganTambienAArchivosAntiguos) {
    // An older file without the indexes gets them at the next start; the tables stay as they were.
    ejecutar_sql("CREATE TABLE productos (id INTEGER PRIMARY KEY AUTOINCREMENT, nombre TEXT NOT NULL, "
                 "precio REAL NOT NULL, stock INTEGER NOT NULL)");
    // Run twice: the first call adds the indexes to the old table, the second has to cope with
    // finding them already there.
    crear_tablas();
    crear_tablas();
    // The names are sorted in an inner query so that group_concat receives them in order and the
    // result can be compared as one text.
    EXPECT_EQ(consultar_texto("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                              "WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name)"),
              "idx_cierres_sesion,idx_codigos_producto,idx_movimientos_sesion,idx_notas_credito_fecha,"
              "idx_notas_credito_original,idx_notas_credito_sesion,idx_notas_lineas_linea,idx_notas_lineas_nota,"
              "idx_pagos_venta,idx_productos_nombre,idx_registro_comprobante,idx_registro_fecha,"
              "idx_sesiones_caja,idx_ventas_cabecera_fecha,idx_ventas_cabecera_sesion,idx_ventas_fecha,"
              "idx_ventas_venta");
    EXPECT_EQ(esquema("productos").size(), 4);
}

TEST_F(PruebaEsquema, ConfiguracionConSusNueveColumnasYSuFila) {
    crear_tablas();
    EXPECT_EQ(consultar_texto("SELECT id || ',' || tipo_comprobante FROM configuracion"), "1,boleta");
    EXPECT_EQ(esquema("configuracion"),
              (QStringList{"id INTEGER PK", "tipo_comprobante TEXT DEFAULT 'boleta'", "nombre_negocio TEXT", "ruc TEXT",
                           "direccion TEXT", "telefono TEXT", "email TEXT", "logo TEXT", "pais TEXT"}));
    // The unset fields are NULL, not empty texts; the row is there before anyone has entered the
    // business data.
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM configuracion WHERE nombre_negocio IS NULL AND pais IS NULL"), 1);

    // Running every step again changes nothing; a deleted row comes back as the first one.
    inicializar_db();
    asegurar_columnas_configuracion();
    EXPECT_EQ(esquema("configuracion").size(), 9);
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM configuracion"), 1);
    ejecutar_sql("DELETE FROM configuracion");
    asegurar_columnas_configuracion();
    EXPECT_EQ(consultar_texto("SELECT id || ',' || tipo_comprobante FROM configuracion"), "1,boleta");
}

// SQLite appends added columns at the end, so an upgraded file keeps its old order: the four
// existing columns first, then the five missing ones. Code that reads this table by position would
// therefore see different layouts in different files.
TEST_F(PruebaEsquema, ConfiguracionConAlgunasColumnasTardiasGanaSoloLasQueFaltan) {
    ejecutar_sql("CREATE TABLE configuracion (id INTEGER PRIMARY KEY, tipo_comprobante TEXT DEFAULT 'boleta', "
                 "email TEXT, ruc TEXT)");
    asegurar_columnas_configuracion();
    QStringList nombres;
    // Each entry looks like "ruc TEXT"; the part before the first blank is the name.
    for (const QString& c : esquema("configuracion")) nombres << c.section(' ', 0, 0);
    EXPECT_EQ(nombres, (QStringList{"id", "tipo_comprobante", "email", "ruc", "nombre_negocio", "direccion",
                                    "telefono", "logo", "pais"}));
    EXPECT_EQ(consultar_texto("SELECT id || ',' || tipo_comprobante FROM configuracion"), "1,boleta");
}

// An older file without the configuration table (a backup made before the first login) gets it.
TEST_F(PruebaEsquema, ArchivoAntiguoSinConfiguracionLaRecibe) {
    crear_tablas();
    ejecutar_sql("DROP TABLE configuracion");
    // 0 is the user_version of a file in which none was ever set, so the database passes for one
    // from before versions were recorded. Dropping the table alone would leave the current version
    // in place.
    ejecutar_sql("PRAGMA user_version = 0");
    asegurar_columnas_configuracion();
    EXPECT_EQ(esquema("configuracion").size(), 9);
    EXPECT_EQ(consultar_texto("SELECT id || ',' || tipo_comprobante FROM configuracion"), "1,boleta");
}

// The old table has eight columns and lacks both fecha and venta_id, so one start has to add two.
TEST_F(PruebaEsquema, VentasAntiguaSinFechaLaGanaAlFinal) {
    ejecutar_sql("CREATE TABLE ventas (id INTEGER PRIMARY KEY AUTOINCREMENT, producto TEXT NOT NULL, "
                 "precio_venta REAL NOT NULL, cantidad INTEGER NOT NULL, total REAL NOT NULL, usuario TEXT, "
                 "tipo_comprobante TEXT, numero_comprobante TEXT)");
    ejecutar_sql("INSERT INTO ventas (producto, precio_venta, cantidad, total) VALUES ('Pan', 1.5, 2, 3.0)");
    crear_tablas();
    const QStringList columnas = esquema("ventas");
    ASSERT_EQ(columnas.size(), 10);
    // The older column first, then the later one.
    EXPECT_EQ(columnas[8], "fecha TEXT");
    EXPECT_EQ(columnas.last(), "venta_id INTEGER");
    // The sale made before the upgrade stays, with its date unknown: NULL rather than an invented
    // day.
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM ventas WHERE fecha IS NULL"), 1);
    // A second start finds both columns present and must not add them again.
    crear_tablas();
    EXPECT_EQ(esquema("ventas"), columnas);
}

// Sales and other records can outlive what they point to, so a deleted id must not come back for
// something else. In an empty table the inserts take 1 and 2, 2 is deleted, and the next insert
// has to get 3; without AUTOINCREMENT SQLite would hand out 2 again.
TEST_F(PruebaEsquema, IdsNuncaSeReutilizan) {
    inicializar_db();
    for (const char* tabla : {"productos", "ventas", "usuarios"}) {
        SCOPED_TRACE(tabla);
        const QString t = QString::fromLatin1(tabla);
        // User names are UNIQUE, and the same statement runs three times, so each run makes up a
        // name from four random bytes.
        const QString insercion =
            t == "productos" ? "INSERT INTO productos (nombre, precio, stock) VALUES ('x', 1, 1)"
            : t == "ventas"  ? "INSERT INTO ventas (producto, precio_venta, cantidad, total) VALUES ('x', 1, 1, 1)"
                             : "INSERT INTO usuarios (usuario, contrasena, rol) VALUES (hex(randomblob(4)), 'h', 'r')";
        ejecutar_sql(insercion);
        ejecutar_sql(insercion);
        const long long mayor = consultar_entero("SELECT MAX(id) FROM " + t);
        ejecutar_sql("DELETE FROM " + t + " WHERE id = " + QString::number(mayor));
        ejecutar_sql(insercion);
        EXPECT_EQ(consultar_entero("SELECT MAX(id) FROM " + t), mayor + 1);
    }
}

TEST_F(PruebaEsquema, HayUsuariosYHash) {
    crear_tablas();
    EXPECT_FALSE(hay_usuarios());
    insertar_usuario("ana", "x", "Administrador", std::nullopt);
    EXPECT_TRUE(hay_usuarios());

    // The expected digests are written out, so a change of algorithm or of the hex letters' case
    // fails here, even though new hashes would still agree with each other.
    EXPECT_EQ(hash_contrasena(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hash_contrasena("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // ñ is hashed as its two UTF-8 bytes C3 B1.
    EXPECT_EQ(hash_contrasena(QString::fromUtf8("ñ")),
              QString::fromLatin1(QCryptographicHash::hash("\xC3\xB1", QCryptographicHash::Sha256).toHex()));
    // Blanks are part of the password: nothing is trimmed before hashing.
    EXPECT_NE(hash_contrasena(" abc"), hash_contrasena("abc"));
}

TEST_F(PruebaEsquema, OtraCarpetaDeTrabajoUsaOtraBase) {
    crear_tablas();
    insertar_usuario("ana", "x", "r", std::nullopt);
    QTemporaryDir otra;
    // An ASSERT, because if the change of folder failed the rest would run against the first
    // database, where "ana" exists.
    ASSERT_TRUE(QDir::setCurrent(otra.path()));
    crear_tablas();
    EXPECT_FALSE(hay_usuarios());
    EXPECT_TRUE(QFile::exists(QDir(otra.path()).filePath("ventas.db")));
}

}  // namespace
