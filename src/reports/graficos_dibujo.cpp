// The figures themselves, drawn with Qt Charts.
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "reports/graficos.h"
#include "ui/estilo.h"

namespace {

QBarCategoryAxis* eje_categorias(const SerieVentas& serie, const QString& titulo) {
    auto* eje = new QBarCategoryAxis;
    QStringList etiquetas;
    etiquetas.reserve(static_cast<qsizetype>(serie.size()));
    // The axis takes no null label; a product stored without a name still gets its bar.
    for (const auto& [etiqueta, valor] : serie)
        etiquetas << (etiqueta.isEmpty() ? QStringLiteral(" ") : etiqueta);
    eje->append(etiquetas);
    // The axis drops repeated labels, which would shift every later bar.
    if (eje->count() != etiquetas.size()) throw std::runtime_error("hay etiquetas repetidas en los datos");
    eje->setTitleText(titulo);
    eje->setLabelsAngle(-45);
    eje->setTruncateLabels(false);
    return eje;
}

// The category axis hides every label whose box touches its neighbour's, and the boxes of names
// turned 45 degrees always do: the labels and the axis title are drawn here instead, each label
// placed by its turned box (its right edge or its centre at the category), and the margins grow
// until labels and title fit inside the figure.
class EtiquetasCategorias : public QObject {
public:
    EtiquetasCategorias(QChart* grafico, QAbstractSeries* serie, QBarCategoryAxis* eje, bool alinear_derecha)
        : QObject(grafico),
          grafico_(grafico),
          serie_(serie),
          derecha_(alinear_derecha),
          base_(grafico->margins()),
          fuente_(eje->labelsFont()) {
        for (const QString& texto : eje->categories()) {
            auto* etiqueta = new QGraphicsSimpleTextItem(texto, grafico);
            etiqueta->setData(0, QStringLiteral("etiqueta_categoria"));
            etiqueta->setData(1, texto);
            etiqueta->setFont(fuente_);
            etiqueta->setBrush(eje->labelsBrush());
            etiqueta->setRotation(-45);
            etiquetas_.push_back(etiqueta);
        }
        titulo_ = new QGraphicsSimpleTextItem(eje->titleText(), grafico);
        titulo_->setData(0, QStringLiteral("titulo_categorias"));
        titulo_->setFont(eje->titleFont());
        titulo_->setBrush(eje->titleBrush());
        eje->setLabelsVisible(false);
        eje->setTitleVisible(false);
        setObjectName(QStringLiteral("etiquetas_categorias"));
        connect(grafico, &QChart::plotAreaChanged, this, [this] { colocar(); });
    }

    void colocar() {
        const QRectF area = grafico_->plotArea();
        const auto n = static_cast<qreal>(etiquetas_.size());
        // Growing a margin lays the chart out again and comes back here; it settles in a few rounds.
        if (n == 0 || area.isEmpty() || profundidad_ > 8) return;
        // The whole axis sets the font and the length of the names, so that zooming keeps them.
        const qreal paso = area.width() / n;
        // Crowded categories get a smaller font, so that neighbouring turned names stay apart.
        QFont fuente = fuente_;
        const qreal alto_linea = QFontMetricsF(fuente).height();
        const qreal permitido = paso / std::sqrt(2.0);
        if (alto_linea > permitido && fuente.pointSizeF() > 0) {
            fuente.setPointSizeF(std::max(5.0, fuente.pointSizeF() * permitido / alto_linea));
        }
        // A name too long for the figure is shortened rather than squeezing the bars away; the
        // whole name shows when the pointer rests on it.
        const QFontMetricsF medidas(fuente);
        const qreal ancho_maximo =
            std::max(medidas.height(), 0.4 * grafico_->rect().height() * std::sqrt(2.0) - medidas.height());
        const qreal arriba = area.bottom() + SEPARACION;
        qreal abajo = arriba, izquierda = area.left(), derecha = area.right();
        for (std::size_t i = 0; i < etiquetas_.size(); ++i) {
            QGraphicsSimpleTextItem* etiqueta = etiquetas_[i];
            if (etiqueta->font() != fuente) etiqueta->setFont(fuente);
            const QString completo = etiqueta->data(1).toString();
            const QString visible = medidas.elidedText(completo, Qt::ElideRight, ancho_maximo);
            if (etiqueta->text() != visible) {
                etiqueta->setText(visible);
                etiqueta->setToolTip(visible == completo ? QString() : completo);
            }
            etiqueta->setPos(0, 0);
            const QRectF caja = etiqueta->mapRectToParent(etiqueta->boundingRect());
            // Where the category stands now; a zoomed or panned view leaves some outside the plot.
            const qreal x = grafico_->mapToPosition(QPointF(static_cast<qreal>(i), 0), serie_).x();
            const bool dentro = x >= area.left() - 0.5 && x <= area.right() + 0.5;
            etiqueta->setVisible(dentro);
            etiqueta->setPos((derecha_ ? x - caja.right() : x - caja.center().x()), arriba - caja.top());
            const QRectF colocada = etiqueta->mapRectToParent(etiqueta->boundingRect());
            abajo = std::max(abajo, colocada.bottom());
            if (!dentro) continue;
            izquierda = std::min(izquierda, colocada.left());
            derecha = std::max(derecha, colocada.right());
        }
        const QRectF caja_titulo = titulo_->boundingRect();
        titulo_->setPos(area.center().x() - caja_titulo.width() / 2, abajo + SEPARACION);
        abajo += SEPARACION + caja_titulo.height();

        // The figure keeps its usual border around everything drawn.
        const QRectF borde = grafico_->rect().marginsRemoved(QMarginsF(base_));
        QMargins margenes = grafico_->margins();
        const int sobra_abajo = static_cast<int>(std::ceil(abajo - borde.bottom()));
        const int sobra_izquierda = static_cast<int>(std::ceil(borde.left() - izquierda));
        const int sobra_derecha = static_cast<int>(std::ceil(derecha - borde.right()));
        margenes.setBottom(std::max(base_.bottom(), margenes.bottom() + sobra_abajo));
        if (sobra_izquierda > 0) margenes.setLeft(margenes.left() + sobra_izquierda);
        if (sobra_derecha > 0) margenes.setRight(margenes.right() + sobra_derecha);
        if (margenes != grafico_->margins()) {
            ++profundidad_;
            grafico_->setMargins(margenes);
            --profundidad_;
        }
    }

