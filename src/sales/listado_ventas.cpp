#include "sales/listado_ventas.h"

#include <QFontMetrics>
#include <QMetaObject>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "store/almacen.h"
#include "store/tabla_hash.h"

namespace {

// Batches handed to the window but not yet appended. The reader waits beyond that: a busy window
// is never flooded, and a cancelled listing has little left to throw away.
constexpr int LOTES_EN_VUELO = 2;

// One batch of the listing, newest first, below the last line already read.
const Sql SQL_LOTE{
    "SELECT id, fecha, producto, precio_venta, cantidad, total, usuario, numero_comprobante FROM ventas "
    "WHERE id <= $1 ORDER BY id DESC LIMIT $2"};
const Sql SQL_LOTE_DIA{
    "SELECT id, fecha, producto, precio_venta, cantidad, total, usuario, numero_comprobante FROM ventas "
    "WHERE id <= $1 AND fecha = $2 ORDER BY id DESC LIMIT $3"};

// Numbers each distinct text in order of first use and writes it into the batch that first uses it.
// With measures, it also keeps each text's width, so a line's width is a sum of known parts.
struct Numerador {
    uint32_t siguiente = 0;
    const MedidasTexto* medidas = nullptr;
    std::vector<int64_t> anchos;  // 64ths of a pixel
    uint32_t nuevo(std::string_view texto, LoteVentas& lote) {
        lote.textos.append(texto);
        lote.finales.push_back(static_cast<uint32_t>(lote.textos.size()));
        if (medidas) anchos.push_back(medidas->unidades(texto));
        return siguiente++;
    }
    int64_t ancho(uint32_t indice, int64_t si_falta) const {
        return indice == FilaListado::SIN_TEXTO ? si_falta : anchos[indice];
    }
};

// Width of texto_real(valor) without building it: the same layout, summed character by character.
int64_t ancho_real(double valor, const MedidasTexto& m) {
    if (std::isnan(valor)) return m.unidades_ascii("nan", 3);
    if (std::isinf(valor)) return valor < 0 ? m.unidades_ascii("-inf", 4) : m.unidades_ascii("inf", 3);
    char buffer[64];
    const char* fin = std::to_chars(buffer, buffer + sizeof buffer, valor, std::chars_format::scientific).ptr;
    const char* p = buffer;
    int64_t ancho = 0;
    if (*p == '-') {
        ancho += m.unidades_ascii("-", 1);
        ++p;
    }
    const char* e = std::find(p, fin, 'e');
    int digitos = 0;
    int64_t ancho_digitos = 0;
    for (const char* c = p; c < e; ++c) {
        if (*c == '.') continue;
        ++digitos;
        ancho_digitos += m.unidades_ascii(c, 1);
    }
    int exponente = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), fin, exponente);
    const int64_t cero = m.unidades_ascii("0", 1), punto = m.unidades_ascii(".", 1);
    if (exponente >= 16 || exponente < -4) {
        // d[.ddd]e±XX, at least two exponent digits.
        char exp[8];
        const int largo_exp =
            std::snprintf(exp, sizeof exp, "e%c%02d", exponente < 0 ? '-' : '+', std::abs(exponente));
        return ancho + ancho_digitos + (digitos > 1 ? punto : 0) +
               m.unidades_ascii(exp, static_cast<std::size_t>(largo_exp));
    }
    if (exponente < 0) return ancho + cero * -exponente + punto + ancho_digitos;
    const int enteros = exponente + 1;
    if (digitos <= enteros) return ancho + ancho_digitos + cero * (enteros - digitos) + punto + cero;
    return ancho + ancho_digitos + punto;
}

// Prices repeat with their products and totals with their quantities: the widths of the amounts
// last met are kept in a small table indexed by the value's bits, so most lines skip the digits.
class AnchosDeImportes {
public:
    int64_t de(double valor, const MedidasTexto& m) {
        uint64_t bits;
        std::memcpy(&bits, &valor, sizeof bits);
        Ranura& r = ranuras_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - BITS)];
        if (!r.usada || r.bits != bits) r = {bits, ancho_real(valor, m), true};
        return r.ancho;
    }

