#pragma once
// A laid-out document painted onto any paged device (a printer, a PDF writer at any resolution),
// point for point as its PDF: the boxes are in points from the page's top-left corner.

#include <QPagedPaintDevice>
#include <QPainter>

#include "documents/documento_pdf.h"

namespace pdf {

// Paints every page through `pintor`, already begun on `dispositivo`, with a new page between
// them. The device's page must start at the paper's corner (a printer in full-page mode).
// Throws std::runtime_error when the device refuses a new page.
void pintar_en_dispositivo(const Maquetacion& maquetacion, QPainter& pintor, QPagedPaintDevice& dispositivo);

// One page's elements in points, onto a painter whose user space is already points.
// `escala_fuente` is the device's resolution over 72: fonts are sized in the device's points.
void pintar_pagina(const Pagina& pagina, QPainter& pintor, double escala_fuente);

}  // namespace pdf
