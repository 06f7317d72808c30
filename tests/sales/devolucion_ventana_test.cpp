// "Devolución" from the sales window: the dialog keeps a refusal in sight and stays open, then the
// note is stored, its PDF written and opened, and the cashier told its number.
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "apoyo/apoyo.h"
#include "apoyo/oyente_tcp.h"
#include "documents/ajustes_impresion.h"
#include "sales/caja_sesion.h"
#include "sales/venta.h"
#include "sales/ventas_ventana.h"
#include "store/database.h"

namespace {

// Returns goods through the sales window's own button and checks the outcome in the database, on
// disk and at the printer. Each test registers its sale before abrir builds the window, so that
// the listing already holds it, and then selects the first line. The dialog is answered by a
// function queued in dialogos_guion before the click. Opened files are recorded in sistema_falso,
// which lets the tests tell a viewer being opened from a note being printed.
class DevolucionVentanaPrueba : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        asegurar_columnas_configuracion();
        // An UPDATE, so it relies on row 1 being there already; with no such row it would change
        // nothing and raise no error.
        ejecutar_sql("UPDATE configuracion SET nombre_negocio = 'La Esquina', pais = 'Perú' WHERE id = 1");
        insertar_usuario("cajero", "clave123", "Cajero", QStringLiteral("{\"ventas\": true}"));
        insertar_producto("Café", 2.5, 10);
    }
    // The window is destroyed before the base fixture takes its database down.
    void TearDown() override {
        ventana.reset();
        PruebaConBase::TearDown();
    }
    VentanaVentas* abrir() {
        ventana.reset(qobject_cast<VentanaVentas*>(ventana_ventas("cajero")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ventana->listando(); }, 10000));
        return ventana.get();
    }
    void elegir_primera_linea() {
        // Waits again because the listing may be reloading after a return; on an empty model
        // index(0, 0) is invalid and nothing would be selected.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ventana->listando(); }, 10000));
        auto* lista = hijo<QListView>(ventana.get(), "lista_ventas");
        lista->setCurrentIndex(lista->model()->index(0, 0));
    }
    std::unique_ptr<VentanaVentas> ventana;
};

TEST_F(DevolucionVentanaPrueba, SinSeleccionAvisaYSinComprobanteNoAbreElDialogo) {
    registrar_venta({item_carrito("Café", 2.5, 1)}, TipoComprobante::Ninguno, "cajero", "2026-03-14");
    abrir();
    hijo<QPushButton>(ventana.get(), "boton_devolucion")->click();
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error",
                                 "Seleccione una venta para la devolución");
    // esperar_unico wants exactly one message, so the first warning must be dropped before the
    // second click.
    dialogos_guion.limpiar();
    elegir_primera_linea();
    hijo<QPushButton>(ventana.get(), "boton_devolucion")->click();
    dialogos_guion.esperar_unico(
        TipoMensaje::Advertencia, "Devolución",
        "La venta no tiene comprobante: solo se devuelve lo vendido con boleta o factura.");
    EXPECT_TRUE(dialogos_guion.dialogos_mostrados.isEmpty());
}

