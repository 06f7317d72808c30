#include "documents/documento_pdf.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <stdexcept>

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

std::vector<QString> partir_en_lineas(const QString& texto, double puntos, bool negrita, double ancho) {
    std::vector<QString> lineas;
    const QStringList palabras = texto.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString actual;
    for (const QString& palabra : palabras) {
        const QString candidata = actual.isEmpty() ? palabra : actual + QLatin1Char(' ') + palabra;
        if (!actual.isEmpty() && ancho_texto(candidata, puntos, negrita) > ancho) {
            lineas.push_back(actual);
            actual = palabra;
        } else {
            actual = candidata;
        }
    }
    lineas.push_back(actual);
    return lineas;
}

struct LineaParrafo {
    QString texto;
    bool negrita;
};

std::vector<LineaParrafo> lineas_parrafo(const Parrafo& p, double ancho) {
    std::vector<LineaParrafo> resultado;
    for (const TrozoParrafo& trozo : p.lineas) {
        const bool negrita = trozo.negrita || p.estilo.negrita;
        for (const QString& l : partir_en_lineas(trozo.texto, p.estilo.puntos, negrita, ancho))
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

// Lines of a cell text: the text itself when it fits, else wrapped at blanks, and a word
// wider than the cell broken between characters.
std::vector<QString> lineas_celda(const QString& texto, double puntos, bool negrita, double ancho) {
    if (ancho <= 0 || ancho_texto(texto, puntos, negrita) <= ancho) return {texto};
    std::vector<QString> lineas;
    for (const QString& linea : partir_en_lineas(texto, puntos, negrita, ancho)) {
        QString resto = linea;
        while (ancho_texto(resto, puntos, negrita) > ancho && resto.size() > 1) {
            int corte = 1;
            while (corte < resto.size() && ancho_texto(resto.left(corte + 1), puntos, negrita) <= ancho)
                ++corte;
            lineas.push_back(resto.left(corte));
            resto = resto.mid(corte);
        }
        lineas.push_back(resto);
    }
    return lineas;
}

double alto_contenido(const ContenidoCelda& contenido, const EstiloCelda& estilo, double ancho) {
    if (const auto* texto = std::get_if<QString>(&contenido))
        return texto->isEmpty()
                   ? 0
                   : static_cast<double>(lineas_celda(*texto, estilo.puntos, estilo.negrita, ancho).size()) *
                         estilo.puntos * 1.2;
    if (const auto* p = std::get_if<Parrafo>(&contenido))
        return static_cast<double>(lineas_parrafo(*p, ancho).size()) * p->estilo.interlineado;
    if (const auto* imagen = std::get_if<Imagen>(&contenido)) return imagen->alto;
    return 0;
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

void colocar_parrafo(std::vector<Elemento>& destino, const Parrafo& p, const QRectF& area, double arriba) {
    double y = arriba;
    for (const LineaParrafo& l : lineas_parrafo(p, area.width())) {
        destino.push_back(texto_en(QRectF(area.left(), y, area.width(), p.estilo.interlineado), l.texto,
                                   p.estilo.puntos, l.negrita, p.estilo.color, p.estilo.alineacion));
        y += p.estilo.interlineado;
    }
}

void colocar_celda(std::vector<Elemento>& destino, const ContenidoCelda& contenido, const EstiloCelda& estilo,
                   const QRectF& celda, int fila, int columna) {
    const QRectF area =
        celda.adjusted(estilo.relleno_izq, estilo.relleno_sup, -estilo.relleno_der, -estilo.relleno_inf);
    const size_t antes = destino.size();
    const double alto = alto_contenido(contenido, estilo, area.width());
    const double arriba = arriba_alineado(area, alto, estilo.vertical);
    if (const auto* texto = std::get_if<QString>(&contenido); texto && !texto->isEmpty()) {
        const double interlineado = estilo.puntos * 1.2;
        double y = arriba;
        for (const QString& linea : lineas_celda(*texto, estilo.puntos, estilo.negrita, area.width())) {
            destino.push_back(texto_en(QRectF(area.left(), y, area.width(), interlineado), linea,
                                       estilo.puntos, estilo.negrita, estilo.color_texto, estilo.alineacion));
            y += interlineado;
        }
    } else if (const auto* p = std::get_if<Parrafo>(&contenido)) {
        colocar_parrafo(destino, *p, area, arriba);
    } else if (const auto* imagen = std::get_if<Imagen>(&contenido)) {
        Elemento e{TipoElemento::Imagen, QRectF(izquierda_alineada(area, imagen->ancho, estilo.alineacion),
                                                arriba, imagen->ancho, imagen->alto)};
        e.imagen = imagen->imagen;
        destino.push_back(e);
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
    QFont f = fuente_base(negrita);
    f.setPixelSize(PIXELES_MEDIDA);
    return QFontMetricsF(f).horizontalAdvance(texto) * puntos / PIXELES_MEDIDA;
}

std::vector<std::pair<int, const Elemento*>> Maquetacion::buscar_texto(const QString& texto) const {
    std::vector<std::pair<int, const Elemento*>> hallados;
    for (int p = 0; p < static_cast<int>(paginas.size()); ++p)
        for (const Elemento& e : paginas[p].elementos)
            if (e.tipo == TipoElemento::Texto && e.texto == texto) hallados.emplace_back(p, &e);
    return hallados;
}

Maquetacion maquetar(const std::vector<Bloque>& bloques, const FormatoPagina& formato) {
    Maquetacion m;
    m.paginas.emplace_back();
    const double izquierda = formato.margen;
    const double ancho = formato.ancho - 2 * formato.margen;
    const double arriba = formato.margen;
    const double abajo = formato.alto - formato.margen;
    double y = arriba;
    auto nueva_pagina = [&] {
        m.paginas.emplace_back();
        y = arriba;
    };
    auto pagina = [&]() -> std::vector<Elemento>& { return m.paginas.back().elementos; };

    for (int indice = 0; indice < static_cast<int>(bloques.size()); ++indice) {
        const size_t desde = pagina().size();
        const size_t pagina_inicial = m.paginas.size();
        auto marcar = [&] {
            // Tag every element added by this block, on whatever pages it went to.
            for (size_t p = pagina_inicial - 1; p < m.paginas.size(); ++p) {
                auto& elementos = m.paginas[p].elementos;
                for (size_t i = (p == pagina_inicial - 1 ? desde : 0); i < elementos.size(); ++i)
                    elementos[i].bloque = indice;
            }
        };
        const Bloque& bloque = bloques[indice];

        if (const auto* espacio = std::get_if<Espacio>(&bloque)) {
            // A space never opens a page, and is dropped where a page ends.
            y = std::min(y + espacio->alto, abajo);
        } else if (const auto* p = std::get_if<Parrafo>(&bloque)) {
            if (y > arriba) y += p->estilo.espacio_antes;
            for (const LineaParrafo& l : lineas_parrafo(*p, ancho)) {
                if (y + p->estilo.interlineado > abajo && y > arriba) nueva_pagina();
                pagina().push_back(texto_en(QRectF(izquierda, y, ancho, p->estilo.interlineado), l.texto,
                                            p->estilo.puntos, l.negrita, p->estilo.color,
                                            p->estilo.alineacion));
                y += p->estilo.interlineado;
            }
            y = std::min(y + p->estilo.espacio_despues, abajo);
        } else if (const auto* imagen = std::get_if<Imagen>(&bloque)) {
            if (y + imagen->alto > abajo && y > arriba) nueva_pagina();
            Elemento e{TipoElemento::Imagen,
                       QRectF(izquierda + (ancho - imagen->ancho) / 2, y, imagen->ancho, imagen->alto)};
            e.imagen = imagen->imagen;
            pagina().push_back(e);
            y += imagen->alto;
        } else if (const auto* t = std::get_if<Tabla>(&bloque)) {
            // Tables are centred in the frame, like the title band.
            std::vector<double> xs{izquierda + (ancho - t->ancho_total()) / 2};
            for (double a : t->anchos()) xs.push_back(xs.back() + a);
            std::vector<double> altos(t->filas());
            for (int f = 0; f < t->filas(); ++f) {
                double alto = t->altos()[f];
                if (alto <= 0) {
                    for (int c = 0; c < t->columnas(); ++c) {
                        const EstiloCelda& e = t->estilos()[f][c];
                        const double interior = t->anchos()[c] - e.relleno_izq - e.relleno_der;
                        alto = std::max(alto, alto_contenido(t->celdas()[f][c], e, interior) + e.relleno_sup +
                                                  e.relleno_inf);
                    }
                }
                altos[f] = alto;
            }
            int f = 0;
            while (f < t->filas()) {
                // One page's share of rows: at least one, then as many as fit.
                if (y + altos[f] > abajo && y > arriba) nueva_pagina();
                const int primera = f;
                std::vector<double> ys{y};
                while (f < t->filas() && (f == primera || ys.back() + altos[f] <= abajo)) {
                    ys.push_back(ys.back() + altos[f]);
                    ++f;
                }
                const int ultima = f - 1;
                for (int r = primera; r <= ultima; ++r)
                    for (int c = 0; c < t->columnas(); ++c) {
                        const EstiloCelda& e = t->estilos()[r][c];
                        if (!e.fondo.isValid()) continue;
                        Elemento relleno{TipoElemento::Relleno,
                                         QRectF(xs[c], ys[r - primera], t->anchos()[c], altos[r])};
                        relleno.color = e.fondo;
                        relleno.fila = r;
                        relleno.columna = c;
                        pagina().push_back(relleno);
                    }
                for (int r = primera; r <= ultima; ++r)
                    for (int c = 0; c < t->columnas(); ++c)
                        colocar_celda(pagina(), t->celdas()[r][c], t->estilos()[r][c],
                                      QRectF(xs[c], ys[r - primera], t->anchos()[c], altos[r]), r, c);
                colocar_lineas(pagina(), *t, xs, ys, primera, ultima);
                y = ys.back();
                if (f < t->filas()) nueva_pagina();
            }
        }
        marcar();
    }
    return m;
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
            for (const Elemento& e : maquetacion.paginas[p].elementos) {
                switch (e.tipo) {
                    case TipoElemento::Relleno:
                        pintor.fillRect(e.caja, e.color);
                        break;
                    case TipoElemento::Linea: {
                        QPen lapiz(e.color, e.puntos);
                        lapiz.setCapStyle(Qt::SquareCap);
                        pintor.setPen(lapiz);
                        pintor.drawLine(e.caja.topLeft(), e.caja.bottomRight());
                        break;
                    }
                    case TipoElemento::Texto:
                        pintor.setPen(e.color);
                        pintor.setFont(fuente_pdf(e.puntos, e.negrita));
                        // Plain text: nothing in it is read as mark-up.
                        pintor.drawText(
                            e.caja, static_cast<int>(e.alineacion | Qt::AlignVCenter) | Qt::TextSingleLine,
                            e.texto);
                        break;
                    case TipoElemento::Imagen:
                        pintor.drawImage(e.caja, e.imagen);
                        break;
                }
            }
        }
        if (!pintor.end())
            throw std::runtime_error(QStringLiteral("No se pudo terminar el PDF %1").arg(ruta).toStdString());
    }
    if (!archivo.commit())
        throw std::runtime_error(
            QStringLiteral("No se pudo guardar %1: %2").arg(ruta, archivo.errorString()).toStdString());
}

}  // namespace pdf
