#pragma once
// A sale's document on a receipt printer's roll (80 or 58 mm paper). The facts of the document are
// gathered once (DatosTicket); the PDF page, the printer's page and the raw ESC/POS bytes are all
// drawn from them, so what the customer gets is the same whichever way it is printed.

#include <QString>
#include <optional>
#include <vector>

#include "documents/comprobante_comun.h"
#include "documents/linea_documento.h"
#include "sales/pagos.h"

enum class AnchoPapel { Mm80, Mm58 };

// Paper width and the printable width a receipt printer gives on it, in millimetres.
double ancho_papel_mm(AnchoPapel papel);
double ancho_imprimible_mm(AnchoPapel papel);

enum class ClaseDocumento { Boleta, Factura, NotaCredito };

// The tax shown on a document when prices include it: base + impuesto == total to the cent.
struct ImpuestoDocumento {
    QString nombre;         // "IGV", "IVA"
    double tasa = 0;        // percent, e.g. 18
    Centimos base = 0;      // in hundredths of the currency unit, as store/dinero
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
