// "⚙ Caja y cobro…" of the business configuration window: edited in its dialog, stored with the
// rest by "Guardar configuración", all or nothing.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <memory>

#include "admin/configuracion_ventana.h"
#include "apoyo/motores.h"
#include "store/ajustes_caja.h"

namespace {

// Opens the configuration window over a complete business row, so that saving is not refused for
// missing fields unless a test empties one. Edits go from the dialog to the window and reach the
// database when guardar() is called.
class AjustesCajaEnConfiguracion : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so this one has to
        // stop by itself before it uses the database.
        if (HasFatalFailure()) return;
        // The table is emptied first so that the insert below cannot clash with an existing row 1.
        sql(Sql("DELETE FROM configuracion"));
        sql(Sql("INSERT INTO configuracion (id, nombre_negocio, ruc, direccion, telefono, pais, logo) "
                "VALUES (1, 'La Esquina', '20123456789', 'Av. 1', '555', 'Perú', '/logos/logo.png')"));
        // The window is given this user's name and opens for administrators only.
        sql(Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ('jefa', 'x', "
                "'Administrador', '{}')"));
        ventana.reset(ventana_configuracion("jefa"));
        ASSERT_TRUE(ventana);
    }
    void TearDown() override {
        // The window goes before the base class tears down, while what it may use is still there.
        ventana.reset();
        PruebaMotor::TearDown();
    }
    // Reads through a new connection, so the result is what was stored and not what the window
    // still remembers.
    std::vector<MedioPago> medios_guardados() {
        Conexion db = conectar();
        return cargar_medios_pago(db);
    }
    AjustesCaja ajustes_guardados() {
        Conexion db = conectar();
        return cargar_ajustes_caja(db);
    }
    void guardar() { hijo<QPushButton>(ventana, "boton_guardar")->click(); }

    std::unique_ptr<QWidget> ventana;
};

TEST_P(AjustesCajaEnConfiguracion, SeGuardanConLaConfiguracionYSoloSiSeEditaron) {
    // Untouched, saving writes the business data alone.
    guardar();
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Guardado", "Configuración guardada correctamente");
    // Rows appear in these two tables once the settings have been edited; with both empty the
    // dialog shows the default values.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ajustes")), 0);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM medios_pago")), 0);

    dialogos_guion.limpiar();
    // The answer must be queued before the button is clicked, because it runs while the dialog is
    // open, inside that click.
    dialogos_guion.responder_dialogo([](QDialog& d) {
        auto* control = hijo<QCheckBox>(&d, "casilla_control_caja");
        EXPECT_FALSE(control->isChecked());
        control->setChecked(true);
        hijo<QCheckBox>(&d, "casilla_cierre_ciego")->setChecked(true);
        auto* modelo = qobject_cast<QStandardItemModel*>(hijo<QTableView>(&d, "tabla_medios_pago")->model());
        // Five default methods occupy rows 0 to 4, so the one added next is row 5. A failure here
        // leaves the lambda, not the test.
        ASSERT_EQ(modelo->rowCount(), 5);
        EXPECT_EQ(modelo->item(0, 0)->text(), "Efectivo");
        hijo<QPushButton>(&d, "boton_agregar_medio")->click();
        // The blanks around the name are trimmed, as the list expected at the end shows.
        modelo->item(5, 0)->setText("  Vale de compra ");
        hijo<QPushButton>(&d, "boton_aceptar_ajustes")->click();
    });
    hijo<QPushButton>(ventana, "boton_caja_y_cobro")->click();
    // Accepted but not saved yet.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ajustes")), 0);
    guardar();
    // The first two values are the two boxes ticked in the dialog.
    EXPECT_EQ(ajustes_guardados(), (AjustesCaja{true, true, false}));
    // The defaults must keep their order, with the new method last. Its false says that it is not
    // cash, since the box of the added row was left unticked.
    std::vector<MedioPago> esperados = medios_pago_por_defecto();
    esperados.push_back({"Vale de compra", false});
    EXPECT_EQ(medios_guardados(), esperados);
}

// A list whose default (first) method is not cash is refused in the dialog; missing business data
// stores none of the till's settings either.
TEST_P(AjustesCajaEnConfiguracion, NadaSeGuardaSiAlgoSeRechaza) {
    // Filled inside the dialog and compared after it closes, so it must outlive the lambda that
    // captures it by reference.
    QString motivo;
    dialogos_guion.responder_dialogo([&](QDialog& d) {
        auto* modelo = qobject_cast<QStandardItemModel*>(hijo<QTableView>(&d, "tabla_medios_pago")->model());
        modelo->item(0, 1)->setCheckState(Qt::Unchecked);
        hijo<QPushButton>(&d, "boton_aceptar_ajustes")->click();
        // A refused list keeps the dialog open, which lets the same lambda correct it and accept
        // again.
        EXPECT_TRUE(d.isVisible());
        // The reason is read before the correction, as the second acceptance closes the dialog.
        motivo = hijo<QLabel>(&d, "etiqueta_error_ajustes")->text();
        modelo->item(0, 1)->setCheckState(Qt::Checked);
        hijo<QCheckBox>(&d, "casilla_no_vender_sin_stock")->setChecked(true);
        hijo<QCheckBox>(&d, "casilla_anular_y_devolver")->setChecked(true);
        hijo<QPushButton>(&d, "boton_aceptar_ajustes")->click();
    });
    hijo<QPushButton>(ventana, "boton_caja_y_cobro")->click();
    // The reason depends on the first method not being cash, so a list of two gives the same text
    // as the five in the dialog. The optional holds a value because this list is refused.
    EXPECT_EQ(motivo, *validar_medios_pago({{"Efectivo", false}, {"Tarjeta", false}}));

    // An obligatory field left empty stops the save. The till's settings were already accepted, so
    // this shows that they are not stored on their own.
    hijo<QLineEdit>(ventana, "entrada_telefono")->clear();
    guardar();
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_EQ(dialogos_guion.mensajes[0].tipo, TipoMensaje::Advertencia);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ajustes")), 0);
    EXPECT_EQ(texto(Sql("SELECT telefono FROM configuracion")), "555");

    // Cancelled: what was accepted before stays pending, and is what gets stored.
    dialogos_guion.limpiar();
    dialogos_guion.responder_dialogo([](QDialog& d) {
        EXPECT_TRUE(hijo<QCheckBox>(&d, "casilla_no_vender_sin_stock")->isChecked());
        hijo<QCheckBox>(&d, "casilla_control_caja")->setChecked(true);
        hijo<QPushButton>(&d, "boton_cancelar_ajustes")->click();
    });
    hijo<QPushButton>(ventana, "boton_caja_y_cobro")->click();
    hijo<QLineEdit>(ventana, "entrada_telefono")->setText("556");
    guardar();
    // The first value stays false although its box was ticked, because that dialog was cancelled.
    // The third and fourth come from the earlier acceptance, which survived both the refused save
    // and the cancelled dialog.
    EXPECT_EQ(ajustes_guardados(), (AjustesCaja{false, false, true, true, false}));
}

INSTANCIAR_EN_LOS_DOS_MOTORES(AjustesCajaEnConfiguracion);

}  // namespace