private:
    static constexpr int BITS = 13;
    struct Ranura {
        uint64_t bits = 0;
        int64_t ancho = 0;
        bool usada = false;
    };
    std::vector<Ranura> ranuras_ = std::vector<Ranura>(std::size_t{1} << BITS);
};

int64_t ancho_entero(qint64 valor, const MedidasTexto& m) {
    char buffer[24];
    const char* fin = std::to_chars(buffer, buffer + sizeof buffer, valor).ptr;
    return m.unidades_ascii(buffer, static_cast<std::size_t>(fin - buffer));
}

// Texts that come in runs (the lines of one sale, of one day): only the last one is remembered.
struct Racha {
    bool hay = false;
    std::string ultimo;
    uint32_t indice = 0;
    uint32_t de(const Sentencia& fila, int columna, Numerador& numerador, LoteVentas& lote) {
        if (fila.nulo(columna)) return FilaListado::SIN_TEXTO;
        const std::string_view texto = fila.vista(columna);
        if (!hay || texto != ultimo) {
            ultimo.assign(texto);
            indice = numerador.nuevo(texto, lote);
            hay = true;
        }
        return indice;
    }
};

// Texts that recur anywhere in the history (product names, users): each is kept once. An open
// table over one flat array, with its own copy of the texts: a lookup touches a place and one text,
// which matters at one lookup per line over a large catalogue.
class Tabla {
public:
    uint32_t de(const Sentencia& fila, int columna, Numerador& numerador, LoteVentas& lote) {
        if (fila.nulo(columna)) return FilaListado::SIN_TEXTO;
        const std::string_view texto = fila.vista(columna);
        const uint64_t hash = std::hash<std::string_view>{}(texto);
        const Ranura* r = ranuras_.buscar(hash, [&](const Ranura& c) {
            return std::string_view(bytes_).substr(c.desde, c.largo) == texto;
        });
        if (r) return r->indice;
        const Ranura nueva{hash, static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(texto.size()),
                           numerador.nuevo(texto, lote)};
        bytes_.append(texto);
        return ranuras_.agregar(nueva).indice;
    }

private:
    struct Ranura {
        uint64_t hash = 0;
        uint32_t desde = 0;
        uint32_t largo = 0;
        uint32_t indice = FilaListado::SIN_TEXTO;  // free place
        bool libre() const { return indice == FilaListado::SIN_TEXTO; }
    };
    // At most half full: most lookups find their text at the first place.
    TablaHash<Ranura, 1, 2> ranuras_;
    std::string bytes_;
};

}  // namespace

int64_t MedidasTexto::unidades_ascii(const char* texto, std::size_t largo) const {
    int64_t ancho = 0;
    for (std::size_t i = 0; i < largo; ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        ancho += c < avances.size() ? avances[c] : otro;
    }
    return ancho;
}

int MedidasTexto::ancho(std::string_view utf8) const { return pixeles(unidades(utf8)); }

int64_t MedidasTexto::unidades(std::string_view utf8) const {
    int64_t ancho = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t punto = b;
        std::size_t largo = 1;
        if (b >= 0xF0) {
            largo = 4;
            punto = b & 0x07;
        } else if (b >= 0xE0) {
            largo = 3;
            punto = b & 0x0F;
        } else if (b >= 0xC0) {
            largo = 2;
            punto = b & 0x1F;
        }
        for (std::size_t k = 1; k < largo && i + k < utf8.size(); ++k)
            punto = (punto << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += largo;
        ancho += punto < avances.size() ? avances[punto] : otro;
    }
    return ancho;
}

