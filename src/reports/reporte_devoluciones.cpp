/*
 * Loads the credit notes into memory, then lays them out as a sheet with one row per returned
 * line. The database is needed only for the loading; progress and cancel are looked at between
 * notes, and saving comes last, so an exception on the way ends the report before the file is
 * saved.
 */
#include "reports/reporte_devoluciones.h"

#include <QDir>
#include <QStringList>

#include "reports/reportes.h"
#include "sales/devoluciones.h"
#include "store/almacen.h"
#include "ui/avance.h"
#include "xlsx/libro_xlsx.h"

bool hay_notas_credito() {
    Conexion db = abrir_almacen();
    // One row answers the question, so LIMIT 1 spares counting the table; with no notes paso()
    // finds nothing and gives false.
    Sentencia s = db.preparar(Sql("SELECT 1 FROM notas_credito LIMIT 1"));
    return s.paso();
}

QString generar_reporte_devoluciones(const QString& carpeta, const QDateTime& momento, Avance* avance) {
    const QString nombre = nombre_reporte(QStringLiteral("reporte_devoluciones"), momento);
    std::vector<NotaCredito> notas;
    {
        // The inner block lets go of the connection before the workbook is built, as the notes are
        // all in memory by then.
        Conexion db = abrir_almacen();
        notas = leer_notas_credito(db, QStringLiteral("0001-01-01"), QStringLiteral("9999-12-30"));
    }
    LibroXlsx libro(QDir(carpeta).filePath(nombre), QStringLiteral("Reporte de Devoluciones"));
    const QStringList encabezados = {QStringLiteral("Nota de crédito"),
                                     QStringLiteral("Fecha"),
                                     QStringLiteral("Comprobante"),
                                     QStringLiteral("Fecha del comprobante"),
                                     QStringLiteral("Caja"),
                                     QStringLiteral("Usuario"),
                                     QStringLiteral("Motivo"),
                                     QStringLiteral("Devuelto en"),
                                     QStringLiteral("Producto"),
                                     QStringLiteral("Cantidad"),
                                     QStringLiteral("Precio"),
                                     QStringLiteral("Total")};
    for (int c = 0; c < encabezados.size(); ++c) libro.texto(0, c, encabezados[c]);
    int fila = 1;
    qint64 hechas = 0;
    for (const NotaCredito& n : notas) {
        if (avance) {
            // Progress counts notes, not rows: three notes report 0, 1 and 2 of 3, each before its
            // lines are written.
            avance->informar(hechas++, static_cast<qint64>(notas.size()));
            avance->comprobar_cancelacion();
        }
        // The note's own data is repeated on each of its lines; a note without lines adds no row.
        for (const LineaDocumento& l : n.lineas) {
            libro.texto(fila, 0, n.numero);
            libro.texto(fila, 1, n.fecha_hora);
            libro.texto(fila, 2, n.numero_original);
            libro.texto(fila, 3, n.fecha_original);
            libro.texto(fila, 4, n.caja);
            libro.texto(fila, 5, n.usuario);
            libro.texto(fila, 6, n.motivo);
            libro.texto(fila, 7, n.medio);
            libro.texto(fila, 8, l.producto);
            libro.numero(fila, 9, static_cast<double>(l.cantidad));
            libro.numero(fila, 10, l.precio);
            libro.numero(fila, 11, l.subtotal);
            ++fila;
        }
    }
    // Row 0 holds the headings, so fila still at 1 means no line was written.
    if (fila == 1) libro.texto(fila, 0, QStringLiteral("No hay devoluciones registradas"));
    libro.guardar();
    return nombre;
}
