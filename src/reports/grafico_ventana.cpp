// The window a chart shows in: toolbar, figure and status line, and saving the figure to a file.
#include <QAction>
#include <QActionGroup>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDate>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineF>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPieSeries>
#include <QPieSlice>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>
#include <QSvgGenerator>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QXYSeries>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

#include "reports/graficos.h"
#include "store/errores.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"
#include "ui/sistema.h"
#include "ui/ventana_raiz.h"

namespace {

// What a left drag does in the view. Ninguno leaves the pointer to the chart view's own handling,
// and the read-out works in that mode too.
enum class Modo { Ninguno, Acercar, Mover };

// Pointer and toolbar handlers show no message of their own: a failure is logged and stays here.
template <typename Funcion>
void protegido(const char* que, Funcion&& funcion) {
    // Qt does not support exceptions that leave an event handler or a slot, so both catches stop
    // them here, including thrown objects that are not a std::exception.
    try {
        funcion();
    } catch (const std::exception& e) {
        qWarning("gráfico, %s: %s", que, e.what());
    } catch (...) {
        qWarning("gráfico, %s: fallo desconocido", que);
    }
}

// The figure with the two ways of looking closer: a rectangle dragged to zoom into (right click
// zooms out again) and a drag that pans. Every pointer move is reported for the value read-out.
class VistaGrafico : public QChartView {
public:
    // Without mouse tracking, Qt sends move events only while a button is held, and the read-out
    // would miss a plain hover.
    VistaGrafico(QChart* grafico, QWidget* padre) : QChartView(grafico, padre) { setMouseTracking(true); }

    // Optional callback, given the point in viewport pixels. It runs after the base class has
    // handled the move, and not during a pan.
    std::function<void(QPoint)> al_mover;
    // Where the pointer last moved in the view; bars and wedges report their hover while the move
    // is being handled, so this is set before anything else hears of it.
    QPoint ultimo_puntero() const { return ultimo_puntero_; }

