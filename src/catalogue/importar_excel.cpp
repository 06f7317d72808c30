#include "catalogue/importar_excel.h"

#include <QApplication>
#include <QByteArrayView>
#include <QHashFunctions>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/codigos_barras.h"
#include "store/database.h"
#include "store/errores.h"
#include "store/numeros.h"
#include "store/permisos.h"
#include "store/tabla_hash.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"
#include "ui/trabajo_largo.h"

namespace {

const QString TITULO_ERROR = QStringLiteral("Error");

qint64 filas_antes_de_tabla_propia = -1;

}  // namespace

void establecer_filas_antes_de_tabla_propia(qint64 filas) { filas_antes_de_tabla_propia = filas; }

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
        // A number converts; one an INTEGER column cannot hold cannot be stored, which ends the import.
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) throw StockFueraDeRango(celda);
        return static_cast<qint64>(v);
    }
    if (celda.tipo == TipoCelda::Texto) return leer_entero(celda.texto);
    return std::nullopt;
}

namespace {

std::optional<ColumnasImportacion> columnas_de(const std::function<const CeldaXlsx&(int)>& celda,
                                               int ultima) {
    int producto = 0, precio = 0, stock = 0, codigo = 0;
    for (int c = 1; c <= ultima; ++c) {
        const QString encabezado = texto_celda(celda(c)).trimmed();
        if (encabezado == QLatin1String("Producto") && !producto) producto = c;
        if (encabezado == QLatin1String("Precio") && !precio) precio = c;
        if (encabezado == QLatin1String("Stock") && !stock) stock = c;
        if (encabezado == QStringLiteral("Código") && !codigo) codigo = c;
    }
    if (!producto || !precio || !stock) return std::nullopt;
    return ColumnasImportacion{producto, precio, stock, codigo};
}

// Stores converted rows one by one inside one transaction: each row updates every product of exactly
// the same name (byte for byte, like SQLite's "="), or inserts one.
//
// A small sheet asks the database per row through the index on the name. A large one would spend
// most of its time inserting new names all over that index, so past a point the import switches to
// a table of name hashes held here, drops the index and builds it again, sorted, before committing.
// Both ways give the same rows with the same ids: the hash only finds candidates, and the database
// still decides every match (`WHERE id = ? AND nombre = ?`).
class GuardadoImportacion {
public:
    GuardadoImportacion() : db_(conectar_db()), transaccion_(db_) {
        // The program makes this index at start; a database restored from an older backup may lack it,
        // and without it every row would scan the table.
        db_.exec("CREATE INDEX IF NOT EXISTS idx_productos_nombre ON productos (nombre)");
        // Inserts land all over the name index until the switch, and rebuilding it sorts every name;
        // both go faster with more than SQLite's 2 MB of pages. This connection ends with the import.
        db_.exec("PRAGMA cache_size = -32768");
        actualizar_.emplace(db_, "UPDATE productos SET precio = ?, stock = ? WHERE nombre = ?");
        insertar_.emplace(db_, "INSERT INTO productos (nombre, precio, stock) VALUES (?, ?, ?)");
        if (filas_antes_de_tabla_propia >= 0) {
            umbral_ = filas_antes_de_tabla_propia;
        } else {
            // Loading every name costs about as much as a fifth as many rows stored the slow way.
            const qint64 catalogo =
                db_.execAndGet("SELECT COALESCE(MAX(rowid), 0) FROM productos").getInt64();
            umbral_ = std::max<qint64>(FILAS_MINIMAS_TABLA_PROPIA, catalogo / 5);
        }
    }

    void guardar(const ProductoImportado& p) {
        if (!tabla_propia_ && guardadas_ >= umbral_) pasar_a_tabla_propia();
        ++guardadas_;
        const std::string nombre = p.nombre.toStdString();
        if (tabla_propia_) {
            guardar_codigos(p, guardar_con_tabla(nombre, p));
            return;
        }
        actualizar_->bind(1, p.precio);
        actualizar_->bind(2, static_cast<int64_t>(p.stock));
        actualizar_->bindNoCopy(3, nombre);
        const int cambiados = actualizar_->exec();
        actualizar_->reset();
        if (cambiados > 0) {
            if (!p.codigos.isEmpty()) guardar_codigos(p, primer_id(nombre));
            return;
        }
        guardar_codigos(p, insertar(nombre, p));
    }

