/*
 * Drives the till window by keys and clicks and checks the result in three places: the widgets,
 * the rows of the till tables and the dialogs or files that test doubles record instead of
 * showing. A test usually turns the till control on, opens the window as one of three users, types
 * into a field and compares. Sales and some sessions are written straight to the database, so the
 * window has to read them from there. Amounts are stored in cents and shown with a currency sign.
 * The tests are parameterized and run on two database engines.
 */
#include "sales/caja_ventana.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "apoyo/motores.h"
#include "menu/menu_principal.h"
#include "sales/pagos.h"
#include "sales/venta.h"
#include "store/ajustes_caja.h"
#include "store/permisos.h"

namespace {

// The same name goes to the window, to the sales and to the sessions opened by hand. If they
// differed, the window would be looking at another till than the one the test filled.
const QString CAJA1 = QStringLiteral("Caja 1");

// Prepares a till, one product and three users with different rights, and offers the helpers that
// type, sell and read the window.
class VentanaCajaPrueba : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        // A fatal failure in the base class returns only from the base's own SetUp, so it has to
        // be checked here before the database is used.
        if (HasFatalFailure()) return;
        usar_caja(CAJA1);
        producto("Arroz", 4.5, 100);
        // The administrator is the first user; ana sells, beto does not.
        sql(Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES "
                "('jefa', 'h', 'Administrador', '{\"ventas\": false}'), "
                "('ana', 'h', 'Cajero', '{\"ventas\": true}'), "
                "('beto', 'h', 'Cajero', '{\"productos\": true}')"));
    }
    // Tests leave windows open, so they are closed here, before the base class tears down and with
    // the till name reset in between.
    void TearDown() override {
        QList<QPointer<QWidget>> ventanas;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!w->parentWidget()) ventanas << w;
        // Deleting one window may take others with it. The QPointer of a widget already gone reads
        // as null, and deleting null does nothing, so no window is deleted twice.
        for (const QPointer<QWidget>& w : ventanas) delete w.data();
        usar_caja(QString());
        PruebaMotor::TearDown();
    }

    // Saves the settings in the database. Call it before opening a window or menu that should show
    // them; `ciego` hides the expected amounts until the count is entered.
    void control(bool activo, bool ciego = false) {
        Conexion db = conectar();
        guardar_ajustes_caja(db, AjustesCaja{activo, ciego, false});
    }

    // The till window for `usuario`, shown and active so the keyboard reaches it.
    VentanaCaja* abrir(const QString& usuario) {
        // A refused user yields null, which the cast passes on, so callers must check the result.
        // Waiting for the window to be active matters because focus, and with it the checks on
        // `foco()`, is dependable only then.
        auto* w = qobject_cast<VentanaCaja*>(ventana_caja(usuario));
        if (!w) return nullptr;
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        return w;
    }

    // Types into a field by keyboard, as the cashier does, and ends with Enter.
    static void teclear(QWidget* ventana, const char* campo, const QString& texto) {
        // Selecting everything makes the typed text replace what was there. An empty `texto` types
        // nothing, so the field keeps its content and only Enter is sent.
        auto* entrada = hijo<QLineEdit>(ventana, QString::fromLatin1(campo));
        entrada->setFocus();
        entrada->selectAll();
        QTest::keyClicks(entrada, texto);
        QTest::keyClick(entrada, Qt::Key_Return);
    }
    // Sends Enter to whatever widget the window left focused, so a test that uses it also proves
    // that the focus moved where the cashier needs it.
    static void enter_en_foco() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }
    // Empty when nothing has the focus, so a comparison fails with a readable name instead of
    // crashing.
    static QString foco() {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    }

    // A sale on this till paid in cash, as the Cobro dialog would hand it over.
    void vender_en_efectivo(double precio, qint64 cantidad, const char* recibido) {
        // The total is turned into cents before the payment is worked out. Two units at 4.50 make
        // 900 cents; with "10.00" received the change is 1.00, so the drawer gains 9.00 and not
        // 10.00. `recibido` must cover the total, or there is no payment to register.
        Conexion db = conectar();
        const Carrito c{item_carrito("Arroz", precio, cantidad)};
        const ResultadoCobro cobro =
            calcular_cobro(*centimos_de_total(total_carrito(c), 2),
                           {{QStringLiteral("Efectivo"), QString::fromLatin1(recibido), {}}},
                           medios_pago_por_defecto(), obtener_formato_moneda(QString()));
        ASSERT_TRUE(cobro.cobro);
        OpcionesVenta opciones;
        opciones.caja = CAJA1;
        opciones.cobro = cobro.cobro;
        registrar_venta(db, c, TipoComprobante::Ninguno, "ana", "2026-03-14", opciones);
    }

    // Every row the till's tables hold: a refusal leaves them as they were.
    std::vector<long long> cuentas() {
        // Row counts in a fixed order: sessions, movements, closings. Two calls compared with each
        // other show whether rows were added or removed; what the rows contain is checked by
        // separate queries.
        std::vector<long long> n;
        for (const char* t : {"sesiones_caja", "movimientos_caja", "cierres_caja"})
            n.push_back(entero(Sql((std::string("SELECT COUNT(*) FROM ") + t).c_str())));
        return n;
    }

    // `fila` is the position of the payment method in the count. Row 0 is cash, which the keyboard
    // test confirms through its label.
    static QString esperado(QWidget* w, int fila) {
        return hijo<QLabel>(w, QStringLiteral("esperado_%1").arg(fila))->text();
    }
    static QString diferencia(QWidget* w, int fila) {
        return hijo<QLabel>(w, QStringLiteral("diferencia_%1").arg(fila))->text();
    }
};

