// Selling by barcode over a catalogue of 100 000 products holding 200 000 codes (a tenth with
// `--pequeno`): from a scanned code to its line in the cart.
//
// - `ventas/escanear_codigo/catalogo`: the cart's own step (Caja::enter_en_producto): the code looked
//   up, the stock rule checked, the line added.
// - `ventas/ventana_escanear/catalogo`: the whole road in the sales window, as a scanner drives it:
//   thirteen key presses into "Producto" (each rebuilding the suggestions over the catalogue), then
//   Enter, until the line is in the cart's table.

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <vector>

#include "sales/caja.h"
#include "sales/ventas_ventana.h"
#include "semilla.h"
#include "store/database.h"

namespace {

bool pequeno() {
    QFile linea(QStringLiteral("/proc/self/cmdline"));
    if (!linea.open(QIODevice::ReadOnly)) return false;
    return linea.readAll().split('\0').contains("--pequeno");
}

// The same shop as bench.cpp's `catalogo`, with two codes per product ("775" and "780" followed by
// the id in ten digits). Added after seeding, and again after a case that put the seeded file back.
void catalogo_con_codigos() {
    const qint64 productos = pequeno() ? 10'000 : 100'000;
    usar_tienda(QStringLiteral("catalogo"), {productos, 0});
    SQLite::Database db = conectar_db();
    SQLite::Transaction transaccion(db);
    aplicar_esquema_sqlite(db);
    if (db.execAndGet("SELECT COUNT(*) FROM codigos_barras").getInt64() < 2 * productos) {
        db.exec(
            "INSERT OR IGNORE INTO codigos_barras (codigo, producto_id) "
            "SELECT '775' || printf('%010d', id), id FROM productos");
        db.exec(
            "INSERT OR IGNORE INTO codigos_barras (codigo, producto_id) "
            "SELECT '780' || printf('%010d', id), id FROM productos");
    }
    transaccion.commit();
}

// Codes of products with stock to sell, spread over the catalogue.
std::vector<QString> codigos_para_vender() {
    SQLite::Database db = conectar_db();
    SQLite::Statement consulta(
        db,
        "SELECT c.codigo FROM codigos_barras c JOIN productos p ON p.id = c.producto_id "
        "WHERE p.stock >= 10 AND c.producto_id % 97 = 0 ORDER BY c.codigo");
    std::vector<QString> codigos;
    while (consulta.executeStep())
        codigos.push_back(QString::fromStdString(consulta.getColumn(0).getString()));
    return codigos;
}

void BM_escanear_codigo(benchmark::State& estado) {
    catalogo_con_codigos();
    const std::vector<QString> codigos = codigos_para_vender();
    Caja caja;
    caja.cargar_productos();
    std::size_t i = 0;
    for (auto _ : estado) {
        const ResultadoCaja r = caja.enter_en_producto(codigos[i++ % codigos.size()], QString());
        if (r.paso != ResultadoCaja::Paso::Agregado) estado.SkipWithError("el código no llegó al carrito");
        caja.vaciar();
    }
    estado.SetLabel(QStringLiteral("%1 codigos").arg(2 * (pequeno() ? 10'000 : 100'000)).toStdString());
}

void teclear(QWidget* destino, Qt::Key tecla, const QString& texto) {
    QKeyEvent pulsada(QEvent::KeyPress, tecla, Qt::NoModifier, texto);
    QApplication::sendEvent(destino, &pulsada);
    QKeyEvent soltada(QEvent::KeyRelease, tecla, Qt::NoModifier, texto);
    QApplication::sendEvent(destino, &soltada);
}

void BM_ventana_escanear(benchmark::State& estado) {
    catalogo_con_codigos();
    const std::vector<QString> codigos = codigos_para_vender();
    auto* ventana = new VentanaVentas(QStringLiteral("admin"));
    ventana->show();
    while (ventana->listando()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    auto* producto = ventana->findChild<QComboBox*>(QStringLiteral("combo_producto"));
    auto* tabla = ventana->findChild<QTableView*>(QStringLiteral("tabla_carrito"));
    producto->setFocus();
    std::size_t i = 0;
    for (auto _ : estado) {
        const QString& codigo = codigos[i++ % codigos.size()];
        for (QChar c : codigo) teclear(producto, static_cast<Qt::Key>(c.unicode()), QString(c));
        teclear(producto, Qt::Key_Return, QStringLiteral("\r"));
        if (tabla->model()->rowCount() != 1) estado.SkipWithError("el código no llegó al carrito");
        estado.PauseTiming();
        ventana->vaciar_carrito();
        estado.ResumeTiming();
    }
    delete ventana;
    QApplication::processEvents();
}

const bool registrados = [] {
    benchmark::RegisterBenchmark("ventas/escanear_codigo/catalogo", BM_escanear_codigo)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ventas/ventana_escanear/catalogo", BM_ventana_escanear)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
