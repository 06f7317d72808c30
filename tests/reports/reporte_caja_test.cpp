/*
 * Checks the till session workbook on both database engines and through the reports window that
 * offers it. The engine test opens tills, sells and closes them with the sales functions, then
 * reads the written file back as rows of text. The window tests compare the window built before
 * and after the till settings are saved, then go through the date dialog to the file. File names
 * depend on the fake clock, and the settings must be saved before the window is built, because the
 * button is decided then.
 */
#include "reports/reporte_caja.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QPushButton>

#include "apoyo/motores.h"
#include "reports/reportes.h"
#include "reports/reportes_ventana.h"
#include "sales/caja_sesion.h"
#include "sales/pagos.h"
#include "sales/venta.h"
#include "store/ajustes_caja.h"
#include "store/permisos.h"
#include "xlsx/lector_xlsx.h"

namespace {

// Holds while the fake clock stands at 2026-03-14 10:30:00. Two reports made in one test share
// this name, so the second replaces the first.
const QString ARCHIVO = QStringLiteral("reporte_caja_20260314_103000.xlsx");

// The same format goes to opening, charging and closing, so a typed amount such as "62.00" is read
// alike at each step.
FormatoMoneda peru() { return obtener_formato_moneda(QString::fromUtf8("Perú")); }

// A row as text: texts quoted, numbers bare, empty cells empty.
QStringList fila(const HojaXlsx& hoja, int f, int columnas = 11) {
    QStringList celdas;
    // Rows and columns count from 1. The quotes keep a text that looks like a number apart from a
    // real one: text 63 gives '63', number 63 gives 63.
    for (int c = 1; c <= columnas; ++c) {
        const CeldaXlsx& celda = hoja.celda(f, c);
        if (celda.tipo == TipoCelda::Vacia)
            celdas << QString();
        else if (celda.tipo == TipoCelda::Numero)
            celdas << QString::number(celda.numero);
        else
            celdas << QLatin1Char('\'') + celda.texto + QLatin1Char('\'');
    }
    return celdas;
}

// An ASSERT that fails in here leaves this function but not the test that called it, so callers
// look at HasFatalFailure() after their sales.
void vender(Conexion& db, const QString& caja, qint64 unidades, const std::vector<PagoIngresado>& lineas,
            const QString& dia) {
    Carrito carrito{item_carrito(QStringLiteral("Arroz"), 4.5, unidades)};
    // The charge is worked out in minor units: 2 units at 4.5 make 9.00, passed as 900.
    const ResultadoCobro cobro = calcular_cobro(*centimos_de_total(total_carrito(carrito), 2), lineas,
                                                medios_pago_por_defecto(), peru());
    ASSERT_TRUE(cobro.cobro);
    OpcionesVenta opciones;
    opciones.caja = caja;
    opciones.cobro = cobro.cobro;
    registrar_venta(db, carrito, TipoComprobante::Boleta, "ana", dia, opciones);
}

class ReporteCajaLibro : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        // A fatal failure in the base SetUp() returns from that call alone; without this check the
        // code below would use a database that may not be ready.
        if (HasFatalFailure()) return;
        producto("Arroz", 4.5, 100);
        Conexion db = conectar();
        // The same settings make the till's button appear in the window tests.
        guardar_ajustes_caja(db, AjustesCaja{true, false, false});
    }
};

