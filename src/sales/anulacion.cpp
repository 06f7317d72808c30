/*
 * Voids a document in one transaction: its lines are read and, on the server, locked, the refusals
 * are decided on what was read, and only then are stock, log and sale changed. The rows of the
 * sale are deleted, so what the log and the returned ComprobanteAnulado carry has to be gathered
 * before that. The PDF is a separate step that works from the returned value alone, without the
 * database; if it fails, the void stands and the copy can be written again from the same value.
 */
#include "sales/anulacion.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include "documents/anulado.h"
#include "documents/boletas.h"
#include "documents/facturas.h"
#include "sales/caja_sesion.h"
#include "sales/devoluciones.h"
#include "sales/venta.h"
#include "store/almacen.h"
#include "store/numeros.h"
#include "store/permisos.h"
#include "store/registro_operaciones.h"
#include "ui/sistema.h"

namespace {

// The columns valores_linea_venta reads, then the line's id. On the server the lines stay locked
// until commit: a second till voiding the same document waits, then finds them gone.
const Sql SQL_LINEAS{
    "SELECT producto, cantidad, precio_venta, total, fecha, usuario, tipo_comprobante, "
    "numero_comprobante, venta_id, id FROM ventas WHERE numero_comprobante = $1 ORDER BY id",
    "SELECT producto, cantidad, precio_venta, total, fecha, usuario, tipo_comprobante, "
    "numero_comprobante, venta_id, id FROM ventas WHERE numero_comprobante = $1 ORDER BY id "
    "FOR UPDATE"};
// With the lines deleted, the log tells a voided number from one that never existed.
const Sql SQL_YA_ANULADO{
    "SELECT COUNT(*) FROM registro_operaciones WHERE numero_comprobante = $1 AND accion = $2"};
// Adds to the stock as it is at that moment, so sales made since are kept. A name no longer in
// productos matches no row, and the void goes on.
const Sql SQL_DEVOLVER_STOCK{"UPDATE productos SET stock = stock + $1 WHERE nombre = $2"};
// Same condition as SQL_LINEAS, so the rows deleted are those that were read and logged.
const Sql SQL_BORRAR_LINEAS{"DELETE FROM ventas WHERE numero_comprobante = $1"};
// The sale's record stays (its payments are what the till took in); marked, the till's figures give
// its cash back as they do a credit note's.
const Sql SQL_MARCAR_ANULADA{"UPDATE ventas_cabecera SET anulada = 1 WHERE numero_comprobante = $1"};

// An empty optional is what makes ok() false; the text is for the user.
ResultadoAnulacion rechazo(const QString& texto) { return {std::nullopt, texto}; }

bool ya_anulado(Conexion& db, const QString& numero) {
    Sentencia s = db.preparar(SQL_YA_ANULADO);
    s.enlazar(1, numero).enlazar(2, accion::ANULAR_COMPROBANTE);
    return s.paso() && s.entero(0) > 0;
}

}  // namespace

// Lets a caller ask beforehand. anular_comprobante checks again inside its transaction and keeps
// the administrator's answer apart, because the rule on earlier days needs it.
bool puede_anular(Conexion& db, const QString& usuario) {
    return es_admin(db, usuario) || permiso_habilitado(db, usuario, PERMISO_ANULAR);
}

