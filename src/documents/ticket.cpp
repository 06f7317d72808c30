/*
 * Builds the receipt for a thermal roll and writes it as a PDF. bloques_ticket stacks the blocks
 * from the shop's data and the sale's facts, ajustar_alto_al_contenido lays them out on a page of
 * maximum height and then cuts the height to what they use, and the result goes to one of two PDF
 * writers, depending on its characters. Paper width decides the margins, the text sizes and the
 * logo's dots. Dithered logos are kept between receipts, one for each paper width, behind a lock.
 */
#include "documents/ticket.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "documents/logo_documento.h"
#include "documents/pdf_estandar.h"

using pdf::EstiloCelda;
using pdf::TipoLinea;

namespace {

// A thermal head prints black or nothing: every text and rule is black.
struct Medidas {
    // Text sizes in points, and the gap between blocks in the same unit.
    double cuerpo, titulo, total, separacion;
};

Medidas medidas_de(AnchoPapel papel) {
    if (papel == AnchoPapel::Mm58) return {7, 9, 10, 3};
    return {8, 10, 11, 4};
}

double ancho_util(const pdf::FormatoPagina& f) { return f.ancho - 2 * f.margen; }

pdf::Parrafo centrado(std::vector<pdf::TrozoParrafo> lineas, double puntos, bool negrita = false) {
    pdf::Parrafo p;
    p.estilo = pdf::estilo(puntos, negrita, Qt::black, Qt::AlignHCenter);
    p.lineas = std::move(lineas);
    return p;
}

// A rule across the width, with a little air above and below.
pdf::Tabla separador(double ancho, double aire) {
    // Two empty rows, each `aire` high, whose inner border is the rule. On 80 mm paper that makes
    // a block 8 points high with the line in the middle.
    pdf::Tabla t({ancho}, {{}, {}}, {aire, aire});
    t.linea(TipoLinea::Interior, 0.5, Qt::black);
    return t;
}

// Labels on the left, amounts on the right, no padding sideways so both meet the margins. The
// amounts' column is as wide as the widest of them (never more than half the roll), so a total stays
// on one line; a long label wraps instead.
pdf::Tabla filas_importe(double ancho, std::vector<std::vector<pdf::ContenidoCelda>> filas, double puntos,
                         bool negrita = false) {
    double ancho_importe = 0;
    for (const auto& fila : filas)
        if (const auto* importe = std::get_if<QString>(&fila.at(1)))
            ancho_importe = std::max(ancho_importe, pdf::ancho_texto(*importe, puntos, negrita));
    // The extra point absorbs rounding that could wrap the widest amount. Example: with 200 points
    // across and a widest amount of 40, the amounts get 41 and the labels 159; the cap would be
    // 100. Cells that do not hold a plain string are not measured.
    ancho_importe = std::min(ancho_importe + 1, ancho / 2);
    pdf::Tabla t({ancho - ancho_importe, ancho_importe}, std::move(filas));
    t.estilo(0, 0, -1, -1, [&](EstiloCelda& e) {
        e.puntos = puntos;
        e.negrita = negrita;
        e.relleno_izq = e.relleno_der = 0;
        e.relleno_sup = 0;
        e.relleno_inf = 1;
    });
    // Must follow the general style, which sets this padding to 0: it keeps a full label from
    // touching its amount.
    t.estilo(0, 0, 0, -1, [](EstiloCelda& e) { e.relleno_der = 2; });
    t.estilo(1, 0, 1, -1, [](EstiloCelda& e) { e.alineacion = Qt::AlignRight; });
    return t;
}

QString titulo_de(ClaseDocumento clase) {
    switch (clase) {
        case ClaseDocumento::Factura:
            return QStringLiteral("FACTURA DE VENTA");
        case ClaseDocumento::NotaCredito:
            return QStringLiteral("NOTA DE CRÉDITO");
        case ClaseDocumento::Boleta:
            break;
    }
    return QStringLiteral("BOLETA DE VENTA");
}

// The dithered logo of the shop for one paper width, made and deflated again only when the logo
// changes.
std::optional<pdf::Imagen> imagen_logo(const ConfiguracionNegocio& config, AnchoPapel papel) {
    // Null or empty logos give no block, so the receipt starts at the shop's name.
    const std::shared_ptr<const LogoDocumento> logo = logo_del_negocio(config);
    if (!logo || logo->imagen.isNull()) return std::nullopt;
    struct Guardado {
        // Weak, so the cache does not keep a replaced logo in memory. Comparing through it also
        // avoids taking a new logo at a reused address for the old one.
        std::weak_ptr<const LogoDocumento> origen;
        std::shared_ptr<const pdf::ImagenCodificada> codificada;
    };
    static std::mutex candado;
    static Guardado guardados[2];
    Guardado& g = guardados[papel == AnchoPapel::Mm58 ? 1 : 0];
    std::shared_ptr<const pdf::ImagenCodificada> codificada;
    {
        // Held while the picture is made, so two receipts printed at once do not both dither the
        // same logo; the second waits and takes the result.
        const std::lock_guard bloqueo(candado);
        if (g.origen.lock() != logo) {
            auto nueva = std::make_shared<pdf::ImagenCodificada>();
            nueva->imagen = logo_ticket(logo->imagen, papel);
            // A null picture is stored as well, so a logo that yields nothing is not tried again
            // for each receipt.
            if (!nueva->imagen.isNull()) nueva->flate = qCompress(pdf::filas_1_bit(nueva->imagen), 9).mid(4);
            g.codificada = std::move(nueva);
            g.origen = logo;
        }
        // Sharing ownership keeps this picture alive after the lock is released, even if another
        // thread then replaces the stored one.
        codificada = g.codificada;
    }
    const QImage& bits = codificada->imagen;
    if (bits.isNull()) return std::nullopt;
    // Gives each pixel the size of one printer dot. Any other size would resample the dither
    // pattern and blur it into uneven spots.
    const double por_punto = PUNTOS_POR_MM / PUNTOS_IMPRESORA_POR_MM;
    return pdf::Imagen{bits, bits.width() * por_punto, bits.height() * por_punto, codificada};
}

void agregar_negocio(std::vector<pdf::Bloque>& b, const ConfiguracionNegocio& config, AnchoPapel papel,
                     const Medidas& m) {
    if (auto logo = imagen_logo(config, papel)) {
        b.push_back(*logo);
        b.push_back(pdf::Espacio{m.separacion});
    }
    // The name is the one line here without a check, so the paragraph has at least one line.
    std::vector<pdf::TrozoParrafo> lineas{{config.nombre_negocio, true}};
    // A roll has no room to spare: a field the shop left empty takes no line.
    if (!config.ruc.trimmed().isEmpty()) lineas.push_back({QStringLiteral("RUC: ") + config.ruc, false});
    if (!config.direccion.trimmed().isEmpty()) lineas.push_back({config.direccion, false});
    if (!config.telefono.trimmed().isEmpty())
        lineas.push_back({QStringLiteral("Tel: ") + config.telefono, false});
    pdf::Parrafo p = centrado(std::move(lineas), m.cuerpo);
    b.push_back(std::move(p));
}

void agregar_linea_texto(std::vector<pdf::Bloque>& b, const QString& etiqueta, const QString& valor,
                         double puntos) {
    b.push_back(pdf::parrafo(etiqueta + valor, pdf::estilo(puntos, false)));
}

}  // namespace

