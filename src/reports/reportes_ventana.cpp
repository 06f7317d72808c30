// The reports window: the two workbooks and the charts, each behind its permission.
#include "reports/reportes_ventana.h"

#include <QDir>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "reports/botonera.h"
#include "reports/graficos.h"
#include "reports/reportes.h"
#include "store/errores.h"
#include "store/permisos.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/permiso_ventana.h"
#include "ui/sistema.h"
#include "ui/trabajo_largo.h"

namespace {

// Runs one report behind its permission, with the shared failure and success messages.
void ejecutar_reporte(QWidget* ventana, const QString& usuario, const QString& clave,
                      const std::function<QString(const QString&, const QDateTime&, Avance*)>& generar) {
    QString archivo;
    try {
        // The permission is read from the file too: a file that cannot be read ends here as well.
        if (rechazar_sin_permiso(ventana, usuario, clave)) return;
    } catch (const std::exception& e) {
        mostrar_error(ventana, QStringLiteral("Error"),
                      QStringLiteral("No se pudo generar el reporte.\n\n%1").arg(texto_error(e)));
        return;
    }
    const QString carpeta = QDir::currentPath();
    const QDateTime momento = sistema().ahora();
    const ResultadoTrabajo resultado =
        ejecutar_con_progreso(ventana, QStringLiteral("Generando el reporte…"), true,
                              [&](Avance& avance) { archivo = generar(carpeta, momento, &avance); });
    if (resultado.estado == ResultadoTrabajo::Estado::Fallido) {
        mostrar_error(
            ventana, QStringLiteral("Error"),
            QStringLiteral("No se pudo generar el reporte.\n\n%1").arg(texto_error(resultado.fallo)));
        return;
    }
    // Cancelled, nothing was written; refused, the user was told why.
    if (resultado.estado != ResultadoTrabajo::Estado::Terminado) return;
    mostrar_info(ventana, QStringLiteral("Reporte generado"),
                 QStringLiteral("Archivo Excel creado correctamente:\n%1").arg(archivo));
}

}  // namespace

VentanaReportes::VentanaReportes(const QString& usuario_actual)
    : VentanaBase(QStringLiteral("📊 REPORTES DE VENTA"), 320, 374, nullptr), usuario_actual_(usuario_actual) {
    setObjectName(QStringLiteral("ventana_reportes"));
    auto* disposicion = new QVBoxLayout(cuerpo());
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->setSpacing(0);

    agregar_columna_botones(this, cuerpo(), disposicion,
                            {{"boton_resumido", QStringLiteral("📄 Reporte resumido"), COLOR_BOTON, 30, 10,
                              [this] { reporte_ventas_excel(); }},
                             {"boton_detallado", QStringLiteral("📝 Reporte detallado"), COLOR_CONFIRMAR, 10,
                              10, [this] { reporte_detallado_excel(); }},
                             {"boton_graficos", QStringLiteral("📊 Gráficos de ventas"), COLOR_CONFIRMAR, 10,
                              10, [this] { grafico_ventas(); }},
                             {"boton_cerrar", QStringLiteral("❌ Cerrar"), COLOR_PELIGRO, 20, 20, nullptr}});
    disposicion->addStretch(1);
}

void VentanaReportes::reporte_ventas_excel() {
    ejecutar_reporte(this, usuario_actual_, QStringLiteral("reporte_resumido"), generar_reporte_resumido);
}

void VentanaReportes::reporte_detallado_excel() {
    ejecutar_reporte(this, usuario_actual_, QStringLiteral("reporte_detallado"), generar_reporte_detallado);
}

void VentanaReportes::grafico_ventas() {
    leer_o_avisar(this, [this] { ventana_graficos(usuario_actual_); });
}

QWidget* permiso_reportes(const QString& usuario) { return ventana_reportes(usuario); }

QWidget* ventana_reportes(const QString& usuario_actual) {
    return abrir_con_permiso(usuario_actual, QStringLiteral("reportes"),
                             [&] { return new VentanaReportes(usuario_actual); });
}
