/*
 * Runs the cash sessions of a till: which till this is, opening, cash movements, the X reading and
 * the Z close. An open session is the row whose abierta column holds the till's name, and closing
 * sets it to NULL, which is how every lookup tells them apart. One function, figuras, computes all
 * the totals, and the X, the Z, the close and the check on withdrawals share it. Writers check
 * their input first, then work inside one transaction that also records the operation, and nothing
 * counts until confirmar. Expected mistakes come back as a FalloCaja, while store errors are
 * thrown.
 */
#include "sales/caja_sesion.h"

#include <QDir>
#include <QSysInfo>
#include <algorithm>
#include <map>
#include <mutex>

#include "store/ajustes_caja.h"
#include "store/almacen.h"
#include "store/conexion_servidor.h"
#include "store/errores.h"
#include "store/permisos.h"
#include "store/registro_operaciones.h"

// ---- which till ----

namespace {

// Process-wide choice of till, shared by caja_actual and usar_caja. Both hold candado for their
// whole run, since the strings may be read and replaced from different threads.
struct CajaElegida {
    std::mutex candado;
    QString explicita;
    // The connection file's name for the server this till uses, read once per server.
    QString almacen_leido;
    // Holds the machine's name when the file gives none, so an empty value means only that nothing
    // has been worked out yet.
    QString del_archivo;
};

// The static is built on the first call, which the language makes safe between threads, and it
// avoids depending on start-up order across source files.
CajaElegida& caja_elegida() {
    static CajaElegida c;
    return c;
}

QString nombre_del_equipo() {
    const QString equipo = QSysInfo::machineHostName().trimmed();
    return equipo.isEmpty() ? QStringLiteral("Caja 1") : equipo;
}

}  // namespace

// Picks the first that applies: the name set by usar_caja, "Caja 1" when the store is not on a
// server, the name in the connection file, and last the machine's name.
QString caja_actual() {
    CajaElegida& c = caja_elegida();
    const std::lock_guard bloqueo(c.candado);
    if (!c.explicita.isEmpty()) return c.explicita;
    if (!almacen_en_servidor()) return QStringLiteral("Caja 1");
    const QString almacen = nombre_almacen();
    // Reads the file again only when the store's name has changed since the last read. The result
    // is kept even if it came from the fallback, so a missing file is not retried on each call.
    if (c.almacen_leido != almacen || c.del_archivo.isEmpty()) {
        QString nombre;
        try {
            // The same file start-up read to reach this server.
            if (auto servidor = leer_configuracion_servidor(QDir::currentPath())) nombre = servidor->caja;
        } catch (const std::exception&) {
            // Start-up already refused a file it could not use; one changed since names no till.
        }
        c.almacen_leido = almacen;
        c.del_archivo = nombre.isEmpty() ? nombre_del_equipo() : nombre;
    }
    return c.del_archivo;
}

// A blank name clears the explicit choice, and caja_actual goes back to working the till out by
// itself.
void usar_caja(const QString& nombre) {
    CajaElegida& c = caja_elegida();
    const std::lock_guard bloqueo(c.candado);
    c.explicita = nombre.trimmed();
}

