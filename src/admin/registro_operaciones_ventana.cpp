/*
 * Shows the operations log in a filterable table and exports the rows on display.
 * ventana_registro_operaciones checks the user, builds the window, loads it and only then shows
 * it. Each read takes its conditions from the widgets through filtro() and ends in mostrar(),
 * which replaces both the kept rows and the table. The export works from those kept rows and does
 * not read the store again.
 */
#include "admin/registro_operaciones_ventana.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "admin/registro_exportar.h"
#include "store/almacen.h"
#include "store/errores.h"
#include "store/permisos.h"
#include "store/registro_operaciones.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"
#include "ui/sistema.h"

namespace {

// `filas_` and `modelo_` hold the same rows in the same order; mostrar() is the one place that
// changes them, which keeps the export equal to the table.
class VentanaRegistro : public VentanaBase {
public:
    // Builds the widgets without touching the store: the user list and the table stay empty until
    // cargar() runs.
    VentanaRegistro() : VentanaBase(QStringLiteral("📜 REGISTRO DE OPERACIONES"), 980, 640) {
        setObjectName(QStringLiteral("ventana_registro"));
        auto* columna = new QVBoxLayout(cuerpo());
        columna->setContentsMargins(20, 12, 20, 16);
        auto* filtros = new QHBoxLayout;
        const QDate hoy = sistema().ahora().date();
        // Six days back plus today makes seven calendar days: on the 10th, the range runs from the
        // 4th to the 10th.
        desde_ = fecha(QStringLiteral("fecha_desde"), hoy.addDays(-6));
        hasta_ = fecha(QStringLiteral("fecha_hasta"), hoy);
        usuario_ = new QComboBox(cuerpo());
        usuario_->setObjectName(QStringLiteral("combo_usuario"));
        accion_ = new QComboBox(cuerpo());
        accion_->setObjectName(QStringLiteral("combo_accion"));
        // The visible text is for the user, the item's data for the filter: "Todas" carries an
        // empty string, the others their action code.
        accion_->addItem(QStringLiteral("Todas"), QString());
        for (const QString& codigo : acciones_registro()) accion_->addItem(texto_accion(codigo), codigo);
        // Spelling out the pair's type in the first entry fixes it for the whole list; the texts
        // go through fromUtf8 because "Acción" is not plain ASCII.
        for (auto [texto, control] : {std::pair<const char*, QWidget*>{"Desde:", desde_}, {"Hasta:", hasta_},
                                      {"Usuario:", usuario_}, {"Acción:", accion_}}) {
            filtros->addWidget(crear_etiqueta(cuerpo(), QString::fromUtf8(texto)));
            filtros->addWidget(control);
        }
        auto* filtrar = crear_boton(cuerpo(), QStringLiteral("🔍 Filtrar"), FONT_BOTON());
        filtrar->setObjectName(QStringLiteral("boton_filtrar"));
        filtros->addWidget(filtrar);
        filtros->addStretch(1);
        columna->addLayout(filtros);

        // Seven columns against the spreadsheet's eight: the operation's id is exported but not
        // shown here.
        modelo_ = new QStandardItemModel(0, 7, this);
        modelo_->setHorizontalHeaderLabels({QStringLiteral("Fecha y hora"), QStringLiteral("Caja"),
                                            QStringLiteral("Usuario"), QStringLiteral("Acción"),
                                            QStringLiteral("Comprobante"), QStringLiteral("Motivo"),
                                            QStringLiteral("Valores")});
        tabla_ = new QTableView(cuerpo());
        tabla_->setObjectName(QStringLiteral("tabla_registro"));
        tabla_->setModel(modelo_);
        tabla_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tabla_->setSelectionBehavior(QAbstractItemView::SelectRows);
        tabla_->verticalHeader()->hide();
        tabla_->horizontalHeader()->setStretchLastSection(true);
        columna->addWidget(tabla_, 1);

        auto* pie = new QHBoxLayout;
        resumen_ = crear_etiqueta(cuerpo(), QString());
        resumen_->setObjectName(QStringLiteral("etiqueta_resumen"));
        pie->addWidget(resumen_);
        pie->addStretch(1);
        auto* boton_exportar = crear_boton(cuerpo(), QStringLiteral("📥 Exportar a Excel"), FONT_BOTON(), COLOR_CONFIRMAR,
                                     QStringLiteral("white"));
        boton_exportar->setObjectName(QStringLiteral("boton_exportar"));
        pie->addWidget(boton_exportar);
        columna->addLayout(pie);

        connect(filtrar, &QPushButton::clicked, this, [this] { en_limite("registro", [this] { listar(); }); });
        connect(boton_exportar, &QPushButton::clicked, this,
                [this] { en_limite("registro", [this] { exportar(); }); });
    }

