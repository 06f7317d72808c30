#include "ui/dialogos.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

class DialogosQt final : public Dialogos {
public:
    void informacion(QWidget* padre, const QString& titulo, const QString& texto) override {
        QMessageBox::information(padre, titulo, texto);
    }
    void advertencia(QWidget* padre, const QString& titulo, const QString& texto) override {
        QMessageBox::warning(padre, titulo, texto);
    }
    void error(QWidget* padre, const QString& titulo, const QString& texto) override {
        QMessageBox::critical(padre, titulo, texto);
    }
    bool pregunta_si_no(QWidget* padre, const QString& titulo, const QString& texto) override {
        return QMessageBox::question(padre, titulo, texto, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    }
    std::optional<QString> pedir_texto_oculto(QWidget* padre, const QString& titulo,
                                              const QString& texto) override {
        bool aceptado = false;
        const QString valor =
            QInputDialog::getText(padre, titulo, texto, QLineEdit::Password, QString(), &aceptado);
        if (!aceptado) return std::nullopt;
        return valor;
    }
    QString elegir_archivo_abrir(QWidget* padre, const QString& titulo,
                                 const QList<FiltroArchivo>& filtros) override {
        return QFileDialog::getOpenFileName(padre, titulo, QString(), texto_filtros(filtros));
    }
    QString elegir_archivo_guardar(QWidget* padre, const QString& titulo, const QList<FiltroArchivo>& filtros,
                                   const QString& extension_por_defecto,
                                   const QString& nombre_inicial) override {
        QString ruta = QFileDialog::getSaveFileName(padre, titulo, nombre_inicial, texto_filtros(filtros));
        // The dialog adds no extension by itself on every platform; a name without one gets the default.
        if (!ruta.isEmpty() && !extension_por_defecto.isEmpty() && QFileInfo(ruta).suffix().isEmpty()) {
            ruta += extension_por_defecto.startsWith(QLatin1Char('.')) ? extension_por_defecto
                                                                       : "." + extension_por_defecto;
        }
        return ruta;
    }
};

DialogosQt& dialogos_qt() {
    static DialogosQt instancia;
    return instancia;
}

Dialogos* activo = nullptr;

}  // namespace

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

QString texto_filtros(const QList<FiltroArchivo>& filtros) {
    QStringList partes;
    for (const FiltroArchivo& filtro : filtros)
        partes << QStringLiteral("%1 (%2)").arg(filtro.nombre, filtro.patrones.join(QLatin1Char(' ')));
    return partes.join(QStringLiteral(";;"));
}
