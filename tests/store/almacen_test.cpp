// The store's interface on both engines: values through bound parameters, transactions, the
// server's tables against ventas.db's, and failures read in Spanish.
#include "store/almacen.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <optional>

#include "apoyo/motores.h"
#include "store/database.h"
#include "store/esquema.h"
#include "store/errores.h"
#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#include "apoyo/servidor_pg.h"
#endif

namespace {

class AlmacenEnMotor : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        if (HasFatalFailure()) return;
        sql(Sql("CREATE TABLE prueba (n BIGINT, r DOUBLE PRECISION, t TEXT)"));
    }
};

TEST_P(AlmacenEnMotor, ValoresVuelvenComoEntraron) {
    struct Fila {
        int64_t n;
        double r;
        std::optional<std::string> t;
    };
    const std::vector<Fila> filas = {
        {std::numeric_limits<int64_t>::max(), 0.1, std::string("Ñandú ☕")},
        {std::numeric_limits<int64_t>::min(), 1e16, std::string("")},
        {0, 5e-324, std::nullopt},
        {-1, -2.5e-5, std::string("x'); DROP TABLE prueba; --")},
        {42, 1.0 / 3.0, std::string("línea\ncon\ttabulador")},
    };
    Conexion db = conectar();
    Sentencia alta = db.preparar(Sql("INSERT INTO prueba (n, r, t) VALUES ($1, $2, $3)"));
    for (const Fila& f : filas) {
        alta.enlazar(1, f.n).enlazar(2, f.r);
        if (f.t)
            alta.enlazar(3, *f.t);
        else
            alta.enlazar_nulo(3);
        EXPECT_EQ(alta.ejecutar(), 1);
    }
    Sentencia lectura = db.preparar(Sql("SELECT n, r, t FROM prueba ORDER BY n"));
    std::vector<Fila> leidas;
    while (lectura.paso())
        leidas.push_back({lectura.entero(0), lectura.real(1),
                          lectura.nulo(2) ? std::nullopt : std::optional<std::string>(lectura.texto(2))});
    ASSERT_EQ(leidas.size(), filas.size());
    std::vector<Fila> esperadas = filas;
    std::sort(esperadas.begin(), esperadas.end(), [](const Fila& a, const Fila& b) { return a.n < b.n; });
    for (size_t i = 0; i < leidas.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(leidas[i].n, esperadas[i].n);
        EXPECT_EQ(leidas[i].r, esperadas[i].r);  // exact: no digits lost on the way
        EXPECT_EQ(leidas[i].t, esperadas[i].t);
    }
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM prueba WHERE t IS NULL")), 1);
}

TEST_P(AlmacenEnMotor, ParametrosPorNumeroEnCualquierOrdenYRepetidos) {
    Conexion db = conectar();
    Sentencia alta = db.preparar(Sql("INSERT INTO prueba (t, n, r) VALUES ($3 || '-' || $3, $1, $2)"));
    alta.enlazar(3, "tres").enlazar(2, 0.5).enlazar(1, int64_t{7});
    alta.ejecutar();
    // The same statement runs again with new values; $2 keeps its last one.
    alta.enlazar(3, "otra").enlazar(1, int64_t{8});
    alta.ejecutar();
    Sentencia lectura = db.preparar(Sql("SELECT t, n, r FROM prueba WHERE n = $1 OR t = $2 ORDER BY n"));
    lectura.enlazar(1, int64_t{7}).enlazar(2, "otra-otra");
    ASSERT_TRUE(lectura.paso());
    EXPECT_EQ(lectura.texto(0), "tres-tres");
    EXPECT_EQ(lectura.entero(1), 7);
    EXPECT_EQ(lectura.real(2), 0.5);
    ASSERT_TRUE(lectura.paso());
    EXPECT_EQ(lectura.texto(0), "otra-otra");
    EXPECT_EQ(lectura.real(2), 0.5);
    EXPECT_FALSE(lectura.paso());
    // New values run it again from the start, even halfway through the rows.
    lectura.enlazar(2, "nada");
    ASSERT_TRUE(lectura.paso());
    EXPECT_EQ(lectura.texto(0), "tres-tres");
    lectura.enlazar(1, int64_t{8});
    ASSERT_TRUE(lectura.paso());
    EXPECT_EQ(lectura.texto(0), "otra-otra");
    EXPECT_FALSE(lectura.paso());
}

