/*
 * Lets the administrator edit one till's print settings in a modal dialog. The constructor copies
 * an AjustesImpresion into the widgets, and ajustes() builds a new one from them, both for the
 * check in aceptar() and for the final result. Three choices travel as list positions cast to and
 * from enums, so the texts and the enum values must stay in the same order.
 * editar_ajustes_impresion ties it together: it opens the dialog with the system's printers and
 * writes to the caller's settings only after an accepted close.
 */
#include "admin/impresion_ventana.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "documents/impresora_sistema.h"
#include "sales/caja_sesion.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"

namespace {

// Stands on screen for an empty printer name: the constructor shows it for an empty `impresora`,
// and ajustes() turns it back into an empty string, so this word itself is never returned as a
// printer.
const QString PREDETERMINADA = QStringLiteral("predeterminada");

// The object name is the handle by which a widget can be found from outside the dialog; `padre`
// owns the combo and deletes it.
QComboBox* combo(QWidget* padre, const QString& nombre, const QStringList& opciones) {
    auto* c = new QComboBox(padre);
    c->setObjectName(nombre);
    c->setFont(FONT_LABEL());
    c->addItems(opciones);
    return c;
}

}  // namespace

DialogoImpresion::DialogoImpresion(const AjustesImpresion& a, const QStringList& impresoras, QWidget* padre)
    : QDialog(padre) {
    setObjectName(QStringLiteral("dialogo_impresion"));
    setWindowTitle(QStringLiteral("Impresión"));
    setModal(true);
    pintar_fondo(this, COLOR_FONDO);
    auto* d = new QVBoxLayout(this);
    d->setContentsMargins(18, 16, 18, 16);
    auto* titulo = crear_etiqueta(this, QStringLiteral("Impresión en %1").arg(caja_actual()),
                                  fuente(QStringLiteral("Segoe UI"), 12, true));
    d->addWidget(titulo);
    auto* f = new QFormLayout;
    d->addLayout(f);

    combo_al_finalizar_ = combo(
        this, QStringLiteral("combo_al_finalizar"),
        {QStringLiteral("abrir el PDF"), QStringLiteral("imprimir"), QStringLiteral("imprimir y abrir")});
    // The position is the enum's value: 0 is "abrir el PDF", 1 "imprimir", 2 "imprimir y abrir".
    // Inserting or reordering texts here without the same change in AlFinalizar would give saved
    // settings another meaning.
    combo_al_finalizar_->setCurrentIndex(static_cast<int>(a.al_finalizar));
    f->addRow(QStringLiteral("Al finalizar:"), combo_al_finalizar_);

    combo_impresora_ =
        combo(this, QStringLiteral("combo_impresora"), QStringList{PREDETERMINADA} + impresoras);
    // A printer of another day, not offered now, stays chosen: the message at the sale names it.
    combo_impresora_->setEditable(true);
    // Needs the combo editable already: on a fixed list, setCurrentText ignores a text that is not
    // among the entries.
    combo_impresora_->setCurrentText(a.impresora.isEmpty() ? PREDETERMINADA : a.impresora);
    f->addRow(QStringLiteral("Impresora:"), combo_impresora_);

    combo_papel_ = combo(this, QStringLiteral("combo_papel"),
                         {QStringLiteral("A4"), QStringLiteral("80 mm"), QStringLiteral("58 mm")});
    combo_papel_->setCurrentIndex(static_cast<int>(a.papel));
    f->addRow(QStringLiteral("Papel:"), combo_papel_);

    copias_ = new QSpinBox(this);
    copias_->setObjectName(QStringLiteral("copias"));
    // Set before the value, because QSpinBox clamps to the range in force: a stored 0 is shown as
    // 1, and accepting then returns 1.
    copias_->setRange(1, COPIAS_MAXIMAS);
    copias_->setValue(a.copias);
    f->addRow(QStringLiteral("Copias:"), copias_);

    combo_via_ = combo(this, QStringLiteral("combo_via"),
                       {QStringLiteral("Controlador del sistema"), QStringLiteral("ESC/POS a un dispositivo"),
                        QStringLiteral("ESC/POS por red (puerto 9100)"),
                        QStringLiteral("ESC/POS a la cola de Windows (RAW)")});
    combo_via_->setCurrentIndex(static_cast<int>(a.via));
    f->addRow(QStringLiteral("Conexión:"), combo_via_);

    entrada_destino_ = new QLineEdit(a.destino, this);
    entrada_destino_->setObjectName(QStringLiteral("entrada_destino"));
    // Only a hint while the field is empty; text() still returns an empty string then.
    entrada_destino_->setPlaceholderText(QStringLiteral("/dev/usb/lp0 o 192.168.1.50:9100"));
    f->addRow(QStringLiteral("Dispositivo o dirección:"), entrada_destino_);

    casilla_cajon_ = new QCheckBox(QStringLiteral("Abrir cajón de dinero tras venta en efectivo"), this);
    casilla_cajon_->setObjectName(QStringLiteral("casilla_abrir_cajon"));
    casilla_cajon_->setFont(FONT_LABEL());
    casilla_cajon_->setChecked(a.abrir_cajon);
    d->addWidget(casilla_cajon_);

    etiqueta_error_ = crear_etiqueta(this, {}, FONT_LABEL());
    etiqueta_error_->setObjectName(QStringLiteral("etiqueta_error_impresion"));
    etiqueta_error_->setStyleSheet(QStringLiteral("color: #B91C1C;"));
    etiqueta_error_->setWordWrap(true);
    etiqueta_error_->hide();
    d->addWidget(etiqueta_error_);
    d->addWidget(
        crear_etiqueta(this, QStringLiteral("Se guardan con «Guardar configuración», solo para esta caja."),
                       fuente(QStringLiteral("Segoe UI"), 9)));

    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    auto* cancelar = crear_boton(this, QStringLiteral("Cancelar"), FONT_BOTON(), QString(), QString());
    cancelar->setObjectName(QStringLiteral("boton_cancelar_impresion"));
    auto* aceptar_boton =
        crear_boton(this, QStringLiteral("Aceptar"), FONT_BOTON(), COLOR_CONFIRMAR, "white");
    aceptar_boton->setObjectName(QStringLiteral("boton_aceptar_impresion"));
    aceptar_boton->setDefault(true);
    botones->addWidget(cancelar);
    botones->addWidget(aceptar_boton);
    d->addLayout(botones);

    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Goes through aceptar() and not straight to QDialog::accept, so the settings are checked
    // before the dialog can close.
    connect(aceptar_boton, &QPushButton::clicked, this, [this] { aceptar(); });
    connect(combo_via_, &QComboBox::currentIndexChanged, this, [this] { actualizar_campos(); });
    // The index was set before the signal was connected, so the starting state of both fields has
    // to be applied by hand, once all the widgets exist.
    actualizar_campos();
}

