// The users window: the list of users, their fields and their permissions.
#include "admin/usuarios_admin.h"

#include <SQLiteCpp/Exception.h>

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <algorithm>
#include <functional>
#include <map>

#include "store/ajustes_caja.h"
#include "store/almacen.h"
#include "store/database.h"
#include "store/errores.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/colocacion.h"
#include "ui/estilo.h"

namespace {

const QString TITULO_ERROR = QStringLiteral("Error");
const QString TITULO_EXITO = QStringLiteral("Éxito");

// A read of the list or of one user that the store refuses, on either engine, leaves the window as
// it is: the reason goes to the log, and to the user only when the server cannot be reached.
bool leer_sin_mensaje(QWidget* ventana, const char* donde, const std::function<void()>& lectura) {
    // The read hands its result back through whatever the lambda captures by reference, so after a
    // false return the caller must leave those variables unused. Only the two engines' error types
    // are handled here; any other exception passes on to the caller.
    try {
        lectura();
        return true;
    } catch (const SQLite::Exception& e) {
        qWarning("%s: %s", donde, e.what());
    } catch (const ErrorPostgres& e) {
        qWarning("%s: %s", donde, e.what());
        // std::current_exception() is only set while a handler is running, so this call has to
        // stay inside the catch block.
        avisar_si_sin_servidor(ventana, std::current_exception());
    }
    return false;
}

// Ties three views of a user together: the line picked in the list, the text entries and the
// permission boxes. Selecting a line loads the entries and boxes from the store. Creating and
// modifying read them back and go by the typed name, while deleting goes by the selected line. A
// successful change reloads the list and clears the fields.
class VentanaUsuarios : public VentanaBase {
public:
    VentanaUsuarios(std::optional<long long> admin_id, const QString& usuario_actual);

private:
    // Throws std::out_of_range for a key without a box, so each key written as a literal in this
    // class must also be present in FUNCIONES().
    QCheckBox* casilla(const QString& clave) const { return casillas_.at(clave); }

    void crear_lista();
    void crear_campos();
    void crear_casillas();
    void crear_botones();
    MapaPermisos obtener_permisos_desde_checks() const;
    void cargar_usuarios();
    void limpiar_campos();
    void seleccionar_usuario();
    void actualizar_subniveles();
    void crear_usuario();
    void guardar_usuario();
    void eliminar_usuario();

