/*
 * Turns a till session's figures into a report as a PDF page, a PDF roll or plain text. The
 * content step does the wording and the money formatting once, filling titled sections of string
 * rows, and the layout steps only arrange those rows, so each form shows the same figures. The
 * cierre flag chooses between the closing report and a reading, and decides the title, some rows
 * and the file name. The functions at the end supply the business data and the clock, and the two
 * writers also choose where the file goes.
 */
#include "documents/cierre_caja.h"

#include <QDir>
#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "store/archivos.h"
#include "ui/sistema.h"

using pdf::EstiloCelda;
using pdf::TipoLinea;

namespace {

const QString TITULO_Z = QStringLiteral("CIERRE DE CAJA");
const QString TITULO_X = QStringLiteral("LECTURA X");

// A stored till time ("yyyy-MM-dd HH:mm:ss") as documents print dates; anything else as it is.
QString fecha_impresa(const QString& guardada) {
    const QDateTime momento = QDateTime::fromString(guardada, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return momento.isValid() ? momento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) : guardada;
}

QString cuando_y_quien(const QString& fecha, const QString& usuario) {
    return usuario.isEmpty() ? fecha_impresa(fecha) : fecha_impresa(fecha) + QStringLiteral(" — ") + usuario;
}

// A method that took nothing and expects nothing adds only an empty line; the drawer's always shows.
bool medio_con_movimiento(const ReporteCaja& r, const FilaMedioCaja& f) {
    // A method without payments still shows if something was counted for it; value_or(0) makes
    // "not counted" weigh the same as a count of zero.
    return f.medio == r.medio_caja || f.pagos != 0 || f.esperado != 0 || f.contado.value_or(0) != 0;
}

// The amount keeps its sign and gains a word: below zero is a shortage, above zero a surplus, and
// an exact match gets none.
QString diferencia_con_sentido(Centimos diferencia, const FormatoMoneda& formato) {
    const QString importe = formatear_importe(diferencia, formato);
    if (diferencia < 0) return importe + QStringLiteral(" (faltante)");
    if (diferencia > 0) return importe + QStringLiteral(" (sobrante)");
    return importe;
}

// Leaves encabezados empty, which is how both layouts recognise a section of label and value
// pairs. The weights split the width 3 to 2.
SeccionReporteCaja lista(const QString& titulo) {
    SeccionReporteCaja s;
    s.titulo = titulo;
    s.pesos = {3, 2};
    return s;
}

}  // namespace

