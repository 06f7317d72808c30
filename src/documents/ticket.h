#pragma once
// A sale's document on a receipt printer's roll (80 or 58 mm paper). The facts of the document are
// gathered once (DatosTicket); the PDF page, the printer's page and the raw ESC/POS bytes are all
// drawn from them, so what the customer gets is the same whichever way it is printed.

#include <QImage>
#include <QString>
#include <optional>
#include <vector>

#include "documents/comprobante_comun.h"
#include "documents/linea_documento.h"
#include "sales/pagos.h"
#include "store/impuestos.h"

enum class AnchoPapel { Mm80, Mm58 };

// Paper width and the printable width a receipt printer gives on it, in millimetres.
double ancho_papel_mm(AnchoPapel papel);
double ancho_imprimible_mm(AnchoPapel papel);

enum class ClaseDocumento { Boleta, Factura, NotaCredito };

// The tax shown on a document when prices include it: base + impuesto == total to the cent.
struct ImpuestoDocumento {
    QString nombre;     // "IGV", "IVA"
    double tasa = 0;    // percent, e.g. 18
    Centimos base = 0;  // in hundredths of the currency unit, as store/dinero
    Centimos impuesto = 0;
};

struct DatosTicket {
    ClaseDocumento clase = ClaseDocumento::Boleta;
    QString numero;  // "B001-00000012"
    QString fecha;   // "dd/mm/yyyy HH:MM", as the A4 documents print it
    QString cliente;
    QString ruc;        // invoices
    QString direccion;  // invoices
    LineasDocumento lineas;
    double total = 0;
    // The payments stored with the sale; none for a sale finalised without the till's control.
    std::vector<Pago> pagos;
    Centimos vuelto = 0;
    std::optional<ImpuestoDocumento> impuesto;
    // A credit note names the document it corrects and why.
    QString numero_referido;
    QString fecha_referida;
    QString motivo;
    bool copia = false;    // printed again: marked "COPIA"
    bool anulado = false;  // a voided document: marked "ANULADO"
};

// The ticket's blocks on a page `ancho_papel_mm` wide whose height is exactly its content's.
DocumentoPreparado preparar_ticket(const DatosTicket& datos, const DatosNegocio& negocio, AnchoPapel papel);
// Writes the ticket as a PDF at `ruta`; throws on failure.
void escribir_ticket(const DatosTicket& datos, const DatosNegocio& negocio, AnchoPapel papel,
                     const QString& ruta);

// ---- the pieces it is made of ----

inline constexpr double PUNTOS_POR_MM = 72.0 / 25.4;
// Receipt printers print 8 dots a millimetre (203 dpi).
inline constexpr int PUNTOS_IMPRESORA_POR_MM = 8;
// The tallest page a PDF may have (200 inches); a ticket longer than that goes on to more pages.
inline constexpr double ALTO_MAXIMO_PAGINA = 14400;
// The logo's greatest height on a ticket.
inline constexpr double ALTO_MAXIMO_LOGO_MM = 30;

// The page of a ticket: the paper's width, margins that leave the printable width, and the tallest
// height (set to the content's once laid out).
pdf::FormatoPagina formato_ticket(AnchoPapel papel);
// Lays `documento` out on its page and sets the page's height to its content's (plus the bottom
// margin), so that laying it out again gives the same single page; a content taller than a PDF page
// keeps pages of ALTO_MAXIMO_PAGINA. Returns the layout.
pdf::Maquetacion ajustar_alto_al_contenido(DocumentoPreparado& documento);

// The logo for a thermal head: laid on white, scaled to fit the printable width and
// ALTO_MAXIMO_LOGO_MM at the printer's dots, dithered to one bit per dot with an ordered pattern (a
// flat colour becomes a regular screen that deflates to a tenth of what error diffusion's noise
// does, and prints as evenly); its width is a whole number of bytes (padded with white), as raster
// printing wants it.
QImage logo_ticket(const QImage& imagen, AnchoPapel papel);

// The tax of a document whose total includes it, when the shop shows it; nullopt otherwise.
std::optional<ImpuestoDocumento> impuesto_documento(const AjustesImpuesto& ajustes, double total,
                                                    const FormatoMoneda& formato);
// "IGV (18 %)"
QString etiqueta_impuesto(const ImpuestoDocumento& impuesto, const FormatoMoneda& formato);
