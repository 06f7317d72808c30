// The reports window: the two workbooks and the charts, each behind its permission; with the
// till's control on, the till's workbook too.
#include "reports/reportes_ventana.h"

#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "reports/botonera.h"
#include "reports/graficos.h"
#include "reports/reporte_caja.h"
#include "reports/reporte_devoluciones.h"
#include "reports/reportes.h"
#include "store/ajustes_caja.h"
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
    // Filled by the job through the reference capture below, so it holds a name only when the job
    // ended as Terminado.
    QString archivo;
    try {
        // The permission is read from the file too: a file that cannot be read ends here as well.
        if (rechazar_sin_permiso(ventana, usuario, clave)) return;
    } catch (const std::exception& e) {
        mostrar_error(ventana, QStringLiteral("Error"),
                      QStringLiteral("No se pudo generar el reporte.\n\n%1").arg(texto_error(e)));
        return;
    }
    // Folder and moment are fixed before the job starts: the moment goes into the file's name, so
    // it is that of the click and not of the end of a long report.
    const QString carpeta = QDir::currentPath();
    const QDateTime momento = sistema().ahora();
    // The job's exceptions come back in the result instead of passing through here, which is why
    // the failure is tested below and not caught. The captures by reference hold because the call
    // returns only with the job's outcome.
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

// The till's button shows only with the control on; a store that cannot say leaves the window as
// it always was.
bool con_control_caja() {
    // Asked while the window is being built, so a failed read must not escape: it would keep the
    // other reports from opening as well.
    try {
        return cargar_ajustes_caja().control_caja;
    } catch (const std::exception&) {
        return false;
    }
}

constexpr int ALTO_REPORTES = 374;
constexpr int ESPACIO_BOTON_CAJA = 10;

// Height for one more button: its own height plus the space above and below it. A button 40 high
// would give 374 + 40 + 20 = 434. The constructor also takes the difference from ALTO_REPORTES as
// the room for the returns' button, so both optional buttons must keep the same font, padding and
// spacing.
int alto_reportes(bool con_caja) {
    return con_caja ? ALTO_REPORTES + tam_boton(FONT_BOTON(), 30, 2).height() + 2 * ESPACIO_BOTON_CAJA
                    : ALTO_REPORTES;
}

