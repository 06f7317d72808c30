// The sales window with the till's control: F12 opens "Cobro", the sale is stored with its
// payments, and without an open session the window says so and opens the till itself.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "apoyo/motores.h"
#include "sales/caja_sesion.h"
#include "sales/cobro_ventana.h"
#include "sales/ventas_ventana.h"
#include "store/ajustes_caja.h"

namespace {

// Drives the sales window through real keystrokes and clicks, then reads the database over a fresh
// connection to check what was stored. SetUp seeds the business, a cashier and one product.
// con_control, where a test needs it, runs before abrir_con_carrito, so the window is built with
// the control already set. Dialog answers are queued in dialogos_guion before the key or click
// that opens the dialog, and they run while it is open. Values read inside an answer are kept in
// locals and compared afterwards, so a dialog that never opened shows up as a failure.
QWidget* foco() { return QApplication::focusWidget(); }
// Types into whatever holds the focus instead of a named field, so every test that types also
// checks where the dialog put the cursor.
void escribir(const QString& texto) { QTest::keyClicks(foco(), texto); }
void tecla(Qt::Key k) { QTest::keyClick(foco(), k); }

QString texto_de(QDialog& d, const char* etiqueta) { return hijo<QLabel>(&d, etiqueta)->text(); }

// Used both to open and close the till and to build the expected refusal texts, so it has to match
// the country SetUp stores in configuracion.
FormatoMoneda peru() { return obtener_formato_moneda(QStringLiteral("Perú")); }

// One row of pagos, with amounts in cents. In the expected rows recibido is monto plus vuelto:
// 50.00 handed over for 37.50 gives 3750, 5000 and 1250.
struct FilaPago {
    QString medio;
    long long efectivo, monto, recibido, vuelto;
    QString referencia;
    // Compares member by member, which lets EXPECT_EQ work on one row or on a whole vector of
    // them.
    bool operator==(const FilaPago&) const = default;
};
// GoogleTest finds this by argument lookup, so it must stay in the same namespace as FilaPago;
// without it a failed comparison prints raw bytes.
void PrintTo(const FilaPago& p, std::ostream* os) {
    *os << p.medio.toStdString() << " ef=" << p.efectivo << " monto=" << p.monto << " recibido=" << p.recibido
        << " vuelto=" << p.vuelto << " ref=" << p.referencia.toStdString();
}

class CobroEnVentas : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before any SQL runs.
        if (HasFatalFailure()) return;
        // The same name con_control opens the session under; with another one the window would
        // look for a session that is not there.
        usar_caja(QStringLiteral("Caja 1"));
        // The row is inserted with a fixed id of 1, so one already present would collide with it.
        sql(Sql("DELETE FROM configuracion"));
        sql(Sql("INSERT INTO configuracion (id, nombre_negocio, ruc, direccion, telefono, pais) "
                "VALUES (1, 'La Esquina', '20123456789', 'Av. 1', '555', 'Perú')"));
        sql(Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ('cajero', 'x', 'Cajero', "
                "'{\"ventas\": true}')"));
        // Three units at 12.50 make the 37.50 that the tests expect, and a stock of 40 leaves room
        // for the test that sells three times in a row.
        producto("Arroz", 12.5, 40);
    }
    // Undoes SetUp in reverse: the window goes first, while the base fixture is still up.
    void TearDown() override {
        ventana.reset();
        usar_caja(QString());
        PruebaMotor::TearDown();
    }

    // Turns the control on and, if asked, opens a session with a float of 100.00. A failed ASSERT
    // only leaves this helper; the callers notice it at their HasFatalFailure check after
    // abrir_con_carrito.
    void con_control(bool abrir_sesion) {
        Conexion db = conectar();
        guardar_ajustes_caja(db, AjustesCaja{true, false, false});
        if (abrir_sesion) {
            ASSERT_TRUE(abrir_caja(db, "Caja 1", "cajero", "100.00", peru(), "2026-03-14 08:00:00").ok());
        }
    }

    // The window, active so that F12 reaches it, with three Arroz (S/ 37.50) in the cart.
    void abrir_con_carrito() {
        ventana.reset(qobject_cast<VentanaVentas*>(ventana_ventas("cajero")));
        ASSERT_TRUE(ventana);
        ventana->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ventana.get()));
        // The listing loads after the window is shown, so the cart is only touched once it has
        // finished, with ten seconds as the limit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ventana->listando(); }, 10000));
        hijo<QComboBox>(ventana, "combo_producto")->setEditText("Arroz");
        hijo<QLineEdit>(ventana, "entrada_cantidad")->setText("3");
        hijo<QPushButton>(ventana, "boton_agregar")->click();
        ASSERT_EQ(ventana->carrito().size(), 1u);
    }
    void f12() {
        // A closed dialog leaves no window active on the offscreen platform.
        ventana->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == ventana.get(); }, 2000));
        // Sent to the window and not to the focused field. processEvents then runs whatever the
        // key left queued, before the test looks at the result.
        QTest::keyClick(ventana.get(), Qt::Key_F12);
        QApplication::processEvents();
    }

    // Reads over its own connection, so only committed rows count. Ordering by id puts the latest
    // payment at back(), and COALESCE makes a missing reference equal to the empty one in the
    // expected rows.
    std::vector<FilaPago> pagos() {
        Conexion db = conectar();
        Sentencia s = db.preparar(
            Sql("SELECT medio, efectivo, monto, recibido, vuelto, COALESCE(referencia, '') FROM pagos ORDER BY id"));
        std::vector<FilaPago> filas;
        while (s.paso())
            filas.push_back({s.qtexto(0), s.entero(1), s.entero(2), s.entero(3), s.entero(4), s.qtexto(5)});
        return filas;
    }
    // Counts lines, not sales. The carts here hold a single product, so one sale adds exactly one.
    long long lineas() { return entero(Sql("SELECT COUNT(*) FROM ventas")); }

    // Empty until abrir_con_carrito fills it; it owns the window.
    std::unique_ptr<VentanaVentas> ventana;
};

