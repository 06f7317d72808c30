#pragma once

#include <QString>

#include "documents/comprobante_comun.h"

// The receipt's blocks for a sale, read with the current business data and clock.
DocumentoPreparado preparar_boleta(const QString& venta_id, const QString& cliente,
                                   const LineasDocumento& productos, double total, const QString& fecha = QString());
// Writes boletas/boleta_{venta_id}.pdf and returns its path; throws on any failure.
QString generar_boleta_pdf(const QString& venta_id, const QString& cliente, const LineasDocumento& productos,
                           double total);
