#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "ui/estilo.h"

class QChart;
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
// Shows the chart in a window of its own, sized in inches at the screen's resolution.
QWidget* mostrar_grafico(QChart* grafico, double ancho_pulgadas, double alto_pulgadas);

// The chart choice window, behind the "graficos" flag of the user; nullptr when refused.
QWidget* ventana_graficos(const QString& usuario_actual);

class VentanaGraficos : public VentanaBase {
    Q_OBJECT
public:
    explicit VentanaGraficos(QWidget* padre = nullptr);

    void grafico_barras();
    void grafico_circular();
    void grafico_lineas();
    void grafico_acumulado();
    void grafico_por_usuario();
};
