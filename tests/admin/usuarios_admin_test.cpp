/*
 * Checks the users window and the store functions behind it: opening, permission boxes, creating,
 * changing and deleting users. Most window tests put rows in the database, call abrir(), type or
 * select, press a button, then compare the recorded dialogs, the widgets and the stored row. The
 * engine tests call the store functions directly, on both database engines, and include two
 * connections working at once. Messages pile up in dialogos_guion, so a test with several actions
 * clears it between them. Rows that the list should show on opening go in before abrir().
 */
#include "admin/usuarios_admin.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "access/login.h"
#include "apoyo/apoyo.h"
#include "apoyo/motores.h"
#include "store/database.h"
#include "store/errores.h"
#include "store/permisos.h"

// Googletest finds PrintTo through the namespace of its argument, so this overload stays outside
// the unnamed namespace below. A value that is neither of the two compared here prints as
// "YaExiste".
void PrintTo(ResultadoAlta r, std::ostream* os) {
    *os << (r == ResultadoAlta::Creado           ? "Creado"
            : r == ResultadoAlta::NombreRepetido ? "NombreRepetido"
                                                 : "YaExiste");
}

namespace {

const QString ADMIN = QStringLiteral("admin");

// Reads the stored text through its own connection, not through the window, so it shows what was
// really saved. A user without a row gives a null QString; the name is compared as it is stored.
QString permisos_de(const QString& usuario) {
    SQLite::Database db = conectar_db();
    SQLite::Statement consulta(db, "SELECT permisos FROM usuarios WHERE usuario = ?");
    consulta.bind(1, usuario.toStdString());
    return consulta.executeStep() ? texto_columna(consulta.getColumn(0)) : QString();
}

QString campo_de(const QString& usuario, const char* columna) {
    SQLite::Database db = conectar_db();
    // A column name cannot be a bound parameter, so it is joined into the SQL text; callers pass
    // literals. The user name is still bound.
    SQLite::Statement consulta(db, std::string("SELECT ") + columna + " FROM usuarios WHERE usuario = ?");
    consulta.bind(1, usuario.toStdString());
    // The marker keeps "no such user" apart from a column that is empty, which the deletion tests
    // depend on.
    return consulta.executeStep() ? texto_columna(consulta.getColumn(0)) : QStringLiteral("<sin fila>");
}

// The administrator as registration leaves him, plus the users window opened by him.
class PruebaUsuarios : public PruebaConBase {
protected:
    void SetUp() override {
        // The base set-up runs first because the insert below needs its database. The
        // administrator then becomes the first row of the table, which is why he is row 0 of the
        // list in these tests.
        PruebaConBase::SetUp();
        insertar_usuario(ADMIN, "clave123", "Administrador",
                         escribir_permisos(permisos_administrador_inicial()));
    }

    // Call this before any other helper: they use the pointers filled in here. A failed ASSERT
    // leaves this function but not the test that called it.
    void abrir() {
        ventana.reset(ventana_usuarios(ADMIN));
        ASSERT_TRUE(ventana);
        lista = hijo<QListView>(ventana.get(), "lista_usuarios");
        usuario = hijo<QLineEdit>(ventana.get(), "entrada_usuario");
        contrasena = hijo<QLineEdit>(ventana.get(), "entrada_contrasena");
        rol = hijo<QLineEdit>(ventana.get(), "entrada_rol");
    }

    QCheckBox* casilla(const QString& clave) const { return hijo<QCheckBox>(ventana.get(), "check_" + clave); }
    // Goes through click(), so the button's own handler runs and a disabled button would do
    // nothing.
    void pulsar(const char* boton) { hijo<QPushButton>(ventana.get(), QString::fromLatin1(boton))->click(); }

    QStringList lineas() const {
        QStringList texto;
        for (int i = 0; i < lista->model()->rowCount(); ++i)
            texto << lista->model()->index(i, 0).data().toString();
        return texto;
    }
    // Changes the selection but not the current index; the two are separate in Qt, and the
    // creation test checks them separately. ClearAndSelect drops the earlier row, so one row at
    // most stays selected.
    void seleccionar(int linea) {
        lista->selectionModel()->select(lista->model()->index(linea, 0), QItemSelectionModel::ClearAndSelect);
    }
    // "1" ticked / "0" clear, "-" when disabled, for every box in display order.
    QString estado_casillas() const {
        QString s;
        // Walks FUNCIONES() so that a position in the text matches a permission. With reportes
        // off, for example, its three children give "0- 0- 0-".
        for (const FuncionPermiso& f : FUNCIONES()) {
            QCheckBox* c = casilla(f.clave);
            s += c->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
            if (!c->isEnabled()) s += QLatin1Char('-');
            s += QLatin1Char(' ');
        }
        return s.trimmed();
    }
    // Uses setChecked, which also works on a disabled box, unlike click(). QMap hands out its keys
    // in alphabetical order, not in the order written by the caller, so graficos is set before
    // stock.
    void marcar(const QMap<QString, bool>& valores) {
        for (auto it = valores.begin(); it != valores.end(); ++it) casilla(it.key())->setChecked(it.value());
    }
    // Overwrites all three fields, so an empty argument clears what a selection had put there. The
    // boxes are left as they are.
    void rellenar(const QString& u, const QString& c, const QString& r) {
        usuario->setText(u);
        contrasena->setText(c);
        rol->setText(r);
    }

