// Product import from a workbook: whole imports of 100k and 1M rows, into ventas.db and into a
// throwaway PostgreSQL server, and hostile workbooks that are small on disk and huge once read. Each
// case reports the peak memory of the process while it ran (pico_MB) and how far above the memory
// held before it that peak went (delta_MB); the server's own memory is not counted.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "../../tests/xlsx/paquete_xlsx_prueba.h"
#include "catalogue/importar_excel.h"
#include "semilla.h"
#include "store/almacen.h"
#include "ui/trabajo_largo.h"
#include "xlsx/lector_xlsx.h"
#ifdef QUENTARO_BENCH_POSTGRESQL
#include "apoyo/servidor_pg.h"
#endif

namespace {

constexpr TamanoTienda CATALOGO_IMPORTACION{10'000, 0};

// Linux keeps the peak resident size of a process (VmHWM) and lets it be reset, so each case
// measures its own peak. Elsewhere the counters read 0.
long long leer_estado_kb(const char* clave) {
    std::ifstream estado("/proc/self/status");
    std::string linea;
    const std::size_t largo = std::strlen(clave);
    while (std::getline(estado, linea))
        if (linea.compare(0, largo, clave) == 0) return std::stoll(linea.substr(largo));
    return 0;
}

class MedidaMemoria {
public:
    MedidaMemoria() {
        std::ofstream("/proc/self/clear_refs") << "5";
        base_kb_ = leer_estado_kb("VmRSS:");
    }
    double pico_mb() const { return static_cast<double>(leer_estado_kb("VmHWM:")) / 1024.0; }
    double delta_mb() const { return static_cast<double>(leer_estado_kb("VmHWM:") - base_kb_) / 1024.0; }

private:
    long long base_kb_ = 0;
};

void anotar_memoria(benchmark::State& estado, const MedidaMemoria& medida, double& pico, double& delta) {
    pico = std::max(pico, medida.pico_mb());
    delta = std::max(delta, medida.delta_mb());
    estado.counters["pico_MB"] = pico;
    estado.counters["delta_MB"] = delta;
}

// Sheet order as a spreadsheet program writes it: shared strings, row and cell references. One row in
// ten names a product of the catalogue (updated), the others new products (inserted).
QString libro_de_filas(long long filas) {
    const QString ruta = carpeta_tienda() + QStringLiteral("/importar_%1.xlsx").arg(filas);
    if (QFile::exists(ruta)) return ruta;
    auto nombre = [](long long i) {
        return (i % 10 == 0 ? nombre_producto((i / 10) % CATALOGO_IMPORTACION.productos)
                            : QStringLiteral("Nuevo %1").arg(nombre_producto(i)))
            .toHtmlEscaped()
            .toStdString();
    };
    std::vector<TrozoParte> textos = {
        trozo("<si><t>Producto</t></si><si><t>Precio</t></si><si><t>Stock</t></si>"),
        trozo_generado(filas, [&](long long i) { return "<si><t>" + nombre(i) + "</t></si>"; })};
    std::vector<TrozoParte> hoja = {
        trozo(
            R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>)"),
        trozo_generado(filas, [](long long i) {
            const std::string n = std::to_string(i + 2);
            return "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(i + 3) +
                   "</v></c><c r=\"B" + n + "\"><v>" +
                   std::to_string(1.0 + static_cast<double>(i % 50) * 0.5).substr(0, 4) + "</v></c><c r=\"C" +
                   n + "\"><v>" + std::to_string(i % 40) + "</v></c></row>";
        })};
    if (!crear_libro_por_trozos(ruta, std::move(hoja), std::move(textos)))
        throw std::runtime_error("could not write the import workbook");
    return ruta;
}

// The whole import behind the button, without its dialogs: read, check the headers, store.
void importar_como_el_boton(const QString& ruta) {
    if (importar_libro(ruta) != ResultadoImportacion::Importado) throw std::runtime_error("missing headers");
}

// The same behind the progress dialog: the work on its own thread, the bar fed and checked for a
// cancel every few thousand rows.
void importar_con_avance(const QString& ruta) {
    const ResultadoTrabajo r = ejecutar_con_progreso(nullptr, QStringLiteral("Importando productos…"), true,
                                                     [&](Avance& avance) {
                                                         if (importar_libro(ruta, nullptr, &avance) !=
                                                             ResultadoImportacion::Importado)
                                                             throw std::runtime_error("missing headers");
                                                     });
    if (r.fallo) std::rethrow_exception(r.fallo);
}

void importar_archivo(benchmark::State& estado, void (*importar)(const QString&)) {
    usar_tienda(QStringLiteral("importacion"), CATALOGO_IMPORTACION);
    const long long filas = estado.range(0);
    const QString ruta = libro_de_filas(filas);
    double pico = 0, delta = 0;
    for (auto _ : estado) {
        estado.PauseTiming();
        restaurar_tienda();
        MedidaMemoria medida;
        estado.ResumeTiming();
        importar(ruta);
        estado.PauseTiming();
        anotar_memoria(estado, medida, pico, delta);
        estado.ResumeTiming();
    }
    restaurar_tienda();
    estado.SetItemsProcessed(estado.iterations() * filas);
    estado.SetLabel(QStringLiteral("%1 filas sobre %2 productos")
                        .arg(filas)
                        .arg(CATALOGO_IMPORTACION.productos)
                        .toStdString());
}

void BM_importar_archivo(benchmark::State& estado) { importar_archivo(estado, importar_como_el_boton); }
void BM_importar_archivo_con_avance(benchmark::State& estado) { importar_archivo(estado, importar_con_avance); }

#ifdef QUENTARO_BENCH_POSTGRESQL
// The same import into a PostgreSQL server of its own (started for the case, reached over TCP on
// 127.0.0.1 as a till on another computer would), holding the same catalogue as ventas.db: the
// products are copied over in id order, so they keep their ids, and put back before every iteration.
void poner_catalogo_en_servidor(const std::string& cadena) {
    Conexion local = conectar_sqlite();
    Conexion servidor = conectar_postgresql(cadena);
    {
        Transaccion transaccion(servidor);
        servidor.ejecutar(Sql("", "TRUNCATE productos, codigos_barras RESTART IDENTITY"));
        Copia copia = servidor.copiar(Sql("", "COPY productos (nombre, precio, stock) FROM STDIN"), 3);
        Sentencia productos = local.preparar(Sql("SELECT nombre, precio, stock FROM productos ORDER BY id"));
        while (productos.paso()) {
            copia.campo(productos.texto(0)).campo(productos.real(1)).campo(productos.entero(2));
            copia.fin_fila();
        }
        copia.terminar();
        transaccion.confirmar();
    }
    servidor.ejecutar(Sql("", "VACUUM ANALYZE productos"));
}

void BM_importar_archivo_servidor(benchmark::State& estado) {
    usar_tienda(QStringLiteral("importacion"), CATALOGO_IMPORTACION);
    const long long filas = estado.range(0);
    const QString ruta = libro_de_filas(filas);
    ServidorPg servidor;
    const std::string cadena = servidor.conexion_tcp(servidor.base_nueva());
    {
        Conexion db = conectar_postgresql(cadena);
        crear_esquema_postgresql(db);
    }
    usar_servidor(cadena);
    double pico = 0, delta = 0;
    for (auto _ : estado) {
        estado.PauseTiming();
        poner_catalogo_en_servidor(cadena);
        MedidaMemoria medida;
        estado.ResumeTiming();
        importar_como_el_boton(ruta);
        estado.PauseTiming();
        anotar_memoria(estado, medida, pico, delta);
        estado.ResumeTiming();
    }
    usar_ventas_db();
    estado.SetItemsProcessed(estado.iterations() * filas);
    estado.SetLabel(QStringLiteral("%1 filas sobre %2 productos, PostgreSQL")
                        .arg(filas)
                        .arg(CATALOGO_IMPORTACION.productos)
                        .toStdString());
}
#endif

// Only the reading: every row of the sheet through the reader, nothing stored.
void BM_importar_leer_filas(benchmark::State& estado) {
    usar_tienda(QStringLiteral("importacion"), CATALOGO_IMPORTACION);
    const long long filas = estado.range(0);
    const QString ruta = libro_de_filas(filas);
    double pico = 0, delta = 0;
    for (auto _ : estado) {
        estado.PauseTiming();
        MedidaMemoria medida;
        estado.ResumeTiming();
        LectorHojaXlsx lector(ruta);
        long long leidas = 0;
        while (lector.siguiente_fila()) ++leidas;
        benchmark::DoNotOptimize(leidas);
        estado.PauseTiming();
        anotar_memoria(estado, medida, pico, delta);
        estado.ResumeTiming();
    }
    estado.SetItemsProcessed(estado.iterations() * filas);
}

// ---- hostile workbooks ------------------------------------------------------------------------

const std::string CABECERA_TEXTO =
    R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>Precio</t></is></c><c r="C1" t="inlineStr"><is><t>Stock</t></is></c></row>)";

// A 400-million-character shared string used as the "Producto" header.
QString libro_texto_enorme() {
    const QString ruta = carpeta_tienda() + QStringLiteral("/texto_enorme.xlsx");
    if (!QFile::exists(ruta) &&
        !crear_libro_por_trozos(
            ruta, {trozo(CABECERA_TEXTO)},
            {trozo("<si><t>"), trozo(std::string(40'000, 'a'), 10'000), trozo("</t></si>")}))
        throw std::runtime_error("could not write the workbook");
    return ruta;
}

// 80 million rows without a row number after a valid header row.
QString libro_filas_sin_numero() {
    const QString ruta = carpeta_tienda() + QStringLiteral("/filas_sin_numero.xlsx");
    if (!QFile::exists(ruta) &&
        !crear_libro_por_trozos(
            ruta,
            {trozo(
                 R"(<row><c t="inlineStr"><is><t>Producto</t></is></c><c t="inlineStr"><is><t>Precio</t></is></c><c t="inlineStr"><is><t>Stock</t></is></c></row>)"),
             trozo("<row/>", 80'000'000)}))
        throw std::runtime_error("could not write the workbook");
    return ruta;
}

// A sheet that expands to 2 GB of blanks inside its data.
QString libro_bomba() {
    const QString ruta = carpeta_tienda() + QStringLiteral("/bomba.xlsx");
    if (!QFile::exists(ruta) &&
        !crear_libro_por_trozos(ruta, {trozo(CABECERA_TEXTO), trozo(std::string(1 << 20, ' '), 2048)},
                                {trozo("<si><t>Producto</t></si>")}))
        throw std::runtime_error("could not write the workbook");
    return ruta;
}

void hostil(benchmark::State& estado, QString (*crear)()) {
    usar_tienda(QStringLiteral("importacion"), CATALOGO_IMPORTACION);
    const QString ruta = crear();
    double pico = 0, delta = 0;
    std::string resultado;
    for (auto _ : estado) {
        estado.PauseTiming();
        restaurar_tienda();
        MedidaMemoria medida;
        estado.ResumeTiming();
        try {
            importar_como_el_boton(ruta);
            resultado = "importado";
        } catch (const std::exception& e) {
            resultado = std::string("rechazado: ") + e.what();
        }
        estado.PauseTiming();
        anotar_memoria(estado, medida, pico, delta);
        estado.ResumeTiming();
    }
    restaurar_tienda();
    estado.SetLabel(QStringLiteral("%1 KB; %2")
                        .arg(QFileInfo(ruta).size() / 1024)
                        .arg(QString::fromStdString(resultado).left(70))
                        .toStdString());
}

void BM_hostil_texto_enorme(benchmark::State& e) { hostil(e, libro_texto_enorme); }
void BM_hostil_filas_sin_numero(benchmark::State& e) { hostil(e, libro_filas_sin_numero); }
void BM_hostil_bomba(benchmark::State& e) { hostil(e, libro_bomba); }

const bool registrados = [] {
    using benchmark::kMillisecond;
    // Three iterations of 100k rows, one of a million; the same for reading only. The import reads on
    // one thread and stores on another: the CPU time is the whole process's.
    struct Caso {
        const char* nombre;
        void (*funcion)(benchmark::State&);
    };
    for (const Caso& c : {Caso{"importar/archivo", BM_importar_archivo},
#ifdef QUENTARO_BENCH_POSTGRESQL
                          Caso{"importar/archivo_servidor", BM_importar_archivo_servidor},
#endif
                          Caso{"importar/leer_filas", BM_importar_leer_filas}})
        for (const auto& [filas, vueltas] : {std::pair{100'000, 3}, std::pair{1'000'000, 1}})
            benchmark::RegisterBenchmark(c.nombre, c.funcion)
                ->Unit(kMillisecond)
                ->ArgName("filas")
                ->Arg(filas)
                ->Iterations(vueltas)
                ->MeasureProcessCPUTime();
    // Behind the progress dialog the work runs on another thread: the whole process's CPU time counts.
    for (const auto& [filas, vueltas] : {std::pair{100'000, 3}, std::pair{1'000'000, 1}})
        benchmark::RegisterBenchmark("importar/archivo_con_avance", BM_importar_archivo_con_avance)
            ->Unit(kMillisecond)
            ->ArgName("filas")
            ->Arg(filas)
            ->Iterations(vueltas)
            ->MeasureProcessCPUTime();
    for (const Caso& h : {Caso{"importar/hostil/texto_enorme", BM_hostil_texto_enorme},
                          Caso{"importar/hostil/filas_sin_numero", BM_hostil_filas_sin_numero},
                          Caso{"importar/hostil/bomba", BM_hostil_bomba}})
        benchmark::RegisterBenchmark(h.nombre, h.funcion)->Unit(kMillisecond)->Iterations(1);
    return true;
}();

}  // namespace
