// Reports window, chart choice and a few charts over seeded sales.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QAction>
#include <QApplication>
#ifdef QUENTARO_CON_GRAFICOS
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#endif
#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextStream>

#include "galeria.h"
#include "reports/graficos.h"
#include "reports/reportes.h"
#include "store/configuracion.h"
#include "store/database.h"

namespace {

// Fills the sales table with a repeatable pattern of receipts and registers the builders of the
// reports window, the chart choice and the individual charts. Each chart builder seeds first, then
// queries the sales, makes a chart and opens it with the shop's currency format. A static flag
// keeps the seeding to once per process, so the chart builders don't depend on which of them runs
// first. The last two builders also drive the windows with synthetic input and save files in the
// gallery's folder.
void sembrar_ventas() {
    static bool sembrado = false;
    if (sembrado) return;
    sembrado = true;
    SQLite::Database db = conectar_db();
    // One transaction for the whole set: if an insert throws, SQLiteCpp rolls back on destruction
    // and no partial month is left.
    SQLite::Transaction transaccion(db);
    SQLite::Statement insertar(
        db,
        "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, "
        "tipo_comprobante, numero_comprobante) VALUES (?, ?, ?, ?, ?, ?, 'BOLETA', ?)");
    const char* productos[] = {"Pan de molde", "Leche entera 1L", "Café molido", "Azúcar rubia",
                               "Arroz extra",  "Aceite vegetal",  "Huevos x12",  "Yogur"};
    // Paired by index with the product names above, so both arrays need the same eight entries.
    const double precios[] = {2.5, 4.2, 12.9, 3.8, 4.5, 9.9, 11.0, 2.2};
    const char* usuarios[] = {"admin", "cajero"};
    int numero = 1;
    for (int dia = 1; dia <= 12; ++dia) {
        if (dia == 5 || dia == 9) continue;  // days without sales
        for (int p = 0; p < 8; ++p) {
            // Leaves out two or three products a day, so the bars and days differ: day 1 skips
            // products 2 and 5, day 2 skips 1, 4 and 7.
            if ((dia + p) % 3 == 0) continue;
            // Between 1 and 6 units. Day 1, product 0 gives 1 + 7 % 6 = 2 units, so its total is
            // 2.5 * 2 = 5.
            const int cantidad = 1 + (dia * 7 + p * 3) % 6;
            insertar.bind(1, productos[p]);
            insertar.bind(2, precios[p]);
            insertar.bind(3, cantidad);
            insertar.bind(4, precios[p] * cantidad);
            // The day is padded to two digits, so day 1 becomes 2026-03-01 and dates sort
            // correctly as text.
            insertar.bind(5, QStringLiteral("2026-03-%1").arg(dia, 2, 10, QLatin1Char('0')).toStdString());
            insertar.bind(6, usuarios[(dia + p) % 2]);
            // The number advances only for inserted rows, so skipped products leave no gaps in the
            // receipts.
            insertar.bind(7, QStringLiteral("B001-%1").arg(numero++, 8, 10, QLatin1Char('0')).toStdString());
            insertar.exec();
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            insertar.reset();
        }
    }
    transaccion.commit();
}

// Reads the configuration on every call, so a chart follows the country stored at the moment it is
// built.
FormatoMoneda moneda_tienda() { return obtener_formato_moneda(cargar_configuracion().pais); }

const bool r1 =
    registrar_ventana("ventana_reportes", 70, [] { return ventana_reportes(USUARIO_ADMIN_GALERIA); });
const bool r2 =
    registrar_ventana("ventana_graficos", 71, [] { return ventana_graficos(USUARIO_ADMIN_GALERIA); });
#ifdef QUENTARO_CON_GRAFICOS
const bool r3 = registrar_ventana("grafico_barras", 72, [] {
    sembrar_ventas();
    return mostrar_grafico(
        crear_grafico_barras(obtener_ventas_por_producto(), QStringLiteral("Ventas Totales por Producto"),
                             QStringLiteral("Producto"), QStringLiteral("Total Vendido")),
        8, 5, moneda_tienda());
});
const bool r4 = registrar_ventana("grafico_circular", 73, [] {
    sembrar_ventas();
    return mostrar_grafico(crear_grafico_circular(obtener_ventas_por_producto(),
                                                  QStringLiteral("Participación de Ventas por Producto")),
                           7, 7, moneda_tienda());
});
const bool r5 = registrar_ventana("grafico_lineas", 74, [] {
    sembrar_ventas();
    return mostrar_grafico(
        crear_grafico_lineas(obtener_ventas_por_fecha(), QStringLiteral("Ventas por Fecha"),
                             QStringLiteral("Fecha"), QStringLiteral("Total Vendido"), true),
        8, 5, moneda_tienda());
});
const bool r6 = registrar_ventana("grafico_acumulado", 75, [] {
    sembrar_ventas();
    return mostrar_grafico(
        crear_grafico_lineas(acumular(obtener_ventas_por_fecha()), QStringLiteral("Ventas Acumuladas"),
                             QStringLiteral("Fecha"), QStringLiteral("Total Acumulado"), false),
        8, 5, moneda_tienda());
});
const bool r7 = registrar_ventana("grafico_por_usuario", 76, [] {
    sembrar_ventas();
    return mostrar_grafico(
        crear_grafico_barras(obtener_ventas_por_usuario(), QStringLiteral("Ventas Totales por Usuario"),
                             QStringLiteral("Usuario"), QStringLiteral("Total Vendido")),
        8, 5, moneda_tienda());
});

// The bar chart with the pointer resting on a bar: the status line under the figure tells its value.
const bool r8 = registrar_ventana("grafico_barras_valor", 77, [] {
    sembrar_ventas();
    QWidget* ventana = mostrar_grafico(
        crear_grafico_barras(obtener_ventas_por_producto(), QStringLiteral("Ventas Totales por Producto"),
                             QStringLiteral("Producto"), QStringLiteral("Total Vendido")),
        8, 5, moneda_tienda());
    // Lets pending layout work finish first, because the positions mapped below depend on the
    // chart's final geometry.
    QApplication::processEvents();
    auto* vista = ventana->findChild<QChartView*>(QStringLiteral("vista_grafico"));
    QChart* grafico = vista->chart();
    // value(0) gives null for a chart without series, and the cast gives null for another kind of
    // series; the test below covers both.
    auto* barras = qobject_cast<QBarSeries*>(grafico->series().value(0));
    // At least three bars are needed because index 2 is read, and a single set means the bar is
    // centred on its category.
    if (barras && barras->barSets().size() == 1 && barras->barSets()[0]->count() > 2) {
        // Category 2 on the x axis at half the bar's value lies inside the third bar: a value of
        // 40 gives the point (2, 20). It then goes from chart to scene to view coordinates, which
        // is what a mouse event on the viewport carries.
        const QPointF sobre = grafico->mapToPosition(QPointF(2, barras->barSets()[0]->at(2) / 2), barras);
        const QPointF punto = vista->mapFromScene(grafico->mapToScene(sobre));
        QMouseEvent movimiento(QEvent::MouseMove, punto, vista->viewport()->mapToGlobal(punto), Qt::NoButton,
                               Qt::NoButton, Qt::NoModifier);
        // Sent to the viewport, where a graphics view receives its mouse events. sendEvent
        // delivers at once and takes no ownership, so the event can live on the stack.
        QApplication::sendEvent(vista->viewport(), &movimiento);
    }
    // The figure saved as vectors, to look at beside the window.
    for (const char* extension : {"svg", "pdf"})
        guardar_grafico(
            vista,
            QDir(carpeta_galeria()).filePath(QStringLiteral("grafico_barras_guardado.%1").arg(extension)));
    return ventana;
});

// The five charts opened from the choice window's buttons, as a user does, each saved beside the
// gallery as "desde_ventana_<button>.png"; the bar chart is then saved through its toolbar's save
// button as PNG and as PDF ("guardado_desde_barra.png", ".pdf").
const bool r9 = registrar_ventana("graficos_desde_ventana", 78, [] {
    sembrar_ventas();
    QWidget* eleccion = ventana_graficos(USUARIO_ADMIN_GALERIA);
    if (!eleccion) return eleccion;
    const QDir carpeta(carpeta_galeria());
    for (const char* boton : {"boton_barras", "boton_circular", "boton_lineas", "boton_acumulado",
                              "boton_por_usuario"}) {
        auto* pulsador = eleccion->findChild<QPushButton*>(QString::fromLatin1(boton));
        if (!pulsador) continue;
        // Taken again before each click, so that the window the click opens can be told from those
        // already there.
        const QWidgetList antes = QApplication::topLevelWidgets();
        pulsador->click();
        QApplication::processEvents();
        // topLevelWidgets returns a copy of the list, so closing a window inside the loop doesn't
        // disturb the iteration.
        for (QWidget* ventana : QApplication::topLevelWidgets()) {
            if (antes.contains(ventana) || ventana->objectName() != QLatin1String("ventana_grafico")) continue;
            const QString imagen = carpeta.filePath(QStringLiteral("desde_ventana_%1.png").arg(QLatin1String(boton)));
            ventana->grab().save(imagen);
            QTextStream(stdout) << imagen << "\n";
            if (qstrcmp(boton, "boton_barras") == 0) {
                auto* guardar = ventana->findChild<QAction*>(QStringLiteral("accion_guardar"));
                // Two prepared answers for the two triggers below, one path each; the empty list
                // afterwards removes them so that later saves don't find them.
                responder_guardar_con({carpeta.filePath(QStringLiteral("guardado_desde_barra.png")),
                                       carpeta.filePath(QStringLiteral("guardado_desde_barra.pdf"))});
                // The null test is in the condition, so a window without the save action triggers
                // nothing.
                for (int vez = 0; guardar && vez < 2; ++vez) guardar->trigger();
                responder_guardar_con({});
            }
            // Closed before the next button is pressed, so the charts don't pile up on screen.
            ventana->close();
        }
        QApplication::processEvents();
    }
    return eleccion;
});
#endif

}  // namespace
