// The "Impuestos" group of the business configuration window: suggested by country, stored with the
// rest by "Guardar configuración", refused with the reason when it cannot be printed right.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "admin/configuracion_ventana.h"
#include "apoyo/motores.h"
#include "store/impuestos.h"

namespace {

// Drives the configuration window through its widgets and checks both what it shows and what
// reaches storage. Setup leaves one business in Perú and an administrator, then opens the window.
// Each test edits fields, presses save and reads the outcome from the scripted dialogs, a row
// count or a fresh load of the tax settings. Dialog messages accumulate, so the script is cleared
// between saves.
class ImpuestoEnConfiguracion : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        // A fatal failure in the base setup only returns from that function, so without this check
        // the SQL below would run on an engine that is not ready.
        if (HasFatalFailure()) return;
        sql(Sql("DELETE FROM configuracion"));
        sql(
            Sql("INSERT INTO configuracion (id, nombre_negocio, ruc, direccion, telefono, pais, logo) "
                "VALUES (1, 'La Esquina', '20123456789', 'Av. 1', '555', 'Perú', '/logos/logo.png')"));
        sql(
            Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ('jefa', 'x', "
                "'Administrador', '{}')"));
        // Opened only after the rows exist: the tests expect the tax of the stored country as soon
        // as the window appears.
        ventana.reset(ventana_configuracion("jefa"));
        ASSERT_TRUE(ventana);
    }
    void TearDown() override {
        // The fixture's members outlive TearDown, so the window is destroyed by hand before the
        // base takes the engine down.
        ventana.reset();
        PruebaMotor::TearDown();
    }
    AjustesImpuesto guardado() {
        Conexion db = conectar();
        return cargar_ajustes_impuesto(db);
    }
    void elegir_pais(const QString& pais) {
        auto* combo = hijo<QComboBox>(ventana, "combo_pais");
        const int indice = combo->findText(pais);
        ASSERT_GE(indice, 0);
        combo->setCurrentIndex(indice);
        // Qt emits `activated` only for a choice made by the user, not for setCurrentIndex, so the
        // signal is sent by hand.
        emit combo->activated(indice);
    }
    void guardar() { hijo<QPushButton>(ventana, "boton_guardar")->click(); }
    QCheckBox* casilla() { return hijo<QCheckBox>(ventana, "casilla_precios_incluyen_impuesto"); }
    QLineEdit* nombre() { return hijo<QLineEdit>(ventana, "entrada_nombre_impuesto"); }
    QLineEdit* tasa() { return hijo<QLineEdit>(ventana, "entrada_tasa_impuesto"); }

    std::unique_ptr<QWidget> ventana;
};

TEST_P(ImpuestoEnConfiguracion, SugeridoPorPaisYGuardadoConLaConfiguracion) {
    // Off by default, the country's tax suggested; saving untouched stores no tax key.
    EXPECT_FALSE(casilla()->isChecked());
    EXPECT_EQ(nombre()->text(), "IGV");
    EXPECT_EQ(tasa()->text(), "18");
    guardar();
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Guardado",
                                 "Configuración guardada correctamente");
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ajustes")), 0);

    // Another country brings its own suggestion, in its own decimal separator...
    elegir_pais("Argentina");
    EXPECT_EQ(nombre()->text(), "IVA");
    EXPECT_EQ(tasa()->text(), "21");
    // ...but a rate the shop wrote itself stays.
    tasa()->setText("10,5");
    elegir_pais("Chile");
    EXPECT_EQ(tasa()->text(), "10,5");

    casilla()->setChecked(true);
    dialogos_guion.limpiar();
    guardar();
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Guardado",
                                 "Configuración guardada correctamente");
    // The text "10,5" must come back as the number 10.5, which a double holds exactly, so
    // comparing for equality is sound.
    EXPECT_EQ(guardado(), (AjustesImpuesto{true, "IVA", 10.5}));

    // Opened again, the window shows what is stored.
    ventana.reset(ventana_configuracion("jefa"));
    EXPECT_TRUE(casilla()->isChecked());
    EXPECT_EQ(nombre()->text(), "IVA");
    EXPECT_EQ(tasa()->text(), "10,5");
}

TEST_P(ImpuestoEnConfiguracion, TasaInvalidaNoGuardaNada) {
    casilla()->setChecked(true);
    for (const auto& [texto, motivo] :
         {std::pair{"abc", "La tasa del impuesto debe ser un número, por ejemplo 18."},
          std::pair{"100", "La tasa del impuesto debe ser mayor que 0 y menor que 100."},
          std::pair{"18,555", "La tasa del impuesto admite como máximo dos decimales."}}) {
        dialogos_guion.limpiar();
        tasa()->setText(QString::fromUtf8(texto));
        guardar();
        dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", QString::fromUtf8(motivo));
    }
    dialogos_guion.limpiar();
    // With a valid rate back in place of "18,555", the blank name is the only thing left to
    // refuse.
    tasa()->setText("18");
    nombre()->setText("  ");
    guardar();
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error",
                                 "Escriba el nombre del impuesto (por ejemplo, IGV o IVA).");
    // Nothing was stored.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ajustes")), 0);
}

// TEST_P bodies run only once instantiated; this runs both on each engine.
INSTANCIAR_EN_LOS_DOS_MOTORES(ImpuestoEnConfiguracion);

}  // namespace