// ---- where it lives ----

TEST_P(VentanaCajaPrueba, LaTarjetaSoloEstaConElControlYOcupaLaCeldaLibre) {
    // Asks for the cards again on each call, so the same lambda shows the menu before and after
    // the control is turned on.
    const auto etiquetas = [](const QString& usuario) {
        QStringList l;
        for (const TarjetaMenu& t : tarjetas_menu(usuario)) l << t.etiqueta;
        return l;
    };
    // jefa's stored permissions deny sales, yet Ventas is in her list: the administrator role
    // outweighs the flag.
    const QStringList admin = {"Productos", "Ventas", "Reportes", "Usuarios", "Stock",
                               "Respaldo",  "Configuración", "Salir"};
    const QStringList cajero = {"Productos", "Ventas", "Reportes", "Salir"};
    EXPECT_EQ(etiquetas("jefa"), admin);
    EXPECT_EQ(etiquetas("ana"), cajero);
    {
        // `raiz` is declared before `menu` so that it is destroyed after it; a Qt parent that went
        // first would delete its children, even those on the stack. The block ends this menu
        // before the setting changes.
        QWidget raiz;
        VentanaMenu menu(&raiz, "jefa");
        EXPECT_EQ(menu.findChild<QPushButton*>("boton_caja"), nullptr);
        EXPECT_EQ(menu.rejilla()->count(), 8);
    }

    control(true);
    EXPECT_EQ(etiquetas("jefa"), admin + QStringList{"Caja"});
    EXPECT_EQ(etiquetas("ana"), cajero + QStringList{"Caja"});
    QWidget raiz;
    VentanaMenu menu(&raiz, "jefa");
    // The administrator's ninth cell, the last of the third row; the other cards stay where they were.
    QLayoutItem* celda = menu.rejilla()->itemAtPosition(2, 2);
    // The eight cards fill two rows of three and two cells of the third, so Caja lands at row 2,
    // column 2, right after Salir.
    ASSERT_TRUE(celda && celda->widget());
    EXPECT_TRUE(celda->widget()->findChild<QPushButton*>("boton_caja"));
    EXPECT_TRUE(menu.rejilla()->itemAtPosition(2, 1)->widget()->findChild<QPushButton*>("boton_salir"));
    QTest::mouseClick(hijo<QPushButton>(&menu, "boton_caja"), Qt::LeftButton);
    // The click hands back no pointer, so the new window is looked up by object name among the
    // top-level widgets.
    QWidget* abierta = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "ventana_caja") abierta = w;
    ASSERT_TRUE(abierta);
    EXPECT_EQ(hijo<QLabel>(abierta, "titulo")->text(), "🧾 CAJA");
    delete abierta;
    dialogos_guion.esperar_ninguno();
}

