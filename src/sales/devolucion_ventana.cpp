/*
 * Lets the user choose quantities, a reason and a refund method for one sale document, then has
 * the credit note stored, printed or opened. devolver_desde_ventas reads the document, turns away
 * the cases with nothing to return and gives the dialog a callback that does the storing. The emit
 * button runs confirmar, which collects the widgets through solicitud and passes the request to
 * that callback: a returned text keeps the dialog open, no text closes it. The stored note comes
 * back through a variable the callback captures, and the PDF and printing follow only once the
 * dialog is accepted.
 */
#include "sales/devolucion_ventana.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "documents/notas_credito.h"
#include "sales/impresion_venta.h"
#include "store/errores.h"
#include "store/numeros.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"
#include "ui/sistema.h"

namespace {

QPushButton* boton_dialogo(QWidget* padre, const QString& nombre, const QString& texto,
                           const QString& fondo = {}) {
    QPushButton* b = crear_boton(padre, texto, FONT_BOTON(), fondo, fondo.isEmpty() ? QString() : "white");
    b->setObjectName(nombre);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter would press
    // Cancel while it has the focus. With this off, Enter goes to the button marked by setDefault.
    b->setAutoDefault(false);
    b->setMinimumHeight(tam_boton(FONT_BOTON(), 1).height());
    return b;
}

}  // namespace

