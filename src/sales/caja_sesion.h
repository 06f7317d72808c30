#pragma once
// The till's day without widgets: which till this is, its session from the opening float to the
// close, cash put in or taken out, the X reading (figures at any moment, nothing stored) and the
// numbered Z close. Amounts are hundredths (store/dinero.h); typed amounts come as text in the
// country's format and are read here, so every window refuses them alike. Every writing function
// runs one transaction of its own and stores nothing when it refuses.
//
// On a server the session row is locked by whatever changes it (a sale takes it FOR SHARE, a
// movement and the close FOR UPDATE), so a sale or a movement never lands in a session another
// connection is closing: it waits, and then finds the session closed.

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "store/configuracion.h"
#include "store/dinero.h"

class Conexion;

// ---- which till ----
// "Caja 1" on ventas.db. On a server, the name the connection file gives (`caja = …` in
// quentaro-servidor.conf), else the computer's host name.
QString caja_actual();
// Names the till explicitly (start-up, tests); an empty name goes back to the rule above.
void usar_caja(const QString& nombre);

// "yyyy-MM-dd HH:mm:ss", the form every time of the till is stored in.
QString fecha_hora_texto(const QDateTime& momento);

// ---- results ----
enum class MotivoFalloCaja {
    CampoInvalido,    // `campo` names the field; `texto` says what is wrong with it
    SesionYaAbierta,  // opening while this till has an open session
    SinSesion,        // moving cash, reading X or closing with no open session on this till
    SinPermiso,       // the confirmation of a large withdrawal did not come from the administrator
    SuperaEfectivo,   // a withdrawal larger than the cash in the drawer: `efectivo_en_caja` says how
                      // much there is; the window warns and asks the administrator to confirm
};

struct FalloCaja {
    MotivoFalloCaja motivo;
    QString campo;
    QString texto;  // Spanish, for the user
    Centimos efectivo_en_caja = 0;
};

template <class T>
struct ResultadoSesion {
    std::optional<T> valor;
    std::optional<FalloCaja> fallo;
    bool ok() const { return valor.has_value(); }
};

// ---- sessions ----
struct SesionCaja {
    qint64 id = 0;
    QString caja;
    bool abierta = false;
    Centimos fondo = 0;
    QString usuario_apertura, fecha_apertura;
    QString usuario_cierre, fecha_cierre, nota;  // empty while open
    qint64 numero_z = 0;                         // 0 while open
    // "Z-00000001"; empty while open.
    QString texto_z() const;
};

std::optional<SesionCaja> sesion_abierta(Conexion& db, const QString& caja);
std::optional<SesionCaja> leer_sesion(Conexion& db, qint64 id);
// Newest first; an empty `caja` lists every till's.
std::vector<SesionCaja> ultimas_sesiones(Conexion& db, const QString& caja, int cuantas);

// "Abrir caja" with the float as counted ("Fondo inicial"). One open session per till: a second
// one is refused (SesionYaAbierta), also when two connections open the same till at once.
ResultadoSesion<SesionCaja> abrir_caja(Conexion& db, const QString& caja, const QString& usuario,
                                       const QString& fondo, const FormatoMoneda& formato,
                                       const QString& fecha_hora);

// ---- cash in and out ----
enum class TipoMovimiento { Ingreso, Retiro };

struct MovimientoCaja {
    qint64 id = 0;
    TipoMovimiento tipo = TipoMovimiento::Ingreso;
    Centimos monto = 0;
    QString motivo, usuario, fecha_hora;
    QString autorizado_por;  // the administrator who let a withdrawal pass the drawer's cash
};

// "Ingreso / retiro de efectivo": amount ("Monto", above zero) and reason ("Motivo", required).
// A withdrawal larger than the cash expected in the drawer is refused with SuperaEfectivo unless
// `autorizado_por` names the administrator, who is then stored with it (the window asks for the
// administrator's confirmation and calls again).
ResultadoSesion<MovimientoCaja> registrar_movimiento(Conexion& db, const QString& caja,
                                                     const QString& usuario, TipoMovimiento tipo,
                                                     const QString& monto, const QString& motivo,
                                                     const FormatoMoneda& formato, const QString& fecha_hora,
                                                     const QString& autorizado_por = QString());

// ---- X and Z ----
struct FilaMedioCaja {
    QString medio;
    bool efectivo = false;
    qint64 pagos = 0;       // payment lines
    Centimos cobrado = 0;   // what they paid of the sales
    Centimos recibido = 0;  // handed over (cash: with the change)
    Centimos vuelto = 0;
    Centimos esperado = 0;                        // what should be there at the close
    std::optional<Centimos> contado{}, diferencia{};  // once counted (contado - esperado)
};

struct FilaUsuarioCaja {
    QString usuario;
    qint64 ventas = 0;
    Centimos total = 0;
};

// The figures of a session, for the X and Z layouts. The drawer's cash is the first cash method
// of the list ("Efectivo"): the float, the movements and cash refunds count there, so its
// expected amount is float + cash received − change given + ingresos − retiros − refunds. Any
// other method, cash or not, expects what it took in. Methods follow the list's order, then any
// method found in the payments that the list no longer has.
struct ReporteCaja {
    SesionCaja sesion;
    bool cierre = false;  // a Z (stored figures) rather than an X (figures now)
    qint64 cantidad_ventas = 0;
    Centimos total_ventas = 0;
    std::vector<FilaMedioCaja> medios;
    std::vector<FilaUsuarioCaja> usuarios;    // by name
    std::vector<MovimientoCaja> movimientos;  // in order
    QString medio_caja;                       // the drawer's method
    Centimos fondo = 0, efectivo_recibido = 0, vuelto = 0, ingresos = 0, retiros = 0;
    Centimos devoluciones_efectivo = 0;  // cash the session's credit notes gave back
    Centimos efectivo_esperado = 0;
    std::optional<Centimos> efectivo_contado, diferencia_efectivo;
    // Sum of the methods' differences, once counted.
    std::optional<Centimos> diferencia_total;
};

// The X reading of this till's open session; SinSesion when there is none.
ResultadoSesion<ReporteCaja> lectura_x(Conexion& db, const QString& caja);
// The Z of a closed session as it was stored; nullopt for an open or unknown session.
std::optional<ReporteCaja> reporte_z(Conexion& db, qint64 sesion_id);

// What the cashier counted for one method, as typed.
struct ConteoMedio {
    QString medio;
    QString contado;
};
inline constexpr qsizetype LARGO_MAXIMO_NOTA = 500;
inline constexpr qsizetype LARGO_MAXIMO_MOTIVO = 200;
// "Cierre de caja": stores per method the expected, the counted and the difference, who closed,
// when and the note, gives the session the till's next Z number and closes it for good. The
// drawer's method must be counted; another method left out counts as its expected amount.
ResultadoSesion<ReporteCaja> cerrar_caja(Conexion& db, const QString& caja, const QString& usuario,
                                         const std::vector<ConteoMedio>& conteo, const QString& nota,
                                         const FormatoMoneda& formato, const QString& fecha_hora);
