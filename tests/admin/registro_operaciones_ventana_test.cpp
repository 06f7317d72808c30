// The "Registro de operaciones" window: only the administrator opens it; its filters choose the rows
// and the export writes exactly those.
#include "admin/registro_operaciones_ventana.h"

#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTableView>
#include <memory>

#include "apoyo/apoyo.h"
#include "store/almacen.h"
#include "store/registro_operaciones.h"
#include "xlsx/lector_xlsx.h"

namespace {

// Stores three log entries with fixed times, then follows them from the window's filters to the
// table and on to the exported sheet. The table is reduced to "user:action" texts, so each step
// compares a short list. The filter button is pressed after the controls are set and before the
// table is read, and the export is checked against the last filtered view.
class VentanaRegistroPrueba : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        insertar_usuario("jefa", "clave123", "Administrador", QStringLiteral("{}"));
        insertar_usuario("ana", "clave123", "Cajera", QStringLiteral("{\"ventas\": true}"));
        Conexion db = abrir_almacen();
        Transaccion t(db);
        registrar_operacion(db, {accion::ELIMINAR_VENTA, "ana", "B001-00000001", {}, {{"producto", "Arroz"}},
                                 "2026-03-14 09:00:00"});
        registrar_operacion(db, {accion::ANULAR_COMPROBANTE, "jefa", "B001-00000002", "Error de cobro", {},
                                 "2026-03-14 10:00:00"});
        // Inserted last but dated earliest: it falls outside the default seven days, and once the
        // range is widened it is still expected after the 09:00 row, so the order checked is not
        // by date.
        registrar_operacion(db, {accion::LOGIN_FALLIDO, "ana", {}, {}, {}, "2026-03-01 08:00:00"});
        t.confirmar();
    }
    static QStringList filas(QWidget* w) {
        auto* modelo = hijo<QTableView>(w, "tabla_registro")->model();
        QStringList texto;
        // Model columns count from 0, with the user in 2 and the action in 3; the exported sheet
        // counts from 1 and has them in 4 and 5.
        for (int f = 0; f < modelo->rowCount(); ++f)
            texto << modelo->index(f, 2).data().toString() + ":" + modelo->index(f, 3).data().toString();
        return texto;
    }
};

TEST_F(VentanaRegistroPrueba, SoloElAdministradorFiltraYExportaLoQueSeVe) {
    EXPECT_EQ(ventana_registro_operaciones("ana"), nullptr);
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Acceso denegado",
                                 "Solo el administrador puede ver el registro de operaciones");
    dialogos_guion.limpiar();

    std::unique_ptr<QWidget> w(ventana_registro_operaciones("jefa"));
    ASSERT_TRUE(w);
    // The last seven days by default (the clock says 2026-03-14).
    EXPECT_EQ(filas(w.get()), (QStringList{"ana:Venta eliminada", "jefa:Comprobante anulado"}));

    // From 1 March all three entries are in range; choosing "ana" then drops the one by "jefa" and
    // leaves two.
    hijo<QDateEdit>(w.get(), "fecha_desde")->setDate(QDate(2026, 3, 1));
    auto* usuario = hijo<QComboBox>(w.get(), "combo_usuario");
    usuario->setCurrentIndex(usuario->findText("ana"));
    hijo<QPushButton>(w.get(), "boton_filtrar")->click();
    EXPECT_EQ(filas(w.get()), (QStringList{"ana:Venta eliminada", "ana:Inicio de sesión fallido"}));
    auto* accion_combo = hijo<QComboBox>(w.get(), "combo_accion");
    accion_combo->setCurrentIndex(accion_combo->findText("Venta eliminada"));
    hijo<QPushButton>(w.get(), "boton_filtrar")->click();
    EXPECT_EQ(filas(w.get()), QStringList{"ana:Venta eliminada"});

    dialogos_guion.responder_archivo(ruta("registro"));
    hijo<QPushButton>(w.get(), "boton_exportar")->click();
    // The file dialog is recorded as a message too, so the export's result is the second one, at
    // index 1.
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[1].texto, "Registro exportado correctamente:\n" + ruta("registro.xlsx"));
    const HojaXlsx hoja = leer_hoja_activa(ruta("registro.xlsx"));
    // The heading and the single filtered entry make 2 rows; exporting the whole log would give 4.
    ASSERT_EQ(hoja.filas(), 2);
    EXPECT_EQ(hoja.celda(1, 5).texto, QString::fromUtf8("Acción"));
    EXPECT_EQ(hoja.celda(2, 2).texto, "2026-03-14 09:00:00");
    EXPECT_EQ(hoja.celda(2, 4).texto, "ana");
    EXPECT_EQ(hoja.celda(2, 5).texto, "Venta eliminada");
    EXPECT_EQ(hoja.celda(2, 6).texto, "B001-00000001");
    EXPECT_EQ(hoja.celda(2, 8).texto, "{\"producto\":\"Arroz\"}");

    // Nothing shown: nothing to export, and no file dialog.
    hijo<QDateEdit>(w.get(), "fecha_desde")->setDate(QDate(2026, 3, 20));
    hijo<QDateEdit>(w.get(), "fecha_hasta")->setDate(QDate(2026, 3, 21));
    hijo<QPushButton>(w.get(), "boton_filtrar")->click();
    dialogos_guion.limpiar();
    hijo<QPushButton>(w.get(), "boton_exportar")->click();
    // Expecting a single message also proves that no file dialog opened, since that would have
    // been recorded as well.
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Exportar", "No hay operaciones para exportar.");
}

}  // namespace
