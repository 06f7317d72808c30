#include "reports/reportes.h"

#include <QDir>

#include "store/almacen.h"
#include "store/numeros.h"
#include "ui/avance.h"
#include "xlsx/libro_xlsx.h"

namespace {

const QString TEXTO_SIN_VENTAS = QStringLiteral("No hay ventas");
const QString TEXTO_TOTAL = QStringLiteral("TOTAL GENERAL");

QString tipo_documento(const QString& guardado) {
    if (guardado == QLatin1String("BOLETA")) return QStringLiteral("Boleta");
    if (guardado == QLatin1String("FACTURA")) return QStringLiteral("Factura");
    return QStringLiteral("Ninguno");
}

}  // namespace

QString nombre_reporte(const QString& prefijo, const QDateTime& momento) {
    return QStringLiteral("%1_%2.xlsx").arg(prefijo, momento.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

namespace {

// Rows between two reports of progress: often enough for the bar, rare enough to cost nothing.
constexpr int FILAS_POR_AVISO = 4096;

void avisar(Avance* avance, qint64 hecho, qint64 total) {
    if (!avance || hecho % FILAS_POR_AVISO != 0) return;
    avance->informar(hecho, total);
    avance->comprobar_cancelacion();
}

// Sums of amounts are the engine's own: doubles added one by one on both, and the text of a
// server's number reads back to the same double. A quantity's sum past 64 bits is an error on both.
const Sql SQL_RESUMEN{
    "SELECT producto, precio_venta, SUM(cantidad), SUM(total) FROM ventas "
    "GROUP BY producto, precio_venta ORDER BY producto, precio_venta",
    "SELECT producto, precio_venta, SUM(cantidad)::bigint, SUM(total) FROM ventas "
    "GROUP BY producto, precio_venta ORDER BY producto, precio_venta"};
const Sql SQL_CONTAR_LINEAS{"SELECT COUNT(*) FROM ventas"};
const Sql SQL_DETALLE{
    "SELECT fecha, usuario, tipo_comprobante, numero_comprobante, producto, precio_venta, cantidad, total "
    "FROM ventas ORDER BY id"};

}  // namespace

QString generar_reporte_resumido(const QString& carpeta, const QDateTime& momento, Avance* avance) {
    const QString nombre = nombre_reporte(QStringLiteral("reporte_resumido"), momento);
    Conexion db = abrir_almacen();
    // One row per product and price: as many as a large catalogue, read in batches on the server.
    Transaccion lectura(db, Transaccion::Modo::Lectura);
    Sentencia consulta = db.preparar_por_lotes(SQL_RESUMEN);
    LibroXlsx libro(QDir(carpeta).filePath(nombre), QStringLiteral("Reporte Resumido de Ventas"));
    const QStringList encabezados = {QStringLiteral("Producto"), QStringLiteral("Precio de Venta"),
                                     QStringLiteral("Cantidad Vendida"),
                                     QStringLiteral("Total por Producto")};
    for (int c = 0; c < encabezados.size(); ++c) libro.texto(0, c, encabezados[c]);

    int fila = 1;
    // Sums read back as a person writes them: a group's SQL sum and the grand total lose their
    // binary noise (74.69999999999999 is 74.7).
    SumaImportes total_general;
    // The groups are only known once the engine has sorted them all: a busy bar until then.
    while (consulta.paso()) {
        avisar(avance, fila, 0);
        const double total = sin_ruido(consulta.real(3));
        libro.texto(fila, 0, consulta.qtexto(0));
        libro.numero(fila, 1, consulta.real(1));
        libro.numero(fila, 2, consulta.real(2));
        libro.numero(fila, 3, total);
        total_general.sumar(total);
        ++fila;
    }
    if (fila == 1) {
        libro.texto(fila, 0, TEXTO_SIN_VENTAS);
        for (int c = 1; c <= 3; ++c) libro.numero(fila, c, 0);
        ++fila;
    }
    ++fila;  // the blank row before the total
    libro.texto(fila, 2, TEXTO_TOTAL);
    libro.numero(fila, 3, sin_ruido(total_general.valor()));
    libro.guardar();
    return nombre;
}

QString generar_reporte_detallado(const QString& carpeta, const QDateTime& momento, Avance* avance) {
    const QString nombre = nombre_reporte(QStringLiteral("reporte_detallado"), momento);
    Conexion db = abrir_almacen();
    // Read in the same transaction as the lines, so the count and the lines agree.
    Transaccion lectura(db, Transaccion::Modo::Lectura);
    const qint64 lineas = avance ? db.entero(SQL_CONTAR_LINEAS) : 0;
    Sentencia consulta = db.preparar_por_lotes(SQL_DETALLE);
    LibroXlsx libro(QDir(carpeta).filePath(nombre), QStringLiteral("Reporte Detallado de Ventas"));
    const QStringList encabezados = {QStringLiteral("Fecha"),
                                     QStringLiteral("Usuario"),
                                     QStringLiteral("Tipo de comprobante"),
                                     QStringLiteral("Número de comprobante"),
                                     QStringLiteral("Producto"),
                                     QStringLiteral("Precio de Venta"),
                                     QStringLiteral("Cantidad Vendida"),
                                     QStringLiteral("Total por Producto")};
    for (int c = 0; c < encabezados.size(); ++c) libro.texto(0, c, encabezados[c]);

    int fila = 1;
    // Each line shows its stored amount; the grand total is rounded like every other sum.
    SumaImportes total_general;
    while (consulta.paso()) {
        avisar(avance, fila, lineas);
        const double total = consulta.real(7);
        libro.texto(fila, 0, consulta.qtexto(0));
        libro.texto(fila, 1, consulta.qtexto(1));
        libro.texto(fila, 2, tipo_documento(consulta.qtexto(2)));
        libro.texto(fila, 3, consulta.qtexto(3));
        libro.texto(fila, 4, consulta.qtexto(4));
        libro.numero(fila, 5, consulta.real(5));
        libro.numero(fila, 6, consulta.real(6));
        libro.numero(fila, 7, total);
        total_general.sumar(total);
        ++fila;
    }
    if (fila == 1) libro.texto(fila++, 0, TEXTO_SIN_VENTAS);
    ++fila;
    libro.texto(fila, 6, TEXTO_TOTAL);
    libro.numero(fila, 7, sin_ruido(total_general.valor()));
    libro.guardar();
    return nombre;
}