// The returns' button shows once a credit note exists; until then the window is as it always was.
bool con_devoluciones() {
    // A failed query counts as no credit notes: the button is left out and the window still opens.
    try {
        return hay_notas_credito();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// The setting is read once here and handed on, so the height and the button list work from the
// same answer.
VentanaReportes::VentanaReportes(const QString& usuario_actual)
    : VentanaReportes(usuario_actual, con_control_caja()) {}

// The height is settled in the base's constructor, before a button exists, so each optional button
// is counted there and added again in the body under the same condition. A new optional button
// needs both, or the column will not fit the window.
VentanaReportes::VentanaReportes(const QString& usuario_actual, bool con_caja)
    : VentanaBase(QStringLiteral("📊 REPORTES DE VENTA"), 320,
                  alto_reportes(con_caja) + (con_devoluciones() ? alto_reportes(true) - ALTO_REPORTES : 0),
                  nullptr),
      usuario_actual_(usuario_actual) {
    setObjectName(QStringLiteral("ventana_reportes"));
    auto* disposicion = new QVBoxLayout(cuerpo());
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->setSpacing(0);

    // The order of this list is the order of the column: the optional buttons are pushed after the
    // three fixed ones and before the closing one, which therefore goes in last.
    std::vector<BotonColumna> botones{{"boton_resumido", QStringLiteral("📄 Reporte resumido"), COLOR_BOTON,
                                       30, 10, [this] { reporte_ventas_excel(); }},
                                      {"boton_detallado", QStringLiteral("📝 Reporte detallado"),
                                       COLOR_CONFIRMAR, 10, 10, [this] { reporte_detallado_excel(); }},
                                      {"boton_graficos", QStringLiteral("📊 Gráficos de ventas"),
                                       COLOR_CONFIRMAR, 10, 10, [this] { grafico_ventas(); }}};
    if (con_caja)
        botones.push_back({"boton_reporte_caja", QStringLiteral("💰 Reporte de caja"), COLOR_BOTON,
                           ESPACIO_BOTON_CAJA, ESPACIO_BOTON_CAJA, [this] { reporte_caja_excel(); }});
    if (con_devoluciones())
        botones.push_back({"boton_reporte_devoluciones", QStringLiteral("↩ Reporte de devoluciones"), COLOR_BOTON,
                           ESPACIO_BOTON_CAJA, ESPACIO_BOTON_CAJA, [this] {
                               // Asks for "reportes", the same flag that opens the window, so this
                               // workbook has no permission of its own; the till's workbook does
                               // likewise.
                               ejecutar_reporte(this, usuario_actual_, QStringLiteral("reportes"),
                                                generar_reporte_devoluciones);
                           }});
    botones.push_back({"boton_cerrar", QStringLiteral("❌ Cerrar"), COLOR_PELIGRO, 20, 20, nullptr});
    agregar_columna_botones(this, cuerpo(), disposicion, botones);
    disposicion->addStretch(1);
}

void VentanaReportes::reporte_ventas_excel() {
    // The summary has its own flag besides the one that opened the window. It is checked at each
    // click, so a change of permissions counts while the window stays open.
    ejecutar_reporte(this, usuario_actual_, QStringLiteral("reporte_resumido"), generar_reporte_resumido);
}

void VentanaReportes::reporte_detallado_excel() {
    ejecutar_reporte(this, usuario_actual_, QStringLiteral("reporte_detallado"), generar_reporte_detallado);
}

void VentanaReportes::reporte_caja_excel() {
    // The dialog is found by its object name among the window's children. A second click brings
    // the open one forward instead of stacking another, so the name here and the one set below
    // must stay equal.
    if (auto* abierto = findChild<QDialog*>(QStringLiteral("dialogo_rango_caja"))) {
        abierto->raise();
        return;
    }
    // The range is asked in a dialog of the window's own; the report runs once it is accepted.
    auto* dialogo = new QDialog(this);
    dialogo->setObjectName(QStringLiteral("dialogo_rango_caja"));
    // Closing must also destroy the dialog: one merely hidden would still be a child, and the
    // search above would raise it instead of asking for a new range.
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    dialogo->setWindowTitle(QStringLiteral("Reporte de caja"));
    auto* formulario = new QFormLayout;
    // Both ends start at today by the application's clock, so accepting at once reports the
    // current day alone.
    const QDate hoy = sistema().ahora().date();
    auto* desde = new QDateEdit(hoy, dialogo);
    auto* hasta = new QDateEdit(hoy, dialogo);
    for (QDateEdit* fecha : {desde, hasta}) {
        fecha->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        fecha->setCalendarPopup(true);
    }
    desde->setObjectName(QStringLiteral("fecha_desde"));
    hasta->setObjectName(QStringLiteral("fecha_hasta"));
    formulario->addRow(QStringLiteral("Desde:"), desde);
    formulario->addRow(QStringLiteral("Hasta:"), hasta);
    auto* generar = new QPushButton(QStringLiteral("Generar"), dialogo);
    generar->setObjectName(QStringLiteral("boton_generar"));
    generar->setDefault(true);
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar"), dialogo);
    cancelar->setObjectName(QStringLiteral("boton_cancelar"));
    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(generar);
    botones->addWidget(cancelar);
    auto* disposicion = new QVBoxLayout(dialogo);
    disposicion->addLayout(formulario);
    disposicion->addLayout(botones);
    connect(cancelar, &QPushButton::clicked, dialogo, &QDialog::reject);
    // The dialog is the connection's context, so the handler goes away with it. The pointers are
    // captured by value because this method has long returned when the button is clicked.
    connect(generar, &QPushButton::clicked, dialogo, [this, dialogo, desde, hasta] {
        en_limite("boton_generar", [&] {
            const QDate inicio = desde->date();
            const QDate fin = hasta->date();
            // Equal days are a valid range of one day. From 15/03 to 14/03 is refused, and the
            // dialog stays open with its dates for the user to correct.
            if (inicio > fin) {
                mostrar_advertencia(dialogo, QStringLiteral("Reporte de caja"),
                                    QStringLiteral("La fecha «Desde» es posterior a la fecha «Hasta»."));
                return;
            }
            // The dialog closes before the work starts, leaving the window as parent of the
            // progress and of the messages. The two days were copied out first and are captured by
            // value, so the report does not depend on the fields of a dialog due for deletion.
            dialogo->accept();
            ejecutar_reporte(this, usuario_actual_, QStringLiteral("reportes"),
                             [inicio, fin](const QString& carpeta, const QDateTime& momento, Avance* avance) {
                                 return generar_reporte_caja(carpeta, momento, inicio, fin, avance);
                             });
        });
    });
    // Shows the dialog and returns at once, without waiting for an answer; hence the dialog lives
    // on the heap and the work sits in the handlers.
    dialogo->open();
}

void VentanaReportes::grafico_ventas() {
    // The charts write no workbook, so they skip ejecutar_reporte with its progress and its
    // message of success.
    leer_o_avisar(this, [this] { ventana_graficos(usuario_actual_); });
}

QWidget* permiso_reportes(const QString& usuario) { return ventana_reportes(usuario); }

QWidget* ventana_reportes(const QString& usuario_actual) {
    // The window is built inside the callback, so the permission is settled before the constructor
    // reads the store for its optional buttons.
    return abrir_con_permiso(usuario_actual, QStringLiteral("reportes"),
                             [&] { return new VentanaReportes(usuario_actual); });
}