    QLineEdit* entrada_usuario_;
    QLineEdit* entrada_contrasena_;
    QLineEdit* entrada_rol_;
    QListView* lista_;
    QStringListModel* modelo_;
    // Keyed by the function's key and filled once in crear_casillas; the methods that read or set
    // permissions go through this map.
    std::map<QString, QCheckBox*> casillas_;
    // Entry n is the id of the user shown on row n of modelo_. The two are rebuilt together in
    // cargar_usuarios, and changing the order or length of one alone would make a click load or
    // delete another user.
    std::vector<long long> ids_por_linea_;
    // Read once when the window opens; eliminar_usuario refuses to delete the user with this id.
    const std::optional<long long> admin_id_;
    const QString usuario_actual_;  // who the log names for each change
};

VentanaUsuarios::VentanaUsuarios(std::optional<long long> admin_id, const QString& usuario_actual)
    : VentanaBase(QStringLiteral("👥 GESTIÓN DE USUARIOS"), 654, 600), admin_id_(admin_id),
      usuario_actual_(usuario_actual) {
    setObjectName(QStringLiteral("ventana_usuarios"));
    // The order matters: cargar_usuarios needs the model made by crear_lista, and
    // actualizar_subniveles needs the boxes made by crear_casillas.
    crear_lista();
    crear_campos();
    crear_casillas();
    crear_botones();
    // The default ticks were set before the toggled signals were connected, so the parent rule has
    // not run yet and needs this first call.
    actualizar_subniveles();
    cargar_usuarios();
}

void VentanaUsuarios::crear_lista() {
    modelo_ = new QStringListModel(this);
    lista_ = new QListView(this);
    lista_->setModel(modelo_);
    lista_->setFont(FONT_ENTRY());
    // Fonts wider than the shop's own (where "Segoe UI" is substituted) must not push the list
    // past the window's edge.
    const QSize tam_deseado = tam_lista(FONT_ENTRY(), 46, 24);
    lista_->setSelectionMode(QAbstractItemView::SingleSelection);
    lista_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With both scroll bars hidden the list still scrolls by wheel, by keyboard and through
    // scrollTo, which crear_usuario relies on.
    lista_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lista_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lista_->setUniformItemSizes(true);
    // The width is capped at 654 - 308 - 16 = 330 pixels, so the right edge lies at 638 at most,
    // 16 short of the 654 given to VentanaBase.
    colocar(lista_, QStringLiteral("lista_usuarios"), 308, 75,
            {std::min(tam_deseado.width(), 654 - 308 - 16), tam_deseado.height()});
    // Connected after setModel, because setting a model gives the view a new selection model and a
    // connection to the earlier one would never fire. The signal also comes when a selection is
    // cleared, which seleccionar_usuario handles by returning at once.
    connect(lista_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { en_limite("usuarios", [this] { seleccionar_usuario(); }); });
}

// User, password and role, each with its label, and the label over the permission boxes.
void VentanaUsuarios::crear_campos() {
    // Labels as tall as an entry, so their text lines up with the entry beside them.
    const auto etiqueta = [this](const QString& texto, int y) {
        alto_de_entrada(crear_etiqueta(this, texto))->move(20, y);
    };
    const auto entrada = [this](const char* nombre, int y) {
        return colocar(crear_entrada(this, 20), QString::fromLatin1(nombre), 120, y);
    };
    etiqueta(QStringLiteral("Usuario:"), 76);
    entrada_usuario_ = entrada("entrada_usuario", 76);
    etiqueta(QStringLiteral("Contraseña:"), 116);
    entrada_contrasena_ = entrada("entrada_contrasena", 116);
    entrada_contrasena_->setEchoMode(QLineEdit::Password);
    entrada_contrasena_->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    etiqueta(QStringLiteral("Rol:"), 156);
    entrada_rol_ = entrada("entrada_rol", 156);
    etiqueta(QStringLiteral("Permisos:"), 196);
}

// One box per function, indented by its level, checked as a new user gets it.
void VentanaUsuarios::crear_casillas() {
    int fila = 0;
    for (const FuncionPermiso& funcion : FUNCIONES()) {
        auto* c = new QCheckBox(funcion.etiqueta, this);
        c->setFont(FONT_ENTRY());
        c->adjustSize();
        // A function of level 1 on row 4 lands at x = 40, y = 350. The row advances for a hidden
        // box too, so hiding one leaves a gap and moves nothing. Rows 0 to 9 start at 230 to 500;
        // a row 10 would start at 530 and run into the buttons at 540.
        colocar(c, QStringLiteral("check_") + funcion.clave, 20 + 20 * funcion.nivel, 230 + 30 * fila++);
        c->setChecked(!funcion.desactivada_por_defecto);
        casillas_[funcion.clave] = c;
    }
    // The void's flag shows where the shop voids documents; hidden, a user's stored flag is kept as is.
    casilla(PERMISO_ANULAR)->setVisible(cargar_ajustes_caja().anular_y_devolver);
    // The parent rule follows every change of a parent, by a click or by the program.
    connect(casilla(QStringLiteral("reportes")), &QCheckBox::toggled, this,
            [this] { actualizar_subniveles(); });
    connect(casilla(QStringLiteral("productos")), &QCheckBox::toggled, this,
            [this] { actualizar_subniveles(); });
}

void VentanaUsuarios::crear_botones() {
    // Same with the buttons, 210 pixels apart: they must never overlap.
    QSize tam = tam_boton(FONT_BOTON(), 23, 1);
    // Capped at 200, the buttons span at most 20 to 220, 230 to 430 and 440 to 640, which keeps 10
    // pixels between neighbours.
    tam.setWidth(std::min(tam.width(), 200));
    QPushButton* crear = crear_boton(this, QStringLiteral("➕ Crear Usuario"), FONT_BOTON(), COLOR_CONFIRMAR,
                                     QStringLiteral("white"));
    colocar(crear, QStringLiteral("boton_crear"), 20, 540, tam);
    QPushButton* modificar = crear_boton(this, QStringLiteral("✏️ Modificar usuario"), FONT_BOTON());
    colocar(modificar, QStringLiteral("boton_modificar"), 230, 540, tam);
    QPushButton* eliminar = crear_boton(this, QStringLiteral("🗑 Eliminar usuario"), FONT_BOTON(),
                                        COLOR_PELIGRO, QStringLiteral("white"));
    colocar(eliminar, QStringLiteral("boton_eliminar"), 440, 540, tam);

    connect(crear, &QPushButton::clicked, this,
            [this] { en_limite("usuarios", [this] { crear_usuario(); }); });
    connect(modificar, &QPushButton::clicked, this,
            [this] { en_limite("usuarios", [this] { guardar_usuario(); }); });
    connect(eliminar, &QPushButton::clicked, this,
            [this] { en_limite("usuarios", [this] { eliminar_usuario(); }); });
}

// Builds the map in the order of FUNCIONES(), from the ticks alone: hidden and disabled boxes are
// read like the others. Both registrar_usuario and actualizar_usuario receive this map.
MapaPermisos VentanaUsuarios::obtener_permisos_desde_checks() const {
    MapaPermisos mapa;
    for (const FuncionPermiso& funcion : FUNCIONES()) {
        const bool marcada = casilla(funcion.clave)->isChecked();
        // Written only when given: every other map stays as it always was, and absent reads false.
        if (funcion.clave == PERMISO_ANULAR && !marcada) continue;
        mapa.emplace_back(funcion.clave, marcada);
    }
    return mapa;
}

// Recomputes both groups from the present state of their parents, so it can run at any time and
// repeating it changes nothing. The children's own toggled signals are not connected, so unticking
// them here does not call it again.
void VentanaUsuarios::actualizar_subniveles() {
    const auto aplicar = [this](const QString& padre, std::initializer_list<const char*> hijos) {
        const bool activo = casilla(padre)->isChecked();
        for (const char* hijo : hijos) {
            QCheckBox* c = casilla(QString::fromLatin1(hijo));
            // Switching a parent back on only enables its children; they stay off until ticked.
            if (!activo) c->setChecked(false);
            c->setEnabled(activo);
        }
    };
    aplicar(QStringLiteral("reportes"), {"reporte_resumido", "reporte_detallado", "graficos"});
    aplicar(QStringLiteral("productos"), {"importar_excel"});
}

// Reads into a local vector first, so a failed read leaves the old lines and their ids intact and
// still matching.
void VentanaUsuarios::cargar_usuarios() {
    std::vector<FilaUsuario> filas;
    if (!leer_sin_mensaje(this, "cargar_usuarios", [&] { filas = listar_usuarios(); })) return;
    QStringList lineas;
    lineas.reserve(static_cast<qsizetype>(filas.size()));
    ids_por_linea_.clear();
    ids_por_linea_.reserve(filas.size());
    for (const FilaUsuario& fila : filas) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside a name is not
        // replaced. eliminar_usuario takes the name back out of this text by looking for " (", so
        // the two must change together.
        lineas << QStringLiteral("%1 (%2)").arg(fila.usuario, fila.rol);
        ids_por_linea_.push_back(fila.id);
    }
    // Replacing the strings resets the model, which drops the selection without emitting
    // selectionChanged. The entries and boxes therefore keep their contents through a reload.
    modelo_->setStringList(lineas);
}