TEST_P(VentanaCajaPrueba, SinVentasNoSeAbreElCajeroVeSuCajaYElAdministradorTodas) {
    control(true);
    // beto has a permission, but not the one for sales. The refusal is both a null window and a
    // warning, and the warning is cleared so that the final check sees only what came later.
    EXPECT_EQ(ventana_caja("beto"), nullptr);
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Permiso denegado", texto_permiso_denegado("ventas"));
    dialogos_guion.limpiar();
    {
        // Opens a session on a second till without a window. That gives the administrator
        // something to choose, and shows that the cashier's list leaves it out.
        Conexion db = conectar();
        ASSERT_TRUE(::abrir_caja(db, "Caja 2", "ana", "10", FormatoMoneda{}, "2026-03-14 08:00:00").ok());
    }
    VentanaCaja* cajera = abrir("ana");
    ASSERT_TRUE(cajera);
    auto* combo = hijo<QComboBox>(cajera, "combo_caja");
    EXPECT_FALSE(combo->isEnabled());
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(cajera->caja(), CAJA1);
    // The administrator needs no flag of his own, and may choose another till and see its session.
    VentanaCaja* jefa = abrir("jefa");
    ASSERT_TRUE(jefa);
    combo = hijo<QComboBox>(jefa, "combo_caja");
    EXPECT_TRUE(combo->isEnabled());
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), CAJA1);
    EXPECT_TRUE(hijo<QLabel>(jefa, "etiqueta_estado")->text().startsWith("Caja cerrada"));
    // Changing the index from code does not emit `activated`, which Qt reserves for a choice made
    // by the user. The test emits it by hand, and without it the window would not hear of the
    // selection.
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_EQ(jefa->caja(), "Caja 2");
    EXPECT_TRUE(hijo<QLabel>(jefa, "etiqueta_estado")->text().startsWith("Caja abierta desde 2026-03-14 08:00:00"));
    dialogos_guion.esperar_ninguno();
}

// ---- the day by keyboard ----

TEST_P(VentanaCajaPrueba, AbreMueveLeeXYCierraConTeclado) {
    control(true);
    VentanaCaja* w = abrir("ana");
    ASSERT_TRUE(w);
    EXPECT_EQ(foco(), "entrada_fondo");
    teclear(w, "entrada_fondo", "100.00");
    // Joins the columns into one string so a single comparison checks the row. 100.00 is stored as
    // 10000 cents.
    EXPECT_EQ(texto(Sql("SELECT caja || '|' || fondo || '|' || usuario_apertura || '|' || fecha_apertura "
                        "FROM sesiones_caja")),
              "Caja 1|10000|ana|2026-03-14 10:30:00");
    EXPECT_EQ(foco(), "entrada_monto");

    // A cash sale of 9.00 paid with 10.00 (1.00 change), then 25.50 put in.
    vender_en_efectivo(4.5, 2, "10.00");
    // The text goes to the focused widget, not to a named one, so this works only because opening
    // the till moved the focus to the amount. Tab leads on to the reason, and Enter there records
    // the movement.
    QTest::keyClicks(QApplication::focusWidget(), "25.50");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(foco(), "entrada_motivo");
    QTest::keyClicks(QApplication::focusWidget(), "Sencillo");
    enter_en_foco();
    EXPECT_EQ(texto(Sql("SELECT tipo || '|' || monto || '|' || motivo || '|' || usuario FROM movimientos_caja")),
              "ingreso|2550|Sencillo|ana");
    // A stored movement empties the amount; a refused one keeps it for correction, as the
    // withdrawal test checks.
    EXPECT_EQ(hijo<QLineEdit>(w, "entrada_monto")->text(), "");
    // The count shows what the drawer should hold: 100.00 + 9.00 + 25.50.
    ASSERT_EQ(hijo<QLabel>(w, "medio_0")->text(), "Efectivo");
    EXPECT_EQ(esperado(w, 0), "S/ 134.50");

    // X: figures on screen and as a PDF, nothing stored.
    const auto antes = cuentas();
    hijo<QPushButton>(w, "boton_lectura_x")->setFocus();
    enter_en_foco();
    EXPECT_EQ(cuentas(), antes);
    EXPECT_FALSE(hijo<QPlainTextEdit>(w, "texto_reporte")->toPlainText().isEmpty());
    EXPECT_EQ(hijo<QLabel>(w, "titulo_reporte")->text(), "Lectura X de Caja 1");
    dialogos_guion.esperar_ninguno();
    // The list of opened files keeps growing during the test: one entry after the X reading, two
    // after the closing.
    ASSERT_EQ(sistema_falso.archivos_abiertos.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(sistema_falso.archivos_abiertos[0]));

    // Close: 134.00 counted (50 short), Enter shows the difference, Enter again on the button closes.
    teclear(w, "entrada_contado_0", "134.00");
    // The first Enter only asks for confirmation. The difference is counted minus expected, 134.00
    // - 134.50 = -0.50, so a negative figure means cash is missing. The row counts must still
    // equal those taken before the reading.
    EXPECT_TRUE(w->confirmando_cierre());
    EXPECT_EQ(foco(), "boton_cierre");
    EXPECT_EQ(hijo<QPushButton>(w, "boton_cierre")->text(), "Confirmar cierre");
    EXPECT_EQ(diferencia(w, 0), "S/ -0.50");
    EXPECT_EQ(cuentas(), antes);
    enter_en_foco();
    dialogos_guion.esperar_ninguno();
    // A closed session has null in `abierta`, which COALESCE turns into 'cerrada'. `numero_z` is
    // the plain number 1; the window pads it to eight digits, as in Z-00000001.
    EXPECT_EQ(texto(Sql("SELECT COALESCE(abierta, 'cerrada') || '|' || numero_z || '|' || usuario_cierre "
                        "FROM sesiones_caja")),
              "cerrada|1|ana");
    EXPECT_EQ(texto(Sql("SELECT medio || '|' || esperado || '|' || contado || '|' || diferencia FROM "
                        "cierres_caja WHERE medio = 'Efectivo'")),
              "Efectivo|13450|13400|-50");
    // Methods left uncounted count as what they expect.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM cierres_caja WHERE diferencia <> 0")), 1);
    EXPECT_EQ(hijo<QLabel>(w, "titulo_reporte")->text(), "Cierre Z-00000001");
    EXPECT_EQ(sistema_falso.archivos_abiertos.size(), 2);
    EXPECT_TRUE(hijo<QLabel>(w, "etiqueta_estado")->text().startsWith("Caja cerrada"));
    EXPECT_EQ(foco(), "entrada_fondo");

    // The last sessions list the close; Enter on its line shows the stored Z again.
    auto* tabla = hijo<QTableView>(w, "tabla_sesiones");
    ASSERT_EQ(tabla->model()->rowCount(), 1);
    EXPECT_EQ(tabla->model()->index(0, 0).data().toString(), "Z-00000001");
    // Emptied first, so that finding text afterwards proves the report was loaded again and is not
    // left over from the closing.
    hijo<QPlainTextEdit>(w, "texto_reporte")->clear();
    tabla->setFocus();
    // Enter acts on the table's current row, so focus alone would not be enough.
    tabla->setCurrentIndex(tabla->model()->index(0, 0));
    enter_en_foco();
    EXPECT_EQ(hijo<QLabel>(w, "titulo_reporte")->text(), "Cierre Z-00000001");
    EXPECT_FALSE(hijo<QPlainTextEdit>(w, "texto_reporte")->toPlainText().isEmpty());
    dialogos_guion.esperar_ninguno();
}