MedidasTexto medir_fuente(const QFont& fuente) {
    const QFontMetrics metricas(fuente);
    const QFontMetricsF precisas(fuente);
    MedidasTexto medidas;
    // Latin letters with their accents, and the punctuation of the lines, measured one by one.
    medidas.avances.resize(0x250);
    for (char16_t punto = 0; punto < 0x250; ++punto)
        medidas.avances[punto] =
            static_cast<int>(std::lround(precisas.horizontalAdvance(QChar(punto)) * MedidasTexto::UNIDADES));
    // Anything else (another script, an emoji from a fallback font) as the widest glyph there is.
    medidas.otro = std::max(metricas.maxWidth(), metricas.height() * 3 / 2) * MedidasTexto::UNIDADES;
    // Kerning can make a text a little wider than the sum of its letters.
    medidas.margen = metricas.horizontalAdvance(QLatin1Char('0'));
    return medidas;
}

void TextosVentas::agregar(const LoteVentas& lote) {
    const auto base = static_cast<uint32_t>(bytes_.size());
    bytes_.append(lote.textos);
    for (uint32_t fin : lote.finales) finales_.push_back(base + fin);
}

void TextosVentas::vaciar() {
    std::string().swap(bytes_);
    std::vector<uint32_t>().swap(finales_);
}

std::string_view TextosVentas::ver(uint32_t indice) const {
    if (indice >= finales_.size()) return {};
    const uint32_t inicio = indice == 0 ? 0 : finales_[indice - 1];
    return std::string_view(bytes_).substr(inicio, finales_[indice] - inicio);
}

QString TextosVentas::linea(const FilaListado& fila) const {
    auto texto = [this](uint32_t indice) {
        const std::string_view v = ver(indice);
        return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
    };
    FilaVenta venta;
    venta.id = fila.id;
    venta.sin_fecha = fila.fecha == FilaListado::SIN_TEXTO;
    if (!venta.sin_fecha) venta.fecha = texto(fila.fecha);
    if (fila.producto != FilaListado::SIN_TEXTO) venta.producto = texto(fila.producto);
    venta.precio = fila.precio;
    venta.cantidad = fila.cantidad;
    venta.total = fila.total;
    venta.sin_usuario = fila.usuario == FilaListado::SIN_TEXTO;
    if (!venta.sin_usuario) venta.usuario = texto(fila.usuario);
    if (fila.numero != FilaListado::SIN_TEXTO) venta.numero = texto(fila.numero);
    return texto_linea_venta(venta);
}

