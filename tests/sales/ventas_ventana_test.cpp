// The sales window driven through its widgets, as a cashier uses it.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <memory>

#include "apoyo/apoyo.h"
#include "sales/listado_ventas.h"
#include "sales/venta.h"
#include "sales/ventas_ventana.h"
#include "store/ajustes_caja.h"
#include "store/database.h"
#include "store/permisos.h"
#include "ui/estilo.h"
#include "ui/sistema.h"

namespace {

// Runs the sales window over a fresh SQLite store and acts on its widgets by object name, then
// checks the cart, the dialogs, the rows and the receipt files. The fixture owns the windows it
// opens and destroys them before the store goes. Sales lines arrive in batches through the event
// loop, so the list helpers wait for the listing to end, while the tests about loading watch the
// model directly. Answers to a dialog must be queued before the press that opens it, and
// `dialogos_guion` is emptied between checks. A derived fixture adds an active window for the
// tests that type through the keyboard focus.
class VentanaVentasPrueba : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        asegurar_columnas_configuracion();
        // The country decides the currency symbol: with Chile the window shows "$".
        ejecutar_sql(
            "UPDATE configuracion SET nombre_negocio = 'La Esquina', ruc = '76543210', direccion = 'Av. 1', "
            "telefono = '555', pais = 'Chile' WHERE id = 1");
        insertar_usuario("admin", "clave123", "Administrador", QStringLiteral("{\"ventas\": true}"));
        insertar_usuario("cajero", "clave123", "Cajero",
                         QStringLiteral("{\"productos\": true, \"ventas\": true}"));
        // The one user without the sales permission, for the refusal test.
        insertar_usuario("mozo", "clave123", "Cajero",
                         QStringLiteral("{\"productos\": true, \"ventas\": false}"));
        // Later figures rest on these stocks and on this order of ids. Café has just 4 units so
        // that a small cart can go past its stock.
        insertar_producto("Arroz", 6990, 40);
        insertar_producto("Café", 2.5, 4);
        insertar_producto("Leche", 1090, 60);
    }

    void TearDown() override {
        // Their listings end before the working directory goes.
        ventanas.clear();
        PruebaConBase::TearDown();
    }

    // The fixture keeps the window and hands out a plain pointer, valid until TearDown. Several
    // windows can be open at once; null comes back when the user is refused.
    VentanaVentas* abrir(const QString& usuario = "cajero") {
        auto* w = qobject_cast<VentanaVentas*>(ventana_ventas(usuario));
        if (w) ventanas.emplace_back(w);
        return w;
    }

    static void pulsar(QWidget* w, const char* boton) { hijo<QPushButton>(w, boton)->click(); }
    // Sets the texts directly, without keys or focus, so no suggestion list takes part. A refusal
    // is not reported here: it shows up in `dialogos_guion`.
    static void agregar(QWidget* w, const QString& producto, const QString& cantidad) {
        hijo<QComboBox>(w, "combo_producto")->setEditText(producto);
        hijo<QLineEdit>(w, "entrada_cantidad")->setText(cantidad);
        pulsar(w, "boton_agregar");
    }
    // The list of a window once its current listing has ended.
    static bool esperar_listado(QWidget* w) {
        auto* ventana = qobject_cast<VentanaVentas*>(w);
        // qWaitFor keeps the event loop running, which the arriving batches need; after 10 seconds
        // it gives up and returns false.
        return QTest::qWaitFor([&] { return !ventana->listando(); }, 10000);
    }
    // Reads the model and not the screen, so lines scrolled out of view count too. An empty
    // history gives one line, the placeholder.
    static QStringList lineas_lista(QWidget* w) {
        EXPECT_TRUE(esperar_listado(w));
        QStringList lineas;
        auto* modelo = hijo<QListView>(w, "lista_ventas")->model();
        for (int i = 0; i < modelo->rowCount(); ++i) lineas << modelo->index(i, 0).data().toString();
        return lineas;
    }
    // Row 0 is the newest line. Waiting first means that the wanted row has already arrived.
    static void elegir_linea(QWidget* w, int fila) {
        EXPECT_TRUE(esperar_listado(w));
        auto* lista = hijo<QListView>(w, "lista_ventas");
        lista->setCurrentIndex(lista->model()->index(fila, 0));
    }

    std::vector<std::unique_ptr<QWidget>> ventanas;
};

// Both ways in refuse on their own: the permission check and the window's opener each add one
// message and return null.
TEST_F(VentanaVentasPrueba, PuertaRechazaAUsuarioSinElPermiso) {
    EXPECT_EQ(permiso_ventas("mozo"), nullptr);
    dialogos_guion.esperar_unico(
        TipoMensaje::Advertencia, "Permiso denegado",
        "Ventas no está habilitado. El administrador debe habilitar esta opción en Usuarios.");
    dialogos_guion.limpiar();
    EXPECT_EQ(ventana_ventas("mozo"), nullptr);
    EXPECT_EQ(dialogos_guion.mensajes.size(), 1u);
    QWidget* w = permiso_ventas("cajero");
    ASSERT_NE(w, nullptr);
    // Handed to the fixture only once it is known not to be null.
    ventanas.emplace_back(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->size(), QSize(864, 912));
}

TEST_F(VentanaVentasPrueba, AbreVaciaConElSimboloDelPaisYLosControlesEnSuSitio) {
    VentanaVentas* w = abrir();
    EXPECT_EQ(hijo<QComboBox>(w, "combo_tipo")->currentText(), "Ninguno");
    EXPECT_EQ(hijo<QLabel>(w, "etiqueta_total")->text(), "0.00");
    EXPECT_EQ(hijo<QLabel>(w, "etiqueta_simbolo")->text(), "$");
    EXPECT_EQ(lineas_lista(w), QStringList({"No hay ventas registradas"}));
    // The names are sorted and come from the store, not from the sales, so they are there even
    // with no sale.
    EXPECT_EQ(w->productos_lista(), QStringList({"Arroz", "Café", "Leche"}));
    const std::vector<std::pair<const char*, QPoint>> posiciones = {
        {"combo_tipo", {177, 76}},        {"combo_producto", {99, 116}},  {"entrada_cantidad", {100, 156}},
        {"tabla_carrito", {20, 226}},     {"fila_total", {20, 416}},      {"boton_agregar", {20, 450}},
        {"boton_quitar", {222, 450}},     {"boton_vaciar", {424, 450}},   {"boton_finalizar", {626, 450}},
        {"area_lista_ventas", {20, 566}}, {"boton_eliminar", {572, 568}}, {"calendario", {572, 676}},
        {"boton_filtrar", {674, 856}}};
    // The places are the design's at the fonts they were made for; a wider font moves what would
    // not fit, which the screen-fit tests check.
    if (fuente_de_diseno())
        for (const auto& [nombre, punto] : posiciones) {
            EXPECT_EQ(hijo<QWidget>(w, nombre)->pos(), punto) << nombre;
        }
    // The column widths and the list's size are checked with any font, unlike the positions above.
    auto* tabla = hijo<QTableView>(w, "tabla_carrito");
    EXPECT_EQ(tabla->columnWidth(0), 416);
    EXPECT_EQ(tabla->columnWidth(3), 162);
    EXPECT_EQ(hijo<QWidget>(w, "area_lista_ventas")->size(), QSize(525, 328));
    // The calendar starts on the fake clock's day, so the check does not depend on when it runs.
    EXPECT_EQ(hijo<QCalendarWidget>(w, "calendario")->selectedDate(), sistema_falso.reloj.date());
}

