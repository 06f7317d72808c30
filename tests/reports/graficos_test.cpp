#include "reports/graficos.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QScreen>
#include <memory>

#include "apoyo/apoyo.h"
#include "reports/reportes.h"
#include "store/permisos.h"

namespace {

void insertar_venta(const QString& producto, double total, const QString& fecha, const QString& usuario) {
    ejecutar_sql(QStringLiteral(
                     "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, "
                     "tipo_comprobante, numero_comprobante) VALUES ('%1', %2, 1, %2, %3, %4, 'NINGUNO', '')")
                     .arg(producto, QString::number(total, 'g', 17),
                          fecha.isNull() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(fecha),
                          usuario.isNull() ? QStringLiteral("NULL") : QStringLiteral("'%1'").arg(usuario)));
}

QList<QWidget*> ventanas_de_grafico() {
    QList<QWidget*> ventanas;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ventana_grafico")) ventanas << w;
    return ventanas;
}

QChart* grafico_de(QWidget* ventana) {
    return ventana->findChild<QChartView*>(QStringLiteral("vista_grafico"))->chart();
}

QStringList categorias(QChart* grafico) {
    auto* eje = qobject_cast<QBarCategoryAxis*>(grafico->axes(Qt::Horizontal).value(0));
    return eje ? eje->categories() : QStringList{QStringLiteral("sin eje de categorías")};
}

// The category labels drawn under the horizontal axis, in axis order, once the window is laid out.
std::vector<QGraphicsSimpleTextItem*> etiquetas_del_eje(QChart* grafico, const char* clase) {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    std::vector<QGraphicsSimpleTextItem*> etiquetas;
    for (QGraphicsItem* item : grafico->childItems())
        if (item->data(0).toString() == QLatin1String(clase))
            etiquetas.push_back(static_cast<QGraphicsSimpleTextItem*>(item));
    return etiquetas;
}

QRectF caja(const QGraphicsItem* item) { return item->mapRectToParent(item->boundingRect()); }

class Graficos : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        insertar_usuario(
            QStringLiteral("admin"), QStringLiteral("clave"), QStringLiteral("Administrador"),
            escribir_permisos({{QStringLiteral("reportes"), true}, {QStringLiteral("graficos"), true}}));
        ventana.reset(ventana_graficos(QStringLiteral("admin")));
        ASSERT_TRUE(ventana);
    }
    void TearDown() override {
        qDeleteAll(ventanas_de_grafico());
        ventana.reset();
        PruebaConBase::TearDown();
    }
    void pulsar(const char* boton) { ventana->findChild<QPushButton*>(QLatin1String(boton))->click(); }

    std::unique_ptr<QWidget> ventana;
};

const char* const BOTONES[] = {"boton_barras", "boton_circular", "boton_lineas", "boton_acumulado",
                               "boton_por_usuario"};

