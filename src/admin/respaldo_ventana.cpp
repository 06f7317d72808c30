// The backup window: its two buttons, with their dialogs, questions and messages around the copies
// of admin/respaldo.
#include "admin/respaldo_ventana.h"

#include <QFileInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/respaldo.h"
#include "store/errores.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"
#include "ui/permiso_ventana.h"
#include "ui/trabajo_largo.h"

namespace {

// Shared by the save and the open dialog, so a backup saved with the default extension matches the
// filter when it is later picked for a restore.
QList<FiltroArchivo> filtros_respaldo() {
    return {{QStringLiteral("Base de datos SQLite"), {QStringLiteral("*.db")}}};
}

}  // namespace

// Only a finished copy reaches the success message: a cancelled dialog ends without a word, and a
// failed copy shows its error first.
void descargar_respaldo(QWidget* padre) {
    QString destino = dialogos().elegir_archivo_guardar(padre, QStringLiteral("Guardar respaldo"),
                                                        filtros_respaldo(), QStringLiteral(".db"));
    if (destino.isEmpty()) return;
    // Only a name without any suffix is completed: "copia" becomes "copia.db", while "copia.bak"
    // stays as typed, because QFileInfo takes what follows the last dot as the suffix.
    if (QFileInfo(destino).suffix().isEmpty()) destino += QStringLiteral(".db");
    const ResultadoTrabajo copia = ejecutar_con_progreso(padre, QStringLiteral("Creando el respaldo…"), false,
                                                         [&](Avance& avance) { guardar_respaldo(destino, &avance); });
    if (copia.estado == ResultadoTrabajo::Estado::Fallido)
        mostrar_error(padre, QStringLiteral("Error"), texto_error(copia.fallo));
    // Also ends the function after the error box above, and ends it without a message for a state
    // that is neither Fallido nor Terminado.
    if (copia.estado != ResultadoTrabajo::Estado::Terminado) return;
    mostrar_info(padre, QStringLiteral("Respaldo creado"),
                 QStringLiteral("El respaldo se descargó correctamente."));
}

// Runs check, question and replacement as separate steps, which is why it does not use
// restaurar_respaldo: that one goes straight from the check to the copy and leaves no place to
// ask. The check cannot be dropped, since copiar_sobre_base does not run the integrity test.
void importar_respaldo(QWidget* padre, const QString& usuario) {
    const QString origen =
        dialogos().elegir_archivo_abrir(padre, QStringLiteral("Seleccionar respaldo"), filtros_respaldo());
    if (origen.isEmpty()) return;
    // A file that could not replace the database is refused before the user is asked anything.
    const ResultadoTrabajo revision = ejecutar_con_progreso(padre, QStringLiteral("Revisando el respaldo…"), false,
                                                            [&](Avance&) { comprobar_respaldo(origen); });
    if (revision.estado == ResultadoTrabajo::Estado::Fallido)
        mostrar_error(padre, QStringLiteral("Error"), texto_error(revision.fallo));
    if (revision.estado != ResultadoTrabajo::Estado::Terminado) return;
    // Up to here the file has only been checked, so answering no leaves the store's data as it
    // was.
    if (!preguntar_si_no(
            padre, QStringLiteral("Confirmar importación"),
            QStringLiteral("⚠ Esta acción reemplazará TODOS los datos actuales.\n\n¿Desea continuar?")))
        return;
    const ResultadoTrabajo copia = ejecutar_con_progreso(padre, QStringLiteral("Restaurando el respaldo…"), false,
                                                         [&](Avance& avance) {
                                                             // The page size is the parameter's default, spelled
                                                             // out only because `usuario` comes after it.
                                                             copiar_sobre_base(origen, &avance, FILAS_POR_PAGINA, usuario);
                                                         });
    if (copia.estado == ResultadoTrabajo::Estado::Fallido)
        mostrar_error(padre, QStringLiteral("Error"), texto_error(copia.fallo));
    if (copia.estado != ResultadoTrabajo::Estado::Terminado) return;
    mostrar_info(padre, QStringLiteral("Importación exitosa"),
                 QStringLiteral("El respaldo se importó correctamente.\n\nReinicie el sistema."));
}

namespace {

// Stacks three buttons in one column and keeps the user's name from opening until a click, when a
// restore needs it for the operations log.
class VentanaRespaldo : public VentanaBase {
public:
    explicit VentanaRespaldo(const QString& usuario)
        : VentanaBase(QStringLiteral("💾 GESTIÓN DE RESPALDO"), 320, 307), usuario_(usuario) {
        setObjectName(QStringLiteral("ventana_respaldo"));
        auto* columna = new QVBoxLayout(cuerpo());
        columna->setContentsMargins(0, 0, 0, 0);
        columna->setSpacing(0);
        // Every button gets its size from the same font and the same two numbers, so labels of
        // different length still give equal buttons.
        const auto boton = [this](const QString& texto, const QString& fondo, const char* nombre) {
            QPushButton* b = crear_boton(cuerpo(), texto, FONT_BOTON(), fondo, QStringLiteral("white"));
            b->setObjectName(QString::fromLatin1(nombre));
            b->setFixedSize(tam_boton(FONT_BOTON(), 30, 2));
            return b;
        };
        QPushButton* descargar =
            boton(QStringLiteral("📤 Descargar respaldo"), COLOR_CONFIRMAR, "boton_descargar");
        QPushButton* importar =
            boton(QStringLiteral("📥 Importar respaldo"), COLOR_CONFIRMAR, "boton_importar");
        QPushButton* cerrar = boton(QStringLiteral("❌ Cerrar"), COLOR_PELIGRO, "boton_cerrar");
        // Neighbouring spaces add up: 30 above the first, 10+10 and 10+20 between, 20 below the last.
        columna->addSpacing(30);
        columna->addWidget(descargar, 0, Qt::AlignHCenter);
        columna->addSpacing(20);
        columna->addWidget(importar, 0, Qt::AlignHCenter);
        columna->addSpacing(30);
        columna->addWidget(cerrar, 0, Qt::AlignHCenter);
        columna->addSpacing(20);
        // Takes the height left over, so the buttons stay together at the top instead of drifting
        // apart.
        columna->addStretch(1);

        // Passing `this` as the context object ends the connection when the window is destroyed,
        // so the captured pointer is not used after that.
        connect(descargar, &QPushButton::clicked, this,
                [this] { en_limite("respaldo", [this] { descargar_respaldo(this); }); });
        connect(importar, &QPushButton::clicked, this,
                [this] { en_limite("respaldo", [this] { importar_respaldo(this, usuario_); }); });
        connect(cerrar, &QPushButton::clicked, this, &QWidget::close);
    }

private:
    // A copy, not a reference: the clicks come after the constructor has returned, when its
    // argument may be gone.
    QString usuario_;
};

}  // namespace

QWidget* permiso_respaldo(const QString& usuario) { return ventana_respaldo(usuario); }

QWidget* ventana_respaldo(const QString& usuario_actual) {
    // Hands over a way to build the window rather than a built one, so the permission can be
    // decided first. The lambda captures the name by reference and so must run before this call
    // returns.
    return abrir_con_permiso(usuario_actual, QStringLiteral("respaldo"), [&] { return new VentanaRespaldo(usuario_actual); });
}