TEST_F(VentanaVentasPrueba, ListaDeProductosSeLeeAlAbrirLaVentana) {
    VentanaVentas* primera = abrir();
    // Stored after the first window has read its products, so only the second one can list it.
    insertar_producto("Yerba", 3.5, 10);
    VentanaVentas* segunda = abrir();
    EXPECT_EQ(segunda->productos_lista(), QStringList({"Arroz", "Café", "Leche", "Yerba"}));
    EXPECT_EQ(primera->productos_lista(), QStringList({"Arroz", "Café", "Leche"}));
    EXPECT_EQ(hijo<QComboBox>(primera, "combo_producto")->count(), 3);
    // The stored product can still be sold from the first window by typing its name.
    agregar(primera, "Yerba", "2");
    dialogos_guion.esperar_ninguno();
    // The add looks the name up in the store, so a product missing from the window's own list is
    // still accepted.
    EXPECT_EQ(primera->carrito().size(), 1u);
}

TEST_F(VentanaVentasPrueba, CamposDelClienteSiguenAlTipoYConservanSusTextos) {
    VentanaVentas* w = abrir();
    auto* tipo = hijo<QComboBox>(w, "combo_tipo");
    // Gives the visible names in the order of this list, so the result can be compared as a whole.
    auto visibles = [&] {
        QStringList nombres;
        for (const char* n : {"etiqueta_cliente", "entrada_cliente", "etiqueta_ruc", "entrada_ruc",
                              "etiqueta_direccion", "entrada_direccion", "etiqueta_opcional"})
            if (hijo<QWidget>(w, n)->isVisible()) nombres << n;
        return nombres;
    };
    EXPECT_TRUE(visibles().isEmpty());
    tipo->setCurrentText("Factura");
    // Six of the seven: an invoice needs the customer's data, so the "optional" label stays
    // hidden.
    EXPECT_EQ(visibles().size(), 6);
    EXPECT_EQ(hijo<QLabel>(w, "etiqueta_cliente")->text(), "Nombre o razón social:");
    EXPECT_EQ(hijo<QWidget>(w, "entrada_ruc")->pos(), QPoint(550, 116));
    hijo<QLineEdit>(w, "entrada_ruc")->setText("20123456789");
    tipo->setCurrentText("Boleta");
    EXPECT_EQ(visibles(), QStringList({"etiqueta_cliente", "entrada_cliente", "etiqueta_opcional"}));
    EXPECT_EQ(hijo<QLabel>(w, "etiqueta_cliente")->text(), "Nombre del Cliente:");
    EXPECT_EQ(hijo<QWidget>(w, "etiqueta_opcional")->pos(), QPoint(400, 96));
    tipo->setCurrentText("Factura");
    // Hiding the field for "Boleta" did not clear it: the number typed earlier is back.
    EXPECT_EQ(hijo<QLineEdit>(w, "entrada_ruc")->text(), "20123456789");
}

// Follows one text through the suggestion list: "ca" leaves one product, "cax" none, and removing
// the x brings the list back.
TEST_F(VentanaVentasPrueba, AutocompletadoEstrechaLaListaSinTocarElTexto) {
    VentanaVentas* w = abrir();
    auto* producto = hijo<QComboBox>(w, "combo_producto");
    // Keys go where the keyboard focus is: the combo box itself.
    QTest::keyClicks(producto, "ca");
    EXPECT_EQ(producto->currentText(), "ca");
    ASSERT_EQ(producto->count(), 1);
    EXPECT_EQ(producto->itemText(0), "Café");
    EXPECT_TRUE(hijo<QCompleter>(w, "sugerencias_producto")->popup()->isVisible());
    // The open list holds the keyboard: typed keys still reach the text and narrow the list.
    QWidget* lista = hijo<QCompleter>(w, "sugerencias_producto")->popup();
    // Moving inside the list must not narrow it again or change the typed text.
    QTest::keyClick(lista, Qt::Key_Down);
    EXPECT_EQ(producto->count(), 1);
    QTest::keyClicks(lista, "x");
    EXPECT_EQ(producto->currentText(), "cax");
    // No product contains "cax", and a list with nothing to show closes by itself.
    EXPECT_EQ(producto->count(), 0);
    EXPECT_FALSE(lista->isVisible());
    // Escape closes the list without it opening again on the key's release.
    QTest::keyClick(producto, Qt::Key_Backspace);
    EXPECT_TRUE(lista->isVisible());
    QTest::keyClick(lista, Qt::Key_Escape);
    EXPECT_FALSE(lista->isVisible());
    EXPECT_EQ(producto->currentText(), "ca");
    EXPECT_EQ(producto->count(), 1);
    // clear() is no key press, so the Backspace after it is what rebuilds the values, now with the
    // three products.
    producto->lineEdit()->clear();
    QTest::keyClick(producto, Qt::Key_Backspace);
    EXPECT_EQ(producto->count(), 3);
    // A case-only difference is not the stored name.
    agregar(w, "café", "1");
    // Suggestions ignore case, but the add compares the exact name: "café" is not "Café".
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Error", "Producto no existe");
}

