/*
 * Rebuilds the data of a sale's document from the database, starting from its number or from the
 * id of one of its lines. The lines in `ventas` decide whether the sale exists and give its
 * products, kind and day. When a line carries a `venta_id`, the header adds the exact time and
 * total, and `pagos` adds the payments. Without that id, the copy keeps the day and the total
 * summed from its lines.
 */
#include "sales/reimpresion.h"

#include <QDateTime>

#include "store/almacen.h"

namespace {

const Sql SQL_NUMERO_DE_LINEA{"SELECT numero_comprobante FROM ventas WHERE id = $1"};
const Sql SQL_LINEAS{
    "SELECT producto, precio_venta, cantidad, total, fecha, tipo_comprobante, venta_id FROM ventas "
    "WHERE numero_comprobante = $1 ORDER BY id"};
const Sql SQL_CABECERA{"SELECT fecha_hora, total FROM ventas_cabecera WHERE id = $1"};
const Sql SQL_PAGOS{
    "SELECT medio, efectivo, monto, recibido, vuelto, referencia FROM pagos WHERE venta_id = $1 ORDER BY id"};

// "dd/mm/yyyy HH:MM" from the stored "yyyy-MM-dd HH:mm:ss", or the day alone from "yyyy-MM-dd".
QString fecha_documento(const QString& fecha_hora, const QString& fecha) {
    // An empty or differently shaped `fecha_hora` parses as invalid and falls through to the day.
    // Seconds are dropped: 14:07:09 prints as 14:07.
    const QDateTime momento = QDateTime::fromString(fecha_hora, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (momento.isValid()) return momento.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    const QDate dia = QDate::fromString(fecha.left(10), QStringLiteral("yyyy-MM-dd"));
    // A day that cannot be parsed is shown as stored rather than lost.
    return dia.isValid() ? dia.toString(QStringLiteral("dd/MM/yyyy")) : fecha;
}

}  // namespace

std::optional<VentaParaReimprimir> leer_venta_para_reimprimir(Conexion& db, const QString& numero) {
    // Only the emptiness test trims; the query uses the number exactly as given.
    if (numero.trimmed().isEmpty()) return std::nullopt;
    VentaParaReimprimir venta;
    DatosTicket& d = venta.datos;
    d.numero = numero;
    d.copia = true;
    Sentencia lineas = db.preparar(SQL_LINEAS);
    lineas.enlazar(1, numero);
    QString fecha;
    QString tipo;
    std::optional<int64_t> venta_id;
    Centimos suma = 0;
    while (lineas.paso()) {
        LineaDocumento l;
        l.producto = lineas.qtexto(0);
        l.precio = lineas.real(1);
        l.cantidad = lineas.entero(2);
        l.subtotal = lineas.real(3);
        // Summed in hundredths, so the copy's total has no binary noise.
        suma += static_cast<Centimos>(std::llround(l.subtotal * CENTIMOS_POR_UNIDAD));
        d.lineas.push_back(l);
        // Date, kind and sale id each come from the first line, in id order, that has one, so a
        // line lacking them does not hide a later line's value.
        if (fecha.isEmpty()) fecha = lineas.qtexto(4);
        if (tipo.isEmpty()) tipo = lineas.qtexto(5);
        if (!venta_id && !lineas.nulo(6)) venta_id = lineas.entero(6);
    }
    if (d.lineas.empty()) return std::nullopt;
    // Anything other than "FACTURA", in whatever case, is treated as a Boleta, including an empty
    // kind.
    venta.tipo = tipo.compare(QLatin1String("FACTURA"), Qt::CaseInsensitive) == 0 ? TipoComprobante::Factura
                                                                                  : TipoComprobante::Boleta;
    d.clase = venta.tipo == TipoComprobante::Factura ? ClaseDocumento::Factura : ClaseDocumento::Boleta;
    // Subtotals of 0.10 and 0.20 were added as 10 + 20, so this gives 30 / 100 = 0.3. It stands
    // unless the header below supplies its own total.
    d.total = static_cast<double>(suma) / CENTIMOS_POR_UNIDAD;
    QString fecha_hora;
    if (venta_id) {
        Sentencia cabecera = db.preparar(SQL_CABECERA);
        cabecera.enlazar(1, static_cast<int64_t>(*venta_id));
        if (cabecera.paso()) {
            fecha_hora = cabecera.qtexto(0);
            d.total = static_cast<double>(cabecera.entero(1)) / CENTIMOS_POR_UNIDAD;
        }
        Sentencia pagos = db.preparar(SQL_PAGOS);
        pagos.enlazar(1, static_cast<int64_t>(*venta_id));
        while (pagos.paso()) {
            Pago p;
            p.medio = pagos.qtexto(0);
            p.efectivo = pagos.entero(1) != 0;
            p.monto = pagos.entero(2);
            p.recibido = pagos.entero(3);
            p.vuelto = pagos.entero(4);
            p.referencia = pagos.qtexto(5);
            // Each payment stores only its own share of the change, so the document's change is
            // their sum.
            d.vuelto += p.vuelto;
            d.pagos.push_back(p);
        }
    }
    d.fecha = fecha_documento(fecha_hora, fecha);
    return venta;
}

// Goes from the line to its number and then reads by that number, so the copy holds every line of
// the document, not just the chosen one.
std::optional<VentaParaReimprimir> leer_venta_de_linea(Conexion& db, qint64 id_linea) {
    Sentencia consulta = db.preparar(SQL_NUMERO_DE_LINEA);
    consulta.enlazar(1, static_cast<int64_t>(id_linea));
    if (!consulta.paso()) return std::nullopt;
    const QString numero = consulta.qtexto(0);
    if (numero.isEmpty()) return std::nullopt;
    return leer_venta_para_reimprimir(db, numero);
}