// Sections are pushed in the order they print. Amounts become text here, so the layout functions
// need neither the currency format nor the report itself.
ContenidoReporteCaja contenido_reporte_caja(const ReporteCaja& r, bool cierre,
                                            const ConfiguracionNegocio& negocio, const FormatoMoneda& formato,
                                            const QDateTime& emitido) {
    // A closing report needs both its closing data and a positive number, checked before anything
    // is built. A reading has no such condition.
    if (cierre && (!r.cierre || r.sesion.numero_z <= 0))
        throw std::invalid_argument("Una sesión abierta no tiene reporte Z.");
    const auto importe = [&formato](Centimos c) { return formatear_importe(c, formato); };

    ContenidoReporteCaja c;
    c.titulo = cierre ? TITULO_Z : TITULO_X;
    c.negocio = negocio.nombre_negocio;
    c.ruc = negocio.ruc;

    SeccionReporteCaja sesion = lista(QStringLiteral("Sesión"));
    // The columns are 0 and 1, so the layout's test 2 < 2 fails and neither is flushed right.
    sesion.primera_derecha = 2;  // nothing here is an amount
    sesion.filas.push_back({QStringLiteral("Caja"), r.sesion.caja});
    if (cierre) sesion.filas.push_back({QStringLiteral("Número"), r.sesion.texto_z()});
    sesion.filas.push_back(
        {QStringLiteral("Apertura"), cuando_y_quien(r.sesion.fecha_apertura, r.sesion.usuario_apertura)});
    // Depends on the stored date and not on cierre, so a reading of a session already closed shows
    // this row too.
    if (!r.sesion.fecha_cierre.isEmpty())
        sesion.filas.push_back(
            {QStringLiteral("Cierre"), cuando_y_quien(r.sesion.fecha_cierre, r.sesion.usuario_cierre)});
    if (!cierre)
        sesion.filas.push_back(
            {QStringLiteral("Lectura"), emitido.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))});
    if (!r.sesion.nota.isEmpty()) sesion.filas.push_back({QStringLiteral("Nota"), r.sesion.nota});
    c.secciones.push_back(std::move(sesion));

    SeccionReporteCaja ventas = lista(QStringLiteral("Ventas"));
    ventas.filas.push_back({QStringLiteral("Cantidad de ventas"), QString::number(r.cantidad_ventas)});
    ventas.filas.push_back({QStringLiteral("Total vendido"), importe(r.total_ventas)});
    // Positions count from 0 within filas, without any heading row: 1 is "Total vendido".
    ventas.filas_destacadas = {1};
    c.secciones.push_back(std::move(ventas));

    SeccionReporteCaja medios;
    medios.titulo = QStringLiteral("Por medio de pago");
    medios.encabezados = {QStringLiteral("Medio"), QStringLiteral("Pagos"), QStringLiteral("Cobrado"),
                          QStringLiteral("Recibido"), QStringLiteral("Vuelto")};
    // Weights are relative and need one entry per column. They add up to 11 here, so on 17 cm of
    // usable width the first column gets 17 * 3 / 11, about 4.6 cm.
    medios.pesos = {3, 1.4, 2.2, 2.2, 2.2};
    for (const FilaMedioCaja& f : r.medios)
        if (medio_con_movimiento(r, f))
            medios.filas.push_back({f.medio, QString::number(f.pagos), importe(f.cobrado),
                                    importe(f.recibido), importe(f.vuelto)});
    c.secciones.push_back(std::move(medios));

    SeccionReporteCaja usuarios;
    usuarios.titulo = QStringLiteral("Por usuario");
    usuarios.encabezados = {QStringLiteral("Usuario"), QStringLiteral("Ventas"), QStringLiteral("Total")};
    usuarios.pesos = {5, 2, 4};
    for (const FilaUsuarioCaja& u : r.usuarios)
        usuarios.filas.push_back({u.usuario, QString::number(u.ventas), importe(u.total)});
    // A placeholder keeps the table from being a bare heading; it has as many cells as there are
    // columns.
    if (usuarios.filas.empty())
        usuarios.filas.push_back({QStringLiteral("Sin ventas"), QString(), QString()});
    c.secciones.push_back(std::move(usuarios));

    SeccionReporteCaja movimientos;
    movimientos.titulo = QStringLiteral("Movimientos de efectivo");
    movimientos.encabezados = {QStringLiteral("Hora"), QStringLiteral("Tipo"), QStringLiteral("Motivo"),
                               QStringLiteral("Usuario"), QStringLiteral("Monto")};
    movimientos.pesos = {1.6, 1.6, 4, 2.4, 2.4};
    // Columns 0 to 3 are text; only "Monto" is flushed right.
    movimientos.primera_derecha = 4;
    for (const MovimientoCaja& m : r.movimientos) {
        // Only the time of day is printed; a stored text that does not parse goes out whole.
        const QDateTime momento = QDateTime::fromString(m.fecha_hora, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QString quien = m.usuario;
        if (!m.autorizado_por.isEmpty()) quien += QStringLiteral(" (autorizó %1)").arg(m.autorizado_por);
        // Decides both the word and the sign: a withdrawal with monto 5000 is formatted as -5000,
        // a deposit as 5000.
        const bool retiro = m.tipo == TipoMovimiento::Retiro;
        movimientos.filas.push_back(
            {momento.isValid() ? momento.toString(QStringLiteral("HH:mm:ss")) : m.fecha_hora,
             retiro ? QStringLiteral("Retiro") : QStringLiteral("Ingreso"), m.motivo, quien,
             importe(retiro ? -m.monto : m.monto)});
    }
    if (movimientos.filas.empty())
        movimientos.filas.push_back(
            {QString(), QString(), QStringLiteral("Sin movimientos"), QString(), QString()});
    c.secciones.push_back(std::move(movimientos));

    SeccionReporteCaja caja = lista(r.medio_caja.isEmpty() ? QStringLiteral("Efectivo en caja")
                                                           : QStringLiteral("%1 en caja").arg(r.medio_caja));
    // Change, withdrawals and refunds are negated so the column reads as a running sum. The
    // expected amount comes from the report and is not added up here.
    caja.filas = {{QStringLiteral("Fondo inicial"), importe(r.fondo)},
                  {QStringLiteral("Efectivo recibido"), importe(r.efectivo_recibido)},
                  {QStringLiteral("Vuelto entregado"), importe(-r.vuelto)},
                  {QStringLiteral("Ingresos"), importe(r.ingresos)},
                  {QStringLiteral("Retiros"), importe(-r.retiros)},
                  {QStringLiteral("Devoluciones"), importe(-r.devoluciones_efectivo)},
                  {QStringLiteral("Esperado"), importe(r.efectivo_esperado)}};
    // Row 6 is "Esperado". A row added above it would shift this position and the 8 used below.
    caja.filas_destacadas = {6};
    // The count rows need a closing report and both optional values, which are dereferenced just
    // below.
    if (cierre && r.efectivo_contado && r.diferencia_efectivo) {
        caja.filas.push_back({QStringLiteral("Contado"), importe(*r.efectivo_contado)});
        caja.filas.push_back(
            {QStringLiteral("Diferencia"), diferencia_con_sentido(*r.diferencia_efectivo, formato)});
        // Seven rows occupy 0 to 6 and "Contado" takes 7, so "Diferencia" is 8.
        caja.filas_destacadas.push_back(8);
    }
    c.secciones.push_back(std::move(caja));

    SeccionReporteCaja cuadre;
    cuadre.titulo =
        cierre ? QStringLiteral("Cuadre por medio de pago") : QStringLiteral("Esperado por medio de pago");
    // The headings, the weights and the rows pushed below must agree in number: four columns for a
    // closing, two for a reading.
    if (cierre) {
        cuadre.encabezados = {QStringLiteral("Medio"), QStringLiteral("Esperado"), QStringLiteral("Contado"),
                              QStringLiteral("Diferencia")};
        cuadre.pesos = {3, 2.5, 2.5, 3};
    } else {
        cuadre.encabezados = {QStringLiteral("Medio"), QStringLiteral("Esperado")};
        cuadre.pesos = {3, 2};
    }
    for (const FilaMedioCaja& f : r.medios) {
        if (!medio_con_movimiento(r, f)) continue;
        // A method that was not counted gets blank cells, which keeps it distinct from one counted
        // at zero.
        if (cierre)
            cuadre.filas.push_back({f.medio, importe(f.esperado), f.contado ? importe(*f.contado) : QString(),
                                    f.diferencia ? importe(*f.diferencia) : QString()});
        else
            cuadre.filas.push_back({f.medio, importe(f.esperado)});
    }
    if (cierre && r.diferencia_total) {
        cuadre.filas.push_back({QStringLiteral("Diferencia total"), QString(), QString(),
                                diferencia_con_sentido(*r.diferencia_total, formato)});
        // Taken after the push, since the number of methods varies: with three of them the total
        // sits at position 3.
        cuadre.filas_destacadas = {static_cast<int>(cuadre.filas.size()) - 1};
    }
    c.secciones.push_back(std::move(cuadre));
    return c;
}

