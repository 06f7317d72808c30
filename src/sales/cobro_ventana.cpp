/*
 * Builds and runs two modal dialogs, one that collects how a total is paid and one that takes a
 * till's opening float. In the payment dialog the widgets of each line are the only store of what
 * was typed. Each edit goes through actualizar(), which reads them all again with calcular() and
 * repaints change, missing amount and error. Confirming repeats that calculation and keeps its
 * result, which pedir_cobro hands back. The opening dialog passes its text to a callback that does
 * the opening, and closes only when that callback reports no refusal.
 */
#include "sales/cobro_ventana.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "store/errores.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"

namespace {

const QString COLOR_ERROR = QStringLiteral("#B91C1C");
const QString COLOR_VUELTO = QStringLiteral("#15803D");

// White text goes with a given background only; without one both colours are passed empty, which
// leaves them to crear_boton. Turning autoDefault off matters because QDialog would otherwise let
// a focused push button take over Enter from the default one.
QPushButton* boton_dialogo(QWidget* padre, const QString& nombre, const QString& texto, const QString& fondo = {}) {
    QPushButton* b = crear_boton(padre, texto, FONT_BOTON(), fondo, fondo.isEmpty() ? QString() : "white");
    b->setObjectName(nombre);
    // Only the confirming button answers Enter, wherever the cursor is.
    b->setAutoDefault(false);
    // Only the height of the measured size is used, so the text length of 1 passed here does not
    // affect the width.
    b->setMinimumHeight(tam_boton(FONT_BOTON(), 1).height());
    return b;
}

// Starts hidden so the layout reserves no room for it; mostrar_error_en makes it visible when
// there is something to say. Word wrap lets a long refusal grow downwards instead of widening the
// dialog.
QLabel* etiqueta_error(QWidget* padre, const QString& nombre) {
    QLabel* e = crear_etiqueta(padre, {}, FONT_LABEL());
    e->setObjectName(nombre);
    e->setWordWrap(true);
    e->setStyleSheet(QStringLiteral("color: %1;").arg(COLOR_ERROR));
    e->hide();
    return e;
}

// One call both shows and clears: an empty text hides the label, so callers never have to handle
// visibility themselves.
void mostrar_error_en(QLabel* etiqueta, const QString& texto) {
    etiqueta->setText(texto);
    etiqueta->setVisible(!texto.isEmpty());
}

}  // namespace

// Works on a copy of the format, so the labels that use the full one are not affected. With two
// decimals and a decimal comma, 123456 céntimos first come out as " 1234,56", and mid(1) drops the
// leading blank to give "1234,56". If formatear_importe stopped writing that blank, mid(1) would
// eat the first digit.
QString texto_importe_editable(Centimos importe, const FormatoMoneda& formato) {
    FormatoMoneda sin_adornos = formato;
    sin_adornos.simbolo.clear();
    sin_adornos.sep_miles.clear();
    // formatear_importe puts one blank after the (now empty) symbol.
    return formatear_importe(importe, sin_adornos).mid(1);
}

// ---- Cobro ----