// Two tills on the same days: Caja 1 closed (cash with change, card, and one sale split over both),
// Caja 2 still open; a session of the day before is outside the range.
TEST_P(ReporteCajaLibro, UnaFilaPorSesionYMedioDeLosDiasPedidos) {
    Conexion db = conectar();
    const QString caja1 = QStringLiteral("Caja 1"), caja2 = QStringLiteral("Caja 2");
    // This session takes the first closing number, which is why the next closing of Caja 1 is
    // expected as Z-00000002.
    ASSERT_TRUE(abrir_caja(db, caja1, "ana", "10.00", peru(), "2026-03-12 08:00:00").ok());
    ASSERT_TRUE(cerrar_caja(db, caja1, "ana", {{QStringLiteral("Efectivo"), QStringLiteral("10.00")}}, {},
                            peru(), "2026-03-12 20:00:00")
                    .ok());

    ASSERT_TRUE(abrir_caja(db, caja1, "ana", "50.00", peru(), "2026-03-13 08:00:00").ok());
    // The sale is 9.00 and 10.00 is handed over; the 1.00 of change leaves the till, so cash grows
    // by 9.
    vender(db, caja1, 2, {{QStringLiteral("Efectivo"), QStringLiteral("10.00"), {}}}, "2026-03-13");
    vender(db, caja1, 1, {{QStringLiteral("Tarjeta"), QStringLiteral("4.50"), {}}}, "2026-03-13");
    // Payments of 10.00 for a sale of 9.00: the change comes out of the cash part, leaving 5 on
    // the card and 4 in cash. The card total is then 4.50 + 5.00 = 9.50.
    vender(db, caja1, 2,
           {{QStringLiteral("Tarjeta"), QStringLiteral("5.00"), {}},
            {QStringLiteral("Efectivo"), QStringLiteral("5.00"), {}}},
           "2026-03-13");
    if (HasFatalFailure()) return;
    // Cash expected: 50 + 9 + 4 = 63; counted 62.
    ASSERT_TRUE(cerrar_caja(db, caja1, "jefa",
                            {{QStringLiteral("Efectivo"), QStringLiteral("62.00")},
                             {QStringLiteral("Tarjeta"), QStringLiteral("9.50")}},
                            {}, peru(), "2026-03-13 21:00:00")
                    .ok());
    ASSERT_TRUE(abrir_caja(db, caja2, "luis", "20.00", peru(), "2026-03-14 07:30:00").ok());
    vender(db, caja2, 1, {{QStringLiteral("Yape"), QStringLiteral("4.50"), {}}}, "2026-03-14");
    if (HasFatalFailure()) return;

    // Both ends of the range count: Caja 1 opened on the first day and Caja 2 on the last.
    ASSERT_EQ(generar_reporte_caja(QDir::currentPath(), sistema_falso.reloj, QDate(2026, 3, 13),
                                   QDate(2026, 3, 14)),
              ARCHIVO);
    const HojaXlsx hoja = leer_hoja_activa(ruta(ARCHIVO));
    // The heading plus two means of payment for each of two sessions.
    ASSERT_EQ(hoja.filas(), 5);
    EXPECT_EQ(fila(hoja, 1),
              (QStringList{"'Caja'", "'Número Z'", "'Apertura'", "'Abierta por'", "'Cierre'", "'Cerrada por'",
                           "'Medio de pago'", "'Esperado'", "'Contado'", "'Diferencia'", "'Ventas'"}));
    // The difference is counted minus expected, 62 - 63 = -1. The split sale counts under both
    // cash and card, so the last column adds up to 4 for three sales.
    EXPECT_EQ(fila(hoja, 2),
              (QStringList{"'Caja 1'", "'Z-00000002'", "'2026-03-13 08:00:00'", "'ana'",
                           "'2026-03-13 21:00:00'", "'jefa'", "'Efectivo'", "63", "62", "-1", "2"}));
    EXPECT_EQ(fila(hoja, 3),
              (QStringList{"'Caja 1'", "'Z-00000002'", "'2026-03-13 08:00:00'", "'ana'",
                           "'2026-03-13 21:00:00'", "'jefa'", "'Tarjeta'", "9.5", "9.5", "0", "2"}));
    // The open till: what it expects so far, nothing counted, no number.
    EXPECT_EQ(fila(hoja, 4), (QStringList{"'Caja 2'", "", "'2026-03-14 07:30:00'", "'luis'", "", "",
                                          "'Efectivo'", "20", "", "", "0"}));
    // Yape has a row because a sale used it, while the cash row above comes from the opening 20.00
    // alone, with no sales.
    EXPECT_EQ(fila(hoja, 5), (QStringList{"'Caja 2'", "", "'2026-03-14 07:30:00'", "'luis'", "", "", "'Yape'",
                                          "4.5", "", "", "1"}));

    // A range with no session says so.
    generar_reporte_caja(QDir::currentPath(), sistema_falso.reloj, QDate(2026, 3, 1), QDate(2026, 3, 11));
    // The clock has not moved, so this reads the same path again, now with the empty report's
    // heading and message.
    const HojaXlsx vacia = leer_hoja_activa(ruta(ARCHIVO));
    ASSERT_EQ(vacia.filas(), 2);
    EXPECT_EQ(fila(vacia, 2, 1), QStringList{"'No hay sesiones de caja'"});
}

INSTANCIAR_EN_LOS_DOS_MOTORES(ReporteCajaLibro);

// No till settings are saved here, so each test starts with the control off.
class VentanaReportesCaja : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        insertar_usuario(QStringLiteral("admin"), QStringLiteral("clave"), QStringLiteral("Administrador"),
                         escribir_permisos({{QStringLiteral("reportes"), true}}));
    }
};