namespace {

// Flattens a wide section into two columns. Each source row becomes a heading line with its first
// cell, then one line per remaining non-empty cell, with the column's name on the left. A payment
// method with four filled figures therefore takes five lines.
pdf::Tabla seccion_en_lista(const SeccionReporteCaja& s, double ancho, double puntos, double relleno) {
    std::vector<std::vector<pdf::ContenidoCelda>> filas;
    // Positions in the flattened table, not in s.filas. The headings also bound the boxes drawn
    // below: with headings at 0 and 5 the first box covers rows 0 to 4, and the last one runs to
    // -1, the table's end.
    std::vector<int> cabezas, destacadas;
    for (size_t i = 0; i < s.filas.size(); ++i) {
        const QStringList& f = s.filas[i];
        const bool destacada = std::find(s.filas_destacadas.begin(), s.filas_destacadas.end(),
                                         static_cast<int>(i)) != s.filas_destacadas.end();
        // Recorded before the push, when the size is still the index the heading is about to take.
        cabezas.push_back(static_cast<int>(filas.size()));
        if (destacada) destacadas.push_back(static_cast<int>(filas.size()));
        // value() gives an empty string for a cell the row lacks, so short rows need no check.
        filas.push_back({f.value(0), QString()});
        for (qsizetype c = 1; c < s.encabezados.size(); ++c) {
            // An empty cell (nothing counted for a method) says nothing on a roll.
            if (f.value(c).isEmpty()) continue;
            // Highlighting one source row makes its entire group bold, not just the heading.
            if (destacada) destacadas.push_back(static_cast<int>(filas.size()));
            filas.push_back({s.encabezados[c], f.value(c)});
        }
    }
    pdf::Tabla tabla({ancho * 0.5, ancho * 0.5}, std::move(filas));
    // The general style covers the whole table first; the later calls change only alignment,
    // background and weight on parts of it.
    tabla.estilo(0, 0, -1, -1, [&](EstiloCelda& e) {
        e.puntos = puntos;
        e.relleno_izq = e.relleno_der = relleno;
        e.relleno_sup = e.relleno_inf = 1;
    });
    tabla.estilo(1, 0, 1, -1, [](EstiloCelda& e) { e.alineacion = Qt::AlignRight; });
    for (int f : cabezas)
        tabla.estilo(0, f, -1, f, [](EstiloCelda& e) {
            e.fondo = HUMO_BLANCO;
            e.negrita = true;
        });
    for (int f : destacadas) tabla.estilo(0, f, -1, f, [](EstiloCelda& e) { e.negrita = true; });
    // A box round each row's group, and the section's round them all.
    for (size_t i = 0; i < cabezas.size(); ++i)
        tabla.linea(TipoLinea::Caja, 0.25, GRIS_DOCUMENTO, 0, cabezas[i], -1,
                    i + 1 < cabezas.size() ? cabezas[i + 1] - 1 : -1);
    tabla.linea(TipoLinea::Caja, 0.5, GRIS_DOCUMENTO);
    return tabla;
}

}  // namespace

