/*
 * Builds the blocks that sales documents share and turns a finished set of them into a PDF on
 * disk. The shop's data and currency format are read first and handed to the builders, which
 * return tables and paragraphs or append them to the caller's list in print order. That list and
 * its page then go to the writer, which needs a path whose folder already exists; building the
 * path creates it. No state is kept here between calls.
 */
#include "documents/comprobante_comun.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "documents/logo_documento.h"
#include "documents/pdf_estandar.h"
#include "store/almacen.h"
#include "store/archivos.h"
#include "ui/sistema.h"

DatosNegocio leer_datos_negocio() {
    DatosNegocio datos;
    datos.config = cargar_configuracion();
    datos.formato = obtener_formato_moneda(datos.config.pais);
    return datos;
}

QString fecha_hora_documento() { return sistema().ahora().toString(QStringLiteral("dd/MM/yyyy HH:mm")); }

// The row height is fixed at `alto`, so a longer title does not make the band grow. The text's
// size and colour come from the style of `titulo`, not from the cell.
pdf::Tabla banda_titulo(const pdf::Parrafo& titulo, double ancho, double alto) {
    pdf::Tabla banda({ancho}, {{titulo}}, {alto});
    banda.estilo(0, 0, -1, -1, [](pdf::EstiloCelda& e) {
        e.fondo = AZUL_DOCUMENTO;
        e.alineacion = Qt::AlignHCenter;
        e.vertical = Qt::AlignVCenter;
    });
    return banda;
}

std::shared_ptr<const LogoDocumento> logo_del_negocio(const ConfiguracionNegocio& config) {
    // A path made only of blanks counts as no logo.
    const QString ruta_logo = config.logo.trimmed();
    if (ruta_logo.isEmpty()) return nullptr;
    // On a server the shop's picture comes from there, whichever till chose it.
    std::shared_ptr<const LogoDocumento> leido;
    if (almacen_en_servidor()) leido = logo_documento_servidor(config.logo, LADO_LOGO, LADO_LOGO);
    // Also the fallback when the server gives no picture. A folder or a missing file leaves the
    // result null, which callers must check.
    if (!leido && QFileInfo(ruta_logo).isFile()) leido = logo_documento(ruta_logo, LADO_LOGO, LADO_LOGO);
    return leido;
}

pdf::Tabla bloque_negocio(const ConfiguracionNegocio& config, double ancho_logo, double ancho_datos) {
    pdf::ContenidoCelda logo;
    // The cell has no background: the logo prints on the white page.
    if (const auto leido = logo_del_negocio(config))
        logo = pdf::Imagen{leido->imagen, LADO_LOGO, LADO_LOGO, leido->codificada};
    pdf::Parrafo datos;
    // An empty field still takes its line, so the block keeps its height when, say, the address is
    // blank.
    datos.lineas = {{config.nombre_negocio, true},
                    {QStringLiteral("RUC: ") + config.ruc, false},
                    {config.direccion, false},
                    {QStringLiteral("Tel: ") + config.telefono, false}};
    // The logo column keeps its width even without a logo, so the business data does not shift
    // left.
    pdf::Tabla tabla({ancho_logo, ancho_datos}, {{logo, datos}});
    tabla.estilo(0, 0, -1, -1, [](pdf::EstiloCelda& e) { e.vertical = Qt::AlignVCenter; });
    return tabla;
}

void agregar_encabezado(std::vector<pdf::Bloque>& bloques, pdf::Tabla banda,
                        const ConfiguracionNegocio& config, double ancho) {
    const pdf::Espacio espacio{12};
    bloques.push_back(std::move(banda));
    bloques.push_back(espacio);
    // `ancho` must exceed 4 cm: a 17 cm frame leaves 13 cm for the data.
    bloques.push_back(bloque_negocio(config, pdf::cm(4), ancho - pdf::cm(4)));
    bloques.push_back(espacio);
}

// Four cells, so the table needs four widths: Tabla cuts each row to its number of widths, and
// with two the date would vanish.
std::vector<pdf::ContenidoCelda> fila_numero(const QString& etiqueta, const QString& numero) {
    return {etiqueta, numero, QStringLiteral("Fecha:"), fecha_hora_documento()};
}

pdf::Parrafo linea_de_cierre(const ConfiguracionNegocio& config) {
    return pdf::parrafo(QStringLiteral("Gracias por su compra — ") + config.nombre_negocio,
                        pdf::estilo(9, false, GRIS_DOCUMENTO, Qt::AlignHCenter));
}

// Expects four widths. With no products the table is just its heading row.
pdf::Tabla tabla_productos(const LineasDocumento& productos, const FormatoMoneda& formato,
                           std::vector<double> anchos) {
    std::vector<std::vector<pdf::ContenidoCelda>> filas;
    filas.reserve(productos.size() + 1);
    filas.push_back({QStringLiteral("Producto"), QStringLiteral("Cant."), QStringLiteral("Precio"),
                     QStringLiteral("Subtotal")});
    for (const LineaDocumento& linea : productos)
        filas.push_back({linea.producto, QString::number(linea.cantidad),
                         formatear_valor(linea.precio, formato), formatear_valor(linea.subtotal, formato)});
    return pdf::Tabla(std::move(anchos), std::move(filas));
}

pdf::Tabla tabla_total(double total, const FormatoMoneda& formato, std::vector<double> anchos,
                       double puntos) {
    pdf::Tabla tabla(std::move(anchos), {{QStringLiteral("TOTAL A PAGAR"), formatear_valor(total, formato)}});
    tabla.estilo(0, 0, -1, -1, [puntos](pdf::EstiloCelda& e) {
        e.negrita = true;
        e.puntos = puntos;
    });
    tabla.estilo(1, 0, 1, 0, [](pdf::EstiloCelda& e) { e.alineacion = Qt::AlignRight; });
    return tabla;
}

void agregar_cierre(std::vector<pdf::Bloque>& bloques, const ConfiguracionNegocio& config, double espacio) {
    bloques.emplace_back(std::in_place_type<pdf::Espacio>, espacio);
    bloques.emplace_back(std::in_place_type<pdf::Parrafo>, linea_de_cierre(config));
}

QString carpeta_documento(const QString& carpeta) {
    // Resolved at each call, so a change of working directory moves the output; a `carpeta` that
    // is already absolute is kept.
    const QString ruta = QDir::current().absoluteFilePath(carpeta);
    if (!crear_carpeta_propia(ruta))
        throw std::runtime_error(QStringLiteral("No se pudo crear la carpeta %1").arg(ruta).toStdString());
    return ruta;
}

// The parts are joined unchanged, so they must be valid in a file name: "factura" and "0012" give
// "factura_0012.pdf". Repeating a number gives the same path.
QString ruta_documento(const QString& carpeta, const QString& prefijo, const QString& numero) {
    return QDir(carpeta_documento(carpeta))
        .absoluteFilePath(prefijo + QLatin1Char('_') + numero + QStringLiteral(".pdf"));
}

void escribir_documento(const DocumentoPreparado& documento, const QString& ruta) {
    // Laid out once, before the fonts are chosen, so line and page breaks are the same with either
    // painter. A single text outside the standard fonts switches the whole document.
    const pdf::Maquetacion maquetacion = pdf::maquetar(documento.bloques, documento.formato);
    // A text the standard fonts have no glyphs for (emoji, Greek, CJK...) needs fonts in the file.
    if (pdf::cabe_en_fuentes_estandar(maquetacion))
        pdf::pintar_pdf_estandar(maquetacion, documento.formato, ruta);
    else
        pdf::pintar_pdf(maquetacion, documento.formato, ruta);
}
