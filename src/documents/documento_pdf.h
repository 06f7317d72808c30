#pragma once
// A small page-layout layer for A4 PDF documents: blocks (paragraph, table, spacer, image) are
// laid out into positioned boxes first (maquetar), then painted (pintar_pdf). Tests read the boxes.
// Units are points (1/72 inch); positions are measured from the top-left corner of the page.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <variant>
#include <vector>

namespace pdf {

inline constexpr double PUNTOS_POR_CM = 72.0 / 2.54;
inline constexpr double cm(double centimetros) { return centimetros * PUNTOS_POR_CM; }
inline constexpr double ANCHO_A4 = 595.2756;  // 21 cm
inline constexpr double ALTO_A4 = 841.8898;   // 29.7 cm

inline const QString HELVETICA = QStringLiteral("Helvetica");

struct EstiloTexto {
    double puntos = 10;
    bool negrita = false;
    QColor color = Qt::black;
    Qt::Alignment alineacion = Qt::AlignLeft;
    double interlineado = 12;  // distance between baselines
    double espacio_antes = 0;
    double espacio_despues = 0;
};

// The writer's standard paragraph styles.
EstiloTexto estilo_cuerpo();
EstiloTexto estilo_titulo();
EstiloTexto estilo_subtitulo();
// A style of a given size (line spacing 1.2 times the size).
EstiloTexto estilo(double puntos, bool negrita, const QColor& color = Qt::black,
                   Qt::Alignment alineacion = Qt::AlignLeft);

// One line of a paragraph, drawn exactly as given (no mark-up is interpreted).
struct TrozoParrafo {
    QString texto;
    bool negrita = false;
};

// Lines are forced breaks; each line wraps at word boundaries when wider than the box.
struct Parrafo {
    std::vector<TrozoParrafo> lineas;
    EstiloTexto estilo = estilo_cuerpo();
};
Parrafo parrafo(const QString& texto, const EstiloTexto& estilo = estilo_cuerpo());

// A picture prepared once for the page it prints on, shared between documents: opaque, at its
// printed resolution, and encoded once, as JPEG or losslessly, whichever came out smaller.
struct ImagenCodificada {
    QImage imagen;
    QByteArray jpeg;  // set when JPEG was the smaller (and a JPEG writer is available)
    // Otherwise the RGB rows as one zlib stream, each row led by its PNG filter byte when
    // `predictores` is set.
    QByteArray flate;
    bool predictores = false;
};

struct Imagen {
    QImage imagen;
    double ancho = 0;
    double alto = 0;
    // When set, the writers print it in place of `imagen`.
    std::shared_ptr<const ImagenCodificada> codificada;
};

struct Espacio {
    double alto = 0;
};

// Contents of a table cell: nothing, a single-line text, a paragraph or an image.
using ContenidoCelda = std::variant<std::monostate, QString, Parrafo, Imagen>;

struct EstiloCelda {
    QColor fondo;  // invalid: no background
    QColor color_texto = Qt::black;
    double puntos = 10;
    bool negrita = false;
    Qt::Alignment alineacion = Qt::AlignLeft;
    Qt::Alignment vertical = Qt::AlignTop;
    double relleno_izq = 6, relleno_der = 6, relleno_sup = 3, relleno_inf = 3;
};

enum class TipoLinea { Caja, Interior, Rejilla };

// Lines drawn over a range of cells; negative indexes count from the end (-1 is the last).
struct LineaTabla {
    TipoLinea tipo = TipoLinea::Rejilla;
    double ancho = 0.5;
    QColor color = Qt::black;
    int col0 = 0, fila0 = 0, col1 = -1, fila1 = -1;
};

class Tabla {
public:
    // `altos`: a fixed height per row, or empty (or 0 for a row) for the height of its contents.
    Tabla(std::vector<double> anchos, std::vector<std::vector<ContenidoCelda>> filas,
          std::vector<double> altos = {});

    int filas() const { return static_cast<int>(celdas_.size()); }
    int columnas() const { return static_cast<int>(anchos_.size()); }
    double ancho_total() const;

    // Changes the style of every cell of a range (inclusive; negative indexes count from the end).
    template <typename F>
    Tabla& estilo(int col0, int fila0, int col1, int fila1, F cambio) {
        normalizar(col0, fila0, col1, fila1);
        for (int f = fila0; f <= fila1; ++f)
            for (int c = col0; c <= col1; ++c) cambio(estilos_[f][c]);
        return *this;
    }
    Tabla& linea(TipoLinea tipo, double ancho, const QColor& color, int col0 = 0, int fila0 = 0,
                 int col1 = -1, int fila1 = -1);
    // Black on white: every text and line black, no cell filled (a thermal head prints no colour).
    Tabla& en_blanco_y_negro();

    const std::vector<double>& anchos() const { return anchos_; }
    const std::vector<std::vector<ContenidoCelda>>& celdas() const { return celdas_; }
    const std::vector<std::vector<EstiloCelda>>& estilos() const { return estilos_; }
    const std::vector<double>& altos() const { return altos_; }
    const std::vector<LineaTabla>& lineas() const { return lineas_; }
    void normalizar(int& col0, int& fila0, int& col1, int& fila1) const;

private:
    std::vector<double> anchos_;
    std::vector<std::vector<ContenidoCelda>> celdas_;
    std::vector<std::vector<EstiloCelda>> estilos_;
    std::vector<double> altos_;
    std::vector<LineaTabla> lineas_;
};

using Bloque = std::variant<Parrafo, Tabla, Espacio, Imagen>;
// The same for every block of a page.
void en_blanco_y_negro(std::vector<Bloque>& bloques);

// ----- laid-out boxes -----

enum class TipoElemento { Relleno, Linea, Texto, Imagen };

struct Elemento {
    TipoElemento tipo{};
    QRectF caja{};   // fill, image, or the line box of a text
    QRectF celda{};  // for texts inside a table: the cell's rectangle
    QString texto{};
    double puntos = 10;  // text size; for lines, the line width
    bool negrita = false;
    QColor color{};
    Qt::Alignment alineacion = Qt::AlignLeft;
    QImage imagen{};
    std::shared_ptr<const ImagenCodificada> codificada{};
    int bloque = -1;  // index of the block it comes from
    int fila = -1, columna = -1;
};

struct Pagina {
    std::vector<Elemento> elementos;
};

struct Maquetacion {
    std::vector<Pagina> paginas;
    // Every element whose text is exactly `texto`, as (page, element) pairs.
    std::vector<std::pair<int, const Elemento*>> buscar_texto(const QString& texto) const;
};

// Page of A4 size with the same margin on every side.
struct FormatoPagina {
    double ancho = ANCHO_A4;
    double alto = ALTO_A4;
    double margen = cm(2);
};

// The font used for a style (Helvetica, mapped to its metric clone where missing).
QFont fuente_pdf(double puntos, bool negrita);
// Width of a text in points, independent of any device.
double ancho_texto(const QString& texto, double puntos, bool negrita);

Maquetacion maquetar(const std::vector<Bloque>& bloques, const FormatoPagina& formato);
// Paints the pages to a PDF at `ruta` through a temporary file; throws std::runtime_error on failure.
void pintar_pdf(const Maquetacion& maquetacion, const FormatoPagina& formato, const QString& ruta);

}  // namespace pdf
