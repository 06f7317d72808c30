#include "catalogue/importar_excel.h"

#include <QByteArrayView>
#include <QHashFunctions>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalogue/codigos_barras.h"
#include "store/almacen.h"
#include "store/errores.h"
#include "store/numeros.h"
#include "store/tabla_hash.h"
#include "ui/avance.h"

namespace {

std::string_view vista(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

qint64 filas_antes_de_tabla_propia = -1;

}  // namespace

void establecer_filas_antes_de_tabla_propia(qint64 filas) { filas_antes_de_tabla_propia = filas; }

QString texto_celda(const CeldaXlsx& celda) {
    switch (celda.tipo) {
        case TipoCelda::Vacia:
            return {};
        case TipoCelda::Numero:
            // A whole number as its exact digits, however many a double would have kept.
            if (celda.sin_fraccion && celda.entero) return QString::number(*celda.entero);
            return texto_real(celda.numero);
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
        // A number converts; one an INTEGER column cannot hold cannot be stored, which ends the import.
        if (!celda.entero) throw StockFueraDeRango(celda);
        return *celda.entero;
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

// Where converted rows go: every row updates every product of exactly the same name (byte for
// byte), or inserts one; the last row of a name decides; a row's codes go to the first product of
// its name. All of it in one transaction, committed by confirmar().
class Guardado {
public:
    virtual ~Guardado() = default;
    // `nombre8` is p.nombre in UTF-8, made by whoever hands the row over.
    virtual void guardar(const ProductoImportado& p, std::string_view nombre8) = 0;
    virtual void confirmar() = 0;
};

[[noreturn]] void codigo_ajeno(int fila, const QString& codigo, const QString& dueno) {
    throw CodigoAjeno(
        QStringLiteral("Fila %1: el código %2 ya pertenece a %3").arg(fila).arg(codigo, dueno).toStdString());
}

// ventas.db: stores rows one by one inside one transaction.
//
// A small sheet asks the database per row through the index on the name. A large one would spend
// most of its time inserting new names all over that index, so past a point the import switches to
// a table of name hashes held here, drops the index and builds it again, sorted, before committing.
// Both ways give the same rows with the same ids: the hash only finds candidates, and the database
// still decides every match (`WHERE id = ? AND nombre = ?`). Its statements are SQLite's alone.
class GuardadoSqlite : public Guardado {
public:
    explicit GuardadoSqlite(Conexion db) : db_(std::move(db)), transaccion_(db_) {
        // The program makes this index at start; a database restored from an older backup may lack it,
        // and without it every row would scan the table.
        db_.ejecutar(Sql("CREATE INDEX IF NOT EXISTS idx_productos_nombre ON productos (nombre)"));
        // Inserts land all over the name index until the switch, and rebuilding it sorts every name;
        // both go faster with more than SQLite's 2 MB of pages. This connection ends with the import.
        db_.ejecutar(Sql("PRAGMA cache_size = -32768"));
        actualizar_.emplace(
            db_.preparar(Sql("UPDATE productos SET precio = $1, stock = $2 WHERE nombre = $3")));
        insertar_.emplace(
            db_.preparar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ($1, $2, $3)")));
        // RETURNING would cost about as much again as the insert itself.
        ultimo_id_.emplace(db_.preparar(Sql("SELECT last_insert_rowid()")));
        if (filas_antes_de_tabla_propia >= 0) {
            umbral_ = filas_antes_de_tabla_propia;
        } else {
            // Loading every name costs about as much as a fifth as many rows stored the slow way.
            const qint64 catalogo = db_.entero(Sql("SELECT COALESCE(MAX(rowid), 0) FROM productos"));
            umbral_ = std::max<qint64>(FILAS_MINIMAS_TABLA_PROPIA, catalogo / 5);
        }
    }

    void guardar(const ProductoImportado& p, std::string_view nombre8) override {
        if (!tabla_propia_ && guardadas_ >= umbral_) pasar_a_tabla_propia();
        ++guardadas_;
        if (tabla_propia_) {
            guardar_codigos(p, guardar_con_tabla(nombre8, p));
            return;
        }
        actualizar_->enlazar(1, p.precio).enlazar(2, static_cast<int64_t>(p.stock)).enlazar(3, nombre8);
        if (actualizar_->ejecutar() > 0) {
            if (!p.codigos.isEmpty()) guardar_codigos(p, primer_id(nombre8));
            return;
        }
        guardar_codigos(p, insertar(nombre8, p));
    }

    void confirmar() override {
        actualizar_.reset();
        insertar_.reset();
        ultimo_id_.reset();
        actualizar_id_.reset();
        primer_id_.reset();
        if (tabla_propia_) {
            tabla_.vaciar();
            db_.ejecutar(Sql("CREATE INDEX idx_productos_nombre ON productos (nombre)"));
        }
        transaccion_.confirmar();
    }

private:
    // 16 bytes a name; an empty place holds VACIA as its id.
    struct Entrada {
        std::uint64_t hash = 0;
        qint64 id = VACIA;
        bool libre() const { return id == VACIA; }
    };
    static constexpr qint64 VACIA = std::numeric_limits<qint64>::min();

    static quint64 hash_de(std::string_view nombre) {
        return qHash(QByteArrayView(nombre.data(), static_cast<qsizetype>(nombre.size())), SEMILLA);
    }

    // The codes of a row go to one product: the first stored under its name.
    qint64 primer_id(std::string_view nombre) {
        if (!primer_id_)
            primer_id_.emplace(db_.preparar(Sql("SELECT MIN(id) FROM productos WHERE nombre = $1")));
        primer_id_->enlazar(1, nombre);
        primer_id_->paso();
        const qint64 id = primer_id_->entero(0);
        primer_id_->reiniciar();
        return id;
    }

    void guardar_codigos(const ProductoImportado& p, qint64 id) {
        for (const QString& codigo : p.codigos) {
            const ResultadoCodigo resultado = asignar_codigo(db_, id, codigo);
            if (resultado.estado == ResultadoCodigo::Estado::DeOtroProducto)
                codigo_ajeno(p.fila, codigo, resultado.otro_producto);
        }
    }

    qint64 insertar(std::string_view nombre, const ProductoImportado& p) {
        // Bound as text: a blob would never equal a stored name.
        insertar_->enlazar(1, nombre).enlazar(2, p.precio).enlazar(3, static_cast<int64_t>(p.stock));
        insertar_->ejecutar();
        ultimo_id_->paso();
        const qint64 id = ultimo_id_->entero(0);
        ultimo_id_->reiniciar();
        return id;
    }

    void pasar_a_tabla_propia() {
        // Only text equals a bound text, so other stored values can never match a name.
        Sentencia nombres =
            db_.preparar(Sql("SELECT rowid, nombre FROM productos WHERE typeof(nombre) = 'text'"));
        while (nombres.paso()) {
            const qint64 id = nombres.entero(0);
            if (id == VACIA) {
                // The one id the table cannot hold: this import goes on asking the database.
                tabla_.vaciar();
                umbral_ = std::numeric_limits<qint64>::max();
                return;
            }
            tabla_.agregar({hash_de(nombres.texto(1)), id});
        }
        actualizar_id_.emplace(db_.preparar(
            Sql("UPDATE productos SET precio = $1, stock = $2 WHERE rowid = $3 AND nombre = $4")));
        db_.ejecutar(Sql("DROP INDEX IF EXISTS idx_productos_nombre"));
        // Rows are now only appended; the rebuilt index's sort takes the cache size as its memory and
        // spills beyond it, and 8 MB kept it fast without raising the peak.
        db_.ejecutar(Sql("PRAGMA cache_size = -8192"));
        tabla_propia_ = true;
    }

    // The id of the first product updated, or of the one inserted.
    qint64 guardar_con_tabla(std::string_view nombre, const ProductoImportado& p) {
        const quint64 hash = hash_de(nombre);
        bool encontrado = false;
        qint64 primero = std::numeric_limits<qint64>::max();
        // Every stored product of this hash is a candidate; the database decides which share the name.
        tabla_.buscar(hash, [&](const Entrada& candidata) {
            actualizar_id_->enlazar(1, p.precio)
                .enlazar(2, static_cast<int64_t>(p.stock))
                .enlazar(3, static_cast<int64_t>(candidata.id))
                .enlazar(4, nombre);
            if (actualizar_id_->ejecutar() > 0) {
                encontrado = true;
                primero = std::min(primero, candidata.id);
            }
            return false;
        });
        if (encontrado) return primero;
        const qint64 id = insertar(nombre, p);
        tabla_.agregar({hash, id});
        return id;
    }

    static constexpr qint64 FILAS_MINIMAS_TABLA_PROPIA = 20'000;
    static constexpr std::size_t SEMILLA = 0x51a7e5u;

    Conexion db_;
    Transaccion transaccion_;
    std::optional<Sentencia> actualizar_;
    std::optional<Sentencia> insertar_;
    std::optional<Sentencia> ultimo_id_;
    std::optional<Sentencia> actualizar_id_;
    std::optional<Sentencia> primer_id_;
    qint64 umbral_ = 0;
    qint64 guardadas_ = 0;
    bool tabla_propia_ = false;
    // Open addressing, at most three quarters full.
    TablaHash<Entrada, 3, 4> tabla_;
};

// The server: a round trip per row would cost far more than the work, so the rows stream into a
// temporary table (COPY) as they are read, and confirmar() stores them with a few statements over
// the whole set. The result is the one of storing them one by one: every product of a name gets its
// last row's values; a new name becomes one product, ids following the first row of each name.
const Sql SQL_TABLA_IMPORTACION{
    "",
    "CREATE TEMPORARY TABLE importacion (orden BIGINT, fila BIGINT, nombre TEXT COLLATE \"C\", "
    "precio DOUBLE PRECISION, stock BIGINT, codigos TEXT COLLATE \"C\") ON COMMIT DROP"};
const Sql SQL_COPIAR_IMPORTACION{"", "COPY importacion FROM STDIN"};
// Grouping and sorting a million names fit in memory instead of spilling to disk (about 160 MB of
// the server's memory for a million rows, for this transaction only).
const Sql SQL_MEMORIA_IMPORTACION{"", "SET LOCAL work_mem = '256MB'"};
// The last row of each name gives the values, the first its place among the new products.
const Sql SQL_NOMBRES_IMPORTADOS{
    "",
    "CREATE TEMPORARY TABLE importados ON COMMIT DROP AS "
    "SELECT i.nombre, i.precio, i.stock, g.primera FROM (SELECT nombre, MIN(orden) AS primera, "
    "MAX(orden) AS ultima FROM importacion GROUP BY nombre) g JOIN importacion i ON i.orden = g.ultima"};
const Sql SQL_ACTUALIZAR_IMPORTADOS{
    "",
    "UPDATE productos p SET precio = i.precio, stock = i.stock FROM importados i WHERE p.nombre = i.nombre"};
const Sql SQL_INSERTAR_IMPORTADOS{
    "",
    "INSERT INTO productos (nombre, precio, stock) SELECT i.nombre, i.precio, i.stock FROM importados i "
    "WHERE NOT EXISTS (SELECT 1 FROM productos p WHERE p.nombre = i.nombre) ORDER BY i.primera"};
// Every code of every row in sheet order, with the product it goes to (the first of the row's name)
// and the existing product holding it, if any.
const Sql SQL_CODIGOS_IMPORTADOS{
    "",
    "SELECT x.fila, x.codigo, d.id, x.nombre, h.producto_id, h.nombre "
    "FROM (SELECT i.orden, i.fila, i.nombre, c.codigo, c.posicion FROM importacion i "
    "CROSS JOIN LATERAL unnest(string_to_array(i.codigos, ' ')) WITH ORDINALITY AS c(codigo, posicion) "
    "WHERE i.codigos IS NOT NULL) x "
    "JOIN (SELECT nombre, MIN(id) AS id FROM productos "
    "WHERE nombre IN (SELECT nombre FROM importacion WHERE codigos IS NOT NULL) GROUP BY nombre) d "
    "ON d.nombre = x.nombre "
    "LEFT JOIN (SELECT c.codigo, c.producto_id, p.nombre FROM codigos_barras c "
    "JOIN productos p ON p.id = c.producto_id) h ON h.codigo = x.codigo "
    "ORDER BY x.orden, x.posicion"};
const Sql SQL_TABLA_CODIGOS_IMPORTADOS{"",
                                       "CREATE TEMPORARY TABLE codigos_importados (codigo TEXT COLLATE "
                                       "\"C\", producto_id BIGINT) ON COMMIT DROP"};
const Sql SQL_COPIAR_CODIGOS{"", "COPY codigos_importados FROM STDIN"};
const Sql SQL_DAR_CODIGOS_IMPORTADOS{
    "",
    "INSERT INTO codigos_barras (codigo, producto_id) SELECT codigo, producto_id FROM codigos_importados "
    "ON CONFLICT (codigo) DO UPDATE SET producto_id = EXCLUDED.producto_id"};

class GuardadoServidor : public Guardado {
public:
    explicit GuardadoServidor(Conexion db) : db_(std::move(db)), transaccion_(db_) {
        // Another till adding a product or a code waits for the import to end, as on ventas.db; the
        // names and codes checked at the end are then still the ones stored.
        reservar_catalogo(db_);
        db_.ejecutar(SQL_MEMORIA_IMPORTACION);
        db_.ejecutar(SQL_TABLA_IMPORTACION);
        copia_.emplace(db_.copiar(SQL_COPIAR_IMPORTACION, 6));
    }

    void guardar(const ProductoImportado& p, std::string_view nombre8) override {
        copia_->campo(static_cast<int64_t>(++orden_))
            .campo(static_cast<int64_t>(p.fila))
            .campo(nombre8)
            .campo(p.precio)
            .campo(static_cast<int64_t>(p.stock));
        if (p.codigos.isEmpty()) {
            copia_->campo_nulo();
        } else {
            // A code holds no blank.
            copia_->campo(p.codigos.join(QLatin1Char(' ')));
            hay_codigos_ = true;
        }
        copia_->fin_fila();
    }

    void confirmar() override {
        copia_->terminar();
        copia_.reset();
        db_.ejecutar(SQL_NOMBRES_IMPORTADOS);
        db_.ejecutar(SQL_ACTUALIZAR_IMPORTADOS);
        db_.ejecutar(SQL_INSERTAR_IMPORTADOS);
        if (hay_codigos_) guardar_codigos();
        transaccion_.confirmar();
    }

private:
    // The codes as storing row by row would give them: a free code (or one left behind by a deleted
    // product) goes to the first row's product; a later row naming another product stops the import.
    void guardar_codigos() {
        struct Dueno {
            qint64 id;
            QString nombre;
        };
        std::unordered_map<std::string, Dueno> duenos;
        std::vector<std::pair<std::string, qint64>> altas;
        {
            Sentencia filas = db_.preparar(SQL_CODIGOS_IMPORTADOS);
            while (filas.paso()) {
                std::string codigo = filas.texto(1);
                const qint64 destino = filas.entero(2);
                auto dueno = duenos.find(codigo);
                if (dueno == duenos.end()) {
                    if (filas.nulo(4)) {
                        altas.emplace_back(codigo, destino);
                        duenos.emplace(std::move(codigo), Dueno{destino, filas.qtexto(3)});
                        continue;
                    }
                    dueno = duenos.emplace(std::move(codigo), Dueno{filas.entero(4), filas.qtexto(5)}).first;
                }
                if (dueno->second.id != destino)
                    codigo_ajeno(static_cast<int>(filas.entero(0)), QString::fromStdString(dueno->first),
                                 dueno->second.nombre);
            }
        }
        if (altas.empty()) return;
        db_.ejecutar(SQL_TABLA_CODIGOS_IMPORTADOS);
        Copia copia = db_.copiar(SQL_COPIAR_CODIGOS, 2);
        for (const auto& [codigo, id] : altas) {
            copia.campo(codigo).campo(static_cast<int64_t>(id));
            copia.fin_fila();
        }
        copia.terminar();
        db_.ejecutar(SQL_DAR_CODIGOS_IMPORTADOS);
    }

    Conexion db_;
    Transaccion transaccion_;
    std::optional<Copia> copia_;
    qint64 orden_ = 0;
    bool hay_codigos_ = false;
};

std::unique_ptr<Guardado> abrir_guardado() {
    Conexion db = abrir_almacen();
    if (db.motor() == Motor::SQLite) return std::make_unique<GuardadoSqlite>(std::move(db));
    return std::make_unique<GuardadoServidor>(std::move(db));
}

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
    const std::unique_ptr<Guardado> guardado = abrir_guardado();
    for (const ProductoImportado& p : productos) guardado->guardar(p, vista(p.nombre.toUtf8()));
    guardado->confirmar();
}

namespace {

// The sheet is read and converted on a thread of its own while this one stores the rows: each side
// costs about as much as the other on a large sheet. Rows cross in batches of this many rows read
// (the cadence of the progress and of the checks for a cancel), at most a few batches at a time.
constexpr long long FILAS_POR_LOTE = 4096;
constexpr std::size_t LOTES_EN_COLA = 2;

struct Lote {
    std::vector<ProductoImportado> productos;  // the rows of the batch that converted
    std::vector<QByteArray> nombres;           // their names in UTF-8, made on the reading side
    qint64 bytes_leidos = 0;                   // how far the sheet had been read at its end
};

// Between the reading thread and the storing one. Batches come out in sheet order; what stopped the
// reading comes out after the batches read before it, so the first failure in the sheet's order is
// the one reported, as when one thread did both.
class ColaLotes {
public:
    // Reading side: hands `lote` over and leaves in it an empty batch with the room of one already
    // stored. False when the storing side has stopped.
    bool poner(Lote& lote) {
        std::unique_lock bloqueo(mutex_);
        hay_sitio_.wait(bloqueo, [&] { return parado_ || lotes_.size() < LOTES_EN_COLA; });
        if (parado_) return false;
        lotes_.push_back(std::move(lote));
        lote = Lote{};
        if (!libres_.empty()) {
            lote.productos = std::move(libres_.back());
            libres_.pop_back();
        }
        hay_lote_.notify_one();
        return true;
    }

    // Reading side, once: the last batch has been handed over, or `fallo` stopped the reading.
    void terminar(std::exception_ptr fallo) {
        {
            const std::lock_guard bloqueo(mutex_);
            terminado_ = true;
            fallo_ = std::move(fallo);
        }
        hay_lote_.notify_one();
    }

    // Storing side: the next batch into `lote`, whose rows are given back for their room; false after
    // the last one. Throws what stopped the reading once every batch before it has been taken.
    bool tomar(Lote& lote) {
        lote.productos.clear();
        lote.nombres.clear();
        std::unique_lock bloqueo(mutex_);
        if (lote.productos.capacity() > 0 && libres_.size() < LOTES_EN_COLA)
            libres_.push_back(std::move(lote.productos));
        hay_lote_.wait(bloqueo, [&] { return !lotes_.empty() || terminado_; });
        if (lotes_.empty()) {
            if (fallo_) std::rethrow_exception(fallo_);
            return false;
        }
        lote = std::move(lotes_.front());
        lotes_.pop_front();
        hay_sitio_.notify_one();
        return true;
    }

    // Storing side: nothing more is wanted; the reading stops at its next batch.
    void parar() {
        {
            const std::lock_guard bloqueo(mutex_);
            parado_ = true;
        }
        hay_sitio_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable hay_sitio_;
    std::condition_variable hay_lote_;
    std::deque<Lote> lotes_;
    std::vector<std::vector<ProductoImportado>> libres_;
    std::exception_ptr fallo_;
    bool terminado_ = false;
    bool parado_ = false;
};

// Reads the rows after the header row on its own thread, converted, into a ColaLotes. Ending it
// (a failure or a cancel on the storing side included) stops the reading and waits for the thread,
// so the reader is never used by two threads and outlives the reading.
class LecturaEnOtroHilo {
public:
    LecturaEnOtroHilo(LectorHojaXlsx& lector, const ColumnasImportacion& columnas)
        : hilo_([this, &lector, columnas] { leer(lector, columnas); }) {}
    ~LecturaEnOtroHilo() {
        cola_.parar();
        hilo_.join();
    }
    LecturaEnOtroHilo(const LecturaEnOtroHilo&) = delete;
    LecturaEnOtroHilo& operator=(const LecturaEnOtroHilo&) = delete;

    bool tomar(Lote& lote) { return cola_.tomar(lote); }

private:
    void leer(LectorHojaXlsx& lector, const ColumnasImportacion& columnas) noexcept {
        std::exception_ptr fallo;
        try {
            Lote lote;
            lote.productos.reserve(FILAS_POR_LOTE);
            lote.nombres.reserve(FILAS_POR_LOTE);
            long long leidas = 0;
            bool seguir = true;
            while (seguir && lector.siguiente_fila()) {
                std::optional<ProductoImportado> producto;
                try {
                    producto = convertir_fila(lector.celdas(), columnas);
                } catch (const StockFueraDeRango& e) {
                    throw std::runtime_error(
                        QStringLiteral("Fila %1, columna Stock: el número %2 es demasiado grande para "
                                       "guardarlo. No se importó ningún producto.")
                            .arg(lector.fila())
                            .arg(texto_celda(e.celda))
                            .toStdString());
                }
                if (producto) {
                    producto->fila = lector.fila();
                    lote.nombres.push_back(producto->nombre.toUtf8());
                    lote.productos.push_back(std::move(*producto));
                }
                if (++leidas % FILAS_POR_LOTE == 0) {
                    lote.bytes_leidos = lector.bytes_leidos();
                    seguir = cola_.poner(lote);
                    lote.productos.reserve(FILAS_POR_LOTE);
                    lote.nombres.reserve(FILAS_POR_LOTE);
                }
            }
            if (seguir && !lote.productos.empty()) {
                lote.bytes_leidos = lector.bytes_leidos();
                cola_.poner(lote);
            }
        } catch (...) {
            fallo = std::current_exception();
        }
        cola_.terminar(std::move(fallo));
    }

    ColaLotes cola_;
    std::thread hilo_;  // last: it starts once the queue is there
};

}  // namespace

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
    const qint64 total = lector.bytes_totales();

    // The header row may have been the only row, or row 1 may be followed at once by data. From here
    // the reader belongs to the reading thread until `lectura` ends.
    LecturaEnOtroHilo lectura(lector, *columnas);
    // Destroyed before `lectura`: a failure rolls the transaction back, then the reading stops.
    const std::unique_ptr<Guardado> guardado = abrir_guardado();
    Lote lote;
    while (lectura.tomar(lote)) {
        for (std::size_t i = 0; i < lote.productos.size(); ++i)
            guardado->guardar(lote.productos[i], vista(lote.nombres[i]));
        if (avance) {
            avance->informar(lote.bytes_leidos, total);
            // A cancel leaves the transaction uncommitted: nothing of the file is stored.
            avance->comprobar_cancelacion();
        }
    }
    if (avance) avance->informar(total, total);
    guardado->confirmar();
    return ResultadoImportacion::Importado;
}