// con_control is not called, so F12 stores the sale straight away, with no dialog and no row in
// pagos. The notice is looked up with findChild because its absence is the expected result.
TEST_P(CobroEnVentas, ConElControlApagadoNoHayCobroYLaVentaEsLaDeSiempre) {
    abrir_con_carrito();
    if (HasFatalFailure()) return;
    f12();
    EXPECT_TRUE(dialogos_guion.dialogos_mostrados.isEmpty());
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Venta OK", "Venta registrada correctamente");
    EXPECT_EQ(lineas(), 1);
    EXPECT_TRUE(pagos().empty());
    EXPECT_TRUE(ventana->carrito().empty());
    EXPECT_EQ(ventana->findChild<QLabel*>("aviso_caja"), nullptr);
}

// Keyboard only: what is typed in "Recibido", the change the dialog shows, Enter; and what is stored.
TEST_P(CobroEnVentas, EfectivoPorTecladoMuestraElVueltoYLoGuardaConLaVenta) {
    struct Caso {
        QString recibido, vuelto_mostrado, mensaje;
        FilaPago pago;
    };
    // Total 37.50: typing 50 leaves 50.00 - 37.50 = 12.50 of change, while an empty field and 37.5
    // both store 3750 received. The message gains its "Vuelto" line only when there is change to
    // give.
    const std::vector<Caso> casos = {
        {"50", "S/ 12.50", "Venta registrada correctamente\nVuelto: S/ 12.50", {"Efectivo", 1, 3750, 5000, 1250, ""}},
        // Nothing typed: the exact amount.
        {"", "S/ 0.00", "Venta registrada correctamente", {"Efectivo", 1, 3750, 3750, 0, ""}},
        {"37.5", "S/ 0.00", "Venta registrada correctamente", {"Efectivo", 1, 3750, 3750, 0, ""}},
    };
    con_control(true);
    abrir_con_carrito();
    if (HasFatalFailure()) return;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.recibido.toStdString());
        dialogos_guion.limpiar();
        // A stored sale empties the cart, so from the second case on it is filled again; the first
        // case uses the cart from abrir_con_carrito.
        if (ventana->carrito().empty()) {
            hijo<QComboBox>(ventana, "combo_producto")->setEditText("Arroz");
            hijo<QLineEdit>(ventana, "entrada_cantidad")->setText("3");
            hijo<QPushButton>(ventana, "boton_agregar")->click();
        }
        QString vuelto;
        dialogos_guion.responder_dialogo([&](QDialog& d) {
            EXPECT_EQ(texto_de(d, "etiqueta_total_cobro"), "S/ 37.50");
            EXPECT_EQ(foco(), hijo<QLineEdit>(&d, "entrada_importe_0"));
            EXPECT_EQ(hijo<QComboBox>(&d, "combo_medio_0")->currentText(), "Efectivo");
            escribir(caso.recibido);
            // Read before Enter, while the dialog is still open, to prove the change is shown as
            // the cashier types.
            vuelto = texto_de(d, "etiqueta_vuelto");
            tecla(Qt::Key_Return);
        });
        // Sales from earlier cases stay in the table, so the check is on the increase and not on a
        // fixed count.
        const long long antes = lineas();
        f12();
        EXPECT_EQ(vuelto, caso.vuelto_mostrado);
        dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Venta OK", caso.mensaje);
        EXPECT_EQ(lineas(), antes + 1);
        ASSERT_FALSE(pagos().empty());
        EXPECT_EQ(pagos().back(), caso.pago);
        EXPECT_TRUE(ventana->carrito().empty());
    }
    // limpiar runs before each case and drops the messages, but the list of dialogs shown keeps
    // growing, hence three entries.
    EXPECT_EQ(dialogos_guion.dialogos_mostrados, QStringList({"Cobro", "Cobro", "Cobro"}));
    // Every payment points to its sale's record, which counts in the open session.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM pagos p JOIN ventas_cabecera c ON c.id = p.venta_id "
                         "JOIN sesiones_caja s ON s.id = c.sesion_id WHERE s.caja = 'Caja 1'")),
              3);
}

