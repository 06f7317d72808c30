/*
 * Exercises the sales charts from the stored rows up to the pixels on screen. Tests insert sales,
 * press a button of the charts window and then look for the chart windows among the application's
 * top-level widgets, because a click returns nothing. The first group checks data, titles, labels
 * and error messages; GraficosVentana adds the toolbar, saving, zooming, panning and the value
 * under the pointer, driven by synthetic mouse events. The last group builds charts without a
 * database to check the range of the value axis. Events must be processed after opening or
 * changing a chart, since positions are only valid once it is laid out.
 */
#include "reports/graficos.h"

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPieSeries>
#include <QPieSlice>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QToolBar>
#include <QValueAxis>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>

#include "apoyo/apoyo.h"
#include "apoyo/motores.h"
#include "reports/reportes.h"
#include "store/configuracion.h"
#include "store/database.h"
#include "store/permisos.h"

// Sizes print as values in failures.
static void PrintTo(const QSize& t, std::ostream* salida) { *salida << t.width() << "x" << t.height(); }

namespace {

// A line of one unit into the till's store; a null date or user stores NULL.
void insertar_venta(const QString& producto, double total, const QString& fecha, const QString& usuario) {
    Conexion db = abrir_almacen();
    // $2 is used for both price and total, which agree because the quantity is fixed at 1.
    Sentencia alta = db.preparar(
        Sql("INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
            "numero_comprobante) VALUES ($1, $2, 1, $2, $3, $4, 'NINGUNO', '')"));
    alta.enlazar(1, producto).enlazar(2, total);
    // isNull() is true for QString() but not for an empty string, so "" is stored as text and not
    // as NULL. The tests use both forms.
    if (fecha.isNull())
        alta.enlazar_nulo(3);
    else
        alta.enlazar(3, fecha);
    if (usuario.isNull())
        alta.enlazar_nulo(4);
    else
        alta.enlazar(4, usuario);
    alta.ejecutar();
}

// Chart windows are recognised by their object name. The list is a copy, so its windows may be
// deleted while it is walked, and topLevelWidgets() promises no particular order.
QList<QWidget*> ventanas_de_grafico() {
    QList<QWidget*> ventanas;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ventana_grafico")) ventanas << w;
    return ventanas;
}

QChartView* vista_de(QWidget* ventana) {
    return ventana->findChild<QChartView*>(QStringLiteral("vista_grafico"));
}

// Needs a window that holds a chart view; vista_de gives null for another one, and this would then
// dereference it.
QChart* grafico_de(QWidget* ventana) { return vista_de(ventana)->chart(); }

QStringList categorias(QChart* grafico) {
    auto* eje = qobject_cast<QBarCategoryAxis*>(grafico->axes(Qt::Horizontal).value(0));
    // value(0) gives null when there is no horizontal axis, and so does the cast for an axis of
    // another kind. The marker text then makes the comparison fail readably instead of crashing.
    return eje ? eje->categories() : QStringList{QStringLiteral("sin eje de categorías")};
}

// The category labels drawn under the horizontal axis, in axis order, once the window is laid out.
std::vector<QGraphicsSimpleTextItem*> etiquetas_del_eje(QChart* grafico, const char* clase) {
    // Handling one event can post another, such as a layout followed by a repaint, so several
    // rounds are run before positions are read.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    std::vector<QGraphicsSimpleTextItem*> etiquetas;
    // The items are told apart by the class name stored under data key 0. That tag is also what
    // justifies the static_cast, so it must only be set on simple text items.
    for (QGraphicsItem* item : grafico->childItems())
        if (item->data(0).toString() == QLatin1String(clase))
            etiquetas.push_back(static_cast<QGraphicsSimpleTextItem*>(item));
    return etiquetas;
}

// The item's box in its parent's coordinates. For a rotated label it is the upright rectangle
// around the slanted text, so its right edge can be compared with a bar's position in the chart.
QRectF caja(const QGraphicsItem* item) { return item->mapRectToParent(item->boundingRect()); }

// Fixture with the charts window of a user who may see reports and charts. Chart windows opened by
// a test are not kept in the fixture; they are collected again by name.
class Graficos : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        insertar_usuario(
            QStringLiteral("admin"), QStringLiteral("clave"), QStringLiteral("Administrador"),
            escribir_permisos({{QStringLiteral("reportes"), true}, {QStringLiteral("graficos"), true}}));
        ventana.reset(ventana_graficos(QStringLiteral("admin")));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // ventana without checking it.
        ASSERT_TRUE(ventana);
    }
    void TearDown() override {
        // Chart windows go first, while the window they were opened from still exists. The base
        // teardown comes last, when these widgets no longer use its state.
        qDeleteAll(ventanas_de_grafico());
        ventana.reset();
        PruebaConBase::TearDown();
    }
    // click() runs the button's handler before returning, so a message or a new window can be
    // checked on the next line.
    void pulsar(const char* boton) { hijo<QPushButton>(ventana, QLatin1String(boton))->click(); }

    std::unique_ptr<QWidget> ventana;
};

const char* const BOTONES[] = {"boton_barras", "boton_circular", "boton_lineas", "boton_acumulado",
                               "boton_por_usuario"};

TEST_F(Graficos, SinVentasNingunGrafico) {
    EXPECT_EQ(ventana->size(), QSize(320, 540));
    for (const char* boton : BOTONES) {
        SCOPED_TRACE(boton);
        // Each button must give exactly one message of its own, so the one from the previous round
        // is removed first.
        dialogos_guion.limpiar();
        pulsar(boton);
        dialogos_guion.esperar_unico(TipoMensaje::Informacion, QStringLiteral("Sin ventas"),
                                     QStringLiteral("No hay ventas registradas para graficar."));
    }
    // Sales without date or user give nothing to draw per day or per user.
    insertar_venta(QStringLiteral("Pan"), 1, QString(), QString());
    insertar_venta(QStringLiteral("Pan"), 1, QStringLiteral(""), QStringLiteral(""));
    for (const char* boton : {"boton_lineas", "boton_acumulado", "boton_por_usuario"}) {
        dialogos_guion.limpiar();
        pulsar(boton);
        dialogos_guion.esperar_unico(TipoMensaje::Informacion, QStringLiteral("Sin ventas"),
                                     QStringLiteral("No hay ventas registradas para graficar."));
    }
    EXPECT_TRUE(ventanas_de_grafico().isEmpty());
}

