// A sale's document printed per this till's settings, and its copy from the stored sale.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "apoyo/motores.h"
#include "apoyo/oyente_tcp.h"
#include "documents/ajustes_impresion.h"
#include "documents/escpos.h"
#include "sales/caja_sesion.h"
#include "sales/pagos.h"
#include "sales/reimpresion.h"
#include "sales/venta.h"
#include "sales/ventas_ventana.h"
#include "store/ajustes_caja.h"
#include "store/almacen.h"

namespace {

// Base for the test cases. `copias` and `impresora` keep their defaults; a test that needs another
// `papel` or `via` changes the returned value.
AjustesImpresion por_red(const QString& destino, bool cajon) {
    AjustesImpresion a;
    a.al_finalizar = AlFinalizar::Imprimir;
    a.papel = PapelImpresion::Mm80;
    a.via = ViaImpresora::Red;
    a.destino = destino;
    a.abrir_cajon = cajon;
    return a;
}

class ImpresionEnMotor : public PruebaMotor {};

}  // namespace

TEST_P(ImpresionEnMotor, AjustesDeCadaCajaPorSeparado) {
    Conexion db = conectar();
    EXPECT_EQ(cargar_ajustes_impresion(db, QStringLiteral("Caja 1")), AjustesImpresion{});
    AjustesImpresion a = por_red(QStringLiteral("192.168.1.50:9100"), true);
    a.copias = 2;
    a.impresora = QStringLiteral("Ticketera ñandú");
    guardar_ajustes_impresion(db, QStringLiteral("Caja 1"), a);
    EXPECT_EQ(cargar_ajustes_impresion(db, QStringLiteral("Caja 1")), a);
    // Another till, even one whose name starts the same, keeps its own (none).
    EXPECT_EQ(cargar_ajustes_impresion(db, QStringLiteral("Caja 10")), AjustesImpresion{});
    // "Caja" is the start of the saved name and "Caja 10" extends it, so a lookup by prefix in
    // either direction would return another till's settings.
    EXPECT_EQ(cargar_ajustes_impresion(db, QStringLiteral("Caja")), AjustesImpresion{});
    // Saved again: replaced, not added.
    a.al_finalizar = AlFinalizar::ImprimirYAbrir;
    guardar_ajustes_impresion(db, QStringLiteral("Caja 1"), a);
    EXPECT_EQ(cargar_ajustes_impresion(db, QStringLiteral("Caja 1")), a);
    // All these rows belong to "Caja 1", since the other two names were only read. A second save
    // that appended would have raised the count above seven.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ajustes WHERE clave LIKE 'impresion.%'")), 7);
}

// The reason must start with the label of the field to blame. Only that prefix is compared, so the
// rest of the wording can change freely.
TEST_P(ImpresionEnMotor, AjustesQueNoSePuedenGuardar) {
    struct Caso {
        const char* nombre;
        AjustesImpresion ajustes;
        const char* inicio;
    };
    AjustesImpresion a4_crudo = por_red(QStringLiteral("h:9100"), false);
    a4_crudo.papel = PapelImpresion::A4;
    AjustesImpresion sin_copias;
    sin_copias.copias = 0;
    // The label depends on `via`: an empty `destino` is reported as "Dispositivo:" for a device, a
    // bad network address as "Dirección:" (port 70000 is over the TCP limit of 65535), and a queue
    // without a name as "Impresora:".
    AjustesImpresion sin_dispositivo = por_red({}, false);
    sin_dispositivo.via = ViaImpresora::Dispositivo;
    AjustesImpresion cola_sin_nombre = por_red({}, false);
    cola_sin_nombre.via = ViaImpresora::ColaWindows;
    const Caso casos[] = {{"ESC/POS en A4", a4_crudo, "Papel:"},
                          {"cero copias", sin_copias, "Copias:"},
                          {"dispositivo vacío", sin_dispositivo, "Dispositivo:"},
                          {"puerto inválido", por_red(QStringLiteral("host:70000"), false), "Dirección:"},
                          {"cola sin impresora", cola_sin_nombre, "Impresora:"}};
    Conexion db = conectar();
    for (const Caso& c : casos) {
        const auto motivo = validar_ajustes_impresion(c.ajustes);
        ASSERT_TRUE(motivo) << c.nombre;
        EXPECT_TRUE(motivo->startsWith(QString::fromUtf8(c.inicio)))
            << c.nombre << ": " << motivo->toStdString();
        // Saving refuses the same cases by itself, so a caller that skips the validation can't
        // store them. The count after the loop checks that a refusal leaves no row behind.
        EXPECT_THROW(guardar_ajustes_impresion(db, QStringLiteral("Caja 1"), c.ajustes),
                     std::invalid_argument);
    }
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ajustes WHERE clave LIKE 'impresion.%'")), 0);
}