TEST_P(CobroEnVentas, EscapeVuelveAlCarritoSinGuardarNada) {
    con_control(true);
    abrir_con_carrito();
    if (HasFatalFailure()) return;
    dialogos_guion.limpiar();
    dialogos_guion.responder_dialogo([&](QDialog&) {
        escribir("50");
        tecla(Qt::Key_Escape);
    });
    f12();
    dialogos_guion.esperar_ninguno();
    EXPECT_EQ(lineas(), 0);
    // The sale's record is checked apart from its lines, since a header left behind alone would
    // not show in lineas().
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas_cabecera")), 0);
    EXPECT_TRUE(pagos().empty());
    ASSERT_EQ(ventana->carrito().size(), 1u);
    EXPECT_EQ(ventana->carrito().front().cantidad, 3);
}

// Cash first, F2 for a second line (the card, offered with what is missing), its reference, Enter.
TEST_P(CobroEnVentas, TarjetaYEfectivoConVuelto) {
    con_control(true);
    abrir_con_carrito();
    if (HasFatalFailure()) return;
    dialogos_guion.limpiar();
    QString ofrecido, vuelto;
    dialogos_guion.responder_dialogo([&](QDialog& d) {
        // Cash of 20.00 leaves 37.50 - 20.00 = 17.50, which F2 offers on the second line. Raising
        // the card to 20.00 makes 40.00 in all, so 2.50 is change.
        escribir("20");
        tecla(Qt::Key_F2);
        EXPECT_EQ(hijo<QComboBox>(&d, "combo_medio_1")->currentText(), "Tarjeta");
        EXPECT_EQ(hijo<QLabel>(&d, "etiqueta_importe_1")->text(), "Importe:");
        ofrecido = hijo<QLineEdit>(&d, "entrada_importe_1")->text();
        EXPECT_EQ(foco(), hijo<QComboBox>(&d, "combo_medio_1"));
        // Tabbing into a line edit selects its text, so the 20 typed next replaces the offered
        // 17.50 instead of being added to it.
        tecla(Qt::Key_Tab);
        escribir("20");
        tecla(Qt::Key_Tab);
        escribir("OP-4512");
        vuelto = texto_de(d, "etiqueta_vuelto");
        tecla(Qt::Key_Return);
    });
    f12();
    EXPECT_EQ(ofrecido, "17.50");
    EXPECT_EQ(vuelto, "S/ 2.50");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Venta OK",
                                 "Venta registrada correctamente\nVuelto: S/ 2.50");
    // The change comes out of the cash line alone: 2000 received less 250 stores 1750, which with
    // the card's 2000 adds up to the 3750 sold.
    EXPECT_EQ(pagos(), (std::vector<FilaPago>{{"Efectivo", 1, 1750, 2000, 250, ""},
                                              {"Tarjeta", 0, 2000, 2000, 0, "OP-4512"}}));
}