TEST_F(VentanaVentasPrueba, CarritoAgregaQuitaYVacia) {
    VentanaVentas* w = abrir();
    agregar(w, "Café", "3");
    // 2 is within the stock of 4, but the cart already holds 3 and 3 + 2 = 5. The check counts
    // what the cart has of the product.
    agregar(w, "Café", "2");
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Stock insuficiente", "Stock disponible: 4");
    EXPECT_EQ(hijo<QLineEdit>(w, "entrada_cantidad")->text(), "2");  // kept after a refusal
    dialogos_guion.limpiar();
    // 3 + 1 = 4 uses up the stock exactly, which is still allowed.
    agregar(w, "Café", "1");
    agregar(w, "Leche", "2");
    dialogos_guion.esperar_ninguno();
    ASSERT_EQ(w->carrito().size(), 3u);  // never merged
    EXPECT_EQ(hijo<QLineEdit>(w, "entrada_cantidad")->text(), "");
    EXPECT_EQ(hijo<QComboBox>(w, "combo_producto")->currentText(), "Leche");
    auto* tabla = hijo<QTableView>(w, "tabla_carrito");
    // Cells show at least one decimal and no padding (3 x 2.5 = 7.5, 2 x 1090 = 2180.0), while the
    // total has two: 7.5 + 2.5 + 2180 = 2190.00.
    EXPECT_EQ(tabla->model()->index(0, 1).data().toString(), "2.5");
    EXPECT_EQ(tabla->model()->index(0, 3).data().toString(), "7.5");
    EXPECT_EQ(tabla->model()->index(2, 3).data().toString(), "2180.0");
    EXPECT_EQ(hijo<QLabel>(w, "etiqueta_total")->text(), "2190.00");

    // Nothing is selected yet, so the press warns and the cart keeps its three lines.
    pulsar(w, "boton_quitar");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", "Seleccione un producto del carrito");
    dialogos_guion.limpiar();
    tabla->selectionModel()->select(tabla->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Two rows end up selected, the lower one first. One press removes just one of them, the Café
    // line at row 1, and Leche moves up into its place.
    tabla->selectionModel()->select(tabla->model()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    pulsar(w, "boton_quitar");
    ASSERT_EQ(w->carrito().size(), 2u);
    EXPECT_EQ(w->carrito()[1].producto, "Leche");
    EXPECT_EQ(tabla->model()->rowCount(), 2);
    pulsar(w, "boton_vaciar");
    // Emptying a cart that is already empty is accepted without a message.
    pulsar(w, "boton_vaciar");
    EXPECT_TRUE(w->carrito().empty());
    EXPECT_EQ(hijo<QLabel>(w, "etiqueta_total")->text(), "0.00");
    dialogos_guion.esperar_ninguno();
}

// Follows one sale from the cart to the end: stored lines, lowered stock, a numbered PDF that gets
// opened, the new listing and the reset fields.
TEST_F(VentanaVentasPrueba, VentaConBoletaSeGuardaNumeraEscribeAbreYLista) {
    VentanaVentas* w = abrir();
    pulsar(w, "boton_finalizar");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Carrito vacío", "Agregue productos al carrito");
    dialogos_guion.limpiar();
    hijo<QComboBox>(w, "combo_tipo")->setCurrentText("Boleta");
    agregar(w, "Arroz", "2");
    agregar(w, "Café", "1");
    agregar(w, "Leche", "6");
    hijo<QLineEdit>(w, "entrada_cliente")->setText("  María  ");
    pulsar(w, "boton_finalizar");

    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Venta OK",
                                 "Venta registrada correctamente: B001-00000001");
    // The fake system records the path instead of starting a viewer.
    ASSERT_EQ(sistema_falso.archivos_abiertos.size(), 1);
    EXPECT_EQ(sistema_falso.archivos_abiertos[0], ruta("boletas/boleta_B001-00000001.pdf"));
    QFile pdf(sistema_falso.archivos_abiertos[0]);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    // 40 - 2, 4 - 1 and 60 - 6, in the order the products were inserted.
    EXPECT_EQ(
        consultar_texto("SELECT group_concat(stock, ',') FROM (SELECT stock FROM productos ORDER BY id)"),
        "38,3,54");
    // One line per cart entry, the last one added on top, and all three share the receipt number.
    EXPECT_EQ(
        lineas_lista(w),
        QStringList(
            {"2026-03-14 | Leche | Precio: 1090.0 | Cantidad: 6 | Total: 6540.0 | B001-00000001 | Usuario: "
             "cajero",
             "2026-03-14 | Café | Precio: 2.5 | Cantidad: 1 | Total: 2.5 | B001-00000001 | Usuario: cajero",
             "2026-03-14 | Arroz | Precio: 6990.0 | Cantidad: 2 | Total: 13980.0 | B001-00000001 | Usuario: "
             "cajero"}));
    // Reset: cart and customer texts cleared; product text and type kept.
    EXPECT_TRUE(w->carrito().empty());
    EXPECT_EQ(hijo<QLineEdit>(w, "entrada_cliente")->text(), "");
    EXPECT_EQ(hijo<QComboBox>(w, "combo_producto")->currentText(), "Leche");
    EXPECT_EQ(hijo<QComboBox>(w, "combo_tipo")->currentText(), "Boleta");
}

TEST_F(VentanaVentasPrueba, FacturaCompruebaElClienteYEscribeSuPropiaSerie) {
    VentanaVentas* w = abrir();
    hijo<QComboBox>(w, "combo_tipo")->setCurrentText("Factura");
    agregar(w, "Arroz", "1");
    hijo<QLineEdit>(w, "entrada_cliente")->setText("Andes SpA");
    hijo<QLineEdit>(w, "entrada_direccion")->setText("Moneda 975");
    // Ten digits, one short of a valid RUC.
    hijo<QLineEdit>(w, "entrada_ruc")->setText("2012345678");
    pulsar(w, "boton_finalizar");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "RUC inválido",
                                 "El RUC debe tener 11 dígitos numéricos.");
    // The check comes before anything is stored, and the refused try uses up no number: the next
    // one gets 00000001.
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM ventas"), 0);
    dialogos_guion.limpiar();
    // The spaces around the eleven digits do not count.
    hijo<QLineEdit>(w, "entrada_ruc")->setText(" 20123456789 ");
    pulsar(w, "boton_finalizar");
    // Invoices are numbered in a series of their own, F001, apart from the B001 of the "boleta".
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Venta OK",
                                 "Venta registrada correctamente: F001-00000001");
    EXPECT_TRUE(QFile::exists(ruta("facturas/factura_F001-00000001.pdf")));
    EXPECT_EQ(consultar_texto("SELECT tipo_comprobante FROM ventas"), "FACTURA");
}

TEST_F(VentanaVentasPrueba, ComprobanteFallidoConservaLaVentaYGastaElNumero) {
    VentanaVentas* w = abrir();
    hijo<QComboBox>(w, "combo_tipo")->setCurrentText("Boleta");
    // The folder name is taken by a file: the receipt cannot be written.
    QFile bloqueo(ruta("boletas"));
    ASSERT_TRUE(bloqueo.open(QIODevice::WriteOnly));
    bloqueo.close();
    agregar(w, "Arroz", "1");
    pulsar(w, "boton_finalizar");
    // Two messages in this order: the receipt's error, then the success. The sale is stored before
    // the PDF is attempted, so a failed file does not undo it.
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[0].tipo, TipoMensaje::Error);
    EXPECT_EQ(dialogos_guion.mensajes[0].titulo, "Error PDF");
    EXPECT_TRUE(dialogos_guion.mensajes[0].texto.startsWith(
        "La venta se guardó pero no se pudo generar el comprobante:\nNo se pudo crear la carpeta"));
    EXPECT_EQ(dialogos_guion.mensajes[1].texto, "Venta registrada correctamente: B001-00000001");
    EXPECT_TRUE(sistema_falso.archivos_abiertos.isEmpty());
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM ventas WHERE numero_comprobante = 'B001-00000001'"), 1);
    // The stock went down with the sale, 40 - 1, although no receipt exists.
    EXPECT_EQ(consultar_entero("SELECT stock FROM productos WHERE nombre = 'Arroz'"), 39);
    EXPECT_TRUE(w->carrito().empty());

    // Written but not opened: the file stays, the next sale takes the next number.
    QFile::remove(ruta("boletas"));
    // Now the PDF can be written, and it is the opening that fails.
    sistema_falso.fallar_apertura = true;
    dialogos_guion.limpiar();
    agregar(w, "Arroz", "1");
    pulsar(w, "boton_finalizar");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[0].titulo, "Error PDF");
    // Number 1 stays with the sale that has no file, so this receipt is number 2.
    EXPECT_EQ(dialogos_guion.mensajes[1].texto, "Venta registrada correctamente: B001-00000002");
    EXPECT_TRUE(QFile::exists(ruta("boletas/boleta_B001-00000002.pdf")));
}

// The series comes from the file, which may have been restored from anywhere: it never picks a path.
TEST_F(VentanaVentasPrueba, SerieQueNoEsUnNombreSimpleGuardaLaVentaSinComprobante) {
    // Seeds the counter with a series holding path separators, as a restored file might.
    ejecutar_sql(
        "INSERT INTO numeracion_comprobantes (tipo, serie, ultimo_numero) VALUES ('boleta', 'x/../../fuera', "
        "0)");
    // With this folder in place, "boletas/boleta_x/../../fuera-00000001.pdf" would lead to
    // "fuera-00000001.pdf" in the working folder. Without it the path could fail by itself and the
    // check below would prove nothing.
    ASSERT_TRUE(QDir(carpeta.path()).mkpath("boletas/boleta_x"));  // so that the climb would resolve
    VentanaVentas* w = abrir();
    hijo<QComboBox>(w, "combo_tipo")->setCurrentText("Boleta");
    agregar(w, "Arroz", "1");
    pulsar(w, "boton_finalizar");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[0].titulo, "Error PDF");
    EXPECT_TRUE(dialogos_guion.mensajes[0].texto.startsWith(
        "La venta se guardó pero no se pudo generar el comprobante:\nEl número de comprobante"))
        << dialogos_guion.mensajes[0].texto.toStdString();
    EXPECT_EQ(dialogos_guion.mensajes[1].texto, "Venta registrada correctamente: x/../../fuera-00000001");
    // The sale keeps the number as it stands; what is refused is using it as a file name.
    EXPECT_EQ(
        consultar_entero("SELECT COUNT(*) FROM ventas WHERE numero_comprobante = 'x/../../fuera-00000001'"),
        1);
    EXPECT_FALSE(QFile::exists(ruta("fuera-00000001.pdf")));
    EXPECT_TRUE(QDir(ruta("boletas/boleta_x")).isEmpty());
    EXPECT_TRUE(sistema_falso.archivos_abiertos.isEmpty());
    // Letters, also beyond ASCII, digits and the hyphen are accepted.
    for (const char* serie : {"B001", "F-2", "Ñ9"}) {
        EXPECT_NO_THROW(comprobar_numero_para_archivo(serie)) << serie;
    }
    // An empty series, both kinds of slash, dots, spaces and colons are refused; "B001.pdf" fails
    // because of its dot.
    for (const char* serie : {"", "a/b", "a\\b", "..", "B 1", "B:1", "B001.pdf"}) {
        EXPECT_THROW(comprobar_numero_para_archivo(QString::fromUtf8(serie)), std::runtime_error) << serie;
    }
}

