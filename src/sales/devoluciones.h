#pragma once
// Returns without widgets: what a finalised document still has to give back, and the credit note
// that gives it back (its own series, stock, the refund) in one transaction.

#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

#include "documents/linea_documento.h"
#include "store/almacen.h"
#include "store/dinero.h"

// One sale line of a document as a return sees it.
struct LineaDevolvible {
    qint64 id = 0;  // ventas.id
    QString producto;
    double precio = 0;
    qint64 vendido = 0;
    qint64 devuelto = 0;  // by earlier credit notes
    double total = 0;     // the stored line's amount
    qint64 disponible() const { return vendido - devuelto; }
};

// A finalised document with a number, its lines in order.
struct DocumentoDevolvible {
    QString numero;       // "B001-00000003"
    QString tipo;         // "BOLETA" or "FACTURA"
    QString fecha;        // as stored: the record's "yyyy-MM-dd HH:mm:ss", or the line's day for older sales
    qint64 venta_id = 0;  // the sale's record; 0 for lines stored before there was one
    std::vector<LineaDevolvible> lineas;
    bool devuelto_entero() const;
};

// The document the sale line `linea_id` belongs to; nullopt when the line is gone. A line of a
// sale without document comes back with an empty number (no credit note can name it).
std::optional<DocumentoDevolvible> leer_documento_devolvible(Conexion& db, qint64 linea_id);
std::optional<DocumentoDevolvible> leer_documento_devolvible(qint64 linea_id);

struct LineaADevolver {
    qint64 linea_id = 0;
    qint64 cantidad = 0;
};

struct SolicitudDevolucion {
    QString numero_original;
    qint64 venta_id = 0;                 // DocumentoDevolvible::venta_id, to find the lines by the record
    std::vector<LineaADevolver> lineas;  // lines with 0 are left out
    QString motivo;
    QString medio;  // one of medios_pago
    QString usuario;
    QString caja;        // empty: caja_actual()
    QString fecha_hora;  // "yyyy-MM-dd HH:mm:ss"; empty: the clock's
};

struct NotaCredito {
    qint64 id = 0;
    QString numero;  // "BC01-00000001"
    QString fecha_hora;
    QString usuario;
    QString caja;
    QString tipo_original;  // "BOLETA", "FACTURA"
    QString numero_original;
    QString fecha_original;
    QString motivo;
    QString medio;
    bool efectivo = false;
    LineasDocumento lineas;
    double total = 0;
    Centimos total_centimos = 0;
    qint64 sesion_id = 0;  // the till's session the refund counts in; 0 when none was open
};

// A return refused; nothing was stored. The text is for the user.
class DevolucionRechazada : public std::runtime_error {
public:
    explicit DevolucionRechazada(const QString& texto);
};

// The credit note's series: "BC01" for receipts, "FC01" for invoices, each counting on its own.
QString serie_nota_credito(const QString& tipo_original);

// Checks the request against the document as stored now (lines locked until the end), draws the
// note's number gap-free, stores the note and its lines, gives the stock back and, for a cash
// method, counts the refund in the till's open session; one transaction. Throws
// DevolucionRechazada for a refusal and the store's errors otherwise, leaving nothing changed.
// The sale's own lines in `ventas` stay as they are.
NotaCredito registrar_devolucion(Conexion& db, const SolicitudDevolucion& solicitud);
NotaCredito registrar_devolucion(const SolicitudDevolucion& solicitud);

// True when a credit note names the document `numero`.
bool tiene_notas_credito(Conexion& db, const QString& numero);

// Units of the sale line `linea_id` that credit notes gave back, inside the caller's transaction.
qint64 cantidad_devuelta(Conexion& db, qint64 linea_id);

// Credit notes issued from `desde` to `hasta` ("yyyy-MM-dd", both included), oldest first, with
// their lines.
std::vector<NotaCredito> leer_notas_credito(Conexion& db, const QString& desde, const QString& hasta);
