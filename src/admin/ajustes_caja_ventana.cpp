/*
 * Lets the user edit the till settings and the ordered list of payment methods in a modal dialog,
 * without storing anything itself. editar_ajustes_caja passes the current values in, and they live
 * in the check boxes and the table model until the dialog ends. Adding, moving and resetting read
 * the list out of the model, or take a new one, and rebuild the rows through poner_medios.
 * Accepting first validates the list; only then does the caller receive the new values.
 */
#include "admin/ajustes_caja_ventana.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/dialogos.h"
#include "ui/estilo.h"

namespace {

// Without a background colour the text colour is left empty too; with one, the text is white.
QPushButton* boton_dialogo(QWidget* padre, const QString& nombre, const QString& texto, const QString& fondo = {}) {
    QPushButton* b = crear_boton(padre, texto, FONT_BOTON(), fondo, fondo.isEmpty() ? QString() : "white");
    b->setObjectName(nombre);
    // Push buttons in a QDialog are auto-default unless told otherwise, and the focused one would
    // take over Enter. Switching that off leaves Enter to the single default button, Aceptar.
    b->setAutoDefault(false);
    return b;
}

QCheckBox* casilla(QWidget* padre, const QString& nombre, const QString& texto, bool marcada) {
    auto* c = new QCheckBox(texto, padre);
    c->setObjectName(nombre);
    c->setFont(FONT_LABEL());
    c->setChecked(marcada);
    return c;
}

// A small grey explanation under a setting; the left margin of 24 indents it below its check box.
QLabel* nota(QWidget* padre, const QString& texto) {
    QLabel* e = crear_etiqueta(padre, texto, fuente(QStringLiteral("Segoe UI"), 9));
    e->setStyleSheet(QStringLiteral("color: #4B5563;"));
    e->setWordWrap(true);
    e->setContentsMargins(24, 0, 0, 0);
    return e;
}

}  // namespace