// A failure in the middle of a sale has to leave store, cart and customer texts as they were.
TEST_F(VentanaVentasPrueba, FalloDeLaBaseAlFinalizarNoCambiaNada) {
    VentanaVentas* w = abrir();
    hijo<QComboBox>(w, "combo_tipo")->setCurrentText("Boleta");
    agregar(w, "Arroz", "1");
    agregar(w, "Leche", "1");
    // Lets the Arroz line in and fails on Leche, the second one, so there is already something to
    // undo.
    ejecutar_sql(
        "CREATE TRIGGER falla BEFORE INSERT ON ventas WHEN NEW.producto = 'Leche' "
        "BEGIN SELECT RAISE(ABORT, 'fallo'); END");
    hijo<QLineEdit>(w, "entrada_cliente")->setText("Ana");
    pulsar(w, "boton_finalizar");
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Error", "No se pudo registrar la venta:\nLos datos no cumplen una regla de la base de datos.\nDetalle: fallo");
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM ventas"), 0);
    // The receipt number is taken in the same transaction, so it goes back together with the
    // lines.
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM numeracion_comprobantes"), 0);
    EXPECT_EQ(consultar_entero("SELECT stock FROM productos WHERE nombre = 'Arroz'"), 40);
    EXPECT_EQ(w->carrito().size(), 2u);
    EXPECT_EQ(hijo<QLineEdit>(w, "entrada_cliente")->text(), "Ana");
    // The receipt's folder is not created, since the failed sale does not get as far as the
    // receipt.
    EXPECT_FALSE(QFile::exists(ruta("boletas")));
}

// Opens files like the fake system, and then makes the sales table unreadable.
class SistemaQueRompeVentas : public SistemaFalso {
public:
    // The opening comes after the sale is stored and its PDF written but before the list is read
    // again, so the table disappears exactly between those steps.
    bool abrir_archivo(const QString& ruta) override {
        ejecutar_sql("ALTER TABLE ventas RENAME TO ventas_apartadas");
        return SistemaFalso::abrir_archivo(ruta);
    }
};

TEST_F(VentanaVentasPrueba, VentaGuardadaVaciaElCarritoAunqueLaListaNoSeLea) {
    SistemaQueRompeVentas sistema_roto;
    // `sistema_roto` is a local object, so the shared fake is put back right after the press,
    // before this one goes out of scope.
    establecer_sistema(&sistema_roto);
    VentanaVentas* w = abrir();
    hijo<QComboBox>(w, "combo_tipo")->setCurrentText("Boleta");
    agregar(w, "Arroz", "1");
    hijo<QLineEdit>(w, "entrada_cliente")->setText("Ana");
    pulsar(w, "boton_finalizar");
    establecer_sistema(&sistema_falso);
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Venta OK",
                                 "Venta registrada correctamente: B001-00000001");
    // The table now has its other name; the sale was stored in it before the change.
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM ventas_apartadas"), 1);
    // A second press finds nothing to sell.
    EXPECT_TRUE(w->carrito().empty());
    EXPECT_EQ(hijo<QLineEdit>(w, "entrada_cliente")->text(), "");
    EXPECT_EQ(hijo<QLabel>(w, "etiqueta_total")->text(), "0.00");
}

// The stock check at the add sees the store and the window's own cart, not the cart of another
// window.
TEST_F(VentanaVentasPrueba, DosVentanasPuedenVenderElMismoStockBajoCero) {
    VentanaVentas* primera = abrir();
    VentanaVentas* segunda = abrir();
    agregar(primera, "Café", "3");
    agregar(segunda, "Café", "3");
    pulsar(primera, "boton_finalizar");
    // Lets the first window finish its listing before the second one sells; otherwise that listing
    // might include the second sale.
    ASSERT_TRUE(esperar_listado(primera));
    pulsar(segunda, "boton_finalizar");
    // 4 - 3 - 3 = -2: the stock is not checked again when a sale is finished.
    EXPECT_EQ(consultar_entero("SELECT stock FROM productos WHERE nombre = 'Café'"), -2);
    // The first window still lists only what it read at its last listing.
    EXPECT_EQ(lineas_lista(primera).size(), 1);
    EXPECT_EQ(lineas_lista(segunda).size(), 2);
}

TEST_F(VentanaVentasPrueba, ProductoRenombradoTrasEntrarAlCarritoSeVendeConElNombreViejo) {
    VentanaVentas* w = abrir();
    agregar(w, "Café", "2");
    // The cart line keeps the name it was added with, so the change in the store does not reach
    // it.
    ejecutar_sql("UPDATE productos SET nombre = 'Café molido' WHERE nombre = 'Café'");
    pulsar(w, "boton_finalizar");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Venta OK", "Venta registrada correctamente");
    EXPECT_EQ(consultar_texto("SELECT producto FROM ventas"), "Café");
    // No product has the old name any more, so the sale lowers no stock and the 4 stays.
    EXPECT_EQ(consultar_entero("SELECT stock FROM productos WHERE nombre = 'Café molido'"), 4);
}

// Goes through the delete button's outcomes in turn: nothing selected, a line that is no sale, a
// refused question, a real deletion and a sale that is already gone.
TEST_F(VentanaVentasPrueba, BorrarDeLaListaPreguntaIdentificaYDevuelveStock) {
    VentanaVentas* w = abrir();
    pulsar(w, "boton_eliminar");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", "Seleccione una venta para eliminar");
    dialogos_guion.limpiar();
    elegir_linea(w, 0);  // the placeholder
    // The answer is queued first, because the question is asked and answered within the click.
    dialogos_guion.responder_si_no(true);
    pulsar(w, "boton_eliminar");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[0].titulo, "Confirmar eliminación");
    EXPECT_EQ(dialogos_guion.mensajes[0].texto,
              "¿Está seguro de que desea eliminar esta venta?\n\nEsta acción no se puede deshacer.");
    // The placeholder stands for no sale. That is found out after the question, hence two
    // messages.
    EXPECT_EQ(dialogos_guion.mensajes[1].texto, "No se pudo identificar la venta");

    hijo<QComboBox>(w, "combo_tipo")->setCurrentText("Boleta");
    agregar(w, "Arroz", "2");
    agregar(w, "Café", "1");
    agregar(w, "Leche", "6");
    pulsar(w, "boton_finalizar");
    dialogos_guion.limpiar();

    // Refused question: nothing happens.
    elegir_linea(w, 0);
    dialogos_guion.responder_si_no(false);
    pulsar(w, "boton_eliminar");
    // The three lines of the sale are still there after the "no".
    EXPECT_EQ(lineas_lista(w).size(), 3);

    // Filter a day, delete its newest line: the list returns to all days.
    hijo<QCalendarWidget>(w, "calendario")->setSelectedDate(QDate(2026, 3, 14));
    pulsar(w, "boton_filtrar");
    elegir_linea(w, 0);
    dialogos_guion.limpiar();
    dialogos_guion.responder_si_no(true);
    pulsar(w, "boton_eliminar");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[1].titulo, "OK");
    EXPECT_EQ(dialogos_guion.mensajes[1].texto, "Venta eliminada correctamente");
    // The deleted line was Leche, the last one added; its 6 units go back, 54 + 6 = 60.
    EXPECT_EQ(consultar_entero("SELECT stock FROM productos WHERE nombre = 'Leche'"), 60);
    EXPECT_EQ(lineas_lista(w).size(), 2);
    hijo<QCalendarWidget>(w, "calendario")->setSelectedDate(QDate(2026, 3, 15));
    pulsar(w, "boton_filtrar");
    // A day without sales shows the same placeholder as an empty history.
    EXPECT_EQ(lineas_lista(w), QStringList({"No hay ventas registradas"}));

    // Deleted meanwhile in another window: reported, and the list is left as it was.
    pulsar(w, "boton_filtrar");
    hijo<QCalendarWidget>(w, "calendario")->setSelectedDate(QDate(2026, 3, 14));
    pulsar(w, "boton_filtrar");
    ASSERT_TRUE(esperar_listado(w));
    // Removes the rows behind the window's back, so its list still shows lines that are gone.
    ejecutar_sql("DELETE FROM ventas");
    elegir_linea(w, 0);
    dialogos_guion.limpiar();
    dialogos_guion.responder_si_no(true);
    pulsar(w, "boton_eliminar");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[1].texto, "La venta no existe");
    // The refused deletion does not read the list again; otherwise the placeholder would stand
    // here alone.
    EXPECT_EQ(lineas_lista(w).size(), 2);

    // The next receipt still takes the next number.
    agregar(w, "Arroz", "1");
    dialogos_guion.limpiar();
    pulsar(w, "boton_finalizar");
    // The counter lives apart from the sales, so deleting every line does not bring number 1 back.
    EXPECT_EQ(dialogos_guion.mensajes.back().texto, "Venta registrada correctamente: B001-00000002");
}