DialogoCobro::DialogoCobro(Centimos total, std::vector<MedioPago> medios, const FormatoMoneda& formato,
                           QWidget* padre)
    : QDialog(padre), total_(total), medios_(std::move(medios)), formato_(formato) {
    // Every line needs a method to point at: medio_de() clamps to 0..size-1, which is only a valid
    // range when the list has at least one entry.
    if (medios_.empty()) medios_ = medios_pago_por_defecto();
    setObjectName(QStringLiteral("dialogo_cobro"));
    setWindowTitle(QStringLiteral("Cobro"));
    setModal(true);
    pintar_fondo(this, COLOR_FONDO);

    auto* disposicion = new QVBoxLayout(this);
    disposicion->setContentsMargins(18, 16, 18, 16);
    disposicion->setSpacing(10);

    auto* fila_total = new QHBoxLayout;
    fila_total->addWidget(crear_etiqueta(this, QStringLiteral("Total a cobrar:"),
                                         fuente(QStringLiteral("Segoe UI"), 12, true)));
    QLabel* total_texto =
        crear_etiqueta(this, formatear_importe(total_, formato_), fuente(QStringLiteral("Segoe UI"), 18, true));
    total_texto->setObjectName(QStringLiteral("etiqueta_total_cobro"));
    fila_total->addWidget(total_texto);
    fila_total->addStretch(1);
    disposicion->addLayout(fila_total);

    rejilla_ = new QGridLayout;
    rejilla_->setHorizontalSpacing(6);
    rejilla_->setVerticalSpacing(6);
    disposicion->addLayout(rejilla_);

    boton_agregar_ = boton_dialogo(this, QStringLiteral("boton_agregar_pago"), QStringLiteral("➕ Otro medio de pago (F2)"));
    auto* fila_agregar = new QHBoxLayout;
    fila_agregar->addWidget(boton_agregar_);
    fila_agregar->addStretch(1);
    disposicion->addLayout(fila_agregar);

    auto* resumen = new QGridLayout;
    resumen->setHorizontalSpacing(10);
    const QFont fuente_resumen = fuente(QStringLiteral("Segoe UI"), 14, true);
    resumen->addWidget(crear_etiqueta(this, QStringLiteral("Vuelto:"), fuente_resumen), 0, 0);
    etiqueta_vuelto_ = crear_etiqueta(this, {}, fuente_resumen);
    etiqueta_vuelto_->setObjectName(QStringLiteral("etiqueta_vuelto"));
    etiqueta_vuelto_->setStyleSheet(QStringLiteral("color: %1;").arg(COLOR_VUELTO));
    resumen->addWidget(etiqueta_vuelto_, 0, 1);
    resumen->addWidget(crear_etiqueta(this, QStringLiteral("Falta:"), FONT_LABEL()), 1, 0);
    etiqueta_falta_ = crear_etiqueta(this, {}, FONT_LABEL());
    etiqueta_falta_->setObjectName(QStringLiteral("etiqueta_falta"));
    resumen->addWidget(etiqueta_falta_, 1, 1);
    resumen->setColumnStretch(2, 1);
    disposicion->addLayout(resumen);

    etiqueta_error_ = etiqueta_error(this, QStringLiteral("etiqueta_error_cobro"));
    disposicion->addWidget(etiqueta_error_);

    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    QPushButton* cancelar = boton_dialogo(this, QStringLiteral("boton_cancelar_cobro"), QStringLiteral("Cancelar (Esc)"));
    QPushButton* cobrar =
        boton_dialogo(this, QStringLiteral("boton_cobrar"), QStringLiteral("✔ Cobrar (Enter)"), COLOR_CONFIRMAR);
    cobrar->setDefault(true);
    botones->addWidget(cancelar);
    botones->addWidget(cobrar);
    disposicion->addLayout(botones);

    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(cobrar, &QPushButton::clicked, this, [this] { confirmar(); });
    connect(boton_agregar_, &QPushButton::clicked, this, [this] { agregar_linea(); });
    // A shortcut of the whole dialog, so F2 adds a line while the cursor is in a combo or a text
    // field.
    auto* atajo = new QShortcut(QKeySequence(Qt::Key_F2), this);
    atajo->setObjectName(QStringLiteral("atajo_agregar_pago"));
    connect(atajo, &QShortcut::activated, this, [this] { agregar_linea(); });

    // Must come after the labels, the grid and the add button exist: adding a line places it in
    // the grid, chains Tab to the button and writes the change, missing and error labels. It also
    // guarantees the line that front() needs below.
    agregar_linea();
    setMinimumWidth(560);
    // Where the cashier types at once: what the customer hands over.
    lineas_.front().importe->setFocus(Qt::OtherFocusReason);
}

