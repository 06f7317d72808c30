// "Reporte de devoluciones": offered once a credit note exists, one row per returned line, and the
// sales reports left reading the sales as sold.
#include "reports/reporte_devoluciones.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>

#include "apoyo/apoyo.h"
#include "reports/reportes.h"
#include "reports/reportes_ventana.h"
#include "sales/devoluciones.h"
#include "sales/venta.h"
#include "store/almacen.h"
#include "store/permisos.h"
#include "xlsx/lector_xlsx.h"

namespace {

// Carries the fake clock's time, 10:30:00, and not the time of the return, 09:00:00.
const QString ARCHIVO = QStringLiteral("reporte_devoluciones_20260314_103000.xlsx");

// Quotes texts and leaves numbers bare, so a quantity stored as text would show as '4' and fail
// against 4.
QStringList fila(const HojaXlsx& hoja, int f, int columnas) {
    QStringList celdas;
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

// The admin holds the "reportes" permission alone, which is enough here for the new button to
// write its file.
class ReporteDevoluciones : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        insertar_usuario(QStringLiteral("admin"), QStringLiteral("clave"), QStringLiteral("Administrador"),
                         escribir_permisos({{QStringLiteral("reportes"), true}}));
        insertar_producto("Pan", 0.5, 100);
        insertar_producto("Queso", 12.4, 10);
    }
};

TEST_F(ReporteDevoluciones, BotonConLaPrimeraNotaYUnaFilaPorLineaDevuelta) {
    // Built while no credit note exists and kept apart from the second window, which is built
    // after the return.
    std::unique_ptr<QWidget> sin(ventana_reportes(QStringLiteral("admin")));
    ASSERT_TRUE(sin);
    EXPECT_EQ(sin->size(), QSize(320, 374));
    EXPECT_EQ(sin->findChild<QPushButton*>(QStringLiteral("boton_reporte_devoluciones")), nullptr);
    EXPECT_FALSE(hay_notas_credito());

    // Sold on the 13th and returned on the 14th, so the two date columns of the report cannot be
    // mixed up unnoticed.
    registrar_venta({item_carrito("Pan", 0.5, 10), item_carrito("Queso", 12.4, 1)}, TipoComprobante::Boleta,
                    "admin", "2026-03-13");
    Conexion db = abrir_almacen();
    // The database is new, so the first sale has id 1. Its lines are read back because a return
    // refers to them by their stored ids.
    const std::optional<DocumentoDevolvible> doc = leer_documento_devolvible(db, 1);
    ASSERT_TRUE(doc);
    SolicitudDevolucion s;
    s.numero_original = doc->numero;
    s.venta_id = doc->venta_id;
    // One partial return, 4 of the 10 Pan, and one whole line, the single Queso.
    s.lineas = {{doc->lineas[0].id, 4}, {doc->lineas[1].id, 1}};
    s.motivo = "Pan duro";
    s.medio = "Yape";
    s.usuario = "admin";
    s.caja = "Caja 1";
    s.fecha_hora = "2026-03-14 09:00:00";
    registrar_devolucion(db, s);

    // The button is decided when the window is built, so a new window is needed to see it.
    std::unique_ptr<QWidget> con(ventana_reportes(QStringLiteral("admin")));
    auto* boton = hijo<QPushButton>(con.get(), QStringLiteral("boton_reporte_devoluciones"));
    EXPECT_EQ(boton->text(), QStringLiteral("↩ Reporte de devoluciones"));
    boton->click();
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, QStringLiteral("Reporte generado"),
                                 QStringLiteral("Archivo Excel creado correctamente:\n") + ARCHIVO);
    const HojaXlsx hoja = leer_hoja_activa(ruta(ARCHIVO));
    ASSERT_EQ(hoja.filas(), 3);
    EXPECT_EQ(fila(hoja, 1, 12),
              (QStringList{"'Nota de crédito'", "'Fecha'", "'Comprobante'", "'Fecha del comprobante'",
                           "'Caja'", "'Usuario'", "'Motivo'", "'Devuelto en'", "'Producto'", "'Cantidad'",
                           "'Precio'", "'Total'"}));
    // The sale's stored moment is read from the database, since the test fixed its day but not its
    // hour. There is one sale, so the query gives one value.
    const QString fecha_venta = consultar_texto("SELECT fecha_hora FROM ventas_cabecera");
    // The total is for the returned units, 4 x 0.5 = 2, not for the 10 sold. The note has its own
    // series, BC01, beside the receipt's B001.
    EXPECT_EQ(fila(hoja, 2, 12), (QStringList{"'BC01-00000001'", "'2026-03-14 09:00:00'", "'B001-00000001'",
                                              "'" + fecha_venta + "'", "'Caja 1'", "'admin'", "'Pan duro'",
                                              "'Yape'", "'Pan'", "4", "0.5", "2"}));
    // mid(8) skips the eight columns about the note and its receipt and leaves the four of the
    // product.
    EXPECT_EQ(fila(hoja, 3, 12).mid(8), (QStringList{"'Queso'", "1", "12.4", "12.4"}));

    // The summary still counts what was sold: a return is a document of its own.
    const QString resumido = generar_reporte_resumido(QDir::currentPath(), sistema_falso.reloj);
    const HojaXlsx ventas = leer_hoja_activa(ruta(resumido));
    // Starts false so that a summary with no Pan row fails too, as well as one that shows 6
    // instead of 10.
    bool pan_vendido = false;
    for (int f = 2; f <= ventas.filas(); ++f)
        if (ventas.celda(f, 1).texto == "Pan") pan_vendido = ventas.celda(f, 3).numero == 10;
    EXPECT_TRUE(pan_vendido);
}

}  // namespace