// A history long enough to come in five batches after the first screen; the day 2026-03-13 holds
// its older half. Returns the number of lines.
int sembrar_historial() {
    // The first batch, a screenful, takes its lines out of the extra 1000; four full batches
    // follow and a smaller one closes the listing.
    const int n = 4 * FILAS_POR_LOTE + 1000;
    // One recursive statement makes the rows, with values that follow from i. For i = 5: 5 % 3 = 2
    // gives Leche, 5 % 4 + 1 = 2 units, total 5.0, receipt 5 / 3 + 1 = 2. arg() fills the lowest
    // marker, %1, in both places and leaves printf's %08d alone.
    ejecutar_sql(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, "
            "tipo_comprobante, numero_comprobante) "
            "SELECT CASE i % 3 WHEN 0 THEN 'Arroz' WHEN 1 THEN 'Café' ELSE 'Leche' END, 2.5, i % 4 + 1, "
            "2.5 * (i % 4 + 1), CASE WHEN i <= %1 / 2 THEN '2026-03-13' ELSE '2026-03-14' END, "
            "'cajero', 'BOLETA', 'B001-' || printf('%08d', i / 3 + 1) FROM n")
            .arg(n));
    return n;
}

// Uses the program's own line text, so comparisons with it check which lines are listed and in
// what order, not their wording.
QStringList textos(const std::vector<FilaVenta>& filas) {
    QStringList lineas;
    for (const FilaVenta& f : filas) lineas << texto_linea_venta(f);
    return lineas;
}

// Does not wait, unlike `lineas_lista`, so a listing can be watched while it is under way.
QAbstractItemModel* modelo_lista(QWidget* w) { return hijo<QListView>(w, "lista_ventas")->model(); }

TEST_F(VentanaVentasPrueba, HistorialLargoLlegaLoMasNuevoPrimeroMientrasLaVentanaResponde) {
    const int n = sembrar_historial();
    // Read directly from the store beforehand, as the reference for content and order.
    const std::vector<FilaVenta> todas = leer_ventas();
    VentanaVentas* w = abrir();
    QAbstractItemModel* modelo = modelo_lista(w);
    // Batches are delivered by the event loop, which has not run since the window opened, so the
    // spy misses none of them.
    QSignalSpy insertadas(modelo, &QAbstractItemModel::rowsInserted);
    QSignalSpy fin(w, &VentanaVentas::listado_terminado);
    EXPECT_TRUE(w->listando());
    EXPECT_EQ(w->cursor().shape(), Qt::BusyCursor);
    EXPECT_EQ(modelo->rowCount(), 0);  // no placeholder while lines may still come

    // The first batch is the first screen of newest lines.
    ASSERT_TRUE(insertadas.wait(10000));
    // rowsInserted carries the parent, the first row and the last row, so at(1) is where the batch
    // starts.
    EXPECT_EQ(insertadas.first().at(1).toInt(), 0);
    // The last row is inclusive, hence the + 1 to get the number of lines.
    const int primera = insertadas.first().at(2).toInt() + 1;
    EXPECT_GE(primera, 10);
    EXPECT_LE(primera, 40);
    EXPECT_EQ(modelo->index(0, 0).data().toString(), texto_linea_venta(todas[0]));
    // If the listing had ended by now, adding to the cart below would not show that the window
    // works while loading.
    ASSERT_TRUE(w->listando());

    // The cart works meanwhile.
    agregar(w, "Arroz", "2");
    dialogos_guion.esperar_ninguno();
    EXPECT_EQ(w->carrito().size(), 1u);

    ASSERT_TRUE(fin.wait(10000));
    EXPECT_FALSE(w->listando());
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    // Each batch goes right after the one before, and all of them make the whole history.
    int siguiente = 0;
    // Each batch must start where the one before ended: no gap, no overlap, nothing put in above
    // lines already shown.
    for (const QList<QVariant>& lote : insertadas) {
        EXPECT_EQ(lote.at(1).toInt(), siguiente);
        siguiente = lote.at(2).toInt() + 1;
    }
    EXPECT_EQ(siguiente, n);
    EXPECT_EQ(lineas_lista(w), textos(todas));
}

