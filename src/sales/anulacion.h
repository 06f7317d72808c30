#pragma once
// "Anular comprobante" without widgets: a whole receipt or invoice voided at once, with a reason.
// Its lines leave `ventas` (so the list, reports and charts no longer count them), their stock
// comes back, and their full values go to the operations log, all in one transaction. The number
// is never given again: numbering goes on from numeracion_comprobantes, which a void leaves alone.

#include <QString>
#include <optional>

#include "documents/linea_documento.h"

class Conexion;

inline constexpr qsizetype LARGO_MAXIMO_MOTIVO_ANULACION = 200;

struct ComprobanteAnulado {
    QString numero;
    QString tipo;   // "BOLETA" or "FACTURA", as stored
    QString fecha;  // the sale's day as stored ("yyyy-MM-dd")
    LineasDocumento lineas;
    double total = 0;
    QString motivo;
    QString fecha_hora;  // when it was voided
};

struct ResultadoAnulacion {
    std::optional<ComprobanteAnulado> anulado;
    QString error;  // Spanish, for the user, when refused; nothing was changed then
    bool ok() const { return anulado.has_value(); }
};

// May `usuario` void documents at all: the administrator, or a user with the flag "anular".
bool puede_anular(Conexion& db, const QString& usuario);

// Voids the document `numero` for `usuario` with `motivo` (required, trimmed). `hoy` is the till's
// day ("yyyy-MM-dd"): a document of an earlier day only the administrator may void. Refused, with
// nothing changed: no right, blank or too long reason, no such document, a sale without document,
// one already voided, and the loser of two tills voiding the same document at once (the winner's
// transaction holds the lines; the other finds them gone and the void on record). Throws on a
// database failure.
ResultadoAnulacion anular_comprobante(Conexion& db, const QString& numero, const QString& motivo,
                                      const QString& usuario, const QString& hoy);

// The voided document written again as a PDF marked "ANULADO" over its usual file
// (boletas/boleta_{numero}.pdf or facturas/factura_{numero}.pdf); returns the path. The customer's
// data is not stored with a sale, so the copy carries none. Throws on any failure.
QString generar_pdf_anulado(const ComprobanteAnulado& anulado);
