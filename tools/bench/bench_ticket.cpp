// Tickets for the receipt printer written to PDF: a 20-line sale on each roll, with and without logo.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <ctime>
#include <functional>

#include "documents/ticket.h"
#include "semilla.h"
#include "store/configuracion.h"

namespace {

// The business data is built in memory rather than read from the shop's configuration. With a
// logo, the PNG goes in the working directory, so the shop must be in use before the call; a later
// call in the same folder finds the file and skips the drawing.
DatosNegocio negocio_ticket(bool con_logo) {
    DatosNegocio n;
    n.config.nombre_negocio = QStringLiteral("Almacén Banco");
    n.config.ruc = QStringLiteral("20601234567");
    n.config.direccion = QStringLiteral("Av. Grau 123, Lima");
    n.config.telefono = QStringLiteral("01 555 1234");
    n.config.pais = QStringLiteral("Perú");
    n.formato = obtener_formato_moneda(n.config.pais);
    if (con_logo) {
        // Flat colours: a blue disc with a white ring on transparency, 600×600.
        const QString ruta = QDir::current().absoluteFilePath(QStringLiteral("logo_ticket.png"));
        if (!QFileInfo::exists(ruta)) {
            QImage imagen(600, 600, QImage::Format_ARGB32);
            imagen.fill(Qt::transparent);
            QPainter pintor(&imagen);
            pintor.setRenderHint(QPainter::Antialiasing);
            pintor.setBrush(QColor(QStringLiteral("#1565c0")));
            pintor.setPen(QPen(Qt::white, 40));
            // The 40-pixel pen is centred on the ellipse's edge: an outline from 20 to 580 is
            // painted from 0 to 600, so the ring just touches the image's borders.
            pintor.drawEllipse(20, 20, 560, 560);
            pintor.end();
            imagen.save(ruta);
        }
        n.config.logo = ruta;
    }
    return n;
}

// Twenty lines, paid in cash with change, the tax shown.
DatosTicket venta_veinte_lineas() {
    DatosTicket d;
    d.fecha = QStringLiteral("14/03/2026 10:30");
    d.cliente = QStringLiteral("Ana Pérez");
    for (int i = 1; i <= 20; ++i)
        d.lineas.push_back({QStringLiteral("Producto de prueba número %1").arg(i), i, 2.5 * i, 2.5 * i * i});
    // The lines add up to 2.5 × (1² + … + 20²) = 2.5 × 2870 = 7175. Payment, change and tax below
    // are in hundredths: 720000 − 717500 = 2500, and 608051 + 109449 = 717500. A change to the
    // lines means working all of these out again.
    d.total = 7175;
    d.pagos = {{QStringLiteral("Efectivo"), true, 717500, 720000, 2500, {}}};
    d.vuelto = 2500;
    d.impuesto = ImpuestoDocumento{QStringLiteral("IGV"), 18, 608051, 109449};
    return d;
}

// 100 tickets one by one; the counters give the process CPU time and the file size per ticket.
void BM_cien_tickets(benchmark::State& estado, AnchoPapel papel, bool con_logo) {
    // This must come first: it makes the shop's folder the working directory, where the logo and
    // the tickets folder are then placed.
    usar_tienda(QStringLiteral("tickets"), {0, 0});
    const DatosNegocio negocio = negocio_ticket(con_logo);
    DatosTicket venta = venta_veinte_lineas();
    constexpr int DOCUMENTOS = 100;
    const QString carpeta = QDir::current().absoluteFilePath(QStringLiteral("tickets"));
    QDir().mkpath(carpeta);
    double cpu_total = 0, bytes = 0;
    for (auto _ : estado) {
        const std::clock_t inicio = std::clock();
        for (int i = 1; i <= DOCUMENTOS; ++i) {
            // Numbers start again at B001-00000001 in each iteration, so later iterations write to
            // the same paths and the folder doesn't grow with them.
            venta.numero = QStringLiteral("B001-%1").arg(i, 8, 10, QLatin1Char('0'));
            const QString ruta = carpeta + QStringLiteral("/ticket_") + venta.numero + QStringLiteral(".pdf");
            escribir_ticket(venta, negocio, papel, ruta);
            estado.PauseTiming();
            bytes += static_cast<double>(QFileInfo(ruta).size());
            estado.ResumeTiming();
        }
        cpu_total += static_cast<double>(std::clock() - inicio) / CLOCKS_PER_SEC;
    }
    // With the 3 iterations registered below, the totals are divided by 3 × 100 = 300 tickets.
    const double n = static_cast<double>(estado.iterations()) * DOCUMENTOS;
    estado.counters["cpu_ms_por_documento"] = cpu_total * 1000.0 / n;
    estado.counters["KiB_por_documento"] = bytes / 1024.0 / n;
}

// The initialiser runs before main, so the cases are registered by the time the library looks for
// them.
const bool registrados = [] {
    const std::pair<const char*, std::function<void(benchmark::State&)>> casos[] = {
        {"tickets/cien_tickets_20_lineas_80mm",
         [](benchmark::State& e) { BM_cien_tickets(e, AnchoPapel::Mm80, false); }},
        {"tickets/cien_tickets_20_lineas_58mm",
         [](benchmark::State& e) { BM_cien_tickets(e, AnchoPapel::Mm58, false); }},
        {"tickets/cien_tickets_20_lineas_80mm_logo",
         [](benchmark::State& e) { BM_cien_tickets(e, AnchoPapel::Mm80, true); }},
    };
    for (const auto& [nombre, caso] : casos)
        benchmark::RegisterBenchmark(nombre, caso)
            ->Iterations(3)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