// Serves both A4 and rolls by choosing from the usable width: below 12 cm letters and gaps shrink,
// and below 6 cm sections with three or more headings are flattened by seccion_en_lista.
DocumentoPreparado preparar_reporte_caja(const ContenidoReporteCaja& c, const pdf::FormatoPagina& pagina) {
    DocumentoPreparado doc;
    doc.formato = pagina;
    // The margin counts on both sides: a 21 cm page with margins of 2 cm leaves 17 cm.
    const double ancho = pagina.ancho - 2 * pagina.margen;
    // Letters shrink on a narrow roll; an A4 page keeps the documents' body size.
    const bool estrecho = ancho < pdf::cm(12);
    const double puntos = estrecho ? 7.5 : 10;
    const double relleno = estrecho ? 2 : 5;
    auto& b = doc.bloques;

    b.push_back(banda_titulo(
        pdf::parrafo(c.titulo, pdf::estilo(estrecho ? 12 : 16, true, Qt::white, Qt::AlignHCenter)), ancho,
        estrecho ? pdf::cm(0.8) : pdf::cm(1.2)));
    b.push_back(pdf::Espacio{estrecho ? 4.0 : 8.0});
    pdf::Parrafo negocio;
    negocio.estilo = pdf::estilo(puntos + 1, false, Qt::black, Qt::AlignHCenter);
    negocio.lineas = {{c.negocio, true}, {QStringLiteral("RUC: ") + c.ruc, false}};
    b.push_back(negocio);

    // Blocks made whole before they go in: GCC 12 sees a converted temporary as uninitialised.
    const pdf::Bloque entre_secciones = pdf::Espacio{estrecho ? 4.0 : 10.0};
    for (const SeccionReporteCaja& s : c.secciones) {
        b.push_back(entre_secciones);
        pdf::EstiloTexto estilo_titulo = pdf::estilo(puntos + 1, true, AZUL_DOCUMENTO);
        estilo_titulo.espacio_despues = estrecho ? 1 : 3;
        b.emplace_back(std::in_place_type<pdf::Parrafo>, pdf::parrafo(s.titulo, estilo_titulo));

        // A table of several amounts a row does not fit a 58 mm roll: each row goes down instead, its
        // first cell as a heading and every other one beside its column's name.
        if (ancho < pdf::cm(6) && s.encabezados.size() >= 3) {
            // The flattened table replaces the column layout, so the rest of the loop body is
            // skipped.
            b.push_back(seccion_en_lista(s, ancho, puntos, relleno));
            continue;
        }
        // Dividing by the sum makes the columns fill the width whatever the weights add up to: 3
        // and 2 over 17 cm give 10.2 and 6.8.
        const double suma = std::accumulate(s.pesos.begin(), s.pesos.end(), 0.0);
        std::vector<double> anchos;
        for (double p : s.pesos) anchos.push_back(ancho * p / suma);
        const int columnas = static_cast<int>(anchos.size());
        std::vector<std::vector<pdf::ContenidoCelda>> filas;
        if (!s.encabezados.isEmpty())
            filas.push_back(std::vector<pdf::ContenidoCelda>(s.encabezados.begin(), s.encabezados.end()));
        for (const QStringList& f : s.filas) {
            std::vector<pdf::ContenidoCelda> fila(f.begin(), f.end());
            // Pads a short row and cuts a long one, so each has one cell per weight. The heading
            // row is not adjusted, so encabezados must already match pesos.
            fila.resize(static_cast<size_t>(columnas), QString());
            filas.push_back(std::move(fila));
        }
        // Doubles as the row offset: highlighted position 1 is table row 2 under a heading and row
        // 1 without one.
        const int encabezado = s.encabezados.isEmpty() ? 0 : 1;
        pdf::Tabla tabla(anchos, std::move(filas));
        tabla.estilo(0, 0, -1, -1, [&](EstiloCelda& e) {
            e.puntos = puntos;
            e.relleno_izq = e.relleno_der = relleno;
            e.relleno_sup = e.relleno_inf = estrecho ? 1 : 2.5;
        });
        // A first right-aligned column past the last one means the section has no amounts, and the
        // range would start outside the table.
        if (s.primera_derecha < columnas)
            tabla.estilo(s.primera_derecha, 0, -1, -1, [](EstiloCelda& e) { e.alineacion = Qt::AlignRight; });
        if (encabezado)
            tabla.estilo(0, 0, -1, 0, [](EstiloCelda& e) {
                e.fondo = HUMO_BLANCO;
                e.negrita = true;
            });
        for (int f : s.filas_destacadas)
            tabla.estilo(0, f + encabezado, -1, f + encabezado, [](EstiloCelda& e) { e.negrita = true; });
        tabla.linea(TipoLinea::Caja, 0.5, GRIS_DOCUMENTO).linea(TipoLinea::Interior, 0.25, GRIS_DOCUMENTO);
        b.push_back(std::move(tabla));
    }
    return doc;
}

