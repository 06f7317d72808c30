/*
 * Turns typed payment lines into a Cobro whose payments add up exactly to the sale's total, and
 * checks such a Cobro again before it is trusted. calcular_cobro reads each line, keeps cash and
 * non-cash sums apart, refuses at the first problem, and only then shares the change out over the
 * cash payments. comprobar_cobro repeats the arithmetic on a finished Cobro and throws instead of
 * returning a refusal. All sums are whole Centimos, so equality tests are exact.
 */
#include "sales/pagos.h"

namespace {

// With three lines, index 1 gives "Línea 2: ..."; a single line gets the text without a prefix.
QString en_linea(int linea, int lineas, const QString& texto) {
    return lineas > 1 ? QStringLiteral("Línea %1: %2").arg(linea + 1).arg(texto) : texto;
}

}  // namespace

ResultadoCobro calcular_cobro(Centimos total, const std::vector<PagoIngresado>& lineas,
                              const std::vector<MedioPago>& medios, const FormatoMoneda& formato) {
    ResultadoCobro r;
    // Returns a copy of `r` as filled so far: a refusal after the loop still carries `cubierto`
    // and `falta`, one inside it leaves them at 0.
    const auto rechazar = [&r](int linea, const QString& campo, const QString& texto) {
        r.error = ErrorCobro{linea, campo, texto};
        return r;
    };
    if (total < 0)
        return rechazar(-1, {}, QStringLiteral("El total de la venta es negativo: no se puede cobrar."));
    if (lineas.empty())
        return rechazar(-1, QStringLiteral("Medio de pago"), QStringLiteral("Agregue un medio de pago."));

    const int n = static_cast<int>(lineas.size());
    std::vector<Pago> pagos;
    pagos.reserve(lineas.size());
    Centimos efectivo = 0, otros = 0;
    for (int i = 0; i < n; ++i) {
        const PagoIngresado& linea = lineas[static_cast<size_t>(i)];
        const MedioPago* medio = nullptr;
        // The loop does not stop at a match, so if two methods share a name the last one counts.
        for (const MedioPago& m : medios)
            if (m.nombre == linea.medio) medio = &m;
        if (!medio)
            return rechazar(
                i, QStringLiteral("Medio de pago"),
                en_linea(i, n,
                         QStringLiteral("El medio de pago «%1» no está en la lista.").arg(linea.medio)));
        const QString campo = medio->efectivo ? QStringLiteral("Recibido") : QStringLiteral("Importe");
        const ImporteLeido importe = leer_importe(linea.importe, formato);
        if (!importe.valor)
            return rechazar(i, campo, en_linea(i, n, texto_fallo_importe(importe.fallo, campo, formato)));
        const QString referencia = linea.referencia.trimmed();
        if (referencia.size() > LARGO_MAXIMO_REFERENCIA)
            return rechazar(
                i, QStringLiteral("Referencia"),
                en_linea(
                    i, n,
                    QStringLiteral("La referencia pasa de %1 caracteres.").arg(LARGO_MAXIMO_REFERENCIA)));
        (medio->efectivo ? efectivo : otros) += *importe.valor;
        // Until the change is known, `monto` equals `recibido`; the loop at the end lowers it on
        // the cash lines that give change.
        pagos.push_back({medio->nombre, medio->efectivo, *importe.valor, *importe.valor, 0, referencia});
    }
    // Each line is at most IMPORTE_MAXIMO; the sums cannot leave 64 bits for any dialog's lines.
    r.cubierto = efectivo + otros;
    // Clamped at zero: total 1000 with 1200 covered gives 0, not -200.
    r.falta = std::max<Centimos>(0, total - r.cubierto);
    if (otros > total)
        return rechazar(
            -1, QStringLiteral("Importe"),
            QStringLiteral("Los pagos que no son en efectivo suman %1, más que el total %2: el vuelto "
                           "solo sale del efectivo.")
                .arg(formatear_importe(otros, formato), formatear_importe(total, formato)));
    if (r.cubierto < total)
        return rechazar(
            -1, QStringLiteral("Recibido"),
            QStringLiteral("Falta %1 para cubrir el total %2.")
                .arg(formatear_importe(total - r.cubierto, formato), formatear_importe(total, formato)));
    r.vuelto = r.cubierto - total;
    // The change leaves the drawer from the last cash handed over; it never passes the cash given,
    // since the other methods do not pass the total.
    Centimos por_dar = r.vuelto;
    // Total 1000 paid with cash 2000 and then cash 500 leaves 1500 to give. The last line returns
    // its whole 500 (`monto` 0), the first returns 1000 (`monto` 1000), and the amounts still sum
    // to 1000.
    for (auto p = pagos.rbegin(); p != pagos.rend() && por_dar > 0; ++p) {
        if (!p->efectivo) continue;
        const Centimos de_esta = std::min(por_dar, p->recibido);
        p->vuelto = de_esta;
        p->monto = p->recibido - de_esta;
        por_dar -= de_esta;
    }
    r.cobro = Cobro{total, std::move(pagos), r.vuelto};
    return r;
}

// Amount paid and amount received are both the total, so there is no change to share out.
Cobro cobro_exacto(Centimos total, const MedioPago& medio) {
    return Cobro{total, {{medio.nombre, medio.efectivo, total, total, 0, {}}}, 0};
}

void comprobar_cobro(const Cobro& cobro, Centimos total) {
    if (cobro.total != total)
        throw CobroRechazado(
            QStringLiteral("El cobro no corresponde al total de la venta: cóbrela de nuevo."));
    if (cobro.pagos.empty()) throw CobroRechazado(QStringLiteral("La venta no tiene ningún pago."));
    Centimos suma = 0;
    for (const Pago& p : cobro.pagos) {
        // Non-negative parts that add up to `recibido` also keep `monto` and `vuelto` within
        // IMPORTE_MAXIMO. Change on a non-cash payment is refused.
        const bool bien = !p.medio.trimmed().isEmpty() && p.monto >= 0 && p.vuelto >= 0 &&
                          p.recibido <= IMPORTE_MAXIMO && p.recibido == p.monto + p.vuelto &&
                          (p.efectivo || p.vuelto == 0);
        if (!bien) throw CobroRechazado(QStringLiteral("Un pago de la venta no cuadra: cóbrela de nuevo."));
        suma += p.monto;
    }
    if (suma != total)
        throw CobroRechazado(QStringLiteral("Los pagos no suman el total de la venta: cóbrela de nuevo."));
}