// A statement one engine needs and the other does not is an empty text there: it does nothing,
// inside a transaction too.
TEST_P(AlmacenEnMotor, TextoVacioNoHaceNada) {
    Conexion db = conectar();
    Transaccion t(db);
    EXPECT_NO_THROW(db.ejecutar(Sql("")));
    db.ejecutar(Sql("INSERT INTO prueba (n) VALUES (1)"));
    t.confirmar();
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM prueba")), 1);
}

TEST_P(AlmacenEnMotor, TransaccionSinConfirmarSeDeshaceAunqueHayaUnFallo) {
    Conexion db = conectar();
    Sentencia alta = db.preparar(Sql("INSERT INTO prueba (n) VALUES ($1)"));
    {
        Transaccion t(db);
        alta.enlazar(1, int64_t{1});
        alta.ejecutar();
    }
    EXPECT_THROW(
        {
            Transaccion t(db);
            alta.enlazar(1, int64_t{2});
            alta.ejecutar();
            db.ejecutar(Sql("INSERT INTO tabla_que_no_existe VALUES (1)"));
            t.confirmar();
        },
        std::exception);
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM prueba")), 0);
    {
        Transaccion t(db);
        alta.enlazar(1, int64_t{3});
        alta.ejecutar();
        t.confirmar();
    }
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM prueba")), 1);
    // A failed statement says what is missing, in the same words on both engines.
    try {
        db.ejecutar(Sql("SELECT * FROM tabla_que_no_existe"));
        ADD_FAILURE() << "no falló";
    } catch (const std::exception& e) {
        EXPECT_EQ(
            texto_error(e).toStdString(),
            "A la base de datos le falta la tabla «tabla_que_no_existe»: no es la base de datos de esta "
            "versión del programa o está incompleta.");
    }
}

// A long result read in batches: every row once and in order across the batch edges (the last
// batch full or short), texts and NULLs as stored; new values start a new reading, and the
// statement outlives the transaction that ends its cursor.
TEST_P(AlmacenEnMotor, LecturaPorLotesTraeCadaFilaUnaVez) {
    Conexion db = conectar();
    Sentencia alta = db.preparar(Sql("INSERT INTO prueba (n, t) VALUES ($1, $2)"));
    for (int64_t n = 1; n <= 10; ++n) {
        alta.enlazar(1, n);
        if (n % 4 == 0)
            alta.enlazar_nulo(2);
        else
            alta.enlazar(2, "ñ" + std::to_string(n));
        alta.ejecutar();
    }
    auto leer = [](Sentencia& s, int hasta_fila = -1) {
        std::vector<std::string> filas;
        while ((hasta_fila < 0 || static_cast<int>(filas.size()) < hasta_fila) && s.paso())
            filas.push_back(std::to_string(s.entero(0)) + ":" +
                            (s.nulo(1) ? "NULL" : std::string(s.vista(1))) + "/" + s.texto(1));
        return filas;
    };
    std::optional<Sentencia> consulta;
    {
        Transaccion lectura(db, Transaccion::Modo::Lectura);
        consulta.emplace(
            db.preparar_por_lotes(Sql("SELECT n, t FROM prueba WHERE n <= $1 ORDER BY n DESC"), 3));
        consulta->enlazar(1, int64_t{9});
        EXPECT_EQ(leer(*consulta),
                  (std::vector<std::string>{"9:ñ9/ñ9", "8:NULL/", "7:ñ7/ñ7", "6:ñ6/ñ6", "5:ñ5/ñ5", "4:NULL/",
                                            "3:ñ3/ñ3", "2:ñ2/ñ2", "1:ñ1/ñ1"}));
        EXPECT_FALSE(consulta->paso());
        consulta->enlazar(1, int64_t{100});
        EXPECT_EQ(leer(*consulta, 4),
                  (std::vector<std::string>{"10:ñ10/ñ10", "9:ñ9/ñ9", "8:NULL/", "7:ñ7/ñ7"}));
        // Bound again halfway: the old reading is dropped.
        consulta->enlazar(1, int64_t{2});
        EXPECT_EQ(leer(*consulta), (std::vector<std::string>{"2:ñ2/ñ2", "1:ñ1/ñ1"}));
        consulta->enlazar(1, int64_t{5});
        EXPECT_EQ(leer(*consulta, 1), (std::vector<std::string>{"5:ñ5/ñ5"}));
        lectura.confirmar();
    }
    consulta.reset();
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM prueba")), 10);
}