TEST_F(Graficos, SinVentasNingunGrafico) {
    EXPECT_EQ(ventana->size(), QSize(320, 540));
    for (const char* boton : BOTONES) {
        SCOPED_TRACE(boton);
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

TEST_F(Graficos, ConjuntosAgrupadosEnOrdenDeBytes) {
    insertar_venta(QStringLiteral("apple"), 1.5, QStringLiteral("2026-03-10"), QStringLiteral("luis"));
    insertar_venta(QStringLiteral("Ábaco"), 2, QStringLiteral("2026-03-01"), QStringLiteral("Ana"));
    insertar_venta(QStringLiteral("Zeta"), 4, QStringLiteral(""), QStringLiteral("luis"));
    insertar_venta(QStringLiteral("apple"), 2.5, QStringLiteral("2026-03-10"), QString());
    const SerieVentas productos = {{"Zeta", 4.0}, {"apple", 4.0}, {"Ábaco", 2.0}};
    EXPECT_EQ(obtener_ventas_por_producto(), productos);
    const SerieVentas dias = {{"2026-03-01", 2.0}, {"2026-03-10", 4.0}};
    EXPECT_EQ(obtener_ventas_por_fecha(), dias);
    const SerieVentas usuarios = {{"Ana", 2.0}, {"luis", 5.5}};
    EXPECT_EQ(obtener_ventas_por_usuario(), usuarios);
    const SerieVentas acumulada = {{"a", 10.0}, {"b", 15.0}, {"c", 35.0}};
    EXPECT_EQ(acumular({{"a", 10.0}, {"b", 5.0}, {"c", 20.0}}), acumulada);
}

TEST_F(Graficos, BarrasPorProductoCadaPulsacionUnaVentana) {
    insertar_venta(QStringLiteral("apple"), 1.5, QStringLiteral("2026-03-10"), QStringLiteral("luis"));
    insertar_venta(QStringLiteral("Zeta"), 4, QStringLiteral("2026-03-10"), QStringLiteral("luis"));
    insertar_venta(QStringLiteral("apple"), 2.5, QStringLiteral("2026-03-11"), QStringLiteral("luis"));
    insertar_venta(QStringLiteral(""), 1, QStringLiteral("2026-03-11"), QStringLiteral("luis"));
    pulsar("boton_barras");
    pulsar("boton_barras");
    dialogos_guion.esperar_ninguno();
    const auto ventanas = ventanas_de_grafico();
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
    // 8 x 5 inches at the screen's resolution.
    const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchX();
    EXPECT_EQ(ventanas[0]->width(), qRound(8 * dpi));
    EXPECT_FALSE(ventanas[0]->isModal());
}

// Many names turned 45 degrees: each bar keeps its label, the right end of the text at the bar, all
// of it inside the figure and above the axis title; a name too long for the figure is shortened.
TEST_F(Graficos, BarrasMuestranCadaEtiquetaAlineadaALaDerecha) {
    const QString largo = QStringLiteral(
        "Café de grano tostado medio, origen Colombia, bolsa de un kilogramo, "
        "edición especial de temporada");
    QStringList nombres{largo};
    for (int i = 0; i < 14; ++i)
        nombres << QStringLiteral("Producto número %1").arg(i, 2, 10, QLatin1Char('0'));
    for (const QString& n : nombres)
        insertar_venta(n, 3, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    pulsar("boton_barras");
    ASSERT_EQ(ventanas_de_grafico().size(), 1);
    QChart* grafico = grafico_de(ventanas_de_grafico()[0]);
    const auto etiquetas = etiquetas_del_eje(grafico, "etiqueta_categoria");
    const QStringList esperadas = categorias(grafico);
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
        const QRectF c = caja(e);
        EXPECT_TRUE(figura.contains(c));
        EXPECT_GE(c.top(), area.bottom());
        EXPECT_LE(c.bottom(), caja(titulo[0]).top());
        const qreal centro_barra = grafico->mapToPosition(QPointF(static_cast<qreal>(i), 0), barras).x();
        EXPECT_NEAR(c.right(), centro_barra, 1.0);
        if (esperadas[static_cast<qsizetype>(i)] == largo) {
            EXPECT_TRUE(e->text().endsWith(QChar(0x2026)));
            EXPECT_EQ(e->toolTip(), largo);
        } else {
            EXPECT_EQ(e->text(), esperadas[static_cast<qsizetype>(i)]);
        }
    }
    EXPECT_TRUE(figura.contains(caja(titulo[0])));
}

TEST_F(Graficos, LineasPorDiaSinHuecosYAcumulado) {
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
        const bool acumulado = grafico->title() == QLatin1String("Ventas Acumuladas");
        EXPECT_EQ(grafico->title(),
                  acumulado ? QStringLiteral("Ventas Acumuladas") : QStringLiteral("Ventas por Fecha"));
        EXPECT_EQ(categorias(grafico), (QStringList{"2026-03-01", "2026-03-10", "2026-03-31"}));
        // Evenly spaced points, one per day with sales.
        const QList<QPointF> esperados =
            acumulado ? QList<QPointF>{{0, 10}, {1, 15}, {2, 35}} : QList<QPointF>{{0, 10}, {1, 5}, {2, 20}};
        EXPECT_EQ(linea->points(), esperados);
        EXPECT_EQ(linea->pointsVisible(), !acumulado);
        // Day labels are centred under their points.
        const auto etiquetas = etiquetas_del_eje(grafico, "etiqueta_categoria");
        ASSERT_EQ(etiquetas.size(), 3u);
        for (std::size_t p = 0; p < etiquetas.size(); ++p) {
            EXPECT_TRUE(grafico->rect().contains(caja(etiquetas[p])));
            EXPECT_NEAR(caja(etiquetas[p]).center().x(),
                        grafico->mapToPosition(linea->at(static_cast<qsizetype>(p)), linea).x(), 1.0);
        }
    }
}

TEST_F(Graficos, CircularConPorcentajes) {
    for (const char* p : {"Uno", "Dos", "Tres"})
        insertar_venta(QString::fromLatin1(p), 1, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    pulsar("boton_circular");
    const auto ventanas = ventanas_de_grafico();
    ASSERT_EQ(ventanas.size(), 1);
    QChart* grafico = grafico_de(ventanas[0]);
    EXPECT_EQ(grafico->title(), QStringLiteral("Participación de Ventas por Producto"));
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
    EXPECT_EQ(nombres->pieEndAngle(), -360.0);
    EXPECT_EQ(ventanas[0]->width(), ventanas[0]->height());
}

TEST_F(Graficos, CircularConTotalesNegativosEsUnError) {
    insertar_venta(QStringLiteral("Pan"), 5, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    insertar_venta(QStringLiteral("Devolución"), -2, QStringLiteral("2026-03-01"), QStringLiteral("ana"));
    pulsar("boton_circular");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_EQ(dialogos_guion.mensajes[0].tipo, TipoMensaje::Error);
    EXPECT_TRUE(
        dialogos_guion.mensajes[0].texto.startsWith(QStringLiteral("No se pudo generar el gráfico.\n\n")));
    EXPECT_TRUE(ventanas_de_grafico().isEmpty());
    // The bars draw negative totals below zero.
    dialogos_guion.limpiar();
    pulsar("boton_barras");
    dialogos_guion.esperar_ninguno();
    EXPECT_EQ(ventanas_de_grafico().size(), 1);
}

TEST_F(Graficos, PorUsuarioYFalloDeBase) {
    insertar_venta(QStringLiteral("Pan"), 5, QStringLiteral("2026-03-01"), QStringLiteral("luis"));
    insertar_venta(QStringLiteral("Pan"), 3, QStringLiteral("2026-03-01"), QStringLiteral("Ana"));
    pulsar("boton_por_usuario");
    ASSERT_EQ(ventanas_de_grafico().size(), 1);
    QChart* grafico = grafico_de(ventanas_de_grafico()[0]);
    EXPECT_EQ(grafico->title(), QStringLiteral("Ventas Totales por Usuario"));
    EXPECT_EQ(categorias(grafico), (QStringList{"Ana", "luis"}));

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
    insertar_usuario(
        QStringLiteral("cajero"), QStringLiteral("clave"), QStringLiteral("Cajero"),
        escribir_permisos({{QStringLiteral("reportes"), true}, {QStringLiteral("graficos"), false}}));
    std::unique_ptr<QWidget> reportes(ventana_reportes(QStringLiteral("cajero")));
    ASSERT_TRUE(reportes);
    reportes->findChild<QPushButton*>(QStringLiteral("boton_graficos"))->click();
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, TITULO_PERMISO_DENEGADO,
                                 QStringLiteral("Gráficos de venta no está habilitado. El administrador debe "
                                                "habilitar esta opción en Usuarios."));
}

}  // namespace
