#include "documents/cierre_caja.h"

#include <stdexcept>

QString escribir_reporte_caja(const ReporteCaja&, bool) {
    throw std::runtime_error("El reporte de caja aún no se puede escribir.");
}

QString texto_reporte_caja(const ReporteCaja&, bool cierre) {
    return cierre ? QStringLiteral("CIERRE DE CAJA") : QStringLiteral("LECTURA X");
}
