#include "catalogue/importar_excel.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <string>

#include "store/database.h"
#include "store/funciones.h"
#include "store/permisos.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"

namespace {

const QString TITULO_ERROR = QStringLiteral("Error");

}  // namespace

QString texto_celda(const CeldaXlsx& celda) {
    switch (celda.tipo) {
        case TipoCelda::Vacia:
            return {};
        case TipoCelda::Numero: {
            const double v = celda.numero;
            if (v == std::trunc(v) && std::fabs(v) < 1e16) return QString::number(static_cast<qint64>(v));
            return texto_real(v);
        }
        case TipoCelda::Texto:
        case TipoCelda::Booleano:
        case TipoCelda::Fecha:
            return celda.texto;
    }
    return {};
}

std::optional<QString> convertir_nombre(const CeldaXlsx& celda) {
    // A true/false or date cell is no product name; an empty name would be a product nobody can find.
    if (celda.tipo != TipoCelda::Texto && celda.tipo != TipoCelda::Numero) return std::nullopt;
    QString nombre = texto_celda(celda).trimmed();
    if (nombre.isEmpty()) return std::nullopt;
    return nombre;
}

std::optional<double> convertir_precio(const CeldaXlsx& celda) {
    if (celda.tipo == TipoCelda::Numero) return celda.numero;
    if (celda.tipo == TipoCelda::Texto) return leer_decimal(celda.texto);
    return std::nullopt;
}

std::optional<qint64> convertir_stock(const CeldaXlsx& celda) {
    if (celda.tipo == TipoCelda::Numero) {
        const double v = std::trunc(celda.numero);
        // Only values an INTEGER column can hold.
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return std::nullopt;
        return static_cast<qint64>(v);
    }
    if (celda.tipo == TipoCelda::Texto) return leer_entero(celda.texto);
    return std::nullopt;
}

namespace {

std::optional<ColumnasImportacion> columnas_de(const std::function<const CeldaXlsx&(int)>& celda,
                                               int ultima) {
    int producto = 0, precio = 0, stock = 0;
    for (int c = 1; c <= ultima; ++c) {
        const QString encabezado = texto_celda(celda(c)).trimmed();
        if (encabezado == QLatin1String("Producto") && !producto) producto = c;
        if (encabezado == QLatin1String("Precio") && !precio) precio = c;
        if (encabezado == QLatin1String("Stock") && !stock) stock = c;
    }
    if (!producto || !precio || !stock) return std::nullopt;
    return ColumnasImportacion{producto, precio, stock};
}

// Stores converted rows one by one inside one transaction. Names are matched exactly, byte for byte
// like SQLite's "=", through the index on the name, so nothing grows with the sheet but the table.
class GuardadoImportacion {
public:
    GuardadoImportacion() : db_(conectar_db()), transaccion_(db_) {
        // The program makes this index at start; a database restored from an older backup may lack it,
        // and without it every row would scan the table.
        db_.exec("CREATE INDEX IF NOT EXISTS idx_productos_nombre ON productos (nombre)");
        // A big sheet inserts all over the name index; with SQLite's default 2 MB of page cache most of
        // the time went in moving pages to and from the file. This connection ends with the import.
        db_.exec("PRAGMA cache_size = -32768");
        actualizar_.emplace(db_, "UPDATE productos SET precio = ?, stock = ? WHERE nombre = ?");
        insertar_.emplace(db_, "INSERT INTO productos (nombre, precio, stock) VALUES (?, ?, ?)");
    }

    void guardar(const ProductoImportado& p) {
        const std::string nombre = p.nombre.toStdString();
        actualizar_->bind(1, p.precio);
        actualizar_->bind(2, static_cast<int64_t>(p.stock));
        actualizar_->bind(3, nombre);
        const int cambiados = actualizar_->exec();
        actualizar_->reset();
        if (cambiados > 0) return;
        insertar_->bind(1, nombre);
        insertar_->bind(2, p.precio);
        insertar_->bind(3, static_cast<int64_t>(p.stock));
        insertar_->exec();
        insertar_->reset();
    }

    void confirmar() {
        actualizar_.reset();
        insertar_.reset();
        transaccion_.commit();
    }

private:
    SQLite::Database db_;
    SQLite::Transaction transaccion_;
    std::optional<SQLite::Statement> actualizar_;
    std::optional<SQLite::Statement> insertar_;
};

}  // namespace