// Runs the same grouping checks against each of the two database engines, whose default text order
// could differ.
class SeriesEnMotor : public PruebaMotor {};

TEST_P(SeriesEnMotor, ConjuntosAgrupadosEnOrdenDeBytes) {
    // The rows cover grouping and gaps at once. apple adds up to 1.5 + 2.5 = 4. The Zeta sale has
    // no date, so it is missing from the days but counts for luis: 1.5 + 4 = 5.5. The last row has
    // no user, so its 2.5 belongs to nobody.
    insertar_venta(QStringLiteral("apple"), 1.5, QStringLiteral("2026-03-10"), QStringLiteral("luis"));
    insertar_venta(QStringLiteral("Ábaco"), 2, QStringLiteral("2026-03-01"), QStringLiteral("Ana"));
    insertar_venta(QStringLiteral("Zeta"), 4, QStringLiteral(""), QStringLiteral("luis"));
    insertar_venta(QStringLiteral("apple"), 2.5, QStringLiteral("2026-03-10"), QString());
    // Byte order of the UTF-8 text, not alphabetical order: "Z" is 0x5A, "a" is 0x61 and "Á"
    // starts with 0xC3, so Ábaco comes last.
    const SerieVentas productos = {{"Zeta", 4.0}, {"apple", 4.0}, {"Ábaco", 2.0}};
    EXPECT_EQ(obtener_ventas_por_producto(), productos);
    const SerieVentas dias = {{"2026-03-01", 2.0}, {"2026-03-10", 4.0}};
    EXPECT_EQ(obtener_ventas_por_fecha(), dias);
    const SerieVentas usuarios = {{"Ana", 2.0}, {"luis", 5.5}};
    EXPECT_EQ(obtener_ventas_por_usuario(), usuarios);
    // Each entry keeps its label and gets the sum up to that point: 10, then 10 + 5 = 15, then 15
    // + 20 = 35.
    const SerieVentas acumulada = {{"a", 10.0}, {"b", 15.0}, {"c", 35.0}};
    EXPECT_EQ(acumular({{"a", 10.0}, {"b", 5.0}, {"c", 20.0}}), acumulada);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(SeriesEnMotor);

TEST_F(Graficos, BarrasPorProductoCadaPulsacionUnaVentana) {
    insertar_venta(QStringLiteral("apple"), 1.5, QStringLiteral("2026-03-10"), QStringLiteral("luis"));
    insertar_venta(QStringLiteral("Zeta"), 4, QStringLiteral("2026-03-10"), QStringLiteral("luis"));
    insertar_venta(QStringLiteral("apple"), 2.5, QStringLiteral("2026-03-11"), QStringLiteral("luis"));
    insertar_venta(QStringLiteral(""), 1, QStringLiteral("2026-03-11"), QStringLiteral("luis"));
    pulsar("boton_barras");
    pulsar("boton_barras");
    dialogos_guion.esperar_ninguno();
    const auto ventanas = ventanas_de_grafico();
    // A second press opens another window and does not reuse or replace the first.
    ASSERT_EQ(ventanas.size(), 2);
    QChart* grafico = grafico_de(ventanas[0]);
    EXPECT_EQ(grafico->title(), QStringLiteral("Ventas Totales por Producto"));
    // A sale line without product name still has its bar.
    EXPECT_EQ(categorias(grafico), (QStringList{" ", "Zeta", "apple"}));
    EXPECT_EQ(grafico->axes(Qt::Horizontal)[0]->titleText(), QStringLiteral("Producto"));
    EXPECT_EQ(grafico->axes(Qt::Vertical)[0]->titleText(), QStringLiteral("Total Vendido"));
    auto* barras = qobject_cast<QBarSeries*>(grafico->series().value(0));
    ASSERT_TRUE(barras);
    ASSERT_EQ(barras->barSets().size(), 1);
    EXPECT_EQ(barras->barSets()[0]->at(0), 1.0);
    EXPECT_EQ(barras->barSets()[0]->at(1), 4.0);
    EXPECT_EQ(barras->barSets()[0]->at(2), 4.0);
    // The figure is 8 x 5 inches at the screen's resolution.
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    // With 96 dots per inch, for example, the view measures 768 x 480 pixels.
    EXPECT_EQ(vista_de(ventanas[0])->size(), QSize(qRound(8 * dpi), qRound(5 * dpi)));
    EXPECT_FALSE(ventanas[0]->isModal());
}

// Many names turned 45 degrees: each bar keeps its label, the right end of the text at the bar, all
// of it inside the figure and above the axis title; a name too long for the figure is shortened.
TEST_F(Graficos, BarrasMuestranCadaEtiquetaAlineadaALaDerecha) {
    // Long enough that the label, even when slanted, would not fit the figure, which forces the
    // shortening checked below.
    const QString largo = QStringLiteral(
        "Café de grano tostado medio, origen Colombia, bolsa de un kilogramo, "
        "edición especial de temporada");
    QStringList nombres{largo};
    // Fourteen names with a two-digit number, from 00 to 13. Together with the long one they give
    // fifteen crowded bars.
    for (int i = 0; i < 14; ++i)
        nombres << QStringLiteral("Producto número %1").arg(i, 2, 10, QLatin1Char('0'));
    for (const QString& n : nombres)
        insertar_venta(n, 3, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    pulsar("boton_barras");
    ASSERT_EQ(ventanas_de_grafico().size(), 1);
    QChart* grafico = grafico_de(ventanas_de_grafico()[0]);
    const auto etiquetas = etiquetas_del_eje(grafico, "etiqueta_categoria");
    const QStringList esperadas = categorias(grafico);
    // The loop below reads both lists with one index, so equal sizes have to be certain first.
    ASSERT_EQ(etiquetas.size(), static_cast<std::size_t>(esperadas.size()));
    const auto titulo = etiquetas_del_eje(grafico, "titulo_categorias");
    ASSERT_EQ(titulo.size(), 1u);
    EXPECT_EQ(titulo[0]->text(), QStringLiteral("Producto"));
    auto* barras = grafico->series().value(0);
    const QRectF figura = grafico->rect();
    const QRectF area = grafico->plotArea();
    // The bars keep most of the figure even beside a very long name.
    EXPECT_GT(area.height(), figura.height() * 0.35);
    for (std::size_t i = 0; i < etiquetas.size(); ++i) {
        SCOPED_TRACE(esperadas[static_cast<qsizetype>(i)].toStdString());
        const QGraphicsSimpleTextItem* e = etiquetas[i];
        EXPECT_TRUE(e->isVisible());
        EXPECT_EQ(e->rotation(), -45.0);
        // Box of the slanted text. At -45 degrees the text rises to the right, so its end is at
        // the right edge of this box, and that edge has to meet the bar.
        const QRectF c = caja(e);
        EXPECT_TRUE(figura.contains(c));
        EXPECT_GE(c.top(), area.bottom());
        EXPECT_LE(c.bottom(), caja(titulo[0]).top());
        // On a category axis the categories stand at x = 0, 1, 2 and so on, so the index i is the
        // centre of bar i. Value 0 serves here because only the horizontal position is used.
        const qreal centro_barra = grafico->mapToPosition(QPointF(static_cast<qreal>(i), 0), barras).x();
        EXPECT_NEAR(c.right(), centro_barra, 1.0);
        if (esperadas[static_cast<qsizetype>(i)] == largo) {
            // A shortened label ends in the single ellipsis character U+2026, and the tooltip
            // keeps the full name.
            EXPECT_TRUE(e->text().endsWith(QChar(0x2026)));
            EXPECT_EQ(e->toolTip(), largo);
        } else {
            EXPECT_EQ(e->text(), esperadas[static_cast<qsizetype>(i)]);
        }
    }
    EXPECT_TRUE(figura.contains(caja(titulo[0])));
}

TEST_F(Graficos, LineasPorDiaSinHuecosYAcumulado) {
    // The days lie 9 and 21 days apart on purpose: the points must still stand at x = 0, 1 and 2,
    // one step for each day with sales.
    insertar_venta(QStringLiteral("Pan"), 10, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    insertar_venta(QStringLiteral("Pan"), 5, QStringLiteral("2026-03-10"), QStringLiteral("ana"));
    insertar_venta(QStringLiteral("Pan"), 20, QStringLiteral("2026-03-31"), QStringLiteral("ana"));
    pulsar("boton_lineas");
    pulsar("boton_acumulado");
    const auto ventanas = ventanas_de_grafico();
    ASSERT_EQ(ventanas.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QChart* grafico = grafico_de(ventanas[i]);
        auto* linea = qobject_cast<QLineSeries*>(grafico->series().value(0));
        ASSERT_TRUE(linea);
        // The windows come in no promised order, so the title decides which of the two charts this
        // is and which values it must hold.
        const bool acumulado = grafico->title() == QLatin1String("Ventas Acumuladas");
        EXPECT_EQ(grafico->title(),
                  acumulado ? QStringLiteral("Ventas Acumuladas") : QStringLiteral("Ventas por Fecha"));
        EXPECT_EQ(categorias(grafico), (QStringList{"2026-03-01", "2026-03-10", "2026-03-31"}));
        // Evenly spaced points, one per day with sales.
        const QList<QPointF> esperados =
            acumulado ? QList<QPointF>{{0, 10}, {1, 15}, {2, 35}} : QList<QPointF>{{0, 10}, {1, 5}, {2, 20}};
        EXPECT_EQ(linea->points(), esperados);
        // Daily sales show a marker at each point, while a running total of several days is drawn
        // as a bare line.
        EXPECT_EQ(linea->pointsVisible(), !acumulado);
        // Day labels are centred under their points.
        const auto etiquetas = etiquetas_del_eje(grafico, "etiqueta_categoria");
        ASSERT_EQ(etiquetas.size(), 3u);
        for (std::size_t p = 0; p < etiquetas.size(); ++p) {
            EXPECT_TRUE(grafico->rect().contains(caja(etiquetas[p])));
            // Upright day labels are compared by their centre, unlike the slanted product labels,
            // which are compared by their right edge. One pixel of rounding is allowed.
            EXPECT_NEAR(caja(etiquetas[p]).center().x(),
                        grafico->mapToPosition(linea->at(static_cast<qsizetype>(p)), linea).x(), 1.0);
        }
    }
}

// All sales on one day: the running total is a single point, which a line alone would not draw.
TEST_F(Graficos, UnSoloDiaSeVeComoUnPunto) {
    insertar_venta(QStringLiteral("Pan"), 4.2, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    insertar_venta(QStringLiteral("Pan"), 8.4, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    pulsar("boton_acumulado");
    const auto ventanas = ventanas_de_grafico();
    ASSERT_EQ(ventanas.size(), 1);
    auto* linea = qobject_cast<QLineSeries*>(grafico_de(ventanas[0])->series().value(0));
    ASSERT_TRUE(linea);
    // QPointF compares with a small tolerance, so the rounding error of 4.2 + 8.4 does not matter.
    EXPECT_EQ(linea->points(), QList<QPointF>{QPointF(0, 12.6)});
    // The exception to the running total without markers: with one point there is no segment to
    // draw, so the marker is what makes it visible.
    EXPECT_TRUE(linea->pointsVisible());
    EXPECT_GT(linea->markerSize(), 0);
}

TEST_F(Graficos, CircularConPorcentajes) {
    // Three equal totals give 100 / 3 = 33.3% each, and the names come back in byte order, not in
    // the order of the sales.
    for (const char* p : {"Uno", "Dos", "Tres"})
        insertar_venta(QString::fromLatin1(p), 1, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    pulsar("boton_circular");
    const auto ventanas = ventanas_de_grafico();
    ASSERT_EQ(ventanas.size(), 1);
    QChart* grafico = grafico_de(ventanas[0]);
    EXPECT_EQ(grafico->title(), QStringLiteral("Participación de Ventas por Producto"));
    // The chart holds two pies: the slices of the first are labelled with the product names, those
    // of the second with the percentages.
    ASSERT_EQ(grafico->series().size(), 2);
    auto* nombres = qobject_cast<QPieSeries*>(grafico->series()[0]);
    auto* porcentajes = qobject_cast<QPieSeries*>(grafico->series()[1]);
    ASSERT_TRUE(nombres && porcentajes);
    QStringList etiquetas, textos;
    for (QPieSlice* s : nombres->slices()) etiquetas << s->label();
    for (QPieSlice* s : porcentajes->slices()) textos << s->label();
    EXPECT_EQ(etiquetas, (QStringList{"Dos", "Tres", "Uno"}));
    EXPECT_EQ(textos, (QStringList{"33.3%", "33.3%", "33.3%"}));
    // Straight up, then counter-clockwise.
    EXPECT_EQ(nombres->pieStartAngle(), 0.0);
    // Qt measures pie angles clockwise from the top, so going from 0 to -360 turns the other way.
    EXPECT_EQ(nombres->pieEndAngle(), -360.0);
    EXPECT_EQ(vista_de(ventanas[0])->width(), vista_de(ventanas[0])->height());
}

TEST_F(Graficos, CircularConTotalesNegativosEsUnError) {
    insertar_venta(QStringLiteral("Pan"), 5, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    // The sum of the two products is still positive, 5 - 2 = 3. One negative product alone must be
    // enough to refuse the pie, since a wedge cannot have a negative size.
    insertar_venta(QStringLiteral("Devolución"), -2, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    pulsar("boton_circular");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_EQ(dialogos_guion.mensajes[0].tipo, TipoMensaje::Error);
    EXPECT_TRUE(
        dialogos_guion.mensajes[0].texto.startsWith(QStringLiteral("No se pudo generar el gráfico.\n\n")));
    EXPECT_TRUE(ventanas_de_grafico().isEmpty());
    // The bars draw negative totals below zero.
    dialogos_guion.limpiar();
    // The same data in another chart, to show that the refusal concerns the pie and not negative
    // totals as such.
    pulsar("boton_barras");
    dialogos_guion.esperar_ninguno();
    EXPECT_EQ(ventanas_de_grafico().size(), 1);
}

TEST_F(Graficos, PorUsuarioYFalloDeBase) {
    insertar_venta(QStringLiteral("Pan"), 5, QStringLiteral("2026-03-01"), QStringLiteral("luis"));
    insertar_venta(QStringLiteral("Pan"), 3, QStringLiteral("2026-03-01"), QStringLiteral("Ana"));
    pulsar("boton_por_usuario");
    // Checked before indexing, since a missing window would leave the list empty.
    ASSERT_EQ(ventanas_de_grafico().size(), 1);
    QChart* grafico = grafico_de(ventanas_de_grafico()[0]);
    EXPECT_EQ(grafico->title(), QStringLiteral("Ventas Totales por Usuario"));
    EXPECT_EQ(categorias(grafico), (QStringList{"Ana", "luis"}));

    // Without the table the query of each button fails, and each must report that as an error
    // message instead of letting an exception out of the click.
    ejecutar_sql("DROP TABLE ventas");
    for (const char* boton : BOTONES) {
        dialogos_guion.limpiar();
        pulsar(boton);
        ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
        EXPECT_EQ(dialogos_guion.mensajes[0].titulo, QStringLiteral("Error"));
        EXPECT_TRUE(dialogos_guion.mensajes[0].texto.startsWith(
            QStringLiteral("No se pudo generar el gráfico.\n\n")));
    }
}

TEST_F(Graficos, PermisoDesdeLaVentanaDeReportes) {
    // This user may open the reports but not the charts, so the reports window is created and the
    // refusal comes from its charts button.
    insertar_usuario(
        QStringLiteral("cajero"), QStringLiteral("clave"), QStringLiteral("Cajero"),
        escribir_permisos({{QStringLiteral("reportes"), true}, {QStringLiteral("graficos"), false}}));
    std::unique_ptr<QWidget> reportes(ventana_reportes(QStringLiteral("cajero")));
    ASSERT_TRUE(reportes);
    hijo<QPushButton>(reportes, QStringLiteral("boton_graficos"))->click();
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, TITULO_PERMISO_DENEGADO,
                                 QStringLiteral("Gráficos de venta no está habilitado. El administrador debe "
                                                "habilitar esta opción en Usuarios."));
}

// The five chart windows, in the order of the buttons, with the figure size each one promises.
struct VentanaEsperada {
    const char* boton;
    const char* titulo;
    double pulgadas_ancho;
    double pulgadas_alto;
    // Marks the pie, which has no axes. Tests use it to expect that zoom, pan and reset are
    // disabled there.
    bool circular;
};
const VentanaEsperada VENTANAS[] = {
    {"boton_barras", "Ventas Totales por Producto", 8, 5, false},
    {"boton_circular", "Participación de Ventas por Producto", 7, 7, true},
    {"boton_lineas", "Ventas por Fecha", 8, 5, false},
    {"boton_acumulado", "Ventas Acumuladas", 8, 5, false},
    {"boton_por_usuario", "Ventas Totales por Usuario", 8, 5, false},
};

QAction* accion(QWidget* ventana, const char* nombre) {
    auto* a = ventana->findChild<QAction*>(QLatin1String(nombre));
    // ADD_FAILURE does not leave the function, so null is still returned after the failure is
    // recorded.
    if (!a) ADD_FAILURE() << "falta la acción " << nombre;
    return a;
}

// Sends one mouse event as Qt would build it. For a press, boton is the button that caused it and
// also counts as held; on release nothing is held any more. A move has no causing button, so boton
// then only tells which one is held: none means hovering, the left one means dragging.
void raton(QWidget* destino, QEvent::Type tipo, QPointF punto, Qt::MouseButton boton = Qt::NoButton) {
    const Qt::MouseButtons pulsados = tipo == QEvent::MouseButtonRelease ? Qt::NoButton
                                      : tipo == QEvent::MouseMove && boton == Qt::NoButton
                                          ? Qt::NoButton
                                          : Qt::MouseButtons(boton == Qt::NoButton ? Qt::LeftButton : boton);
    // The global position is filled in as well, because code that places something on the screen,
    // such as a tooltip, works with that one.
    QMouseEvent evento(tipo, punto, destino->mapToGlobal(punto),
                       tipo == QEvent::MouseMove ? Qt::NoButton : boton, pulsados, Qt::NoModifier);
    // sendEvent delivers at once, so the handler has finished when this returns.
    QApplication::sendEvent(destino, &evento);
}

// A drag with the left button across the figure, from one point to another (view coordinates).
void arrastrar(QChartView* vista, QPointF desde, QPointF hasta) {
    raton(vista->viewport(), QEvent::MouseButtonPress, desde, Qt::LeftButton);
    // Moves in quarters of the way, so a handler that follows the pointer sees several positions.
    // For 80 pixels they are 20, 40, 60 and 80; the last one equals the release point.
    for (int paso = 1; paso <= 4; ++paso)
        raton(vista->viewport(), QEvent::MouseMove, desde + (hasta - desde) * paso / 4.0, Qt::LeftButton);
    raton(vista->viewport(), QEvent::MouseButtonRelease, hasta, Qt::LeftButton);
}

// Where a value of a series stands in the view.
QPointF en_vista(QChartView* vista, QPointF valor, QAbstractSeries* serie) {
    QChart* grafico = vista->chart();
    // Goes from axis value to chart, from chart to scene and from scene to view. The last step
    // rounds to whole pixels, so checks based on the result need a little tolerance.
    return vista->mapFromScene(grafico->mapToScene(grafico->mapToPosition(valor, serie)));
}

// Moves the pointer with no button held, then lets the pending events run, so that the status line
// and tooltip can be read.
void pasar_puntero(QChartView* vista, QPointF punto) {
    raton(vista->viewport(), QEvent::MouseMove, punto);
    QApplication::processEvents();
}

QString linea_estado(QWidget* ventana) {
    return hijo<QLabel>(ventana, QStringLiteral("linea_estado"))->text();
}

class GraficosVentana : public Graficos {
protected:
    void SetUp() override {
        // The base fixture prepares the database first; the columns are then ensured because the
        // UPDATE needs pais to exist.
        Graficos::SetUp();
        asegurar_columnas_configuracion();
        // Chilean pesos: "$", no decimals, "." between thousands.
        ejecutar_sql("UPDATE configuracion SET pais = 'Chile' WHERE id = 1");
    }
    // Presses a chart button and returns its window laid out and ready to measure. Exactly one
    // chart window may be open, so a test that opens several must delete each before the next
    // call. Otherwise a failure is recorded and null is returned.
    QWidget* abrir(const char* boton) {
        pulsar(boton);
        const auto ventanas = ventanas_de_grafico();
        if (ventanas.size() != 1) {
            ADD_FAILURE() << "se esperaba una ventana de gráfico, hay " << ventanas.size();
            return nullptr;
        }
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        return ventanas[0];
    }
};

TEST_F(GraficosVentana, CadaVentanaTieneBarraFiguraYLineaDeEstado) {
    insertar_venta(QStringLiteral("Pan"), 5, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    insertar_venta(QStringLiteral("Leche"), 3, QStringLiteral("2026-03-02"), QStringLiteral("luis"));
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    for (const VentanaEsperada& esperada : VENTANAS) {
        SCOPED_TRACE(esperada.boton);
        QWidget* ventana = abrir(esperada.boton);
        ASSERT_TRUE(ventana);
        EXPECT_EQ(grafico_de(ventana)->title(), QString::fromUtf8(esperada.titulo));
        auto* barra = ventana->findChild<QToolBar*>(QStringLiteral("barra_grafico"));
        ASSERT_TRUE(barra);
        QChartView* vista = vista_de(ventana);
        auto* estado = ventana->findChild<QLabel*>(QStringLiteral("linea_estado"));
        ASSERT_TRUE(estado);
        // Toolbar above, status line under; the figure keeps its size in inches.
        EXPECT_EQ(vista->size(),
                  QSize(qRound(esperada.pulgadas_ancho * dpi), qRound(esperada.pulgadas_alto * dpi)));
        // QRect::bottom() is the last row inside the rectangle, so a toolbar directly above the
        // view ends one row before the view starts.
        EXPECT_LE(barra->geometry().bottom(), vista->geometry().top());
        EXPECT_GE(estado->geometry().top(), vista->geometry().bottom());
        EXPECT_GT(estado->height(), 0);
        // The three heights must add up exactly, which leaves no room for margins or spacing in
        // the window.
        EXPECT_EQ(ventana->height(), barra->height() + vista->height() + estado->height());
        const std::pair<const char*, const char*> acciones[] = {{"accion_guardar", "Guardar imagen"},
                                                                {"accion_acercar", "Acercar"},
                                                                {"accion_mover", "Mover"},
                                                                {"accion_vista_original", "Vista original"}};
        for (const auto& [nombre, texto] : acciones) {
            QAction* a = accion(ventana, nombre);
            ASSERT_TRUE(a);
            EXPECT_EQ(a->text(), QString::fromUtf8(texto));
            EXPECT_FALSE(a->icon().isNull()) << nombre;
            EXPECT_NE(a->toolTip(), a->text()) << nombre;  // a Spanish explanation, not the bare label
            EXPECT_TRUE(barra->actions().contains(a)) << nombre;
            // A pie has nothing to zoom or pan.
            const bool habilitada = std::string(nombre) == "accion_guardar" || !esperada.circular;
            EXPECT_EQ(a->isEnabled(), habilitada) << nombre;
        }
        // The next call of abrir expects a single chart window, so this one must go now.
        delete ventana;
    }
}

// Records the name the save dialog offers, and answers as the script says.
class GuionConNombre : public Dialogos {
public:
    // Keeps a reference, not a copy: answers prepared in the script and messages recorded by it
    // stay shared with dialogos_guion, and the script has to outlive this object.
    explicit GuionConNombre(DialogosGuion& guion) : guion_(guion) {}
    QString nombre_ofrecido;

    void informacion(QWidget* p, const QString& t, const QString& x) override { guion_.informacion(p, t, x); }
    void advertencia(QWidget* p, const QString& t, const QString& x) override { guion_.advertencia(p, t, x); }
    void error(QWidget* p, const QString& t, const QString& x) override { guion_.error(p, t, x); }
    bool pregunta_si_no(QWidget* p, const QString& t, const QString& x) override {
        return guion_.pregunta_si_no(p, t, x);
    }
    std::optional<QString> pedir_texto_oculto(QWidget* p, const QString& t, const QString& x) override {
        return guion_.pedir_texto_oculto(p, t, x);
    }
    QString elegir_archivo_abrir(QWidget* p, const QString& t, const QList<FiltroArchivo>& f) override {
        return guion_.elegir_archivo_abrir(p, t, f);
    }
    QString elegir_archivo_guardar(QWidget* p, const QString& t, const QList<FiltroArchivo>& f,
                                   const QString& extension, const QString& nombre) override {
        // The one call that does more than pass its arguments on. The name is stored before
        // forwarding, so it is kept even when the script answers with a cancelled dialog.
        nombre_ofrecido = nombre;
        return guion_.elegir_archivo_guardar(p, t, f, extension, nombre);
    }

private:
    DialogosGuion& guion_;
};

// Collects the content of the text elements, one per line. Failures come back as a text in
// brackets, which cannot contain the expected title, so the caller's check fails and prints the
// reason.
QString texto_de_svg(const QString& ruta) {
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly)) return QStringLiteral("(no se pudo abrir)");
    QXmlStreamReader lector(&archivo);
    QString textos;
    while (!lector.atEnd()) {
        if (lector.readNext() == QXmlStreamReader::StartElement && lector.name() == QLatin1String("text"))
            textos += lector.readElementText(QXmlStreamReader::IncludeChildElements) + QLatin1Char('\n');
    }
    // atEnd() is also true after a parse error, so a broken file ends the loop normally and has to
    // be detected here.
    if (lector.hasError()) return QStringLiteral("(SVG mal formado: %1)").arg(lector.errorString());
    return textos;
}

QString texto_de_pdf(const QString& ruta) {
    QProcess pdftotext;
    // The "-" sends the text to standard output, so no second file is needed.
    pdftotext.start(QStringLiteral("pdftotext"), {ruta, QStringLiteral("-")});
    // Waits at most 30 seconds, so a stuck tool fails the check instead of blocking the test run.
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0)
        return QStringLiteral("(pdftotext no funcionó: %1)").arg(pdftotext.errorString());
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

TEST_F(GraficosVentana, GuardarImagenEnLosTresFormatos) {
    insertar_venta(QStringLiteral("Pan"), 10, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    insertar_venta(QStringLiteral("Pan"), 5, QStringLiteral("2026-03-10"), QStringLiteral("ana"));
    GuionConNombre guion(dialogos_guion);
    // From here on the program asks this local object. It must be replaced again before the test
    // function ends, because the pointer would then lead to a destroyed object.
    establecer_dialogos(&guion);
    QWidget* ventana = abrir("boton_lineas");
    ASSERT_TRUE(ventana);
    QChartView* vista = vista_de(ventana);

    for (const char* extension : {"png", "svg", "pdf"}) {
        SCOPED_TRACE(extension);
        dialogos_guion.limpiar();
        const QString destino = ruta(QStringLiteral("figura.%1").arg(QLatin1String(extension)));
        // The answer has to be ready before the action runs, because the dialog is asked during
        // trigger().
        dialogos_guion.responder_archivo(destino);
        accion(ventana, "accion_guardar")->trigger();
        dialogos_guion.esperar_unico(TipoMensaje::GuardarArchivo, QStringLiteral("Guardar imagen"),
                                     QString());
        // Named after the title and the day of the clock.
        EXPECT_EQ(guion.nombre_ofrecido, QStringLiteral("ventas_por_fecha_20260314.png"));
        EXPECT_EQ(dialogos_guion.ultima_extension, QStringLiteral(".png"));
        QStringList filtros;
        for (const FiltroArchivo& f : dialogos_guion.ultimos_filtros)
            filtros << f.nombre + QLatin1Char(' ') + f.patrones.join(QLatin1Char(' '));
        EXPECT_EQ(filtros, (QStringList{"PNG *.png", "SVG *.svg", "PDF *.pdf"}));
        ASSERT_TRUE(QFileInfo::exists(destino));
        if (std::string(extension) == "png") {
            const QImage imagen(destino);
            // The image has one pixel per physical screen pixel: with a ratio of 2, a 768 x 480
            // view gives 1536 x 960.
            EXPECT_EQ(imagen.size(), vista->size() * vista->devicePixelRatio());
        } else if (std::string(extension) == "svg") {
            EXPECT_TRUE(texto_de_svg(destino).contains(QStringLiteral("Ventas por Fecha")))
                << texto_de_svg(destino).toStdString();
        } else if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            // Without the reader (a Windows machine), at least a PDF file.
            QFile pdf(destino);
            ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
            // A PDF file begins with these five characters.
            EXPECT_TRUE(pdf.read(5) == "%PDF-");
        } else {
            EXPECT_TRUE(texto_de_pdf(destino).contains(QStringLiteral("Ventas por Fecha")))
                << texto_de_pdf(destino).toStdString();
        }
    }
    // The name drops accents; the day comes from the clock.
    EXPECT_EQ(
        nombre_imagen_grafico(QStringLiteral("Participación de Ventas por Producto"), QDate(2026, 12, 15)),
        QStringLiteral("participacion_de_ventas_por_producto_20261215.png"));
    // Restores the fixture's script while guion still exists.
    establecer_dialogos(&dialogos_guion);
}

TEST_F(GraficosVentana, GuardarImagenQueFallaMuestraElMotivo) {
    insertar_venta(QStringLiteral("Pan"), 10, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    QWidget* ventana = abrir("boton_barras");
    ASSERT_TRUE(ventana);
    // A cancelled dialog writes nothing and says nothing.
    dialogos_guion.responder_archivo(QString());
    accion(ventana, "accion_guardar")->trigger();
    dialogos_guion.esperar_unico(TipoMensaje::GuardarArchivo, QStringLiteral("Guardar imagen"), QString());
    EXPECT_TRUE(QDir(carpeta.path()).entryList({"*.png", "*.svg", "*.pdf"}).isEmpty());

    // Three ways to fail: a missing folder for an image, the same for a PDF, and an extension that
    // is not among the three formats.
    for (const QString& destino :
         {ruta(QStringLiteral("no_existe/figura.png")), ruta(QStringLiteral("no_existe/figura.pdf")),
          ruta(QStringLiteral("figura.jpg"))}) {
        SCOPED_TRACE(destino.toStdString());
        dialogos_guion.limpiar();
        dialogos_guion.responder_archivo(destino);
        accion(ventana, "accion_guardar")->trigger();
        // The save dialog itself is recorded as message 0, so the error must be message 1.
        ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
        EXPECT_EQ(dialogos_guion.mensajes[1].tipo, TipoMensaje::Error);
        EXPECT_EQ(dialogos_guion.mensajes[1].titulo, QStringLiteral("Error"));
        const QString texto = dialogos_guion.mensajes[1].texto;
        EXPECT_TRUE(texto.startsWith(QStringLiteral("No se pudo guardar la imagen.\n\n")))
            << texto.toStdString();
        // The text must go on after the fixed sentence, so that the user learns a reason.
        EXPECT_GT(texto.size(), QStringLiteral("No se pudo guardar la imagen.\n\n").size()) << "sin motivo";
        EXPECT_FALSE(QFileInfo::exists(destino));
    }
}

TEST_F(GraficosVentana, AcercarMoverYVolverALaVistaOriginal) {
    for (int i = 0; i < 10; ++i)
        insertar_venta(QStringLiteral("Producto %1").arg(i), 10 + i, QStringLiteral("2026-03-01"),
                       QStringLiteral("ana"));
    QWidget* ventana = abrir("boton_barras");
    ASSERT_TRUE(ventana);
    QChartView* vista = vista_de(ventana);
    QChart* grafico = vista->chart();
    QAbstractSeries* barras = grafico->series()[0];
    auto* valores = qobject_cast<QValueAxis*>(grafico->axes(Qt::Vertical)[0]);
    ASSERT_TRUE(valores);
    // The pixel of each category at value 0. The x values show horizontal zoom and pan, the y
    // values any vertical change, so comparing two snapshots tells whether the view moved.
    auto posiciones = [&] {
        std::vector<QPointF> puntos;
        for (int i = 0; i < 10; ++i) puntos.push_back(grafico->mapToPosition(QPointF(i, 0), barras));
        return puntos;
    };
    const auto original = posiciones();
    const std::pair<qreal, qreal> rango_original{valores->min(), valores->max()};
    const qreal paso_original = original[1].x() - original[0].x();

    // Without a mode a drag changes nothing.
    arrastrar(vista, en_vista(vista, {1, 15}, barras), en_vista(vista, {4, 5}, barras));
    EXPECT_EQ(posiciones(), original);

    // Zoom: the rectangle from category 1 to 4 fills the plot, and the labels follow their bars.
    accion(ventana, "accion_acercar")->setChecked(true);
    // The rectangle is 4.4 - 0.6 = 3.8 categories wide. Ten categories fit before, so bars move
    // about 10 / 3.8 = 2.6 times as far apart, which the check below tests with a margin as more
    // than 2.
    arrastrar(vista, en_vista(vista, {0.6, 15}, barras), en_vista(vista, {4.4, 5}, barras));
    const auto acercado = posiciones();
    EXPECT_GT(acercado[1].x() - acercado[0].x(), 2 * paso_original);
    EXPECT_LT(valores->max() - valores->min(), rango_original.second - rango_original.first);
    const auto etiquetas = etiquetas_del_eje(grafico, "etiqueta_categoria");
    ASSERT_EQ(etiquetas.size(), 10u);
    int visibles = 0;
    for (int i = 0; i < 10; ++i) {
        // A label may only be seen while its bar is inside the plot; half a pixel is allowed at
        // the borders.
        const bool dentro = acercado[i].x() >= grafico->plotArea().left() - 0.5 &&
                            acercado[i].x() <= grafico->plotArea().right() + 0.5;
        EXPECT_EQ(etiquetas[i]->isVisible(), dentro) << i;
        if (!dentro) continue;
        ++visibles;
        EXPECT_NEAR(caja(etiquetas[i]).right(), acercado[i].x(), 1.0) << i;
    }
    // Categories 1 to 4 should remain, which makes four labels. One more or fewer is accepted, as
    // the drag works in whole pixels.
    EXPECT_GE(visibles, 3);
    EXPECT_LE(visibles, 5);

    // Pan: the bars follow the pointer.
    accion(ventana, "accion_mover")->setChecked(true);
    // The two modes exclude each other: checking one must uncheck the other.
    EXPECT_FALSE(accion(ventana, "accion_acercar")->isChecked());
    const QPointF centro = grafico->plotArea().center();
    // Both ends of the drag are given in chart pixels and mapped to the view, so the pointer
    // travels 80 pixels to the right at any axis range.
    arrastrar(vista, vista->mapFromScene(grafico->mapToScene(centro)),
              vista->mapFromScene(grafico->mapToScene(centro + QPointF(80, 0))));
    const auto movido = posiciones();
    EXPECT_NEAR(movido[2].x() - acercado[2].x(), 80, 1.0);

    accion(ventana, "accion_vista_original")->trigger();
    QApplication::processEvents();
    const auto vuelta = posiciones();
    for (int i = 0; i < 10; ++i) {
        // Undoing zoom and pan goes through floating point, so the pixels are compared with a
        // small tolerance.
        EXPECT_NEAR(vuelta[i].x(), original[i].x(), 0.01) << i;
        EXPECT_NEAR(vuelta[i].y(), original[i].y(), 0.01) << i;
    }
    EXPECT_EQ((std::pair<qreal, qreal>{valores->min(), valores->max()}), rango_original);
    // Labels hidden by the zoom have to come back with the original view.
    for (QGraphicsSimpleTextItem* e : etiquetas_del_eje(grafico, "etiqueta_categoria"))
        EXPECT_TRUE(e->isVisible());
}

// The pointer over a bar, a point or a wedge tells its whole name and its amount in the shop's money.
TEST_F(GraficosVentana, ValorBajoElPuntero) {
    const QString largo = QStringLiteral(
        "Café de grano tostado medio, origen Colombia, bolsa de un kilogramo, edición especial de temporada");
    insertar_venta(largo, 1234, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    insertar_venta(QStringLiteral("Pan"), 500, QStringLiteral("2026-03-02"), QStringLiteral("luis"));
    // Two sales of Pan on one day: 500 + 250 = 750 is the amount expected in each of the three
    // charts.
    insertar_venta(QStringLiteral("Pan"), 250, QStringLiteral("2026-03-02"), QStringLiteral("luis"));

    QWidget* barras = abrir("boton_barras");
    ASSERT_TRUE(barras);
    QChartView* vista = vista_de(barras);
    QAbstractSeries* serie = vista->chart()->series()[0];
    // Categories in byte order: the long name first.
    pasar_puntero(vista, en_vista(vista, {0, 600}, serie));
    EXPECT_EQ(linea_estado(barras), largo + QStringLiteral(": $ 1.234"));
    pasar_puntero(vista, en_vista(vista, {1, 300}, serie));
    EXPECT_EQ(linea_estado(barras), QStringLiteral("Pan: $ 750"));
    {
        // The tooltip stands beside the pointer, below and to its right, not at a corner of the figure.
        const QPoint puntero = vista->viewport()->mapToGlobal(en_vista(vista, {1, 300}, serie).toPoint());
        QWidget* consejo = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) consejo = w;
        ASSERT_TRUE(consejo);
        const QPoint esquina = consejo->geometry().topLeft();
        EXPECT_GE(esquina.x(), puntero.x());
        EXPECT_GE(esquina.y(), puntero.y());
        // Horizontal and vertical distance together may be at most 60 pixels, which ties the tip
        // to the pointer and not just to the quadrant below and to its right.
        EXPECT_LE((esquina - puntero).manhattanLength(), 60)
            << "pointer " << puntero.x() << "," << puntero.y() << " tip " << esquina.x() << ","
            << esquina.y();
    }
    // Above the bar, outside it: nothing.
    pasar_puntero(vista, en_vista(vista, {1, 1100}, serie));
    EXPECT_EQ(linea_estado(barras), QString());
    delete barras;

    QWidget* lineas = abrir("boton_lineas");
    ASSERT_TRUE(lineas);
    vista = vista_de(lineas);
    serie = vista->chart()->series()[0];
    // A few pixels beside the point: being near it has to be enough, since nobody hits it exactly.
    pasar_puntero(vista, en_vista(vista, {1, 750}, serie) + QPointF(3, -2));
    EXPECT_EQ(linea_estado(lineas), QStringLiteral("2026-03-02: $ 750"));
    // Halfway between the days the line runs at about (1234 + 750) / 2 = 992, so value 100 is far
    // from both the points and the line.
    pasar_puntero(vista, en_vista(vista, {0.5, 100}, serie));
    EXPECT_EQ(linea_estado(lineas), QString());
    delete lineas;

    QWidget* circular = abrir("boton_circular");
    ASSERT_TRUE(circular);
    vista = vista_de(circular);
    QChart* grafico = vista->chart();
    auto* nombres = qobject_cast<QPieSeries*>(grafico->series()[0]);
    ASSERT_TRUE(nombres);
    const QPointF centro = grafico->plotArea().center();
    // pieSize() is the diameter as a fraction of the smaller side of the plot area, so half of the
    // product is the radius in pixels.
    const qreal radio =
        nombres->pieSize() * std::min(grafico->plotArea().width(), grafico->plotArea().height()) / 2;
    for (int i = 0; i < 2; ++i) {
        QPieSlice* cuna = nombres->slices()[i];
        // The middle of the wedge in radians. Counter-clockwise slices have negative angles, which
        // the formulas below handle unchanged.
        const qreal angulo = (cuna->startAngle() + cuna->angleSpan() / 2) * M_PI / 180.0;
        // Qt counts angles clockwise from the top and y grows downwards, so the direction is (sin,
        // -cos): 90 degrees gives (1, 0), which points right. At 0.6 of the radius the point is
        // inside the wedge.
        const QPointF dentro = centro + QPointF(std::sin(angulo), -std::cos(angulo)) * radio * 0.6;
        pasar_puntero(vista, vista->mapFromScene(grafico->mapToScene(dentro)));
        EXPECT_EQ(linea_estado(circular),
                  i == 0 ? largo + QStringLiteral(": $ 1.234") : QStringLiteral("Pan: $ 750"));
    }
}

// The value axis stands on zero when the totals share a sign, and still shows every value.
struct CasoEje {
    const char* nombre;
    bool lineas;
    std::vector<double> valores;
};
void PrintTo(const CasoEje& caso, std::ostream* salida) { *salida << caso.nombre; }

class EjeDeValores : public ::testing::TestWithParam<CasoEje> {};

// Checks the axis against the smallest and the largest value. It must contain both, end at zero
// when the signs agree, and reach beyond zero on both sides when they are mixed.
TEST_P(EjeDeValores, CeroEnElExtremoSiTodosTienenElMismoSigno) {
    const CasoEje& caso = GetParam();
    SerieVentas serie;
    // The labels only have to be distinct, so the index is padded to four digits, from "2026-0000"
    // on.
    for (std::size_t i = 0; i < caso.valores.size(); ++i)
        serie.emplace_back(QStringLiteral("2026-%1").arg(i, 4, 10, QLatin1Char('0')), caso.valores[i]);
    std::unique_ptr<QChart> grafico(caso.lineas ? crear_grafico_lineas(serie, "t", "x", "y", true)
                                                : crear_grafico_barras(serie, "t", "x", "y"));
    auto* eje = qobject_cast<QValueAxis*>(grafico->axes(Qt::Vertical).value(0));
    ASSERT_TRUE(eje);
    // minmax_element returns iterators that are dereferenced below, so a case needs at least one
    // value.
    const auto [menor, mayor] = std::minmax_element(caso.valores.begin(), caso.valores.end());
    EXPECT_LE(eje->min(), *menor);
    EXPECT_GE(eje->max(), *mayor);
    if (*menor >= 0) {
        EXPECT_EQ(eje->min(), 0.0);
    }
    if (*mayor <= 0) {
        EXPECT_EQ(eje->max(), 0.0);
    }
    if (*menor < 0 && *mayor > 0) {
        EXPECT_LT(eje->min(), 0.0);
        EXPECT_GT(eje->max(), 0.0);
    }
}

// 62 different values between 1 and 75, jumping up and down: 1, 38, 75, 37 and so on. 37 and 75
// share no factor, so none repeats. The value nearest to zero is 1, so an axis fitted tightly to
// the data would not touch zero. A signo of -1 mirrors the series.
std::vector<double> sesenta_y_dos_dias(double signo) {
    std::vector<double> v;
    for (int i = 0; i < 62; ++i) v.push_back(signo * (1 + (i * 37) % 75));
    return v;
}

INSTANTIATE_TEST_SUITE_P(Graficos, EjeDeValores,
                         ::testing::Values(CasoEje{"lineas_positivas", true, sesenta_y_dos_dias(1)},
                                           CasoEje{"lineas_negativas", true, sesenta_y_dos_dias(-1)},
                                           CasoEje{"lineas_mixtas", true, {-5, 12, 40}},
                                           CasoEje{"lineas_un_punto", true, {42}},
                                           CasoEje{"barras_positivas", false, sesenta_y_dos_dias(1)},
                                           CasoEje{"barras_negativas", false, sesenta_y_dos_dias(-1)},
                                           CasoEje{"barras_mixtas", false, {-5, 12, 40}}),
                         [](const ::testing::TestParamInfo<CasoEje>& info) {
                             // GoogleTest builds the test name from this, so each nombre must be
                             // unique and made of letters, digits and underscores.
                             return std::string(info.param.nombre);
                         });

}  // namespace