    void confirmar() {
        actualizar_.reset();
        insertar_.reset();
        actualizar_id_.reset();
        if (tabla_propia_) {
            tabla_.vaciar();
            db_.exec("CREATE INDEX idx_productos_nombre ON productos (nombre)");
        }
        transaccion_.commit();
    }

private:
    // 16 bytes a name; an empty place holds VACIA as its id.
    struct Entrada {
        std::uint64_t hash = 0;
        qint64 id = VACIA;
        bool libre() const { return id == VACIA; }
    };
    static constexpr qint64 VACIA = std::numeric_limits<qint64>::min();

    static quint64 hash_de(QByteArrayView nombre) { return qHash(nombre, SEMILLA); }

    // The codes of a row go to one product: the first stored under its name.
    qint64 primer_id(const std::string& nombre) {
        SQLite::Statement consulta(db_, "SELECT MIN(id) FROM productos WHERE nombre = ?");
        consulta.bind(1, nombre);
        consulta.executeStep();
        return consulta.getColumn(0).getInt64();
    }

    void guardar_codigos(const ProductoImportado& p, qint64 id) {
        for (const QString& codigo : p.codigos) {
            const ResultadoCodigo resultado = asignar_codigo(db_, id, codigo);
            if (resultado.estado == ResultadoCodigo::Estado::DeOtroProducto)
                throw CodigoAjeno(QStringLiteral("Fila %1: el código %2 ya pertenece a %3")
                                      .arg(p.fila)
                                      .arg(codigo, resultado.otro_producto)
                                      .toStdString());
        }
    }

    qint64 insertar(const std::string& nombre, const ProductoImportado& p) {
        // Bound as text: a blob would never equal a stored name.
        insertar_->bindNoCopy(1, nombre);
        insertar_->bind(2, p.precio);
        insertar_->bind(3, static_cast<int64_t>(p.stock));
        insertar_->exec();
        insertar_->reset();
        return db_.getLastInsertRowid();
    }

    void pasar_a_tabla_propia() {
        // Only text equals a bound text, so other stored values can never match a name.
        SQLite::Statement nombres(db_, "SELECT rowid, nombre FROM productos WHERE typeof(nombre) = 'text'");
        while (nombres.executeStep()) {
            const qint64 id = nombres.getColumn(0).getInt64();
            if (id == VACIA) {
                // The one id the table cannot hold: this import goes on asking the database.
                tabla_.vaciar();
                umbral_ = std::numeric_limits<qint64>::max();
                return;
            }
            const SQLite::Column columna = nombres.getColumn(1);
            tabla_.agregar(
                {hash_de(QByteArrayView(static_cast<const char*>(columna.getBlob()), columna.getBytes())),
                 id});
        }
        actualizar_id_.emplace(db_,
                               "UPDATE productos SET precio = ?, stock = ? WHERE rowid = ? AND nombre = ?");
        db_.exec("DROP INDEX IF EXISTS idx_productos_nombre");
        // Rows are now only appended; the rebuilt index's sort takes the cache size as its memory and
        // spills beyond it, and 8 MB kept it fast without raising the peak.
        db_.exec("PRAGMA cache_size = -8192");
        tabla_propia_ = true;
    }

    // The id of the first product updated, or of the one inserted.
    qint64 guardar_con_tabla(const std::string& nombre, const ProductoImportado& p) {
        const quint64 hash = hash_de(QByteArrayView(nombre.data(), static_cast<qsizetype>(nombre.size())));
        bool encontrado = false;
        qint64 primero = std::numeric_limits<qint64>::max();
        // Every stored product of this hash is a candidate; the database decides which share the name.
        tabla_.buscar(hash, [&](const Entrada& candidata) {
            actualizar_id_->bind(1, p.precio);
            actualizar_id_->bind(2, static_cast<int64_t>(p.stock));
            actualizar_id_->bind(3, static_cast<int64_t>(candidata.id));
            actualizar_id_->bindNoCopy(4, nombre);
            if (actualizar_id_->exec() > 0) {
                encontrado = true;
                primero = std::min(primero, candidata.id);
            }
            actualizar_id_->reset();
            return false;
        });
        if (encontrado) return primero;
        const qint64 id = insertar(nombre, p);
        tabla_.agregar({hash, id});
        return id;
    }

    static constexpr qint64 FILAS_MINIMAS_TABLA_PROPIA = 20'000;
    static constexpr std::size_t SEMILLA = 0x51a7e5u;