// The parameters only fill the widgets. The caller's objects are not kept or changed here, so
// cancelling needs no undo.
DialogoAjustesCaja::DialogoAjustesCaja(const AjustesCaja& ajustes, const std::vector<MedioPago>& medios,
                                       QWidget* padre)
    : QDialog(padre) {
    setObjectName(QStringLiteral("dialogo_ajustes_caja"));
    setWindowTitle(QStringLiteral("Caja y cobro"));
    setModal(true);
    pintar_fondo(this, COLOR_FONDO);
    auto* d = new QVBoxLayout(this);
    d->setContentsMargins(18, 16, 18, 16);
    d->setSpacing(6);

    casilla_control_ = casilla(this, QStringLiteral("casilla_control_caja"),
                               QStringLiteral("Control de caja (apertura, cobro y cierre)"), ajustes.control_caja);
    d->addWidget(casilla_control_);
    d->addWidget(nota(this, QStringLiteral("Cada venta se cobra en el diálogo «Cobro» y necesita la caja abierta; "
                                           "al final del día, el cierre cuenta el dinero.")));
    casilla_ciego_ = casilla(this, QStringLiteral("casilla_cierre_ciego"), QStringLiteral("Cierre ciego"),
                             ajustes.cierre_ciego);
    d->addWidget(casilla_ciego_);
    d->addWidget(nota(this, QStringLiteral("El monto esperado se muestra solo después de ingresar lo contado.")));
    casilla_stock_ = casilla(this, QStringLiteral("casilla_no_vender_sin_stock"),
                             QStringLiteral("No vender sin stock"), ajustes.no_vender_sin_stock);
    d->addWidget(casilla_stock_);
    d->addWidget(nota(this, QStringLiteral("Una venta que dejaría un producto bajo cero se rechaza, aunque "
                                           "otra caja lo haya vendido mientras tanto.")));
    casilla_anular_ = casilla(this, QStringLiteral("casilla_anular_y_devolver"),
                              QStringLiteral("Anular comprobantes y devoluciones"), ajustes.anular_y_devolver);
    d->addWidget(casilla_anular_);
    d->addWidget(nota(this, QStringLiteral("La lista de ventas ofrece «Reimprimir», «Anular comprobante» y "
                                           "«Devolución» (con nota de crédito); anular pide el permiso «anular».")));
    casilla_registro_ = casilla(this, QStringLiteral("casilla_registro_en_menu"),
                                QStringLiteral("Registro de operaciones en el menú"), ajustes.registro_en_menu);
    d->addWidget(casilla_registro_);
    d->addWidget(nota(this, QStringLiteral("El administrador ve quién borró, anuló o devolvió qué y cuándo; el "
                                           "registro se lleva siempre.")));

    d->addSpacing(10);
    d->addWidget(crear_etiqueta(this, QStringLiteral("Medios de pago"), fuente(QStringLiteral("Segoe UI"), 12, true)));
    d->addWidget(nota(this, QStringLiteral("El primero, en efectivo, es el que el cobro ofrece por defecto.")));
    // Starts with no rows and two columns, the name and the cash mark. The dialog is its parent
    // because a view does not take ownership of the model set on it.
    modelo_medios_ = new QStandardItemModel(0, 2, this);
    modelo_medios_->setHorizontalHeaderLabels({QStringLiteral("Nombre"), QStringLiteral("Efectivo")});
    tabla_medios_ = new QTableView(this);
    tabla_medios_->setObjectName(QStringLiteral("tabla_medios_pago"));
    tabla_medios_->setModel(modelo_medios_);
    tabla_medios_->verticalHeader()->hide();
    // Whole rows, one at a time: remove and move act on the table's current row, and this makes
    // the highlighted row match it.
    tabla_medios_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabla_medios_->setSelectionMode(QAbstractItemView::SingleSelection);
    tabla_medios_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tabla_medios_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Six default row heights, header included: with rows of 30 pixels the table gets at least
    // 180.
    tabla_medios_->setMinimumHeight(tabla_medios_->verticalHeader()->defaultSectionSize() * 6);
    d->addWidget(tabla_medios_);

    auto* botones_lista = new QHBoxLayout;
    QPushButton* agregar = boton_dialogo(this, QStringLiteral("boton_agregar_medio"), QStringLiteral("➕ Agregar"));
    QPushButton* quitar = boton_dialogo(this, QStringLiteral("boton_quitar_medio"), QStringLiteral("❌ Quitar"));
    QPushButton* subir = boton_dialogo(this, QStringLiteral("boton_subir_medio"), QStringLiteral("▲ Subir"));
    QPushButton* bajar = boton_dialogo(this, QStringLiteral("boton_bajar_medio"), QStringLiteral("▼ Bajar"));
    QPushButton* restablecer =
        boton_dialogo(this, QStringLiteral("boton_restablecer_medios"), QStringLiteral("Restablecer"));
    for (QPushButton* b : {agregar, quitar, subir, bajar, restablecer}) botones_lista->addWidget(b);
    botones_lista->addStretch(1);
    d->addLayout(botones_lista);

    etiqueta_error_ = crear_etiqueta(this, {}, FONT_LABEL());
    etiqueta_error_->setObjectName(QStringLiteral("etiqueta_error_ajustes"));
    etiqueta_error_->setStyleSheet(QStringLiteral("color: #B91C1C;"));
    etiqueta_error_->setWordWrap(true);
    // Stays hidden until aceptar has a reason to show.
    etiqueta_error_->hide();
    d->addWidget(etiqueta_error_);
    d->addWidget(nota(this, QStringLiteral("Se guardan con «Guardar configuración».")));

    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    QPushButton* cancelar = boton_dialogo(this, QStringLiteral("boton_cancelar_ajustes"), QStringLiteral("Cancelar"));
    QPushButton* aceptar_boton =
        boton_dialogo(this, QStringLiteral("boton_aceptar_ajustes"), QStringLiteral("Aceptar"), COLOR_CONFIRMAR);
    // Enter presses this button even while another button of the dialog has the focus.
    aceptar_boton->setDefault(true);
    botones->addWidget(cancelar);
    botones->addWidget(aceptar_boton);
    d->addLayout(botones);

    connect(agregar, &QPushButton::clicked, this, [this] { agregar_medio(); });
    connect(quitar, &QPushButton::clicked, this, [this] { quitar_medio(); });
    // The argument is the step in rows: -1 moves the method towards the top, 1 towards the bottom.
    connect(subir, &QPushButton::clicked, this, [this] { mover_medio(-1); });
    connect(bajar, &QPushButton::clicked, this, [this] { mover_medio(1); });
    connect(restablecer, &QPushButton::clicked, this, [this] { restablecer_medios(); });
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Goes through aceptar instead of QDialog::accept, so an invalid list keeps the dialog open.
    connect(aceptar_boton, &QPushButton::clicked, this, [this] { aceptar(); });

    // Needs modelo_medios_, so it has to come after the model is created.
    poner_medios(medios);
    setMinimumWidth(460);
}