// In a blind count the expected amount and the difference stay hidden while the cashier types, and
// appear once Enter fixes the count. The field is then locked, and a second Enter stores the
// closing. Here 50.00 + 4.50 = 54.50 is expected and 60.00 counted, which leaves 5.50 over.
TEST_P(VentanaCajaPrueba, ElCierreCiegoOcultaLoEsperadoHastaQueSeCuenta) {
    control(true, true);
    VentanaCaja* w = abrir("ana");
    ASSERT_TRUE(w);
    teclear(w, "entrada_fondo", "50");
    vender_en_efectivo(4.5, 1, "4.50");
    // The sale was written behind the window's back, so the window is told to read the figures
    // again.
    w->actualizar();
    // Nothing on screen gives the expected cash away before the count.
    EXPECT_EQ(esperado(w, 0), "••••");
    EXPECT_EQ(diferencia(w, 0), "");
    auto* contado = hijo<QLineEdit>(w, "entrada_contado_0");
    // Typed without `teclear`, which would also press Enter and skip the state to be checked: a
    // count entered but not yet confirmed.
    contado->setFocus();
    QTest::keyClicks(contado, "60");
    EXPECT_EQ(esperado(w, 0), "••••");
    EXPECT_EQ(diferencia(w, 0), "");
    QTest::keyClick(contado, Qt::Key_Return);
    // Counted: the figures show, and the count can no longer be bent to them.
    EXPECT_EQ(esperado(w, 0), "S/ 54.50");
    EXPECT_EQ(diferencia(w, 0), "S/ 5.50");
    EXPECT_TRUE(contado->isReadOnly());
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM cierres_caja")), 0);
    enter_en_foco();
    EXPECT_EQ(texto(Sql("SELECT contado || '|' || diferencia FROM cierres_caja WHERE medio = 'Efectivo'")),
              "6000|550");
}

