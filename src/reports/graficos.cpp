#include "reports/graficos.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "reports/botonera.h"
#include "store/almacen.h"
#include "store/configuracion.h"
#include "store/errores.h"
#include "store/numeros.h"
#include "store/permisos.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"
#include "ui/sistema.h"

namespace {

// Labels group and sort by their bytes on both engines (the server's text columns are COLLATE "C");
// a date is grouped as the text it was stored as.
const Sql SQL_POR_PRODUCTO{"SELECT producto, SUM(total) FROM ventas GROUP BY producto ORDER BY producto"};
const Sql SQL_POR_FECHA{
    "SELECT fecha, SUM(total) FROM ventas WHERE fecha IS NOT NULL AND fecha <> '' GROUP BY fecha ORDER BY "
    "fecha"};
const Sql SQL_POR_USUARIO{
    "SELECT usuario, SUM(total) FROM ventas WHERE usuario IS NOT NULL AND usuario <> '' "
    "GROUP BY usuario ORDER BY usuario"};

SerieVentas leer_serie(const Sql& sql) {
    Conexion db = abrir_almacen();
    // A series by product has a point per product: read in batches on the server.
    Transaccion lectura(db, Transaccion::Modo::Lectura);
    Sentencia consulta = db.preparar_por_lotes(sql);
    SerieVentas serie;
    while (consulta.paso()) serie.emplace_back(consulta.qtexto(0), sin_ruido(consulta.real(1)));
    return serie;
}
}  // namespace

SerieVentas obtener_ventas_por_producto() { return leer_serie(SQL_POR_PRODUCTO); }
SerieVentas obtener_ventas_por_fecha() { return leer_serie(SQL_POR_FECHA); }
SerieVentas obtener_ventas_por_usuario() { return leer_serie(SQL_POR_USUARIO); }

SerieVentas acumular(const SerieVentas& serie) {
    SerieVentas acumulada;
    acumulada.reserve(serie.size());
    SumaImportes suma;
    for (const auto& [etiqueta, valor] : serie) {
        suma.sumar(valor);
        acumulada.emplace_back(etiqueta, suma.valor());
    }
    return acumulada;
}
namespace {

// The frame every chart button shares: read, refuse an empty set, draw, show; any failure is reported.
void dibujar(QWidget* ventana, const std::function<SerieVentas()>& leer,
             const std::function<QChart*(const SerieVentas&)>& crear, double ancho, double alto) {
    try {
        std::optional<CursorEspera> espera(std::in_place);
        const SerieVentas serie = leer();
        if (serie.empty()) {
            espera.reset();
            mostrar_info(ventana, QStringLiteral("Sin ventas"),
                         QStringLiteral("No hay ventas registradas para graficar."));
            return;
        }
        const FormatoMoneda formato = obtener_formato_moneda(cargar_configuracion().pais);
        mostrar_grafico(crear(serie), ancho, alto, formato);
    } catch (const std::exception& e) {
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
    disposicion->addStretch(1);
}

void VentanaGraficos::grafico_barras() {
    dibujar(
        this, obtener_ventas_por_producto,
        [](const SerieVentas& s) {
            return crear_grafico_barras(s, QStringLiteral("Ventas Totales por Producto"),
                                        QStringLiteral("Producto"), QStringLiteral("Total Vendido"));
        },
        8, 5);
}

void VentanaGraficos::grafico_circular() {
    dibujar(
        this, obtener_ventas_por_producto,
        [](const SerieVentas& s) {
            return crear_grafico_circular(s, QStringLiteral("Participación de Ventas por Producto"));
        },
        7, 7);
}

void VentanaGraficos::grafico_lineas() {
    dibujar(
        this, obtener_ventas_por_fecha,
        [](const SerieVentas& s) {
            return crear_grafico_lineas(s, QStringLiteral("Ventas por Fecha"), QStringLiteral("Fecha"),
                                        QStringLiteral("Total Vendido"), true);
        },
        8, 5);
}

void VentanaGraficos::grafico_acumulado() {
    dibujar(
        this, obtener_ventas_por_fecha,
        [](const SerieVentas& s) {
            return crear_grafico_lineas(acumular(s), QStringLiteral("Ventas Acumuladas"),
                                        QStringLiteral("Fecha"), QStringLiteral("Total Acumulado"), false);
        },
        8, 5);
}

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
    if (!permiso_habilitado(usuario_actual, QStringLiteral("graficos"))) {
        mostrar_advertencia(nullptr, TITULO_PERMISO_DENEGADO,
                            texto_permiso_denegado(QStringLiteral("graficos")));
        return nullptr;
    }
    auto* ventana = new VentanaGraficos;
    ventana->show();
    return ventana;
}
