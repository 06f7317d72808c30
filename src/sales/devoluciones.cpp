/*
 * Records returns against sale documents as credit notes and reads those notes back. leer_lineas
 * rebuilds a document from its sale rows and adds what earlier notes gave back; the preview uses
 * it without locks, registrar_devolucion with them, so that what it checks still holds at commit.
 * Returned units are not written on the sale line but summed from the note lines, which makes
 * those rows the basis of the limits. Registering validates, prices, numbers and stores the note,
 * then raises the stock and logs the operation, all in one transaction.
 */
#include "sales/devoluciones.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <map>

#include "sales/caja_sesion.h"
#include "sales/venta.h"
#include "store/ajustes_caja.h"
#include "store/configuracion.h"
#include "store/numeros.h"
#include "store/registro_operaciones.h"

namespace {

const Sql SQL_LINEA_REFERIDA{
    "SELECT venta_id, numero_comprobante, tipo_comprobante FROM ventas WHERE id = $1"};
// The document's lines stay locked until commit: two tills returning from one document, or one
// returning while another deletes or voids a line, take turns and each sees what the other left.
const Sql SQL_LINEAS_DE_VENTA{
    "SELECT id, producto, precio_venta, cantidad, total, fecha, tipo_comprobante FROM ventas "
    "WHERE venta_id = $1 AND numero_comprobante = $2 ORDER BY id",
    "SELECT id, producto, precio_venta, cantidad, total, fecha, tipo_comprobante FROM ventas "
    "WHERE venta_id = $1 AND numero_comprobante = $2 ORDER BY id FOR UPDATE"};
// Lines stored before the sale's record: found by their number.
const Sql SQL_LINEAS_DE_NUMERO{
    "SELECT id, producto, precio_venta, cantidad, total, fecha, tipo_comprobante FROM ventas "
    "WHERE numero_comprobante = $1 ORDER BY id",
    "SELECT id, producto, precio_venta, cantidad, total, fecha, tipo_comprobante FROM ventas "
    "WHERE numero_comprobante = $1 ORDER BY id FOR UPDATE"};
const Sql SQL_FECHA_REGISTRO{"SELECT fecha_hora FROM ventas_cabecera WHERE id = $1"};
// Adds up all notes on the document per sale line: notes of 2 and 1 units for one line give 3.
const Sql SQL_YA_DEVUELTO{
    "SELECT l.linea_id, SUM(l.cantidad) FROM notas_credito_lineas l JOIN notas_credito n ON n.id = l.nota_id "
    "WHERE n.numero_original = $1 GROUP BY l.linea_id"};
const Sql SQL_PAIS{"SELECT pais FROM configuracion WHERE id = 1"};
// The `abierta` column is compared with the till's name, not with a flag. FOR SHARE keeps others
// from changing the session row until commit, while several refunds can hold it at once.
const Sql SQL_SESION_ABIERTA{"SELECT id FROM sesiones_caja WHERE abierta = $1",
                             "SELECT id FROM sesiones_caja WHERE abierta = $1 FOR SHARE"};
const Sql SQL_NOTA{
    "INSERT INTO notas_credito (numero, fecha_hora, usuario, caja, tipo_original, numero_original, "
    "fecha_original, venta_id, motivo, medio, efectivo, total, sesion_id) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13) RETURNING id"};
const Sql SQL_NOTA_LINEA{
    "INSERT INTO notas_credito_lineas (nota_id, linea_id, producto, precio, cantidad, total) "
    "VALUES ($1, $2, $3, $4, $5, $6)"};
// The addition is done in the database, so a stock change made by another till is not overwritten
// with an older figure. Products are found by name.
const Sql SQL_DEVOLVER_STOCK{"UPDATE productos SET stock = stock + $1 WHERE nombre = $2"};

// Read only, or with the lines locked for a return.
enum class Bloqueo { No, Lineas };

// Keeps just the first text of the pair, the one without FOR UPDATE, so a preview does not make
// other tills wait.
Sql sin_bloqueo(const Sql& sql) { return Sql(sql.sqlite); }

// Reads the lines by sale record and number, or by number alone when venta_id is 0. A document
// with no rows comes back with an empty `lineas` and no error, so callers have to check for that.
DocumentoDevolvible leer_lineas(Conexion& db, const QString& numero, qint64 venta_id, Bloqueo bloqueo) {
    DocumentoDevolvible doc;
    doc.numero = numero;
    doc.venta_id = venta_id;
    const Sql& consulta = venta_id ? SQL_LINEAS_DE_VENTA : SQL_LINEAS_DE_NUMERO;
    Sentencia lineas = db.preparar(bloqueo == Bloqueo::Lineas ? consulta : sin_bloqueo(consulta));
    if (venta_id) {
        lineas.enlazar(1, static_cast<int64_t>(venta_id)).enlazar(2, numero);
    } else {
        lineas.enlazar(1, numero);
    }
    while (lineas.paso()) {
        LineaDevolvible l;
        l.id = lineas.entero(0);
        l.producto = lineas.qtexto(1);
        l.precio = lineas.real(2);
        l.vendido = lineas.entero(3);
        l.total = lineas.real(4);
        // The first line with a value sets the document's date, and likewise its type.
        if (doc.fecha.isEmpty()) doc.fecha = lineas.qtexto(5);
        if (doc.tipo.isEmpty()) doc.tipo = lineas.qtexto(6);
        doc.lineas.push_back(std::move(l));
    }
    if (venta_id) {
        Sentencia fecha = db.preparar(SQL_FECHA_REGISTRO);
        fecha.enlazar(1, static_cast<int64_t>(venta_id));
        // The sale record's date and time replace the line's date; without a record row the line's
        // date stays.
        if (fecha.paso()) doc.fecha = fecha.qtexto(0);
    }
    Sentencia devuelto = db.preparar(SQL_YA_DEVUELTO);
    devuelto.enlazar(1, numero);
    std::map<qint64, qint64> por_linea;
    while (devuelto.paso()) por_linea[devuelto.entero(0)] = devuelto.entero(1);
    // Lines that no note mentions keep `devuelto` at 0.
    for (LineaDevolvible& l : doc.lineas)
        if (auto d = por_linea.find(l.id); d != por_linea.end()) l.devuelto = d->second;
    return doc;
}

QString ahora_texto() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

}  // namespace