// What the dialog refuses is said in it, with the cursor on the field; nothing is stored.
TEST_P(CobroEnVentas, RechazosEnElDialogo) {
    struct Caso {
        const char* nombre;
        int medio;  // index of the first line's method
        QString importe;
        QString texto;
    };
    // The first case falls short by 37.50 - 30.00 = 7.50. In the last, the card's 40.00 exceeds
    // the total with no cash to give change from, so it is refused although it covers the sale.
    const std::vector<Caso> casos = {
        {"no cubre", 0, "30", "Falta S/ 7.50 para cubrir el total S/ 37.50."},
        {"no es un número", 0, "abc", texto_fallo_importe(FalloImporte::NoNumerico, "Recibido", peru())},
        {"negativo", 0, "-5", texto_fallo_importe(FalloImporte::Negativo, "Recibido", peru())},
        {"tarjeta por encima del total", 1, "40",
         "Los pagos que no son en efectivo suman S/ 40.00, más que el total S/ 37.50: el vuelto solo sale del "
         "efectivo."},
    };
    con_control(true);
    abrir_con_carrito();
    if (HasFatalFailure()) return;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        dialogos_guion.limpiar();
        // Starts false, so a dialog that never opened fails the check below.
        bool seguia_abierto = false;
        QString mostrado;
        dialogos_guion.responder_dialogo([&](QDialog& d) {
            hijo<QComboBox>(&d, "combo_medio_0")->setCurrentIndex(caso.medio);
            auto* importe = hijo<QLineEdit>(&d, "entrada_importe_0");
            importe->setFocus();
            escribir(caso.importe);
            tecla(Qt::Key_Return);
            // Taken before Escape, which closes the dialog and would hide whether Enter had been
            // refused.
            seguia_abierto = d.isVisible();
            auto* error = hijo<QLabel>(&d, "etiqueta_error_cobro");
            // A hidden label counts as no text, so a message that is set but not shown fails.
            mostrado = error->isVisible() ? error->text() : QString();
            EXPECT_EQ(foco(), importe);
            // Leaves without paying, so the cart stays as it was for the next case.
            tecla(Qt::Key_Escape);
        });
        f12();
        EXPECT_TRUE(seguia_abierto);
        EXPECT_EQ(mostrado, caso.texto);
        dialogos_guion.esperar_ninguno();
    }
    EXPECT_EQ(lineas(), 0);
    EXPECT_TRUE(pagos().empty());
    EXPECT_EQ(ventana->carrito().size(), 1u);
}

