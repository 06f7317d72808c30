/*
 * Builds a coloured band and a two-line detail, then inserts them, each followed by a gap, near
 * the top of an already prepared document whose other blocks keep their order.
 */
#include "documents/anulado.h"

#include <algorithm>

void marcar_anulado(DocumentoPreparado& documento, double ancho, const QString& fecha_hora_anulacion,
                    const QString& fecha_venta, const QString& motivo) {
    pdf::Tabla banda = banda_titulo(
        pdf::parrafo(QStringLiteral("ANULADO"), pdf::estilo(22, true, Qt::white, Qt::AlignHCenter)), ancho,
        pdf::cm(1.4));
    banda.estilo(0, 0, -1, -1, [](pdf::EstiloCelda& e) { e.fondo = ROJO_ANULADO; });
    pdf::Parrafo detalle;
    detalle.lineas = {{QStringLiteral("Comprobante anulado el %1 (venta del %2).").arg(fecha_hora_anulacion, fecha_venta),
                       true},
                      {QStringLiteral("Motivo: ") + motivo, false}};
    // Right under the header (band, space, business data, space), before the number.
    const auto donde = documento.bloques.begin() + std::min<std::ptrdiff_t>(4, std::ssize(documento.bloques));
    // With only two blocks donde is the end, so these go last; a bare offset of 4 would point past
    // it.
    documento.bloques.insert(donde, {std::move(banda), pdf::Espacio{6}, std::move(detalle), pdf::Espacio{12}});
}
