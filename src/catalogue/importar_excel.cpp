#include "catalogue/importar_excel.h"

#include <QApplication>
#include <cmath>
#include <exception>
#include <string>
#include <unordered_map>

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

std::optional<ColumnasImportacion> buscar_columnas(const HojaXlsx& hoja) {
    int producto = 0, precio = 0, stock = 0;
    for (int c = 1; c <= hoja.columnas(); ++c) {
        const QString encabezado = texto_celda(hoja.celda(1, c)).trimmed();
        if (encabezado == QLatin1String("Producto") && !producto) producto = c;
        if (encabezado == QLatin1String("Precio") && !precio) precio = c;
        if (encabezado == QLatin1String("Stock") && !stock) stock = c;
    }
    if (!producto || !precio || !stock) return std::nullopt;
    return ColumnasImportacion{producto, precio, stock};
}

std::vector<ProductoImportado> convertir_filas(const HojaXlsx& hoja, const ColumnasImportacion& columnas) {
    std::vector<ProductoImportado> productos;
    for (int f = 2; f <= hoja.filas(); ++f) {
        auto nombre = convertir_nombre(hoja.celda(f, columnas.producto));
        const auto precio = convertir_precio(hoja.celda(f, columnas.precio));
        const auto stock = convertir_stock(hoja.celda(f, columnas.stock));
        if (nombre && precio && stock) productos.push_back({std::move(*nombre), *precio, *stock});
    }
    return productos;
}

void guardar_productos_importados(const std::vector<ProductoImportado>& productos) {
    SQLite::Database db = conectar_db();
    SQLite::Transaction transaccion(db);
    // Names are matched exactly, byte for byte like SQLite's "="; the ids of each name are read once
    // so a big sheet does not scan the table for every row.
    std::unordered_map<std::string, std::vector<long long>> ids_por_nombre;
    {
        SQLite::Statement todos(db, "SELECT id, nombre FROM productos");
        while (todos.executeStep())
            ids_por_nombre[todos.getColumn(1).getString()].push_back(todos.getColumn(0).getInt64());
    }
    SQLite::Statement actualizar(db, "UPDATE productos SET precio = ?, stock = ? WHERE id = ?");
    SQLite::Statement insertar(db, "INSERT INTO productos (nombre, precio, stock) VALUES (?, ?, ?)");
    for (const ProductoImportado& p : productos) {
        const std::string nombre = p.nombre.toStdString();
        auto& ids = ids_por_nombre[nombre];
        if (!ids.empty()) {
            for (long long id : ids) {
                actualizar.bind(1, p.precio);
                actualizar.bind(2, static_cast<int64_t>(p.stock));
                actualizar.bind(3, static_cast<int64_t>(id));
                actualizar.exec();
                actualizar.reset();
            }
        } else {
            insertar.bind(1, nombre);
            insertar.bind(2, p.precio);
            insertar.bind(3, static_cast<int64_t>(p.stock));
            insertar.exec();
            insertar.reset();
            ids.push_back(db.getLastInsertRowid());
        }
    }
    transaccion.commit();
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
        const HojaXlsx hoja = leer_hoja_activa(ruta);
        const auto columnas = buscar_columnas(hoja);
        if (!columnas) {
            espera.reset();
            mostrar_error(
                padre, TITULO_ERROR,
                QStringLiteral("El archivo Excel debe contener las columnas: Producto, Precio, Stock"));
            return false;
        }
        guardar_productos_importados(convertir_filas(hoja, *columnas));
    } catch (const std::exception& e) {
        mostrar_error(padre, TITULO_ERROR,
                      QStringLiteral("No se pudo importar el Excel:\n%1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    mostrar_info(padre, QStringLiteral("Importar Excel"),
                 QStringLiteral("Productos importados correctamente"));
    return true;
}