// Enables just the field the chosen connection uses: the destination for a device or the network,
// the printer for the system driver or the Windows queue. Disabling does not clear: an address
// typed under the network choice survives a switch to the system driver and is still returned by
// ajustes().
void DialogoImpresion::actualizar_campos() {
    const auto via = static_cast<ViaImpresora>(combo_via_->currentIndex());
    entrada_destino_->setEnabled(via == ViaImpresora::Dispositivo || via == ViaImpresora::Red);
    combo_impresora_->setEnabled(via == ViaImpresora::Sistema || via == ViaImpresora::ColaWindows);
}

AjustesImpresion DialogoImpresion::ajustes() const {
    AjustesImpresion a;
    a.al_finalizar = static_cast<AlFinalizar>(combo_al_finalizar_->currentIndex());
    // Reads the text and not the index, since the name may be typed by hand or belong to a printer
    // not listed. Blanks around it are dropped, so " predeterminada " also becomes the empty name.
    const QString impresora = combo_impresora_->currentText().trimmed();
    a.impresora = impresora == PREDETERMINADA ? QString() : impresora;
    a.papel = static_cast<PapelImpresion>(combo_papel_->currentIndex());
    a.copias = copias_->value();
    a.via = static_cast<ViaImpresora>(combo_via_->currentIndex());
    a.destino = entrada_destino_->text().trimmed();
    a.abrir_cajon = casilla_cajon_->isChecked();
    return a;
}

// Checks the same values the caller will receive. A refusal shows its reason and leaves every
// widget as the user set it, ready for another try.
void DialogoImpresion::aceptar() {
    if (const auto motivo = validar_ajustes_impresion(ajustes())) {
        etiqueta_error_->setText(*motivo);
        etiqueta_error_->show();
        return;
    }
    accept();
}

bool editar_ajustes_impresion(QWidget* padre, AjustesImpresion& ajustes) {
    DialogoImpresion dialogo(ajustes, impresoras_del_sistema(), padre);
    // Any close other than an accepted one leaves the caller's `ajustes` untouched.
    if (ejecutar_dialogo(dialogo) != QDialog::Accepted) return false;
    ajustes = dialogo.ajustes();
    return true;
}