// Also true for a document without lines, so callers rule that case out first.
bool DocumentoDevolvible::devuelto_entero() const {
    return std::all_of(lineas.begin(), lineas.end(),
                       [](const LineaDevolvible& l) { return l.disponible() <= 0; });
}

// The text is held as UTF-8, which QString::fromStdString turns back with its accents intact.
DevolucionRechazada::DevolucionRechazada(const QString& texto) : std::runtime_error(texto.toStdString()) {}

// Anything other than exactly "FACTURA" falls into the receipts' series.
QString serie_nota_credito(const QString& tipo_original) {
    return tipo_original == QStringLiteral("FACTURA") ? QStringLiteral("FC01") : QStringLiteral("BC01");
}

std::optional<DocumentoDevolvible> leer_documento_devolvible(Conexion& db, qint64 linea_id) {
    Transaccion lectura(db, Transaccion::Modo::Lectura);
    Sentencia referida = db.preparar(SQL_LINEA_REFERIDA);
    referida.enlazar(1, static_cast<int64_t>(linea_id));
    if (!referida.paso()) return std::nullopt;
    // A NULL record becomes 0, which makes leer_lineas search by number.
    const qint64 venta_id = referida.nulo(0) ? 0 : referida.entero(0);
    const QString numero = referida.qtexto(1);
    const QString tipo = referida.qtexto(2);
    referida.reiniciar();
    // Sets only the type: the empty number tells the caller that the sale has no document.
    if (numero.isEmpty()) {
        DocumentoDevolvible sin_documento;
        sin_documento.tipo = tipo;
        return sin_documento;
    }
    DocumentoDevolvible doc = leer_lineas(db, numero, venta_id, Bloqueo::No);
    lectura.confirmar();
    return doc;
}