// The height is fitted last because it depends on the blocks already being in place.
DocumentoPreparado preparar_reporte_caja_ticket(const ContenidoReporteCaja& c, AnchoPapel papel) {
    DocumentoPreparado doc = preparar_reporte_caja(c, formato_ticket(papel));
    ajustar_alto_al_contenido(doc);
    return doc;
}

// Sections without headings become "label: value" lines; the others become padded columns, with a
// blank line and a title in capitals before each section.
QString texto_reporte_caja(const ContenidoReporteCaja& c) {
    QStringList lineas{c.titulo, c.negocio, QStringLiteral("RUC: ") + c.ruc};
    for (const SeccionReporteCaja& s : c.secciones) {
        lineas << QString() << s.titulo.toUpper();
        std::vector<QStringList> filas;
        // The heading goes in as an ordinary row, so its words count towards the column widths
        // too.
        if (!s.encabezados.isEmpty()) filas.push_back(s.encabezados);
        filas.insert(filas.end(), s.filas.begin(), s.filas.end());
        if (s.encabezados.isEmpty()) {
            for (const QStringList& f : filas) lineas << f.value(0) + QStringLiteral(": ") + f.value(1);
            continue;
        }
        // Columns as wide as their longest cell, amounts flush right, for a fixed-width font.
        std::vector<qsizetype> anchos(static_cast<size_t>(s.encabezados.size()), 0);
        // Cells beyond the last heading are ignored, here and when printing. With "Pagos" over
        // "12" the column is 5 wide and the number gets three spaces in front.
        for (const QStringList& f : filas)
            for (qsizetype i = 0; i < f.size() && i < static_cast<qsizetype>(anchos.size()); ++i)
                anchos[static_cast<size_t>(i)] = std::max(anchos[static_cast<size_t>(i)], f[i].size());
        for (const QStringList& f : filas) {
            QStringList celdas;
            for (size_t i = 0; i < anchos.size(); ++i) {
                const QString celda = f.value(static_cast<qsizetype>(i));
                const int ancho = static_cast<int>(anchos[i]);
                celdas << (static_cast<int>(i) >= s.primera_derecha ? celda.rightJustified(ancho)
                                                                    : celda.leftJustified(ancho));
            }
            lineas << celdas.join(QStringLiteral("  ")).trimmed();
        }
    }
    return lineas.join(QLatin1Char('\n'));
}

