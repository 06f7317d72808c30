// A day of the till sold and closed: the sample Z report (cierre_muestra.pdf, and on 80 and 58 mm rolls) and
// the reports window with the till's control on. Last of all, so every earlier window sees the control off.
#include <QDir>
#include <QTextStream>

#include "documents/cierre_caja.h"
#include "galeria.h"
#include "reports/reportes_ventana.h"
#include "sales/pagos.h"
#include "sales/venta.h"
#include "store/ajustes_caja.h"
#include "store/almacen.h"
#include "ui/sistema.h"

namespace {

// Plays a whole till day through the store's own calls, writes its Z report as three PDFs and
// returns the reports window. dia_de_caja opens the session, sells through vender, takes cash out,
// then counts and closes; the report it returns feeds the documents in construir. vender works out
// the payment before recording anything, so a rejected payment throws and leaves no sale. Each
// step carries a fixed time, and the order matters: open, sell, withdraw, close. A failure at any
// step is thrown and ends in construir as a null window.
void vender(Conexion& db, const Carrito& carrito, const std::vector<PagoIngresado>& lineas,
            const QString& usuario, const QString& hora, const FormatoMoneda& formato) {
    const Centimos total = *centimos_de_total(total_carrito(carrito), formato.decimales);
    const ResultadoCobro cobro = calcular_cobro(total, lineas, medios_pago_por_defecto(), formato);
    if (!cobro.cobro) throw std::runtime_error(cobro.error ? cobro.error->texto.toStdString() : "cobro");
    OpcionesVenta opciones;
    opciones.cobro = cobro.cobro;
    opciones.fecha_hora = QStringLiteral("2026-03-14 ") + hora;
    registrar_venta(db, carrito, TipoComprobante::Boleta, usuario, QStringLiteral("2026-03-14"), opciones);
}

// Float 50.000; a cash sale of 13.980 paid with 20.000; a card sale; 5.000 taken out for the gas;
// 80 missing at the count.
ReporteCaja dia_de_caja() {
    Conexion db = abrir_almacen();
    const FormatoMoneda formato = obtener_formato_moneda(cargar_configuracion(db).pais);
    // The same till name is used to open, withdraw and close, so all three act on one session.
    const QString caja = caja_actual();
    const auto apertura = abrir_caja(db, caja, USUARIO_CAJERO_GALERIA, QStringLiteral("50.000"), formato,
                                     QStringLiteral("2026-03-14 08:00:00"));
    if (!apertura.ok()) throw std::runtime_error(apertura.fallo->texto.toStdString());
    // 2 x 6.990 = 13.980, so the 20.000 note gives 6.020 change and the drawer gains 13.980, not
    // 20.000.
    vender(db, {item_carrito(QStringLiteral("Arroz grado 1 bolsa 5 kg"), 6990, 2)},
           {{QStringLiteral("Efectivo"), QStringLiteral("20.000"), {}}}, USUARIO_CAJERO_GALERIA,
           QStringLiteral("09:12:40"), formato);
    // Paid by card for the exact amount with a reference, so it adds 15.990 to the card total and
    // nothing to the cash.
    vender(
        db,
        {item_carrito(QStringLiteral("Café de grano tostado medio, origen Colombia, bolsa de un kilogramo"),
                      15990, 1)},
        {{QStringLiteral("Tarjeta"), QStringLiteral("15.990"), QStringLiteral("000412")}},
        USUARIO_ADMIN_GALERIA, QStringLiteral("11:05:03"), formato);
    // 3 x 1.090 = 3.270, paid exactly: a cash sale without change.
    vender(db, {item_carrito(QStringLiteral("Leche entera 1 L"), 1090, 3)},
           {{QStringLiteral("Efectivo"), QStringLiteral("3.270"), {}}}, USUARIO_CAJERO_GALERIA,
           QStringLiteral("12:47:19"), formato);
    const auto retiro = registrar_movimiento(db, caja, USUARIO_CAJERO_GALERIA, TipoMovimiento::Retiro,
                                             QStringLiteral("5.000"), QStringLiteral("Pago del gas"), formato,
                                             QStringLiteral("2026-03-14 15:30:00"));
    if (!retiro.ok()) throw std::runtime_error(retiro.fallo->texto.toStdString());
    // Expected cash is 50.000 + 13.980 + 3.270 - 5.000 = 62.250. The count says 62.170, hence the
    // 80 missing, while the card count matches its single sale.
    const auto z = cerrar_caja(db, caja, USUARIO_ADMIN_GALERIA,
                               {{QStringLiteral("Efectivo"), QStringLiteral("62.170")},
                                {QStringLiteral("Tarjeta"), QStringLiteral("15.990")}},
                               QStringLiteral("Faltan 80 pesos en monedas"), formato,
                               QStringLiteral("2026-03-14 20:05:00"));
    if (!z.ok()) throw std::runtime_error(z.fallo->texto.toStdString());
    return *z.valor;
}

QWidget* construir() {
    try {
        const ReporteCaja z = dia_de_caja();
        const DatosNegocio datos = leer_datos_negocio();
        // The content is built once and laid out three times, so the page and both rolls show the
        // same figures and the same printing time.
        const ContenidoReporteCaja contenido =
            contenido_reporte_caja(z, true, datos.config, datos.formato, sistema().ahora());
        escribir_documento(preparar_reporte_caja(contenido, pdf::FormatoPagina{}),
                           QDir(carpeta_galeria()).filePath(QStringLiteral("cierre_muestra.pdf")));
        escribir_documento(preparar_reporte_caja_ticket(contenido, AnchoPapel::Mm80),
                           QDir(carpeta_galeria()).filePath(QStringLiteral("cierre_80mm_muestra.pdf")));
        escribir_documento(preparar_reporte_caja_ticket(contenido, AnchoPapel::Mm58),
                           QDir(carpeta_galeria()).filePath(QStringLiteral("cierre_58mm_muestra.pdf")));
        // The control is switched on only once the day is closed and its documents are written.
        // The setting is stored, so it also holds for any window built later.
        Conexion db = abrir_almacen();
        guardar_ajustes_caja(db, AjustesCaja{true, false, false});
    } catch (const std::exception& e) {
        QTextStream(stderr) << "cierre_muestra: " << e.what() << "\n";
        // main counts the null as a failure and goes on with the next window.
        return nullptr;
    }
    return new VentanaReportes(USUARIO_ADMIN_GALERIA);
}

// Order 95 places it after the till's dialogs at 45 to 47 and 84, and before the till window at
// 96, which opens a new session once this one is closed.
const bool registrado = registrar_ventana(QStringLiteral("ventana_reportes_caja"), 95, construir);

}  // namespace