    SQLite::Database db_;
    SQLite::Transaction transaccion_;
    std::optional<SQLite::Statement> actualizar_;
    std::optional<SQLite::Statement> insertar_;
    std::optional<SQLite::Statement> actualizar_id_;
    qint64 umbral_ = 0;
    qint64 guardadas_ = 0;
    bool tabla_propia_ = false;
    // Open addressing, at most three quarters full.
    TablaHash<Entrada, 3, 4> tabla_;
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
    ProductoImportado producto{std::move(*nombre), *precio, *stock};
    if (columnas.codigo) {
        // One or more codes separated by blanks; a number cell is one code written as its digits.
        const CeldaXlsx& celda = celda_en(celdas, columnas.codigo);
        if (celda.tipo == TipoCelda::Texto || celda.tipo == TipoCelda::Numero)
            producto.codigos = separar_codigos(texto_celda(celda));
    }
    return producto;
}

std::vector<ProductoImportado> convertir_filas(const HojaXlsx& hoja, const ColumnasImportacion& columnas) {
    std::vector<ProductoImportado> productos;
    for (int f = 2; f <= hoja.filas(); ++f) {
        CeldasFila celdas;
        for (int c : {columnas.producto, columnas.precio, columnas.stock, columnas.codigo})
            if (c && hoja.celda(f, c).tipo != TipoCelda::Vacia) celdas.emplace_back(c, hoja.celda(f, c));
        std::sort(celdas.begin(), celdas.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        if (auto p = convertir_fila(celdas, columnas)) {
            p->fila = f;
            productos.push_back(std::move(*p));
        }
    }
    return productos;
}

void guardar_productos_importados(const std::vector<ProductoImportado>& productos) {
    GuardadoImportacion guardado;
    for (const ProductoImportado& p : productos) guardado.guardar(p);
    guardado.confirmar();
}

ResultadoImportacion importar_libro(const QString& ruta, ConsumoLectura* consumo, Avance* avance) {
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
    std::vector<int> conservadas{columnas->producto, columnas->precio, columnas->stock};
    if (columnas->codigo) conservadas.push_back(columnas->codigo);
    lector.conservar_solo(std::move(conservadas));
    GuardadoImportacion guardado;
    // The header row may have been the only row, or row 1 may be followed at once by data.
    long long leidas = 0;
    while (lector.siguiente_fila()) {
        if (avance && ++leidas % 4096 == 0) {
            avance->informar(lector.bytes_leidos(), lector.bytes_totales());
            // A cancel leaves the transaction uncommitted: nothing of the file is stored.
            avance->comprobar_cancelacion();
        }
        std::optional<ProductoImportado> producto;
        try {
            producto = convertir_fila(lector.celdas(), *columnas);
        } catch (const StockFueraDeRango& e) {
            throw std::runtime_error(QStringLiteral("Fila %1, columna Stock: el número %2 es demasiado grande para "
                                                    "guardarlo. No se importó ningún producto.")
                                         .arg(lector.fila())
                                         .arg(texto_celda(e.celda))
                                         .toStdString());
        }
        if (producto) {
            producto->fila = lector.fila();
            guardado.guardar(*producto);
        }
    }
    if (avance) avance->informar(lector.bytes_totales(), lector.bytes_totales());
    guardado.confirmar();
    return ResultadoImportacion::Importado;
}

bool importar_desde_excel(QWidget* padre, const QString& usuario) {
    if (!permiso_habilitado(usuario, QStringLiteral("importar_excel"))) {
        mostrar_advertencia(padre, TITULO_PERMISO_DENEGADO,
                            texto_permiso_denegado(QStringLiteral("importar_excel")));
        return false;
    }
    // Only workbooks of the .xlsx format can be read: the old binary .xls is not offered.
    const QString ruta =
        dialogos().elegir_archivo_abrir(padre, QStringLiteral("Seleccionar archivo Excel"),
                                        {FiltroArchivo{QStringLiteral("Archivos Excel"), {QStringLiteral("*.xlsx")}}});
    if (ruta.isEmpty()) return false;

    ResultadoImportacion leido = ResultadoImportacion::Importado;
    const ResultadoTrabajo trabajo =
        ejecutar_con_progreso(padre, QStringLiteral("Importando productos…"), true,
                              [&](Avance& avance) { leido = importar_libro(ruta, nullptr, &avance); });
    if (trabajo.estado == ResultadoTrabajo::Estado::Fallido) {
        mostrar_error(padre, TITULO_ERROR,
                      QStringLiteral("No se pudo importar el Excel:\n%1").arg(texto_error(trabajo.fallo)));
        return false;
    }
    // Cancelled, nothing was stored; refused, the user was told why.
    if (trabajo.estado != ResultadoTrabajo::Estado::Terminado) return false;
    if (leido == ResultadoImportacion::FaltanColumnas) {
        mostrar_error(padre, TITULO_ERROR,
                      QStringLiteral("El archivo Excel debe contener las columnas: Producto, Precio, Stock"));
        return false;
    }
    mostrar_info(padre, QStringLiteral("Importar Excel"),
                 QStringLiteral("Productos importados correctamente"));
    return true;
}
