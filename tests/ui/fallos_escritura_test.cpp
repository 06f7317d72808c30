// A change the database refuses is reported with its reason in Spanish, and the window keeps
// what the user typed or chose.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>

#include "admin/configuracion_ventana.h"
#include "admin/usuarios_admin.h"
#include "apoyo/apoyo.h"
#include "catalogue/productos.h"
#include "sales/ventas_ventana.h"
#include "store/database.h"
#include "store/permisos.h"

namespace {

// One row of the table behind the parameterised test: how to open a window and fill it, which
// button to press, and the message and field text expected afterwards.
struct CasoEscritura {
    const char* nombre;
    // The test takes ownership of the returned window and deletes it at the end. A null result
    // fails the case before anything is typed.
    std::function<QWidget*()> abrir;
    // Types and chooses what the user would, before the file is taken away.
    std::function<void(QWidget*)> preparar;
    const char* boton;
    bool pregunta;  // the button asks for confirmation first
    // Only the start of the expected error, separator included; the test appends the busy sentence
    // and compares the whole text exactly.
    const char* texto;
    const char* campo;  // a field that must keep its text
    const char* valor;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const CasoEscritura& c, std::ostream* os) { *os << c.nombre; }

// A failed ASSERT returns from this helper alone and the caller carries on, so the test asks
// HasFatalFailure once the preparation is over.
void escribir(QWidget* w, const char* campo, const QString& texto) {
    QLineEdit* e = w->findChild<QLineEdit*>(QString::fromLatin1(campo));
    ASSERT_NE(e, nullptr) << campo;
    e->setText(texto);
}

// Rows count from 0, so with 3 rows this picks row 2. An empty list gives row -1, an invalid
// index, and nothing is chosen.
void elegir_ultima(QWidget* w, const char* lista) {
    auto* vista = w->findChild<QAbstractItemView*>(QString::fromLatin1(lista));
    ASSERT_NE(vista, nullptr) << lista;
    vista->setCurrentIndex(vista->model()->index(vista->model()->rowCount() - 1, 0));
}

void carrito_con_arroz(QWidget* w) {
    hijo<QComboBox>(w, "combo_producto")->setEditText("Arroz");
    escribir(w, "entrada_cantidad", "2");
    hijo<QPushButton>(w, "boton_agregar")->click();
    hijo<QComboBox>(w, "combo_tipo")->setCurrentText("Boleta");
    escribir(w, "entrada_cliente", "Ana");
}

class FalloDeEscritura : public PruebaConBase, public testing::WithParamInterface<CasoEscritura> {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        // The test holds its lock until the click returns, so waiting longer could never succeed;
        // 20 ms makes the refusal quick.
        establecer_espera_bloqueo_ms(20);
        sembrar_tienda_completa();
    }
    void TearDown() override {
        // The wait is set through a free function, not kept in the fixture, so it is put back for
        // the tests that run next.
        establecer_espera_bloqueo_ms(5000);
        PruebaConBase::TearDown();
    }
};

// The order matters: the window is opened and filled while the database is still free, the stored
// data is noted, and only then is the file locked and the button pressed. The refusal therefore
// comes from the button's own work.
TEST_P(FalloDeEscritura, AvisaConElMotivoYConservaLoEscrito) {
    const CasoEscritura& caso = GetParam();
    std::unique_ptr<QWidget> ventana(caso.abrir());
    ASSERT_NE(ventana, nullptr);
    caso.preparar(ventana.get());
    if (HasFatalFailure()) return;
    // Drops whatever the preparation reported, so the message count below covers the click alone.
    dialogos_guion.limpiar();

    SQLite::Database otro(DB_NAME, SQLite::OPEN_READWRITE);
    const long long ventas = otro.execAndGet("SELECT COUNT(*) FROM ventas").getInt64();
    const std::string productos =
        otro.execAndGet("SELECT group_concat(nombre || precio || stock) FROM productos").getString();
    const std::string usuarios =
        otro.execAndGet("SELECT group_concat(usuario || rol) FROM usuarios").getString();
    // Taken on a second connection, because SQLite locks work between connections. It changes no
    // data, so the later ROLLBACK only releases the lock and any difference found comes from the
    // window.
    otro.exec("BEGIN EXCLUSIVE");

    // Queued before the click, since click() runs the handler directly and the question comes up
    // inside it.
    if (caso.pregunta) dialogos_guion.responder_si_no(true);
    hijo<QPushButton>(ventana, QString::fromLatin1(caso.boton))->click();

    ASSERT_FALSE(dialogos_guion.mensajes.empty());
    const MensajeRegistrado& ultimo = dialogos_guion.mensajes.back();
    EXPECT_EQ(ultimo.tipo, TipoMensaje::Error);
    EXPECT_EQ(ultimo.titulo.toStdString(), "Error");
    EXPECT_EQ(ultimo.texto.toStdString(),
              std::string(caso.texto) +
                  "La base de datos está ocupada por otra ventana u otro programa. Inténtelo de nuevo en unos "
                  "segundos.");
    // A case with a question leaves two messages, the question and then the error; the others
    // leave the error alone.
    EXPECT_EQ(dialogos_guion.mensajes.size(), caso.pregunta ? 2u : 1u);
    EXPECT_EQ(hijo<QLineEdit>(ventana, QString::fromLatin1(caso.campo))->text().toStdString(),
              caso.valor);

    otro.exec("ROLLBACK");
    EXPECT_EQ(otro.execAndGet("SELECT COUNT(*) FROM ventas").getInt64(), ventas);
    EXPECT_EQ(otro.execAndGet("SELECT group_concat(nombre || precio || stock) FROM productos").getString(),
              productos);
    EXPECT_EQ(otro.execAndGet("SELECT group_concat(usuario || rol) FROM usuarios").getString(), usuarios);
}

