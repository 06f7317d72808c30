/*
 * Lays out a sale invoice as a list of blocks and saves it as a PDF. preparar_factura reads the
 * shop's settings, then appends heading, number, customer, product lines, optional tax breakdown,
 * total and closing; the order of these calls is the order on the page. generar_factura_pdf hands
 * the result to escribir_documento and returns the path.
 */
#include "documents/facturas.h"

#include "documents/ticket.h"
#include "store/impuestos.h"

using pdf::cm;
using pdf::EstiloCelda;
using pdf::TipoLinea;

// Customer data and total are taken as the caller gives them: an empty field still gets its row,
// and the total is not compared with the sum of productos.
DocumentoPreparado preparar_factura(const QString& venta_id, const QString& cliente, const QString& ruc,
                                    const QString& direccion, const LineasDocumento& productos,
                                    double total) {
    // Read once, so the heading, the amounts' format and the closing all follow the same settings.
    const DatosNegocio datos = leer_datos_negocio();
    DocumentoPreparado doc;
    doc.formato.margen = cm(2);
    auto& b = doc.bloques;
    // An A4 width of 21 cm less two margins of 2 cm. The columns of each table here add up to it
    // (3+5+3+6, 4+13, 8+2+3.5+3.5, 12+5); keep that sum when changing one.
    const double ancho = cm(17);

    pdf::EstiloTexto estilo_titulo = pdf::estilo_titulo();
    estilo_titulo.color = Qt::white;
    estilo_titulo.alineacion = Qt::AlignHCenter;
    agregar_encabezado(
        b, banda_titulo(pdf::parrafo(QStringLiteral("FACTURA DE VENTA"), estilo_titulo), ancho, cm(1.2)),
        datos.config, ancho);

    pdf::Tabla numero({cm(3), cm(5), cm(3), cm(6)}, {fila_numero(QStringLiteral("Factura Nº:"), venta_id)});
    // Ranges are first column, first row, last column, last row; -1 means the last one, so this
    // covers the whole table.
    numero.estilo(0, 0, -1, -1, [](EstiloCelda& e) { e.fondo = HUMO_BLANCO; });
    numero.linea(TipoLinea::Rejilla, 0.5, GRIS_DOCUMENTO);
    b.push_back(numero);
    b.push_back(pdf::Espacio{12});

    pdf::EstiloTexto estilo_cliente = pdf::estilo_subtitulo();
    estilo_cliente.color = AZUL_DOCUMENTO;
    b.push_back(pdf::parrafo(QStringLiteral("DATOS DEL CLIENTE"), estilo_cliente));
    b.push_back(pdf::Espacio{6});
    pdf::Tabla datos_cliente({cm(4), cm(13)}, {{QStringLiteral("Razón Social:"), cliente},
                                               {QStringLiteral("RUC:"), ruc},
                                               {QStringLiteral("Dirección:"), direccion}});
    datos_cliente.estilo(0, 0, 0, -1, [](EstiloCelda& e) { e.fondo = HUMO_BLANCO; });
    datos_cliente.linea(TipoLinea::Rejilla, 0.5, GRIS_DOCUMENTO);
    b.push_back(datos_cliente);
    b.push_back(pdf::Espacio{12});

    pdf::Tabla lineas = tabla_productos(productos, datos.formato, {cm(8), cm(2), cm(3.5), cm(3.5)});
    lineas.estilo(0, 0, -1, 0, [](EstiloCelda& e) {
        e.fondo = AZUL_DOCUMENTO;
        e.color_texto = Qt::white;
        e.negrita = true;
    });
    // Row 0 is the header. With no products it is the only row, and the ranges below, which start
    // at row 1, would have nothing to cover.
    if (lineas.filas() > 1) {
        lineas.estilo(1, 1, 1, -1, [](EstiloCelda& e) { e.alineacion = Qt::AlignHCenter; });
        lineas.estilo(2, 1, 3, -1, [](EstiloCelda& e) { e.alineacion = Qt::AlignRight; });
    }
    lineas.linea(TipoLinea::Rejilla, 0.5, GRIS_DOCUMENTO);
    b.push_back(lineas);
    b.push_back(pdf::Espacio{12});

    // Prices that include the tax: its base and amount above the total, when the shop shows them.
    if (const auto impuesto = impuesto_documento(cargar_ajustes_impuesto(), total, datos.formato)) {
        // Same 12 and 5 cm columns as the total below, so the amounts line up.
        pdf::Tabla desglose({cm(12), cm(5)}, {{QStringLiteral("Base imponible"),
                                               formatear_importe(impuesto->base, datos.formato)},
                                              {etiqueta_impuesto(*impuesto, datos.formato),
                                               formatear_importe(impuesto->impuesto, datos.formato)}});
        desglose.estilo(0, 0, 0, -1, [](EstiloCelda& e) { e.fondo = HUMO_BLANCO; });
        desglose.estilo(1, 0, 1, -1, [](EstiloCelda& e) { e.alineacion = Qt::AlignRight; });
        desglose.linea(TipoLinea::Rejilla, 0.5, GRIS_DOCUMENTO);
        b.push_back(desglose);
        b.push_back(pdf::Espacio{6});
    }
    pdf::Tabla total_tabla = tabla_total(total, datos.formato, {cm(12), cm(5)}, 12);
    // Only the label cell is coloured; the amount keeps the look tabla_total gave it.
    total_tabla.estilo(0, 0, 0, 0, [](EstiloCelda& e) {
        e.fondo = AZUL_DOCUMENTO;
        e.color_texto = Qt::white;
    });
    total_tabla.linea(TipoLinea::Rejilla, 0.8, GRIS_DOCUMENTO);
    b.push_back(total_tabla);
    agregar_cierre(b, datos.config, 20);
    return doc;
}

QString generar_factura_pdf(const QString& venta_id, const QString& cliente, const QString& ruc,
                            const QString& direccion, const LineasDocumento& productos, double total) {
    const DocumentoPreparado doc = preparar_factura(venta_id, cliente, ruc, direccion, productos, total);
    const QString ruta = ruta_documento(QStringLiteral("facturas"), QStringLiteral("factura"), venta_id);
    // A failure here or earlier leaves by exception, so a returned path means the writing
    // finished.
    escribir_documento(doc, ruta);
    return ruta;
}