void leer_ventas_por_lotes(const QString& fecha_filtro, int primero, int siguientes,
                           const std::atomic<bool>& cancelado,
                           const std::function<bool(LoteVentas&&)>& entregar, const MedidasTexto* medidas) {
    const bool con_fecha = !fecha_filtro.isEmpty();
    const std::string fecha = fecha_filtro.toStdString();
    Numerador numerador;
    numerador.medidas = medidas;
    AnchosDeImportes importes;
    // The parts every line has, as texto_linea_venta writes them.
    int64_t fijo = 0, separador = 0, guion = 0;
    if (medidas) {
        auto ancho = [&](const char* texto) { return medidas->unidades(texto); };
        separador = ancho(" | ");
        fijo = separador + ancho(" | Precio: ") + ancho(" | Cantidad: ") + ancho(" | Total: ") +
               ancho(" | Usuario: ");
        guion = ancho("\u2014");
    }
    Racha fechas, numeros;
    Tabla productos, usuarios;
    LoteVentas lote;
    {
        Conexion db = abrir_almacen();
        // A lock wait or a long step ends as soon as the listing is cancelled.
        db.interrumpir_si(&cancelado);
        // Each batch is its own short read starting below the last id read, so no read lock (and
        // on the server no snapshot) is held between batches, and a batch is all a reading holds.
        Sentencia consulta = db.preparar(con_fecha ? SQL_LOTE_DIA : SQL_LOTE);
        int64_t hasta = std::numeric_limits<int64_t>::max();
        int limite = std::max(1, primero);
        for (;;) {
            consulta.enlazar(1, hasta);
            if (con_fecha) consulta.enlazar(2, std::string_view(fecha));
            consulta.enlazar(con_fecha ? 3 : 2, static_cast<int64_t>(limite));
            lote.filas.reserve(static_cast<size_t>(limite));
            while (consulta.paso()) {
                if (cancelado.load(std::memory_order_relaxed)) return;
                FilaListado fila;
                fila.id = consulta.entero(0);
                fila.fecha = fechas.de(consulta, 1, numerador, lote);
                fila.producto = productos.de(consulta, 2, numerador, lote);
                fila.precio = consulta.real(3);
                fila.cantidad = consulta.entero(4);
                fila.total = consulta.real(5);
                fila.usuario = usuarios.de(consulta, 6, numerador, lote);
                fila.numero = numeros.de(consulta, 7, numerador, lote);
                if (medidas) {
                    const int64_t unidades =
                        fijo + numerador.ancho(fila.fecha, guion) + numerador.ancho(fila.producto, 0) +
                        importes.de(fila.precio, *medidas) + ancho_entero(fila.cantidad, *medidas) +
                        importes.de(fila.total, *medidas) + numerador.ancho(fila.usuario, guion) +
                        (fila.numero == FilaListado::SIN_TEXTO || numerador.anchos[fila.numero] == 0
                             ? 0
                             : separador + numerador.anchos[fila.numero]);
                    lote.ancho = std::max(lote.ancho, MedidasTexto::pixeles(unidades) + medidas->margen);
                }
                lote.filas.push_back(fila);
            }
            consulta.reiniciar();
            if (cancelado.load(std::memory_order_relaxed)) return;
            const qint64 ultimo_id = lote.filas.empty() ? 0 : lote.filas.back().id;
            if (static_cast<int>(lote.filas.size()) < limite ||
                ultimo_id == std::numeric_limits<int64_t>::min())
                break;
            hasta = ultimo_id - 1;
            if (!entregar(std::move(lote))) return;
            lote = LoteVentas{};
            limite = std::max(1, siguientes);
        }
    }
    lote.ultimo = true;
    if (!cancelado.load(std::memory_order_relaxed)) entregar(std::move(lote));
}

// What the window and its reading thread share for one listing.
struct ModeloVentas::Trabajo {
    std::atomic<bool> cancelado{false};
    std::mutex candado;
    std::condition_variable cambio;
    int en_vuelo = 0;

    void cancelar() {
        {
            std::lock_guard bloqueo(candado);
            cancelado = true;
        }
        cambio.notify_all();
    }
};

ModeloVentas::ModeloVentas(QObject* padre, int filas_por_lote)
    : QAbstractListModel(padre), filas_por_lote_(std::max(1, filas_por_lote)) {}

ModeloVentas::~ModeloVentas() { detener(); }

void ModeloVentas::detener() {
    if (trabajo_) trabajo_->cancelar();
    if (hilo_.joinable()) hilo_.join();
    trabajo_.reset();
}

