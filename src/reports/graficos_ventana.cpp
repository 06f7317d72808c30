// The charts window: one button per chart, each reading its series and showing its figure.
#include "reports/graficos_ventana.h"

#include <QLabel>
#include <QVBoxLayout>
#include <exception>
#include <functional>
#include <optional>

#include "reports/botonera.h"
#include "reports/graficos.h"
#include "store/configuracion.h"
#include "store/errores.h"
#include "store/permisos.h"
#include "ui/dialogos.h"
#include "ui/permiso_ventana.h"

namespace {

// The frame every chart button shares: read, refuse an empty set, draw, show; any failure is reported.
void dibujar(QWidget* ventana, const std::function<SerieVentas()>& leer,
             const std::function<QChart*(const SerieVentas&)>& crear, double ancho, double alto) {
    try {
        // Held in an optional so that it can end early, before the notice below. When something
        // throws, unwinding destroys it before the catch block opens the error message.
        std::optional<CursorEspera> espera(std::in_place);
        const SerieVentas serie = leer();
        // Without this check an empty set would give bars or lines an empty chart, while the pie
        // would fail with its message about zero totals.
        if (serie.empty()) {
            espera.reset();
            mostrar_info(ventana, QStringLiteral("Sin ventas"),
                         QStringLiteral("No hay ventas registradas para graficar."));
            return;
        }
        // Read before crear() runs: the chart comes back as a bare pointer, so a failure here must
        // not happen once it exists.
        const FormatoMoneda formato = obtener_formato_moneda(cargar_configuracion().pais);
        // The size is in inches. In a build without Qt Charts crear() throws at this point, after
        // the sales were read, and the reason reaches the user through the catch below.
        mostrar_grafico(crear(serie), ancho, alto, formato);
    } catch (const std::exception& e) {
        // The buttons call this from Qt's event loop, which exceptions must not cross, so the
        // failure ends here as a message.
        mostrar_error(ventana, QStringLiteral("Error"),
                      QStringLiteral("No se pudo generar el gráfico.\n\n%1").arg(texto_error(e)));
    }
}

}  // namespace

VentanaGraficos::VentanaGraficos(QWidget* padre)
    : VentanaBase(QStringLiteral("📊 GRÁFICOS DE VENTAS"), 320, 540, padre) {
    setObjectName(QStringLiteral("ventana_graficos"));
    auto* disposicion = new QVBoxLayout(cuerpo());
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->setSpacing(0);

    QLabel* etiqueta = crear_etiqueta(cuerpo(), QStringLiteral("Seleccione un tipo de gráfico"),
                                      fuente(QStringLiteral("Segoe UI"), 12, true));
    etiqueta->setObjectName(QStringLiteral("etiqueta_seleccion"));
    disposicion->addSpacing(15);
    disposicion->addWidget(etiqueta, 0, Qt::AlignHCenter);
    disposicion->addSpacing(15);

    // The callbacks capture this, so the buttons must not outlive the window. The closing button
    // has no chart to draw and passes a null callback.
    agregar_columna_botones(
        this, cuerpo(), disposicion,
        {{"boton_barras", QStringLiteral("📊 Barras"), COLOR_CONFIRMAR, 10, 10, [this] { grafico_barras(); }},
         {"boton_circular", QStringLiteral("🟢 Circular"), COLOR_CONFIRMAR, 10, 10,
          [this] { grafico_circular(); }},
         {"boton_lineas", QStringLiteral("📈 Líneas"), COLOR_CONFIRMAR, 10, 10, [this] { grafico_lineas(); }},
         {"boton_acumulado", QStringLiteral("💹 Acumulado"), COLOR_CONFIRMAR, 10, 10,
          [this] { grafico_acumulado(); }},
         {"boton_por_usuario", QStringLiteral("👤 Por Usuario"), COLOR_CONFIRMAR, 10, 10,
          [this] { grafico_por_usuario(); }},
         {"boton_cerrar", QStringLiteral("Cerrar"), COLOR_PELIGRO, 20, 20, nullptr}});
    // Takes up the spare height, so that the buttons stay together at the top.
    disposicion->addStretch(1);
}

// The bars follow the byte order of the product names, not the size of the totals.
void VentanaGraficos::grafico_barras() {
    dibujar(
        this, obtener_ventas_por_producto,
        [](const SerieVentas& s) {
            return crear_grafico_barras(s, QStringLiteral("Ventas Totales por Producto"),
                                        QStringLiteral("Producto"), QStringLiteral("Total Vendido"));
        },
        8, 5);
}

// One product with a negative total is enough for the builder to throw, and so are totals that add
// up to zero; dibujar() then shows the reason instead of a figure.
void VentanaGraficos::grafico_circular() {
    dibujar(
        this, obtener_ventas_por_producto,
        [](const SerieVentas& s) {
            return crear_grafico_circular(s, QStringLiteral("Participación de Ventas por Producto"));
        },
        7, 7);
}

// Points are placed by their position in the series, not by the calendar: sales on days 1, 2 and 9
// stand at 0, 1 and 2, evenly spaced.
void VentanaGraficos::grafico_lineas() {
    dibujar(
        this, obtener_ventas_por_fecha,
        [](const SerieVentas& s) {
            return crear_grafico_lineas(s, QStringLiteral("Ventas por Fecha"), QStringLiteral("Fecha"),
                                        QStringLiteral("Total Vendido"), true);
        },
        8, 5);
}

// Daily totals of 10, 5 and 20 are drawn as 10, 15 and 35. The sum follows the text order of the
// dates. Markers are off, yet a single day still gets one.
void VentanaGraficos::grafico_acumulado() {
    dibujar(
        this, obtener_ventas_por_fecha,
        [](const SerieVentas& s) {
            return crear_grafico_lineas(acumular(s), QStringLiteral("Ventas Acumuladas"),
                                        QStringLiteral("Fecha"), QStringLiteral("Total Acumulado"), false);
        },
        8, 5);
}

// Sales without a user are left out of this series, so its bars can add up to less than those by
// product.
void VentanaGraficos::grafico_por_usuario() {
    dibujar(
        this, obtener_ventas_por_usuario,
        [](const SerieVentas& s) {
            return crear_grafico_barras(s, QStringLiteral("Ventas Totales por Usuario"),
                                        QStringLiteral("Usuario"), QStringLiteral("Total Vendido"));
        },
        8, 5);
}

QWidget* ventana_graficos(const QString& usuario_actual) {
    return abrir_con_permiso(usuario_actual, QStringLiteral("graficos"), [] { return new VentanaGraficos; });
}