double ancho_papel_mm(AnchoPapel papel) { return papel == AnchoPapel::Mm58 ? 58 : 80; }
double ancho_imprimible_mm(AnchoPapel papel) { return papel == AnchoPapel::Mm58 ? 48 : 72; }

pdf::FormatoPagina formato_ticket(AnchoPapel papel) {
    pdf::FormatoPagina f;
    f.ancho = ancho_papel_mm(papel) * PUNTOS_POR_MM;
    f.alto = ALTO_MAXIMO_PAGINA;
    // Half of what the head cannot reach goes on each side: (80 - 72) / 2 = 4 mm on the wide roll,
    // (58 - 48) / 2 = 5 mm on the narrow one.
    f.margen = (ancho_papel_mm(papel) - ancho_imprimible_mm(papel)) / 2 * PUNTOS_POR_MM;
    return f;
}

// Changes the document's height and returns the layout made before the cut. Boxes are measured
// from the top, so shortening the page does not move them and the layout remains usable.
pdf::Maquetacion ajustar_alto_al_contenido(DocumentoPreparado& documento) {
    documento.formato.alto = ALTO_MAXIMO_PAGINA;
    pdf::Maquetacion m = pdf::maquetar(documento.bloques, documento.formato);
    // A receipt too long for one page keeps the maximum height on all its pages.
    if (m.paginas.size() != 1) return m;
    // Starting at the margin means a page without elements still gets a height of two margins.
    double abajo = documento.formato.margen;
    for (const pdf::Elemento& e : m.paginas.front().elementos) {
        abajo = std::max(abajo, e.caja.bottom());
        // A cell can reach below its text because of padding, so its rectangle counts too, or the
        // cut would run through it.
        if (!e.celda.isNull()) abajo = std::max(abajo, e.celda.bottom());
    }
    double alto = abajo + documento.formato.margen;
    // The frame's bottom must not fall a rounding short of the last box, or laying it out again
    // would open a page for it.
    while (alto - documento.formato.margen < abajo) alto = std::nextafter(alto, ALTO_MAXIMO_PAGINA * 2);
    // The added bottom margin may pass the limit, so the height is capped again.
    documento.formato.alto = std::min(alto, ALTO_MAXIMO_PAGINA);
    return m;
}

