/*
 * Voids the whole sales document behind one selected sale line, with a dialog that demands a
 * reason first. The handler runs in strict stages: read the permission and document number, ask
 * for the reason, store the void, then write the PDF. A stage that fails or is refused ends the
 * run with false, so nothing is written before the dialog is accepted. The dialog keeps the typed
 * reason, and the handler takes it from there while storing the void.
 */
#include "sales/anulacion_ventana.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "sales/anulacion.h"
#include "store/almacen.h"
#include "store/errores.h"
#include "store/permisos.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"
#include "ui/sistema.h"

namespace {

// Goes from a sale line's id to the number of its document, because the void works on the document
// and not on the line.
const Sql SQL_NUMERO_DE_LINEA{"SELECT numero_comprobante FROM ventas WHERE id = $1"};

const QString TITULO = QStringLiteral("Anular comprobante");

}  // namespace

DialogoAnulacion::DialogoAnulacion(const QString& numero, QWidget* padre) : QDialog(padre) {
    setObjectName(QStringLiteral("dialogo_anulacion"));
    setWindowTitle(TITULO);
    auto* columna = new QVBoxLayout(this);
    auto* aviso = crear_etiqueta(
        this,
        QStringLiteral("Se anulará el comprobante %1 con todas sus líneas: el stock vuelve y las líneas "
                       "salen de la lista de ventas. El número no se vuelve a usar.")
            .arg(numero));
    aviso->setWordWrap(true);
    columna->addWidget(aviso);
    columna->addWidget(crear_etiqueta(this, QStringLiteral("Motivo (obligatorio):")));
    motivo_ = crear_entrada(this, 40);
    motivo_->setObjectName(QStringLiteral("entrada_motivo"));
    motivo_->setMaxLength(LARGO_MAXIMO_MOTIVO_ANULACION);
    columna->addWidget(motivo_);
    auto* botones = new QDialogButtonBox(this);
    QPushButton* anular = botones->addButton(TITULO, QDialogButtonBox::AcceptRole);
    anular->setObjectName(QStringLiteral("boton_confirmar_anulacion"));
    botones->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("boton_cancelar_anulacion"));
    columna->addWidget(botones);
    // Accepting goes through confirmar, which keeps the dialog open without a reason.
    connect(botones, &QDialogButtonBox::accepted, this, [this] { en_limite("anulacion", [this] { confirmar(); }); });
    connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Trimmed, so a reason of blanks only counts as empty in confirmar and is never handed on as a
// reason.
QString DialogoAnulacion::motivo() const { return motivo_->text().trimmed(); }

// Stands between the accept button and accept(): without a reason it warns, puts the cursor back
// in the field and returns, leaving the dialog open with its text.
void DialogoAnulacion::confirmar() {
    if (motivo().isEmpty()) {
        mostrar_advertencia(this, TITULO, QStringLiteral("Escriba el motivo de la anulación."));
        motivo_->setFocus();
        return;
    }
    accept();
}

bool anular_comprobante_de_linea(QWidget* padre, const QString& usuario, std::optional<qint64> id_linea) {
    if (!id_linea) {
        mostrar_advertencia(padre, QStringLiteral("Error"), QStringLiteral("Seleccione una venta para anular"));
        return false;
    }
    // Stays empty both when the line no longer exists and when its document number is empty, so
    // both cases end in the same warning below.
    QString numero;
    bool permitido = false;
    // Only reads happen here, and the connection lives inside the lambda. It is gone before a
    // message or the dialog appears, so none is held while the user thinks.
    if (!leer_o_avisar(padre, [&] {
            Conexion db = abrir_almacen();
            permitido = puede_anular(db, usuario);
            Sentencia s = db.preparar(SQL_NUMERO_DE_LINEA);
            s.enlazar(1, static_cast<int64_t>(*id_linea));
            if (s.paso()) numero = s.qtexto(0);
        }))
        return false;
    // Tested before the number, so a user without the right gets the permission message whatever
    // line was selected.
    if (!permitido) {
        mostrar_advertencia(padre, TITULO_PERMISO_DENEGADO, texto_permiso_denegado(PERMISO_ANULAR));
        return false;
    }
    if (numero.isEmpty()) {
        mostrar_advertencia(padre, TITULO,
                            QStringLiteral("La venta seleccionada no tiene comprobante. Solo se anulan boletas "
                                           "y facturas."));
        return false;
    }
    // Lives on the stack until the function returns, because the write below still reads motivo()
    // after the dialog has closed.
    DialogoAnulacion dialogo(numero, padre);
    if (ejecutar_dialogo(dialogo) != QDialog::Accepted) return false;

    ResultadoAnulacion resultado;
    if (!escribir_o_avisar(padre, QStringLiteral("No se pudo anular el comprobante:"), [&] {
            Conexion db = abrir_almacen();
            resultado = anular_comprobante(db, numero, dialogo.motivo(), usuario,
                                           sistema().ahora().date().toString(QStringLiteral("yyyy-MM-dd")));
        }))
        return false;
    // A second kind of failure: the write ran without an exception, but the void itself was
    // refused, and its own text is shown.
    if (!resultado.ok()) {
        mostrar_error(padre, TITULO, resultado.error);
        return false;
    }
    // The void is stored; a PDF that cannot be written is told, not undone.
    try {
        // Has its own try because the void is already stored by now. A failure here becomes a
        // warning and the function still returns true, so the caller rereads its list.
        const QString ruta = generar_pdf_anulado(*resultado.anulado);
        mostrar_info(padre, QStringLiteral("OK"),
                     QStringLiteral("Comprobante %1 anulado correctamente.\n%2").arg(numero, ruta));
    } catch (const std::exception& e) {
        mostrar_advertencia(padre, TITULO,
                            QStringLiteral("El comprobante %1 se anuló, pero no se pudo escribir su PDF:\n%2")
                                .arg(numero, texto_error(e)));
    }
    return true;
}