TEST_F(DevolucionVentanaPrueba, ElDialogoMuestraElRechazoYLuegoEmiteLaNota) {
    registrar_venta({item_carrito("Café", 2.5, 3)}, TipoComprobante::Boleta, "cajero", "2026-03-14");
    abrir();
    elegir_primera_linea();
    QString rechazo;
    // A value no spin box here would give, so a dialog that never opened cannot pass for a limit
    // of 3.
    int maximo = -1;
    dialogos_guion.responder_dialogo([&](QDialog& d) {
        auto* cantidad = hijo<QSpinBox>(&d, "cantidad_devolver_0");
        maximo = cantidad->maximum();
        cantidad->setValue(2);
        // No reason yet: refused inside the dialog, which stays open.
        hijo<QPushButton>(&d, "boton_emitir_nota")->click();
        // Copied now because the second click, once accepted, closes the dialog.
        rechazo = hijo<QLabel>(&d, "etiqueta_error_devolucion")->text();
        EXPECT_TRUE(d.isVisible());
        // The blanks around the reason are deliberate: it must be stored trimmed.
        hijo<QLineEdit>(&d, "entrada_motivo")->setText("  Sabor alterado ");
        hijo<QPushButton>(&d, "boton_emitir_nota")->click();
    });
    hijo<QPushButton>(ventana.get(), "boton_devolucion")->click();

    EXPECT_EQ(maximo, 3);
    EXPECT_EQ(rechazo, "Indique el motivo de la devolución.");
    EXPECT_EQ(dialogos_guion.dialogos_mostrados, QStringList{"Devolución"});
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Devolución OK",
                                 "Nota de crédito emitida: BC01-00000001");
    // Stock 10, less 3 sold, plus 2 returned.
    EXPECT_EQ(consultar_entero("SELECT stock FROM productos WHERE nombre = 'Café'"), 9);
    EXPECT_EQ(consultar_texto("SELECT motivo FROM notas_credito"), "Sabor alterado");
    EXPECT_EQ(consultar_texto("SELECT usuario FROM notas_credito"), "cajero");
    // Fatal, since the next lines index the list.
    ASSERT_EQ(sistema_falso.archivos_abiertos.size(), 1);
    EXPECT_TRUE(sistema_falso.archivos_abiertos[0].endsWith("notas_credito/nota_credito_BC01-00000001.pdf"));
    EXPECT_TRUE(QFile::exists(sistema_falso.archivos_abiertos[0]));

    // What is left is offered next time: one more unit at most.
    dialogos_guion.limpiar();
    // Of 3 units sold 2 came back, so the limit is now 1. Rejecting the dialog must leave no
    // message.
    dialogos_guion.responder_dialogo([&](QDialog& d) {
        maximo = hijo<QSpinBox>(&d, "cantidad_devolver_0")->maximum();
        d.reject();
    });
    elegir_primera_linea();
    hijo<QPushButton>(ventana.get(), "boton_devolucion")->click();
    EXPECT_EQ(maximo, 1);
    dialogos_guion.esperar_ninguno();
}

// On a till that prints, the note goes to its printer like a sale's document, and no viewer opens.
TEST_F(DevolucionVentanaPrueba, EnUnaCajaQueImprimeLaNotaSaleEnSuImpresora) {
    registrar_venta({item_carrito("Café", 2.5, 3)}, TipoComprobante::Boleta, "cajero", "2026-03-14");
    // Listens on a TCP port and keeps what it receives; its destino() is saved below as the till's
    // network printer.
    OyenteTcp impresora;
    {
        AjustesImpresion a;
        a.al_finalizar = AlFinalizar::Imprimir;
        a.papel = PapelImpresion::Mm80;
        a.via = ViaImpresora::Red;
        a.destino = impresora.destino();
        Conexion db = abrir_almacen();
        // Stored under caja_actual(), the till the window works for; under another name the note
        // would not be sent to this printer.
        guardar_ajustes_impresion(db, caja_actual(), a);
    }
    abrir();
    elegir_primera_linea();
    dialogos_guion.responder_dialogo([](QDialog& d) {
        hijo<QSpinBox>(&d, "cantidad_devolver_0")->setValue(1);
        hijo<QLineEdit>(&d, "entrada_motivo")->setText("Vencido");
        hijo<QPushButton>(&d, "boton_emitir_nota")->click();
    });
    hijo<QPushButton>(ventana.get(), "boton_devolucion")->click();
    const QByteArray bytes = impresora.bytes();
    // The document numbers are plain ASCII, so they can be searched in the raw print data: first
    // the note's, then that of the receipt it corrects.
    EXPECT_TRUE(bytes.contains("BC01-00000001")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("B001-00000001"));
    EXPECT_TRUE(sistema_falso.archivos_abiertos.isEmpty());
    // Printing replaces only the viewer; the PDF is still written.
    EXPECT_TRUE(QFile::exists(ruta("notas_credito/nota_credito_BC01-00000001.pdf")));
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Devolución OK", "Nota de crédito emitida: BC01-00000001");
}

}  // namespace