QImage logo_ticket(const QImage& imagen, AnchoPapel papel) {
    if (imagen.isNull() || imagen.width() <= 0 || imagen.height() <= 0) return {};
    const double ancho_max = ancho_imprimible_mm(papel) * PUNTOS_IMPRESORA_POR_MM;
    const double alto_max = ALTO_MAXIMO_LOGO_MM * PUNTOS_IMPRESORA_POR_MM;
    // The smaller ratio keeps the whole logo within both limits without distorting it. It can
    // exceed 1, so a small logo is enlarged.
    const double escala = std::min(ancho_max / imagen.width(), alto_max / imagen.height());
    // Rounding a very thin logo could give 0 dots, which would make an empty image; the lower
    // bound keeps one.
    const int ancho =
        std::clamp(static_cast<int>(std::lround(imagen.width() * escala)), 1, static_cast<int>(ancho_max));
    const int alto =
        std::clamp(static_cast<int>(std::lround(imagen.height() * escala)), 1, static_cast<int>(alto_max));
    // Widens the canvas to whole bytes, so a row has no padding bits: 570 dots become 576, with
    // the logo 3 dots in from the left.
    const int ancho_bytes = (ancho + 7) / 8 * 8;
    QImage gris(ancho_bytes, alto, QImage::Format_RGB32);
    // A new QImage holds undefined pixels. White also becomes the ground under transparent parts,
    // which would print as black or noise otherwise.
    gris.fill(Qt::white);
    {
        QPainter pintor(&gris);
        pintor.setRenderHint(QPainter::SmoothPixmapTransform);
        pintor.drawImage(QRectF((ancho_bytes - ancho) / 2, 0, ancho, alto), imagen);
    }
    // Grey first, then ordered dithering, which renders tones as a regular pattern of black dots;
    // a plain threshold would lose them.
    return gris.convertToFormat(QImage::Format_Grayscale8)
        .convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::OrderedDither);
}