// Puts the entries and boxes back for a new user. Ticking or unticking a parent in the loop runs
// actualizar_subniveles through its signal and may disable children halfway, which is why the
// boxes are enabled only after the loop.
void VentanaUsuarios::limpiar_campos() {
    entrada_usuario_->clear();
    entrada_contrasena_->clear();
    entrada_rol_->clear();
    for (const auto& [clave, valor] : permisos_admin_por_defecto()) {
        // Looked up with find and not casilla(), so a default key that has no box is skipped
        // instead of throwing.
        if (auto it = casillas_.find(clave); it != casillas_.end()) it->second->setChecked(valor);
    }
    for (auto& [clave, c] : casillas_) c->setEnabled(true);
}

// Reads the user afresh by id instead of trusting the text of the line, which holds only name and
// role. Each early return before the entries are set leaves the window showing what it showed.
void VentanaUsuarios::seleccionar_usuario() {
    const QModelIndexList seleccion = lista_->selectionModel()->selectedRows();
    if (seleccion.isEmpty()) return;
    const int linea = seleccion.first().row();
    if (linea < 0 || linea >= static_cast<int>(ids_por_linea_.size())) return;

    std::optional<DatosUsuario> datos;
    if (!leer_sin_mensaje(this, "seleccionar_usuario",
                          [&] { datos = leer_usuario(ids_por_linea_[static_cast<size_t>(linea)]); }))
        return;
    if (!datos) return;

    entrada_usuario_->setText(datos->usuario);
    // The stored password is never shown. Left empty, the entry tells actualizar_usuario to keep
    // the present one, so modifying a role does not need the password typed again.
    entrada_contrasena_->clear();
    entrada_rol_->setText(datos->rol);

    QJsonObject guardado;
    if (!datos->permisos.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument documento = QJsonDocument::fromJson(datos->permisos.toUtf8(), &error);
        // A damaged map leaves the boxes as they were.
        if (error.error != QJsonParseError::NoError || !documento.isObject()) return;
        guardado = documento.object();
    }
    // A key missing from the stored map keeps its box as it was; only a JSON true ticks a box,
    // which is also the only value the gates accept.
    for (const FuncionPermiso& funcion : FUNCIONES()) {
        // toBool(false) gives true only for a JSON true: a stored 1 or "true" unticks the box.
        if (guardado.contains(funcion.clave))
            casilla(funcion.clave)->setChecked(guardado.value(funcion.clave).toBool(false));
    }
    // Enable first, then apply the parent rule; the other way round, children of an unticked
    // parent would end up enabled. The rule also settles stored maps that contradict it: with
    // "productos" false and "importar_excel" true, the child ends unticked and disabled.
    for (auto& [clave, c] : casillas_) c->setEnabled(true);
    actualizar_subniveles();
}

