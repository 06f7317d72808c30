// Sales window with a cart and a stored sale, plus a sample receipt, invoice and credit note PDF.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>

#include "documents/boletas.h"
#include "documents/facturas.h"
#include "documents/notas_credito.h"
#include "galeria.h"
#include "sales/devolucion_ventana.h"
#include "sales/devoluciones.h"
#include "sales/venta.h"
#include "sales/ventas_ventana.h"
#include "store/database.h"

namespace {

// Prepares a shop with a logo, business details and four products, registers a sample sale and
// writes its receipt, an invoice with the same lines and a credit note. It then opens the sales
// window and fills its cart through the widgets a user would use. Order matters: the tables come
// first, then the products, the sale, and the note that refers to it. A second builder reads a
// stored document back and opens its return dialog.
void sembrar_negocio_y_productos() {
    // A plain drawn logo: the gallery needs no image files of its own.
    QImage logo(240, 240, QImage::Format_RGB32);
    logo.fill(QColor("#1f4fd8"));
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&logo);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Nimbus Sans"), 90, QFont::Bold));
        p.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("Q"));
    }
    // An absolute path, because it is stored in the configuration and must still lead to the file
    // if the current folder changes.
    const QString ruta_logo = QDir::current().absoluteFilePath(QStringLiteral("logo_galeria.png"));
    logo.save(ruta_logo);

    SQLite::Database db = conectar_db();
    SQLite::Transaction transaccion(db);
    // An UPDATE adds no row, so row 1 of the configuration must already exist when this runs.
    SQLite::Statement config(
        db,
        "UPDATE configuracion SET nombre_negocio = ?, ruc = ?, direccion = ?, telefono = ?, "
        "email = ?, logo = ?, pais = ? WHERE id = 1");
    config.bind(1, "Minimarket La Esquina & Cía");
    config.bind(2, "76543210-K");
    config.bind(3, "Av. Los Aromos 1234, Santiago");
    config.bind(4, "+56 2 2345 6789");
    config.bind(5, "ventas@laesquina.example");
    config.bind(6, ruta_logo.toStdString());
    // The country also decides the currency format, which the report charts look up from it.
    config.bind(7, "Chile");
    config.exec();
    SQLite::Statement producto(db, "INSERT INTO productos (nombre, precio, stock) VALUES (?, ?, ?)");
    // The sample cart and the text typed into the sales window use these names again, so a name
    // changed here must be changed there too.
    const std::tuple<const char*, double, int> productos[] = {
        {"Arroz grado 1 bolsa 5 kg", 6990, 40},
        {"Aceite de maravilla 1 L", 2490, 25},
        {"Café de grano tostado medio, origen Colombia, bolsa de un kilogramo", 15990, 8},
        {"Leche entera 1 L", 1090, 60}};
    for (const auto& [nombre, precio, stock] : productos) {
        producto.bind(1, nombre);
        producto.bind(2, precio);
        producto.bind(3, stock);
        producto.exec();
        producto.reset();
    }
    transaccion.commit();
}

// Two of the six milks come back from the sample receipt, in cash.
void escribir_nota_credito_muestra(qint64 venta_id, const QString& ruta) {
    Conexion db = abrir_almacen();
    // The return is read through one line of the sale: any line's id leads to the document, and
    // the highest is used here.
    Sentencia linea = db.preparar(Sql("SELECT MAX(id) FROM ventas WHERE venta_id = $1"));
    linea.enlazar(1, static_cast<int64_t>(venta_id));
    if (!linea.paso()) throw std::runtime_error("galería: la venta de muestra no tiene líneas");
    const std::optional<DocumentoDevolvible> doc = leer_documento_devolvible(db, linea.entero(0));
    // Without a document there is nothing to credit; the exception leaves this function and isn't
    // caught by the window's builder.
    if (!doc) throw std::runtime_error("galería: la venta de muestra no tiene comprobante");
    SolicitudDevolucion solicitud;
    solicitud.numero_original = doc->numero;
    solicitud.venta_id = doc->venta_id;
    // The milk is the last line of the sample cart, with 6 units, so returning 2 leaves 4. Adding
    // a product after it in the cart would change what is returned.
    solicitud.lineas = {{doc->lineas.back().id, 2}};
    solicitud.motivo = QStringLiteral("Envase dañado");
    solicitud.medio = QStringLiteral("Efectivo");
    solicitud.usuario = USUARIO_CAJERO_GALERIA;
    // A fixed moment on the day after the sale, so the note is later than the receipt it refers
    // to.
    solicitud.fecha_hora = QStringLiteral("2026-03-15 10:05:00");
    // Registering the return comes first, because the note is prepared from what that call gives
    // back.
    escribir_documento(preparar_nota_credito(registrar_devolucion(db, solicitud), leer_datos_negocio()), ruta);
}