ResultadoAnulacion anular_comprobante(Conexion& db, const QString& numero, const QString& motivo,
                                      const QString& usuario, const QString& hoy) {
    // Blank and length are judged after trimming: spaces alone count as no reason, 200 characters
    // pass and 201 are refused. The number is trimmed only for its test and is searched exactly as
    // given.
    const QString razon = motivo.trimmed();
    if (numero.trimmed().isEmpty())
        return rechazo(
            QStringLiteral("La venta seleccionada no tiene comprobante. Solo se anulan boletas y "
                           "facturas."));
    if (razon.isEmpty()) return rechazo(QStringLiteral("Escriba el motivo de la anulación."));
    if (razon.size() > LARGO_MAXIMO_MOTIVO_ANULACION)
        return rechazo(QStringLiteral("El motivo pasa de %1 caracteres.").arg(LARGO_MAXIMO_MOTIVO_ANULACION));

    // From here each refusal returns without confirming, which drops the transaction and the locks
    // on the lines with it.
    Transaccion transaccion(db);
    const bool admin = es_admin(db, usuario);
    if (!admin && !permiso_habilitado(db, usuario, PERMISO_ANULAR))
        return rechazo(texto_permiso_denegado(PERMISO_ANULAR));

    ComprobanteAnulado anulado;
    anulado.numero = numero;
    anulado.motivo = razon;
    QJsonArray lineas;
    // Stock to give back, collected while reading and applied once no refusal is left. A product
    // on two lines, with 2 and 3 units, gets two updates that add up to 5.
    std::vector<std::pair<QString, qint64>> devoluciones;
    SumaImportes total;
    {
        // The block ends the reading statement before the other queries and the updates run on the
        // same connection.
        Sentencia lectura = db.preparar(SQL_LINEAS);
        lectura.enlazar(1, numero);
        while (lectura.paso()) {
            // Position 9 is the id, last in SQL_LINEAS; the reads below go by position too, so a
            // change in that column list must be followed here.
            const qint64 id = lectura.entero(9);
            lineas.append(valores_linea_venta(lectura, id));
            LineaDocumento linea;
            linea.producto = lectura.qtexto(0);
            linea.cantidad = lectura.entero(1);
            linea.precio = lectura.real(2);
            linea.subtotal = lectura.real(3);
            devoluciones.emplace_back(linea.producto, linea.cantidad);
            total.sumar(linea.subtotal);
            anulado.lineas.push_back(linea);
            // Type and day belong to the document, so they are taken once, from the first line
            // that has a type. The day's first ten characters are compared with hoy below:
            // "2026-03-13" against "2026-03-14" needs the administrator.
            if (anulado.tipo.isEmpty()) {
                anulado.tipo = lectura.qtexto(6);
                anulado.fecha = lectura.qtexto(4);
            }
        }
    }
    if (anulado.lineas.empty()) {
        // Read after the lines: a till that waited on another's void now sees that void's record.
        if (ya_anulado(db, numero))
            return rechazo(QStringLiteral("El comprobante %1 ya fue anulado.").arg(numero));
        return rechazo(QStringLiteral("No se encontró el comprobante %1.").arg(numero));
    }
    // A document a credit note already corrected stays: voiding it would give its stock and its
    // money back twice.
    if (tiene_notas_credito(db, numero))
        return rechazo(QStringLiteral("El comprobante %1 tiene notas de crédito: ya no se puede anular.").arg(numero));
    // Lines stored before sales carried a date count as an earlier day.
    if (!admin && anulado.fecha.left(10) != hoy)
        return rechazo(
            QStringLiteral("Solo el administrador puede anular un comprobante de un día anterior."));

    // Prepared once and bound again for each line.
    Sentencia stock = db.preparar(SQL_DEVOLVER_STOCK);
    for (const auto& [producto, cantidad] : devoluciones) {
        stock.enlazar(1, static_cast<int64_t>(cantidad)).enlazar(2, producto);
        stock.ejecutar();
    }
    anulado.total = total.valor();
    anulado.fecha_hora = fecha_hora_texto(sistema().ahora());
    // The full lines go into the log's values, as their rows are about to be deleted.
    QJsonObject valores{{"tipo_comprobante", anulado.tipo},
                        {"fecha", anulado.fecha},
                        {"total", anulado.total},
                        {"lineas", lineas}};
    // The void's row before the lines go: the server's trigger finds them in it and does not log
    // each line again.
    const Operacion operacion{accion::ANULAR_COMPROBANTE, usuario, numero, razon, valores, anulado.fecha_hora, {}};
    avisar_al_servidor(db, operacion);
    registrar_operacion(db, operacion);
    Sentencia borrado = db.preparar(SQL_BORRAR_LINEAS);
    borrado.enlazar(1, numero);
    borrado.ejecutar();
    Sentencia marca = db.preparar(SQL_MARCAR_ANULADA);
    marca.enlazar(1, numero);
    marca.ejecutar();
    // Stock, log, deletion and mark become lasting together here; an exception before this point
    // leaves none of them.
    transaccion.confirmar();
    return {anulado, QString()};
}

QString generar_pdf_anulado(const ComprobanteAnulado& anulado) {
    // The number becomes part of a file name, so it is checked before a path is built from it.
    comprobar_numero_para_archivo(anulado.numero);
    // Any type other than "FACTURA" is laid out as a receipt. The same flag picks layout, folder
    // and prefix, so they cannot disagree.
    const bool factura = anulado.tipo == QLatin1String("FACTURA");
    DocumentoPreparado doc = factura
                                 ? preparar_factura(anulado.numero, {}, {}, {}, anulado.lineas, anulado.total)
                                 : preparar_boleta(anulado.numero, {}, anulado.lineas, anulado.total);
    // Turns the stored form into the printed one: "2026-03-14 10:30:00" becomes "14/03/2026
    // 10:30". The format must match the text that anular_comprobante put in fecha_hora.
    const QDateTime momento =
        QDateTime::fromString(anulado.fecha_hora, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Only the day is parsed, so a time after it does no harm. An empty or unreadable date is
    // invalid and prints as "fecha desconocida" instead of stopping the copy.
    const QDate dia = QDate::fromString(anulado.fecha.left(10), QStringLiteral("yyyy-MM-dd"));
    marcar_anulado(
        doc, pdf::cm(18), momento.toString(QStringLiteral("dd/MM/yyyy HH:mm")),
        dia.isValid() ? dia.toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("fecha desconocida"),
        anulado.motivo);
    const QString ruta =
        factura ? ruta_documento(QStringLiteral("facturas"), QStringLiteral("factura"), anulado.numero)
                : ruta_documento(QStringLiteral("boletas"), QStringLiteral("boleta"), anulado.numero);
    // Written only after the mark is in place, so the file under the document's usual name is
    // never replaced by an unmarked copy.
    escribir_documento(doc, ruta);
    return ruta;
}