// Replaces the whole list. Since the old items are destroyed, the current row is lost, and callers
// that want one must set it again afterwards.
void DialogoAjustesCaja::poner_medios(const std::vector<MedioPago>& medios) {
    // Removes only the rows; clear() on the model would drop the column headers as well.
    modelo_medios_->removeRows(0, modelo_medios_->rowCount());
    for (const MedioPago& m : medios) {
        auto* nombre = new QStandardItem(m.nombre);
        auto* efectivo = new QStandardItem;
        // The second cell is a tick and nothing else: it can be checked but not typed into, while
        // the name cell keeps the default and is editable.
        efectivo->setCheckable(true);
        efectivo->setEditable(false);
        efectivo->setCheckState(m.efectivo ? Qt::Checked : Qt::Unchecked);
        // The model takes ownership of both items and deletes them with their row.
        modelo_medios_->appendRow({nombre, efectivo});
    }
}

// The values are given by position, so their order must match AjustesCaja. All five are bool, and
// two swapped by mistake would still compile.
AjustesCaja DialogoAjustesCaja::ajustes() const {
    return {casilla_control_->isChecked(), casilla_ciego_->isChecked(), casilla_stock_->isChecked(),
            casilla_anular_->isChecked(), casilla_registro_->isChecked()};
}

// Reads the rows from top to bottom, so the order on screen is the order returned. Names come back
// as typed, without trimming. Both cells of a row exist because poner_medios creates them
// together.
std::vector<MedioPago> DialogoAjustesCaja::medios() const {
    std::vector<MedioPago> lista;
    for (int i = 0; i < modelo_medios_->rowCount(); ++i)
        lista.push_back({modelo_medios_->item(i, 0)->text(), modelo_medios_->item(i, 1)->checkState() == Qt::Checked});
    return lista;
}

// Appends an empty, non-cash method by rebuilding the list, so the new row gets the same kind of
// cells as the others. The list is read in full before poner_medios clears the model.
void DialogoAjustesCaja::agregar_medio() {
    poner_medios([&] {
        auto lista = medios();
        lista.push_back({QString(), false});
        return lista;
    }());
    // The new row is the last: with three methods before, rowCount is now 4 and the index is 3.
    const QModelIndex nuevo = modelo_medios_->index(modelo_medios_->rowCount() - 1, 0);
    tabla_medios_->setCurrentIndex(nuevo);
    // Opens the name for typing at once; a row left empty is not dropped here but goes to the
    // validation in aceptar.
    tabla_medios_->edit(nuevo);
}

void DialogoAjustesCaja::quitar_medio() {
    const QModelIndex actual = tabla_medios_->currentIndex();
    // Without a current row, as in an empty table, there is nothing to remove.
    if (!actual.isValid()) return;
    modelo_medios_->removeRow(actual.row());
}

// Swaps the current method with its neighbour. With three rows, row 2 and step -1 exchange rows 2
// and 1; row 0 with -1 gives -1 and row 2 with 1 gives 3, and both are ignored.
void DialogoAjustesCaja::mover_medio(int paso) {
    const int fila = tabla_medios_->currentIndex().row();
    const int destino = fila + paso;
    // An invalid current index has row -1, so this also covers a table without a selection; the
    // casts below rely on both numbers being in range.
    if (fila < 0 || destino < 0 || destino >= modelo_medios_->rowCount()) return;
    auto lista = medios();
    std::swap(lista[static_cast<size_t>(fila)], lista[static_cast<size_t>(destino)]);
    poner_medios(lista);
    // The selection follows the moved method, so pressing the button again moves the same one
    // further.
    tabla_medios_->setCurrentIndex(modelo_medios_->index(destino, 0));
}

// Changes only the rows in the dialog; Cancelar still brings the caller's list through untouched.
void DialogoAjustesCaja::restablecer_medios() { poner_medios(medios_pago_por_defecto()); }

void DialogoAjustesCaja::aceptar() {
    // An empty result means that the list is valid; otherwise the text is the reason to show, and
    // the dialog stays open for correction.
    if (const std::optional<QString> motivo = validar_medios_pago(medios())) {
        etiqueta_error_->setText(*motivo);
        etiqueta_error_->show();
        return;
    }
    accept();
}

// Both references are written only after acceptance, and together. On false they keep their old
// values, so the caller can use the result to tell whether there is something new to save.
bool editar_ajustes_caja(QWidget* padre, AjustesCaja& ajustes, std::vector<MedioPago>& medios) {
    DialogoAjustesCaja dialogo(ajustes, medios, padre);
    if (ejecutar_dialogo(dialogo) != QDialog::Accepted) return false;
    ajustes = dialogo.ajustes();
    medios = dialogo.medios();
    return true;
}
