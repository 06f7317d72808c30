/*
 * Turns a NotaCredito into its two printed forms. The A4 path starts at generar_nota_credito_pdf,
 * which checks the number, reads the shop's data, has preparar_nota_credito build the blocks and
 * writes them to a file named after the number. The roll path is datos_ticket_nota, which copies
 * the note into the facts the ticket layout takes. Both pass stored dates through
 * fecha_para_documento, so they read alike on paper.
 */
#include "documents/notas_credito.h"

#include <QDateTime>

#include "sales/venta.h"

using pdf::cm;
using pdf::EstiloCelda;
using pdf::TipoLinea;

// The longer pattern goes first and must match the whole text, so a day without a time fails there
// and is caught by the second. Text that fits neither, an empty one included, comes back
// unchanged.
QString fecha_para_documento(const QString& almacenada) {
    const QDateTime momento = QDateTime::fromString(almacenada, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (momento.isValid()) return momento.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    const QDate dia = QDate::fromString(almacenada, QStringLiteral("yyyy-MM-dd"));
    if (dia.isValid()) return dia.toString(QStringLiteral("dd/MM/yyyy"));
    return almacenada;
}

DocumentoPreparado preparar_nota_credito(const NotaCredito& nota, const DatosNegocio& datos) {
    DocumentoPreparado doc;
    doc.formato.margen = cm(1.5);
    auto& b = doc.bloques;
    const double ancho = cm(18);

    agregar_encabezado(b,
                       banda_titulo(pdf::parrafo(QStringLiteral("NOTA DE CRÉDITO"),
                                                 pdf::estilo(16, true, Qt::white, Qt::AlignHCenter)),
                                    ancho, cm(1.8)),
                       datos.config, ancho);

    const QString original = nota.tipo_original == QStringLiteral("FACTURA") ? QStringLiteral("Factura Nº:")
                                                                             : QStringLiteral("Boleta Nº:");
    std::vector<std::vector<pdf::ContenidoCelda>> filas{
        {QStringLiteral("Nota Nº:"), nota.numero, QStringLiteral("Fecha:"),
         fecha_para_documento(nota.fecha_hora)},
        {original, nota.numero_original, QStringLiteral("Emitida:"),
         fecha_para_documento(nota.fecha_original)},
        // A reason of any length wraps inside its cell.
        {QStringLiteral("Motivo:"), pdf::parrafo(nota.motivo), QStringLiteral("Devolución:"), nota.medio}};
    // The widths add up to the 18 cm of `ancho`, as 8 + 3 + 3.5 + 3.5 and 12 + 6 do below, so the
    // tables share both edges.
    pdf::Tabla numero({cm(3), cm(6), cm(3), cm(6)}, std::move(filas));
    // A range is first column, first row, last column, last row, with -1 for the last one: this
    // shades row 0 across.
    numero.estilo(0, 0, -1, 0, [](EstiloCelda& e) { e.fondo = HUMO_BLANCO; });
    numero.estilo(0, 0, -1, -1, [](EstiloCelda& e) { e.relleno_izq = e.relleno_der = 6; });
    numero.linea(TipoLinea::Caja, 0.5, GRIS_DOCUMENTO).linea(TipoLinea::Interior, 0.25, GRIS_DOCUMENTO);
    b.push_back(numero);
    b.push_back(pdf::Espacio{12});

    pdf::Tabla lineas = tabla_productos(nota.lineas, datos.formato, {cm(8), cm(3), cm(3.5), cm(3.5)});
    lineas.estilo(0, 0, -1, 0, [](EstiloCelda& e) {
        e.fondo = AZUL_DOCUMENTO;
        e.color_texto = Qt::white;
        e.relleno_inf = 8;
    });
    // With the heading row alone, a range starting at row 1 would name no cells.
    if (lineas.filas() > 1)
        lineas.estilo(1, 1, -1, -1, [](EstiloCelda& e) { e.alineacion = Qt::AlignHCenter; });
    lineas.linea(TipoLinea::Rejilla, 0.5, GRIS_DOCUMENTO);
    b.push_back(lineas);
    b.push_back(pdf::Espacio{12});

    pdf::Tabla total({cm(12), cm(6)}, {{QStringLiteral("TOTAL DEVUELTO"),
                                        formatear_importe(nota.total_centimos, datos.formato)}});
    total.estilo(0, 0, -1, -1, [](EstiloCelda& e) {
        e.negrita = true;
        e.puntos = 14;
        e.fondo = QColor(QStringLiteral("#e6ecff"));
        e.relleno_sup = e.relleno_inf = 10;
    });
    total.estilo(1, 0, 1, 0, [](EstiloCelda& e) { e.alineacion = Qt::AlignRight; });
    total.linea(TipoLinea::Caja, 1.5, AZUL_DOCUMENTO);
    b.push_back(total);
    return doc;
}

QString generar_nota_credito_pdf(const NotaCredito& nota) {
    // Comes before any reading or writing because the number becomes part of the file name.
    comprobar_numero_para_archivo(nota.numero);
    const DocumentoPreparado doc = preparar_nota_credito(nota, leer_datos_negocio());
    const QString ruta =
        ruta_documento(QStringLiteral("notas_credito"), QStringLiteral("nota_credito"), nota.numero);
    escribir_documento(doc, ruta);
    return ruta;
}

DatosTicket datos_ticket_nota(const NotaCredito& nota) {
    DatosTicket datos;
    datos.clase = ClaseDocumento::NotaCredito;
    datos.numero = nota.numero;
    datos.fecha = fecha_para_documento(nota.fecha_hora);
    datos.lineas = nota.lineas;
    datos.total = nota.total;
    datos.numero_referido = nota.numero_original;
    datos.fecha_referida = fecha_para_documento(nota.fecha_original);
    datos.motivo = nota.motivo;
    return datos;
}