// The combo is filled from medios_ in the same order, so its index is also the index in medios_. A
// combo with no selection gives -1, which the clamp turns into 0, the first method. The reference
// returned points into medios_, which must not change while it is in use.
const MedioPago& DialogoCobro::medio_de(const Linea& linea) const {
    const int i = std::clamp(linea.medio->currentIndex(), 0, static_cast<int>(medios_.size()) - 1);
    return medios_[static_cast<size_t>(i)];
}

// Amounts are passed as typed, without parsing. A cash line gives an empty reference even when its
// hidden field still holds text typed before the method was switched to cash.
std::vector<PagoIngresado> DialogoCobro::lineas() const {
    std::vector<PagoIngresado> resultado;
    resultado.reserve(lineas_.size());
    for (const Linea& l : lineas_)
        resultado.push_back({medio_de(l).nombre, l.importe->text(), medio_de(l).efectivo ? QString() : l.referencia->text()});
    return resultado;
}

// The single place where the fields become a payment. The live labels, the amount proposed for a
// new line and the confirmation all use it, so what the cashier sees and what is accepted follow
// the same rules. It changes no widget.
ResultadoCobro DialogoCobro::calcular() const {
    std::vector<PagoIngresado> ingresadas = lineas();
    if (ingresadas.size() == 1 && ingresadas.front().importe.trimmed().isEmpty()) {
        // Nothing typed on the only line: the customer pays the total exactly.
        ResultadoCobro r;
        Cobro cobro = cobro_exacto(total_, medio_de(lineas_.front()));
        // cobro_exacto is given only the total and the method, so the typed reference is added
        // here; this relies on it returning at least one payment.
        cobro.pagos.front().referencia = ingresadas.front().referencia.trimmed();
        r.cobro = std::move(cobro);
        r.cubierto = total_;
        return r;
    }
    // An empty amount is special only when it is on the sole line. With two or more lines, empty
    // ones are passed on and calcular_cobro decides about them.
    return calcular_cobro(total_, ingresadas, medios_, formato_);
}