// The copy carries what the sale stored: its lines, its record's time, its payments and change.
TEST_P(ImpresionEnMotor, CopiaDesdeLaVentaGuardada) {
    // The amounts checked at the end follow from these prices: 3 x 4.50 + 3 x 1.10 = 16.80, or
    // 1680 in hundredths; 20.00 in cash then leaves 2000 - 1680 = 320 of change. Prices,
    // quantities and payment must be changed together.
    producto("Arroz", 4.5, 100);
    producto("Té", 1.1, 100);
    Conexion db = conectar();
    guardar_ajustes_caja(db, AjustesCaja{true, false, false});
    const FormatoMoneda formato = obtener_formato_moneda(QStringLiteral("Perú"));
    ASSERT_TRUE(
        abrir_caja(db, QStringLiteral("Caja 1"), "ana", "100.00", formato, "2026-03-14 08:00:00").ok());
    Carrito carrito{item_carrito(QStringLiteral("Arroz"), 4.5, 3),
                    item_carrito(QStringLiteral("Té"), 1.1, 3)};
    const Centimos total = *centimos_de_total(total_carrito(carrito), 2);
    const ResultadoCobro cobro =
        calcular_cobro(total, {{QStringLiteral("Efectivo"), QStringLiteral("20.00"), {}}},
                       medios_pago_por_defecto(), formato);
    ASSERT_TRUE(cobro.cobro);
    OpcionesVenta opciones;
    opciones.caja = QStringLiteral("Caja 1");
    opciones.cobro = cobro.cobro;
    // The date argument of `registrar_venta` holds only the day, so the 09:15 expected on the copy
    // can come only from here.
    opciones.fecha_hora = QStringLiteral("2026-03-14 09:15:00");
    const VentaRegistrada venta =
        registrar_venta(db, carrito, TipoComprobante::Factura, "ana", QStringLiteral("2026-03-14"), opciones);
    // A newer sale without a document, paid exactly by card (1.10 = 110). Neither its line nor its
    // payment may show up in the first sale's copy.
    registrar_venta(db, {item_carrito(QStringLiteral("Té"), 1.1, 1)}, TipoComprobante::Ninguno, "ana",
                    QStringLiteral("2026-03-14"), [&] {
                        OpcionesVenta o = opciones;
                        o.cobro =
                            calcular_cobro(110, {{QStringLiteral("Tarjeta"), QStringLiteral("1.10"), {}}},
                                           medios_pago_por_defecto(), formato)
                                .cobro;
                        return o;
                    }());

    ASSERT_EQ(venta.numero, QStringLiteral("F001-00000001"));
    // The invoice has two stored lines and this picks the later one, Té. The reader must go from
    // that line to the whole document: returning just the line asked for would fail the check for
    // two lines.
    const qint64 linea = entero(Sql("SELECT MAX(id) FROM ventas WHERE numero_comprobante = 'F001-00000001'"));
    const auto copia = leer_venta_de_linea(db, linea);
    ASSERT_TRUE(copia);
    EXPECT_EQ(copia->tipo, TipoComprobante::Factura);
    const DatosTicket& d = copia->datos;
    EXPECT_TRUE(d.copia);
    EXPECT_EQ(d.clase, ClaseDocumento::Factura);
    EXPECT_EQ(d.numero, venta.numero);
    EXPECT_EQ(d.fecha, QStringLiteral("14/03/2026 09:15"));
    ASSERT_EQ(d.lineas.size(), 2u);
    EXPECT_EQ(d.lineas[1].producto, QStringLiteral("Té"));
    EXPECT_EQ(d.lineas[1].cantidad, 3);
    EXPECT_DOUBLE_EQ(d.total, 16.8);
    ASSERT_EQ(d.pagos.size(), 1u);
    EXPECT_EQ(d.pagos[0].recibido, 2000);
    EXPECT_EQ(d.vuelto, 320);
    // A line sold without a document has nothing to reprint; a line that is gone neither.
    EXPECT_FALSE(leer_venta_de_linea(db, entero(Sql("SELECT MAX(id) FROM ventas"))));
    EXPECT_FALSE(leer_venta_de_linea(db, 999999));
}

