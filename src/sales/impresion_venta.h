#pragma once
// A sale's document printed as this till's settings say, after the sale is stored: on its paper
// (the ticket's layout on a roll, the A4 document on A4) through the system's driver or as raw
// ESC/POS bytes, and the cash drawer opened after a cash sale when configured. A printer that
// fails never touches the stored sale: the caller shows the reason and offers to print again.

#include <functional>
#include <optional>

#include "documents/ajustes_impresion.h"
#include "documents/comprobante_comun.h"
#include "documents/ticket.h"
#include "sales/pagos.h"

// The facts of a just-finalised sale's document.
DatosTicket datos_ticket_venta(bool factura, const QString& numero, const QString& fecha,
                               const QString& cliente, const QString& ruc, const QString& direccion,
                               const LineasDocumento& lineas, double total,
                               const std::optional<Cobro>& cobro);

// Paid in cash: a cash payment, or no payments at all (a shop without the till's control sells
// for cash).
bool pagada_en_efectivo(const DatosTicket& datos);

// A "COPIA" mark above an A4 document's blocks.
void marcar_copia(DocumentoPreparado& documento);

// Prints `datos` per `ajustes`; `preparar_a4` gives the A4 document when the paper is A4. The
// drawer is kicked when `ajustes.abrir_cajon` and the sale was paid in cash (never on a copy).
// Throws ErrorImpresion naming the printer and the reason.
void imprimir_comprobante(const DatosTicket& datos, const DatosNegocio& negocio,
                          const AjustesImpresion& ajustes,
                          const std::function<DocumentoPreparado()>& preparar_a4);

// The A4 document of a sale, as its PDF is written.
DocumentoPreparado preparar_a4_venta(bool factura, const QString& numero, const QString& cliente,
                                     const QString& ruc, const QString& direccion,
                                     const LineasDocumento& lineas, double total,
                                     const QString& fecha = QString());

// The same, for a handler: the Spanish message to show, or nothing when it printed.
std::optional<QString> imprimir_o_motivo(const DatosTicket& datos, const DatosNegocio& negocio,
                                         const AjustesImpresion& ajustes,
                                         const std::function<DocumentoPreparado()>& preparar_a4);

// ---- for the windows ----
class QWidget;
// This till's settings; when they cannot be read, the described behaviour (open the PDF), said once.
AjustesImpresion ajustes_impresion_de_la_caja(QWidget* padre);
// Prints when the settings say so; on a failure tells the cashier which printer and why, that the
// sale is stored, and offers to try again. True when printed (or nothing was to be printed).
bool imprimir_con_reintento(QWidget* padre, const AjustesImpresion& ajustes, const DatosTicket& datos,
                            const std::function<DocumentoPreparado()>& preparar_a4);
// "Reimprimir": the document of the sale `id_linea` belongs to, marked "COPIA", on the configured
// printer, or as a PDF opened in the viewer when the till does not print.
void reimprimir_linea(QWidget* padre, std::optional<qint64> id_linea);