std::optional<ImpuestoDocumento> impuesto_documento(const AjustesImpuesto& ajustes, double total,
                                                    const FormatoMoneda& formato) {
    // No tax lines when prices do not include the tax or when the validation of the settings
    // returns something. A total that cannot be put in centimos ends the same way below.
    if (!ajustes.precios_incluyen || validar_ajustes_impuesto(ajustes)) return std::nullopt;
    const std::optional<Centimos> centimos = centimos_de_total(total, formato.decimales);
    if (!centimos) return std::nullopt;
    // Works back from a total that already contains the tax, so the split does not change what the
    // customer pays.
    const DesgloseImpuesto d = desglosar_impuesto(*centimos, ajustes.tasa, formato.decimales);
    return ImpuestoDocumento{ajustes.nombre.trimmed(), ajustes.tasa, d.base, d.impuesto};
}

QString etiqueta_impuesto(const ImpuestoDocumento& impuesto, const FormatoMoneda& formato) {
    // Both values go in through one arg call, so a tax name that contains "%2" is printed as
    // written instead of being filled in. The last % has no digit after it and stays as text.
    return QStringLiteral("%1 (%2 %)").arg(impuesto.nombre, texto_tasa(impuesto.tasa, formato));
}

namespace {

DocumentoPreparado bloques_ticket(const DatosTicket& datos, const DatosNegocio& negocio, AnchoPapel papel) {
    DocumentoPreparado doc;
    doc.formato = formato_ticket(papel);
    const double ancho = ancho_util(doc.formato);
    const Medidas m = medidas_de(papel);
    const FormatoMoneda& formato = negocio.formato;
    auto& b = doc.bloques;
    // Made once and copied into the list wherever needed, so the gaps and rules stay equal down
    // the receipt.
    const pdf::Bloque espacio = pdf::Espacio{m.separacion};
    const pdf::Bloque regla = separador(ancho, m.separacion);

    agregar_negocio(b, negocio.config, papel, m);
    b.push_back(regla);

    b.push_back(centrado({{titulo_de(datos.clase), true}}, m.titulo, true));
    b.push_back(centrado(
        {{QStringLiteral("Nº ") + datos.numero, true}, {QStringLiteral("Fecha: ") + datos.fecha, false}},
        m.cuerpo));
    // Independent marks: a copy of a cancelled document carries both.
    if (datos.anulado) b.push_back(centrado({{QStringLiteral("ANULADO"), true}}, m.total, true));
    if (datos.copia) b.push_back(centrado({{QStringLiteral("COPIA"), true}}, m.total, true));
    b.push_back(espacio);

    const QString cliente = datos.cliente.trimmed();
    // An invoice prints its three buyer fields even when they are empty; the other classes leave
    // out the ones without text to save paper.
    if (datos.clase == ClaseDocumento::Factura) {
        agregar_linea_texto(b, QStringLiteral("Razón Social: "), cliente, m.cuerpo);
        agregar_linea_texto(b, QStringLiteral("RUC: "), datos.ruc.trimmed(), m.cuerpo);
        agregar_linea_texto(b, QStringLiteral("Dirección: "), datos.direccion.trimmed(), m.cuerpo);
    } else {
        if (!cliente.isEmpty()) agregar_linea_texto(b, QStringLiteral("Cliente: "), cliente, m.cuerpo);
        if (!datos.ruc.trimmed().isEmpty())
            agregar_linea_texto(b, QStringLiteral("RUC: "), datos.ruc.trimmed(), m.cuerpo);
        if (!datos.direccion.trimmed().isEmpty())
            agregar_linea_texto(b, QStringLiteral("Dirección: "), datos.direccion.trimmed(), m.cuerpo);
    }
    if (datos.clase == ClaseDocumento::NotaCredito) {
        agregar_linea_texto(b, QStringLiteral("Documento que modifica: "), datos.numero_referido, m.cuerpo);
        if (!datos.fecha_referida.isEmpty())
            agregar_linea_texto(b, QStringLiteral("Fecha de emisión: "), datos.fecha_referida, m.cuerpo);
        agregar_linea_texto(b, QStringLiteral("Motivo: "), datos.motivo, m.cuerpo);
    }
    b.push_back(regla);

    // Each line: the whole name on as many rows as it needs, then quantity × price and the subtotal.
    for (const LineaDocumento& linea : datos.lineas) {
        b.push_back(pdf::parrafo(linea.producto, pdf::estilo(m.cuerpo, false)));
        // A one-row table for each product, so the amounts' column is sized line by line and a
        // long subtotal does not narrow the others.
        b.push_back(filas_importe(
            ancho,
            {{QStringLiteral("%1 × %2").arg(linea.cantidad).arg(formatear_valor(linea.precio, formato)),
              formatear_valor(linea.subtotal, formato)}},
            m.cuerpo));
    }
    b.push_back(regla);

    if (datos.impuesto) {
        const ImpuestoDocumento& i = *datos.impuesto;
        b.push_back(filas_importe(ancho,
                                  {{QStringLiteral("Base imponible"), formatear_importe(i.base, formato)},
                                   {etiqueta_impuesto(i, formato), formatear_importe(i.impuesto, formato)}},
                                  m.cuerpo));
    }
    b.push_back(filas_importe(
        ancho, {{QStringLiteral("TOTAL A PAGAR"), formatear_valor(datos.total, formato)}}, m.total, true));

    if (!datos.pagos.empty()) {
        b.push_back(espacio);
        std::vector<std::vector<pdf::ContenidoCelda>> filas;
        // Adds up `recibido`, while the rows show `monto`. Example: montos of 3000 and 2000 with
        // 3000 and 5000 received print 3000 and 2000, then 8000 as Recibido. The change comes from
        // the sale's data and is not worked out here.
        Centimos recibido = 0;
        for (const Pago& pago : datos.pagos) {
            QString medio = pago.medio;
            if (!pago.referencia.isEmpty()) medio += QStringLiteral(" (ref. %1)").arg(pago.referencia);
            filas.push_back({medio, formatear_importe(pago.monto, formato)});
            recibido += pago.recibido;
        }
        filas.push_back({QStringLiteral("Recibido"), formatear_importe(recibido, formato)});
        filas.push_back({QStringLiteral("Vuelto"), formatear_importe(datos.vuelto, formato)});
        b.push_back(filas_importe(ancho, std::move(filas), m.cuerpo));
    }

    b.push_back(regla);
    b.push_back(centrado(
        {{QStringLiteral("Gracias por su compra — ") + negocio.config.nombre_negocio, false}}, m.cuerpo));
    return doc;
}

}  // namespace

// Drops the returned layout and keeps the fitted height, for callers that lay the blocks out
// themselves.
DocumentoPreparado preparar_ticket(const DatosTicket& datos, const DatosNegocio& negocio, AnchoPapel papel) {
    DocumentoPreparado doc = bloques_ticket(datos, negocio, papel);
    ajustar_alto_al_contenido(doc);
    return doc;
}

void escribir_ticket(const DatosTicket& datos, const DatosNegocio& negocio, AnchoPapel papel,
                     const QString& ruta) {
    // The height must be fitted before writing, because both writers take the page size from
    // doc.formato.
    DocumentoPreparado doc = bloques_ticket(datos, negocio, papel);
    // Laid out once: the boxes on the tall page are those of the page cut to their height.
    const pdf::Maquetacion m = ajustar_alto_al_contenido(doc);
    // Text the standard fonts cannot show goes with embedded fonts, as on the A4 documents.
    if (pdf::cabe_en_fuentes_estandar(m))
        pdf::pintar_pdf_estandar(m, doc.formato, ruta);
    else
        pdf::pintar_pdf(m, doc.formato, ruta);
}