    // Owns the whole window. The raw pointers below refer to widgets inside it and become invalid
    // when it is reset or destroyed.
    std::unique_ptr<QWidget> ventana;
    QListView* lista = nullptr;
    QLineEdit* usuario = nullptr;
    QLineEdit* contrasena = nullptr;
    QLineEdit* rol = nullptr;
};

// Box order: productos importar_excel ventas reportes reporte_resumido reporte_detallado graficos stock
// respaldo
const QString ESTADO_INICIAL = QStringLiteral("1 0 1 1 1 0 0 0 0 0");

TEST_F(PruebaUsuarios, SoloElAdministradorAbreLaVentana) {
    // This user has both the administrator role and the default administrator permissions and is
    // still refused, so neither of them is enough to open the window.
    insertar_usuario("cajero", "x", "Administrador", escribir_permisos(permisos_admin_por_defecto()));
    EXPECT_EQ(ventana_usuarios("cajero"), nullptr);
    EXPECT_EQ(ventana_usuarios("Admin"), nullptr);  // the administrator rule is exact
    // One message for each of the two refused attempts; the loop then checks that both have the
    // same wording.
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    for (const auto& m : dialogos_guion.mensajes) {
        EXPECT_EQ(m.tipo, TipoMensaje::Error);
        EXPECT_EQ(m.titulo, "Acceso denegado");
        EXPECT_EQ(m.texto, "No tienes permisos para administrar usuarios");
    }
}

TEST_F(PruebaUsuarios, AperturaColocaCadaControlYListaEnOrdenDeId) {
    // zoe goes in before bruno so that order by id and alphabetical order differ: the expected
    // list has zoe first.
    insertar_usuario("zoe", "x", "Cajera", std::nullopt);
    insertar_usuario("bruno", "x", "", std::nullopt);
    abrir();
    dialogos_guion.esperar_ninguno();
    EXPECT_EQ(ventana->windowTitle(), "Quentaro");
    EXPECT_EQ(ventana->size(), QSize(654, 600));
    EXPECT_EQ(hijo<QLabel>(ventana.get(), "titulo")->text(), QString::fromUtf8("👥 GESTIÓN DE USUARIOS"));
    // A user with an empty role is still listed, with nothing between the brackets.
    EXPECT_EQ(lineas(), (QStringList{"admin (Administrador)", "zoe (Cajera)", "bruno ()"}));
    EXPECT_EQ(lista->pos(), QPoint(308, 75));
    EXPECT_EQ(lista->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(usuario->pos(), QPoint(120, 76));
    EXPECT_EQ(contrasena->pos(), QPoint(120, 116));
    EXPECT_EQ(contrasena->echoMode(), QLineEdit::Password);
    EXPECT_EQ(rol->pos(), QPoint(120, 156));
    const std::map<QString, QPoint> posiciones = {
        {"productos", {20, 230}},        {"importar_excel", {40, 260}},
        {"ventas", {20, 290}},           {"reportes", {20, 320}},
        {"reporte_resumido", {40, 350}}, {"reporte_detallado", {40, 380}},
        {"graficos", {40, 410}},         {"stock", {20, 440}},
        {"respaldo", {20, 470}}};
    // The key is added to the failure text, since the position alone would not tell which box has
    // moved.
    for (const auto& [clave, punto] : posiciones)
        EXPECT_EQ(casilla(clave)->pos(), punto) << clave.toStdString();
    EXPECT_EQ(casilla("graficos")->text(), QString::fromUtf8("Gráficos de Venta"));
    EXPECT_EQ(hijo<QPushButton>(ventana.get(), "boton_crear")->pos(), QPoint(20, 540));
    EXPECT_EQ(hijo<QPushButton>(ventana.get(), "boton_modificar")->pos(), QPoint(230, 540));
    EXPECT_EQ(hijo<QPushButton>(ventana.get(), "boton_eliminar")->pos(), QPoint(440, 540));
    EXPECT_EQ(hijo<QPushButton>(ventana.get(), "boton_crear")->text(), QString::fromUtf8("➕ Crear Usuario"));
    // Ten marks for ten boxes. The last one belongs to anular, as the case anular_sin_padre shows
    // by ticking it.
    EXPECT_EQ(estado_casillas(), ESTADO_INICIAL);
}

// One sequence of clicks on a newly opened window and the state it must leave, written in the
// format of estado_casillas().
struct CasoSubniveles {
    const char* nombre;
    std::vector<const char*> clics;
    const char* esperado;
};

// Prints the clicks and the expected state, so a failing case can be followed without looking up
// the table.
void PrintTo(const CasoSubniveles& c, std::ostream* os) {
    *os << c.nombre << " (clics:";
    for (const char* clic : c.clics) *os << ' ' << clic;
    *os << "; esperado " << c.esperado << ')';
}

class ReglaDelPadre : public PruebaUsuarios, public ::testing::WithParamInterface<CasoSubniveles> {};

TEST_P(ReglaDelPadre, ClicsYEstados) {
    abrir();
    // click() does nothing on a disabled box, and the case hijo_bloqueado_no_responde needs that:
    // after reportes goes off, the click on graficos must leave "0-". setChecked would tick it.
    for (const char* clave : GetParam().clics) casilla(clave)->click();
    EXPECT_EQ(estado_casillas(), QString::fromLatin1(GetParam().esperado));
}

// In reportes_otra_vez_solo_habilita, the first click ticks reporte_detallado, the second turns
// reportes off and clears its children, and the third turns it on again. The children are then
// enabled but stay at 0, even reporte_resumido, which began at 1. The name function puts nombre
// into the test name, so it must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Casos, ReglaDelPadre,
    ::testing::Values(
        CasoSubniveles{"reportes_apagado_limpia_y_bloquea",
                       {"reporte_detallado", "graficos", "reportes"},
                       "1 0 1 0 0- 0- 0- 0 0 0"},
        CasoSubniveles{"reportes_otra_vez_solo_habilita",
                       {"reporte_detallado", "reportes", "reportes"},
                       "1 0 1 1 0 0 0 0 0 0"},
        CasoSubniveles{"hijo_bloqueado_no_responde", {"reportes", "graficos"}, "1 0 1 0 0- 0- 0- 0 0 0"},
        CasoSubniveles{"productos_apagado", {"importar_excel", "productos"}, "0 0- 1 1 1 0 0 0 0 0"},
        CasoSubniveles{"productos_otra_vez",
                       {"importar_excel", "productos", "productos", "importar_excel"},
                       "1 1 1 1 1 0 0 0 0 0"},
        CasoSubniveles{"independientes", {"ventas", "stock", "respaldo", "graficos"}, "1 0 0 1 1 0 1 1 1 0"},
        CasoSubniveles{"anular_sin_padre", {"ventas", "anular"}, "1 0 0 1 1 0 0 0 0 1"}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(PruebaUsuarios, SeleccionLlenaCamposYSoloCambiaLasClavesGuardadas) {
    // Holds three keys only, so the boxes for the other keys must keep the state left by the
    // previous selection.
    insertar_usuario("ana", "x", "Cajera",
                     QStringLiteral(R"({"reportes": false, "graficos": true, "stock": true})"));
    insertar_usuario("roto", "x", "Cajero", QStringLiteral("{no es json"));
    insertar_usuario("vacio", "x", "Cajero", std::nullopt);
    abrir();

    // The initial administrator map lacks five keys: those boxes keep what they showed.
    marcar({{"stock", true}, {"graficos", true}});
    // Typed so that the test can see the selection clear it. A password left here would otherwise
    // be saved for the selected user by a later change.
    contrasena->setText("escrita");
    seleccionar(0);
    EXPECT_EQ(usuario->text(), ADMIN);
    EXPECT_EQ(rol->text(), "Administrador");
    EXPECT_TRUE(contrasena->text().isEmpty());
    EXPECT_EQ(estado_casillas(), "1 0 1 1 1 0 1 1 0 0");

    // A stored true under a parent that is off ends up off and disabled.
    seleccionar(1);
    EXPECT_EQ(usuario->text(), "ana");
    // productos and ventas are absent from ana's map and keep their 1. reportes goes off and takes
    // reporte_resumido with it, although that key is not stored, and graficos loses its stored
    // true. stock has no parent and stays at 1.
    EXPECT_EQ(estado_casillas(), "1 0 1 0 0- 0- 0- 1 0 0");

    // A damaged map fills name and role and leaves the boxes alone; so does a missing one.
    seleccionar(2);
    EXPECT_EQ(usuario->text(), "roto");
    EXPECT_EQ(estado_casillas(), "1 0 1 0 0- 0- 0- 1 0 0");
    seleccionar(3);
    EXPECT_EQ(usuario->text(), "vacio");
    EXPECT_EQ(estado_casillas(), "1 0 1 0 0- 0- 0- 1 0 0");
    dialogos_guion.esperar_ninguno();
}

// One refused creation: what is typed, and the kind and text of the dialog. Invalid input gives a
// warning, a name already taken gives an error.
struct CasoAlta {
    const char* nombre;
    const char* usuario;
    const char* contrasena;
    TipoMensaje tipo;
    const char* texto;
};

void PrintTo(const CasoAlta& c, std::ostream* os) {
    *os << c.nombre << " (usuario \"" << c.usuario << "\", contraseña \"" << c.contrasena << "\")";
}

class AltaRechazada : public PruebaUsuarios, public ::testing::WithParamInterface<CasoAlta> {};

// ana is there so that the repeated-name case has something to collide with; with the
// administrator that makes the two rows expected afterwards.
TEST_P(AltaRechazada, NoGuardaNadaYConservaLoEscrito) {
    insertar_usuario("ana", "x", "Cajera", std::nullopt);
    abrir();
    rellenar(QString::fromUtf8(GetParam().usuario), GetParam().contrasena, "Cajero");
    pulsar("boton_crear");
    dialogos_guion.esperar_unico(GetParam().tipo, "Error", QString::fromUtf8(GetParam().texto));
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM usuarios"), 2);
    // Compared with the raw text, blanks included: " Admin " stays so in the field although the
    // dialog names 'Admin'.
    EXPECT_EQ(usuario->text(), QString::fromUtf8(GetParam().usuario));
    EXPECT_EQ(rol->text(), "Cajero");
}

// Accented letters and ñ do not count as letters under this rule, as the cases acento and enie
// show.
const char* const SOLO_LETRAS = "El nombre de usuario solo puede contener letras y números.";

// Repeated names are found regardless of case: "ANA" collides with ana, and " Admin " with admin
// once trimmed. The message quotes the name as typed, without the outer blanks.
INSTANTIATE_TEST_SUITE_P(
    Casos, AltaRechazada,
    ::testing::Values(CasoAlta{"sin_nombre", "   ", "clave", TipoMensaje::Advertencia,
                               "Debe completar usuario y contraseña"},
                      CasoAlta{"sin_clave", "luis", "   ", TipoMensaje::Advertencia,
                               "Debe completar usuario y contraseña"},
                      CasoAlta{"blanco_dentro", "ana maria", "clave", TipoMensaje::Advertencia, SOLO_LETRAS},
                      CasoAlta{"acento", "José", "clave", TipoMensaje::Advertencia, SOLO_LETRAS},
                      CasoAlta{"enie", "Nuñez", "clave", TipoMensaje::Advertencia, SOLO_LETRAS},
                      CasoAlta{"guion_bajo", "ana_1", "clave", TipoMensaje::Advertencia, SOLO_LETRAS},
                      CasoAlta{"mayusculas_repetido", "ANA", "clave", TipoMensaje::Error,
                               "El usuario 'ANA' ya existe. Elija otro nombre."},
                      CasoAlta{"administrador_repetido", " Admin ", "clave", TipoMensaje::Error,
                               "El usuario 'Admin' ya existe. Elija otro nombre."}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(PruebaUsuarios, CrearCajeroConPermisosElegidos) {
    insertar_usuario("ana", "x", "Cajera", std::nullopt);
    abrir();
    // The outer blanks must be gone from all three stored values, while the capital letter in
    // "Ana2" is kept.
    rellenar("  Ana2  ", "  secreta  ", "  Cajero ");
    casilla("reportes")->click();  // off: the three report flags go with it
    casilla("stock")->click();
    casilla("respaldo")->click();
    pulsar("boton_crear");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, QString::fromUtf8("Éxito"),
                                 "Usuario creado correctamente");

    EXPECT_EQ(campo_de("Ana2", "rol"), "Cajero");
    // Argon2id hashes carry a salt, so the stored text cannot be compared with a fixed one; the
    // helper checks it against the trimmed password.
    EXPECT_TRUE(es_argon2id_de(campo_de("Ana2", "contrasena"), "secreta"));
    // Compares the exact text, so key order and spacing count too. Boxes that are off are written
    // as false, but anular, left off here, does not appear.
    EXPECT_EQ(
        permisos_de("Ana2").toStdString(),
        R"({"productos": true, "importar_excel": false, "ventas": true, "reportes": false, "reporte_resumido": false, "reporte_detallado": false, "graficos": false, "stock": true, "respaldo": true})");
    // Asks the permission check itself as well, to prove that the saved text is read back with the
    // same meaning.
    for (const auto& [clave, esperado] : std::vector<std::pair<QString, bool>>{{"productos", true},
                                                                               {"ventas", true},
                                                                               {"reportes", false},
                                                                               {"reporte_resumido", false},
                                                                               {"stock", true},
                                                                               {"respaldo", true},
                                                                               {"importar_excel", false}})
        EXPECT_EQ(permiso_habilitado("Ana2", clave), esperado) << clave.toStdString();

    // Cleared form, new user last, made current but not selected.
    EXPECT_EQ(lineas(), (QStringList{"admin (Administrador)", "ana (Cajera)", "Ana2 (Cajero)"}));
    EXPECT_TRUE(usuario->text().isEmpty());
    EXPECT_TRUE(contrasena->text().isEmpty());
    EXPECT_TRUE(rol->text().isEmpty());
    EXPECT_EQ(estado_casillas(), ESTADO_INICIAL);
    // With nothing selected the form can stay empty, while the current index still points at the
    // new row.
    EXPECT_TRUE(lista->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(lista->currentIndex().row(), 2);
}

TEST_F(PruebaUsuarios, RolVacioSeListaConParentesisVacios) {
    abrir();
    rellenar("luis", "clave", "");
    pulsar("boton_crear");
    EXPECT_EQ(lineas().last(), "luis ()");
    // It can only be modified once a role is typed.
    dialogos_guion.limpiar();
    // The role is the missing part: an empty password is accepted in a change and keeps the old
    // one, as ModificarIdentificaPorNombreEscrito shows.
    rellenar("luis", "", "");
    pulsar("boton_modificar");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error",
                                 QString::fromUtf8("Seleccione un usuario válido"));
}

// The users' store work on either engine, without the window.
class UsuariosEnMotor : public PruebaMotor {
protected:
    // A column of the user named exactly `usuario`; "<sin fila>" when there is none.
    QString campo(const QString& usuario, const char* columna) {
        // Opens a separate connection, so the value read is one already visible outside the
        // connection that wrote it.
        Conexion db = conectar();
        Sentencia s = db.preparar(
            Sql((std::string("SELECT ") + columna + " FROM usuarios WHERE usuario = $1").c_str()));
        s.enlazar(1, usuario);
        return s.paso() ? s.qtexto(0) : QStringLiteral("<sin fila>");
    }
    // Names every permission and denies it. A stored map equal to this one came from the caller,
    // and a different one was put there by the store.
    static MapaPermisos nada() {
        MapaPermisos mapa;
        for (const FuncionPermiso& f : FUNCIONES()) mapa.emplace_back(f.clave, false);
        return mapa;
    }
};

TEST_P(UsuariosEnMotor, ElPrimerUsuarioEsAdministradorConMapaPorDefecto) {
    Conexion db = conectar();
    // Asks for "Cajero" with no permissions on an empty table; both are replaced because this is
    // the first user.
    EXPECT_EQ(registrar_usuario(db, "jefe", "clave", "Cajero", nada()), ResultadoAlta::Creado);
    EXPECT_EQ(campo("jefe", "rol"), "Administrador");
    EXPECT_EQ(campo("jefe", "permisos"), escribir_permisos(permisos_admin_por_defecto()));
    // The second one keeps what it was given.
    EXPECT_EQ(registrar_usuario(db, "caja", "clave", "Cajero", nada()), ResultadoAlta::Creado);
    EXPECT_EQ(campo("caja", "rol"), "Cajero");
    EXPECT_EQ(campo("caja", "permisos"), escribir_permisos(nada()));
    // Same name in capitals: the repeated-name check ignores case, although lookups for a change
    // go by the exact name.
    EXPECT_EQ(registrar_usuario(db, "CAJA", "clave", "Cajero", nada()), ResultadoAlta::NombreRepetido);
}

TEST_P(UsuariosEnMotor, ListarLeerModificarYBorrar) {
    Conexion db = conectar();
    // Blanks around name and password are dropped, so the login check further down uses "clave1".
    ASSERT_EQ(registrar_usuario(db, " jefe ", " clave1 ", "", nada()), ResultadoAlta::Creado);
    ASSERT_EQ(registrar_usuario(db, "ana", "clave2", " Cajera ", nada()), ResultadoAlta::Creado);
    const std::vector<FilaUsuario> filas = listar_usuarios(db);
    ASSERT_EQ(filas.size(), 2u);
    EXPECT_EQ(filas[0].usuario, "jefe");
    EXPECT_EQ(filas[0].rol, "Administrador");
    EXPECT_EQ(filas[1].usuario, "ana");
    EXPECT_EQ(filas[1].rol, "Cajera");
    // Ids grow in order of creation and the list follows them; the later steps take ana's id from
    // position 1.
    EXPECT_LT(filas[0].id, filas[1].id);
    EXPECT_TRUE(credenciales_validas(db, "jefe", "clave1"));

    const std::optional<DatosUsuario> ana = leer_usuario(db, filas[1].id);
    ASSERT_TRUE(ana);
    EXPECT_EQ(ana->usuario, "ana");
    EXPECT_EQ(ana->permisos, escribir_permisos(nada()));
    // An id above the highest one in the table gives an empty optional, not an exception.
    EXPECT_FALSE(leer_usuario(db, filas[1].id + 100));

    // An empty password keeps the old one; a typed one replaces it, trimmed.
    MapaPermisos mapa = nada();
    // Turns on the first permission so that the new map differs from the one ana was created with.
    mapa.front().second = true;
    EXPECT_TRUE(actualizar_usuario(db, " ana ", "  ", "Supervisora", mapa));
    EXPECT_EQ(campo("ana", "rol"), "Supervisora");
    EXPECT_EQ(campo("ana", "permisos"), escribir_permisos(mapa));
    EXPECT_TRUE(credenciales_validas(db, "ana", "clave2"));
    EXPECT_TRUE(actualizar_usuario(db, "ana", " nueva ", "Supervisora", mapa));
    EXPECT_TRUE(credenciales_validas(db, "ana", "nueva"));
    // Checking that the old password fails matters as much as the new one working: it shows a
    // replacement, not an addition.
    EXPECT_FALSE(credenciales_validas(db, "ana", "clave2"));
    // Exact name only.
    EXPECT_FALSE(actualizar_usuario(db, "Ana", "otra", "Jefa", mapa));
    EXPECT_EQ(campo("ana", "rol"), "Supervisora");

    // Deletion goes by id, while the change above goes by name.
    borrar_usuario(db, filas[1].id);
    EXPECT_EQ(campo("ana", "rol"), "<sin fila>");
    EXPECT_EQ(listar_usuarios(db).size(), 1u);
    EXPECT_FALSE(credenciales_validas(db, "ana", "nueva"));
}

// Two tills add the same name, in different letter case, at the same moment, starting from an
// empty table: one is created, the other is refused as a repeated name (the window's "El usuario
// '...' ya existe"), and only one of them became the administrator.
TEST_P(UsuariosEnMotor, DosCajasCreandoElMismoNombreALaVez) {
    // Repeated because a race may not show in a single round. The table is empty in round 0 only;
    // the later rounds test the repeated name alone.
    const int RONDAS = 15;
    for (int ronda = 0; ronda < RONDAS; ++ronda) {
        SCOPED_TRACE(ronda);
        // A fresh meeting point for two threads in each round.
        Salida salida(2);
        std::mutex guarda;
        std::vector<ResultadoAlta> resultados;
        QStringList fallos;
        auto caja = [&](const QString& nombre) {
            // An exception leaving a std::thread would end the whole program, so it is kept as
            // text and reported after the joins.
            try {
                Conexion db = conectar();
                // Connecting comes first, so that its cost does not separate the two threads and
                // both registrations start close together.
                salida.llegar_y_esperar();
                const ResultadoAlta r = registrar_usuario(db, nombre, "clave", "Cajero", nada());
                // Taken after the registration, so the lock protects only the shared results and
                // does not put the two store calls in sequence.
                std::lock_guard<std::mutex> cerrojo(guarda);
                resultados.push_back(r);
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> cerrojo(guarda);
                fallos << texto_error(e);
            }
        };
        const QString nombre = QStringLiteral("cajero%1").arg(ronda);
        // Each thread receives its own copy of the name, for example "cajero3" and "CAJERO3" in
        // round 3.
        std::thread una(caja, nombre), otra(caja, nombre.toUpper());
        una.join();
        otra.join();
        // Checked after both joins: leaving the test with a thread still joinable would terminate
        // the program.
        ASSERT_TRUE(fallos.isEmpty()) << fallos.join('\n').toStdString();
        // Either thread may win, so the results are sorted before comparing. The expected order
        // relies on Creado being lower than NombreRepetido in the enum.
        std::sort(resultados.begin(), resultados.end());
        EXPECT_EQ(resultados,
                  (std::vector<ResultadoAlta>{ResultadoAlta::Creado, ResultadoAlta::NombreRepetido}));
    }
    // One row per round, 15 in all, and a single administrator from round 0.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM usuarios")), RONDAS);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM usuarios WHERE rol = 'Administrador'")), 1);
}

// One till changes a user while another is deleting it: the change waits for the deletion and then
// reports the user gone, instead of claiming to have saved a change to a row that no longer exists.
TEST_P(UsuariosEnMotor, ModificarAUnUsuarioQueOtraCajaEstaBorrandoDaQueNoExiste) {
    Conexion db = conectar();
    ASSERT_EQ(registrar_usuario(db, "jefe", "clave", "", nada()), ResultadoAlta::Creado);
    ASSERT_EQ(registrar_usuario(db, "ana", "clave", "Cajera", nada()), ResultadoAlta::Creado);
    // The list is in id order, so the last row is ana, created second.
    const long long id_ana = listar_usuarios(db).back().id;

    Conexion otra = conectar();
    // Held in an optional so that it can be ended at a chosen moment with reset(), before the
    // connection it uses goes away.
    std::optional<Transaccion> suya(std::in_place, otra);
    Sentencia borrado = otra.preparar(Sql("DELETE FROM usuarios WHERE id = $1"));
    borrado.enlazar(1, static_cast<int64_t>(id_ana));
    // One row deleted but not yet committed: from here the other connection has to wait for the
    // outcome.
    ASSERT_EQ(borrado.ejecutar(), 1);

    // Written by the thread and read after join(), so no mutex is needed. If it is still empty
    // then, the call never returned a value.
    std::optional<bool> actualizado;
    QString fallo;
    std::thread caja([&] {
        try {
            Conexion esta = conectar();
            actualizado = actualizar_usuario(esta, "ana", "nueva", "Supervisora", nada());
        } catch (const std::exception& e) {
            fallo = texto_error(e);
        }
    });
    // The change must be waiting for the deletion before it is committed.
    if (motor() == Motor::PostgreSQL) {
        const Sql esperando{"",
                            "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND "
                            "datname = current_database()"};
        // Up to 500 tries of 10 ms, about five seconds, ending as soon as a waiting session
        // appears.
        for (int i = 0; i < 500 && entero(esperando) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // EXPECT and not ASSERT: returning here would leave the thread unjoined and the deletion
        // uncommitted.
        EXPECT_EQ(entero(esperando), 1);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // The commit lets the waiting change go on; joining before it would leave this thread waiting
    // for one that waits for the deletion.
    suya->confirmar();
    suya.reset();
    caja.join();
    ASSERT_TRUE(fallo.isEmpty()) << fallo.toStdString();
    ASSERT_TRUE(actualizado);
    EXPECT_FALSE(*actualizado);
    EXPECT_EQ(campo("ana", "rol"), "<sin fila>");
}

// A list the store refuses to read (here a column gone) opens the window empty and silent on either
// engine; on a server the failure used to escape the window's opening.
TEST_P(UsuariosEnMotor, UnaListaQueNoSePuedeLeerAbreLaVentanaVacia) {
    {
        // The inner block closes this connection before the table is altered.
        Conexion db = conectar();
        ASSERT_EQ(registrar_usuario(db, "jefe", "clave", "", nada()), ResultadoAlta::Creado);
    }
    sql(Sql("ALTER TABLE usuarios RENAME COLUMN rol TO cargo"));
    std::unique_ptr<QWidget> ventana;
    // jefe is accepted even though the role column has been renamed, so the access check passes
    // without reading it; what fails is the loading of the list.
    ASSERT_NO_THROW(ventana.reset(ventana_usuarios("jefe")));
    ASSERT_TRUE(ventana);
    EXPECT_EQ(hijo<QListView>(ventana, "lista_usuarios")->model()->rowCount(), 0);
    dialogos_guion.esperar_ninguno();
}

INSTANCIAR_EN_LOS_DOS_MOTORES(UsuariosEnMotor);

TEST_F(PruebaUsuarios, ModificarIdentificaPorNombreEscrito) {
    insertar_usuario("ana", "claveana", "Cajera", escribir_permisos(permisos_admin_por_defecto()));
    insertar_usuario("beto", "clavebeto", "Cajero", escribir_permisos(permisos_admin_por_defecto()));
    abrir();
    // Kept to prove afterwards that saving beto left ana's map untouched, although her row was the
    // selected one.
    const QString permisos_ana = permisos_de("ana");

    // ana selected, beto typed: beto takes role and boxes; empty password keeps his.
    seleccionar(1);
    // Replaces the name that the selection wrote. The boxes still show ana's permissions and will
    // be saved for beto.
    usuario->setText("beto");
    rol->setText("Supervisor");
    casilla("stock")->click();
    pulsar("boton_modificar");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, QString::fromUtf8("Éxito"), "Usuario actualizado");
    EXPECT_EQ(campo_de("beto", "rol"), "Supervisor");
    // insertar_usuario stored this same hash, so equality proves that the empty field did not
    // touch the password.
    EXPECT_EQ(campo_de("beto", "contrasena"), hash_contrasena("clavebeto"));
    EXPECT_TRUE(permiso_habilitado("beto", "stock"));
    EXPECT_EQ(campo_de("ana", "rol"), "Cajera");
    EXPECT_EQ(permisos_de("ana"), permisos_ana);
    EXPECT_EQ(usuario->text(), "");
    EXPECT_EQ(lineas()[2], "beto (Supervisor)");

    // A typed password replaces the old one, trimmed; no minimum length.
    dialogos_guion.limpiar();
    rellenar("beto", " z ", "Supervisor");
    pulsar("boton_modificar");
    // Kept as text: the hash is salted, so the only way to show later that it did not change is to
    // compare it with itself.
    const QString clave_beto = campo_de("beto", "contrasena");
    EXPECT_TRUE(es_argon2id_de(clave_beto, "z"));

    // Exact name only: a name that differs in case, or no longer exists, changes nothing.
    for (const char* nombre : {"Beto", "carla"}) {
        dialogos_guion.limpiar();
        rellenar(nombre, "nueva", "Jefe");
        pulsar("boton_modificar");
        dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error",
                                     "El usuario no existe. Use 'Crear usuario'.");
        EXPECT_EQ(usuario->text(), nombre);
    }
    EXPECT_EQ(campo_de("beto", "rol"), "Supervisor");
    EXPECT_EQ(campo_de("beto", "contrasena"), clave_beto);
}

// The administrator's starting map is incomplete. Saving writes the boxes as shown, so the absent
// keys become explicit values.
TEST_F(PruebaUsuarios, ModificarAlAdministradorEscribeLasNueveClaves) {
    abrir();
    seleccionar(0);
    casilla("respaldo")->click();
    pulsar("boton_modificar");
    EXPECT_EQ(
        permisos_de(ADMIN).toStdString(),
        R"({"productos": true, "importar_excel": false, "ventas": true, "reportes": true, "reporte_resumido": true, "reporte_detallado": false, "graficos": false, "stock": false, "respaldo": true})");
    // Selecting the row emptied the password field, so this change keeps the original one.
    EXPECT_EQ(campo_de(ADMIN, "contrasena"), hash_contrasena("clave123"));
    EXPECT_TRUE(permiso_habilitado(ADMIN, "respaldo"));
}

TEST_F(PruebaUsuarios, Eliminar) {
    insertar_usuario("ana", "x", "Cajera", std::nullopt);
    insertar_usuario("beto", "x", "Cajero", std::nullopt);
    abrir();

    // Nothing is selected after opening, so the button warns and asks nothing.
    pulsar("boton_eliminar");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", "Seleccione un usuario para eliminar");

    // The first user: refused before any question.
    dialogos_guion.limpiar();
    seleccionar(0);
    pulsar("boton_eliminar");
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Error",
                                 "No se puede eliminar el usuario administrador principal");

    // "No" keeps the user; the typed fields play no part.
    dialogos_guion.limpiar();
    seleccionar(1);
    // Typed to tell the two sources apart: a change follows the name field, but the question must
    // still name ana, the selected row.
    usuario->setText("beto");
    // The answer has to be set before the click, because the question is asked while the click is
    // being handled.
    dialogos_guion.responder_si_no(false);
    pulsar("boton_eliminar");
    dialogos_guion.esperar_unico(TipoMensaje::Pregunta, QString::fromUtf8("Confirmar eliminación"),
                                 QString::fromUtf8("¿Está seguro que desea eliminar el usuario 'ana'?"));
    EXPECT_EQ(lineas().size(), 3);

    dialogos_guion.limpiar();
    dialogos_guion.responder_si_no(true);
    // Pressed without selecting again: after the "No", ana is still the selected row.
    pulsar("boton_eliminar");
    // The question comes first and the result second, hence index 1 below.
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[1].texto, "Usuario 'ana' eliminado correctamente");
    EXPECT_EQ(lineas(), (QStringList{"admin (Administrador)", "beto (Cajero)"}));
    EXPECT_EQ(campo_de("ana", "rol"), "<sin fila>");
    EXPECT_EQ(campo_de("beto", "rol"), "Cajero");
    EXPECT_TRUE(usuario->text().isEmpty());
}

TEST_F(PruebaUsuarios, FalloAlEliminarSeMuestraYNoRecargaLaLista) {
    insertar_usuario("ana", "x", "Cajera", std::nullopt);
    abrir();
    seleccionar(1);
    // RAISE(ABORT) makes SQLite refuse the deletion as a broken constraint, which gives the
    // sentence about a database rule; 'bloqueado' comes back as the detail. The trigger is created
    // after opening and selecting, so only the deletion meets it.
    ejecutar_sql(
        "CREATE TRIGGER sin_borrado BEFORE DELETE ON usuarios BEGIN SELECT RAISE(ABORT, 'bloqueado'); END");
    dialogos_guion.responder_si_no(true);
    pulsar("boton_eliminar");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[1].tipo, TipoMensaje::Error);
    EXPECT_EQ(dialogos_guion.mensajes[1].texto,
              "No se pudo eliminar el usuario: Los datos no cumplen una regla de la base de datos.\nDetalle: "
              "bloqueado");
    // The user is still in the table and both rows are still in the list.
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM usuarios"), 2);
    EXPECT_EQ(lineas().size(), 2);
}

}  // namespace