// ---- withdrawals above the drawer's cash ----

TEST_P(VentanaCajaPrueba, UnRetiroMayorQueElEfectivoSoloLoConfirmaElAdministrador) {
    control(true);
    {
        // With an opening fund of 20.00 and no sales, the drawer should hold exactly 20.00, so a
        // withdrawal of 30.00 exceeds it.
        Conexion db = conectar();
        ASSERT_TRUE(::abrir_caja(db, CAJA1, "ana", "20", FormatoMoneda{}, "2026-03-14 08:00:00").ok());
    }
    // Type and reason are filled in before the amount because `teclear` ends with Enter, and Enter
    // in the amount field submits the movement.
    const auto retirar = [](VentanaCaja* w, const char* monto) {
        hijo<QComboBox>(w, "combo_tipo_movimiento")->setCurrentText("Retiro");
        hijo<QLineEdit>(w, "entrada_motivo")->setText("Pago a proveedor");
        teclear(w, "entrada_monto", QString::fromLatin1(monto));
    };
    const QString aviso = QStringLiteral(
        "El retiro de S/ 30.00 es mayor que el efectivo que debería haber en la caja (S/ 20.00). Solo el "
        "administrador puede confirmarlo.");
    VentanaCaja* cajera = abrir("ana");
    ASSERT_TRUE(cajera);
    retirar(cajera, "30");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Retiro mayor que el efectivo", aviso);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM movimientos_caja")), 0);
    EXPECT_EQ(hijo<QLineEdit>(cajera, "entrada_monto")->text(), "30");
    delete cajera;

    // The administrator is asked; "No" stores nothing, "Sí" stores it with his name.
    dialogos_guion.limpiar();
    VentanaCaja* jefa = abrir("jefa");
    ASSERT_TRUE(jefa);
    // Sets the answer the scripted dialog gives to the next question, so it must come before the
    // withdrawal that raises it.
    dialogos_guion.responder_si_no(false);
    retirar(jefa, "30");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    // The administrator gets a question instead of a warning. It begins with the sentence the
    // cashier saw, so only the start is compared.
    EXPECT_EQ(dialogos_guion.mensajes[0].tipo, TipoMensaje::Pregunta);
    EXPECT_TRUE(dialogos_guion.mensajes[0].texto.startsWith(aviso));
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM movimientos_caja")), 0);
    dialogos_guion.responder_si_no(true);
    retirar(jefa, "30");
    // The authorizer is stored apart from the user who made the movement; here jefa is both.
    EXPECT_EQ(texto(Sql("SELECT tipo || '|' || monto || '|' || usuario || '|' || autorizado_por "
                        "FROM movimientos_caja")),
              "retiro|3000|jefa|jefa");
    // Within the drawer's cash nobody is asked.
    dialogos_guion.limpiar();
    // The previous withdrawal leaves the expected cash at 20.00 - 30.00 = -10.00. Money put in is
    // still accepted without a question.
    hijo<QComboBox>(jefa, "combo_tipo_movimiento")->setCurrentText("Ingreso");
    hijo<QLineEdit>(jefa, "entrada_motivo")->setText("Reposición");
    teclear(jefa, "entrada_monto", "15");
    dialogos_guion.esperar_ninguno();
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM movimientos_caja")), 2);
}

// ---- refusals ----

// Each refusal: the keys typed, the warning, and the field handed back.
struct CasoRechazo {
    const char* nombre;
    bool abierta;          // a session is open before the keys
    const char* campo;     // the field typed into, Enter at the end ("": the X button)
    const char* tecleado;
    // Set directly, without keys. MovimientoSinSesion needs it so that the missing session is the
    // only thing wrong when Enter is pressed in the reason.
    const char* monto;     // already in "Monto" before the keys
    const char* texto;     // the warning's whole text, or "" when only `nombra` is checked
    const char* nombra;    // the field the warning names
    const char* foco;      // the field given back to the cashier ("": none)
};