TEST_P(AlmacenEnMotor, LecturaPorLotesEnElServidorPideUnaTransaccion) {
    Conexion db = conectar();
    Sentencia consulta = db.preparar_por_lotes(Sql("SELECT n FROM prueba"));
    if (motor() == Motor::SQLite) {
        EXPECT_FALSE(consulta.paso());
    } else {
        EXPECT_THROW(consulta.paso(), std::logic_error);
    }
    // A query that cannot run fails as soon as it is prepared.
    Transaccion lectura(db, Transaccion::Modo::Lectura);
    EXPECT_THROW(db.preparar_por_lotes(Sql("SELECT * FROM tabla_que_no_existe")).paso(), std::exception);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(AlmacenEnMotor);

// A cancelled reading on ventas.db ends at once, whether it waits for another program's lock or
// runs a long step; without the flag the wait is the program's usual one.
TEST_F(PruebaConBase, LecturaCanceladaTerminaSinEsperar) {
    establecer_espera_bloqueo_ms(3000);
    Conexion db = conectar_sqlite();
    std::atomic<bool> cancelado{true};
    db.interrumpir_si(&cancelado);
    {
        SQLite::Database otra(DB_NAME, SQLite::OPEN_READWRITE);
        otra.exec("BEGIN EXCLUSIVE");
        QElapsedTimer reloj;
        reloj.start();
        EXPECT_THROW(db.entero(Sql("SELECT COUNT(*) FROM ventas")), std::exception);
        EXPECT_LT(reloj.elapsed(), 1000);
        otra.exec("ROLLBACK");
    }
    EXPECT_THROW(db.entero(Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                               "SELECT COUNT(*) FROM n")),
                 std::exception);
    cancelado = false;
    EXPECT_EQ(
        db.entero(Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                      "SELECT COUNT(*) FROM n")),
        100000);
    cancelado = true;
    db.interrumpir_si(nullptr);
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM ventas")), 0);
    establecer_espera_bloqueo_ms(5000);
}

