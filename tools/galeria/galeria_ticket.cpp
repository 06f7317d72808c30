// Sample tickets for the receipt printer's rolls (ticket_80mm_muestra.pdf, ticket_58mm_muestra.pdf and
// the Z on 58 mm), and the business configuration window with the tax shown on invoices.
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>

#include "admin/configuracion_ventana.h"
#include "documents/cierre_caja.h"
#include "documents/ticket.h"
#include "galeria.h"
#include "store/almacen.h"
#include "store/impuestos.h"
#include "ui/sistema.h"

namespace {

// Writes an invoice for the 80 mm roll and a receipt for the 58 mm one, both from fixed data and
// the stored business details. The window's builder does this first, then stores a 19 % IVA
// setting, and only then opens the configuration window, so the window is built over those
// settings. A standard exception in the writing or storing is printed to stderr and gives no
// window.
void escribir_muestras() {
    const DatosNegocio negocio = leer_datos_negocio();
    const QDir salida(carpeta_galeria());
    const AjustesImpuesto iva{true, QStringLiteral("IVA"), 19};

    DatosTicket factura;
    factura.clase = ClaseDocumento::Factura;
    factura.numero = QStringLiteral("F001-00000002");
    factura.fecha = fecha_hora_documento();
    factura.cliente = QStringLiteral("Distribuidora Andes SpA");
    factura.ruc = QStringLiteral("20123456789");
    factura.direccion = QStringLiteral("Calle Moneda 975, Santiago");
    factura.lineas = {{QStringLiteral("Arroz grado 1 bolsa 5 kg"), 2, 6990, 13980},
                      {QStringLiteral("Café de grano tostado medio, origen Colombia, bolsa de un kilogramo"),
                       1, 15990, 15990},
                      {QStringLiteral("Leche entera 1 L"), 6, 1090, 6540}};
    // Sum of the three lines: 13980 + 15990 + 6540.
    factura.total = 36510;
    // Payments are in hundredths, unlike the total: 2051000 in cash and 1600000 by card make
    // 3651000, which is 36510 * 100. The change comes from the cash alone, 2500000 - 2051000 =
    // 449000.
    factura.pagos = {{QStringLiteral("Efectivo"), true, 2051000, 2500000, 449000, {}},
                     {QStringLiteral("Tarjeta"), false, 1600000, 1600000, 0, QStringLiteral("000412")}};
    factura.vuelto = 449000;
    // Worked out from the total, so the total must be set before this.
    factura.impuesto = impuesto_documento(iva, factura.total, negocio.formato);
    escribir_ticket(factura, negocio, AnchoPapel::Mm80,
                    salida.filePath(QStringLiteral("ticket_80mm_muestra.pdf")));

    DatosTicket boleta;
    boleta.numero = QStringLiteral("B001-00000007");
    boleta.fecha = fecha_hora_documento();
    boleta.cliente = QStringLiteral("María José Fuentes");
    // Reuses the invoice's coffee line, whose long name also tests wrapping on the narrower roll:
    // 15990 + 7470 = 23460.
    boleta.lineas = {factura.lineas[1], {QStringLiteral("Aceite de maravilla 1 L"), 3, 2490, 7470}};
    boleta.total = 23460;
    boleta.pagos = {{QStringLiteral("Efectivo"), true, 2346000, 3000000, 654000, {}}};
    boleta.vuelto = 654000;
    escribir_ticket(boleta, negocio, AnchoPapel::Mm58,
                    salida.filePath(QStringLiteral("ticket_58mm_muestra.pdf")));
}

QWidget* construir() {
    try {
        escribir_muestras();
        Conexion db = abrir_almacen();
        Transaccion t(db);
        escribir_ajustes_impuesto(db, {true, QStringLiteral("IVA"), 19});
        t.confirmar();
    } catch (const std::exception& e) {
        QTextStream(stderr) << "ticket_muestra: " << e.what() << "\n";
        return nullptr;
    }
    QWidget* ventana = ventana_configuracion(USUARIO_ADMIN_GALERIA);
    if (!ventana) return ventana;
    // Scrolled to its end, where the tax group is.
    if (auto* area = ventana->findChild<QScrollArea*>(QStringLiteral("area_campos"))) {
        // A scroll bar gets its range when the area is laid out, so the window is shown before the
        // maximum is read.
        ventana->show();
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    }
    return ventana;
}

const bool registrado = registrar_ventana(QStringLiteral("ventana_configuracion_impuestos"), 97, construir);

}  // namespace