// Pressing the filter in the middle of a listing replaces it: lines of the old one must not mix
// with the chosen day.
TEST_F(VentanaVentasPrueba, FiltroDeDiaMientrasLleganLineasListaSoloEseDia) {
    sembrar_historial();
    VentanaVentas* w = abrir();
    QSignalSpy insertadas(modelo_lista(w), &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(insertadas.wait(10000));
    ASSERT_TRUE(w->listando());
    hijo<QCalendarWidget>(w, "calendario")->setSelectedDate(QDate(2026, 3, 13));
    pulsar(w, "boton_filtrar");
    // The new listing starts within the press, so there is no idle moment in between.
    EXPECT_TRUE(w->listando());
    EXPECT_EQ(w->cursor().shape(), Qt::BusyCursor);
    const QStringList dia = textos(leer_ventas(QStringLiteral("2026-03-13")));
    EXPECT_EQ(lineas_lista(w), dia);
    // Nothing of the replaced listing turns up later.
    QTest::qWait(50);
    // The wait gives leftover batches of the first listing time to arrive; the row count shows
    // that none was taken in.
    EXPECT_EQ(modelo_lista(w)->rowCount(), dia.size());
}

// The selection has to stay on the same sale while rows keep arriving under it.
TEST_F(VentanaVentasPrueba, BorrarMientrasLleganLineasBorraLaLineaElegida) {
    const int n = sembrar_historial();
    const FilaVenta elegida = leer_ventas()[2];
    VentanaVentas* w = abrir();
    QSignalSpy insertadas(modelo_lista(w), &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(insertadas.wait(10000));
    auto* lista = hijo<QListView>(w, "lista_ventas");
    // Row 2 is already there, since the first batch holds at least ten lines.
    lista->setCurrentIndex(lista->model()->index(2, 0));
    // More lines come in under the selection before the button is pressed.
    ASSERT_TRUE(insertadas.wait(10000));
    // The deletion must happen during the listing, so an early end stops the test here.
    ASSERT_TRUE(w->listando());
    // Read just before the deletion, so that the check below measures its effect alone.
    const long long stock = consultar_entero(
        QStringLiteral("SELECT stock FROM productos WHERE nombre = '%1'").arg(elegida.producto));
    dialogos_guion.responder_si_no(true);
    pulsar(w, "boton_eliminar");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[1].texto, "Venta eliminada correctamente");
    EXPECT_EQ(consultar_entero(QStringLiteral("SELECT COUNT(*) FROM ventas WHERE id = %1").arg(elegida.id)),
              0);
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM ventas"), n - 1);
    // The units of the deleted line are returned to its product.
    EXPECT_EQ(consultar_entero(
                  QStringLiteral("SELECT stock FROM productos WHERE nombre = '%1'").arg(elegida.producto)),
              stock + elegida.cantidad);
    // After the deletion the list is read anew and matches the store line by line.
    EXPECT_EQ(lineas_lista(w), textos(leer_ventas()));
}

TEST_F(VentanaVentasPrueba, CerrarLaVentanaMientrasLleganLineasDetieneSuLector) {
    sembrar_historial();
    // Not given to `ventanas`: the window destroys itself when closed, and a second owner would
    // delete it again. The QPointer turns null when that happens.
    QPointer<QWidget> w = ventana_ventas("cajero");
    ASSERT_TRUE(w);
    QSignalSpy insertadas(modelo_lista(w), &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(insertadas.wait(10000));
    ASSERT_TRUE(qobject_cast<VentanaVentas*>(w)->listando());
    w->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isNull(); }, 5000));
    // No connection of the closed window holds the file, not even for reading.
    SQLite::Database otra(DB_NAME, SQLite::OPEN_READWRITE, 0);
    EXPECT_NO_THROW(otra.exec("BEGIN EXCLUSIVE"));
    // Gives the file free again before the fixture is taken down.
    otra.exec("ROLLBACK");
    // Batches that were on their way go with the window.
    QTest::qWait(50);
}

// The control holding the focus, by name (a calendar's focus sits on a part inside it).
QString con_foco() {
    QWidget* w = QApplication::focusWidget();
    while (w && w->objectName().startsWith(QLatin1String("qt_"))) w = w->parentWidget();
    return w ? w->objectName() : QString();
}

// Typed keys go to whatever holds the focus, and a window has to be active for its fields to
// receive them.
class VentanaVentasTeclado : public VentanaVentasPrueba {
protected:
    VentanaVentas* abrir_activa() {
        VentanaVentas* w = abrir();
        if (!w) return nullptr;
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        // Starts the typing on a settled window, with no lines still coming in.
        EXPECT_TRUE(esperar_listado(w));
        return w;
    }
};

// A whole sale without the mouse: name, Enter, quantity, Enter, three times over, then a scanned
// code and F12.
TEST_F(VentanaVentasTeclado, VendeTresProductosConTecladoYUnoEscaneado) {
    const qint64 leche = consultar_entero("SELECT id FROM productos WHERE nombre = 'Leche'");
    ejecutar_sql(
        QStringLiteral("INSERT INTO codigos_barras (codigo, producto_id) VALUES ('7801234567890', %1)")
            .arg(leche));
    VentanaVentas* w = abrir_activa();
    ASSERT_TRUE(w);
    EXPECT_EQ(hijo<QPushButton>(w, "boton_finalizar")->toolTip(), "Finalizar la venta (F12)");
    // The window opens with the product field ready for the first name or code.
    EXPECT_EQ(con_foco(), "combo_producto");
    for (const auto& [nombre, cantidad] : {std::pair{QStringLiteral("Arroz"), QStringLiteral("2")},
                                           {QStringLiteral("Café"), QStringLiteral("1")},
                                           {QStringLiteral("Leche"), QStringLiteral("3")}}) {
        SCOPED_TRACE(nombre.toStdString());
        // The last name stays selected: typing replaces it.
        escribir_teclas(nombre);
        pulsar_tecla(Qt::Key_Return);
        EXPECT_EQ(con_foco(), "entrada_cantidad");
        escribir_teclas(cantidad);
        pulsar_tecla(Qt::Key_Return);
        EXPECT_EQ(con_foco(), "combo_producto");
        // The name stays in the field but selected, so the next name or scan overwrites it without
        // any clearing.
        EXPECT_EQ(hijo<QComboBox>(w, "combo_producto")->lineEdit()->selectedText(), nombre);
    }
    dialogos_guion.esperar_ninguno();
    ASSERT_EQ(w->carrito().size(), 3u);

    // A scanner types the code and presses Enter: one unit goes in and the field waits for the next.
    escribir_teclas("7801234567890");
    // The code replaces the selected "Leche", and Enter recognises it as a barcode instead of a
    // product name.
    pulsar_tecla(Qt::Key_Return);
    dialogos_guion.esperar_ninguno();
    ASSERT_EQ(w->carrito().size(), 4u);
    EXPECT_EQ(w->carrito()[3].producto, "Leche");
    // A scan counts as one unit and gets a line of its own, although Leche is in the cart already.
    EXPECT_EQ(w->carrito()[3].cantidad, 1);
    EXPECT_EQ(hijo<QComboBox>(w, "combo_producto")->currentText(), "");
    EXPECT_EQ(con_foco(), "combo_producto");
    // A code that matches nothing says so, and the next scan replaces it.
    escribir_teclas("7809999999999");
    pulsar_tecla(Qt::Key_Return);
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Error", "Código no registrado: 7809999999999");
    dialogos_guion.limpiar();
    // The unknown code stays visible but selected, ready to be overwritten.
    EXPECT_EQ(hijo<QComboBox>(w, "combo_producto")->lineEdit()->selectedText(), "7809999999999");

    // The leftover code in the product field does not hinder the sale.
    pulsar_tecla(Qt::Key_F12);
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Venta OK", "Venta registrada correctamente");
    // The inner query sorts by id, so the joined text follows the order of the cart.
    EXPECT_EQ(consultar_texto("SELECT group_concat(producto || ':' || cantidad, ',') FROM "
                              "(SELECT producto, cantidad FROM ventas ORDER BY id)"),
              "Arroz:2,Café:1,Leche:3,Leche:1");
    EXPECT_TRUE(w->carrito().empty());
}