std::optional<ColumnasImportacion> buscar_columnas(const CeldasFila& encabezados) {
    return columnas_de([&](int c) -> const CeldaXlsx& { return celda_en(encabezados, c); },
                       encabezados.empty() ? 0 : encabezados.back().first);
}

std::optional<ColumnasImportacion> buscar_columnas(const HojaXlsx& hoja) {
    return columnas_de([&](int c) -> const CeldaXlsx& { return hoja.celda(1, c); }, hoja.columnas());
}

std::optional<ProductoImportado> convertir_fila(const CeldasFila& celdas,
                                                const ColumnasImportacion& columnas) {
    auto nombre = convertir_nombre(celda_en(celdas, columnas.producto));
    const auto precio = convertir_precio(celda_en(celdas, columnas.precio));
    const auto stock = convertir_stock(celda_en(celdas, columnas.stock));
    if (!nombre || !precio || !stock) return std::nullopt;
    return ProductoImportado{std::move(*nombre), *precio, *stock};
}

std::vector<ProductoImportado> convertir_filas(const HojaXlsx& hoja, const ColumnasImportacion& columnas) {
    std::vector<ProductoImportado> productos;
    for (int f = 2; f <= hoja.filas(); ++f) {
        CeldasFila celdas;
        for (int c : {columnas.producto, columnas.precio, columnas.stock})
            if (hoja.celda(f, c).tipo != TipoCelda::Vacia) celdas.emplace_back(c, hoja.celda(f, c));
        std::sort(celdas.begin(), celdas.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        if (auto p = convertir_fila(celdas, columnas)) productos.push_back(std::move(*p));
    }
    return productos;
}

void guardar_productos_importados(const std::vector<ProductoImportado>& productos) {
    GuardadoImportacion guardado;
    for (const ProductoImportado& p : productos) guardado.guardar(p);
    guardado.confirmar();
}

ResultadoImportacion importar_libro(const QString& ruta, ConsumoLectura* consumo) {
    LectorHojaXlsx lector(ruta, consumo);

    lector.siguiente_fila();  // a sheet without any cell has thrown already
    const std::optional<ColumnasImportacion> columnas =
        lector.fila() == 1 ? buscar_columnas(lector.celdas()) : std::nullopt;
    if (!columnas) {
        // Read to the end all the same: a damaged file is reported as damaged.
        while (lector.siguiente_fila()) {
        }
        return ResultadoImportacion::FaltanColumnas;
    }
    lector.conservar_solo({columnas->producto, columnas->precio, columnas->stock});
    GuardadoImportacion guardado;
    // The header row may have been the only row, or row 1 may be followed at once by data.
    while (lector.siguiente_fila())
        if (auto producto = convertir_fila(lector.celdas(), *columnas)) guardado.guardar(*producto);
    guardado.confirmar();
    return ResultadoImportacion::Importado;
}

bool importar_desde_excel(QWidget* padre, const QString& usuario) {
    if (!permiso_habilitado(usuario, QStringLiteral("importar_excel"))) {
        mostrar_advertencia(padre, TITULO_PERMISO_DENEGADO,
                            texto_permiso_denegado(QStringLiteral("importar_excel")));
        return false;
    }
    const QString ruta =
        dialogos().elegir_archivo_abrir(padre, QStringLiteral("Seleccionar archivo Excel"),
                                        {FiltroArchivo{QStringLiteral("Archivos Excel"),
                                                       {QStringLiteral("*.xlsx"), QStringLiteral("*.xls")}}});
    if (ruta.isEmpty()) return false;

    try {
        std::optional<CursorEspera> espera(std::in_place);
        if (importar_libro(ruta) == ResultadoImportacion::FaltanColumnas) {
            espera.reset();
            mostrar_error(
                padre, TITULO_ERROR,
                QStringLiteral("El archivo Excel debe contener las columnas: Producto, Precio, Stock"));
            return false;
        }
    } catch (const std::exception& e) {
        mostrar_error(padre, TITULO_ERROR,
                      QStringLiteral("No se pudo importar el Excel:\n%1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    mostrar_info(padre, QStringLiteral("Importar Excel"),
                 QStringLiteral("Productos importados correctamente"));
    return true;
}
