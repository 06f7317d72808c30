#pragma once
// Printing through the system's driver (Qt Print Support): the printers the system offers, and a
// laid-out document painted straight onto one of them, with no viewer.

#include <QPageSize>
#include <QStringList>
#include <optional>

#include "documents/documento_pdf.h"

// The names of the system's printers; empty when there are none or the build has no Qt Print Support.
QStringList impresoras_del_sistema();

// The page size a driver offers for paper `ancho` points wide holding `alto` points: the shortest
// of `ofrecidas` within 2 mm of the width that is long enough; none when no size fits.
std::optional<QPageSize> tamano_para_rollo(const QList<QPageSize>& ofrecidas, double ancho, double alto);

// Paints the document on `impresora` (empty: the default printer), `copias` copies, as job
// `documento`. Throws ErrorImpresion naming the printer and the reason.
void imprimir_con_controlador(const pdf::Maquetacion& maquetacion, const pdf::FormatoPagina& formato,
                              const QString& impresora, int copias, const QString& documento);

// The drawer's kick sent as raw bytes to the same queue, for a driver that cannot send it itself
// (CUPS: a job with -o raw; Windows: a RAW job). Throws ErrorImpresion.
void abrir_cajon_por_cola(const QString& impresora);
