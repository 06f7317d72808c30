#pragma once
// The credit note on A4, laid out like the receipt: the document it corrects, what came back,
// why, and how the money was returned.

#include <QString>

#include "documents/comprobante_comun.h"
#include "documents/ticket.h"
#include "sales/devoluciones.h"

// "dd/mm/yyyy HH:MM" for a stored "yyyy-MM-dd HH:mm:ss", "dd/mm/yyyy" for a stored day alone;
// other text as it is.
QString fecha_para_documento(const QString& almacenada);

DocumentoPreparado preparar_nota_credito(const NotaCredito& nota, const DatosNegocio& datos);
// Writes notas_credito/nota_credito_{numero}.pdf and returns its path; throws on any failure.
QString generar_nota_credito_pdf(const NotaCredito& nota);

// The note's facts for the receipt printer's layout (preparar_ticket, ClaseDocumento::NotaCredito).
DatosTicket datos_ticket_nota(const NotaCredito& nota);