// Chooses the method and the missing amount from the existing lines first, then builds the
// widgets, and only then connects their signals, so that filling them in does not trigger
// recalculations on a half-built line.
void DialogoCobro::agregar_linea() {
    const bool primera = lineas_.empty();
    // With three methods and lines on 0 and 2, the loop picks 1. When all are taken it stays at 0,
    // so a method may appear on more than one line.
    size_t eleccion = 0;
    for (size_t m = 0; m < medios_.size(); ++m) {
        const bool usado = std::any_of(lineas_.begin(), lineas_.end(), [&](const Linea& l) {
            return l.medio->currentIndex() == static_cast<int>(m);
        });
        if (!usado) {
            eleccion = m;
            break;
        }
    }
    // Worked out before the new line joins lineas_, because its own empty field would otherwise
    // take part in the calculation. The first line has nothing before it to calculate.
    const Centimos falta = primera ? 0 : calcular().falta;

    Linea linea;
    linea.medio = new QComboBox(this);
    for (const MedioPago& m : medios_) linea.medio->addItem(m.nombre);
    linea.medio->setCurrentIndex(static_cast<int>(eleccion));
    linea.medio->setMinimumWidth(ancho_caracteres(linea.medio->font(), 14) + 24);
    linea.etiqueta_importe = crear_etiqueta(this, {}, FONT_LABEL());
    linea.importe = new QLineEdit(this);
    linea.importe->setFont(FONT_ENTRY());
    linea.importe->setFixedWidth(tam_entrada(FONT_ENTRY(), 11).width());
    linea.importe->setAlignment(Qt::AlignRight);
    linea.importe->setPlaceholderText(texto_importe_editable(primera ? total_ : falta, formato_));
    // Later lines get the missing amount as real text: if 4000 céntimos are missing, the field
    // already holds that amount and Enter can take it. The first line shows the total only as a
    // placeholder, because calcular() treats its empty field as exact payment.
    if (!primera && falta > 0) linea.importe->setText(texto_importe_editable(falta, formato_));
    linea.etiqueta_referencia = crear_etiqueta(this, QStringLiteral("Referencia:"), FONT_LABEL());
    linea.referencia = new QLineEdit(this);
    linea.referencia->setFont(FONT_ENTRY());
    linea.referencia->setMaxLength(static_cast<int>(LARGO_MAXIMO_REFERENCIA));
    linea.referencia->setPlaceholderText(QStringLiteral("opcional"));
    linea.referencia->setFixedWidth(tam_entrada(FONT_ENTRY(), 12).width());
    linea.quitar = boton_dialogo(this, {}, QStringLiteral("✖"));
    linea.quitar->setToolTip(QStringLiteral("Quitar este pago"));
    linea.quitar->setFixedWidth(linea.quitar->sizeHint().height() + 8);
    for (QWidget* w : {static_cast<QWidget*>(linea.etiqueta_referencia), static_cast<QWidget*>(linea.referencia)}) {
        QSizePolicy p = w->sizePolicy();
        // The reference pair keeps its space while hidden, so switching a line between cash and
        // another method does not shift the columns of the grid.
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
    }
    // Stores a copy of the struct, whose members are pointers, so the local `linea` and the stored
    // element refer to the same widgets.
    lineas_.push_back(linea);
    ajustar_linea(lineas_.back());

    // The handlers capture the widget pointer and search for its line on each signal. An index or
    // a reference to the element would go stale when a line is removed or the vector reallocates.
    QComboBox* medio = linea.medio;
    connect(medio, &QComboBox::currentIndexChanged, this, [this, medio] {
        for (Linea& l : lineas_)
            if (l.medio == medio) ajustar_linea(l);
        actualizar();
    });
    connect(linea.importe, &QLineEdit::textChanged, this, [this] { actualizar(); });
    connect(linea.referencia, &QLineEdit::textChanged, this, [this] { actualizar(); });
    QPushButton* quitar = linea.quitar;
    // The return inside the loop is needed: quitar_linea erases from lineas_, so the iteration
    // must not go on afterwards.
    connect(quitar, &QPushButton::clicked, this, [this, quitar] {
        for (size_t i = 0; i < lineas_.size(); ++i)
            if (lineas_[i].quitar == quitar) return quitar_linea(static_cast<int>(i));
    });

    colocar_lineas();
    // A layout shows the widgets it takes only later; the new line must take the cursor now.
    for (QWidget* w : {static_cast<QWidget*>(linea.medio), static_cast<QWidget*>(linea.etiqueta_importe),
                       static_cast<QWidget*>(linea.importe), static_cast<QWidget*>(linea.quitar)})
        w->show();
    // The loop above leaves the reference pair out on purpose, since showing it would be wrong for
    // cash; this call sets its visibility from the method.
    ajustar_linea(lineas_.back());
    actualizar();
    if (!primera) {
        // The method first: Up and Down change it, Tab goes on to the amount, selected.
        linea.medio->setFocus(Qt::OtherFocusReason);
        linea.importe->selectAll();
    }
}

