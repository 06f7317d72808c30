// The sales list read in batches: what each batch holds, stopping, and the model that appends them.
#include "sales/listado_ventas.h"

#include <QFont>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <ostream>

#include "apoyo/apoyo.h"
#include "store/database.h"

namespace {

// `n` lines, oldest first: two days, some without date, user or number, repeated products.
void sembrar_lineas(int n) {
    if (n == 0) return;
    ejecutar_sql(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, "
            "tipo_comprobante, numero_comprobante) "
            "SELECT 'Café ' || (i % 7), i * 0.5, i % 5 + 1, i * 0.5 * (i % 5 + 1), "
            "CASE WHEN i % 11 = 0 THEN NULL WHEN i <= %1 / 2 THEN '2026-03-13' ELSE '2026-03-14' END, "
            "CASE WHEN i % 13 = 0 THEN NULL ELSE 'cajero' || (i % 3) END, 'BOLETA', "
            "CASE WHEN i % 4 = 0 THEN NULL WHEN i % 4 = 1 THEN '' "
            "ELSE 'B001-' || printf('%08d', i / 2) END FROM n")
            .arg(n));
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
    std::vector<size_t> tamanos;
    std::vector<bool> ultimos;
    std::vector<qint64> ids;
    QStringList lineas;
};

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

void PrintTo(const CasoLotes& c, std::ostream* os) {
    *os << c.nombre << " (" << c.lineas << " lines, day '" << c.fecha << "', " << c.primero << " then "
        << c.siguientes << ")";
}

class LotesPrueba : public PruebaConBase, public ::testing::WithParamInterface<CasoLotes> {};

