#pragma once
// The mark of a voided receipt or invoice, added to its prepared blocks: only a voided document
// carries it, so every other document is laid out exactly as before.

#include <QString>

#include "documents/comprobante_comun.h"

inline const QColor ROJO_ANULADO = QColor(QStringLiteral("#c62828"));

// A red "ANULADO" band under the document's header, with when it was voided ("dd/MM/yyyy HH:mm"),
// the sale's day and the reason.
void marcar_anulado(DocumentoPreparado& documento, double ancho, const QString& fecha_hora_anulacion,
                    const QString& fecha_venta, const QString& motivo);