    static constexpr qreal SEPARACION = 6;

    QChart* grafico_;
    QAbstractSeries* serie_;
    bool derecha_;
    QMargins base_;
    std::vector<QGraphicsSimpleTextItem*> etiquetas_;
    QFont fuente_;
    QGraphicsSimpleTextItem* titulo_ = nullptr;
    int profundidad_ = 0;
};

QValueAxis* eje_valores(double minimo, double maximo, const QString& titulo) {
    auto* eje = new QValueAxis;
    if (minimo == maximo) {
        minimo -= 1;
        maximo += 1;
    }
    eje->setRange(minimo, maximo);
    eje->applyNiceNumbers();
    eje->setTitleText(titulo);
    return eje;
}

QChart* grafico_nuevo(const QString& titulo) {
    auto* grafico = new QChart;
    grafico->setTitle(titulo);
    grafico->legend()->hide();
    grafico->setAnimationOptions(QChart::NoAnimation);
    return grafico;
}
}  // namespace

QChart* crear_grafico_barras(const SerieVentas& serie, const QString& titulo, const QString& eje_x,
                             const QString& eje_y) {
    std::unique_ptr<QChart> grafico(grafico_nuevo(titulo));
    auto* barras = new QBarSet(eje_y);
    double minimo = 0.0, maximo = 0.0;  // bars stand on zero
    for (const auto& [etiqueta, valor] : serie) {
        barras->append(valor);
        minimo = std::min(minimo, valor);
        maximo = std::max(maximo, valor);
    }
    auto* serie_barras = new QBarSeries;
    serie_barras->append(barras);
    grafico->addSeries(serie_barras);
    QBarCategoryAxis* categorias = eje_categorias(serie, eje_x);
    grafico->addAxis(categorias, Qt::AlignBottom);
    serie_barras->attachAxis(categorias);
    new EtiquetasCategorias(grafico.get(), serie_barras, categorias, true);
    QValueAxis* valores = eje_valores(minimo, maximo, eje_y);
    grafico->addAxis(valores, Qt::AlignLeft);
    serie_barras->attachAxis(valores);
    return grafico.release();
}