// The server's failures read as SQLite's do for the same situation.
TEST(ErroresPostgres, MismoTextoQueSqliteParaLaMismaSituacion) {
    struct Caso {
        const char* estado;
        const char* original;
        QString esperado;
    };
    const QString ocupada = texto_error_sqlite(SQLITE_BUSY, "database is locked");
    const std::vector<Caso> casos = {
        {"55P03", "canceling statement due to lock timeout", ocupada},
        {"40P01", "deadlock detected", ocupada},
        {"42P01", "relation \"ventas\" does not exist",
         texto_error_sqlite(SQLITE_ERROR, "no such table: ventas")},
        {"42703", "column \"pais\" does not exist", texto_error_sqlite(SQLITE_ERROR, "no such column: pais")},
        {"23505", "duplicate key value violates unique constraint \"usuarios_usuario_key\"",
         "Los datos no cumplen una regla de la base de datos.\nDetalle: duplicate key value violates unique "
         "constraint \"usuarios_usuario_key\""},
        {"28P01", "password authentication failed for user \"caja\"",
         "El servidor de la base de datos rechazó el usuario o la contraseña."},
        {"", "connection to server at \"10.0.0.9\", port 5432 failed: Connection refused\n\tIs the server running?\n",
         "No se pudo conectar con el servidor: el servidor 10.0.0.9:5432 rechazó la conexión: PostgreSQL no "
         "está en marcha en ese equipo o no atiende en ese puerto."},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(texto_error(ErrorPostgres(c.estado, c.original)).toStdString(), c.esperado.toStdString())
            << c.estado;
}

#ifdef QUENTARO_PRUEBAS_POSTGRESQL
TEST(ServidorSinRespuesta, ConexionFallidaSeDiceEnCastellano) {
    QTemporaryDir vacia;
    try {
        // Quoted: the temporary folder's name may hold blanks (on Windows it is no socket folder at
        // all, and the name is looked up as a host that does not exist).
        conectar_postgresql("host='" + vacia.path().toStdString() + "' port=5999 dbname=tienda connect_timeout=2");
        ADD_FAILURE() << "conectó";
    } catch (const ErrorPostgres& e) {
        EXPECT_TRUE(texto_error(e).startsWith("No se pudo conectar con el servidor: "))
            << texto_error(e).toStdString();
    }
}

// Every table and column of ventas.db, by name and in order, exists on the server, and nothing more
// but the tables the server alone keeps.
TEST(EsquemaPostgres, MismasTablasYColumnasQueVentasDb) {
    QTemporaryDir carpeta;
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(carpeta.path());
    inicializar_db();
    asegurar_columnas_configuracion();
    std::map<std::string, std::vector<std::string>> en_sqlite, en_servidor;
    {
        Conexion db = conectar_sqlite();
        Sentencia tablas = db.preparar(
            Sql("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"));
        SQLite::Database crudo(DB_NAME);
        while (tablas.paso())
            for (const QString& c : columnas_de_tabla(crudo, tablas.qtexto(0)))
                en_sqlite[tablas.texto(0)].push_back(c.toStdString());
    }
    QDir::setCurrent(anterior);
    try {
        ServidorPg& servidor = ServidorPg::compartido();
        Conexion db = conectar_postgresql(servidor.conexion(servidor.base_nueva()));
        crear_esquema_postgresql(db);
        crear_esquema_postgresql(db);  // a second start finds everything in place
        Sentencia columnas = db.preparar(Sql(
            "SELECT table_name, column_name FROM information_schema.columns WHERE table_schema = 'public' "
            "ORDER BY table_name, ordinal_position"));
        // The server's record of its version is no table of the shop.
        while (columnas.paso())
            if (columnas.texto(0) != esquema::TABLA_VERSION) en_servidor[columnas.texto(0)].push_back(columnas.texto(1));
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM configuracion")), 1);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    EXPECT_FALSE(en_sqlite.empty());
    // The tables the server alone keeps (the logo's picture, which every till prints from there)
    // hold the described columns and are the only difference.
    for (const esquema::Tabla& tabla : esquema::tablas()) {
        if (esquema::en_sqlite(tabla)) continue;
        SCOPED_TRACE(tabla.nombre);
        std::vector<std::string> descritas;
        for (const esquema::Columna& columna : tabla.columnas) descritas.push_back(columna.nombre);
        EXPECT_EQ(en_servidor[tabla.nombre], descritas);
        en_servidor.erase(tabla.nombre);
    }
    EXPECT_EQ(en_servidor, en_sqlite);
}

TEST(ServidorDePrueba, SinLosProgramasDePostgresqlFallaDiciendoQueInstalar) {
    QTemporaryDir vacia;
    qputenv("QUENTARO_PG_BIN", vacia.path().toLocal8Bit());
    try {
        ServidorPg servidor;
        ADD_FAILURE() << "arrancó sin programas";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("scripts/install-deps"), std::string::npos) << e.what();
    }
    qunsetenv("QUENTARO_PG_BIN");
}
// A till keeps its server connection between operations; one the server closed (a restart, an
// administrator's termination) is dropped and the next operation connects again.
TEST_F(PruebaConBase, AlmacenDelServidorGuardaLaConexionYRehaceLaCerrada) {
    ServidorPg& servidor = ServidorPg::compartido();
    const std::string cadena = servidor.conexion(servidor.base_nueva());
    usar_servidor(cadena);
    const Sql PID("SELECT pg_backend_pid()");
    const auto pid_de_una_operacion = [&] {
        Conexion db = abrir_almacen();
        EXPECT_EQ(db.motor(), Motor::PostgreSQL);
        return db.entero(PID);
    };
    const int64_t primera = pid_de_una_operacion();
    EXPECT_EQ(pid_de_una_operacion(), primera);
    {
        // A connection released inside a transaction is not handed out again.
        Conexion db = abrir_almacen();
        db.ejecutar(Sql("BEGIN"));
    }
    const int64_t tras_transaccion = pid_de_una_operacion();
    EXPECT_NE(tras_transaccion, primera);

    Conexion admin = conectar_postgresql(cadena);
    Sentencia terminar = admin.preparar(Sql("SELECT pg_terminate_backend($1)"));
    terminar.enlazar(1, tras_transaccion).paso();
    Sentencia sigue = admin.preparar(Sql("SELECT count(*) FROM pg_stat_activity WHERE pid = $1"));
    for (int i = 0; i < 500; ++i) {
        sigue.enlazar(1, tras_transaccion);
        if (!sigue.paso() || sigue.entero(0) == 0) break;
        QThread::msleep(10);
    }
    EXPECT_NE(pid_de_una_operacion(), tras_transaccion);

    usar_ventas_db();
    EXPECT_EQ(abrir_almacen().motor(), Motor::SQLite);
}
#endif

}  // namespace
