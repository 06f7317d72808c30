#include "documents/documento_pdf.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "documents/pintar_impresora.h"

namespace pdf {

namespace {

// Size at which widths are measured; they scale linearly with the font size.
constexpr int PIXELES_MEDIDA = 1000;

void instalar_helvetica() {
    static const bool instalada = [] {
        // The metric clone of Helvetica shipped by URW; Windows maps Helvetica to Arial itself.
        QFont::insertSubstitutions(HELVETICA, {QStringLiteral("Nimbus Sans"), QStringLiteral("Nimbus Sans L"),
                                               QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
        return true;
    }();
    (void)instalada;
}

QFont fuente_base(bool negrita) {
    instalar_helvetica();
    QFont f(HELVETICA);
    f.setStyleHint(QFont::Helvetica, QFont::PreferOutline);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    f.setBold(negrita);
    return f;
}

// Characters whose shaped width is their own advance whatever surrounds them (Latin,
// punctuation, currency signs; no marks, no joining scripts).
bool simple(QChar c) {
    const char16_t u = c.unicode();
    const bool rango = (u >= 0x20 && u < 0x250) || (u >= 0x2010 && u < 0x2070) ||
                       (u >= 0x20A0 && u < 0x20D0) || (u >= 0x2100 && u < 0x2150);
    return rango && c.isPrint() && !c.isMark();
}

bool simple(QStringView texto) {
    for (QChar c : texto)
        if (!simple(c)) return false;
    return true;
}

// Text widths. Qt measures by shaping, which loads every glyph from the font file on each call;
// documents measure thousands of strings, so each font keeps its metrics object and a table of
// character advances. For simple characters the shaped width of a string is exactly the sum of
// their advances (no kerning, no ligatures: checked per font on first use); other text is shaped
// as a whole, or, in very long texts, summed by grapheme clusters, each shaped once.
class MedidasFuente {
public:
    explicit MedidasFuente(bool negrita) : metricas_(fuente_medida(negrita)) {
        const QString pruebas[] = {QStringLiteral("fi"),  QStringLiteral("fl"), QStringLiteral("ff"),
                                   QStringLiteral("ffi"), QStringLiteral("AV"), QStringLiteral("To")};
        for (const QString& p : pruebas) {
            double suma = 0;
            for (QChar c : p) suma += metricas_.horizontalAdvance(QString(c));
            if (suma != metricas_.horizontalAdvance(p)) sumar_ = false;
        }
    }

    double ancho(QStringView texto, bool por_grafemas) {
        if (sumar_ && simple(texto)) {
            double total = 0;
            for (QChar c : texto) total += avance(c);
            return total;
        }
        if (!por_grafemas) return metricas_.horizontalAdvance(texto.toString());
        double total = 0;
        QTextBoundaryFinder limites(QTextBoundaryFinder::Grapheme, texto.data(), texto.size());
        qsizetype inicio = 0;
        for (qsizetype fin = limites.toNextBoundary(); fin > 0; fin = limites.toNextBoundary()) {
            const QStringView grafema = texto.sliced(inicio, fin - inicio);
            inicio = fin;
            if (sumar_ && grafema.size() == 1 && simple(grafema.front())) {
                total += avance(grafema.front());
                continue;
            }
            const QString clave = grafema.toString();
            auto hallado = grafemas_.constFind(clave);
            if (hallado == grafemas_.cend()) {
                if (grafemas_.size() > 50'000) grafemas_.clear();
                hallado = grafemas_.insert(clave, metricas_.horizontalAdvance(clave));
            }
            total += *hallado;
        }
        return total;
    }

private:
    static QFont fuente_medida(bool negrita) {
        QFont f = fuente_base(negrita);
        f.setPixelSize(PIXELES_MEDIDA);
        return f;
    }
    double avance(QChar c) {
        const char16_t u = c.unicode();
        if (avances_.size() <= u) avances_.resize(0x2150, -1);
        double& a = avances_[u];
        if (a < 0) a = metricas_.horizontalAdvance(QString(c));
        return a;
    }

    QFontMetricsF metricas_;
    bool sumar_ = true;
    std::vector<double> avances_;
    QHash<QString, double> grafemas_;
};

// One pair per thread: fonts belong to the thread that uses them. A pair is freed when its thread
// ends, and the ones left when the application object goes (destroying font objects after it is
// not safe). The pointer itself is all the thread keeps: with MinGW a thread_local object's
// destructor runs after its storage is freed.
struct ParMedidas {
    MedidasFuente regular{false};
    MedidasFuente negrita{true};
};

std::mutex& candado_medidas() {
    static std::mutex candado;
    return candado;
}
// Every live pair, owned here.
std::vector<std::unique_ptr<ParMedidas>>& pares_medidas() {
    static std::vector<std::unique_ptr<ParMedidas>> pares;
    return pares;
}
// Bumped when the application frees every pair, so no thread keeps a freed one.
std::atomic<int> generacion_medidas{0};

void liberar_par(ParMedidas* par) {
    const std::lock_guard bloqueo(candado_medidas());
    auto& pares = pares_medidas();
    std::erase_if(pares, [par](const std::unique_ptr<ParMedidas>& p) { return p.get() == par; });
}

void liberar_pares() {
    std::vector<std::unique_ptr<ParMedidas>> fuera;
    {
        const std::lock_guard bloqueo(candado_medidas());
        fuera.swap(pares_medidas());
        ++generacion_medidas;
    }
}

MedidasFuente& medidas(bool negrita) {
    thread_local ParMedidas* propio = nullptr;
    thread_local int generacion = -1;
    if (!propio || generacion != generacion_medidas.load()) {
        auto par = std::make_unique<ParMedidas>();
        propio = par.get();
        {
            const std::lock_guard bloqueo(candado_medidas());
            generacion = generacion_medidas.load();
            static bool al_salir = false;
            if (!al_salir) {
                // Runs in the application object's destructor, before the fonts go.
                qAddPostRoutine(liberar_pares);
                al_salir = true;
            }
            pares_medidas().push_back(std::move(par));
        }
        QThread* hilo = QThread::currentThread();
        if (QCoreApplication::instance() && hilo != QCoreApplication::instance()->thread()) {
            // Emitted by the ending thread itself, its fonts still there. The application is the
            // connection's context: a connection holds its receiver's thread, and an adopted
            // thread holding itself would never be freed.
            ParMedidas* este = propio;
            QObject::connect(
                hilo, &QThread::finished, QCoreApplication::instance(), [este] { liberar_par(este); },
                Qt::DirectConnection);
        }
    }
    return negrita ? propio->negrita : propio->regular;
}

// Above this length a text that is not simple is measured by grapheme clusters: shaping every
// candidate line of it whole would take minutes.
constexpr qsizetype LARGO_MEDIDA_EXACTA = 1000;

// How the texts of one box are measured.
struct Medida {
    double puntos;
    bool negrita;
    bool por_grafemas = false;

    Medida(double puntos, bool negrita, const QString& texto)
        : puntos(puntos), negrita(negrita), por_grafemas(texto.size() > LARGO_MEDIDA_EXACTA) {}
    double ancho(QStringView texto) const {
        return medidas(negrita).ancho(texto, por_grafemas) * puntos / PIXELES_MEDIDA;
    }
};

// Length of the longest start of `texto` (at least one character, never part of a grapheme
// cluster such as a surrogate pair or a letter and its accent) that fits in `ancho`;
// texto.size() when all of it fits. Widths grow with the length, so the answer is found by
// doubling and then halving, measuring only about two lines' worth.
qsizetype corte_que_cabe(QStringView texto, const Medida& medida, double ancho) {
    const qsizetype n = texto.size();
    auto cabe = [&](qsizetype k) { return medida.ancho(texto.first(k)) <= ancho; };
    qsizetype bien = 1, mal = n + 1;
    for (qsizetype k = 2; k <= n; k *= 2) {
        if (!cabe(k)) {
            mal = k;
            break;
        }
        bien = k;
    }
    if (mal > n && bien < n) {
        if (cabe(n)) return n;
        mal = n;
    }
    while (mal - bien > 1) {
        const qsizetype medio = bien + (mal - bien) / 2;
        (cabe(medio) ? bien : mal) = medio;
    }
    if (bien < n && !simple(texto.first(std::min(n, bien + 1)))) {
        // Boundaries depend only on nearby characters: a window around the cut is enough.
        const qsizetype desde = std::max<qsizetype>(0, bien - 64);
        const QStringView ventana = texto.sliced(desde, std::min(n, bien + 64) - desde);
        QTextBoundaryFinder limites(QTextBoundaryFinder::Grapheme, ventana.data(), ventana.size());
        limites.setPosition(bien - desde);
        if (!limites.isAtBoundary()) {
            const qsizetype antes = limites.toPreviousBoundary();
            if (antes > 0 && desde + antes > 0) {
                bien = desde + antes;
            } else {
                limites.setPosition(bien - desde);
                const qsizetype despues = limites.toNextBoundary();
                bien = despues > 0 ? desde + despues : n;
            }
        }
    }
    return bien;
}

// Words joined into lines no wider than `ancho`; a word wider than that on its own stays whole.
std::vector<QString> partir_en_lineas(const QString& texto, const Medida& medida, double ancho) {
    std::vector<QString> lineas;
    const QStringList palabras = texto.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString actual;
    for (const QString& palabra : palabras) {
        const QString candidata = actual.isEmpty() ? palabra : actual + QLatin1Char(' ') + palabra;
        if (!actual.isEmpty() && medida.ancho(candidata) > ancho) {
            lineas.push_back(actual);
            actual = palabra;
        } else {
            actual = candidata;
        }
    }
    lineas.push_back(actual);
    return lineas;
}

// Words wider than the box on their own broken between characters.
std::vector<QString> partir_palabras_largas(std::vector<QString> lineas, const Medida& medida, double ancho) {
    if (ancho <= 0) return lineas;
    std::vector<QString> resultado;
    resultado.reserve(lineas.size());
    for (const QString& linea : lineas) {
        QStringView resto(linea);
        while (resto.size() > 1) {
            const qsizetype corte = corte_que_cabe(resto, medida, ancho);
            if (corte >= resto.size()) break;
            resultado.push_back(resto.first(corte).toString());
            resto = resto.sliced(corte);
        }
        resultado.push_back(resto.size() == linea.size() ? linea : resto.toString());
    }
    return resultado;
}

// Lines of a cell text: the text itself when it fits, else wrapped at blanks.
std::vector<QString> lineas_celda(const QString& texto, double puntos, bool negrita, double ancho) {
    const Medida medida(puntos, negrita, texto);
    if (ancho <= 0 || medida.ancho(texto) <= ancho) return {texto};
    return partir_palabras_largas(partir_en_lineas(texto, medida, ancho), medida, ancho);
}

struct LineaParrafo {
    QString texto;
    bool negrita;
};

std::vector<LineaParrafo> lineas_parrafo(const Parrafo& p, double ancho) {
    std::vector<LineaParrafo> resultado;
    for (const TrozoParrafo& trozo : p.lineas) {
        const bool negrita = trozo.negrita || p.estilo.negrita;
        const Medida medida(p.estilo.puntos, negrita, trozo.texto);
        for (const QString& l :
             partir_palabras_largas(partir_en_lineas(trozo.texto, medida, ancho), medida, ancho))
            resultado.push_back({l, negrita});
    }
    return resultado;
}

Elemento texto_en(const QRectF& caja, const QString& texto, double puntos, bool negrita, const QColor& color,
                  Qt::Alignment alineacion) {
    Elemento e{TipoElemento::Texto, caja};
    e.texto = texto;
    e.puntos = puntos;
    e.negrita = negrita;
    e.color = color;
    e.alineacion = alineacion;
    return e;
}

double arriba_alineado(const QRectF& area, double alto, Qt::Alignment vertical) {
    if (vertical & Qt::AlignVCenter) return area.top() + (area.height() - alto) / 2;
    if (vertical & Qt::AlignBottom) return area.bottom() - alto;
    return area.top();
}

double izquierda_alineada(const QRectF& area, double ancho, Qt::Alignment alineacion) {
    if (alineacion & Qt::AlignHCenter) return area.left() + (area.width() - ancho) / 2;
    if (alineacion & Qt::AlignRight) return area.right() - ancho;
    return area.left();
}

// A cell's contents measured once: its lines (or its image) and the height they take.
struct CeldaMedida {
    std::vector<LineaParrafo> lineas;
    const Imagen* imagen = nullptr;
    double paso = 0;  // from one line to the next
    double puntos = 10;
    QColor color;
    Qt::Alignment alineacion = Qt::AlignLeft;
    bool texto_simple = false;

    size_t unidades() const { return imagen ? 1 : lineas.size(); }
    // Height of `n` of its lines (of the image when n is 1).
    double alto(size_t n) const {
        if (imagen) return n > 0 ? imagen->alto : 0;
        return texto_simple ? static_cast<double>(n) * puntos * 1.2 : static_cast<double>(n) * paso;
    }
};

CeldaMedida medir_celda(const ContenidoCelda& contenido, const EstiloCelda& estilo, double ancho) {
    CeldaMedida m;
    if (const auto* texto = std::get_if<QString>(&contenido)) {
        if (texto->isEmpty()) return m;
        for (QString& l : lineas_celda(*texto, estilo.puntos, estilo.negrita, ancho))
            m.lineas.push_back({std::move(l), estilo.negrita});
        m.texto_simple = true;
        m.paso = estilo.puntos * 1.2;
        m.puntos = estilo.puntos;
        m.color = estilo.color_texto;
        m.alineacion = estilo.alineacion;
    } else if (const auto* p = std::get_if<Parrafo>(&contenido)) {
        m.lineas = lineas_parrafo(*p, ancho);
        m.paso = p->estilo.interlineado;
        m.puntos = p->estilo.puntos;
        m.color = p->estilo.color;
        m.alineacion = p->estilo.alineacion;
    } else if (const auto* imagen = std::get_if<Imagen>(&contenido)) {
        m.imagen = imagen;
    }
    return m;
}

QRectF interior(const QRectF& celda, const EstiloCelda& e) {
    return celda.adjusted(e.relleno_izq, e.relleno_sup, -e.relleno_der, -e.relleno_inf);
}

// Places lines [desde, hasta) of a cell; a whole cell follows its vertical alignment, a part of
// one split between pages starts at the top.
void colocar_celda(std::vector<Elemento>& destino, const CeldaMedida& m, const EstiloCelda& estilo,
                   const QRectF& celda, int fila, int columna, size_t desde, size_t hasta) {
    const QRectF area = interior(celda, estilo);
    const size_t antes = destino.size();
    const bool entera = desde == 0 && hasta == m.unidades();
    const double arriba = entera ? arriba_alineado(area, m.alto(hasta), estilo.vertical) : area.top();
    if (m.imagen) {
        if (desde == 0 && hasta > 0) {
            Elemento e{TipoElemento::Imagen,
                       QRectF(izquierda_alineada(area, m.imagen->ancho, estilo.alineacion), arriba,
                              m.imagen->ancho, m.imagen->alto)};
            e.imagen = m.imagen->imagen;
            e.codificada = m.imagen->codificada;
            destino.push_back(e);
        }
    } else {
        double y = arriba;
        for (size_t i = desde; i < hasta; ++i) {
            destino.push_back(texto_en(QRectF(area.left(), y, area.width(), m.paso), m.lineas[i].texto,
                                       m.puntos, m.lineas[i].negrita, m.color, m.alineacion));
            y += m.paso;
        }
    }
    for (size_t i = antes; i < destino.size(); ++i) {
        destino[i].celda = celda;
        destino[i].fila = fila;
        destino[i].columna = columna;
    }
}

Elemento linea_de(double x1, double y1, double x2, double y2, const LineaTabla& l) {
    Elemento e{TipoElemento::Linea, QRectF(QPointF(x1, y1), QPointF(x2, y2))};
    e.puntos = l.ancho;
    e.color = l.color;
    return e;
}

// Lines of the rows [primera, ultima] placed on one page, rows starting at `ys`.
void colocar_lineas(std::vector<Elemento>& destino, const Tabla& t, const std::vector<double>& xs,
                    const std::vector<double>& ys, int primera, int ultima) {
    for (const LineaTabla& l : t.lineas()) {
        int c0 = l.col0, f0 = l.fila0, c1 = l.col1, f1 = l.fila1;
        t.normalizar(c0, f0, c1, f1);
        f0 = std::max(f0, primera);
        f1 = std::min(f1, ultima);
        if (f0 > f1 || c0 > c1) continue;
        const double izq = xs[c0], der = xs[c1 + 1], arr = ys[f0 - primera], aba = ys[f1 + 1 - primera];
        if (l.tipo == TipoLinea::Caja || l.tipo == TipoLinea::Rejilla) {
            destino.push_back(linea_de(izq, arr, der, arr, l));
            destino.push_back(linea_de(izq, aba, der, aba, l));
            destino.push_back(linea_de(izq, arr, izq, aba, l));
            destino.push_back(linea_de(der, arr, der, aba, l));
        }
        if (l.tipo == TipoLinea::Interior || l.tipo == TipoLinea::Rejilla) {
            for (int f = f0 + 1; f <= f1; ++f)
                destino.push_back(linea_de(izq, ys[f - primera], der, ys[f - primera], l));
            for (int c = c0 + 1; c <= c1; ++c) destino.push_back(linea_de(xs[c], arr, xs[c], aba, l));
        }
    }
}

// One page's share of a table: per row, the lines of each cell placed there (all of them for a row
// that fits whole) and the height they take.
struct Tramo {
    std::vector<size_t> desde, hasta;
    double alto;
};

// The cells of a table measured once, and the height of each row.
struct TablaMedida {
    std::vector<std::vector<CeldaMedida>> celdas;
    std::vector<double> altos;
};

TablaMedida medir_tabla(const Tabla& t) {
    TablaMedida medida{std::vector<std::vector<CeldaMedida>>(t.filas()), std::vector<double>(t.filas())};
    for (int f = 0; f < t.filas(); ++f) {
        double alto = t.altos()[f];
        for (int c = 0; c < t.columnas(); ++c) {
            const EstiloCelda& e = t.estilos()[f][c];
            const double interior_ancho = interior(QRectF(0, 0, t.anchos()[c], 0), e).width();
            medida.celdas[f].push_back(medir_celda(t.celdas()[f][c], e, interior_ancho));
        }
        if (alto <= 0) {
            for (int c = 0; c < t.columnas(); ++c) {
                const EstiloCelda& e = t.estilos()[f][c];
                const CeldaMedida& m = medida.celdas[f][c];
                alto = std::max(alto, m.alto(m.unidades()) + e.relleno_sup + e.relleno_inf);
            }
        }
        medida.altos[f] = alto;
    }
    return medida;
}

// Places blocks one after another down the page's frame, opening pages as they fill.
class Maquetador {
public:
    explicit Maquetador(const FormatoPagina& formato)
        : izquierda_(formato.margen),
          ancho_(formato.ancho - 2 * formato.margen),
          arriba_(formato.margen),
          abajo_(formato.alto - formato.margen),
          y_(arriba_) {
        m_.paginas.emplace_back();
    }

    void colocar(const Bloque& bloque, int indice) {
        const size_t desde = pagina().size();
        const size_t pagina_inicial = m_.paginas.size();
        if (const auto* espacio = std::get_if<Espacio>(&bloque))
            colocar_espacio(*espacio);
        else if (const auto* p = std::get_if<Parrafo>(&bloque))
            colocar_parrafo(*p);
        else if (const auto* imagen = std::get_if<Imagen>(&bloque))
            colocar_imagen(*imagen);
        else if (const auto* t = std::get_if<Tabla>(&bloque))
            colocar_tabla(*t);
        marcar(indice, pagina_inicial, desde);
    }

    Maquetacion terminar() { return std::move(m_); }

private:
    std::vector<Elemento>& pagina() { return m_.paginas.back().elementos; }

    void nueva_pagina() {
        m_.paginas.emplace_back();
        y_ = arriba_;
    }

    // Tags every element the block added, on whatever pages it went to.
    void marcar(int indice, size_t pagina_inicial, size_t desde) {
        for (size_t p = pagina_inicial - 1; p < m_.paginas.size(); ++p) {
            auto& elementos = m_.paginas[p].elementos;
            for (size_t i = (p == pagina_inicial - 1 ? desde : 0); i < elementos.size(); ++i)
                elementos[i].bloque = indice;
        }
    }

    // A space never opens a page, and is dropped where a page ends.
    void colocar_espacio(const Espacio& espacio) { y_ = std::min(y_ + espacio.alto, abajo_); }

    void colocar_parrafo(const Parrafo& p) {
        if (y_ > arriba_) y_ += p.estilo.espacio_antes;
        for (const LineaParrafo& l : lineas_parrafo(p, ancho_)) {
            if (y_ + p.estilo.interlineado > abajo_ && y_ > arriba_) nueva_pagina();
            pagina().push_back(texto_en(QRectF(izquierda_, y_, ancho_, p.estilo.interlineado), l.texto,
                                        p.estilo.puntos, l.negrita, p.estilo.color, p.estilo.alineacion));
            y_ += p.estilo.interlineado;
        }
        y_ = std::min(y_ + p.estilo.espacio_despues, abajo_);
    }

    void colocar_imagen(const Imagen& imagen) {
        if (y_ + imagen.alto > abajo_ && y_ > arriba_) nueva_pagina();
        Elemento e{TipoElemento::Imagen,
                   QRectF(izquierda_ + (ancho_ - imagen.ancho) / 2, y_, imagen.ancho, imagen.alto)};
        e.imagen = imagen.imagen;
        e.codificada = imagen.codificada;
        pagina().push_back(e);
        y_ += imagen.alto;
    }

    // Tables are centred in the frame, like the title band, and continue on the next pages.
    void colocar_tabla(const Tabla& t) {
        std::vector<double> xs{izquierda_ + (ancho_ - t.ancho_total()) / 2};
        for (double a : t.anchos()) xs.push_back(xs.back() + a);
        const TablaMedida medida = medir_tabla(t);
        AvanceTabla avance{0, std::vector<size_t>(t.columnas(), 0), false};
        while (avance.fila < t.filas()) {
            const int primera = avance.fila;
            std::vector<double> ys;
            const std::vector<Tramo> tramos = tramos_de_la_pagina(t, medida, avance, ys);
            pintar_tramos(t, medida, xs, ys, tramos, primera);
            y_ = ys.back();
            if (avance.fila < t.filas()) nueva_pagina();
        }
    }

    // Where a table's placing has got to: the next row, and for a row begun on an earlier page
    // (a row taller than a whole page is split between pages at its lines), the lines already placed.
    struct AvanceTabla {
        int fila;
        std::vector<size_t> hechas;
        bool partida;
    };

    bool partible(const Tabla& t, const TablaMedida& medida, int f) const {
        return t.altos()[f] <= 0 && medida.altos[f] > abajo_ - arriba_;
    }

    // One page's share of rows: at least one, then as many as fit. Fills `ys` with the top of each
    // share and the bottom of the last.
    std::vector<Tramo> tramos_de_la_pagina(const Tabla& t, const TablaMedida& medida, AvanceTabla& avance,
                                           std::vector<double>& ys) {
        const int columnas = t.columnas();
        int& f = avance.fila;
        if (!avance.partida && !partible(t, medida, f) && y_ + medida.altos[f] > abajo_ && y_ > arriba_)
            nueva_pagina();
        const int primera = f;
        ys.assign(1, y_);
        std::vector<Tramo> tramos;
        while (f < t.filas()) {
            if (!avance.partida && !partible(t, medida, f)) {
                if (f != primera && ys.back() + medida.altos[f] > abajo_) break;
                std::vector<size_t> todas(columnas);
                for (int c = 0; c < columnas; ++c) todas[c] = medida.celdas[f][c].unidades();
                tramos.push_back({std::vector<size_t>(columnas, 0), std::move(todas), medida.altos[f]});
                ys.push_back(ys.back() + medida.altos[f]);
                ++f;
                continue;
            }
            Tramo tramo = lineas_que_caben(t, medida, avance, ys.back());
            bool queda = false;
            for (int c = 0; c < columnas; ++c) {
                const EstiloCelda& e = t.estilos()[f][c];
                const CeldaMedida& m = medida.celdas[f][c];
                tramo.alto = std::max(
                    tramo.alto, m.alto(tramo.hasta[c] - tramo.desde[c]) + e.relleno_sup + e.relleno_inf);
                queda |= tramo.hasta[c] < m.unidades();
            }
            if (tramo.hasta == tramo.desde) break;  // none fit: on the next page
            ys.push_back(ys.back() + tramo.alto);
            avance.hechas = tramo.hasta;
            tramos.push_back(std::move(tramo));
            if (queda) {
                avance.partida = true;
                break;
            }
            avance.partida = false;
            avance.hechas.assign(columnas, 0);
            ++f;
        }
        return tramos;
    }

    // As many of a split row's remaining lines as fit above the bottom margin from `arriba`; at the
    // top of a page, at least one line, even one taller than the page. None fit: desde == hasta.
    Tramo lineas_que_caben(const Tabla& t, const TablaMedida& medida, const AvanceTabla& avance,
                           double arriba) const {
        const int f = avance.fila;
        Tramo tramo{avance.hechas, avance.hechas, 0};
        bool alguna = false;
        for (int c = 0; c < t.columnas(); ++c) {
            const EstiloCelda& e = t.estilos()[f][c];
            const CeldaMedida& m = medida.celdas[f][c];
            const double hueco = abajo_ - arriba - e.relleno_sup - e.relleno_inf;
            size_t& n = tramo.hasta[c];
            while (n < m.unidades() && m.alto(n + 1 - avance.hechas[c]) <= hueco) ++n;
            alguna |= n > avance.hechas[c];
        }
        if (!alguna && arriba <= arriba_)
            for (int c = 0; c < t.columnas(); ++c)
                if (tramo.hasta[c] < medida.celdas[f][c].unidades()) ++tramo.hasta[c];
        return tramo;
    }

    // Backgrounds first, then the cells' texts, then the rules over them.
    void pintar_tramos(const Tabla& t, const TablaMedida& medida, const std::vector<double>& xs,
                       const std::vector<double>& ys, const std::vector<Tramo>& tramos, int primera) {
        const int ultima = primera + static_cast<int>(tramos.size()) - 1;
        for (int r = primera; r <= ultima; ++r)
            for (int c = 0; c < t.columnas(); ++c) {
                const EstiloCelda& e = t.estilos()[r][c];
                if (!e.fondo.isValid()) continue;
                Elemento relleno{TipoElemento::Relleno,
                                 QRectF(xs[c], ys[r - primera], t.anchos()[c], tramos[r - primera].alto)};
                relleno.color = e.fondo;
                relleno.fila = r;
                relleno.columna = c;
                pagina().push_back(relleno);
            }
        for (int r = primera; r <= ultima; ++r) {
            const Tramo& tramo = tramos[r - primera];
            for (int c = 0; c < t.columnas(); ++c)
                colocar_celda(pagina(), medida.celdas[r][c], t.estilos()[r][c],
                              QRectF(xs[c], ys[r - primera], t.anchos()[c], tramo.alto), r, c, tramo.desde[c],
                              tramo.hasta[c]);
        }
        if (!tramos.empty()) colocar_lineas(pagina(), t, xs, ys, primera, ultima);
    }

    Maquetacion m_;
    const double izquierda_, ancho_, arriba_, abajo_;
    double y_;
};

}  // namespace

EstiloTexto estilo(double puntos, bool negrita, const QColor& color, Qt::Alignment alineacion) {
    EstiloTexto e;
    e.puntos = puntos;
    e.negrita = negrita;
    e.color = color;
    e.alineacion = alineacion;
    e.interlineado = puntos * 1.2;
    return e;
}

EstiloTexto estilo_cuerpo() { return estilo(10, false); }

EstiloTexto estilo_titulo() {
    EstiloTexto e = estilo(18, true, Qt::black, Qt::AlignHCenter);
    e.espacio_despues = 6;
    return e;
}

EstiloTexto estilo_subtitulo() {
    EstiloTexto e = estilo(14, true);
    e.espacio_antes = 10;
    e.espacio_despues = 6;
    return e;
}

Parrafo parrafo(const QString& texto, const EstiloTexto& e) {
    Parrafo p;
    p.estilo = e;
    for (const QString& linea : texto.split(QLatin1Char('\n'))) p.lineas.push_back({linea, false});
    return p;
}

Tabla::Tabla(std::vector<double> anchos, std::vector<std::vector<ContenidoCelda>> filas,
             std::vector<double> altos)
    : anchos_(std::move(anchos)), celdas_(std::move(filas)), altos_(std::move(altos)) {
    for (auto& fila : celdas_) fila.resize(anchos_.size());
    estilos_.assign(celdas_.size(), std::vector<EstiloCelda>(anchos_.size()));
    altos_.resize(celdas_.size(), 0);
}

double Tabla::ancho_total() const {
    double total = 0;
    for (double a : anchos_) total += a;
    return total;
}

void Tabla::normalizar(int& col0, int& fila0, int& col1, int& fila1) const {
    auto ajustar = [](int& i, int n) {
        if (i < 0) i += n;
        i = std::clamp(i, 0, std::max(n - 1, 0));
    };
    ajustar(col0, columnas());
    ajustar(col1, columnas());
    ajustar(fila0, filas());
    ajustar(fila1, filas());
}

Tabla& Tabla::en_blanco_y_negro() {
    for (auto& fila : estilos_)
        for (EstiloCelda& e : fila) {
            e.fondo = QColor();
            e.color_texto = Qt::black;
        }
    for (auto& fila : celdas_)
        for (ContenidoCelda& c : fila)
            if (auto* p = std::get_if<Parrafo>(&c)) p->estilo.color = Qt::black;
    for (LineaTabla& l : lineas_) l.color = Qt::black;
    return *this;
}

void en_blanco_y_negro(std::vector<Bloque>& bloques) {
    for (Bloque& b : bloques) {
        if (auto* p = std::get_if<Parrafo>(&b)) p->estilo.color = Qt::black;
        if (auto* t = std::get_if<Tabla>(&b)) t->en_blanco_y_negro();
    }
}

Tabla& Tabla::linea(TipoLinea tipo, double ancho, const QColor& color, int col0, int fila0, int col1,
                    int fila1) {
    lineas_.push_back({tipo, ancho, color, col0, fila0, col1, fila1});
    return *this;
}

QFont fuente_pdf(double puntos, bool negrita) {
    QFont f = fuente_base(negrita);
    f.setPointSizeF(puntos);
    return f;
}

double ancho_texto(const QString& texto, double puntos, bool negrita) {
    return medidas(negrita).ancho(texto, false) * puntos / PIXELES_MEDIDA;
}

std::vector<std::pair<int, const Elemento*>> Maquetacion::buscar_texto(const QString& texto) const {
    std::vector<std::pair<int, const Elemento*>> hallados;
    for (int p = 0; p < static_cast<int>(paginas.size()); ++p)
        for (const Elemento& e : paginas[p].elementos)
            if (e.tipo == TipoElemento::Texto && e.texto == texto) hallados.emplace_back(p, &e);
    return hallados;
}

Maquetacion maquetar(const std::vector<Bloque>& bloques, const FormatoPagina& formato) {
    Maquetador maquetador(formato);
    for (int indice = 0; indice < static_cast<int>(bloques.size()); ++indice)
        maquetador.colocar(bloques[indice], indice);
    return maquetador.terminar();
}

void pintar_pdf(const Maquetacion& maquetacion, const FormatoPagina& formato, const QString& ruta) {
    QSaveFile archivo(ruta);
    if (!archivo.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            QStringLiteral("No se pudo escribir %1: %2").arg(ruta, archivo.errorString()).toStdString());
    {
        QPdfWriter escritor(&archivo);
        // One device unit per point: the boxes are painted as they were laid out.
        escritor.setResolution(72);
        escritor.setPageLayout(QPageLayout(QPageSize(QSizeF(formato.ancho, formato.alto), QPageSize::Point,
                                                     QString(), QPageSize::FuzzyMatch),
                                           QPageLayout::Portrait, QMarginsF()));
        escritor.setCreator(QStringLiteral("Quentaro"));
        QPainter pintor;
        if (!pintor.begin(&escritor))
            throw std::runtime_error(QStringLiteral("No se pudo preparar el PDF %1").arg(ruta).toStdString());
        pintor.setRenderHint(QPainter::Antialiasing);
        for (size_t p = 0; p < maquetacion.paginas.size(); ++p) {
            if (p > 0) escritor.newPage();
            pintar_pagina(maquetacion.paginas[p], pintor, 1.0);
        }
        if (!pintor.end())
            throw std::runtime_error(QStringLiteral("No se pudo terminar el PDF %1").arg(ruta).toStdString());
    }
    if (!archivo.commit())
        throw std::runtime_error(
            QStringLiteral("No se pudo guardar %1: %2").arg(ruta, archivo.errorString()).toStdString());
}

}  // namespace pdf