    void establecer_modo(Modo modo) {
        modo_ = modo;
        // Forgets a drag cut short by the mode change; otherwise a later return to Mover would pan
        // from the old point without a button pressed.
        arrastre_.reset();
        // The rubber band also carries the right click that zooms out, so NoRubberBand turns off
        // both.
        setRubberBand(modo == Modo::Acercar ? QChartView::RectangleRubberBand : QChartView::NoRubberBand);
        viewport()->setCursor(modo == Modo::Acercar ? Qt::CrossCursor
                              : modo == Modo::Mover ? Qt::OpenHandCursor
                                                    : Qt::ArrowCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* evento) override {
        protegido("pulsar", [&] { pulsar(evento); });
    }
    void mouseMoveEvent(QMouseEvent* evento) override {
        protegido("mover el puntero", [&] { mover(evento); });
    }
    void mouseReleaseEvent(QMouseEvent* evento) override {
        protegido("soltar", [&] { soltar(evento); });
    }

private:
    void pulsar(QMouseEvent* evento) {
        // Only the left button starts a pan. The press is not passed to the base class, so nothing
        // in the chart reacts to it.
        if (modo_ == Modo::Mover && evento->button() == Qt::LeftButton) {
            arrastre_ = evento->position().toPoint();
            viewport()->setCursor(Qt::ClosedHandCursor);
            evento->accept();
            return;
        }
        QChartView::mousePressEvent(evento);
    }

    void mover(QMouseEvent* evento) {
        const QPoint punto = evento->position().toPoint();
        ultimo_puntero_ = punto;
        // While a pan is under way the move ends here: no hover reaches the bars or wedges and
        // al_mover is not called, so the read-out stays as it was.
        if (modo_ == Modo::Mover && arrastre_) {
            // Step since the last move, in pixels. From (100, 50) to (110, 45) it is (10, -5),
            // which gives scroll(-10, -5): the window goes left and down, so the content goes
            // right and up with the pointer.
            const QPoint paso = punto - *arrastre_;
            // The next step starts here; keeping the first point would add the whole distance
            // again at each move.
            arrastre_ = punto;
            // The content follows the pointer: the visible window moves the other way.
            chart()->scroll(-paso.x(), paso.y());
            // Called after each change of the visible range: here, when a button is released
            // outside a pan, and on return to the original view.
            recolocar_etiquetas(chart());
            evento->accept();
            return;
        }
        // The base class goes first so that bars and wedges report their hover before al_mover
        // looks for a line point. When both apply, the line point is written last and stays in the
        // read-out.
        QChartView::mouseMoveEvent(evento);
        if (al_mover) al_mover(punto);
    }

    void soltar(QMouseEvent* evento) {
        if (modo_ == Modo::Mover && arrastre_ && evento->button() == Qt::LeftButton) {
            arrastre_.reset();
            viewport()->setCursor(Qt::OpenHandCursor);
            evento->accept();
            return;
        }
        QChartView::mouseReleaseEvent(evento);
        // A finished rubber band has zoomed in, a right click out.
        recolocar_etiquetas(chart());
    }

    Modo modo_ = Modo::Ninguno;
    // Last point of the pan under way, in viewport pixels; empty when none is.
    std::optional<QPoint> arrastre_;
    QPoint ultimo_puntero_;
};

// The range an axis starts with, to come back to.
using RangoEje = std::variant<std::pair<qreal, qreal>, std::pair<QString, QString>>;

// Top-level window that deletes itself on close, so it must be created with new. The constructor
// builds the widgets, records the axis ranges before the user can change them and connects the
// signals. Hovers on bars and wedges and the search for line points both end in senalar, which
// writes the status line and the tooltip.
class VentanaGrafico : public QWidget {
public:
    VentanaGrafico(QChart* grafico, QSize figura, const FormatoMoneda& formato)
        : QWidget(ventana_raiz(), Qt::Window), grafico_(grafico), formato_(formato) {
        setObjectName(QStringLiteral("ventana_grafico"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(TITULO_VENTANA);

        barra_ = new QToolBar(this);
        barra_->setObjectName(QStringLiteral("barra_grafico"));
        barra_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        barra_->setMovable(false);
        // Icons of the desktop's theme where it has them, else the style's own.
        auto icono = [this](const char* tema, QStyle::StandardPixmap propio) {
            return QIcon::fromTheme(QString::fromLatin1(tema), style()->standardIcon(propio));
        };
        auto accion = [this](const char* nombre, const QIcon& icono_accion, const QString& texto,
                             const QString& ayuda) {
            QAction* a = barra_->addAction(icono_accion, texto);
            a->setObjectName(QString::fromLatin1(nombre));
            a->setToolTip(ayuda);
            a->setStatusTip(ayuda);
            return a;
        };
        QAction* guardar = accion("accion_guardar", icono("document-save", QStyle::SP_DialogSaveButton),
                                  QStringLiteral("Guardar imagen"),
                                  QStringLiteral("Guardar el gráfico como imagen PNG, SVG o PDF"));
        // The platform's usual save shortcut. It works because adding the action to the toolbar
        // also ties it to this window.
        guardar->setShortcut(QKeySequence::Save);
        barra_->addSeparator();
        QAction* acercar =
            accion("accion_acercar", icono("zoom-select", QStyle::SP_FileDialogContentsView),
                   QStringLiteral("Acercar"),
                   QStringLiteral("Acercar: arrastre con el ratón un rectángulo sobre la zona que quiere ver "
                                  "(clic derecho para alejar)"));
        QAction* mover =
            accion("accion_mover", icono("transform-move", QStyle::SP_ArrowRight), QStringLiteral("Mover"),
                   QStringLiteral("Mover: arrastre el gráfico con el ratón"));
        QAction* original = accion("accion_vista_original", icono("zoom-original", QStyle::SP_BrowserReload),
                                   QStringLiteral("Vista original"),
                                   QStringLiteral("Volver a la vista original del gráfico"));
        acercar->setCheckable(true);
        mover->setCheckable(true);
        auto* modos = new QActionGroup(this);
        // At most one mode is checked, and clicking the checked one clears it, which leads back to
        // Modo::Ninguno. Plain exclusive grouping would not let the user leave a mode.
        modos->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        modos->addAction(acercar);
        modos->addAction(mover);

        // The view takes ownership of the chart, so closing the window frees both; grafico_ is a
        // plain pointer into it.
        vista_ = new VistaGrafico(grafico, this);
        vista_->setObjectName(QStringLiteral("vista_grafico"));
        vista_->setRenderHint(QPainter::Antialiasing);
        vista_->al_mover = [this](QPoint punto) { puntero_movido(punto); };  // guarded by the view

        estado_ = new QLabel(this);
        estado_->setObjectName(QStringLiteral("linea_estado"));
        // Category names come from the data; as plain text, a name that contains markup is shown
        // as written.
        estado_->setTextFormat(Qt::PlainText);
        estado_->setContentsMargins(6, 2, 6, 2);
        // Reserves one text line plus the 2 pixels of margin above and below, so the figure does
        // not change size when the read-out appears or clears.
        estado_->setMinimumHeight(estado_->fontMetrics().height() + 4);

        auto* disposicion = new QVBoxLayout(this);
        disposicion->setContentsMargins(0, 0, 0, 0);
        disposicion->setSpacing(0);
        disposicion->addWidget(barra_);
        disposicion->addWidget(vista_, 1);
        disposicion->addWidget(estado_);

        // A pie has no axes to zoom or pan.
        bool circular = false;
        for (QAbstractSeries* serie : grafico->series())
            circular |= qobject_cast<QPieSeries*>(serie) != nullptr;
        for (QAction* a : {acercar, mover, original}) a->setEnabled(!circular);

        // Value axes keep numbers and category axes keep the names at both ends, as that is how
        // each kind takes its range back. Axes of other kinds are not recorded.
        for (QAbstractAxis* eje : grafico->axes()) {
            if (auto* valores = qobject_cast<QValueAxis*>(eje))
                rangos_.emplace_back(eje, std::pair{valores->min(), valores->max()});
            else if (auto* categorias = qobject_cast<QBarCategoryAxis*>(eje))
                rangos_.emplace_back(eje, std::pair{categorias->min(), categorias->max()});
        }
        conectar_valores();

        // Not wrapped in protegido because guardar_imagen catches its own failures and shows them:
        // the user asked for the file and must learn that it was not written.
        connect(guardar, &QAction::triggered, this, [this] { guardar_imagen(); });
        // Going from one mode to the other fires toggled on both actions. Each handler reads both
        // checked states instead of the signal's argument, so the last one to run sets the right
        // mode.
        connect(acercar, &QAction::toggled, this,
                [this, acercar, mover] { protegido("modo", [&] { cambiar_modo(acercar, mover); }); });
        connect(mover, &QAction::toggled, this,
                [this, acercar, mover] { protegido("modo", [&] { cambiar_modo(acercar, mover); }); });
        connect(original, &QAction::triggered, this,
                [this] { protegido("vista original", [this] { vista_original(); }); });

        // The figure keeps its size; toolbar and status line add to the window's height. A screen
        // too small for all of it gets a window that fits, and the figure shrinks with it.
        const QSize deseado(std::max(figura.width(), barra_->sizeHint().width()),
                            figura.height() + barra_->sizeHint().height() + estado_->sizeHint().height());
        resize(deseado.boundedTo(espacio_libre(this)));
    }

private:
    void cambiar_modo(QAction* acercar, QAction* mover) {
        vista_->establecer_modo(acercar->isChecked() ? Modo::Acercar
                                : mover->isChecked() ? Modo::Mover
                                                     : Modo::Ninguno);
    }

    void vista_original() {
        // zoomReset does nothing if there was no zoom, and after a pan followed by a zoom it goes
        // back to the panned range. The recorded ranges must therefore be set after it, not
        // before.
        grafico_->zoomReset();
        for (const auto& [eje, rango] : rangos_) {
            if (const auto* numeros = std::get_if<std::pair<qreal, qreal>>(&rango))
                eje->setRange(numeros->first, numeros->second);
            else if (const auto* nombres = std::get_if<std::pair<QString, QString>>(&rango))
                eje->setRange(nombres->first, nombres->second);
        }
        recolocar_etiquetas(grafico_);
    }

    // Bars and wedges report the pointer themselves; a line's points are found by distance.
    void conectar_valores() {
        QPieSeries* nombres_cunas = nullptr;
        for (QAbstractSeries* serie : grafico_->series()) {
            if (auto* barras = qobject_cast<QBarSeries*>(serie)) {
                // value(0) gives null when the series has no horizontal axis or its axis is of
                // another kind; the handler then reports nothing.
                auto* eje = qobject_cast<QBarCategoryAxis*>(grafico_->axes(Qt::Horizontal, serie).value(0));
                for (QBarSet* conjunto : barras->barSets()) {
                    connect(conjunto, &QBarSet::hovered, this, [this, eje, conjunto](bool dentro, int i) {
                        protegido("barra", [&] {
                            // The index counts bars within the set and is also the category's
                            // position. With categories Ene, Feb, Mar, index 2 reads "Mar" and the
                            // set's third value.
                            if (eje && i >= 0 && i < eje->count())
                                senalar(dentro, eje->at(i), conjunto->at(i));
                        });
                    });
                }
            } else if (auto* cunas = qobject_cast<QPieSeries*>(serie)) {
                // The first pie holds the names; a layer on top, wedge for wedge, the percentages.
                if (!nombres_cunas) nombres_cunas = cunas;
                // A copy for the lambda, which runs long after this loop's variable is gone.
                QPieSeries* nombres = nombres_cunas;
                connect(
                    cunas, &QPieSeries::hovered, this, [this, cunas, nombres](QPieSlice* cuna, bool dentro) {
                        protegido("cuña", [&] {
                            // The position links the layers: hovering the third wedge of the
                            // percentage layer reads name and value from the third wedge of the
                            // first pie. indexOf gives -1 for a wedge no longer in the series,
                            // which the next test rejects.
                            const qsizetype i = cunas->slices().indexOf(cuna);
                            if (i >= 0 && i < nombres->count())
                                senalar(dentro, nombres->slices()[i]->label(), nombres->slices()[i]->value());
                        });
                    });
            }
        }
    }

    void puntero_movido(QPoint punto) {
        // From viewport pixels through the scene to the chart's own coordinates, which mapToValue
        // and mapToPosition work in.
        const QPointF en_grafico = grafico_->mapFromScene(vista_->mapToScene(punto));
        constexpr qreal ALCANCE = 8;  // pixels from a point that still count as on it
        for (QAbstractSeries* serie : grafico_->series()) {
            auto* linea = qobject_cast<QXYSeries*>(serie);
            // An empty line must be skipped: the upper limit of the clamp below would be -1, and
            // there would be no point to read.
            if (!linea || linea->count() == 0) continue;
            auto* eje = qobject_cast<QBarCategoryAxis*>(grafico_->axes(Qt::Horizontal, serie).value(0));
            const qreal x = grafico_->mapToValue(en_grafico, linea).x();
            // Takes the points to lie at x = 0, 1, 2 and so on, so the rounded x is the index.
            // With five points, 2.4 gives 2, -0.7 gives 0 and 7.1 gives 4.
            const auto i = static_cast<qsizetype>(std::clamp<qreal>(std::round(x), 0, linea->count() - 1));
            // Back to pixels, so that closeness is measured on screen and does not depend on the
            // zoom or on the units of the axes.
            const QPointF sobre = grafico_->mapToPosition(linea->at(i), linea);
            // A point zoomed or panned out of the plot does not count; the extra pixel on each
            // side keeps those on the border. A pointer 6 pixels across and 5 down from the point
            // is 7.8 away and counts; 6 and 6 is 8.5 and does not.
            const bool cerca = grafico_->plotArea().adjusted(-1, -1, 1, 1).contains(sobre) &&
                               QLineF(sobre, en_grafico).length() <= ALCANCE;
            // Without a category axis the point's own x stands in for the name.
            const QString categoria = eje ? eje->at(i) : QString::number(linea->at(i).x());
            if (cerca) {
                senalar(true, categoria, linea->at(i).y());
                punto_linea_ = true;
            } else if (punto_linea_) {
                // The text is cleared here only if a line point wrote it. Clearing at each move
                // would wipe what a bar or wedge has just reported, and those clear their own text
                // when the pointer leaves.
                punto_linea_ = false;
                senalar(false, QString(), 0);
            }
        }
    }

    void senalar(bool dentro, const QString& categoria, double valor) {
        if (!dentro) {
            estado_->clear();
            QToolTip::hideText();
            return;
        }
        // The two-argument arg replaces both places in one pass, so a "%2" inside a category name
        // stays as it is.
        const QString texto = QStringLiteral("%1: %2").arg(categoria, formatear_valor(valor, formato_));
        // Moves within the same bar, wedge or point give the same text; returning here keeps the
        // tooltip from being shown again at each pixel.
        if (estado_->text() == texto) return;
        estado_->setText(texto);
        // Hover signals carry no position, hence the view's last pointer. The 12 pixels keep the
        // tip out from under the cursor.
        QToolTip::showText(vista_->viewport()->mapToGlobal(vista_->ultimo_puntero() + QPoint(12, 12)), texto,
                           vista_->viewport());
    }

    void guardar_imagen() {
        try {
            const QString ruta = dialogos().elegir_archivo_guardar(
                this, QStringLiteral("Guardar imagen"),
                {{QStringLiteral("PNG"), {QStringLiteral("*.png")}},
                 {QStringLiteral("SVG"), {QStringLiteral("*.svg")}},
                 {QStringLiteral("PDF"), {QStringLiteral("*.pdf")}}},
                QStringLiteral(".png"), nombre_imagen_grafico(grafico_->title(), sistema().ahora().date()));
            // An empty path ends the save without a message.
            if (ruta.isEmpty()) return;
            // Lives until the try block is left, so it is already destroyed when the catch shows
            // the error.
            CursorEspera espera;
            guardar_grafico(vista_, ruta);
        } catch (const std::exception& e) {
            mostrar_error(
                this, QStringLiteral("Error"),
                QStringLiteral("No se pudo guardar la imagen.\n\n%1").arg(texto_error(e)));
        }
    }

    QChart* grafico_;
    FormatoMoneda formato_;
    QToolBar* barra_;
    VistaGrafico* vista_;
    QLabel* estado_;
    // Filled once in the constructor and read by vista_original. The axes are not owned here.
    std::vector<std::pair<QAbstractAxis*, RangoEje>> rangos_;
    bool punto_linea_ = false;
};

// Ends a save by throwing; the window's guardar_imagen turns the exception into the error message.
// An empty reason gets a general text so that the message is not blank.
[[noreturn]] void fallar(const QString& motivo) {
    throw std::runtime_error(
        (motivo.isEmpty() ? QStringLiteral("error desconocido al escribir") : motivo).toStdString());
}

// Paints what the figure shows onto any paint device, in the figure's own coordinates.
void pintar_figura(QChartView* vista, QPainter& pintor, const QSizeF& tam) {
    pintor.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // The source is the chart's area in the scene, so the current zoom and pan are saved but not
    // the toolbar or status line. The callers pass the chart's size as tam, which makes the scale
    // one to one.
    vista->scene()->render(&pintor, QRectF(QPointF(0, 0), tam), vista->chart()->geometry());
}

}  // namespace

// Sizes are in inches and converted with the screen's logical resolution: 10 by 6 inches at 96
// dots per inch make a figure of 960 by 576 pixels. Without a root window the primary screen is
// used, and without a screen 96. The returned window deletes itself on close, so the caller must
// not delete it or use the pointer after that.
QWidget* mostrar_grafico(QChart* grafico, double ancho_pulgadas, double alto_pulgadas,
                         const FormatoMoneda& formato) {
    QWidget* raiz = ventana_raiz();
    const QScreen* pantalla = raiz ? raiz->screen() : QGuiApplication::primaryScreen();
    const double dpi_x = pantalla ? pantalla->logicalDotsPerInchX() : 96.0;
    const double dpi_y = pantalla ? pantalla->logicalDotsPerInchY() : 96.0;
    auto* ventana = new VentanaGrafico(
        grafico, QSize(qRound(ancho_pulgadas * dpi_x), qRound(alto_pulgadas * dpi_y)), formato);
    ventana->show();
    return ventana;
}

// "Ventas por Categoría (2)" becomes "ventas_por_categoria_2", followed by an underscore, the day
// and ".png". The space and the bracket before the 2 give a single underscore, and the one left by
// the closing bracket is cut off.
QString nombre_imagen_grafico(const QString& titulo, const QDate& dia) {
    // Accents split off as marks and dropped; anything that is not a letter or digit separates words.
    const QString descompuesto = titulo.normalized(QString::NormalizationForm_D);
    QString nombre;
    for (const QChar c : descompuesto) {
        // Must come before the letter test: a split-off accent is not a letter and would put an
        // underscore inside the word.
        if (c.category() == QChar::Mark_NonSpacing) continue;
        if (c.isLetterOrNumber())
            nombre += c.toLower();
        else if (!nombre.isEmpty() && !nombre.endsWith(QLatin1Char('_')))
            nombre += QLatin1Char('_');
    }
    while (nombre.endsWith(QLatin1Char('_'))) nombre.chop(1);
    // Reached when the title is empty or holds no letter or digit.
    if (nombre.isEmpty()) nombre = QStringLiteral("grafico");
    return QStringLiteral("%1_%2.png").arg(nombre, dia.toString(QStringLiteral("yyyyMMdd")));
}

// The extension alone chooses the format, and any failure throws. Until commit succeeds, a file
// already at ruta keeps its content: leaving early destroys the QSaveFile, which discards the
// temporary file.
void guardar_grafico(QChartView* vista, const QString& ruta) {
    const QString formato = QFileInfo(ruta).suffix().toLower();
    // Checked before anything is opened. "Foto.PNG" passes because the suffix is lowercased; a
    // path without an extension gives an empty format and is refused.
    if (formato != QLatin1String("png") && formato != QLatin1String("svg") && formato != QLatin1String("pdf"))
        fallar(QStringLiteral("El formato «%1» no se puede guardar; elija PNG, SVG o PDF.").arg(formato));
    const QSizeF tam = vista->chart()->size();
    const QString titulo = vista->chart()->title();

    // Written whole under a temporary name, then put in place.
    QSaveFile archivo(ruta);
    if (!archivo.open(QIODevice::WriteOnly)) fallar(archivo.errorString());
    if (formato == QLatin1String("png")) {
        const qreal escala = vista->devicePixelRatioF();
        // At a pixel ratio of 2, a 960 by 576 figure gets an image of 1920 by 1152. Setting the
        // ratio on the image lets the painter go on working in 960 by 576.
        QImage imagen((tam * escala).toSize(), QImage::Format_ARGB32_Premultiplied);
        imagen.setDevicePixelRatio(escala);
        // A new QImage holds undefined pixels, so it needs a fill before painting; white also
        // backs whatever the chart leaves transparent.
        imagen.fill(Qt::white);
        {
            // The inner block ends the painter before the image is saved.
            QPainter pintor(&imagen);
            pintar_figura(vista, pintor, tam);
        }
        if (!imagen.save(&archivo, "PNG")) fallar(archivo.errorString());
    } else if (formato == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&archivo);
        svg.setSize(tam.toSize());
        // The view box matches the figure's coordinates, so one drawing unit is one screen pixel;
        // the resolution below tells how large that pixel is.
        svg.setViewBox(QRectF(QPointF(0, 0), tam));
        svg.setResolution(vista->logicalDpiX());
        svg.setTitle(titulo);
        QPainter pintor;
        if (!pintor.begin(&svg)) fallar(archivo.errorString());
        pintar_figura(vista, pintor, tam);
        // The generator completes the document when painting ends, so this must happen before the
        // commit below.
        pintor.end();
    } else {
        // One page the size of the figure, one device pixel per screen pixel.
        QPdfWriter pdf(&archivo);
        pdf.setTitle(titulo);
        pdf.setCreator(TITULO_VENTANA);
        const int dpi = vista->logicalDpiX();
        pdf.setResolution(dpi);
        // Pixels to points, 72 to the inch: 960 by 576 at 96 dots per inch gives 720 by 432. At
        // the writer's resolution of 96 that page is again 960 by 576 device pixels, so the figure
        // fills it exactly.
        const QSizeF puntos = tam * 72.0 / dpi;
        // ExactMatch keeps the size from being replaced by a similar standard page, and zero
        // margins keep the figure from being shifted or cut.
        pdf.setPageLayout(QPageLayout(QPageSize(puntos, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter pintor;
        if (!pintor.begin(&pdf)) fallar(archivo.errorString());
        pintar_figura(vista, pintor, tam);
        pintor.end();
    }
    // A failed write while painting, such as on a full disk, is not reported by the painter but
    // stays in the file's error state. It is checked here before commit puts the file in place.
    if (archivo.error() != QFileDevice::NoError || !archivo.commit()) fallar(archivo.errorString());
}