std::optional<DocumentoDevolvible> leer_documento_devolvible(qint64 linea_id) {
    Conexion db = abrir_almacen();
    return leer_documento_devolvible(db, linea_id);
}

NotaCredito registrar_devolucion(Conexion& db, const SolicitudDevolucion& solicitud) {
    NotaCredito nota;
    nota.motivo = solicitud.motivo.trimmed();
    nota.medio = solicitud.medio.trimmed();
    nota.usuario = solicitud.usuario;
    nota.caja = solicitud.caja.isEmpty() ? caja_actual() : solicitud.caja;
    // A till or time given in the request wins; the current ones are used only when the field is
    // empty.
    nota.fecha_hora = solicitud.fecha_hora.isEmpty() ? ahora_texto() : solicitud.fecha_hora;
    nota.numero_original = solicitud.numero_original;

    if (solicitud.numero_original.isEmpty())
        throw DevolucionRechazada(QStringLiteral(
            "La venta no tiene comprobante: solo se devuelve lo vendido con boleta o factura."));
    if (nota.motivo.isEmpty())
        throw DevolucionRechazada(QStringLiteral("Indique el motivo de la devolución."));
    // Quantities are merged per line before any limit is checked: two entries of 2 for the same
    // line count as 4, so splitting a request cannot pass the limit.
    std::map<qint64, qint64> pedidas;
    for (const LineaADevolver& l : solicitud.lineas) {
        // A negative entry is refused outright; otherwise it could cancel part of another entry
        // for the same line.
        if (l.cantidad < 0) throw DevolucionRechazada(QStringLiteral("Cantidad inválida"));
        if (l.cantidad > 0) pedidas[l.linea_id] += l.cantidad;
    }
    if (pedidas.empty())
        throw DevolucionRechazada(QStringLiteral("Indique la cantidad a devolver de al menos un producto."));

    // The request may rest on figures read some time ago. The document is read again inside the
    // transaction, and the checks and prices below use this copy only.
    Transaccion transaccion(db);
    const DocumentoDevolvible doc =
        leer_lineas(db, solicitud.numero_original, solicitud.venta_id, Bloqueo::Lineas);
    // Must come before devuelto_entero, which would call an empty document fully returned.
    if (doc.lineas.empty())
        throw DevolucionRechazada(
            QStringLiteral("El comprobante %1 ya no tiene líneas de venta (fue anulado o eliminado): no hay "
                           "nada que devolver.")
                .arg(solicitud.numero_original));
    if (doc.tipo != QStringLiteral("BOLETA") && doc.tipo != QStringLiteral("FACTURA"))
        throw DevolucionRechazada(QStringLiteral(
            "La venta no tiene comprobante: solo se devuelve lo vendido con boleta o factura."));
    if (doc.devuelto_entero())
        throw DevolucionRechazada(
            QStringLiteral("El comprobante %1 ya fue devuelto por completo.").arg(solicitud.numero_original));

    Carrito devueltas;
    std::vector<qint64> ids;
    for (const auto& [linea_id, cantidad] : pedidas) {
        // The init capture is needed because a C++17 lambda cannot capture a structured binding by
        // name.
        const auto l = std::find_if(doc.lineas.begin(), doc.lineas.end(),
                                    [id = linea_id](const LineaDevolvible& x) { return x.id == id; });
        if (l == doc.lineas.end())
            throw DevolucionRechazada(QStringLiteral("Una de las líneas ya no está en el comprobante %1.")
                                          .arg(solicitud.numero_original));
        // With 5 sold and 2 already returned, 3 pass and 4 are refused.
        if (cantidad > l->disponible())
            throw DevolucionRechazada(
                QStringLiteral("No se puede devolver %1 de «%2»: se vendieron %3 y ya se devolvieron %4.")
                    .arg(cantidad)
                    .arg(l->producto)
                    .arg(l->vendido)
                    .arg(l->devuelto));
    }
    // In the document's order, so the note lists them as the sale did.
    for (const LineaDevolvible& l : doc.lineas) {
        const auto pedida = pedidas.find(l.id);
        if (pedida == pedidas.end()) continue;
        // The whole line at once gives back exactly what was charged for it.
        const double subtotal = pedida->second == l.vendido ? l.total : importe(l.precio, pedida->second);
        // For a line of 3 units at 3.33 stored with a total of 10.00, returning all 3 in one note
        // gives 10.00, while returning 2 is priced by importe from 3.33. `ids` grows together with
        // `devueltas`, so index i means the same line in both.
        devueltas.push_back({l.producto, l.precio, pedida->second, subtotal});
        ids.push_back(l.id);
    }
    nota.lineas = lineas_documento(devueltas);
    nota.total = total_carrito(devueltas);
    nota.tipo_original = doc.tipo;
    nota.fecha_original = doc.fecha;
    {
        Sentencia pais = db.preparar(SQL_PAIS);
        // Without a configuration row an empty country is passed on. The format's decimals then
        // decide how the total becomes whole cents, and a total that does not convert is refused.
        const FormatoMoneda formato = obtener_formato_moneda(pais.paso() ? pais.qtexto(0) : QString());
        const std::optional<Centimos> centimos = centimos_de_total(nota.total, formato.decimales);
        if (!centimos) throw DevolucionRechazada(QStringLiteral("El importe a devolver no es válido."));
        nota.total_centimos = *centimos;
    }

    const std::vector<MedioPago> medios = cargar_medios_pago(db);
    // The name must match a stored method exactly, apart from outer spaces trimmed from the
    // request. Whether it counts as cash comes from the stored method, never from the request.
    const auto medio = std::find_if(medios.begin(), medios.end(),
                                    [&](const MedioPago& m) { return m.nombre == nota.medio; });
    if (medio == medios.end()) throw DevolucionRechazada(QStringLiteral("Elija cómo se devuelve el dinero."));
    nota.efectivo = medio->efectivo;
    if (nota.efectivo) {
        // Cash leaves the drawer: it counts in the till's open session, which the control requires.
        Sentencia sesion = db.preparar(SQL_SESION_ABIERTA);
        sesion.enlazar(1, nota.caja);
        if (sesion.paso()) nota.sesion_id = sesion.entero(0);
        // With the control off, a cash refund without an open session goes through and keeps
        // sesion_id at 0. Refunds by other methods skip this block, so they carry no session
        // either.
        if (!nota.sesion_id && cargar_ajustes_caja(db).control_caja)
            throw DevolucionRechazada(
                QStringLiteral(
                    "La caja «%1» no tiene una sesión abierta. Abra la caja para devolver en efectivo.")
                    .arg(nota.caja));
    }

    const bool factura = doc.tipo == QStringLiteral("FACTURA");
    // The number is drawn after the refusals above, so a refused return uses none up. Receipts and
    // invoices have separate counters.
    nota.numero = factura ? siguiente_numero_serie(db, "nota_factura", "FC01")
                          : siguiente_numero_serie(db, "nota_boleta", "BC01");
    {
        Sentencia alta = db.preparar(SQL_NOTA);
        alta.enlazar(1, nota.numero)
            .enlazar(2, nota.fecha_hora)
            .enlazar(3, nota.usuario)
            .enlazar(4, nota.caja)
            .enlazar(5, nota.tipo_original)
            .enlazar(6, nota.numero_original);
        // An absent date, sale record or session is stored as NULL rather than as an empty text or
        // 0.
        if (nota.fecha_original.isEmpty())
            alta.enlazar_nulo(7);
        else
            alta.enlazar(7, nota.fecha_original);
        if (doc.venta_id)
            alta.enlazar(8, static_cast<int64_t>(doc.venta_id));
        else
            alta.enlazar_nulo(8);
        alta.enlazar(9, nota.motivo)
            .enlazar(10, nota.medio)
            .enlazar(11, int64_t{nota.efectivo ? 1 : 0})
            .enlazar(12, static_cast<int64_t>(nota.total_centimos));
        if (nota.sesion_id)
            alta.enlazar(13, static_cast<int64_t>(nota.sesion_id));
        else
            alta.enlazar_nulo(13);
        // The insert returns the new row's id, which the note lines need; without it the whole
        // return is abandoned.
        if (!alta.paso()) throw std::runtime_error("notas_credito: la nota no dio su número");
        nota.id = alta.entero(0);
        alta.reiniciar();
    }
    Sentencia linea = db.preparar(SQL_NOTA_LINEA);
    // Bound once and kept for every line, while parameters 2 to 6 change on each pass.
    linea.enlazar(1, static_cast<int64_t>(nota.id));
    for (size_t i = 0; i < devueltas.size(); ++i) {
        linea.enlazar(2, static_cast<int64_t>(ids[i]))
            .enlazar(3, devueltas[i].producto)
            .enlazar(4, devueltas[i].precio)
            .enlazar(5, static_cast<int64_t>(devueltas[i].cantidad))
            .enlazar(6, devueltas[i].subtotal);
        linea.ejecutar();
    }
    // Stock rows in name order, as a sale takes them, so a sale and a return never deadlock.
    std::vector<const ItemCarrito*> por_nombre;
    // The pointers refer to elements of `devueltas`, which must not grow or be reordered while
    // they are in use.
    for (const ItemCarrito& item : devueltas) por_nombre.push_back(&item);
    std::stable_sort(por_nombre.begin(), por_nombre.end(),
                     [](const ItemCarrito* a, const ItemCarrito* b) { return a->producto < b->producto; });
    Sentencia stock = db.preparar(SQL_DEVOLVER_STOCK);
    for (const ItemCarrito* item : por_nombre) {
        // A product on two lines gets two updates that add up: 2 and 1 units raise its stock by 3.
        stock.enlazar(1, static_cast<int64_t>(item->cantidad)).enlazar(2, item->producto);
        stock.ejecutar();
    }

    QJsonArray lineas_log;
    for (size_t i = 0; i < devueltas.size(); ++i)
        lineas_log.append(
            QJsonObject{{QStringLiteral("linea_id"), static_cast<qint64>(ids[i])},
                        {QStringLiteral("producto"), devueltas[i].producto},
                        {QStringLiteral("precio"), devueltas[i].precio},
                        {QStringLiteral("cantidad"), static_cast<qint64>(devueltas[i].cantidad)},
                        {QStringLiteral("total"), devueltas[i].subtotal}});
    // The log carries the total as text made from the cents, while the line amounts stay as
    // numbers.
    const QJsonObject valores{{QStringLiteral("nota_credito"), nota.numero},
                              {QStringLiteral("comprobante"), nota.numero_original},
                              {QStringLiteral("fecha_comprobante"), nota.fecha_original},
                              {QStringLiteral("medio"), nota.medio},
                              {QStringLiteral("efectivo"), nota.efectivo},
                              {QStringLiteral("total"), texto_centimos(nota.total_centimos)},
                              {QStringLiteral("lineas"), lineas_log}};
    // Written in the same transaction, so the log entry and the note are kept or dropped together.
    // The entry refers to the original document; the note's own number is among the values.
    registrar_operacion(db, {accion::DEVOLUCION, nota.usuario, nota.numero_original, nota.motivo, valores,
                             nota.fecha_hora, nota.caja});
    transaccion.confirmar();
    return nota;
}