// A closing is named by its number and till, a reading by its till and the moment to the second.
// momento is used only for a reading.
QString nombre_reporte_caja(const ReporteCaja& reporte, bool cierre, const QDateTime& momento) {
    QString caja = reporte.sesion.caja;
    // Works on a copy, replacing control characters and those Windows does not allow in file
    // names: "Caja 1/2" becomes "Caja 1_2".
    for (QChar& ch : caja)
        if (ch < QChar(0x20) || QStringLiteral("\\/:*?\"<>|").contains(ch)) ch = QLatin1Char('_');
    // Trimmed before the empty test below, so a name of spaces alone also ends up as "caja".
    caja = caja.trimmed();
    // A name of dots alone would be a folder's.
    if (caja.isEmpty() || caja.count(QLatin1Char('.')) == caja.size()) caja = QStringLiteral("caja");
    if (cierre) return QStringLiteral("%1_%2.pdf").arg(reporte.sesion.texto_z(), caja);
    return QStringLiteral("X_%1_%2.pdf").arg(caja, momento.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

QString texto_reporte_caja(const ReporteCaja& reporte, bool cierre) {
    const DatosNegocio datos = leer_datos_negocio();
    // The content is built by the same function the PDFs use, so the text cannot differ from them
    // in its figures.
    return texto_reporte_caja(
        contenido_reporte_caja(reporte, cierre, datos.config, datos.formato, sistema().ahora()));
}

QString escribir_reporte_caja(const ReporteCaja& reporte, bool cierre) {
    const DatosNegocio datos = leer_datos_negocio();
    // Read once and used for both the content and the name, so a reading's printed time agrees
    // with its file name.
    const QDateTime ahora = sistema().ahora();
    const DocumentoPreparado doc =
        preparar_reporte_caja(contenido_reporte_caja(reporte, cierre, datos.config, datos.formato, ahora),
                              pdf::FormatoPagina{pdf::ANCHO_A4, pdf::ALTO_A4, pdf::cm(2)});
    QString ruta = QDir(carpeta_documento(QStringLiteral("cierres")))
                       .absoluteFilePath(nombre_reporte_caja(reporte, cierre, ahora));
    // A Z is the same report each time it is written; two X readings of one second both stay.
    if (!cierre) ruta = generar_nombre_archivo_unico(ruta);
    // A closing keeps its plain name, so writing it again targets the same path.
    escribir_documento(doc, ruta);
    return ruta;
}

// The roll version of the function above: same content, laid out for the paper's width and saved
// under a name that tells the width.
QString escribir_reporte_caja(const ReporteCaja& reporte, bool cierre, AnchoPapel papel) {
    const DatosNegocio datos = leer_datos_negocio();
    const QDateTime ahora = sistema().ahora();
    const DocumentoPreparado doc = preparar_reporte_caja_ticket(
        contenido_reporte_caja(reporte, cierre, datos.config, datos.formato, ahora), papel);
    QString nombre = nombre_reporte_caja(reporte, cierre, ahora);
    // The name ends in ".pdf", so four from the end is just before the extension: "caja.pdf"
    // becomes "caja_58mm.pdf". The suffix keeps a roll from taking the path of the A4 file or of
    // the other width.
    nombre.insert(nombre.size() - 4,
                  papel == AnchoPapel::Mm58 ? QStringLiteral("_58mm") : QStringLiteral("_80mm"));
    QString ruta = QDir(carpeta_documento(QStringLiteral("cierres"))).absoluteFilePath(nombre);
    // Runs after the suffix is in, so the name tested for uniqueness is the one that gets written.
    if (!cierre) ruta = generar_nombre_archivo_unico(ruta);
    escribir_documento(doc, ruta);
    return ruta;
}