TEST_P(LotesPrueba, LotesTraenCadaLineaQueCoincideLaMasNuevaPrimero) {
    const CasoLotes& c = GetParam();
    sembrar_lineas(c.lineas);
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

INSTANTIATE_TEST_SUITE_P(Listado, LotesPrueba,
                         ::testing::Values(CasoLotes{"TablaVacia", 0, "", 20, 5, {0}},
                                           CasoLotes{"TodoEnLaPrimeraPantalla", 10, "", 20, 5, {10}},
                                           CasoLotes{"PantallaYLotes", 25, "", 3, 10, {3, 10, 10, 2}},
                                           CasoLotes{"UltimoLoteJusto", 23, "", 3, 10, {3, 10, 10, 0}},
                                           CasoLotes{"UnaLineaPorLote", 4, "", 1, 1, {1, 1, 1, 1, 0}},
                                           // Lines 1..12 of the first day, but line 11 has no date.
                                           CasoLotes{"UnDia", 25, "2026-03-13", 2, 4, {2, 4, 4, 1}},
                                           CasoLotes{"DiaSinVentas", 25, "2026-03-20", 2, 4, {0}}),
                         [](const ::testing::TestParamInfo<CasoLotes>& info) {
                             return std::string(info.param.nombre);
                         });

class ListadoPrueba : public PruebaConBase {};

TEST_F(ListadoPrueba, SeDetieneAlCancelarOAlRechazarYFallaConUnaTablaRota) {
    sembrar_lineas(50);
    std::atomic<bool> cancelado{false};
    int entregados = 0;
    leer_ventas_por_lotes({}, 5, 5, cancelado, [&](LoteVentas&&) {
        if (++entregados == 2) cancelado = true;
        return true;
    });
    EXPECT_EQ(entregados, 2);

    cancelado = false;
    entregados = 0;
    leer_ventas_por_lotes({}, 5, 5, cancelado, [&](LoteVentas&&) {
        ++entregados;
        return false;
    });
    EXPECT_EQ(entregados, 1);

    ejecutar_sql("ALTER TABLE ventas RENAME TO otra");
    EXPECT_THROW(leer_ventas_por_lotes({}, 5, 5, cancelado, [](LoteVentas&&) { return true; }),
                 std::exception);
}

// Each batch tells the width of its widest line, summed from the widths of its letters exactly as
// the line is written: with and without date, user and number, in exponent form, in other scripts.
TEST_F(ListadoPrueba, AnchoDelLoteEsElDeSuLineaMasAnchaLetraALetra) {
    sembrar_lineas(300);
    ejecutar_sql(
        "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
        "numero_comprobante) VALUES ('Ñandú 🦤 ' || hex(randomblob(40)), 1e-05, -3, 1.5e16, "
        "'2026-03-14', "
        "'José', 'BOLETA', 'B001-00000999'), ('Té', -0.25, 9223372036854775807, 12.600000000000001, NULL, "
        "NULL, "
        "'NINGUNO', NULL)");
    const MedidasTexto medidas = medir_fuente(QFont(QStringLiteral("DejaVu Sans"), 10));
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
    for (std::size_t i = 0; i < todas.size(); ++i) {
        if (i == 0 || i == 7 || (i > 7 && (i - 7) % 50 == 0)) esperados.push_back(0);
        esperados.back() = std::max(
            esperados.back(), medidas.ancho(texto_linea_venta(todas[i]).toStdString()) + medidas.margen);
    }
    EXPECT_EQ(anchos, esperados);
}

TEST_F(ListadoPrueba, EscritoresEntranEntreLotes) {
    sembrar_lineas(30);
    std::atomic<bool> cancelado{false};
    std::vector<qint64> leidos;
    bool borrado = false;
    leer_ventas_por_lotes({}, 5, 10, cancelado, [&](LoteVentas&& lote) {
        for (const FilaListado& f : lote.filas) leidos.push_back(f.id);
        if (!borrado) {
            // A writer that will not wait at all: no read lock may be held here.
            SQLite::Database otra(DB_NAME, SQLite::OPEN_READWRITE, 0);
            otra.exec("DELETE FROM ventas WHERE id IN (30, 2)");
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

class ModeloVentasPrueba : public PruebaConBase {
protected:
    static QStringList lineas(const ModeloVentas& modelo) {
        QStringList r;
        for (int i = 0; i < modelo.rowCount(); ++i) r << modelo.index(i, 0).data().toString();
        return r;
    }
    // No other connection holds even a read lock on the file.
    static bool base_libre() {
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

TEST_F(ModeloVentasPrueba, AvisoDeVacioSoloCuandoTerminaUnListadoVacio) {
    ModeloVentas modelo(nullptr, 3);
    QSignalSpy fin(&modelo, &ModeloVentas::listado_terminado);
    modelo.listar({}, 2);
    EXPECT_TRUE(modelo.listando());
    EXPECT_EQ(modelo.rowCount(), 0);
    ASSERT_TRUE(fin.wait(10000));
    EXPECT_FALSE(modelo.listando());
    EXPECT_EQ(lineas(modelo), QStringList({SIN_VENTAS}));
    EXPECT_EQ(modelo.id_en(0), std::nullopt);
    EXPECT_TRUE(base_libre());
}

TEST_F(ModeloVentasPrueba, UnListadoNuevoDescartaLoQueElViejoAunEnvia) {
    sembrar_lineas(60);
    ModeloVentas modelo(nullptr, 3);
    QSignalSpy insertadas(&modelo, &QAbstractItemModel::rowsInserted);
    QSignalSpy fin(&modelo, &ModeloVentas::listado_terminado);
    modelo.listar({}, 2);
    ASSERT_TRUE(insertadas.wait(10000));
    // The reader keeps at most two batches ahead of the model: far from done.
    ASSERT_TRUE(modelo.listando());
    EXPECT_EQ(insertadas.first().at(1).toInt(), 0);
    EXPECT_EQ(insertadas.first().at(2).toInt(), 1);
    EXPECT_EQ(modelo.id_en(0), 60);

    modelo.listar(QStringLiteral("2026-03-13"), 2);
    EXPECT_EQ(modelo.rowCount(), 0);
    ASSERT_TRUE(fin.wait(10000));
    EXPECT_EQ(fin.size(), 1);
    const std::vector<FilaVenta> dia = leer_ventas(QStringLiteral("2026-03-13"));
    EXPECT_EQ(lineas(modelo), textos(dia));
    EXPECT_EQ(modelo.id_en(0), dia.front().id);
    EXPECT_EQ(modelo.id_en(static_cast<int>(dia.size())), std::nullopt);
    QTest::qWait(50);
    EXPECT_EQ(modelo.rowCount(), static_cast<int>(dia.size()));
}

TEST_F(ModeloVentasPrueba, DestruidoMientrasLeeNoDejaLectorAtras) {
    sembrar_lineas(200);
    auto modelo = std::make_unique<ModeloVentas>(nullptr, 2);
    QSignalSpy insertadas(modelo.get(), &QAbstractItemModel::rowsInserted);
    modelo->listar({}, 2);
    ASSERT_TRUE(insertadas.wait(10000));
    ASSERT_TRUE(modelo->listando());
    modelo.reset();
    EXPECT_TRUE(base_libre());
    // Batches already on their way are dropped with the model.
    QTest::qWait(50);
}

// A file another program holds locked is waited for as long as every other connection waits.
TEST_F(ModeloVentasPrueba, ArchivoBloqueadoSeEsperaTantoComoEsperaElPrograma) {
    SQLite::Database otro(DB_NAME, SQLite::OPEN_READWRITE);
    otro.exec("BEGIN EXCLUSIVE");
    establecer_espera_bloqueo_ms(50);
    ModeloVentas modelo;
    QSignalSpy fin(&modelo, &ModeloVentas::listado_terminado);
    modelo.listar({}, 20);
    // Well within the five seconds the reader waited whatever the program's setting.
    EXPECT_TRUE(fin.wait(2500));
    establecer_espera_bloqueo_ms(5000);
    otro.exec("ROLLBACK");
    EXPECT_FALSE(modelo.listando());
}

TEST_F(ModeloVentasPrueba, LecturaFallidaTerminaElListadoSinAvisoDeVacio) {
    ejecutar_sql("ALTER TABLE ventas RENAME TO otra");
    ModeloVentas modelo;
    QSignalSpy fin(&modelo, &ModeloVentas::listado_terminado);
    modelo.listar({}, 20);
    ASSERT_TRUE(fin.wait(10000));
    EXPECT_FALSE(modelo.listando());
    EXPECT_EQ(modelo.rowCount(), 0);
}

}  // namespace