// Each line holds name, unit price, quantity and subtotal, and the subtotal must agree: 6990 * 2 =
// 13980 and 1090 * 6 = 6540. The whole cart adds up to 36510.
Carrito carrito_muestra() {
    return {{QStringLiteral("Arroz grado 1 bolsa 5 kg"), 6990, 2, 13980},
            {QStringLiteral("Café de grano tostado medio, origen Colombia, bolsa de un kilogramo"), 15990, 1,
             15990},
            {QStringLiteral("Leche entera 1 L"), 1090, 6, 6540}};
}

QWidget* construir() {
    inicializar_db();
    asegurar_columnas_configuracion();
    sembrar_negocio_y_productos();

    const Carrito vendido = carrito_muestra();
    // Stores the sale and gives back the number, total and id used by the documents below.
    const VentaRegistrada venta = registrar_venta(vendido, TipoComprobante::Boleta, USUARIO_CAJERO_GALERIA,
                                                  QStringLiteral("2026-03-14"));
    const LineasDocumento lineas = lineas_documento(vendido);
    const QDir salida(carpeta_galeria());
    escribir_documento(
        preparar_boleta(venta.numero, QStringLiteral("María José Fuentes"), lineas, venta.total),
        salida.filePath(QStringLiteral("boleta_muestra.pdf")));
    // Only a PDF: the invoice has a literal number and no sale is registered for it.
    escribir_documento(
        preparar_factura(QStringLiteral("F001-00000001"), QStringLiteral("Distribuidora Andes SpA"),
                         QStringLiteral("20123456789"), QStringLiteral("Calle Moneda 975, Santiago"), lineas,
                         venta.total),
        salida.filePath(QStringLiteral("factura_muestra.pdf")));
    escribir_nota_credito_muestra(venta.id, salida.filePath(QStringLiteral("nota_credito_muestra.pdf")));

    // Created after the seeding, so the products and the stored sale are already in the database.
    auto* ventana = new VentanaVentas(USUARIO_CAJERO_GALERIA);
    auto* producto = ventana->findChild<QComboBox*>(QStringLiteral("combo_producto"));
    auto* cantidad = ventana->findChild<QLineEdit*>(QStringLiteral("entrada_cantidad"));
    for (const auto& [nombre, unidades] :
         {std::pair{QStringLiteral("Aceite de maravilla 1 L"), QStringLiteral("3")},
          std::pair{QStringLiteral("Leche entera 1 L"), QStringLiteral("2")}}) {
        // Both fields are filled before each call, since the method takes no arguments: 3 units of
        // oil, then 2 of milk.
        producto->setEditText(nombre);
        cantidad->setText(unidades);
        ventana->agregar_al_carrito();
    }
    ventana->findChild<QComboBox*>(QStringLiteral("combo_tipo"))->setCurrentText(QStringLiteral("Factura"));
    // The sales list arrives in the background; the picture shows it whole.
    while (ventana->listando()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return ventana;
}

const bool registrado = registrar_ventana(QStringLiteral("ventana_ventas"), 40, construir);

// The sample receipt's return dialog, after its first note gave back two milks.
QWidget* construir_devolucion() {
    // Starts from the lowest line id that has a document number, so some numbered sale must have
    // been stored before; otherwise there is no dialog.
    Conexion db = abrir_almacen();
    const std::optional<DocumentoDevolvible> doc =
        leer_documento_devolvible(db, db.entero(Sql("SELECT MIN(id) FROM ventas WHERE numero_comprobante IS NOT NULL")));
    if (!doc) return nullptr;
    // The callback drops the request and returns an empty optional, so accepting the dialog
    // registers no further return.
    auto* dialogo = new DialogoDevolucion(*doc, cargar_medios_pago(db), [](const SolicitudDevolucion&) {
        return std::optional<QString>();
    });
    // Index 0 is the first line's quantity box.
    dialogo->findChild<QSpinBox*>(QStringLiteral("cantidad_devolver_0"))->setValue(1);
    dialogo->findChild<QLineEdit*>(QStringLiteral("entrada_motivo"))->setText(QStringLiteral("Bolsa rota"));
    return dialogo;
}

const bool registrado_devolucion = registrar_ventana(QStringLiteral("dialogo_devolucion"), 48, construir_devolucion);

}  // namespace