NotaCredito registrar_devolucion(const SolicitudDevolucion& solicitud) {
    Conexion db = abrir_almacen();
    return registrar_devolucion(db, solicitud);
}

bool tiene_notas_credito(Conexion& db, const QString& numero) {
    Sentencia s = db.preparar(Sql("SELECT 1 FROM notas_credito WHERE numero_original = $1 LIMIT 1"));
    s.enlazar(1, numero);
    return s.paso();
}

// COALESCE turns the NULL sum of a line without notes into 0.
qint64 cantidad_devuelta(Conexion& db, qint64 linea_id) {
    Sentencia s =
        db.preparar(Sql("SELECT COALESCE(SUM(cantidad), 0) FROM notas_credito_lineas WHERE linea_id = $1"));
    s.enlazar(1, static_cast<int64_t>(linea_id));
    return s.paso() ? s.entero(0) : 0;
}

namespace {
const Sql SQL_NOTAS_DEL_RANGO{
    "SELECT id, numero, fecha_hora, usuario, caja, tipo_original, numero_original, fecha_original, motivo, "
    "medio, "
    "efectivo, total, sesion_id FROM notas_credito WHERE fecha_hora >= $1 AND fecha_hora < $2 ORDER BY id"};
const Sql SQL_LINEAS_DE_NOTA{
    "SELECT producto, cantidad, precio, total FROM notas_credito_lineas WHERE nota_id = $1 ORDER BY id"};
}  // namespace