void DialogoCobro::quitar_linea(int linea) {
    // The last line can't be removed. Other methods call front() and back() on lineas_ without
    // checking, so it must never become empty.
    if (lineas_.size() <= 1 || linea < 0 || linea >= static_cast<int>(lineas_.size())) return;
    // Copies the widget pointers before the erase, which would otherwise leave no way to reach the
    // widgets to be removed.
    Linea quitada = lineas_[static_cast<size_t>(linea)];
    lineas_.erase(lineas_.begin() + linea);
    for (QWidget* w : {static_cast<QWidget*>(quitada.medio), static_cast<QWidget*>(quitada.etiqueta_importe),
                       static_cast<QWidget*>(quitada.importe), static_cast<QWidget*>(quitada.etiqueta_referencia),
                       static_cast<QWidget*>(quitada.referencia), static_cast<QWidget*>(quitada.quitar)}) {
        rejilla_->removeWidget(w);
        w->hide();
        // Deletion is deferred because this usually runs inside the clicked signal of
        // quitada.quitar, one of these very widgets. Until it happens they are out of the grid and
        // hidden, so they don't overlap the lines that move up.
        w->deleteLater();
    }
    colocar_lineas();
    actualizar();
    // The cursor goes to the line that took the removed one's place, or to the new last line.
    // Removing index 2 of three lines gives min(2, 1) = 1; removing index 0 gives 0.
    const Linea& siguiente = lineas_[static_cast<size_t>(std::min(linea, static_cast<int>(lineas_.size()) - 1))];
    siguiente.importe->setFocus(Qt::OtherFocusReason);
}

// Depends only on the line's current method, so it can be called again at any time. Text in a
// hidden reference is kept and reappears if the method is switched back.
void DialogoCobro::ajustar_linea(Linea& linea) {
    const bool efectivo = medio_de(linea).efectivo;
    linea.etiqueta_importe->setText(efectivo ? QStringLiteral("Recibido:") : QStringLiteral("Importe:"));
    // Change is only given out of cash; other methods carry the operation's reference instead.
    linea.etiqueta_referencia->setVisible(!efectivo);
    linea.referencia->setVisible(!efectivo);
}

// Rows of the grid in line order, named by their place, and Tab through them in that order.
void DialogoCobro::colocar_lineas() {
    QWidget* anterior = nullptr;
    for (size_t i = 0; i < lineas_.size(); ++i) {
        Linea& l = lineas_[i];
        const int fila = static_cast<int>(i);
        const QString n = QString::number(i);
        l.medio->setObjectName(QStringLiteral("combo_medio_") + n);
        l.etiqueta_importe->setObjectName(QStringLiteral("etiqueta_importe_") + n);
        l.importe->setObjectName(QStringLiteral("entrada_importe_") + n);
        l.etiqueta_referencia->setObjectName(QStringLiteral("etiqueta_referencia_") + n);
        l.referencia->setObjectName(QStringLiteral("entrada_referencia_") + n);
        l.quitar->setObjectName(QStringLiteral("boton_quitar_pago_") + n);
        rejilla_->addWidget(l.medio, fila, 0);
        rejilla_->addWidget(l.etiqueta_importe, fila, 1);
        rejilla_->addWidget(l.importe, fila, 2);
        rejilla_->addWidget(l.etiqueta_referencia, fila, 3);
        rejilla_->addWidget(l.referencia, fila, 4);
        rejilla_->addWidget(l.quitar, fila, 5);
        // Matches the guard in quitar_linea: the button is disabled while a single line is left,
        // and enabled again on all lines when a second appears.
        l.quitar->setEnabled(lineas_.size() > 1);
        for (QWidget* w : {static_cast<QWidget*>(l.medio), static_cast<QWidget*>(l.importe),
                           static_cast<QWidget*>(l.referencia), static_cast<QWidget*>(l.quitar)}) {
            // Chains method, amount, reference and remove button, then on to the next line's
            // method. `anterior` carries over between lines, which is what links them.
            if (anterior) setTabOrder(anterior, w);
            anterior = w;
        }
    }
    if (anterior) setTabOrder(anterior, boton_agregar_);
    // A line more or less: the dialog takes the height it needs.
    adjustSize();
}