// Each row sets either `texto` or `nombra`, and the loop picks its check from that. An empty
// `foco` means the focus is not checked. Enter in the note field counts as an attempt to close,
// which is how CierreSinSesion gets its refusal.
const CasoRechazo CASOS_RECHAZO[] = {
    {"FondoNoNumerico", false, "entrada_fondo", "cien", "", "", "«Fondo inicial»", "entrada_fondo"},
    {"FondoNegativo", false, "entrada_fondo", "-5", "", "", "«Fondo inicial»", "entrada_fondo"},
    {"FondoDesmedido", false, "entrada_fondo", "99999999999999", "", "", "«Fondo inicial»", "entrada_fondo"},
    {"SegundaSesion", true, "entrada_fondo", "10", "",
     "La caja «Caja 1» ya tiene una sesión abierta. Ciérrela antes de abrir otra.", "", ""},
    {"MontoCero", true, "entrada_monto", "0", "", "El campo «Monto» debe ser mayor que cero.", "", "entrada_monto"},
    {"MovimientoSinSesion", false, "entrada_motivo", "Sencillo", "5",
     "La caja «Caja 1» no tiene una sesión abierta. Abra la caja primero.", "", ""},
    {"MovimientoSinMotivo", true, "entrada_monto", "5", "", "Escriba el motivo del movimiento en el campo «Motivo».",
     "", "entrada_motivo"},
    {"ConteoNoNumerico", true, "entrada_contado_0", "x", "", "", "«Contado (Efectivo)»", "entrada_contado_0"},
    {"ConteoVacio", true, "entrada_contado_0", "", "",
     "Cuente el efectivo de la caja y escríbalo en «Contado (Efectivo)».", "", "entrada_contado_0"},
    {"CierreSinSesion", false, "entrada_nota", "fin de dia", "",
     "La caja «Caja 1» no tiene una sesión abierta. Abra la caja primero.", "", ""},
    {"LecturaXSinSesion", false, "", "", "", "La caja «Caja 1» no tiene una sesión abierta. Abra la caja primero.",
     "", ""},
};

// Runs the rows one after another in the same database, so each begins by emptying the till
// tables; a session left from the row before would change the outcome of those that need a closed
// till.
TEST_P(VentanaCajaPrueba, CadaDatoMaloSeRechazaNombrandoElCampoYNadaSeGuarda) {
    control(true);
    for (const CasoRechazo& c : CASOS_RECHAZO) {
        SCOPED_TRACE(c.nombre);
        sql(Sql("DELETE FROM movimientos_caja"));
        sql(Sql("DELETE FROM cierres_caja"));
        sql(Sql("DELETE FROM sesiones_caja"));
        if (c.abierta) {
            Conexion db = conectar();
            ASSERT_TRUE(::abrir_caja(db, CAJA1, "ana", "20", FormatoMoneda{}, "2026-03-14 08:00:00").ok());
        }
        // Recorded messages pile up until cleared, and each row must find exactly one.
        dialogos_guion.limpiar();
        VentanaCaja* w = abrir("ana");
        ASSERT_TRUE(w);
        const auto antes = cuentas();
        // Comes before the keys because `teclear` ends with Enter, which already submits the form.
        hijo<QLineEdit>(w, "entrada_monto")->setText(QString::fromLatin1(c.monto));
        if (QString(c.campo).isEmpty())
            QTest::mouseClick(hijo<QPushButton>(w, "boton_lectura_x"), Qt::LeftButton);
        else
            teclear(w, c.campo, QString::fromUtf8(c.tecleado));
        EXPECT_EQ(cuentas(), antes);
        // Stops the test here if no message came, since the next line reads the first one.
        ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
        const MensajeRegistrado& m = dialogos_guion.mensajes[0];
        EXPECT_EQ(m.tipo, TipoMensaje::Advertencia);
        if (*c.texto)
            EXPECT_EQ(m.texto, QString::fromUtf8(c.texto));
        else  // the amount's own sentence
            EXPECT_TRUE(m.texto.contains(QString::fromUtf8(c.nombra))) << m.texto.toStdString();
        if (*c.foco) {
            EXPECT_EQ(foco(), c.foco);
        }
        // A refused count must not leave the window waiting for confirmation, or the next Enter
        // could close the till. No report may have been opened either.
        EXPECT_FALSE(w->confirmando_cierre());
        EXPECT_TRUE(sistema_falso.archivos_abiertos.isEmpty());
        delete w;
    }
}

// A parameterized suite runs only once it is given its parameters; this supplies both engines, so
// each test above runs once on each.
INSTANCIAR_EN_LOS_DOS_MOTORES(VentanaCajaPrueba);

}  // namespace