// A selection made by keys, by Shift or from code has to survive the rebuilding of the
// suggestions, or typing would add to the old name.
TEST_F(VentanaVentasTeclado, EscribirSobreUnaSeleccionReemplazaElNombre) {
    VentanaVentas* w = abrir_activa();
    ASSERT_TRUE(w);
    auto* producto = hijo<QComboBox>(w, "combo_producto");
    producto->setFocus();
    escribir_teclas("Arroz");
    // Select all, type, add: the new name replaces the old one.
    pulsar_tecla(Qt::Key_A, Qt::ControlModifier);
    // The release of Ctrl+A has been handled by now, and the selection is still there.
    EXPECT_EQ(producto->lineEdit()->selectedText(), "Arroz");
    escribir_teclas("Café");
    EXPECT_EQ(producto->currentText(), "Café");
    hijo<QLineEdit>(w, "entrada_cantidad")->setText("1");
    pulsar(w, "boton_agregar");
    dialogos_guion.esperar_ninguno();
    ASSERT_EQ(w->carrito().size(), 1u);
    EXPECT_EQ(w->carrito()[0].producto, "Café");
    // Shift+Home from the end selects back to the start; the mouse's selection survives keys too.
    producto->setFocus();
    pulsar_tecla(Qt::Key_End);
    // From the end back to the start, the cursor is left at position 0 with the whole name
    // selected.
    pulsar_tecla(Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(producto->lineEdit()->selectedText(), "Café");
    escribir_teclas("Le");
    EXPECT_EQ(producto->currentText(), "Le");
    producto->lineEdit()->setSelection(0, 2);
    // Any key's release rebuilds the value list (a modifier's too).
    QKeyEvent suelta(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(destino_teclas(), &suelta);
    EXPECT_EQ(producto->lineEdit()->selectedText(), "Le");
    // Escape closes the open list first; with the list closed it clears the field.
    if (QApplication::activePopupWidget()) pulsar_tecla(Qt::Key_Escape);
    // If the list was open, the first Escape closed it and left the text alone.
    EXPECT_EQ(producto->currentText(), "Le");
    pulsar_tecla(Qt::Key_Escape);
    EXPECT_EQ(producto->currentText(), "");
}

// With the list open, Enter takes what it shows: the first suggestion, or the one moved to.
TEST_F(VentanaVentasTeclado, EnterTomaLaSugerenciaDeLaListaAbierta) {
    VentanaVentas* w = abrir_activa();
    ASSERT_TRUE(w);
    auto* producto = hijo<QComboBox>(w, "combo_producto");
    producto->setFocus();
    escribir_teclas("ca");
    ASSERT_TRUE(QApplication::activePopupWidget());
    // No suggestion has been picked, so Enter takes the first, and the focus moves on to the
    // quantity as after a full name.
    pulsar_tecla(Qt::Key_Return);
    EXPECT_EQ(producto->currentText(), "Café");
    EXPECT_EQ(con_foco(), "entrada_cantidad");
    producto->setFocus();
    // "Café" is still in the field; selecting it lets "le" start a new search.
    pulsar_tecla(Qt::Key_A, Qt::ControlModifier);
    escribir_teclas("le");
    ASSERT_TRUE(QApplication::activePopupWidget());
    // One Down goes to the first suggestion, Leche, and Enter takes that one.
    pulsar_tecla(Qt::Key_Down);
    pulsar_tecla(Qt::Key_Return);
    EXPECT_EQ(producto->currentText(), "Leche");
    EXPECT_EQ(con_foco(), "entrada_cantidad");
    dialogos_guion.esperar_ninguno();
}

namespace {
// Tab from the document type through the whole window, `pasos` presses.
QString recorrido_tab(VentanaVentas* w, int pasos) {
    hijo<QComboBox>(w, "combo_tipo")->setCurrentText("Factura");
    hijo<QComboBox>(w, "combo_tipo")->setFocus();
    QStringList recorrido{con_foco()};
    for (int i = 0; i < pasos; ++i) {
        pulsar_tecla(Qt::Key_Tab);
        recorrido << con_foco();
    }
    return recorrido.join(", ");
}
// Twelve names, the start and eleven presses, shared by both tests. It ends in a comma and a space
// so that each test can append its own last buttons.
const QString TAB_COMUN = QStringLiteral(
    "combo_tipo, entrada_cliente, entrada_ruc, entrada_direccion, combo_producto, entrada_cantidad, "
    "tabla_carrito, boton_agregar, boton_quitar, boton_vaciar, boton_finalizar, lista_ventas, ");
}  // namespace

// With "Anular comprobantes y devoluciones" on, their buttons and the reprint join the column in
// the order they read.
TEST_F(VentanaVentasTeclado, TabPasaPorAnularDevolverYReimprimirCuandoLaTiendaLosUsa) {
    AjustesCaja ajustes;
    ajustes.anular_y_devolver = true;
    // Stored before the window opens, so the window finds the setting on.
    guardar_ajustes_caja(ajustes);
    VentanaVentas* w = abrir_activa();
    ASSERT_TRUE(w);
    // 17 presses give 18 names: the twelve shared ones and these six.
    EXPECT_EQ(recorrido_tab(w, 17), TAB_COMUN + "boton_eliminar, boton_anular, boton_devolucion, calendario, "
                                                "boton_reimprimir, boton_filtrar");
    dialogos_guion.esperar_ninguno();
}

TEST_F(VentanaVentasTeclado, TabSigueLaVentanaYSuprQuitaLaLineaElegida) {
    VentanaVentas* w = abrir_activa();
    ASSERT_TRUE(w);
    // 14 presses give 15 names. With the setting off, the void, return and reprint buttons are
    // skipped.
    EXPECT_EQ(recorrido_tab(w, 14), TAB_COMUN + "boton_eliminar, calendario, boton_filtrar");

    agregar(w, "Arroz", "1");
    agregar(w, "Café", "1");
    agregar(w, "Leche", "1");
    auto* tabla = hijo<QTableView>(w, "tabla_carrito");
    tabla->setFocus();
    // Row 1 is Café, the middle line, so there is one line above and one that can move up.
    tabla->selectRow(1);
    pulsar_tecla(Qt::Key_Delete);
    ASSERT_EQ(w->carrito().size(), 2u);
    EXPECT_EQ(w->carrito()[1].producto, "Leche");
    // The line that moved up is selected: Delete again removes it.
    pulsar_tecla(Qt::Key_Delete);
    ASSERT_EQ(w->carrito().size(), 1u);
    // Leche had taken row 1 and went with the second Delete, although nobody selected it by hand.
    EXPECT_EQ(w->carrito()[0].producto, "Arroz");
    dialogos_guion.esperar_ninguno();
}

TEST_F(VentanaVentasPrueba, NombresMasLargosQueElTopeDeUnaEntradaSeVenden) {
    // Longer than the 32767 characters a QLineEdit accepts by default; with that limit the name
    // would be cut and match no product.
    const QString largo = QString(40000, QLatin1Char('x'));
    insertar_producto(largo, 1.0, 5);
    VentanaVentas* w = abrir();
    agregar(w, largo, "2");
    dialogos_guion.esperar_ninguno();
    ASSERT_EQ(w->carrito().size(), 1u);
    // The cart holds the name at its full length.
    EXPECT_EQ(w->carrito()[0].producto.size(), 40000);
}

// In binary arithmetic 4.2 x 3 comes out as 12.600000000000001; cart, store and list must all show
// 12.6.
TEST_F(VentanaVentasPrueba, ImportesSeMuestranComoSeEscriben) {
    insertar_producto("Queso", 4.2, 10);
    VentanaVentas* w = abrir();
    agregar(w, "Queso", "3");
    EXPECT_EQ(hijo<QTableView>(w, "tabla_carrito")->model()->index(0, 3).data().toString(), "12.6");
    pulsar(w, "boton_finalizar");
    EXPECT_EQ(consultar_texto("SELECT CAST(total AS TEXT) FROM ventas"), "12.6");
    // Compares the number itself: a text could look right while the stored value is slightly off.
    EXPECT_EQ(consultar_entero("SELECT total = 12.6 FROM ventas"), 1);
    EXPECT_TRUE(lineas_lista(w).first().contains(" | Total: 12.6 | "));
}

// With a font wider than the one the layout was drawn for, every control of the action row and
// the filter button stays inside the window, none overlapping and none narrower than its text.
TEST_F(VentanaVentasPrueba, FuenteAnchaMantieneLasFilasDentroDeLaVentana) {
    // Font substitutions hold for the whole process, so the present ones are kept to be put back.
    const QStringList antes = QFont::substitutes(QStringLiteral("Segoe UI"));
    QFont::removeSubstitutions(QStringLiteral("Segoe UI"));
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"), {QStringLiteral("DejaVu Sans")});
    VentanaVentas* w = abrir();
    // Put back as soon as the window is built and before the first assertion, so a failure cannot
    // leave the wide font to later tests.
    QFont::removeSubstitutions(QStringLiteral("Segoe UI"));
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"), antes);
    ASSERT_TRUE(w);
    QList<QWidget*> fila;
    for (const char* n : {"boton_agregar", "boton_quitar", "boton_vaciar", "boton_finalizar"})
        fila << hijo<QWidget>(w, n);
    // The font is wider indeed: the designed row would not fit.
    EXPECT_GT(tam_boton(hijo<QWidget>(w, "boton_agregar")->font(), 22, 2).width() * 3 +
                  tam_boton(hijo<QWidget>(w, "boton_agregar")->font(), 26, 2).width(),
              864 - 40);
    for (qsizetype i = 0; i < fila.size(); ++i) {
        SCOPED_TRACE(fila[i]->objectName().toStdString());
        EXPECT_GE(fila[i]->x(), 0);
        // right() is the last pixel inside the rectangle, so 863 is the limit in a window 864
        // wide.
        EXPECT_LE(fila[i]->geometry().right(), 863);
        EXPECT_GE(fila[i]->width(), fila[i]->sizeHint().width());
        // The row may spread sideways but has to stay at its height; it must not wrap.
        EXPECT_EQ(fila[i]->y(), 450);
        // Starting beyond the neighbour's last pixel means that the two share none.
        if (i > 0) {
            EXPECT_GT(fila[i]->x(), fila[i - 1]->geometry().right());
        }
    }
    for (const char* n : {"boton_filtrar", "boton_eliminar", "boton_reimprimir"}) {
        QWidget* b = hijo<QWidget>(w, n);
        EXPECT_LE(b->geometry().right(), 863) << n;
        EXPECT_GE(b->width(), b->sizeHint().width()) << n;
    }
}

// A line longer than the list is read to its end through the horizontal scroll bar, whole, wherever
// it stands in the list.
TEST_F(VentanaVentasPrueba, FinDeUnaLineaLargaSeAlcanzaConLaBarra) {
    const QString largo =
        QStringLiteral("Detergente en polvo aroma limón tamaño familiar, caja de cartón reciclado ") +
        QString(60, QLatin1Char('x')) + QStringLiteral(" fin");
    // The long line goes in second, so it ends up in the middle, at row 1, with a short one on
    // either side.
    for (const QString& producto : {QStringLiteral("Pan"), largo, QStringLiteral("Sal")})
        ejecutar_sql(
            QStringLiteral("INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, "
                           "tipo_comprobante, numero_comprobante) VALUES ('%1', 2.5, 1, 2.5, "
                           "'2026-03-14', 'cajero', 'BOLETA', 'B001-00000001')")
                .arg(producto));
    VentanaVentas* w = abrir();
    const QStringList lineas = lineas_lista(w);
    ASSERT_EQ(lineas.size(), 3);
    ASSERT_TRUE(lineas[1].contains(largo));
    w->show();
    // Lets the view lay out its rows before they are measured.
    QApplication::processEvents();
    auto* lista = hijo<QListView>(w, "lista_ventas");
    const QModelIndex indice = lista->model()->index(1, 0);
    const int texto = lista->fontMetrics().horizontalAdvance(lineas[1]);
    // A line that fitted the view would need no scrolling, and the rest would prove nothing.
    ASSERT_GT(texto, lista->viewport()->width());
    // The whole line fits in its row: nothing is cut with an ellipsis.
    EXPECT_GE(lista->visualRect(indice).width(), texto + 4);
    // At the scroll bar's end, the end of the line shows, and the bar does not run far past it.
    QScrollBar* barra = lista->horizontalScrollBar();
    barra->setValue(barra->maximum());
    QApplication::processEvents();
    const QRect fila = lista->visualRect(indice);
    // visualRect counts from the visible area, so left() is negative once the list is scrolled and
    // the sum gives where the text ends on screen.
    const int fin_del_texto = fila.left() + 3 + texto;
    EXPECT_LE(fin_del_texto, lista->viewport()->width());
    // The two limits together: the end is in view, with at most three digits' width of empty space
    // behind it.
    EXPECT_GE(fin_del_texto, lista->viewport()->width() - 3 * lista->fontMetrics().horizontalAdvance('0'));
    // What the view paints there is that line's end.
    EXPECT_EQ(lista->indexAt(QPoint(lista->viewport()->width() - 20, fila.center().y())), indice);
}

// "Anular comprobante": refused without the flag; with it, the reason is required in its dialog,
// then the whole receipt leaves the list, its stock comes back and its PDF is marked.
TEST_F(VentanaVentasPrueba, AnularPideElMotivoYQuitaElComprobanteEntero) {
    VentanaVentas* w = abrir();
    hijo<QComboBox>(w, "combo_tipo")->setCurrentText("Boleta");
    agregar(w, "Arroz", "2");
    agregar(w, "Leche", "6");
    pulsar(w, "boton_finalizar");
    ASSERT_EQ(lineas_lista(w).size(), 2);
    dialogos_guion.limpiar();

    // One line of the receipt is enough to stand for the whole; this selection also serves the two
    // later presses.
    elegir_linea(w, 0);
    pulsar(w, "boton_anular");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Permiso denegado",
                                 texto_permiso_denegado(QStringLiteral("anular")));
    dialogos_guion.limpiar();

    // Granted while the window is open: the next press already goes by it, so the permission is
    // not kept from the opening.
    ejecutar_sql("UPDATE usuarios SET permisos = '{\"productos\": true, \"ventas\": true, \"anular\": true}' "
                 "WHERE usuario = 'cajero'");
    // Cancelled: nothing changes.
    dialogos_guion.responder_dialogo([](QDialog& d) { hijo<QPushButton>(&d, "boton_cancelar_anulacion")->click(); });
    // The dialog is opened, answered and closed within this click, by the reply queued just
    // before.
    pulsar(w, "boton_anular");
    dialogos_guion.esperar_ninguno();
    EXPECT_EQ(lineas_lista(w).size(), 2);

    // A blank reason keeps the dialog open; then a reason voids the document.
    dialogos_guion.responder_dialogo([this](QDialog& d) {
        hijo<QPushButton>(&d, "boton_confirmar_anulacion")->click();
        // The blank reason brings a warning, and the dialog stays for another try.
        EXPECT_TRUE(d.isVisible());
        dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Anular comprobante",
                                     QString::fromUtf8("Escriba el motivo de la anulación."));
        // Emptied inside the dialog, so that the count after the press sees the final message
        // alone.
        dialogos_guion.limpiar();
        hijo<QLineEdit>(&d, "entrada_motivo")->setText("Cobro duplicado");
        hijo<QPushButton>(&d, "boton_confirmar_anulacion")->click();
    });
    pulsar(w, "boton_anular");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_EQ(dialogos_guion.mensajes[0].titulo, "OK");
    EXPECT_TRUE(dialogos_guion.mensajes[0].texto.startsWith("Comprobante B001-00000001 anulado correctamente."))
        << dialogos_guion.mensajes[0].texto.toStdString();
    // Both lines are gone although one was selected: the document is voided, not the line.
    EXPECT_EQ(lineas_lista(w), QStringList({"No hay ventas registradas"}));
    // The sale had left 38 and 54; 38 + 2 and 54 + 6 bring both products back to where they began.
    EXPECT_EQ(consultar_entero("SELECT stock FROM productos WHERE nombre = 'Arroz'"), 40);
    EXPECT_EQ(consultar_entero("SELECT stock FROM productos WHERE nombre = 'Leche'"), 60);
    // The typed reason is kept in the log of operations.
    EXPECT_EQ(consultar_texto("SELECT motivo FROM registro_operaciones WHERE accion = 'anular_comprobante'"),
              "Cobro duplicado");
    // Voiding keeps the receipt's file under its own name.
    EXPECT_TRUE(QFile::exists(ruta("boletas/boleta_B001-00000001.pdf")));
}

}  // namespace
