// Compares the PostgreSQL client libraries on the work a till does: connecting, selling a 3-line
// cart (series row taken FOR UPDATE, lines inserted, stock lowered with a guard, one commit) and
// loading 100 000 sale lines (COPY where the library has it). Runs against its own throwaway
// cluster over TCP on 127.0.0.1, as a till on another computer would reach the server.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <iostream>
#include <pqxx/pqxx>
#include <stdexcept>
#include <string>

#include "apoyo/servidor_pg.h"
#include "sales/venta.h"
#include "store/almacen.h"

namespace {

// Empty until main has created the bench database, so nothing that connects through it may run
// earlier. The Qt cases don't read it: abrir_qt sets the same target field by field.
std::string conexion_bench;
const int FILAS_COPIA = 100000;

// The program's own tables (crear_esquema_postgresql), a series and 100 000 products.
const char* const SEMILLA =
    "INSERT INTO numeracion_comprobantes VALUES ('boleta', 'B001', 0);"
    "INSERT INTO productos (nombre, precio, stock) SELECT 'Producto ' || i, 1.5, 1000000000 "
    "FROM generate_series(1, 100000) AS i;";

// The row lock lasts until the sale commits, so a second sale of the same series waits here and
// then reads the advanced number; without it both could take the same one. Callers read serie from
// column 0 and ultimo_numero from column 1.
const char* const SQL_SERIE =
    "SELECT serie, ultimo_numero FROM numeracion_comprobantes WHERE tipo = $1 FOR UPDATE";
// The eight parameters fill the array in ejecutar exactly; another column needs a larger array
// there and the same change in SentenciasQt.
const char* const SQL_LINEA =
    "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
    "numero_comprobante) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
// When stock is short the guard makes the update match no row instead of failing: with 1 left and
// 2 asked for, 0 rows change. Each sale function therefore checks that exactly one row was
// affected.
const char* const SQL_STOCK = "UPDATE productos SET stock = stock - $1 WHERE nombre = $2 AND stock >= $1";
const char* const SQL_AVANCE = "UPDATE numeracion_comprobantes SET ultimo_numero = $1 WHERE tipo = $2";
// These names must exist among the seeded 'Producto 1' to 'Producto 100000', because a missing
// product also updates 0 rows and ends the sale with "sin stock".
const char* const PRODUCTOS[3] = {"Producto 17", "Producto 4242", "Producto 99999"};

// Pads the number with zeros to eight digits: "B001" and 1 give "B001-00000001". A number of nine
// digits or more is kept whole.
std::string numero_de(const std::string& serie, long long n) {
    std::string cifras = std::to_string(n);
    if (cifras.size() < 8) cifras.insert(0, 8 - cifras.size(), '0');
    return serie + "-" + cifras;
}

// ---- libpq ----

PGconn* conectar_libpq() {
    // PQconnectdb hands back an object even when connecting fails, so the status is what tells.
    // The caller owns the connection and ends it with PQfinish.
    PGconn* c = PQconnectdb(conexion_bench.c_str());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    return c;
}

// If the status matches, r stays with the caller, who must clear it. If not, r is cleared here
// before the throw, so a caller must not clear it again.
void comprobar(PGresult* r, ExecStatusType esperado, PGconn* c) {
    if (PQresultStatus(r) != esperado) {
        const std::string fallo = PQerrorMessage(c);
        PQclear(r);
        throw std::runtime_error(fallo);
    }
}

// Prepared statements belong to one server session, so this must run on every new connection
// before venta_libpq. Zero parameter types are given, which leaves the server to infer them from
// each statement.
void preparar_libpq(PGconn* c) {
    const std::pair<const char*, const char*> sentencias[] = {
        {"serie", SQL_SERIE}, {"linea", SQL_LINEA}, {"stock", SQL_STOCK}, {"avance", SQL_AVANCE}};
    for (const auto& [nombre, sql] : sentencias) {
        PGresult* r = PQprepare(c, nombre, sql, 0, nullptr);
        comprobar(r, PGRES_COMMAND_OK, c);
        PQclear(r);
    }
}

// Runs a statement made by preparar_libpq, with all values and results as text. It takes at most
// eight values, the size of v. Ask for primera and segunda only when a row is sure to come back,
// since both are read from row 0 unchecked; filas is for commands that change rows.
void ejecutar(PGconn* c, const char* nombre, std::initializer_list<const char*> valores,
              ExecStatusType esperado, std::string* primera = nullptr, long long* segunda = nullptr,
              long long* filas = nullptr) {
    const char* v[8];
    int n = 0;
    for (const char* x : valores) v[n++] = x;
    PGresult* r = PQexecPrepared(c, nombre, n, v, nullptr, nullptr, 0);
    comprobar(r, esperado, c);
    if (primera) *primera = PQgetvalue(r, 0, 0);
    if (segunda) *segunda = std::stoll(PQgetvalue(r, 0, 1));
    if (filas) *filas = std::stoll(PQcmdTuples(r));
    PQclear(r);
}

// Only for commands that return no rows: a SELECT would answer PGRES_TUPLES_OK and be taken as a
// failure.
void simple(PGconn* c, const char* sql) {
    PGresult* r = PQexec(c, sql);
    comprobar(r, PGRES_COMMAND_OK, c);
    PQclear(r);
}

// Needs a connection that has been through preparar_libpq. The series row is locked first, its
// next number goes on all three lines, and the counter is advanced before COMMIT, so lines, stock
// and counter change together.
void venta_libpq(PGconn* c) {
    simple(c, "BEGIN");
    std::string serie;
    long long ultimo = 0;
    ejecutar(c, "serie", {"boleta"}, PGRES_TUPLES_OK, &serie, &ultimo);
    // After ultimo = 0 these are "B001-00000001" and "1". They are named strings because ejecutar
    // receives bare pointers into them, which must stay valid during the calls.
    const std::string numero = numero_de(serie, ultimo + 1), siguiente = std::to_string(ultimo + 1);
    for (const char* producto : PRODUCTOS) {
        ejecutar(c, "linea", {producto, "1.5", "2", "3.0", "2026-03-14", "ana", "BOLETA", numero.c_str()},
                 PGRES_COMMAND_OK);
        long long filas = 0;
        ejecutar(c, "stock", {"2", producto}, PGRES_COMMAND_OK, nullptr, nullptr, &filas);
        if (filas != 1) throw std::runtime_error("sin stock");
    }
    ejecutar(c, "avance", {siguiente.c_str(), "boleta"}, PGRES_COMMAND_OK);
    simple(c, "COMMIT");
}

// Loads FILAS_COPIA rows in COPY's text format: a tab between columns, a newline after each row,
// in the order of the column list. Names repeat every 1000 rows, and numbers start at
// B001-00000000.
void copia_libpq(PGconn* c) {
    simple(c, "BEGIN");
    PGresult* r =
        PQexec(c,
               "COPY ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
               "numero_comprobante) FROM STDIN");
    // PGRES_COPY_IN means the server is now waiting for data; rows can't be sent before it.
    comprobar(r, PGRES_COPY_IN, c);
    PQclear(r);
    std::string bloque;
    for (int i = 0; i < FILAS_COPIA; ++i) {
        bloque += "Producto " + std::to_string(i % 1000) + "\t1.5\t2\t3.0\t2026-03-14\tana\tBOLETA\t" +
                  numero_de("B001", i) + "\n";
        // Rows are gathered into blocks of a little over 60000 bytes, to avoid one library call
        // per row. The second condition sends the last, partly filled block, which would otherwise
        // be lost.
        if (bloque.size() > 60000 || i + 1 == FILAS_COPIA) {
            if (PQputCopyData(c, bloque.data(), static_cast<int>(bloque.size())) != 1)
                throw std::runtime_error(PQerrorMessage(c));
            bloque.clear();
        }
    }
    // The null message ends the copy normally; a text here would make the server reject it.
    if (PQputCopyEnd(c, nullptr) != 1) throw std::runtime_error(PQerrorMessage(c));
    // Whether the rows were accepted is known only from this result, as PQputCopyEnd reports just
    // the sending. The loop below then reads until null, libpq's sign that the command is over.
    r = PQgetResult(c);
    comprobar(r, PGRES_COMMAND_OK, c);
    PQclear(r);
    while ((r = PQgetResult(c)) != nullptr) PQclear(r);
    simple(c, "COMMIT");
}

// TRUNCATE needs the table to itself and runs here on its own connection, so the calling benchmark
// must have committed its previous load or this would wait for it.
void vaciar_ventas() {
    PGconn* c = conectar_libpq();
    simple(c, "TRUNCATE ventas");
    PQfinish(c);
}

// Every case starts from the same tables: the series row updated thousands of times by the case
// before would otherwise slow the next one down with its dead versions.
void reponer() {
    PGconn* c = conectar_libpq();
    simple(c, "TRUNCATE ventas");
    simple(c, "UPDATE numeracion_comprobantes SET ultimo_numero = 0");
    // The condition leaves untouched products alone, so only the few that were sold get a new row
    // version instead of all 100 000.
    simple(c, "UPDATE productos SET stock = 1000000000 WHERE stock <> 1000000000");
    // Must come after the updates above, whose old row versions it clears, and outside a
    // transaction block, where PostgreSQL refuses VACUUM.
    simple(c, "VACUUM ANALYZE");
    PQfinish(c);
}

void BM_libpq_conectar(benchmark::State& estado) {
    for (auto _ : estado) PQfinish(conectar_libpq());
}
// Connecting and preparing stay outside the loop, so only the sale is timed. Each one takes 2
// units of each product, so the 1000000000 in stock lasts for 500 million sales.
void BM_libpq_venta(benchmark::State& estado) {
    reponer();
    PGconn* c = conectar_libpq();
    preparar_libpq(c);
    for (auto _ : estado) venta_libpq(c);
    PQfinish(c);
}
// Here the connection, its four prepares, the sale and the close are all inside the timed loop.
void BM_libpq_venta_con_conexion(benchmark::State& estado) {
    reponer();
    for (auto _ : estado) {
        PGconn* c = conectar_libpq();
        preparar_libpq(c);
        venta_libpq(c);
        PQfinish(c);
    }
}
// The table is emptied with the clock stopped before each load, so every iteration starts from an
// empty ventas and only the copy counts.
void BM_libpq_copia(benchmark::State& estado) {
    PGconn* c = conectar_libpq();
    for (auto _ : estado) {
        estado.PauseTiming();
        vaciar_ventas();
        estado.ResumeTiming();
        copia_libpq(c);
    }
    PQfinish(c);
}

// ---- libpqxx ----

void preparar_pqxx(pqxx::connection& c) {
    c.prepare("serie", SQL_SERIE);
    c.prepare("linea", SQL_LINEA);
    c.prepare("stock", SQL_STOCK);
    c.prepare("avance", SQL_AVANCE);
}

// The transaction opens with t, and its destructor rolls back if commit was not reached, so the
// "sin stock" exception leaves no part of the sale behind.
void venta_pqxx(pqxx::connection& c) {
    pqxx::work t(c);
    const pqxx::result s = t.exec_prepared("serie", "boleta");
    const std::string serie = s[0][0].as<std::string>();
    const long long ultimo = s[0][1].as<long long>();
    const std::string numero = numero_de(serie, ultimo + 1);
    for (const char* producto : PRODUCTOS) {
        t.exec_prepared("linea", producto, 1.5, 2, 3.0, "2026-03-14", "ana", "BOLETA", numero);
        if (t.exec_prepared("stock", 2, producto).affected_rows() != 1) throw std::runtime_error("sin stock");
    }
    t.exec_prepared("avance", ultimo + 1, "boleta");
    t.commit();
}

void BM_pqxx_conectar(benchmark::State& estado) {
    // The destructor closes the connection at the end of each iteration, so closing is timed too,
    // as in the libpq case.
    for (auto _ : estado) pqxx::connection c(conexion_bench);
}
void BM_pqxx_venta(benchmark::State& estado) {
    reponer();
    pqxx::connection c(conexion_bench);
    preparar_pqxx(c);
    for (auto _ : estado) venta_pqxx(c);
}
void BM_pqxx_venta_con_conexion(benchmark::State& estado) {
    reponer();
    for (auto _ : estado) {
        pqxx::connection c(conexion_bench);
        preparar_pqxx(c);
        venta_pqxx(c);
    }
}
void BM_pqxx_copia(benchmark::State& estado) {
    pqxx::connection c(conexion_bench);
    for (auto _ : estado) {
        estado.PauseTiming();
        vaciar_ventas();
        estado.ResumeTiming();
        pqxx::work t(c);
        pqxx::stream_to copia(
            t, "ventas",
            std::vector<std::string>{"producto", "precio_venta", "cantidad", "total", "fecha", "usuario",
                                     "tipo_comprobante", "numero_comprobante"});
        // The tuple's fields must follow the order of the column list given to stream_to.
        for (int i = 0; i < FILAS_COPIA; ++i)
            copia << std::make_tuple("Producto " + std::to_string(i % 1000), 1.5, 2, 3.0,
                                     std::string("2026-03-14"), std::string("ana"), std::string("BOLETA"),
                                     numero_de("B001", i));
        // Ends the COPY; it has to come before the commit, since the transaction is busy with the
        // stream until then.
        copia.complete();
        t.commit();
    }
}

// ---- Qt SQL (QPSQL) ----

QSqlDatabase abrir_qt(const QString& nombre) {
    // Registers the connection in Qt's global list under nombre. The caller must call
    // removeDatabase with that name once its QSqlDatabase and its queries are gone, which is why
    // callers keep them in an inner block.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), nombre);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(ServidorPg::compartido().puerto());
    db.setUserName(QStringLiteral("quentaro"));
    db.setDatabaseName(QStringLiteral("bench"));
    db.setConnectOptions(QStringLiteral("sslmode=disable"));
    if (!db.open()) throw std::runtime_error(db.lastError().text().toStdString());
    return db;
}

// The same four statements as SQL_SERIE, SQL_LINEA, SQL_STOCK and SQL_AVANCE, with positional
// marks; a change there must be repeated here. A ? can't be reused as $1 can, so stock takes the
// amount twice, at positions 0 and 2. Declare it after its connection, so that it is destroyed
// first.
struct SentenciasQt {
    QSqlQuery serie, linea, stock, avance;
    explicit SentenciasQt(QSqlDatabase& db) : serie(db), linea(db), stock(db), avance(db) {
        serie.prepare(QStringLiteral(
            "SELECT serie, ultimo_numero FROM numeracion_comprobantes WHERE tipo = ? FOR UPDATE"));
        linea.prepare(QStringLiteral(
            "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
            "numero_comprobante) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        stock.prepare(
            QStringLiteral("UPDATE productos SET stock = stock - ? WHERE nombre = ? AND stock >= ?"));
        avance.prepare(QStringLiteral("UPDATE numeracion_comprobantes SET ultimo_numero = ? WHERE tipo = ?"));
    }
};

// q is a reference to the query just run in the first argument, so its lastError is already that
// of this execution.
void exigir(bool bien, const QSqlQuery& q) {
    if (!bien) throw std::runtime_error(q.lastError().text().toStdString());
}

void venta_qt(QSqlDatabase& db, SentenciasQt& s) {
    if (!db.transaction()) throw std::runtime_error(db.lastError().text().toStdString());
    s.serie.bindValue(0, QStringLiteral("boleta"));
    exigir(s.serie.exec() && s.serie.next(), s.serie);
    const std::string serie = s.serie.value(0).toString().toStdString();
    const long long ultimo = s.serie.value(1).toLongLong();
    // Drops the result so the query can run again in the next sale; both values must be read
    // before this.
    s.serie.finish();
    const QString numero = QString::fromStdString(numero_de(serie, ultimo + 1));
    for (const char* producto : PRODUCTOS) {
        const QVariant valores[] = {
            QString::fromUtf8(producto), 1.5,   2, 3.0, QStringLiteral("2026-03-14"), QStringLiteral("ana"),
            QStringLiteral("BOLETA"),    numero};
        for (int i = 0; i < 8; ++i) s.linea.bindValue(i, valores[i]);
        exigir(s.linea.exec(), s.linea);
        s.stock.bindValue(0, 2);
        s.stock.bindValue(1, QString::fromUtf8(producto));
        s.stock.bindValue(2, 2);
        exigir(s.stock.exec(), s.stock);
        if (s.stock.numRowsAffected() != 1) throw std::runtime_error("sin stock");
    }
    s.avance.bindValue(0, ultimo + 1);
    s.avance.bindValue(1, QStringLiteral("boleta"));
    exigir(s.avance.exec(), s.avance);
    if (!db.commit()) throw std::runtime_error(db.lastError().text().toStdString());
}

void BM_qt_conectar(benchmark::State& estado) {
    for (auto _ : estado) {
        {
            QSqlDatabase db = abrir_qt(QStringLiteral("conectar"));
            db.close();
        }
        // Runs after the block has destroyed db, as Qt requires of a connection being removed, and
        // frees the name for the next iteration.
        QSqlDatabase::removeDatabase(QStringLiteral("conectar"));
    }
}
void BM_qt_venta(benchmark::State& estado) {
    reponer();
    {
        QSqlDatabase db = abrir_qt(QStringLiteral("venta"));
        SentenciasQt s(db);
        for (auto _ : estado) venta_qt(db, s);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("venta"));
}
void BM_qt_venta_con_conexion(benchmark::State& estado) {
    reponer();
    for (auto _ : estado) {
        {
            QSqlDatabase db = abrir_qt(QStringLiteral("venta_conexion"));
            SentenciasQt s(db);
            venta_qt(db, s);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("venta_conexion"));
    }
}
// QPSQL has no COPY: the best it offers is one prepared insert run in a batch inside a transaction.
void BM_qt_copia(benchmark::State& estado) {
    {
        QSqlDatabase db = abrir_qt(QStringLiteral("copia"));
        for (auto _ : estado) {
            estado.PauseTiming();
            vaciar_ventas();
            // One list per column, all of the same length, built while the clock is stopped so
            // that only the insert is measured.
            QVariantList producto, precio, cantidad, total, fecha, usuario, tipo, numero;
            for (int i = 0; i < FILAS_COPIA; ++i) {
                producto << QStringLiteral("Producto %1").arg(i % 1000);
                precio << 1.5;
                cantidad << 2;
                total << 3.0;
                fecha << QStringLiteral("2026-03-14");
                usuario << QStringLiteral("ana");
                tipo << QStringLiteral("BOLETA");
                numero << QString::fromStdString(numero_de("B001", i));
            }
            estado.ResumeTiming();
            // Without one transaction around the batch, each row would be committed on its own.
            db.transaction();
            QSqlQuery q(db);
            q.prepare(
                QStringLiteral("INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, "
                               "tipo_comprobante, "
                               "numero_comprobante) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
            // Lists are bound by position, so this order must match the columns of the insert.
            for (const QVariantList* lista :
                 {&producto, &precio, &cantidad, &total, &fecha, &usuario, &tipo, &numero})
                q.addBindValue(*lista);
            // Qt imitates batches for drivers without them by executing the statement once per
            // row, here 100 000 times.
            exigir(q.execBatch(), q);
            db.commit();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("copia"));
}

// ---- the program's own sale over the store interface (libpq) ----

const Carrito& carrito_de_tres() {
    // Built once, on the first call, and shared by later sales. Products, price and amounts equal
    // those of the hand-written sales, to keep the times comparable.
    static const Carrito carrito{item_carrito("Producto 17", 1.5, 2), item_carrito("Producto 4242", 1.5, 2),
                                 item_carrito("Producto 99999", 1.5, 2)};
    return carrito;
}

// Times registrar_venta on a kept connection; the gap to venta_3_lineas/libpq shows what the store
// layer adds to the bare calls.
void BM_registrar_venta(benchmark::State& estado) {
    reponer();
    Conexion db = conectar_postgresql(conexion_bench);
    for (auto _ : estado)
        registrar_venta(db, carrito_de_tres(), TipoComprobante::Boleta, "ana", "2026-03-14",
                        ControlStock::NoBajarDeCero);
}
void BM_registrar_venta_con_conexion(benchmark::State& estado) {
    reponer();
    for (auto _ : estado) {
        Conexion db = conectar_postgresql(conexion_bench);
        registrar_venta(db, carrito_de_tres(), TipoComprobante::Boleta, "ana", "2026-03-14",
                        ControlStock::NoBajarDeCero);
    }
}

}  // namespace

// The order matters: the server starts, the database is created, conexion_bench is set, then come
// the tables, the seed and the statistics, and only then do the cases run.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        ServidorPg& servidor = ServidorPg::compartido();
        PGconn* c = PQconnectdb(servidor.conexion().c_str());
        // PostgreSQL refuses CREATE DATABASE inside a transaction block, so it is sent alone, over
        // a connection to a database that already exists.
        simple(c, "CREATE DATABASE bench");
        PQfinish(c);
        conexion_bench = servidor.conexion_tcp("bench");
        {
            Conexion db = conectar_postgresql(conexion_bench);
            crear_esquema_postgresql(db);
        }
        c = conectar_libpq();
        // Both statements of SEMILLA go in one call, which the server runs as a single
        // transaction. PQexec returns the last result, or the error that stopped it, so one check
        // covers both.
        PGresult* r = PQexec(c, SEMILLA);
        comprobar(r, PGRES_COMMAND_OK, c);
        PQclear(r);
        simple(c, "VACUUM ANALYZE");
        PQfinish(c);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    const std::pair<const char*, void (*)(benchmark::State&)> casos[] = {
        {"conectar/libpq", BM_libpq_conectar},
        {"conectar/libpqxx", BM_pqxx_conectar},
        {"conectar/qpsql", BM_qt_conectar},
        {"venta_3_lineas/libpq", BM_libpq_venta},
        {"venta_3_lineas/libpqxx", BM_pqxx_venta},
        {"venta_3_lineas/qpsql", BM_qt_venta},
        {"venta_3_lineas_con_conexion/libpq", BM_libpq_venta_con_conexion},
        {"venta_3_lineas_con_conexion/libpqxx", BM_pqxx_venta_con_conexion},
        {"venta_3_lineas_con_conexion/qpsql", BM_qt_venta_con_conexion},
        {"registrar_venta/almacen_libpq", BM_registrar_venta},
        {"registrar_venta_con_conexion/almacen_libpq", BM_registrar_venta_con_conexion},
    };
    for (const auto& [nombre, funcion] : casos)
        benchmark::RegisterBenchmark(nombre, funcion)->Unit(benchmark::kMicrosecond);
    const std::pair<const char*, void (*)(benchmark::State&)> copias[] = {
        {"copia_100k/libpq", BM_libpq_copia},
        {"copia_100k/libpqxx", BM_pqxx_copia},
        {"copia_100k/qpsql", BM_qt_copia}};
    // Fixed at three loads of 100 000 rows each, instead of letting the library choose the number
    // of iterations.
    for (const auto& [nombre, funcion] : copias)
        benchmark::RegisterBenchmark(nombre, funcion)->Unit(benchmark::kMillisecond)->Iterations(3);
    // A failed sale or load throws out of its benchmark and ends the whole run here; the shared
    // server is stopped on this path as well as on the normal one.
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        ServidorPg::detener_compartido();
        return 1;
    }
    benchmark::Shutdown();
    ServidorPg::detener_compartido();
    return 0;
}
