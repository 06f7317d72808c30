// The sales list read in batches: what each batch holds, stopping, and the model that appends them.
#include "sales/listado_ventas.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QFont>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <ostream>

#include "apoyo/apoyo.h"
#include "apoyo/motores.h"
#include "store/database.h"

namespace {

// `linea` binds these values by number, so a change in the column order here must be matched
// there.
const Sql SQL_LINEA{
    "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
    "numero_comprobante) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"};

// A stored line; a null QString stores NULL.
void linea(Sentencia& alta, const QString& producto, double precio, int64_t cantidad, double total,
           const QString& fecha, const QString& usuario, const QString& numero) {
    alta.enlazar(1, producto).enlazar(2, precio).enlazar(3, cantidad).enlazar(4, total).enlazar(7, "BOLETA");
    // The three columns that may be NULL, with their parameter numbers. `isNull` tells a null
    // QString from an empty one, so "" is stored as an empty text and not as NULL.
    const std::pair<int, const QString*> textos[] = {{5, &fecha}, {6, &usuario}, {8, &numero}};
    for (const auto& [n, texto] : textos) {
        if (texto->isNull())
            alta.enlazar_nulo(n);
        else
            alta.enlazar(n, *texto);
    }
    alta.ejecutar();
}

// `n` lines, oldest first: two days, some without date, user or number, repeated products.
void sembrar_lineas(Conexion& db, int n) {
    Transaccion t(db);
    Sentencia alta = db.preparar(SQL_LINEA);
    for (int i = 1; i <= n; ++i)
        linea(alta, QStringLiteral("Café %1").arg(i % 7), i * 0.5, i % 5 + 1, i * 0.5 * (i % 5 + 1),
              i % 11 == 0 ? QString() : QString::fromLatin1(i <= n / 2 ? "2026-03-13" : "2026-03-14"),
              i % 13 == 0 ? QString() : QStringLiteral("cajero%1").arg(i % 3),
              i % 4 == 0   ? QString()
              : i % 4 == 1 ? QStringLiteral("")
                           : QStringLiteral("B001-%1").arg(i / 2, 8, 10, QLatin1Char('0')));
    t.confirmar();
}

QStringList textos(const std::vector<FilaVenta>& filas) {
    QStringList lineas;
    for (const FilaVenta& f : filas) lineas << texto_linea_venta(f);
    return lineas;
}

std::vector<qint64> ids(const std::vector<FilaVenta>& filas) {
    std::vector<qint64> v;
    for (const FilaVenta& f : filas) v.push_back(f.id);
    return v;
}

// Everything one reading handed over, batch by batch.
struct Lectura {
    // `tamanos` and `ultimos` have one entry per batch, `ids` and `lineas` one per sale line.
    std::vector<size_t> tamanos;
    std::vector<bool> ultimos;
    std::vector<qint64> ids;
    QStringList lineas;
};

// One `TextosVentas` serves the whole reading, and each batch is added to it before its rows are
// turned into text. The callback returns true to ask for more.
Lectura leer(const QString& fecha, int primero, int siguientes) {
    Lectura r;
    TextosVentas textos;
    std::atomic<bool> cancelado{false};
    leer_ventas_por_lotes(fecha, primero, siguientes, cancelado, [&](LoteVentas&& lote) {
        r.tamanos.push_back(lote.filas.size());
        r.ultimos.push_back(lote.ultimo);
        textos.agregar(lote);
        for (const FilaListado& f : lote.filas) {
            r.ids.push_back(f.id);
            r.lineas << textos.linea(f);
        }
        return true;
    });
    return r;
}

struct CasoLotes {
    const char* nombre;
    int lineas;
    const char* fecha;
    int primero;
    int siguientes;
    std::vector<size_t> tamanos;
};

// GoogleTest finds this by its name and argument type; SCOPED_TRACE uses it to show which case
// failed.
void PrintTo(const CasoLotes& c, std::ostream* os) {
    *os << c.nombre << " (" << c.lineas << " lines, day '" << c.fecha << "', " << c.primero << " then "
        << c.siguientes << ")";
}

class ListadoPrueba : public PruebaMotor {
protected:
    void sembrar(int n) {
        Conexion db = conectar();
        sembrar_lineas(db, n);
    }
};

TEST_P(ListadoPrueba, LotesTraenCadaLineaQueCoincideLaMasNuevaPrimero) {
    // A batch shorter than asked for ends the reading. A full one can't tell whether more follows,
    // so 23 lines read as 3 + 10 + 10 need a final empty batch, while 25 end with one of 2.
    // "UnDia" has 12 - 1 = 11 lines: 2 + 4 + 4 + 1. An empty day text means no filter.
    const CasoLotes casos[] = {
        {"TablaVacia", 0, "", 20, 5, {0}},
        {"TodoEnLaPrimeraPantalla", 10, "", 20, 5, {10}},
        {"PantallaYLotes", 25, "", 3, 10, {3, 10, 10, 2}},
        {"UltimoLoteJusto", 23, "", 3, 10, {3, 10, 10, 0}},
        {"UnaLineaPorLote", 4, "", 1, 1, {1, 1, 1, 1, 0}},
        // Lines 1..12 of the first day, but line 11 has no date.
        {"UnDia", 25, "2026-03-13", 2, 4, {2, 4, 4, 1}},
        {"DiaSinVentas", 25, "2026-03-20", 2, 4, {0}},
    };
    for (const CasoLotes& c : casos) {
        SCOPED_TRACE(::testing::PrintToString(c));
        sql(Sql("DELETE FROM ventas"));
        sembrar(c.lineas);
        const Lectura r = leer(QString::fromUtf8(c.fecha), c.primero, c.siguientes);
        EXPECT_EQ(r.tamanos, c.tamanos);
        // Only the last batch says so.
        std::vector<bool> ultimos(c.tamanos.size(), false);
        ultimos.back() = true;
        EXPECT_EQ(r.ultimos, ultimos);
        // The one-query reader is the reference for order and for every text.
        const std::vector<FilaVenta> todas = leer_ventas(QString::fromUtf8(c.fecha));
        EXPECT_EQ(r.ids, ids(todas));
        EXPECT_EQ(r.lineas, textos(todas));
    }
}

TEST_P(ListadoPrueba, SeDetieneAlCancelarOAlRechazarYFallaConUnaTablaRota) {
    sembrar(50);
    // The 50 lines would fill ten batches of 5. The flag is raised inside the second delivery, so
    // a third call would mean it is not looked at between batches.
    std::atomic<bool> cancelado{false};
    int entregados = 0;
    leer_ventas_por_lotes({}, 5, 5, cancelado, [&](LoteVentas&&) {
        if (++entregados == 2) cancelado = true;
        return true;
    });
    EXPECT_EQ(entregados, 2);

    // Lowered again so that the next reading can stop only because its callback returns false.
    cancelado = false;
    entregados = 0;
    leer_ventas_por_lotes({}, 5, 5, cancelado, [&](LoteVentas&&) {
        ++entregados;
        return false;
    });
    EXPECT_EQ(entregados, 1);

    // With the table gone the query fails, and the error must reach the caller. This comes last
    // because nothing can be read afterwards.
    sql(Sql("ALTER TABLE ventas RENAME TO otra"));
    EXPECT_THROW(leer_ventas_por_lotes({}, 5, 5, cancelado, [](LoteVentas&&) { return true; }),
                 std::exception);
}

// Each batch tells the width of its widest line, summed from the widths of its letters exactly as
// the line is written: with and without date, user and number, in exponent form, in other scripts.
TEST_P(ListadoPrueba, AnchoDelLoteEsElDeSuLineaMasAnchaLetraALetra) {
    sembrar(300);
    {
        Conexion db = conectar();
        // These two lines are the newest, so both land in the first batch. They bring in a
        // character outside the basic Unicode plane, very small and very large prices or totals,
        // negative values and the largest 64-bit quantity.
        Sentencia alta = db.preparar(SQL_LINEA);
        linea(alta,
              QStringLiteral("Ñandú 🦤 3F9A0C77E1B24D5A86C0F31E9B7D2A4C5E8F1B3D7A9C2E4F6B8D0A1C3E5F7B9D"),
              1e-05, -3, 1.5e16, "2026-03-14", QStringLiteral("José"), "B001-00000999");
        linea(alta, QStringLiteral("Té"), -0.25, 9223372036854775807, 12.600000000000001, QString(),
              QString(), QString());
    }
    const MedidasTexto medidas = medir_fuente(QFont(QStringLiteral("DejaVu Sans"), 10));
    // Passed as the cancel flag, so false lets the reading go on.
    std::atomic<bool> seguir{false};
    std::vector<int> anchos;
    leer_ventas_por_lotes(
        {}, 7, 50, seguir,
        [&](LoteVentas&& lote) {
            anchos.push_back(lote.ancho);
            return true;
        },
        &medidas);
    const std::vector<FilaVenta> todas = leer_ventas();
    std::vector<int> esperados;
    // Rebuilds the batch limits: a new maximum starts at rows 0, 7, 57, 107 and so on. The 302
    // rows make 7 + 5 x 50 + 45, so the last batch is short and no empty one follows, which this
    // loop could not foresee.
    for (std::size_t i = 0; i < todas.size(); ++i) {
        if (i == 0 || i == 7 || (i > 7 && (i - 7) % 50 == 0)) esperados.push_back(0);
        esperados.back() = std::max(
            esperados.back(), medidas.ancho(texto_linea_venta(todas[i]).toStdString()) + medidas.margen);
    }
    EXPECT_EQ(anchos, esperados);
}

TEST_P(ListadoPrueba, EscritoresEntranEntreLotes) {
    sembrar(30);
    std::atomic<bool> cancelado{false};
    std::vector<qint64> leidos;
    bool borrado = false;
    leer_ventas_por_lotes({}, 5, 10, cancelado, [&](LoteVentas&& lote) {
        for (const FilaListado& f : lote.filas) leidos.push_back(f.id);
        if (!borrado) {
            // A writer that will not wait at all: no read lock may be held here.
            establecer_espera_bloqueo_ms(0);
            Conexion otra = conectar();
            // Restores the usual wait for connections opened later; `otra` was opened while it was
            // zero.
            establecer_espera_bloqueo_ms(5000);
            otra.ejecutar(Sql("DELETE FROM ventas WHERE id IN (30, 2)"));
            borrado = true;
        }
        return true;
    });
    ASSERT_TRUE(borrado);
    // Line 30 was already read; line 2, not yet read, is gone from the rest.
    std::vector<qint64> esperados;
    for (qint64 id = 30; id >= 1; --id)
        if (id != 2) esperados.push_back(id);
    EXPECT_EQ(leidos, esperados);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(ListadoPrueba);

class ModeloVentasPrueba : public ListadoPrueba {
protected:
    static QStringList lineas(const ModeloVentas& modelo) {
        QStringList r;
        for (int i = 0; i < modelo.rowCount(); ++i) r << modelo.index(i, 0).data().toString();
        return r;
    }
    // No other connection holds even a read lock on the file, or anything open on the server.
    bool base_libre() {
        // A session left idle inside a transaction counts as busy too, since its state is not
        // plain 'idle'. The connection asking is left out by its pid.
        if (motor() == Motor::PostgreSQL)
            return entero(Sql("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                              "AND pid <> pg_backend_pid() AND state <> 'idle'")) == 0;
        // With a timeout of 0 the exclusive lock is refused at once if someone else holds the
        // file, instead of waiting for them to finish.
        SQLite::Database otra(DB_NAME, SQLite::OPEN_READWRITE, 0);
        try {
            otra.exec("BEGIN EXCLUSIVE");
            otra.exec("ROLLBACK");
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
};

TEST_P(ModeloVentasPrueba, AvisoDeVacioSoloCuandoTerminaUnListadoVacio) {
    ModeloVentas modelo(nullptr, 3);
    QSignalSpy fin(&modelo, &ModeloVentas::listado_terminado);
    modelo.listar({}, 2);
    // Results arrive through the event loop, so until `fin.wait` runs it the model is still
    // listing and empty, however fast the reading was.
    EXPECT_TRUE(modelo.listando());
    EXPECT_EQ(modelo.rowCount(), 0);
    ASSERT_TRUE(fin.wait(10000));
    EXPECT_FALSE(modelo.listando());
    EXPECT_EQ(lineas(modelo), QStringList({SIN_VENTAS}));
    // The notice takes up a row but is no sale, so it has no id.
    EXPECT_EQ(modelo.id_en(0), std::nullopt);
    EXPECT_TRUE(base_libre());
}

TEST_P(ModeloVentasPrueba, UnListadoNuevoDescartaLoQueElViejoAunEnvia) {
    sembrar(60);
    ModeloVentas modelo(nullptr, 3);
    QSignalSpy insertadas(&modelo, &QAbstractItemModel::rowsInserted);
    QSignalSpy fin(&modelo, &ModeloVentas::listado_terminado);
    modelo.listar({}, 2);
    ASSERT_TRUE(insertadas.wait(10000));
    // The reader keeps at most two batches ahead of the model: far from done.
    ASSERT_TRUE(modelo.listando());
    // Arguments 1 and 2 of `rowsInserted` are the first and last new row: 0 and 1, the two lines
    // asked for as the first batch.
    EXPECT_EQ(insertadas.first().at(1).toInt(), 0);
    EXPECT_EQ(insertadas.first().at(2).toInt(), 1);
    EXPECT_EQ(modelo.id_en(0), 60);

    modelo.listar(QStringLiteral("2026-03-13"), 2);
    EXPECT_EQ(modelo.rowCount(), 0);
    ASSERT_TRUE(fin.wait(10000));
    // The abandoned listing must not announce its end; the one signal belongs to the new listing.
    EXPECT_EQ(fin.size(), 1);
    const std::vector<FilaVenta> dia = leer_ventas(QStringLiteral("2026-03-13"));
    EXPECT_EQ(lineas(modelo), textos(dia));
    EXPECT_EQ(modelo.id_en(0), dia.front().id);
    EXPECT_EQ(modelo.id_en(static_cast<int>(dia.size())), std::nullopt);
    // Gives late batches of the old listing time to arrive; none may add rows.
    QTest::qWait(50);
    EXPECT_EQ(modelo.rowCount(), static_cast<int>(dia.size()));
}

TEST_P(ModeloVentasPrueba, DestruidoMientrasLeeNoDejaLectorAtras) {
    sembrar(200);
    auto modelo = std::make_unique<ModeloVentas>(nullptr, 2);
    QSignalSpy insertadas(modelo.get(), &QAbstractItemModel::rowsInserted);
    modelo->listar({}, 2);
    ASSERT_TRUE(insertadas.wait(10000));
    ASSERT_TRUE(modelo->listando());
    modelo.reset();
    // Checked right after the destruction, with no wait in between, so the destructor itself has
    // to see the reader finished.
    EXPECT_TRUE(base_libre());
    // Batches already on their way are dropped with the model.
    QTest::qWait(50);
}

TEST_P(ModeloVentasPrueba, LecturaFallidaTerminaElListadoSinAvisoDeVacio) {
    sql(Sql("ALTER TABLE ventas RENAME TO otra"));
    ModeloVentas modelo;
    QSignalSpy fin(&modelo, &ModeloVentas::listado_terminado);
    modelo.listar({}, 20);
    ASSERT_TRUE(fin.wait(10000));
    EXPECT_FALSE(modelo.listando());
    // Zero rows, not one: the "no sales" notice would wrongly present a failed reading as an empty
    // day.
    EXPECT_EQ(modelo.rowCount(), 0);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(ModeloVentasPrueba);

// A file another program holds locked is waited for as long as every other connection waits.
TEST_F(PruebaConBase, ArchivoBloqueadoSeEsperaTantoComoEsperaElPrograma) {
    SQLite::Database otro(DB_NAME, SQLite::OPEN_READWRITE);
    otro.exec("BEGIN EXCLUSIVE");
    // Set before `listar` so that the reader gives up after about 50 ms; the lock is held until
    // after the wait, so the listing can end only by failing.
    establecer_espera_bloqueo_ms(50);
    ModeloVentas modelo;
    QSignalSpy fin(&modelo, &ModeloVentas::listado_terminado);
    modelo.listar({}, 20);
    // Well within the five seconds the reader waited whatever the program's setting.
    EXPECT_TRUE(fin.wait(2500));
    // The setting is shared by the whole program, so it is put back for the tests that follow.
    establecer_espera_bloqueo_ms(5000);
    otro.exec("ROLLBACK");
    EXPECT_FALSE(modelo.listando());
}

}  // namespace