QChart* crear_grafico_circular(const SerieVentas& serie, const QString& titulo) {
    double suma = 0.0;
    for (const auto& [etiqueta, valor] : serie) {
        if (valor < 0 || !std::isfinite(valor))
            throw std::runtime_error("un gráfico circular no admite totales negativos");
        suma += valor;
    }
    if (!(suma > 0)) throw std::runtime_error("todos los totales son cero");

    std::unique_ptr<QChart> grafico(grafico_nuevo(titulo));
    // One series carries the names outside the wedges; a transparent copy on top carries the
    // percentages inside, since a wedge has a single label of its own.
    auto* nombres = new QPieSeries;
    auto* porcentajes = new QPieSeries;
    for (QPieSeries* capa : {nombres, porcentajes}) {
        // Starts straight up and runs counter-clockwise.
        capa->setPieStartAngle(0);
        capa->setPieEndAngle(-360);
        capa->setPieSize(0.6);
    }
    for (const auto& [etiqueta, valor] : serie) {
        QPieSlice* cuna = nombres->append(etiqueta, valor);
        cuna->setLabelVisible(true);
        cuna->setLabelPosition(QPieSlice::LabelOutside);
        cuna->setBorderColor(Qt::white);

        const QString porcentaje = QString::number(valor * 100.0 / suma, 'f', 1) + QLatin1Char('%');
        QPieSlice* texto = porcentajes->append(porcentaje, valor);
        texto->setLabelVisible(true);
        texto->setLabelPosition(QPieSlice::LabelInsideHorizontal);
        texto->setBrush(Qt::transparent);
        texto->setPen(Qt::NoPen);
    }
    grafico->addSeries(nombres);
    grafico->addSeries(porcentajes);
    // The theme colours the wedges on addSeries; percentages stay readable on the dark ones.
    for (qsizetype i = 0; i < nombres->count(); ++i) {
        const QColor color = nombres->slices()[i]->brush().color();
        porcentajes->slices()[i]->setLabelColor(color.lightnessF() < 0.5 ? Qt::white : Qt::black);
    }
    // A wedge name that does not fit beside the pie is cut short by the chart: the pie shrinks
    // (down to a limit) until every name fits inside the figure.
    QChart* destino = grafico.get();
    QObject::connect(destino, &QChart::plotAreaChanged, nombres, [nombres, porcentajes](const QRectF& area) {
        if (area.isEmpty()) return;
        const qreal mitad = std::min(area.width(), area.height()) / 2;
        constexpr qreal SEPARACION = 6;  // gap between wedge and arm, and some air at the border
        qreal radio = mitad * 0.7;
        for (QPieSlice* cuna : nombres->slices()) {
            const QFontMetricsF medidas(cuna->labelFont());
            const qreal ancho = medidas.horizontalAdvance(cuna->label()) + 4;
            const qreal angulo = (cuna->startAngle() + cuna->angleSpan() / 2) * M_PI / 180.0;
            const qreal factor = 1 + cuna->labelArmLengthFactor();
            const qreal seno = std::fabs(std::sin(angulo)), coseno = std::fabs(std::cos(angulo));
            if (seno > 1e-6)
                radio =
                    std::min(radio, ((area.width() / 2 - ancho - SEPARACION) / seno - SEPARACION) / factor);
            if (coseno > 1e-6)
                radio = std::min(
                    radio,
                    ((area.height() / 2 - medidas.height() - SEPARACION) / coseno - SEPARACION) / factor);
        }
        const qreal tamano = std::clamp(radio / mitad, 0.35, 0.7);
        if (std::fabs(nombres->pieSize() - tamano) < 1e-3) return;
        nombres->setPieSize(tamano);
        porcentajes->setPieSize(tamano);
    });
    return grafico.release();
}

QChart* crear_grafico_lineas(const SerieVentas& serie, const QString& titulo, const QString& eje_x,
                             const QString& eje_y, bool marcadores) {
    std::unique_ptr<QChart> grafico(grafico_nuevo(titulo));
    auto* linea = new QLineSeries;
    double minimo = serie.empty() ? 0.0 : serie.front().second;
    double maximo = minimo;
    for (std::size_t i = 0; i < serie.size(); ++i) {
        linea->append(static_cast<double>(i), serie[i].second);
        minimo = std::min(minimo, serie[i].second);
        maximo = std::max(maximo, serie[i].second);
    }
    grafico->addSeries(linea);
    // After addSeries: the theme sets its own marker size. A line through one point draws nothing,
    // so a single day always gets its marker.
    const bool con_marcadores = marcadores || serie.size() == 1;
    linea->setPointsVisible(con_marcadores);
    // A line draws its markers with this size as the radius: circles 8 pixels across.
    if (con_marcadores) linea->setMarkerSize(4);
    QBarCategoryAxis* categorias = eje_categorias(serie, eje_x);
    grafico->addAxis(categorias, Qt::AlignBottom);
    linea->attachAxis(categorias);
    new EtiquetasCategorias(grafico.get(), linea, categorias, false);
    // Some air beyond the points, but never past zero: totals of one sign keep zero as the axis' end.
    const double margen = (maximo - minimo) * 0.05;
    const double desde = minimo >= 0 ? 0.0 : minimo - margen;
    const double hasta = maximo <= 0 ? 0.0 : maximo + margen;
    QValueAxis* valores = eje_valores(desde, hasta, eje_y);
    grafico->addAxis(valores, Qt::AlignLeft);
    linea->attachAxis(valores);
    return grafico.release();
}

void recolocar_etiquetas(QChart* grafico) {
    if (auto* etiquetas = grafico->findChild<EtiquetasCategorias*>(QStringLiteral("etiquetas_categorias"),
                                                                   Qt::FindDirectChildrenOnly))
        etiquetas->colocar();
}