INSTANCIAR_EN_LOS_DOS_MOTORES(ImpresionEnMotor);

// ---- the sales window ----

namespace {

// Drives the sales window through its widgets, while `dialogos_guion` answers and records the
// dialogs and `sistema_falso` supplies the clock and records the files opened.
class VentasImprimen : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        ejecutar_sql(
            "UPDATE configuracion SET nombre_negocio = 'La Esquina', ruc = '76543210', pais = 'Perú' "
            "WHERE id = 1");
        insertar_usuario("cajero", "clave123", "Cajero", QStringLiteral("{\"ventas\": true}"));
        insertar_producto("Arroz", 4.5, 40);
    }
    // The window is destroyed before the base fixture's own teardown, so it never outlives what
    // that fixture set up.
    void TearDown() override {
        ventana.reset();
        PruebaConBase::TearDown();
    }
    // Also works with the window already open: the switched-off printer test changes printers that
    // way, so the window has to use the settings stored at the time of printing, not those from
    // when it opened.
    void configurar(const AjustesImpresion& a) {
        Conexion db = abrir_almacen();
        guardar_ajustes_impresion(db, caja_actual(), a);
    }
    // `ventana` keeps ownership, so the returned pointer is valid until the next `abrir` or
    // TearDown. It is null if the widget is of another class.
    VentanaVentas* abrir() {
        ventana.reset(ventana_ventas("cajero"));
        return qobject_cast<VentanaVentas*>(ventana.get());
    }
    // Product and quantity must be filled in before "agregar", and the line added before
    // "finalizar". `click` runs its handlers before returning, so replies to dialogs raised by the
    // sale must be queued before this call.
    void vender_boleta(QWidget* w) {
        hijo<QComboBox>(w, "combo_tipo")->setCurrentText("Boleta");
        hijo<QComboBox>(w, "combo_producto")->setEditText("Arroz");
        hijo<QLineEdit>(w, "entrada_cantidad")->setText("2");
        hijo<QPushButton>(w, "boton_agregar")->click();
        hijo<QPushButton>(w, "boton_finalizar")->click();
    }
    std::unique_ptr<QWidget> ventana;
};

}  // namespace

TEST_F(VentasImprimen, TicketAlPuerto9100ConCajonYSinVisor) {
    OyenteTcp impresora;
    configurar(por_red(impresora.destino(), true));
    VentanaVentas* w = abrir();
    ASSERT_TRUE(w);
    vender_boleta(w);
    const QByteArray bytes = impresora.bytes();
    EXPECT_TRUE(bytes.contains("B001-00000001"));
    // The length is given because the sequence ends in a zero byte, which a plain C string would
    // lose. `endsWith` also fixes the order: the drawer command is the last thing sent.
    EXPECT_TRUE(bytes.endsWith(QByteArray("\x1DVB\0", 4) + escpos::solo_cajon()));
    EXPECT_TRUE(sistema_falso.archivos_abiertos.isEmpty());
    // The PDF is written as always.
    EXPECT_TRUE(QFile::exists(ruta(QStringLiteral("boletas/boleta_B001-00000001.pdf"))));
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Venta OK",
                                 "Venta registrada correctamente: B001-00000001");
}