// With the control off the window is the described one; with it on, the till's button is added
// above "Cerrar" and the rest stays where it was.
TEST_F(VentanaReportesCaja, BotonSoloConElControlYLoDemasEnSuSitio) {
    std::unique_ptr<QWidget> sin(ventana_reportes(QStringLiteral("admin")));
    ASSERT_TRUE(sin);
    EXPECT_EQ(sin->size(), QSize(320, 374));
    EXPECT_EQ(sin->findChild<QPushButton*>(QStringLiteral("boton_reporte_caja")), nullptr);
    // The three report buttons and "Cerrar".
    EXPECT_EQ(sin->findChildren<QPushButton*>().size(), 4);

    guardar_ajustes_caja(AjustesCaja{true, false, false});
    std::unique_ptr<QWidget> con(ventana_reportes(QStringLiteral("admin")));
    ASSERT_TRUE(con);
    // Qt may settle the place of child widgets only when a window is shown, so both are shown
    // before positions are compared.
    sin->show();
    con->show();
    auto* caja = hijo<QPushButton>(con.get(), QStringLiteral("boton_reporte_caja"));
    EXPECT_EQ(caja->text(), QStringLiteral("💰 Reporte de caja"));
    auto* cerrar_sin = hijo<QPushButton>(sin.get(), QStringLiteral("boton_cerrar"));
    auto* cerrar_con = hijo<QPushButton>(con.get(), QStringLiteral("boton_cerrar"));
    EXPECT_EQ(con->width(), 320);
    // The window grows by exactly the distance that "Cerrar" moved down.
    EXPECT_EQ(con->height() - 374, cerrar_con->y() - cerrar_sin->y());
    EXPECT_EQ(caja->y(), cerrar_sin->y() - 10);
    for (const char* nombre : {"boton_resumido", "boton_detallado", "boton_graficos"})
        EXPECT_EQ(hijo<QPushButton>(con.get(), nombre)->geometry(),
                  hijo<QPushButton>(sin.get(), nombre)->geometry());
}

// The button asks for the days and writes the workbook; a range the wrong way round is refused.
TEST_F(VentanaReportesCaja, PideLosDiasYEscribeElLibro) {
    guardar_ajustes_caja(AjustesCaja{true, false, false});
    {
        // The inner block ends this connection before the window is built.
        Conexion db = abrir_almacen();
        ASSERT_TRUE(
            abrir_caja(db, QStringLiteral("Caja 1"), "admin", "15.00", peru(), "2026-03-14 08:00:00").ok());
    }
    std::unique_ptr<QWidget> ventana(ventana_reportes(QStringLiteral("admin")));
    ASSERT_TRUE(ventana);
    hijo<QPushButton>(ventana.get(), QStringLiteral("boton_reporte_caja"))->click();
    // The dialog is found after click() has returned, so it must not block the caller.
    auto* dialogo = hijo<QDialog>(ventana.get(), QStringLiteral("dialogo_rango_caja"));
    auto* desde = hijo<QDateEdit>(dialogo, QStringLiteral("fecha_desde"));
    auto* hasta = hijo<QDateEdit>(dialogo, QStringLiteral("fecha_hasta"));
    EXPECT_EQ(desde->date(), QDate(2026, 3, 14));
    EXPECT_EQ(hasta->date(), QDate(2026, 3, 14));

    // From the 15th to the 14th: the refusal must come before any file is written.
    desde->setDate(QDate(2026, 3, 15));
    hijo<QPushButton>(dialogo, QStringLiteral("boton_generar"))->click();
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, QStringLiteral("Reporte de caja"),
                                 QStringLiteral("La fecha «Desde» es posterior a la fecha «Hasta»."));
    EXPECT_FALSE(QFile::exists(ruta(ARCHIVO)));
    dialogos_guion.limpiar();

    // The same dialog is used again, so a refusal has to leave it open and working.
    desde->setDate(QDate(2026, 3, 14));
    hijo<QPushButton>(dialogo, QStringLiteral("boton_generar"))->click();
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, QStringLiteral("Reporte generado"),
                                 QStringLiteral("Archivo Excel creado correctamente:\n") + ARCHIVO);
    const HojaXlsx hoja = leer_hoja_activa(ruta(ARCHIVO));
    ASSERT_EQ(hoja.filas(), 2);
    // The first eight columns are compared; the expected 15 is the opening cash, with no sale
    // made.
    EXPECT_EQ(fila(hoja, 2, 8),
              (QStringList{"'Caja 1'", "", "'2026-03-14 08:00:00'", "'admin'", "", "", "'Efectivo'", "15"}));
}

}  // namespace