    // Reads the users' names for the filter and the rows; throws to the opener on a failure.
    void cargar() {
        Conexion db = abrir_almacen();
        usuario_->clear();
        // First entry of an emptied combo, so it becomes the current one and the first read below
        // runs with an empty user.
        usuario_->addItem(QStringLiteral("Todos"), QString());
        for (const QString& nombre : usuarios_en_registro(db)) usuario_->addItem(nombre, nombre);
        mostrar(leer_registro(db, filtro()));
    }

    // Reads into a local list first: when the read fails, the method returns with the previous
    // rows still in the table and in `filas_`. The user names are not read again here.
    void listar() {
        std::vector<FilaRegistro> leidas;
        if (!leer_o_avisar(this, [&] {
                Conexion db = abrir_almacen();
                leidas = leer_registro(db, filtro());
            }))
            return;
        mostrar(std::move(leidas));
    }

    // Exports what the last successful read brought. Filters changed since without pressing
    // "Filtrar" have no effect on the file.
    void exportar() {
        if (filas_.empty()) {
            mostrar_advertencia(this, QStringLiteral("Exportar"), QStringLiteral("No hay operaciones para exportar."));
            return;
        }
        const QString nombre = QStringLiteral("registro_operaciones_%1.xlsx")
                                   .arg(sistema().ahora().toString(QStringLiteral("yyyyMMdd_HHmmss")));
        QString ruta = dialogos().elegir_archivo_guardar(
            this, QStringLiteral("Exportar registro"),
            {{QStringLiteral("Libro de Excel"), {QStringLiteral("*.xlsx")}}}, QStringLiteral(".xlsx"), nombre);
        if (ruta.isEmpty()) return;
        // "registro" becomes "registro.xlsx" and "registro.XLSX" stays as it is, but
        // "registro.xls" becomes "registro.xls.xlsx".
        if (!ruta.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) ruta += QStringLiteral(".xlsx");
        try {
            // Lives only inside the try block, so it is already destroyed when either message
            // opens.
            CursorEspera espera;
            exportar_registro_xlsx(ruta, filas_);
        } catch (const std::exception& e) {
            mostrar_error(this, QStringLiteral("Error"),
                          QStringLiteral("No se pudo exportar el registro:\n%1").arg(texto_error(e)));
            return;
        }
        mostrar_info(this, QStringLiteral("Exportar"),
                     QStringLiteral("Registro exportado correctamente:\n%1").arg(ruta));
    }

private:
    QDateEdit* fecha(const QString& nombre, const QDate& dia) {
        auto* edicion = new QDateEdit(dia, cuerpo());
        edicion->setObjectName(nombre);
        edicion->setCalendarPopup(true);
        edicion->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        return edicion;
    }

    FiltroRegistro filtro() const {
        return {desde_->date(), hasta_->date(), usuario_->currentData().toString(),
                accion_->currentData().toString()};
    }

    // Takes the rows by value so that callers can move them in. The action is translated for the
    // cell only; `filas_` keeps the code, which the export translates itself.
    void mostrar(std::vector<FilaRegistro> filas) {
        filas_ = std::move(filas);
        modelo_->removeRows(0, modelo_->rowCount());
        modelo_->setRowCount(static_cast<int>(filas_.size()));
        for (int i = 0; i < static_cast<int>(filas_.size()); ++i) {
            const FilaRegistro& f = filas_[static_cast<size_t>(i)];
            const QStringList celdas{f.fecha_hora, f.caja, f.usuario, texto_accion(f.accion),
                                     f.numero_comprobante, f.motivo, f.valores};
            // The model takes ownership of each item and deletes it when the rows are removed.
            for (int c = 0; c < celdas.size(); ++c) modelo_->setItem(i, c, new QStandardItem(celdas[c]));
        }
        tabla_->resizeColumnsToContents();
        resumen_->setText(QStringLiteral("%1 operaciones").arg(filas_.size()));
    }

    QDateEdit* desde_;
    QDateEdit* hasta_;
    QComboBox* usuario_;
    QComboBox* accion_;
    QStandardItemModel* modelo_;
    QTableView* tabla_;
    QLabel* resumen_;
    // The rows on display, kept whole for the export, since the table lacks their ids.
    std::vector<FilaRegistro> filas_;
};

}  // namespace

QWidget* ventana_registro_operaciones(const QString& usuario_actual) {
    if (!es_admin(usuario_actual)) {
        mostrar_error(nullptr, QStringLiteral("Acceso denegado"),
                      QStringLiteral("Solo el administrador puede ver el registro de operaciones"));
        return nullptr;
    }
    // No parent owns the window yet, so a failed load must delete it here before the error goes on
    // to the caller. Showing comes last, so a window that could not load is never seen.
    auto* ventana = new VentanaRegistro;
    try {
        ventana->cargar();
    } catch (...) {
        delete ventana;
        throw;
    }
    ventana->show();
    return ventana;
}