// The sales list arrives in the background; a case that picks one of its lines waits for all of them.
QWidget* ventas_listadas(const char* usuario) {
    QWidget* w = ventana_ventas(QString::fromUtf8(usuario));
    // The cast gives null for a null window too; the wait is then skipped and the test's own null
    // check reports it.
    auto* ventana = qobject_cast<VentanaVentas*>(w);
    // A listing still running after the wait shows in the checks that follow.
    if (ventana) (void)QTest::qWaitFor([&] { return !ventana->listando(); }, 10000);
    return w;
}

// Where a case types nothing into its checked field, as in eliminar_producto, the expected text
// comes from the chosen row: choosing the last product fills the name with "Arroz".
const CasoEscritura CASOS[] = {
    {"finalizar_venta", [] { return ventana_ventas("jefa"); }, carrito_con_arroz, "boton_finalizar", false,
     "No se pudo registrar la venta:\n", "entrada_cliente", "Ana"},
    {"eliminar_venta", [] { return ventas_listadas("jefa"); },
     [](QWidget* w) {
         // Deleting needs no cart; it is filled so that the client field holds "Ana" for the final
         // check.
         carrito_con_arroz(w);
         elegir_ultima(w, "lista_ventas");
     },
     "boton_eliminar", true, "No se pudo eliminar la venta:\n", "entrada_cliente", "Ana"},
    {"agregar_producto", [] { return ventana_productos("jefa"); },
     [](QWidget* w) {
         escribir(w, "entrada_nombre", "Sal");
         escribir(w, "entrada_precio", "2");
         escribir(w, "entrada_stock", "3");
     },
     "boton_agregar", false, "No se pudo agregar el producto:\n", "entrada_nombre", "Sal"},
    {"modificar_producto", [] { return ventana_productos("jefa"); },
     [](QWidget* w) {
         // Chosen first, because choosing a row fills the form and would overwrite the new name.
         elegir_ultima(w, "lista_productos");
         escribir(w, "entrada_nombre", "Arroz fino");
     },
     "boton_modificar", false, "No se pudo modificar el producto:\n", "entrada_nombre", "Arroz fino"},
    {"eliminar_producto", [] { return ventana_productos("jefa"); },
     [](QWidget* w) { elegir_ultima(w, "lista_productos"); }, "boton_eliminar", false,
     "No se pudo eliminar el producto:\n", "entrada_nombre", "Arroz"},
    {"crear_usuario", [] { return ventana_usuarios("jefa"); },
     [](QWidget* w) {
         escribir(w, "entrada_usuario", "nuevo");
         escribir(w, "entrada_contrasena", "clave123");
         escribir(w, "entrada_rol", "Cajero");
     },
     "boton_crear", false, "No se pudo crear el usuario:\n", "entrada_usuario", "nuevo"},
    {"modificar_usuario", [] { return ventana_usuarios("jefa"); },
     [](QWidget* w) {
         elegir_ultima(w, "lista_usuarios");
         escribir(w, "entrada_rol", "Jefe de caja");
     },
     "boton_modificar", false, "No se pudo guardar el usuario:\n", "entrada_rol", "Jefe de caja"},
    {"eliminar_usuario", [] { return ventana_usuarios("jefa"); },
     [](QWidget* w) { elegir_ultima(w, "lista_usuarios"); }, "boton_eliminar", true,
     "No se pudo eliminar el usuario: ", "entrada_usuario", "cajero"},
    {"guardar_configuracion", [] { return ventana_configuracion("jefa"); },
     [](QWidget* w) { escribir(w, "entrada_telefono", "999 888"); }, "boton_guardar", false,
     "No se pudo guardar la configuración:\n", "entrada_telefono", "999 888"},
};

// The case name becomes the end of the test's name, as in .../finalizar_venta, so it must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ventanas, FalloDeEscritura, testing::ValuesIn(CASOS),
                         [](const testing::TestParamInfo<CasoEscritura>& info) { return info.param.nombre; });

}  // namespace