// Checks the entries before touching the store. On every refusal or failure it returns with the
// entries and boxes untouched, so the user can correct them and try again.
void VentanaUsuarios::crear_usuario() {
    const QString usuario = entrada_usuario_->text().trimmed();
    // Blanks at either end of a password are dropped. guardar_usuario trims the same way, so a
    // password typed in either path is stored alike; a change here must be made in both.
    const QString contrasena = entrada_contrasena_->text().trimmed();
    const QString rol = entrada_rol_->text().trimmed();

    if (usuario.isEmpty() || contrasena.isEmpty()) {
        mostrar_advertencia(this, TITULO_ERROR, QStringLiteral("Debe completar usuario y contraseña"));
        return;
    }
    if (!nombre_usuario_valido(usuario)) {
        mostrar_advertencia(this, TITULO_ERROR,
                            QStringLiteral("El nombre de usuario solo puede contener letras y números."));
        return;
    }

    // Set inside the lambda. The starting value is never judged by itself, since a false return
    // from escribir_o_avisar leaves before the checks below.
    ResultadoAlta resultado = ResultadoAlta::Creado;
    if (!escribir_o_avisar(this, QStringLiteral("No se pudo crear el usuario:"), [&] {
            resultado = registrar_usuario(usuario, contrasena, rol, obtener_permisos_desde_checks(), usuario_actual_);
        }))
        return;
    if (resultado == ResultadoAlta::NombreRepetido) {
        mostrar_error(this, TITULO_ERROR,
                      QStringLiteral("El usuario '%1' ya existe. Elija otro nombre.").arg(usuario));
        return;
    }
    if (resultado == ResultadoAlta::YaExiste) {
        mostrar_error(this, TITULO_ERROR, QStringLiteral("El usuario ya existe"));
        return;
    }

    mostrar_info(this, TITULO_EXITO, QStringLiteral("Usuario creado correctamente"));
    limpiar_campos();
    cargar_usuarios();
    lista_->clearSelection();
    if (const int filas = modelo_->rowCount(); filas > 0) {
        // The new user is the last line: shown, active, but not selected.
        const QModelIndex ultimo = modelo_->index(filas - 1);
        // NoUpdate moves the current line without selecting it, so selectionChanged is not emitted
        // and seleccionar_usuario does not refill the fields just cleared.
        lista_->selectionModel()->setCurrentIndex(ultimo, QItemSelectionModel::NoUpdate);
        lista_->scrollTo(ultimo);
    }
    // limpiar_campos left every box enabled; this disables the children of unticked parents again.
    actualizar_subniveles();
}