// Fixed width with the largest unit first, so these texts sort in time order when compared as
// plain text.
QString fecha_hora_texto(const QDateTime& momento) {
    return momento.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Pads to eight digits: close 12 gives "Z-00000012". A session without a close has number 0 and
// gives an empty text.
QString SesionCaja::texto_z() const {
    if (numero_z <= 0) return {};
    return QStringLiteral("Z-%1").arg(numero_z, 8, 10, QLatin1Char('0'));
}

// ---- statements ----

namespace {

// The till's name is compared with abierta, not caja, so only an open session can match. The
// column order here and in the other session queries is the one sesion_de reads by position, so
// they must change together.
const Sql SQL_SESION_ABIERTA{
    "SELECT id, caja, abierta, fondo, usuario_apertura, fecha_apertura, usuario_cierre, fecha_cierre, "
    "numero_z, "
    "nota FROM sesiones_caja WHERE abierta = $1"};
// Held until commit: a sale or a movement waits for a close under way, then finds the session closed.
const Sql SQL_SESION_ABIERTA_BLOQUEO{
    "SELECT id, caja, abierta, fondo, usuario_apertura, fecha_apertura, usuario_cierre, fecha_cierre, "
    "numero_z, "
    "nota FROM sesiones_caja WHERE abierta = $1",
    "SELECT id, caja, abierta, fondo, usuario_apertura, fecha_apertura, usuario_cierre, fecha_cierre, "
    "numero_z, "
    "nota FROM sesiones_caja WHERE abierta = $1 FOR UPDATE"};
const Sql SQL_SESION{
    "SELECT id, caja, abierta, fondo, usuario_apertura, fecha_apertura, usuario_cierre, fecha_cierre, "
    "numero_z, "
    "nota FROM sesiones_caja WHERE id = $1"};
const Sql SQL_ULTIMAS{
    "SELECT id, caja, abierta, fondo, usuario_apertura, fecha_apertura, usuario_cierre, fecha_cierre, "
    "numero_z, "
    "nota FROM sesiones_caja WHERE caja = $1 ORDER BY id DESC LIMIT $2"};
const Sql SQL_ULTIMAS_TODAS{
    "SELECT id, caja, abierta, fondo, usuario_apertura, fecha_apertura, usuario_cierre, fecha_cierre, "
    "numero_z, "
    "nota FROM sesiones_caja ORDER BY id DESC LIMIT $1"};
// $1 is used twice: caja keeps the till's name for good, while abierta holds it only until the
// close. A second open row for the same till would repeat that value, which is the clash
// abrir_caja catches.
const Sql SQL_ABRIR{
    "INSERT INTO sesiones_caja (caja, abierta, fondo, usuario_apertura, fecha_apertura) VALUES ($1, $1, $2, "
    "$3, $4) "
    "RETURNING id"};
const Sql SQL_MOVIMIENTO{
    "INSERT INTO movimientos_caja (sesion_id, tipo, monto, motivo, usuario, fecha_hora, autorizado_por) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id"};
// Voided sales are counted here too, as there is no filter on anulada. The cash they had taken
// leaves the expected amount separately, through SQL_ANULADAS_EFECTIVO.
const Sql SQL_VENTAS_SESION{
    "SELECT COUNT(*), COALESCE(SUM(total), 0) FROM ventas_cabecera WHERE sesion_id = $1"};
const Sql SQL_USUARIOS_SESION{
    "SELECT usuario, COUNT(*), SUM(total) FROM ventas_cabecera WHERE sesion_id = $1 GROUP BY usuario "
    "ORDER BY usuario"};
// Grouped by the cash flag as well as the method, so a method whose payments carry both flags
// gives two rows. The += lines in figuras add them into one.
const Sql SQL_PAGOS_SESION{
    "SELECT p.medio, p.efectivo, COUNT(*), SUM(p.monto), SUM(p.recibido), SUM(p.vuelto) FROM pagos p "
    "JOIN ventas_cabecera v ON v.id = p.venta_id WHERE v.sesion_id = $1 GROUP BY p.medio, p.efectivo "
    "ORDER BY p.medio"};
const Sql SQL_MOVIMIENTOS_SESION{
    "SELECT id, tipo, monto, motivo, usuario, fecha_hora, autorizado_por FROM movimientos_caja "
    "WHERE sesion_id = $1 ORDER BY id"};
const Sql SQL_CIERRES_SESION{
    "SELECT medio, efectivo, esperado, contado, diferencia FROM cierres_caja WHERE sesion_id = $1 ORDER BY "
    "id"};
// Numbers run per till and start at 1, since a till without closes has no maximum. Two closes
// reading this together would get the same number, so cerrar_caja asks for it only after taking
// the session's row.
const Sql SQL_SIGUIENTE_Z{"SELECT COALESCE(MAX(numero_z), 0) + 1 FROM sesiones_caja WHERE caja = $1"};
// The last condition makes the update touch no row if the session is already closed, and
// cerrar_caja relies on that count.
const Sql SQL_CERRAR{
    "UPDATE sesiones_caja SET abierta = NULL, usuario_cierre = $2, fecha_cierre = $3, numero_z = $4, nota = "
    "$5 "
    "WHERE id = $1 AND abierta IS NOT NULL"};
const Sql SQL_CIERRE_MEDIO{
    "INSERT INTO cierres_caja (sesion_id, medio, efectivo, esperado, contado, diferencia) "
    "VALUES ($1, $2, $3, $4, $5, $6)"};

const char* const TIPO_INGRESO = "ingreso";
const char* const TIPO_RETIRO = "retiro";

// Reads columns by position, so it fits only queries that select them in this order. A NULL in
// abierta means closed, and a NULL numero_z becomes 0, the value texto_z treats as "no close".
SesionCaja sesion_de(const Sentencia& s) {
    SesionCaja sesion;
    sesion.id = s.entero(0);
    sesion.caja = s.qtexto(1);
    sesion.abierta = !s.nulo(2);
    sesion.fondo = s.entero(3);
    sesion.usuario_apertura = s.qtexto(4);
    sesion.fecha_apertura = s.qtexto(5);
    sesion.usuario_cierre = s.qtexto(6);
    sesion.fecha_cierre = s.qtexto(7);
    sesion.numero_z = s.nulo(8) ? 0 : s.entero(8);
    sesion.nota = s.qtexto(9);
    return sesion;
}

// For queries whose only parameter is the till's name. No row means that till has no open session.
std::optional<SesionCaja> una_sesion(Conexion& db, const Sql& sql, const QString& caja) {
    Sentencia s = db.preparar(sql);
    s.enlazar(1, caja);
    if (!s.paso()) return std::nullopt;
    return sesion_de(s);
}

// Builds a result without a value, so callers can tell failure from success by which half is
// filled. The cash amount is given only by the refusals of a withdrawal, which report what the
// drawer should hold.
template <class T>
ResultadoSesion<T> fallo(MotivoFalloCaja motivo, const QString& campo, const QString& texto,
                         Centimos efectivo = 0) {
    return {std::nullopt, FalloCaja{motivo, campo, texto, efectivo}};
}

template <class T>
ResultadoSesion<T> sin_sesion(const QString& caja) {
    return fallo<T>(
        MotivoFalloCaja::SinSesion, {},
        QStringLiteral("La caja «%1» no tiene una sesión abierta. Abra la caja primero.").arg(caja));
}

// Works the other way round from the rest: nullopt means the name is fine, and a filled result is
// the refusal that the caller returns as it is.
template <class T>
std::optional<ResultadoSesion<T>> comprobar_caja(const QString& caja) {
    if (caja.trimmed().isEmpty())
        return fallo<T>(MotivoFalloCaja::CampoInvalido, QStringLiteral("Caja"),
                        QStringLiteral("Falta el nombre de la caja."));
    return std::nullopt;
}

// The cash the session gave back out of the drawer: its credit notes' refunds in cash, and what its
// voided sales had taken in cash.
const Sql SQL_DEVOLUCIONES_EFECTIVO{
    "SELECT COALESCE(SUM(total), 0) FROM notas_credito WHERE sesion_id = $1 AND efectivo = 1"};
const Sql SQL_ANULADAS_EFECTIVO{
    "SELECT COALESCE(SUM(p.monto), 0) FROM pagos p JOIN ventas_cabecera v ON v.id = p.venta_id "
    "WHERE v.sesion_id = $1 AND v.anulada = 1 AND p.efectivo = 1"};
// Adds two separate sources of cash paid out: credit notes of 300 and voided cash sales of 200
// give 500. Voided sales count by the payment's monto, which leaves out the change handed over at
// the time.
Centimos devoluciones_en_efectivo(Conexion& db, qint64 sesion_id) {
    Centimos total = 0;
    for (const Sql* sql : {&SQL_DEVOLUCIONES_EFECTIVO, &SQL_ANULADAS_EFECTIVO}) {
        Sentencia s = db.preparar(*sql);
        s.enlazar(1, static_cast<int64_t>(sesion_id));
        if (s.paso()) total += s.entero(0);
    }
    return total;
}

// The session's figures now (an X), or with its stored counts (a Z).
ReporteCaja figuras(Conexion& db, const SesionCaja& sesion) {
    // Runs several queries that must describe the same moment, so each caller has a transaction
    // open around it. The steps build on each other: listed methods, payments, movements, refunds,
    // expected amounts, and last the stored counts.
    ReporteCaja r;
    r.sesion = sesion;
    r.fondo = sesion.fondo;
    {
        Sentencia s = db.preparar(SQL_VENTAS_SESION);
        s.enlazar(1, static_cast<int64_t>(sesion.id));
        if (s.paso()) {
            r.cantidad_ventas = s.entero(0);
            r.total_ventas = s.entero(1);
        }
    }
    {
        Sentencia s = db.preparar(SQL_USUARIOS_SESION);
        s.enlazar(1, static_cast<int64_t>(sesion.id));
        while (s.paso()) r.usuarios.push_back({s.qtexto(0), s.entero(1), s.entero(2)});
    }
    // The list's methods first, in its order; then those only the payments name.
    const std::vector<MedioPago> lista = cargar_medios_pago(db);
    // Each listed method gets a row even with no payments, so the close stores a line for it as
    // well.
    for (const MedioPago& m : lista) r.medios.push_back({m.nombre, m.efectivo});
    // The first cash method in the list stands for the drawer. Only its row takes in the opening
    // fund, the movements and the refunds; another cash method expects just its own payments.
    for (const MedioPago& m : lista)
        if (m.efectivo) {
            r.medio_caja = m.nombre;
            break;
        }
    // Finds a row by name alone and adds one if there is none; the flag matters only for a new
    // row. The reference points into the vector, so it must not be kept across another call, which
    // may grow the vector and move its rows.
    const auto fila = [&r](const QString& medio, bool efectivo) -> FilaMedioCaja& {
        for (FilaMedioCaja& f : r.medios)
            if (f.medio == medio) return f;
        r.medios.push_back({medio, efectivo});
        return r.medios.back();
    };
    {
        Sentencia s = db.preparar(SQL_PAGOS_SESION);
        s.enlazar(1, static_cast<int64_t>(sesion.id));
        while (s.paso()) {
            FilaMedioCaja& f = fila(s.qtexto(0), s.entero(1) != 0);
            f.pagos += s.entero(2);
            f.cobrado += s.entero(3);
            f.recibido += s.entero(4);
            f.vuelto += s.entero(5);
        }
    }
    {
        Sentencia s = db.preparar(SQL_MOVIMIENTOS_SESION);
        s.enlazar(1, static_cast<int64_t>(sesion.id));
        while (s.paso()) {
            MovimientoCaja m;
            m.id = s.entero(0);
            // Only the exact stored word makes a withdrawal; a row with another type is added to
            // the cash in.
            m.tipo = s.texto(1) == TIPO_RETIRO ? TipoMovimiento::Retiro : TipoMovimiento::Ingreso;
            m.monto = s.entero(2);
            m.motivo = s.qtexto(3);
            m.usuario = s.qtexto(4);
            m.fecha_hora = s.qtexto(5);
            m.autorizado_por = s.qtexto(6);
            (m.tipo == TipoMovimiento::Retiro ? r.retiros : r.ingresos) += m.monto;
            r.movimientos.push_back(std::move(m));
        }
    }
    r.devoluciones_efectivo = devoluciones_en_efectivo(db, sesion.id);
    for (FilaMedioCaja& f : r.medios) {
        // With 5000 received, 1200 in change, a fund of 10000, 2000 in, 3000 out and 500 refunded,
        // the drawer row starts at 3800 and ends at 12300. Movements and refunds must be summed
        // before this loop.
        f.esperado = f.recibido - f.vuelto;
        if (f.medio == r.medio_caja) {
            r.efectivo_recibido = f.recibido;
            r.vuelto = f.vuelto;
            f.esperado += r.fondo + r.ingresos - r.retiros - r.devoluciones_efectivo;
            r.efectivo_esperado = f.esperado;
        }
    }
    // An open session has no stored counts, so the counted amounts and differences stay unset.
    // cerrar_caja also gets its figures through this exit, because it asks before closing.
    if (sesion.abierta) return r;

    // A closed session: what was expected and counted is what the close stored.
    r.cierre = true;
    Sentencia s = db.preparar(SQL_CIERRES_SESION);
    s.enlazar(1, static_cast<int64_t>(sesion.id));
    Centimos total = 0;
    bool alguno = false;
    while (s.paso()) {
        // Stored rows replace the computed amounts, so what was expected at the close stays the
        // same if payments are voided later. A method since dropped from the list gets its row
        // back here.
        FilaMedioCaja& f = fila(s.qtexto(0), s.entero(1) != 0);
        f.esperado = s.entero(2);
        f.contado = s.entero(3);
        f.diferencia = s.entero(4);
        total += *f.diferencia;
        alguno = true;
        if (f.medio == r.medio_caja) {
            r.efectivo_esperado = f.esperado;
            r.efectivo_contado = f.contado;
            r.diferencia_efectivo = f.diferencia;
        }
    }
    // Without stored rows the total stays unset, which is different from a close whose differences
    // add up to 0.
    if (alguno) r.diferencia_total = total;
    return r;
}

}  // namespace

// ---- sessions ----

std::optional<SesionCaja> sesion_abierta(Conexion& db, const QString& caja) {
    return una_sesion(db, SQL_SESION_ABIERTA, caja);
}

std::optional<SesionCaja> leer_sesion(Conexion& db, qint64 id) {
    Sentencia s = db.preparar(SQL_SESION);
    s.enlazar(1, static_cast<int64_t>(id));
    if (!s.paso()) return std::nullopt;
    return sesion_de(s);
}

std::vector<SesionCaja> ultimas_sesiones(Conexion& db, const QString& caja, int cuantas) {
    // An empty till name asks for the sessions of all tills. The two statements number their
    // parameters differently, hence the separate binding below.
    Sentencia s = db.preparar(caja.isEmpty() ? SQL_ULTIMAS_TODAS : SQL_ULTIMAS);
    if (caja.isEmpty()) {
        // A negative count becomes 0, so LIMIT returns no rows instead of receiving a negative
        // number.
        s.enlazar(1, static_cast<int64_t>(std::max(0, cuantas)));
    } else {
        s.enlazar(1, caja).enlazar(2, static_cast<int64_t>(std::max(0, cuantas)));
    }
    std::vector<SesionCaja> sesiones;
    while (s.paso()) sesiones.push_back(sesion_de(s));
    return sesiones;
}

ResultadoSesion<SesionCaja> abrir_caja(Conexion& db, const QString& caja, const QString& usuario,
                                       const QString& fondo, const FormatoMoneda& formato,
                                       const QString& fecha_hora) {
    if (auto f = comprobar_caja<SesionCaja>(caja)) return *f;
    const QString campo = QStringLiteral("Fondo inicial");
    // Read before the transaction starts, so a badly typed amount never touches the store. Zero is
    // accepted here, unlike in registrar_movimiento: a till may open with an empty drawer.
    const ImporteLeido importe = leer_importe(fondo, formato);
    if (!importe.valor)
        return fallo<SesionCaja>(MotivoFalloCaja::CampoInvalido, campo,
                                 texto_fallo_importe(importe.fallo, campo, formato));
    // Needed in two places: when the session is found beforehand, and when another connection
    // inserts its own between that check and our insert.
    const auto ya_abierta = [&caja] {
        return fallo<SesionCaja>(
            MotivoFalloCaja::SesionYaAbierta, {},
            QStringLiteral("La caja «%1» ya tiene una sesión abierta. Ciérrela antes de abrir "
                           "otra.")
                .arg(caja));
    };
    try {
        Transaccion transaccion(db);
        if (sesion_abierta(db, caja)) return ya_abierta();
        Sentencia alta = db.preparar(SQL_ABRIR);
        alta.enlazar(1, caja).enlazar(2, *importe.valor).enlazar(3, usuario).enlazar(4, fecha_hora);
        if (!alta.paso()) throw std::runtime_error("sesiones_caja: la sesión nueva no dio su número");
        SesionCaja sesion;
        sesion.id = alta.entero(0);
        // The new id has to be read before this, as the reset gives up the row the statement was
        // on.
        alta.reiniciar();
        sesion.caja = caja;
        sesion.abierta = true;
        sesion.fondo = *importe.valor;
        sesion.usuario_apertura = usuario;
        sesion.fecha_apertura = fecha_hora;
        // Written through the same connection before confirmar, so the session and its log entry
        // are stored together or not at all.
        registrar_operacion(db, {accion::APERTURA_CAJA, usuario, {}, {},
                                 QJsonObject{{"sesion_id", sesion.id}, {"fondo", qint64{sesion.fondo}}}, fecha_hora, caja});
        transaccion.confirmar();
        return {sesion, std::nullopt};
    } catch (const std::exception& e) {
        // Another connection opened the same till in the meantime: the unique key refused this one.
        if (es_clave_repetida(e)) return ya_abierta();
        throw;
    }
}

// ---- cash in and out ----

ResultadoSesion<MovimientoCaja> registrar_movimiento(Conexion& db, const QString& caja,
                                                     const QString& usuario, TipoMovimiento tipo,
                                                     const QString& monto, const QString& motivo,
                                                     const FormatoMoneda& formato, const QString& fecha_hora,
                                                     const QString& autorizado_por) {
    using R = ResultadoSesion<MovimientoCaja>;
    // The checks on the typed fields come first and need no store. The session is looked up only
    // once amount and reason are good, which keeps its row locked for as short a time as possible.
    if (auto f = comprobar_caja<MovimientoCaja>(caja)) return *f;
    const QString campo = QStringLiteral("Monto");
    const ImporteLeido importe = leer_importe(monto, formato);
    if (!importe.valor)
        return fallo<MovimientoCaja>(MotivoFalloCaja::CampoInvalido, campo,
                                     texto_fallo_importe(importe.fallo, campo, formato));
    if (*importe.valor == 0)
        return fallo<MovimientoCaja>(MotivoFalloCaja::CampoInvalido, campo,
                                     QStringLiteral("El campo «Monto» debe ser mayor que cero."));
    // The trimmed text is the one checked, measured and stored, so blanks around it neither
    // satisfy the rule nor use up the length.
    const QString razon = motivo.trimmed();
    if (razon.isEmpty())
        return fallo<MovimientoCaja>(
            MotivoFalloCaja::CampoInvalido, QStringLiteral("Motivo"),
            QStringLiteral("Escriba el motivo del movimiento en el campo «Motivo»."));
    if (razon.size() > LARGO_MAXIMO_MOTIVO)
        return fallo<MovimientoCaja>(
            MotivoFalloCaja::CampoInvalido, QStringLiteral("Motivo"),
            QStringLiteral("El campo «Motivo» pasa de %1 caracteres.").arg(LARGO_MAXIMO_MOTIVO));

    Transaccion transaccion(db);
    // Takes the row for the rest of the transaction. The cash figure below therefore cannot be
    // overtaken by another withdrawal or a close that takes the same row.
    const std::optional<SesionCaja> sesion = una_sesion(db, SQL_SESION_ABIERTA_BLOQUEO, caja);
    if (!sesion) return sin_sesion<MovimientoCaja>(caja);
    QString autoriza;
    if (tipo == TipoMovimiento::Retiro) {
        const Centimos en_caja = figuras(db, *sesion).efectivo_esperado;
        // Taking out exactly what is expected is allowed: with 12300 in the drawer, 12300 passes
        // and 12301 needs an administrator. The first refusal carries the expected amount back,
        // and the caller can try again with autorizado_por filled.
        if (*importe.valor > en_caja) {
            if (autorizado_por.isEmpty())
                return fallo<MovimientoCaja>(
                    MotivoFalloCaja::SuperaEfectivo, campo,
                    QStringLiteral(
                        "El retiro de %1 es mayor que el efectivo que debería haber en la caja (%2). "
                        "Solo el administrador puede confirmarlo.")
                        .arg(formatear_importe(*importe.valor, formato), formatear_importe(en_caja, formato)),
                    en_caja);
            // The name passed in is not enough by itself; the right is looked up in the store,
            // inside this same transaction.
            if (!es_admin(db, autorizado_por))
                return fallo<MovimientoCaja>(
                    MotivoFalloCaja::SinPermiso, {},
                    QStringLiteral("Solo el administrador puede confirmar un retiro mayor "
                                   "que el efectivo de la caja."),
                    en_caja);
            // Set only when the approval was really needed. A name passed with a smaller
            // withdrawal or with cash in is not recorded, and the column is stored as NULL.
            autoriza = autorizado_por;
        }
    }
    MovimientoCaja m;
    m.tipo = tipo;
    m.monto = *importe.valor;
    m.motivo = razon;
    m.usuario = usuario;
    m.fecha_hora = fecha_hora;
    m.autorizado_por = autoriza;
    Sentencia alta = db.preparar(SQL_MOVIMIENTO);
    alta.enlazar(1, static_cast<int64_t>(sesion->id))
        .enlazar(2, tipo == TipoMovimiento::Retiro ? TIPO_RETIRO : TIPO_INGRESO)
        .enlazar(3, m.monto)
        .enlazar(4, m.motivo)
        .enlazar(5, m.usuario)
        .enlazar(6, m.fecha_hora);
    if (autoriza.isEmpty())
        alta.enlazar_nulo(7);
    else
        alta.enlazar(7, autoriza);
    if (!alta.paso()) throw std::runtime_error("movimientos_caja: el movimiento no dio su número");
    m.id = alta.entero(0);
    alta.reiniciar();
    QJsonObject valores{{"sesion_id", sesion->id},
                        {"movimiento_id", m.id},
                        {"tipo", tipo == TipoMovimiento::Retiro ? TIPO_RETIRO : TIPO_INGRESO},
                        {"monto", qint64{m.monto}}};
    if (!autoriza.isEmpty()) valores.insert(QStringLiteral("autorizado_por"), autoriza);
    registrar_operacion(db, {accion::MOVIMIENTO_CAJA, usuario, {}, m.motivo, valores, fecha_hora, caja});
    transaccion.confirmar();
    return R{m, std::nullopt};
}

// ---- X and Z ----

ResultadoSesion<ReporteCaja> lectura_x(Conexion& db, const QString& caja) {
    // One snapshot: the sales, payments and movements of the same moment.
    Transaccion lectura(db, Transaccion::Modo::Instantanea);
    // Plain lookup without the lock, since an X only reads and should not make sales wait.
    const std::optional<SesionCaja> sesion = sesion_abierta(db, caja);
    if (!sesion) return sin_sesion<ReporteCaja>(caja);
    ResultadoSesion<ReporteCaja> r{figuras(db, *sesion), std::nullopt};
    lectura.confirmar();
    return r;
}

// Gives nothing both for an unknown id and for a session still open, whose figures belong to
// lectura_x. The totals are worked out again from the stored rows, with the counts taken from the
// close.
std::optional<ReporteCaja> reporte_z(Conexion& db, qint64 sesion_id) {
    Transaccion lectura(db, Transaccion::Modo::Instantanea);
    const std::optional<SesionCaja> sesion = leer_sesion(db, sesion_id);
    if (!sesion || sesion->abierta) return std::nullopt;
    ReporteCaja r = figuras(db, *sesion);
    lectura.confirmar();
    return r;
}

ResultadoSesion<ReporteCaja> cerrar_caja(Conexion& db, const QString& caja, const QString& usuario,
                                         const std::vector<ConteoMedio>& conteo, const QString& nota,
                                         const FormatoMoneda& formato, const QString& fecha_hora) {
    if (auto f = comprobar_caja<ReporteCaja>(caja)) return *f;
    if (nota.size() > LARGO_MAXIMO_NOTA)
        return fallo<ReporteCaja>(
            MotivoFalloCaja::CampoInvalido, QStringLiteral("Nota"),
            QStringLiteral("El campo «Nota» pasa de %1 caracteres.").arg(LARGO_MAXIMO_NOTA));
    // Every count is read before anything is locked.
    std::map<QString, Centimos> contados;
    // Keyed by method name, so a method given twice is refused rather than added up or
    // overwritten.
    for (const ConteoMedio& c : conteo) {
        const QString campo = QStringLiteral("Contado (%1)").arg(c.medio);
        const ImporteLeido importe = leer_importe(c.contado, formato);
        if (!importe.valor)
            return fallo<ReporteCaja>(MotivoFalloCaja::CampoInvalido, campo,
                                      texto_fallo_importe(importe.fallo, campo, formato));
        if (contados.count(c.medio))
            return fallo<ReporteCaja>(MotivoFalloCaja::CampoInvalido, campo,
                                      QStringLiteral("El medio «%1» está contado dos veces.").arg(c.medio));
        contados[c.medio] = *importe.valor;
    }

    Transaccion transaccion(db);
    // From here to the commit the session's row is held, so the figures read next are the ones the
    // close stores.
    std::optional<SesionCaja> sesion = una_sesion(db, SQL_SESION_ABIERTA_BLOQUEO, caja);
    if (!sesion) return sin_sesion<ReporteCaja>(caja);
    ReporteCaja r = figuras(db, *sesion);
    // A count for a method that has no row in the report would be lost without notice in the loop
    // below, so it is refused instead.
    for (const auto& [medio, valor] : contados) {
        (void)valor;
        const bool conocido = std::any_of(r.medios.begin(), r.medios.end(),
                                          [&medio](const FilaMedioCaja& f) { return f.medio == medio; });
        if (!conocido)
            return fallo<ReporteCaja>(
                MotivoFalloCaja::CampoInvalido, QStringLiteral("Contado (%1)").arg(medio),
                QStringLiteral("El medio de pago «%1» no está en la lista.").arg(medio));
    }
    // The drawer is the one method that must be counted. The others may be left out, and a list
    // without a cash method asks for no count at all.
    if (!r.medio_caja.isEmpty() && !contados.count(r.medio_caja))
        return fallo<ReporteCaja>(
            MotivoFalloCaja::CampoInvalido, QStringLiteral("Contado (%1)").arg(r.medio_caja),
            QStringLiteral("Cuente el efectivo de la caja y escríbalo en «Contado (%1)».").arg(r.medio_caja));

    Sentencia z = db.preparar(SQL_SIGUIENTE_Z);
    z.enlazar(1, caja);
    if (!z.paso()) throw std::runtime_error("sesiones_caja: no se pudo numerar el cierre");
    const qint64 numero = z.entero(0);
    z.reiniciar();

    Sentencia fila = db.preparar(SQL_CIERRE_MEDIO);
    Centimos diferencia_total = 0;
    for (FilaMedioCaja& f : r.medios) {
        const auto contado = contados.find(f.medio);
        // A method left uncounted is taken as matching, with difference 0. For a counted one the
        // sign tells the direction: 12250 counted against 12300 expected gives -50, money missing.
        f.contado = contado != contados.end() ? contado->second : f.esperado;
        f.diferencia = *f.contado - f.esperado;
        diferencia_total += *f.diferencia;
        if (f.medio == r.medio_caja) {
            r.efectivo_contado = f.contado;
            r.diferencia_efectivo = f.diferencia;
        }
        // One prepared statement is bound again for each method, so all six values must be set on
        // every turn.
        fila.enlazar(1, static_cast<int64_t>(sesion->id))
            .enlazar(2, f.medio)
            .enlazar(3, int64_t{f.efectivo ? 1 : 0})
            .enlazar(4, f.esperado)
            .enlazar(5, *f.contado)
            .enlazar(6, *f.diferencia);
        fila.ejecutar();
    }
    r.diferencia_total = diferencia_total;

    const QString nota_limpia = nota.trimmed();
    Sentencia cierre = db.preparar(SQL_CERRAR);
    cierre.enlazar(1, static_cast<int64_t>(sesion->id))
        .enlazar(2, usuario)
        .enlazar(3, fecha_hora)
        .enlazar(4, static_cast<int64_t>(numero));
    if (nota_limpia.isEmpty())
        cierre.enlazar_nulo(5);
    else
        cierre.enlazar(5, nota_limpia);
    // Anything but one updated row means the session was no longer open. Throwing here skips
    // confirmar, so the count rows inserted above are not committed on their own.
    if (cierre.ejecutar() != 1) throw std::runtime_error("sesiones_caja: la sesión ya no estaba abierta");
    QJsonObject cerrada{{"sesion_id", sesion->id}, {"numero_z", numero}, {"diferencia_total", qint64{diferencia_total}}};
    // Present in the log entry only if the list has a cash method, since otherwise nothing was
    // counted for the drawer.
    if (r.efectivo_contado) cerrada.insert(QStringLiteral("efectivo_contado"), qint64{*r.efectivo_contado});
    cerrada.insert(QStringLiteral("efectivo_esperado"), qint64{r.efectivo_esperado});
    registrar_operacion(db, {accion::CIERRE_CAJA, usuario, {}, nota_limpia, cerrada, fecha_hora, caja});
    transaccion.confirmar();

    // The report was built while the session was open, so the close's data is filled in by hand to
    // return a Z without reading it all again. This follows the commit, so only a stored close is
    // reported as one.
    r.cierre = true;
    r.sesion.abierta = false;
    r.sesion.usuario_cierre = usuario;
    r.sesion.fecha_cierre = fecha_hora;
    r.sesion.numero_z = numero;
    r.sesion.nota = nota_limpia;
    return {r, std::nullopt};
}
