/*
 * Lays out a sale's receipt as a list of blocks that print in the order they are pushed: header,
 * number table, products, total and closing. Preparing only builds the blocks; generating calls
 * it, obtains the path, writes the file and returns that path.
 */
#include "documents/boletas.h"

using pdf::cm;
using pdf::EstiloCelda;
using pdf::TipoLinea;

DocumentoPreparado preparar_boleta(const QString& venta_id, const QString& cliente,
                                   const LineasDocumento& productos, double total, const QString& fecha) {
    const DatosNegocio datos = leer_datos_negocio();
    DocumentoPreparado doc;
    doc.formato.margen = cm(1.5);
    auto& b = doc.bloques;
    // On a 21 cm wide page two margins of 1.5 cm leave 18. The columns of each table below add up
    // to it (3+6+3+6, 8+3+3.5+3.5, 12+6), so margin and columns change together.
    const double ancho = cm(18);

    agregar_encabezado(b,
                       banda_titulo(pdf::parrafo(QStringLiteral("BOLETA DE VENTA"),
                                                 pdf::estilo(16, true, Qt::white, Qt::AlignHCenter)),
                                    ancho, cm(1.8)),
                       datos.config, ancho);

    std::vector<std::vector<pdf::ContenidoCelda>> filas_numero{
        fila_numero(QStringLiteral("Boleta Nº:"), venta_id, fecha)};
    const QString nombre = cliente.trimmed();
    // A blank name adds no row. The two empty cells fill the row up to the table's four columns.
    if (!nombre.isEmpty()) filas_numero.push_back({QStringLiteral("Cliente:"), nombre, QString(), QString()});
    pdf::Tabla numero({cm(3), cm(6), cm(3), cm(6)}, std::move(filas_numero));
    numero.estilo(0, 0, -1, 0, [](EstiloCelda& e) { e.fondo = HUMO_BLANCO; });
    numero.estilo(0, 0, -1, -1, [](EstiloCelda& e) { e.relleno_izq = e.relleno_der = 6; });
    numero.linea(TipoLinea::Caja, 0.5, GRIS_DOCUMENTO).linea(TipoLinea::Interior, 0.25, GRIS_DOCUMENTO);
    b.push_back(numero);
    b.push_back(pdf::Espacio{12});

    pdf::Tabla lineas = tabla_productos(productos, datos.formato, {cm(8), cm(3), cm(3.5), cm(3.5)});
    lineas.estilo(0, 0, -1, 0, [](EstiloCelda& e) {
        e.fondo = AZUL_DOCUMENTO;
        e.color_texto = Qt::white;
        e.relleno_inf = 8;
    });
    // Row 0 is the heading, so a range starting at row 1 exists only when there is a product.
    // Starting at column 1 leaves the first column's alignment alone.
    if (lineas.filas() > 1)
        lineas.estilo(1, 1, -1, -1, [](EstiloCelda& e) { e.alineacion = Qt::AlignHCenter; });
    lineas.linea(TipoLinea::Rejilla, 0.5, GRIS_DOCUMENTO);
    b.push_back(lineas);
    b.push_back(pdf::Espacio{12});

    pdf::Tabla total_tabla = tabla_total(total, datos.formato, {cm(12), cm(6)}, 14);
    total_tabla.estilo(0, 0, -1, -1, [](EstiloCelda& e) {
        e.fondo = QColor(QStringLiteral("#e6ecff"));
        e.relleno_sup = e.relleno_inf = 10;
    });
    total_tabla.linea(TipoLinea::Caja, 1.5, AZUL_DOCUMENTO);
    b.push_back(total_tabla);
    agregar_cierre(b, datos.config, 24);
    return doc;
}

QString generar_boleta_pdf(const QString& venta_id, const QString& cliente, const LineasDocumento& productos,
                           double total) {
    // No date is passed, so fila_numero receives the empty default.
    const DocumentoPreparado doc = preparar_boleta(venta_id, cliente, productos, total);
    const QString ruta = ruta_documento(QStringLiteral("boletas"), QStringLiteral("boleta"), venta_id);
    escribir_documento(doc, ruta);
    return ruta;
}
