/*
 * Replays laid-out pages on a QPainter. pintar_en_dispositivo sets the scale from points to device
 * units and asks for a new page between two, and pintar_pagina draws the elements in their stored
 * order, so later ones cover earlier ones.
 */
#include "documents/pintar_impresora.h"

#include <stdexcept>

namespace pdf {

void pintar_pagina(const Pagina& pagina, QPainter& pintor, double escala_fuente) {
    for (const Elemento& e : pagina.elementos) {
        switch (e.tipo) {
            case TipoElemento::Relleno:
                pintor.fillRect(e.caja, e.color);
                break;
            case TipoElemento::Linea: {
                QPen lapiz(e.color, e.puntos);
                // Square ends reach half a width past the line, matching the projecting ends of
                // the standard-font PDF.
                lapiz.setCapStyle(Qt::SquareCap);
                pintor.setPen(lapiz);
                pintor.drawLine(e.caja.topLeft(), e.caja.bottomRight());
                break;
            }
            case TipoElemento::Texto:
                pintor.setPen(e.color);
                // A point-sized font is resolved at the device's resolution before the painter's
                // scale applies: it is given in the device's points so the scale is not counted twice.
                pintor.setFont(fuente_pdf(e.puntos / escala_fuente, e.negrita));
                pintor.drawText(
                    e.caja, static_cast<int>(e.alineacion | Qt::AlignVCenter) | Qt::TextSingleLine, e.texto);
                break;
            case TipoElemento::Imagen:
                pintor.drawImage(e.caja, e.codificada ? e.codificada->imagen : e.imagen);
                break;
        }
    }
}

void pintar_en_dispositivo(const Maquetacion& maquetacion, QPainter& pintor, QPagedPaintDevice& dispositivo) {
    // A 600 dpi device gives 600 / 72, about 8.33 units to the point; the axes may differ.
    const double escala_x = dispositivo.logicalDpiX() / 72.0;
    const double escala_y = dispositivo.logicalDpiY() / 72.0;
    pintor.setRenderHint(QPainter::Antialiasing);
    pintor.setRenderHint(QPainter::SmoothPixmapTransform);
    for (size_t p = 0; p < maquetacion.paginas.size(); ++p) {
        // The device already has its first page, so one is requested from the second on.
        if (p > 0 && !dispositivo.newPage()) throw std::runtime_error("No se pudo empezar otra página");
        // Undone after the page, or the scales would multiply from one page to the next.
        pintor.save();
        pintor.scale(escala_x, escala_y);
        pintar_pagina(maquetacion.paginas[p], pintor, escala_y);
        pintor.restore();
    }
}

}  // namespace pdf