// The document is moved into documento_, so the body must read the member and not the emptied
// parameter. `medios` only fills the combo and is not kept.
DialogoDevolucion::DialogoDevolucion(DocumentoDevolvible documento, std::vector<MedioPago> medios,
                                     RegistrarDevolucion registrar, QWidget* padre)
    : QDialog(padre), documento_(std::move(documento)), registrar_(std::move(registrar)) {
    setObjectName(QStringLiteral("dialogo_devolucion"));
    setWindowTitle(QStringLiteral("Devolución"));
    setModal(true);
    pintar_fondo(this, COLOR_FONDO);
    auto* disposicion = new QVBoxLayout(this);
    disposicion->setContentsMargins(18, 16, 18, 16);
    disposicion->setSpacing(10);

    QLabel* titulo = crear_etiqueta(this,
                                    QStringLiteral("Comprobante %1 del %2")
                                        .arg(documento_.numero, fecha_para_documento(documento_.fecha)),
                                    FONT_LABEL());
    titulo->setObjectName(QStringLiteral("etiqueta_comprobante"));
    disposicion->addWidget(titulo);

    auto* rejilla = new QGridLayout;
    rejilla->setHorizontalSpacing(14);
    const QStringList encabezados{QStringLiteral("Producto"), QStringLiteral("Precio"),
                                  QStringLiteral("Vendido"), QStringLiteral("Devuelto"),
                                  QStringLiteral("A devolver")};
    for (int c = 0; c < encabezados.size(); ++c)
        rejilla->addWidget(crear_etiqueta(this, encabezados[c]), 0, c);
    int fila = 1;
    // Row 0 holds the headings, so the lines start at grid row 1. One spin box is added per line
    // in the same order, which lets solicitud pair cantidades_[i] with documento_.lineas[i];
    // skipping a line here would attach quantities to the wrong sale line.
    for (const LineaDevolvible& l : documento_.lineas) {
        rejilla->addWidget(crear_etiqueta(this, l.producto, FONT_ENTRY()), fila, 0);
        rejilla->addWidget(crear_etiqueta(this, texto_real(l.precio), FONT_ENTRY()), fila, 1);
        rejilla->addWidget(crear_etiqueta(this, QString::number(l.vendido), FONT_ENTRY()), fila, 2);
        rejilla->addWidget(crear_etiqueta(this, QString::number(l.devuelto), FONT_ENTRY()), fila, 3);
        auto* cantidad = new QSpinBox(this);
        // Object names count from 0: the line at grid row 1 is cantidad_devolver_0.
        cantidad->setObjectName(QStringLiteral("cantidad_devolver_%1").arg(fila - 1));
        cantidad->setFont(FONT_ENTRY());
        // QSpinBox works in int while the quantities are qint64, so the limit is clamped before
        // the cast. With 5 sold and 2 returned the range is 0 to 3; a negative remainder gives 0
        // to 0.
        cantidad->setRange(0, static_cast<int>(std::clamp<qint64>(l.disponible(), 0, 1'000'000'000)));
        cantidad->setEnabled(l.disponible() > 0);
        rejilla->addWidget(cantidad, fila, 4);
        cantidades_.push_back(cantidad);
        ++fila;
    }
    disposicion->addLayout(rejilla);

    auto* datos = new QFormLayout;
    entrada_motivo_ = crear_entrada(this, 40);
    entrada_motivo_->setObjectName(QStringLiteral("entrada_motivo"));
    entrada_motivo_->setMaxLength(200);
    datos->addRow(crear_etiqueta(this, QStringLiteral("Motivo:")), entrada_motivo_);
    combo_medio_ = new QComboBox(this);
    combo_medio_->setObjectName(QStringLiteral("combo_medio_devolucion"));
    combo_medio_->setFont(FONT_ENTRY());
    // Only the name goes into the combo; registrar_devolucion looks the method up again by that
    // exact name.
    for (const MedioPago& m : medios) combo_medio_->addItem(m.nombre);
    datos->addRow(crear_etiqueta(this, QStringLiteral("Devolver en:")), combo_medio_);
    disposicion->addLayout(datos);

    etiqueta_error_ = crear_etiqueta(this, {}, FONT_LABEL());
    etiqueta_error_->setObjectName(QStringLiteral("etiqueta_error_devolucion"));
    etiqueta_error_->setWordWrap(true);
    etiqueta_error_->setStyleSheet(QStringLiteral("color: %1;").arg(COLOR_PELIGRO));
    // Takes no room in the layout until confirmar has a message to show.
    etiqueta_error_->hide();
    disposicion->addWidget(etiqueta_error_);

    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    QPushButton* cancelar =
        boton_dialogo(this, QStringLiteral("boton_cancelar_devolucion"), QStringLiteral("Cancelar"));
    QPushButton* emitir = boton_dialogo(this, QStringLiteral("boton_emitir_nota"),
                                        QStringLiteral("Emitir nota de crédito"), COLOR_CONFIRMAR);
    // Enter in the reason field therefore tries to issue the note.
    emitir->setDefault(true);
    botones->addWidget(cancelar);
    botones->addWidget(emitir);
    disposicion->addLayout(botones);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
    // Not connected to accept: confirmar decides whether the dialog may close.
    connect(emitir, &QPushButton::clicked, this, [this] { confirmar(); });
    setMinimumWidth(520);
}

// Builds the request from the widgets as they stand, leaving out lines at 0: quantities 0, 2, 0
// give one entry with the second line's id. The user, till and time stay empty; the caller adds
// the user, and registrar_devolucion fills in the other two.
SolicitudDevolucion DialogoDevolucion::solicitud() const {
    SolicitudDevolucion s;
    s.numero_original = documento_.numero;
    s.venta_id = documento_.venta_id;
    for (size_t i = 0; i < cantidades_.size(); ++i)
        if (cantidades_[i]->value() > 0)
            s.lineas.push_back({documento_.lineas[i].id, cantidades_[i]->value()});
    s.motivo = entrada_motivo_->text().trimmed();
    s.medio = combo_medio_->currentText();
    return s;
}

void DialogoDevolucion::confirmar() {
    try {
        if (const std::optional<QString> rechazo = registrar_(solicitud())) {
            etiqueta_error_->setText(*rechazo);
            etiqueta_error_->show();
            // The label has just appeared or changed its text, so the dialog is resized to fit it.
            adjustSize();
            return;
        }
        accept();
    } catch (const std::exception& e) {
        // Failures other than a refusal end here, because an exception must not escape from a slot
        // into Qt's event loop. The quantities and the reason stay as typed for another try.
        etiqueta_error_->setText(QStringLiteral("No se pudo registrar la devolución:\n") + texto_error(e));
        etiqueta_error_->show();
        adjustSize();
    }
}

bool devolver_desde_ventas(QWidget* ventana, std::optional<qint64> linea_id, const QString& usuario) {
    if (!linea_id) {
        mostrar_advertencia(ventana, QStringLiteral("Error"),
                            QStringLiteral("Seleccione una venta para la devolución"));
        return false;
    }
    std::optional<DocumentoDevolvible> documento;
    std::vector<MedioPago> medios;
    try {
        documento = leer_documento_devolvible(*linea_id);
        medios = cargar_medios_pago();
    } catch (const std::exception& e) {
        mostrar_error(ventana, QStringLiteral("Error"),
                      QStringLiteral("No se pudo leer la venta:\n") + texto_error(e));
        return false;
    }
    if (!documento) {
        mostrar_error(ventana, QStringLiteral("Error"), QStringLiteral("La venta no existe"));
        return false;
    }
    // This check has to come before devuelto_entero: a sale without a number is returned with no
    // lines, and an empty list counts as fully returned, which would show the wrong message.
    if (documento->numero.isEmpty()) {
        mostrar_advertencia(
            ventana, QStringLiteral("Devolución"),
            QStringLiteral(
                "La venta no tiene comprobante: solo se devuelve lo vendido con boleta o factura."));
        return false;
    }
    if (documento->devuelto_entero()) {
        mostrar_advertencia(
            ventana, QStringLiteral("Devolución"),
            QStringLiteral("El comprobante %1 ya fue devuelto por completo.").arg(documento->numero));
        return false;
    }
    // Declared before the dialog because the callback writes to it by reference, and filled only
    // when the note has been stored.
    std::optional<NotaCredito> nota;
    DialogoDevolucion dialogo(
        *documento, medios,
        [&](const SolicitudDevolucion& pedida) -> std::optional<QString> {
            // The request arrives const, so the user is added to a copy.
            SolicitudDevolucion s = pedida;
            s.usuario = usuario;
            try {
                // The store checks the quantities again, so figures that changed while the dialog
                // was open lead to a refusal. Only DevolucionRechazada becomes a text here; other
                // exceptions pass on to confirmar's handler.
                nota = registrar_devolucion(s);
            } catch (const DevolucionRechazada& e) {
                return QString::fromStdString(e.what());
            }
            return std::nullopt;
        },
        ventana);
    if (ejecutar_dialogo(dialogo) != QDialog::Accepted || !nota) return false;

    // The note goes where the till's sales go: printed when it prints (the drawer only for a refund
    // in cash), opened as a PDF when it opens them.
    AjustesImpresion impresion = ajustes_impresion_de_la_caja(ventana);
    impresion.abrir_cajon = impresion.abrir_cajon && nota->efectivo;
    try {
        // The PDF is written whatever the till's settings say; they only decide whether the note
        // is also printed or the file opened.
        const QString ruta = generar_nota_credito_pdf(*nota);
        if (impresion.imprime()) {
            // The lambda holds its own copy of the note and reads the business data each time it
            // is called.
            const NotaCredito emitida = *nota;
            imprimir_con_reintento(ventana, impresion, datos_ticket_nota(emitida),
                                   [emitida] { return preparar_nota_credito(emitida, leer_datos_negocio()); });
        }
        // A file that cannot be opened is turned into an exception so that the handler below
        // reports it like a failed PDF.
        if (impresion.abre_pdf() && !sistema().abrir_archivo(ruta))
            throw std::runtime_error(
                QStringLiteral("No hay una aplicación que pueda abrir %1").arg(ruta).toStdString());
    } catch (const std::exception& e) {
        // The note is already stored by now, so a failure here is shown without undoing it: the
        // function goes on to give the note's number and returns true.
        mostrar_error(
            ventana, QStringLiteral("Error PDF"),
            QStringLiteral("La devolución se guardó pero no se pudo generar la nota de crédito:\n") +
                texto_error(e));
    }
    mostrar_info(ventana, QStringLiteral("Devolución OK"),
                 QStringLiteral("Nota de crédito emitida: %1").arg(nota->numero));
    return true;
}
