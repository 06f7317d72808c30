#pragma once
// The sales list of a sales window, read in the background: stored lines arrive newest first in
// batches that the list model appends on the GUI thread, so the newest lines show at once and the
// window stays usable while a long history comes in.

#include <QAbstractListModel>
#include <QFont>
#include <QString>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sales/venta.h"

// Lines read in one go after the first screen. Big enough that appending stays a small part of
// the work, small enough that the window never waits long for a batch.
inline constexpr int FILAS_POR_LOTE = 16384;

// A stored sale line kept small: its texts are indexes into the listing's table of texts, shared by
// every line that repeats them (one day, one sale, one product, one user).
struct FilaListado {
    static constexpr uint32_t SIN_TEXTO = UINT32_MAX;  // NULL in the database
    qint64 id = 0;
    double precio = 0;
    double total = 0;
    qint64 cantidad = 0;
    uint32_t fecha = SIN_TEXTO;
    uint32_t producto = SIN_TEXTO;
    uint32_t usuario = SIN_TEXTO;
    uint32_t numero = SIN_TEXTO;
};

// Pixel advances of characters in the list's font, measured on the GUI thread before a listing, so
// the reading thread can tell how wide each line will be without building it. Characters past the
// table count as the widest the font may draw.
struct MedidasTexto {
    // Advances in 64ths of a pixel: fractional advances summed over a long line would otherwise
    // gather a rounding error of several characters.
    static constexpr int UNIDADES = 64;
    std::vector<int> avances;  // by code point, from 0
    int otro = 0;              // any code point past the table
    int margen = 0;            // pixels added to every line: kerning and the line's own margins
    // Sums in 64ths of a pixel.
    int64_t unidades(std::string_view utf8) const;
    int64_t unidades_ascii(const char* texto, std::size_t largo) const;
    // Whole pixels a text takes (its sum rounded up), without the margin.
    int ancho(std::string_view utf8) const;
    static int pixeles(int64_t unidades) { return static_cast<int>((unidades + UNIDADES - 1) / UNIDADES); }
};
// The advances of a font (Latin scripts measured, the rest bounded by the font's widest glyph).
MedidasTexto medir_fuente(const QFont& fuente);

// One batch of lines, with the texts they are the first to use (UTF-8, one after another; `finales`
// holds where each ends). Texts are numbered in order of first use over the whole listing.
struct LoteVentas {
    std::vector<FilaListado> filas;
    std::string textos;
    std::vector<uint32_t> finales;
    bool ultimo = false;  // nothing follows
    bool fallo = false;   // the reading stopped on a database failure
    std::exception_ptr causa;  // that failure
    int ancho = 0;        // pixel width of the widest line of the batch (with MedidasTexto)
};

// The texts of one listing, grown batch by batch.
class TextosVentas {
public:
    void agregar(const LoteVentas& lote);
    void vaciar();
    std::string_view ver(uint32_t indice) const;
    // The full line as the list shows it.
    QString linea(const FilaListado& fila) const;

private:
    std::string bytes_;
    std::vector<uint32_t> finales_;
};

// Reads the matching lines (all days, or only `fecha_filtro`) newest first and hands them to
// `entregar` in batches: `primero` lines, then `siguientes` at a time; the last batch has `ultimo`
// set and is handed over after the connection is closed. Each batch is its own short read, so
// writers never wait long behind a listing. Stops, handing nothing more, when `entregar` returns
// false or `cancelado` turns true (checked between rows and inside long steps). Throws on a database
// failure.
// With `medidas`, each batch also tells the width of its widest line.
void leer_ventas_por_lotes(const QString& fecha_filtro, int primero, int siguientes,
                           const std::atomic<bool>& cancelado,
                           const std::function<bool(LoteVentas&&)>& entregar,
                           const MedidasTexto* medidas = nullptr);

// The list box's model: the placeholder line when a finished listing found nothing, else one row per
// stored line received so far. A listing runs on its own thread with its own connection; starting
// another one, or destroying the model, stops and joins it first.
class ModeloVentas : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ModeloVentas(QObject* padre = nullptr, int filas_por_lote = FILAS_POR_LOTE);
    ~ModeloVentas() override;

    // Empties the list and starts reading; the first batch holds `primera_pantalla` lines. With
    // `medidas` the model keeps the width of the widest line received (ancho_maximo).
    void listar(const QString& fecha_filtro, int primera_pantalla,
                std::shared_ptr<const MedidasTexto> medidas = nullptr);
    // Pixel width of the widest line received so far (0 without measures): a list whose lines are all
    // as wide as this shows every line whole, and its scroll bar reaches the end of the longest.
    int ancho_maximo() const { return ancho_maximo_; }
    bool listando() const { return listando_; }
    // What stopped the last listing's reading, if anything did.
    std::exception_ptr ultimo_fallo() const { return ultimo_fallo_; }
    // The sale line shown at a position; nothing for the placeholder line or past the end.
    std::optional<qint64> id_en(int posicion) const;

    int rowCount(const QModelIndex& padre = QModelIndex()) const override;
    QVariant data(const QModelIndex& indice, int rol) const override;

signals:
    void listado_terminado();

private:
    struct Trabajo;
    void detener();
    void recibir(const std::shared_ptr<Trabajo>& trabajo, LoteVentas& lote);
    void abandonar();
    void terminar(bool completo);

    int filas_por_lote_;
    std::exception_ptr ultimo_fallo_;
    std::deque<FilaListado> filas_;  // no reallocation of what is already there as it grows
    int visibles_ = 0;               // rows announced to the views
    TextosVentas textos_;
    bool listando_ = false;
    bool sin_ventas_ = false;  // the placeholder line shows
    int ancho_maximo_ = 0;
    std::shared_ptr<Trabajo> trabajo_;
    std::thread hilo_;
};