TEST_F(VentasImprimen, ImpresoraApagadaNoPierdeLaVentaYSeReimprime) {
    const QString apagada = destino_sin_impresora();
    configurar(por_red(apagada, false));
    VentanaVentas* w = abrir();
    ASSERT_TRUE(w);
    // Two replies give two failed attempts and two questions; the "Venta OK" notice then follows
    // as the third message.
    dialogos_guion.responder_si_no(true);   // try again: still off
    dialogos_guion.responder_si_no(false);  // give up for now
    vender_boleta(w);
    ASSERT_EQ(dialogos_guion.mensajes.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(dialogos_guion.mensajes[i].tipo, TipoMensaje::Pregunta);
        EXPECT_EQ(dialogos_guion.mensajes[i].titulo, "Error de impresión");
        EXPECT_TRUE(dialogos_guion.mensajes[i].texto.startsWith(QStringLiteral("No se pudo imprimir en «") +
                                                                apagada + QStringLiteral("»: no responde")))
            << dialogos_guion.mensajes[i].texto.toStdString();
        EXPECT_TRUE(dialogos_guion.mensajes[i].texto.contains(QStringLiteral("La venta quedó guardada")));
    }
    EXPECT_EQ(dialogos_guion.mensajes[2].titulo, "Venta OK");
    // The retry repeats the printing, not the registration: one product sold still means one
    // stored line.
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM ventas WHERE numero_comprobante = 'B001-00000001'"), 1);

    // The printer is back: "Reimprimir" on the sale's line prints its copy.
    OyenteTcp impresora;
    // The drawer is enabled this time, so its absence from the bytes below is due to the copy and
    // not to the settings.
    configurar(por_red(impresora.destino(), true));
    dialogos_guion.limpiar();
    auto* lista = hijo<QListView>(w, "lista_ventas");
    // The list fills in the background, newest sale first; row 0 is selected once the listing has
    // ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->listando(); }, 10000));
    lista->setCurrentIndex(lista->model()->index(0, 0));
    hijo<QPushButton>(w, "boton_reimprimir")->click();
    const QByteArray bytes = impresora.bytes();
    EXPECT_TRUE(bytes.contains("*** COPIA ***"));
    EXPECT_TRUE(bytes.contains("B001-00000001"));
    EXPECT_FALSE(bytes.contains(escpos::solo_cajon()));  // a copy never opens the drawer
    dialogos_guion.esperar_unico(
        TipoMensaje::Informacion, "Reimprimir",
        QStringLiteral("Copia de B001-00000001 enviada a «%1»").arg(impresora.destino()));
}

TEST_F(VentasImprimen, ReimprimirSinImpresoraAbreLaCopiaEnPdf) {
    VentanaVentas* w = abrir();
    ASSERT_TRUE(w);
    hijo<QPushButton>(w, "boton_reimprimir")->click();
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", "Seleccione una venta para reimprimir");
    dialogos_guion.limpiar();
    vender_boleta(w);
    // Drops the messages and opened files of the sale itself, so the checks after the reprint
    // count only what the copy caused.
    dialogos_guion.limpiar();
    sistema_falso.archivos_abiertos.clear();
    auto* lista = hijo<QListView>(w, "lista_ventas");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->listando(); }, 10000));
    lista->setCurrentIndex(lista->model()->index(0, 0));
    // Set after the sale and before the reprint, so that the two dates differ and the PDF text
    // shows which was used.
    sistema_falso.reloj = QDateTime(QDate(2026, 4, 1), QTime(18, 0));  // the customer comes back later
    hijo<QPushButton>(w, "boton_reimprimir")->click();
    dialogos_guion.esperar_ninguno();
    ASSERT_EQ(sistema_falso.archivos_abiertos.size(), 1);
    EXPECT_TRUE(sistema_falso.archivos_abiertos[0].endsWith(
        QStringLiteral("boletas/boleta_B001-00000001_copia.pdf")));
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {sistema_falso.archivos_abiertos[0], QStringLiteral("-")});
    // The text is checked only where `pdftotext` starts and succeeds; otherwise the test ends with
    // the file name check.
    if (pdftotext.waitForFinished(30000) && pdftotext.exitCode() == 0) {
        const QByteArray texto = pdftotext.readAllStandardOutput();
        EXPECT_TRUE(texto.contains("COPIA"));
        // The sale's own time, not the reprint's clock.
        EXPECT_TRUE(texto.contains("14/03/2026")) << texto.toStdString();
        EXPECT_FALSE(texto.contains("01/04/2026")) << texto.toStdString();
    }
}