// Writes role, permissions and, if typed, the password over an existing user. An empty password is
// allowed here and means no change, while an empty role is refused because it would overwrite the
// stored one.
void VentanaUsuarios::guardar_usuario() {
    const QString usuario = entrada_usuario_->text().trimmed();
    const QString contrasena = entrada_contrasena_->text().trimmed();
    const QString rol = entrada_rol_->text().trimmed();

    if (usuario.isEmpty() || rol.isEmpty()) {
        mostrar_advertencia(this, TITULO_ERROR, QStringLiteral("Seleccione un usuario válido"));
        return;
    }
    // The typed name identifies the user; the selected line plays no part.
    bool actualizado = false;
    if (!escribir_o_avisar(this, QStringLiteral("No se pudo guardar el usuario:"), [&] {
            actualizado = actualizar_usuario(usuario, contrasena, rol, obtener_permisos_desde_checks(), usuario_actual_);
        }))
        return;
    // The match is exact, letter case included: typing "Ana" when the stored name is "ana" ends
    // here with nothing changed.
    if (!actualizado) {
        mostrar_advertencia(this, TITULO_ERROR, QStringLiteral("El usuario no existe. Use 'Crear usuario'."));
        return;
    }
    mostrar_info(this, TITULO_EXITO, QStringLiteral("Usuario actualizado"));
    limpiar_campos();
    cargar_usuarios();
}

void VentanaUsuarios::eliminar_usuario() {
    const QModelIndexList seleccion = lista_->selectionModel()->selectedRows();
    if (seleccion.isEmpty()) {
        mostrar_advertencia(this, TITULO_ERROR, QStringLiteral("Seleccione un usuario para eliminar"));
        return;
    }
    const int linea = seleccion.first().row();
    if (linea < 0 || linea >= static_cast<int>(ids_por_linea_.size())) return;
    // Copied before the question opens, so the user deleted is the one that was selected when the
    // button was pressed.
    const long long id = ids_por_linea_[static_cast<size_t>(linea)];
    const QString texto = seleccion.first().data().toString();
    // The line "ana (cajero)" is cut at position 3 and gives "ana". The first " (" is the right
    // one even if the role has brackets, as a name of letters and digits cannot contain it. The
    // name only serves the messages; the deletion goes by id.
    const qsizetype corte = texto.indexOf(QStringLiteral(" ("));
    const QString nombre_usuario = corte >= 0 ? texto.left(corte) : texto;

    if (admin_id_ && id == *admin_id_) {
        mostrar_error(this, TITULO_ERROR,
                      QStringLiteral("No se puede eliminar el usuario administrador principal"));
        return;
    }
    if (!preguntar_si_no(
            this, QStringLiteral("Confirmar eliminación"),
            QStringLiteral("¿Está seguro que desea eliminar el usuario '%1'?").arg(nombre_usuario)))
        return;
    try {
        borrar_usuario(id, usuario_actual_);
    } catch (const std::exception& e) {
        mostrar_error(this, TITULO_ERROR,
                      QStringLiteral("No se pudo eliminar el usuario: %1").arg(texto_error(e)));
        // A failed deletion keeps the list, the selection and the fields as they were.
        return;
    }
    mostrar_info(this, TITULO_EXITO,
                 QStringLiteral("Usuario '%1' eliminado correctamente").arg(nombre_usuario));
    cargar_usuarios();
    limpiar_campos();
}

}  // namespace

// The administrator check comes before anything is built, so a refused user never causes the list
// to be read. The refusal has no parent window because none exists yet.
QWidget* ventana_usuarios(const QString& usuario_actual) {
    if (!es_admin(usuario_actual)) {
        mostrar_error(nullptr, QStringLiteral("Acceso denegado"),
                      QStringLiteral("No tienes permisos para administrar usuarios"));
        return nullptr;
    }
    auto* ventana = new VentanaUsuarios(obtener_admin_principal_id(), usuario_actual);
    ventana->show();
    return ventana;
}
