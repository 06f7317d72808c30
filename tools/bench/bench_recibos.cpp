// Receipts and invoices written to PDF: long names, and a day's worth of ordinary receipts.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <ctime>

#include "documents/boletas.h"
#include "documents/facturas.h"
#include "semilla.h"
#include "store/database.h"

namespace {

// A shop with no catalogue; its configuration has every business field and, when asked, a logo.
void tienda_recibos(bool con_logo) {
    usar_tienda(QStringLiteral("recibos"), {0, 0});
    QString logo;
    if (con_logo) {
        logo = QDir::current().absoluteFilePath(QStringLiteral("logo.png"));
        if (!QFile::exists(logo)) {
            // A photo-like logo: decoding it is part of what a receipt costs.
            QImage imagen(600, 600, QImage::Format_ARGB32);
            QPainter pintor(&imagen);
            QLinearGradient degradado(0, 0, 600, 600);
            degradado.setColorAt(0, QColor(QStringLiteral("#1f4fd8")));
            degradado.setColorAt(1, QColor(255, 180, 0, 200));
            pintor.fillRect(imagen.rect(), degradado);
            pintor.end();
            imagen.save(logo);
        }
    }
    SQLite::Database db = conectar_db();
    SQLite::Statement st(db,
                         "UPDATE configuracion SET nombre_negocio = 'Almacén Banco', ruc = '20601234567', "
                         "direccion = 'Av. Grau 123, Lima', telefono = '01 555 1234', logo = ? WHERE id = 1");
    st.bind(1, logo.toStdString());
    st.exec();
}

// A name of `largo` characters: words of a product description, or one unbroken run (pasted text).
QString nombre_largo(int largo, bool con_espacios) {
    const QString trozo = con_espacios ? QStringLiteral("Café orgánico premium de altura ")
                                       : QStringLiteral("CaféOrgánicoPremiumDeAltura");
    QString nombre;
    nombre.reserve(largo + trozo.size());
    while (nombre.size() < largo) nombre += trozo;
    nombre.truncate(largo);
    return nombre;
}

// One receipt whose only product (or whose customer) has a name of range(0) characters.
void BM_nombre_largo(benchmark::State& estado, bool en_cliente, bool con_espacios) {
    tienda_recibos(false);
    const QString nombre = nombre_largo(static_cast<int>(estado.range(0)), con_espacios);
    const LineasDocumento lineas{{en_cliente ? QStringLiteral("Azúcar rubia 1 kg") : nombre, 2, 4.5, 9}};
    for (auto _ : estado) {
        const QString ruta =
            generar_boleta_pdf(QStringLiteral("B001-00000001"), en_cliente ? nombre : QString(), lineas, 9);
        benchmark::DoNotOptimize(ruta.data());
    }
}

// 100 receipts of 20 lines with a logo, as a busy day writes them one by one.
void BM_cien_boletas(benchmark::State& estado) {
    tienda_recibos(true);
    LineasDocumento lineas;
    for (int i = 1; i <= 20; ++i)
        lineas.push_back({QStringLiteral("Producto de prueba número %1").arg(i), i, 2.5 * i, 2.5 * i * i});
    constexpr int RECIBOS = 100;
    double cpu_total = 0;
    for (auto _ : estado) {
        const std::clock_t inicio = std::clock();
        for (int i = 1; i <= RECIBOS; ++i) {
            const QString numero = QStringLiteral("B001-%1").arg(i, 8, 10, QLatin1Char('0'));
            benchmark::DoNotOptimize(generar_boleta_pdf(numero, QStringLiteral("Ana Pérez"), lineas, 1234.5));
        }
        cpu_total += static_cast<double>(std::clock() - inicio) / CLOCKS_PER_SEC;
    }
    estado.counters["cpu_ms_por_recibo"] =
        cpu_total * 1000.0 / (static_cast<double>(estado.iterations()) * RECIBOS);
}

// The same day of invoices (their layout has more blocks).
void BM_cien_facturas(benchmark::State& estado) {
    tienda_recibos(true);
    LineasDocumento lineas;
    for (int i = 1; i <= 20; ++i)
        lineas.push_back({QStringLiteral("Producto de prueba número %1").arg(i), i, 2.5 * i, 2.5 * i * i});
    constexpr int FACTURAS = 100;
    double cpu_total = 0;
    for (auto _ : estado) {
        const std::clock_t inicio = std::clock();
        for (int i = 1; i <= FACTURAS; ++i) {
            const QString numero = QStringLiteral("F001-%1").arg(i, 8, 10, QLatin1Char('0'));
            benchmark::DoNotOptimize(generar_factura_pdf(numero, QStringLiteral("Andes SpA"),
                                                         QStringLiteral("20123456789"),
                                                         QStringLiteral("Jr. Moneda 975"), lineas, 1234.5));
        }
        cpu_total += static_cast<double>(std::clock() - inicio) / CLOCKS_PER_SEC;
    }
    estado.counters["cpu_ms_por_factura"] =
        cpu_total * 1000.0 / (static_cast<double>(estado.iterations()) * FACTURAS);
}

const bool registrados = [] {
    using benchmark::kMillisecond;
    const std::vector<int64_t> largos{2'000, 8'000, 100'000};
    benchmark::RegisterBenchmark("recibos/nombre_largo/producto_sin_espacios",
                                 [](benchmark::State& e) { BM_nombre_largo(e, false, false); })
        ->ArgName("caracteres")
        ->ArgsProduct({largos})
        ->Iterations(1)
        ->Unit(kMillisecond);
    benchmark::RegisterBenchmark("recibos/nombre_largo/producto_con_espacios",
                                 [](benchmark::State& e) { BM_nombre_largo(e, false, true); })
        ->ArgName("caracteres")
        ->ArgsProduct({largos})
        ->Iterations(1)
        ->Unit(kMillisecond);
    benchmark::RegisterBenchmark("recibos/nombre_largo/cliente_sin_espacios",
                                 [](benchmark::State& e) { BM_nombre_largo(e, true, false); })
        ->ArgName("caracteres")
        ->ArgsProduct({largos})
        ->Iterations(1)
        ->Unit(kMillisecond);
    // CPU of the whole process: the counters give it per document.
    benchmark::RegisterBenchmark("recibos/cien_boletas_20_lineas", BM_cien_boletas)
        ->Iterations(3)
        ->MeasureProcessCPUTime()
        ->Unit(kMillisecond);
    benchmark::RegisterBenchmark("recibos/cien_facturas_20_lineas", BM_cien_facturas)
        ->Iterations(3)
        ->MeasureProcessCPUTime()
        ->Unit(kMillisecond);
    return true;
}();

}  // namespace
