// Receipts and invoices written to PDF: long names, and a day's worth of ordinary receipts.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <ctime>
#include <functional>

#include "documents/boletas.h"
#include "documents/facturas.h"
#include "semilla.h"
#include "store/database.h"

namespace {

enum class Logo { Ninguno, Foto, Plano };

// A shop with no catalogue; its configuration has every business field and, when asked, a logo.
void tienda_recibos(Logo clase) {
    usar_tienda(QStringLiteral("recibos"), {0, 0});
    QString logo;
    if (clase != Logo::Ninguno) {
        const bool foto = clase == Logo::Foto;
        logo = QDir::current().absoluteFilePath(foto ? QStringLiteral("logo.png")
                                                     : QStringLiteral("logo_plano.png"));
        if (!QFile::exists(logo)) {
            QImage imagen(600, 600, QImage::Format_ARGB32);
            imagen.fill(Qt::transparent);
            QPainter pintor(&imagen);
            if (foto) {
                // A photo-like logo: decoding it is part of what a receipt costs.
                QLinearGradient degradado(0, 0, 600, 600);
                degradado.setColorAt(0, QColor(QStringLiteral("#1f4fd8")));
                degradado.setColorAt(1, QColor(255, 180, 0, 200));
                pintor.fillRect(imagen.rect(), degradado);
            } else {
                // Flat colours: a blue disc with a white letter on transparency.
                pintor.setRenderHint(QPainter::Antialiasing);
                pintor.setPen(Qt::NoPen);
                pintor.setBrush(QColor(QStringLiteral("#1565c0")));
                pintor.drawEllipse(0, 0, 600, 600);
                QFont letra(QStringLiteral("DejaVu Sans"));
                letra.setPixelSize(300);
                letra.setBold(true);
                pintor.setFont(letra);
                pintor.setPen(Qt::white);
                pintor.drawText(imagen.rect(), Qt::AlignCenter, QStringLiteral("Q"));
            }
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
    tienda_recibos(Logo::Ninguno);
    const QString nombre = nombre_largo(static_cast<int>(estado.range(0)), con_espacios);
    const LineasDocumento lineas{{en_cliente ? QStringLiteral("Azúcar rubia 1 kg") : nombre, 2, 4.5, 9}};
    for (auto _ : estado) {
        const QString ruta =
            generar_boleta_pdf(QStringLiteral("B001-00000001"), en_cliente ? nombre : QString(), lineas, 9);
        benchmark::DoNotOptimize(ruta.data());
    }
}

// Twenty lines of a sale; `extra` is appended to the first product's name.
LineasDocumento veinte_lineas(const QString& extra = QString()) {
    LineasDocumento lineas;
    for (int i = 1; i <= 20; ++i)
        lineas.push_back({QStringLiteral("Producto de prueba número %1").arg(i), i, 2.5 * i, 2.5 * i * i});
    lineas.front().producto += extra;
    return lineas;
}

// 100 documents as a busy day writes them one by one; the counters give the process CPU time and
// the file size per document.
template <typename Escribir>
void cien_documentos(benchmark::State& estado, Escribir escribir) {
    constexpr int DOCUMENTOS = 100;
    double cpu_total = 0;
    double bytes = 0;
    for (auto _ : estado) {
        const std::clock_t inicio = std::clock();
        for (int i = 1; i <= DOCUMENTOS; ++i) {
            const QString ruta = escribir(i);
            estado.PauseTiming();
            bytes += static_cast<double>(QFileInfo(ruta).size());
            estado.ResumeTiming();
        }
        cpu_total += static_cast<double>(std::clock() - inicio) / CLOCKS_PER_SEC;
    }
    const double n = static_cast<double>(estado.iterations()) * DOCUMENTOS;
    estado.counters["cpu_ms_por_documento"] = cpu_total * 1000.0 / n;
    estado.counters["KiB_por_documento"] = bytes / 1024.0 / n;
}

// 100 receipts of 20 lines, with the 600×600 logo or without one; `extra` goes into a product name.
void BM_cien_boletas(benchmark::State& estado, Logo con_logo, const QString& extra) {
    tienda_recibos(con_logo);
    const LineasDocumento lineas = veinte_lineas(extra);
    cien_documentos(estado, [&](int i) {
        const QString numero = QStringLiteral("B001-%1").arg(i, 8, 10, QLatin1Char('0'));
        return generar_boleta_pdf(numero, QStringLiteral("Ana Pérez"), lineas, 1234.5);
    });
}

// The same day of invoices (their layout has more blocks).
void BM_cien_facturas(benchmark::State& estado, Logo con_logo) {
    tienda_recibos(con_logo);
    const LineasDocumento lineas = veinte_lineas();
    cien_documentos(estado, [&](int i) {
        const QString numero = QStringLiteral("F001-%1").arg(i, 8, 10, QLatin1Char('0'));
        return generar_factura_pdf(numero, QStringLiteral("Andes SpA"), QStringLiteral("20123456789"),
                                   QStringLiteral("Jr. Moneda 975"), lineas, 1234.5);
    });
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
    const std::pair<const char*, std::function<void(benchmark::State&)>> cientos[] = {
        {"recibos/cien_boletas_20_lineas", [](benchmark::State& e) { BM_cien_boletas(e, Logo::Foto, {}); }},
        {"recibos/cien_boletas_20_lineas_logo_plano",
         [](benchmark::State& e) { BM_cien_boletas(e, Logo::Plano, {}); }},
        {"recibos/cien_boletas_20_lineas_sin_logo",
         [](benchmark::State& e) { BM_cien_boletas(e, Logo::Ninguno, {}); }},
        // A product name the standard fonts cannot show.
        {"recibos/cien_boletas_20_lineas_con_emoji",
         [](benchmark::State& e) { BM_cien_boletas(e, Logo::Ninguno, QStringLiteral(" 🍎")); }},
        {"recibos/cien_facturas_20_lineas", [](benchmark::State& e) { BM_cien_facturas(e, Logo::Foto); }},
        {"recibos/cien_facturas_20_lineas_sin_logo",
         [](benchmark::State& e) { BM_cien_facturas(e, Logo::Ninguno); }},
    };
    for (const auto& [nombre, caso] : cientos)
        benchmark::RegisterBenchmark(nombre, caso)
            ->Iterations(3)
            ->MeasureProcessCPUTime()
            ->Unit(kMillisecond);
    return true;
}();

}  // namespace