// Called from text and combo signals, so exceptions are caught here: they must not pass through
// Qt's event handling. If calcular() throws, the change and missing labels keep their earlier text
// and only the error label is updated.
void DialogoCobro::actualizar() {
    try {
        const ResultadoCobro r = calcular();
        // Change is shown only when the payment is valid as a whole; otherwise it reads zero, so
        // the cashier is not told to hand back money on a refused payment.
        etiqueta_vuelto_->setText(formatear_importe(r.cobro ? r.vuelto : 0, formato_));
        etiqueta_falta_->setText(formatear_importe(r.falta, formato_));
        // While typing, an amount that does not cover the total yet is what "Falta" shows; any
        // other refusal is said at once.
        const bool sin_cubrir = r.error && r.error->linea < 0 && r.falta > 0;
        mostrar_error_en(etiqueta_error_, r.error && !sin_cubrir ? r.error->texto : QString());
    } catch (const std::exception& e) {
        mostrar_error_en(etiqueta_error_, texto_error(e));
    }
}

// Shows the error and moves the cursor to where it can be corrected. The field is matched by the
// text of error.campo, so these strings must equal those set by whoever fills ErrorCobro; an
// unknown one falls through to the amount.
void DialogoCobro::senalar(const ErrorCobro& error) {
    mostrar_error_en(etiqueta_error_, error.texto);
    // The field at fault; for the whole payment, the amount of the last cash line (where change
    // and what is missing are settled), else of the last line.
    const Linea* linea = nullptr;
    if (error.linea >= 0 && error.linea < static_cast<int>(lineas_.size())) {
        linea = &lineas_[static_cast<size_t>(error.linea)];
    } else {
        linea = &lineas_.back();
        for (const Linea& l : lineas_)
            if (medio_de(l).efectivo) linea = &l;
    }
    // A cash line hides its reference and a hidden field can't usefully take the cursor, so in
    // that case the amount gets it.
    if (error.campo == QStringLiteral("Referencia") && linea->referencia->isVisible()) {
        linea->referencia->setFocus(Qt::OtherFocusReason);
        linea->referencia->selectAll();
    } else if (error.campo == QStringLiteral("Medio de pago")) {
        linea->medio->setFocus(Qt::OtherFocusReason);
    } else {
        linea->importe->setFocus(Qt::OtherFocusReason);
        linea->importe->selectAll();
    }
}

// Calculates again from the fields instead of reusing what actualizar() last showed. On a refusal
// the dialog stays open with every line as typed.
void DialogoCobro::confirmar() {
    try {
        ResultadoCobro r = calcular();
        if (!r.cobro) {
            // The fallback covers a result with neither a payment nor an error, so pressing Enter
            // never fails silently; its -1 sends the cursor to the line chosen for the whole
            // payment.
            senalar(r.error.value_or(ErrorCobro{-1, {}, QStringLiteral("El cobro no se pudo calcular.")}));
            return;
        }
        // Stored before accept(), because accepting ends the modal run and the caller reads
        // cobro() next.
        cobro_ = std::move(r.cobro);
        accept();
    } catch (const std::exception& e) {
        mostrar_error_en(etiqueta_error_, texto_error(e));
    }
}

std::optional<Cobro> pedir_cobro(QWidget* padre, Centimos total, const std::vector<MedioPago>& medios,
                                 const FormatoMoneda& formato) {
    DialogoCobro dialogo(total, medios, formato, padre);
    // Any result other than Accepted counts as going back. On acceptance the payment is copied out
    // before the dialog, a local object, is destroyed.
    if (ejecutar_dialogo(dialogo) != QDialog::Accepted) return std::nullopt;
    return dialogo.cobro();
}

// ---- Abrir caja ----

