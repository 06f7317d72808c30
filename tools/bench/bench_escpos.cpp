// The 20-line ticket encoded as ESC/POS for a receipt printer without a driver, with and without
// the logo as a raster image (the logo is read once, as the till's cache does).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <ctime>
#include <functional>

#include "documents/escpos.h"
#include "store/configuracion.h"

namespace {

// The figures must agree with each other. Line i sells i units at 2.5 * i, so the lines add up to
// 2.5 * (1 + 4 + ... + 400) = 2.5 * 2870 = 7175. Line amounts and the total are in whole currency
// units, while the payment, change and tax are in hundredths: 717500 due, 720000 received, 2500
// back.
DatosTicket venta_veinte_lineas() {
    DatosTicket d;
    d.numero = QStringLiteral("B001-00000001");
    d.fecha = QStringLiteral("14/03/2026 10:30");
    d.cliente = QStringLiteral("Ana Pérez");
    for (int i = 1; i <= 20; ++i)
        d.lineas.push_back({QStringLiteral("Producto de prueba número %1").arg(i), i, 2.5 * i, 2.5 * i * i});
    d.total = 7175;
    d.pagos = {{QStringLiteral("Efectivo"), true, 717500, 720000, 2500, {}}};
    d.vuelto = 2500;
    // Base and tax add up to the payment: 717500 / 1.18 rounds to 608051, leaving 109449.
    d.impuesto = ImpuestoDocumento{QStringLiteral("IGV"), 18, 608051, 109449};
    return d;
}

QImage logo_prueba() {
    // Flat colours on transparency, at the 3 cm a 300 dpi logo prints at (354 px).
    QImage imagen(354, 354, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is cleared before painting.
    imagen.fill(Qt::transparent);
    QPainter pintor(&imagen);
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setBrush(QColor(QStringLiteral("#1565c0")));
    // The pen straddles the outline, 12 px to each side, so an ellipse from 12 to 342 paints from
    // 0 to 354 and just fits.
    pintor.setPen(QPen(Qt::white, 24));
    pintor.drawEllipse(12, 12, 330, 330);
    return imagen;
}

void BM_escpos(benchmark::State& estado, AnchoPapel papel, bool con_logo) {
    DatosNegocio negocio;
    negocio.config.nombre_negocio = QStringLiteral("Almacén Banco");
    negocio.config.ruc = QStringLiteral("20601234567");
    negocio.config.direccion = QStringLiteral("Av. Grau 123, Lima");
    negocio.config.telefono = QStringLiteral("01 555 1234");
    negocio.formato = obtener_formato_moneda(QStringLiteral("Perú"));
    const DatosTicket venta = venta_veinte_lineas();
    escpos::OpcionesTicket opciones;
    opciones.abrir_cajon = true;
    // Drawn once, outside the timed loop, so painting it is not counted.
    if (con_logo) opciones.logo = logo_prueba();
    constexpr int TICKETS = 1000;
    double cpu_total = 0, bytes = 0;
    for (auto _ : estado) {
        const std::clock_t inicio = std::clock();
        for (int i = 0; i < TICKETS; ++i) {
            const QByteArray b = escpos::codificar_ticket(venta, negocio, papel, opciones);
            bytes += static_cast<double>(b.size());
            benchmark::DoNotOptimize(b.constData());
        }
        cpu_total += static_cast<double>(std::clock() - inicio) / CLOCKS_PER_SEC;
    }
    // Each iteration encodes a full batch, so three iterations give n = 3000 tickets; both
    // counters are averages over n.
    const double n = static_cast<double>(estado.iterations()) * TICKETS;
    estado.counters["cpu_ms_por_ticket"] = cpu_total * 1000.0 / n;
    estado.counters["bytes_por_ticket"] = bytes / n;
}

// Initialising this constant registers the cases before main runs; its value carries no
// information.
const bool registrados = [] {
    const std::pair<const char*, std::function<void(benchmark::State&)>> casos[] = {
        {"escpos/mil_tickets_20_lineas_80mm",
         [](benchmark::State& e) { BM_escpos(e, AnchoPapel::Mm80, false); }},
        {"escpos/mil_tickets_20_lineas_58mm",
         [](benchmark::State& e) { BM_escpos(e, AnchoPapel::Mm58, false); }},
        {"escpos/mil_tickets_20_lineas_80mm_logo",
         [](benchmark::State& e) { BM_escpos(e, AnchoPapel::Mm80, true); }},
    };
    // RegisterBenchmark keeps its own copy of the function, so the local array may go away
    // afterwards.
    for (const auto& [nombre, caso] : casos)
        benchmark::RegisterBenchmark(nombre, caso)
            ->Iterations(3)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