// No session on this till: the window says so; F12 refuses, then offers the float; a float that is
// not an amount is refused in the prompt; once open, the sale goes on to "Cobro" and counts there.
TEST_P(CobroEnVentas, SinSesionLoDiceYAbreLaCajaDesdeVentas) {
    con_control(false);
    abrir_con_carrito();
    if (HasFatalFailure()) return;
    // The pointer is kept for the whole test; the last check reads the same label once the till is
    // open.
    auto* aviso = hijo<QLabel>(ventana, "aviso_caja");
    EXPECT_TRUE(aviso->isVisible());
    EXPECT_TRUE(hijo<QPushButton>(ventana, "boton_abrir_caja")->isVisible());

    // Escape in the prompt: still closed, nothing sold.
    dialogos_guion.limpiar();
    dialogos_guion.responder_dialogo([&](QDialog&) { tecla(Qt::Key_Escape); });
    f12();
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Caja cerrada",
                                 "La caja «Caja 1» no tiene una sesión abierta. Abra la caja para vender.");
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM sesiones_caja")), 0);
    EXPECT_EQ(lineas(), 0);

    dialogos_guion.limpiar();
    QString rechazo;
    // Answers are used in the order they are queued: this one takes the opening prompt, with one
    // refused try and one good one, and the next takes "Cobro".
    dialogos_guion.responder_dialogo([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Abrir caja");
        escribir("ciento");
        tecla(Qt::Key_Return);
        auto* error = hijo<QLabel>(&d, "etiqueta_error_apertura");
        rechazo = error->isVisible() ? error->text() : QString();
        EXPECT_TRUE(d.isVisible());
        // Without selecting first, the new amount would be typed after "ciento" and refused again.
        hijo<QLineEdit>(&d, "entrada_fondo")->selectAll();
        escribir("150.00");
        tecla(Qt::Key_Return);
    });
    // Enter with nothing typed pays the exact amount, so the final message has no "Vuelto" line.
    dialogos_guion.responder_dialogo([&](QDialog&) { tecla(Qt::Key_Return); });
    f12();
    EXPECT_EQ(rechazo, texto_fallo_importe(FalloImporte::NoNumerico, "Fondo inicial", peru()));
    EXPECT_EQ(dialogos_guion.dialogos_mostrados, QStringList({"Abrir caja", "Abrir caja", "Cobro"}));
    // The closed till warning and the sale's confirmation; the warning of the first attempt went
    // with limpiar.
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes.back().texto, "Venta registrada correctamente");
    // The float of 150.00 is stored in cents. While a session is open, abierta holds the till's
    // name.
    EXPECT_EQ(entero(Sql("SELECT fondo FROM sesiones_caja WHERE abierta = 'Caja 1'")), 15000);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas_cabecera c JOIN sesiones_caja s ON s.id = c.sesion_id "
                         "WHERE s.usuario_apertura = 'cajero'")),
              1);
    EXPECT_FALSE(aviso->isVisible());
}

// The session closed (in the till's window) while the sales window stayed open: the notice comes
// back when the window is active again, and the button opens the till.
TEST_P(CobroEnVentas, ElAvisoSigueALaSesionYElBotonAbreLaCaja) {
    con_control(true);
    abrir_con_carrito();
    if (HasFatalFailure()) return;
    // A window built while a session is open has no notice label; it is there only after the
    // refresh below.
    EXPECT_EQ(ventana->findChild<QLabel*>("aviso_caja"), nullptr);
    {
        Conexion db = conectar();
        // Closed over another connection, so the window is not told. The cash counted equals the
        // float, as nothing was sold.
        ASSERT_TRUE(cerrar_caja(db, "Caja 1", "cajero", {{"Efectivo", "100.00"}}, "", peru(), "2026-03-14 20:00:00").ok());
    }
    // Called directly, so the test does not depend on switching windows.
    ventana->actualizar_aviso_caja();
    EXPECT_TRUE(hijo<QLabel>(ventana, "aviso_caja")->isVisible());
    dialogos_guion.limpiar();
    dialogos_guion.responder_dialogo([&](QDialog&) {
        // A float of zero is a valid amount and opens the till.
        escribir("0");
        tecla(Qt::Key_Return);
    });
    hijo<QPushButton>(ventana, "boton_abrir_caja")->click();
    // Opening by the button gives no warning first, unlike F12 on a closed till.
    dialogos_guion.esperar_ninguno();
    EXPECT_FALSE(hijo<QLabel>(ventana, "aviso_caja")->isVisible());
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM sesiones_caja WHERE abierta = 'Caja 1'")), 1);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(CobroEnVentas);

}  // namespace
