/*
 * Declares the sale invoice as blocks in memory and as a PDF file, the second built from the
 * first.
 */
#pragma once

#include <QString>

#include "documents/comprobante_comun.h"

// Builds the invoice without saving it; total is not summed from productos.
DocumentoPreparado preparar_factura(const QString& venta_id, const QString& cliente, const QString& ruc,
                                    const QString& direccion, const LineasDocumento& productos, double total,
                                    const QString& fecha = QString());
// Writes facturas/factura_{venta_id}.pdf and returns its path; throws on any failure.
QString generar_factura_pdf(const QString& venta_id, const QString& cliente, const QString& ruc,
                            const QString& direccion, const LineasDocumento& productos, double total);
