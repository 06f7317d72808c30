#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "store/configuracion.h"

class QChart;
class QChartView;
class QDate;
class QWidget;

// (label, sum of line totals) in the order the chart draws them.
using SerieVentas = std::vector<std::pair<QString, double>>;

// One grouped query each; ordered by SQLite's byte order of the label.
SerieVentas obtener_ventas_por_producto();
SerieVentas obtener_ventas_por_fecha();    // lines without a date are left out
SerieVentas obtener_ventas_por_usuario();  // lines without a user are left out
// Running totals: each label with the sum of its value and all earlier ones.
SerieVentas acumular(const SerieVentas& serie);

// Builders of the figures, not yet shown; they throw when the data cannot be drawn.
QChart* crear_grafico_barras(const SerieVentas& serie, const QString& titulo, const QString& eje_x,
                             const QString& eje_y);
QChart* crear_grafico_circular(const SerieVentas& serie, const QString& titulo);
QChart* crear_grafico_lineas(const SerieVentas& serie, const QString& titulo, const QString& eje_x,
                             const QString& eje_y, bool marcadores);
// Lays the category names out again after the visible part of the axes changed (zoom, pan).
void recolocar_etiquetas(QChart* grafico);

// Shows the chart in a window of its own: a toolbar (save, zoom, pan, original view) above the
// figure, sized in inches at the screen's resolution, and a status line under it that tells the
// value under the pointer in the shop's currency format.
QWidget* mostrar_grafico(QChart* grafico, double ancho_pulgadas, double alto_pulgadas,
                         const FormatoMoneda& formato);

// Default name offered when saving a chart: its title in lower case without accents, words joined
// by "_", then the day: "ventas_por_fecha_20261215.png".
QString nombre_imagen_grafico(const QString& titulo, const QDate& dia);

// Writes what the figure shows as PNG (at its size times the screen's scale), SVG or PDF (vectors,
// texts as text), chosen by the path's extension; throws with the reason when it cannot.
void guardar_grafico(QChartView* vista, const QString& ruta);

// The chart choice window, behind the "graficos" flag of the user; nullptr when refused.
QWidget* ventana_graficos(const QString& usuario_actual);