std::vector<NotaCredito> leer_notas_credito(Conexion& db, const QString& desde, const QString& hasta) {
    std::vector<NotaCredito> notas;
    Transaccion lectura(db, Transaccion::Modo::Lectura);
    Sentencia s = db.preparar(SQL_NOTAS_DEL_RANGO);
    // The end is the midnight after `hasta` and is excluded: a range ending on the 31st runs up to
    // 00:00:00 of the 1st, so a note at 23:59:59 still counts. Comparing as text works because the
    // stored format sorts by time.
    const QDate fin = QDate::fromString(hasta, Qt::ISODate).addDays(1);
    s.enlazar(1, desde + QStringLiteral(" 00:00:00"))
        .enlazar(2, fin.toString(Qt::ISODate) + QStringLiteral(" 00:00:00"));
    while (s.paso()) {
        NotaCredito n;
        n.id = s.entero(0);
        n.numero = s.qtexto(1);
        n.fecha_hora = s.qtexto(2);
        n.usuario = s.qtexto(3);
        n.caja = s.qtexto(4);
        n.tipo_original = s.qtexto(5);
        n.numero_original = s.qtexto(6);
        n.fecha_original = s.qtexto(7);
        n.motivo = s.qtexto(8);
        n.medio = s.qtexto(9);
        n.efectivo = s.entero(10) != 0;
        n.total_centimos = s.entero(11);
        // The reverse of storing: a NULL session reads as 0.
        n.sesion_id = s.nulo(12) ? 0 : s.entero(12);
        notas.push_back(std::move(n));
    }
    Sentencia lineas = db.preparar(SQL_LINEAS_DE_NOTA);
    for (NotaCredito& n : notas) {
        lineas.enlazar(1, static_cast<int64_t>(n.id));
        // The total in units is summed again from the lines, whereas total_centimos is the figure
        // stored with the note.
        SumaImportes total;
        while (lineas.paso()) {
            n.lineas.push_back({lineas.qtexto(0), lineas.entero(1), lineas.real(2), lineas.real(3)});
            total.sumar(lineas.real(3));
        }
        n.total = total.valor();
        // The one prepared statement serves every note, so it is reset before the next id is
        // bound.
        lineas.reiniciar();
    }
    lectura.confirmar();
    return notas;
}