DialogoAbrirCaja::DialogoAbrirCaja(const QString& caja, const FormatoMoneda& formato, AbrirCajaConFondo abrir,
                                   QWidget* padre)
    : QDialog(padre), abrir_(std::move(abrir)) {
    setObjectName(QStringLiteral("dialogo_abrir_caja"));
    setWindowTitle(QStringLiteral("Abrir caja"));
    setModal(true);
    pintar_fondo(this, COLOR_FONDO);
    auto* disposicion = new QVBoxLayout(this);
    disposicion->setContentsMargins(18, 16, 18, 16);
    disposicion->setSpacing(10);

    QLabel* explicacion = crear_etiqueta(
        this,
        QStringLiteral("La caja «%1» no tiene una sesión abierta.\nCuente el dinero con que empieza el día.")
            .arg(caja),
        FONT_LABEL());
    explicacion->setObjectName(QStringLiteral("etiqueta_abrir_caja"));
    disposicion->addWidget(explicacion);

    auto* fila = new QHBoxLayout;
    fila->addWidget(crear_etiqueta(this, QStringLiteral("Fondo inicial (%1):").arg(formato.simbolo), FONT_LABEL()));
    entrada_fondo_ = new QLineEdit(this);
    entrada_fondo_->setObjectName(QStringLiteral("entrada_fondo"));
    entrada_fondo_->setFont(FONT_ENTRY());
    entrada_fondo_->setAlignment(Qt::AlignRight);
    entrada_fondo_->setFixedWidth(tam_entrada(FONT_ENTRY(), 12).width());
    // The zero is only a hint: if nothing is typed, the callback receives an empty text, not "0".
    entrada_fondo_->setPlaceholderText(texto_importe_editable(0, formato));
    fila->addWidget(entrada_fondo_);
    fila->addStretch(1);
    disposicion->addLayout(fila);

    etiqueta_error_ = etiqueta_error(this, QStringLiteral("etiqueta_error_apertura"));
    disposicion->addWidget(etiqueta_error_);

    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    QPushButton* cancelar = boton_dialogo(this, QStringLiteral("boton_cancelar_apertura"), QStringLiteral("Cancelar"));
    QPushButton* abrir_boton =
        boton_dialogo(this, QStringLiteral("boton_abrir_caja"), QStringLiteral("🔓 Abrir caja"), COLOR_CONFIRMAR);
    abrir_boton->setDefault(true);
    botones->addWidget(cancelar);
    botones->addWidget(abrir_boton);
    disposicion->addLayout(botones);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(abrir_boton, &QPushButton::clicked, this, [this] { confirmar(); });
    // textEdited fires for the user's own edits only. The first keystroke after a refusal clears
    // the message, which would otherwise seem to apply to the new amount.
    connect(entrada_fondo_, &QLineEdit::textEdited, this, [this] { mostrar_error_en(etiqueta_error_, {}); });
    setMinimumWidth(420);
    entrada_fondo_->setFocus(Qt::OtherFocusReason);
}

// The opening itself happens inside abrir_, while the dialog is still on screen. A returned text
// is a refusal, an empty optional means the till is open, and an exception is reported as a
// failure. An empty callback would also land in the catch, since calling it throws
// std::bad_function_call.
void DialogoAbrirCaja::confirmar() {
    try {
        if (const std::optional<QString> rechazo = abrir_(entrada_fondo_->text())) {
            mostrar_error_en(etiqueta_error_, *rechazo);
            // The error label took no room while hidden, so the dialog has to grow for the message
            // to fit.
            adjustSize();
            entrada_fondo_->setFocus(Qt::OtherFocusReason);
            entrada_fondo_->selectAll();
            return;
        }
        accept();
    } catch (const std::exception& e) {
        // The store failed: said here, the till stays as it was.
        mostrar_error_en(etiqueta_error_, QStringLiteral("No se pudo abrir la caja:\n") + texto_error(e));
        adjustSize();
    }
}

// True means the callback ran and reported no refusal, so the caller has nothing left to open.
// False means the cashier left the dialog, perhaps after one or more refused or failed attempts.
bool pedir_apertura_caja(QWidget* padre, const QString& caja, const FormatoMoneda& formato,
                         AbrirCajaConFondo abrir) {
    DialogoAbrirCaja dialogo(caja, formato, std::move(abrir), padre);
    return ejecutar_dialogo(dialogo) == QDialog::Accepted;
}