void ModeloVentas::listar(const QString& fecha_filtro, int primera_pantalla,
                          std::shared_ptr<const MedidasTexto> medidas) {
    detener();
    beginResetModel();
    std::deque<FilaListado>().swap(filas_);
    textos_.vaciar();
    visibles_ = 0;
    ancho_maximo_ = 0;
    sin_ventas_ = false;
    listando_ = true;
    ultimo_fallo_ = nullptr;
    endResetModel();

    auto trabajo = std::make_shared<Trabajo>();
    const int siguientes = filas_por_lote_;
    // Runs on the reading thread; only posts to this object, which joins the thread before it goes.
    auto leer = [this, trabajo, fecha_filtro, primera_pantalla, siguientes, medidas] {
        auto enviar = [&](LoteVentas&& lote) {
            {
                std::unique_lock bloqueo(trabajo->candado);
                trabajo->cambio.wait(
                    bloqueo, [&] { return trabajo->cancelado || trabajo->en_vuelo < LOTES_EN_VUELO; });
                if (trabajo->cancelado) return false;
                ++trabajo->en_vuelo;
            }
            auto paquete = std::make_shared<LoteVentas>(std::move(lote));
            QMetaObject::invokeMethod(
                this, [this, trabajo, paquete] { recibir(trabajo, *paquete); }, Qt::QueuedConnection);
            return true;
        };
        std::exception_ptr causa;
        try {
            leer_ventas_por_lotes(fecha_filtro, primera_pantalla, siguientes, trabajo->cancelado, enviar,
                                  medidas.get());
            return;
        } catch (const std::exception& e) {
            if (!trabajo->cancelado) qWarning("ventas: %s", e.what());
            causa = std::current_exception();
        } catch (...) {
        }
        // A failed reading still ends the listing in the window.
        try {
            LoteVentas fin;
            fin.ultimo = fin.fallo = true;
            if (!trabajo->cancelado) fin.causa = causa;
            enviar(std::move(fin));
        } catch (...) {
        }
    };
    try {
        hilo_ = std::thread(leer);
    } catch (...) {
        listando_ = false;
        emit listado_terminado();
        throw;
    }
    trabajo_ = std::move(trabajo);
}

void ModeloVentas::recibir(const std::shared_ptr<Trabajo>& trabajo, LoteVentas& lote) {
    {
        std::lock_guard bloqueo(trabajo->candado);
        --trabajo->en_vuelo;
    }
    trabajo->cambio.notify_all();
    // Left over from a listing that another one replaced.
    if (trabajo != trabajo_) return;
    try {
        textos_.agregar(lote);
        filas_.insert(filas_.end(), lote.filas.begin(), lote.filas.end());
        // Set before the rows are announced: the view lays them out at this width.
        ancho_maximo_ = std::max(ancho_maximo_, lote.ancho);
        // A list view lays out all its rows again after every insertion: new rows are announced
        // once they are as many as those shown (and at the end), so that work stays near twice
        // the list instead of growing with the square of its batches.
        const auto guardadas = static_cast<int>(filas_.size());
        if (guardadas > visibles_ && (lote.ultimo || guardadas - visibles_ >= visibles_)) {
            beginInsertRows(QModelIndex(), visibles_, guardadas - 1);
            visibles_ = guardadas;
            endInsertRows();
        }
    } catch (const std::exception& e) {
        qWarning("ventas: %s", e.what());
        abandonar();
        return;
    } catch (...) {
        abandonar();
        return;
    }
    if (lote.ultimo) {
        ultimo_fallo_ = lote.causa;
        terminar(!lote.fallo);
    }
}

// Out of memory while appending: keep what is shown and stop reading.
void ModeloVentas::abandonar() {
    filas_.resize(static_cast<size_t>(visibles_));
    trabajo_->cancelar();
    terminar(false);
}

void ModeloVentas::terminar(bool completo) {
    // The reader has handed over its last batch (or was told to stop): its connection is closed
    // once it is joined.
    if (hilo_.joinable()) hilo_.join();
    trabajo_.reset();
    listando_ = false;
    if (completo && visibles_ == 0) {
        beginInsertRows(QModelIndex(), 0, 0);
        sin_ventas_ = true;
        endInsertRows();
    }
    emit listado_terminado();
}

std::optional<qint64> ModeloVentas::id_en(int posicion) const {
    if (sin_ventas_ || posicion < 0 || posicion >= visibles_) return std::nullopt;
    return filas_[static_cast<size_t>(posicion)].id;
}

int ModeloVentas::rowCount(const QModelIndex& padre) const {
    if (padre.isValid()) return 0;
    return sin_ventas_ ? 1 : visibles_;
}

QVariant ModeloVentas::data(const QModelIndex& indice, int rol) const {
    if (rol != Qt::DisplayRole || !indice.isValid()) return {};
    if (sin_ventas_) return SIN_VENTAS;
    if (indice.row() >= visibles_) return {};
    return textos_.linea(filas_[static_cast<size_t>(indice.row())]);
}
