/*
 * Shows the program's modal dialogs through one replaceable object. The short functions at the end
 * ask dialogos() for the active implementation and forward their arguments to it; with no
 * replacement installed, that is a single DialogosQt built on Qt's own dialogs. The three message
 * kinds and the yes/no question share mostrar_caja, and both file choosers share texto_filtros.
 * Calls block until the user answers.
 */
#include "ui/dialogos.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// Texts are always shown as typed: a name with "<b>" must not turn into markup.
int mostrar_caja(QWidget* padre, QMessageBox::Icon icono, const QString& titulo, const QString& texto,
                 QMessageBox::StandardButtons botones, QMessageBox::StandardButton por_defecto) {
    QMessageBox caja(icono, titulo, texto, botones, padre);
    caja.setTextFormat(Qt::PlainText);
    caja.setDefaultButton(por_defecto);
    return caja.exec();
}

class DialogosQt final : public Dialogos {
public:
    void informacion(QWidget* padre, const QString& titulo, const QString& texto) override {
        mostrar_caja(padre, QMessageBox::Information, titulo, texto, QMessageBox::Ok, QMessageBox::Ok);
    }
    void advertencia(QWidget* padre, const QString& titulo, const QString& texto) override {
        mostrar_caja(padre, QMessageBox::Warning, titulo, texto, QMessageBox::Ok, QMessageBox::Ok);
    }
    void error(QWidget* padre, const QString& titulo, const QString& texto) override {
        mostrar_caja(padre, QMessageBox::Critical, titulo, texto, QMessageBox::Ok, QMessageBox::Ok);
    }
    // Escape or closing the box counts as No too, so only an explicit Yes returns true.
    bool pregunta_si_no(QWidget* padre, const QString& titulo, const QString& texto) override {
        // Every question the program asks comes before deleting or replacing data: a hurried Enter
        // must keep the data.
        return mostrar_caja(padre, QMessageBox::Question, titulo, texto, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) == QMessageBox::Yes;
    }
    std::optional<QString> pedir_texto_oculto(QWidget* padre, const QString& titulo,
                                              const QString& texto) override {
        QInputDialog dialogo(padre);
        dialogo.setWindowTitle(titulo);
        dialogo.setLabelText(texto);
        // QInputDialog creates its line edit on demand: setting the echo mode first gives
        // findChild below something to find.
        dialogo.setTextEchoMode(QLineEdit::Password);
        // Masked with "*", like the program's own password entries.
        if (auto* entrada = dialogo.findChild<QLineEdit*>()) {
            entrada->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
        }
        if (dialogo.exec() != QDialog::Accepted) return std::nullopt;
        return dialogo.textValue();
    }
    QString elegir_archivo_abrir(QWidget* padre, const QString& titulo,
                                 const QList<FiltroArchivo>& filtros) override {
        return QFileDialog::getOpenFileName(padre, titulo, QString(), texto_filtros(filtros));
    }
    QString elegir_archivo_guardar(QWidget* padre, const QString& titulo, const QList<FiltroArchivo>& filtros,
                                   const QString& extension_por_defecto,
                                   const QString& nombre_inicial) override {
        // The third argument may be a folder or a file name; a name is preselected in the dialog.
        QString ruta = QFileDialog::getSaveFileName(padre, titulo, nombre_inicial, texto_filtros(filtros));
        // The dialog adds no extension by itself on every platform; a name without one gets the default.
        if (!ruta.isEmpty() && !extension_por_defecto.isEmpty() && QFileInfo(ruta).suffix().isEmpty()) {
            // The default may come with or without its dot: "copia" becomes "copia.db" from either
            // "db" or ".db", while "copia.txt" stays as typed. A cancelled dialog's empty path
            // must stay empty, or it would turn into ".db".
            ruta += extension_por_defecto.startsWith(QLatin1Char('.')) ? extension_por_defecto
                                                                       : "." + extension_por_defecto;
        }
        return ruta;
    }
};

// Built on the first call and kept until the program ends, so references to it stay valid.
DialogosQt& dialogos_qt() {
    static DialogosQt instancia;
    return instancia;
}

// Null means the real dialogs. A replacement must outlive its time here, since dialogos()
// dereferences it.
Dialogos* activo = nullptr;

}  // namespace

// DialogosQt inherits this; a replacement that doesn't override it still blocks in the real
// exec().
int Dialogos::ejecutar_dialogo(QDialog& dialogo) { return dialogo.exec(); }

// Chosen anew at each call, so a replacement takes effect from the next dialog; a stored reference
// would miss the change.
Dialogos& dialogos() { return activo ? *activo : dialogos_qt(); }

void establecer_dialogos(Dialogos* reemplazo) { activo = reemplazo; }

void mostrar_info(QWidget* padre, const QString& titulo, const QString& texto) {
    dialogos().informacion(padre, titulo, texto);
}
void mostrar_advertencia(QWidget* padre, const QString& titulo, const QString& texto) {
    dialogos().advertencia(padre, titulo, texto);
}
void mostrar_error(QWidget* padre, const QString& titulo, const QString& texto) {
    dialogos().error(padre, titulo, texto);
}
bool preguntar_si_no(QWidget* padre, const QString& titulo, const QString& texto) {
    return dialogos().pregunta_si_no(padre, titulo, texto);
}

int ejecutar_dialogo(QDialog& dialogo) { return dialogos().ejecutar_dialogo(dialogo); }

QString texto_filtros(const QList<FiltroArchivo>& filtros) {
    QStringList partes;
    // Patterns are joined by spaces within a filter, and filters by ";;": "Datos" with {"*.db",
    // "*.bak"} gives "Datos (*.db *.bak)". An empty list gives an empty string, which sets no
    // filter.
    for (const FiltroArchivo& filtro : filtros)
        partes << QStringLiteral("%1 (%2)").arg(filtro.nombre, filtro.patrones.join(QLatin1Char(' ')));
    return partes.join(QStringLiteral(";;"));
}
