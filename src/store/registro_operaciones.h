#pragma once
// The operations log: one row per thing done to the shop's records that a till must answer for
// (a sale line deleted, a document voided or returned, the till's day, users and their rights, a
// backup restored, a failed login). Rows are only ever added: ventas.db refuses UPDATE and DELETE
// of them with triggers, and on a server the tills' role may only insert and read them.
//
// A row is written inside the caller's transaction, so the log holds it exactly when the change
// it records was committed.

#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class Conexion;

// What happened, as stored in `accion`: stable codes, shown through texto_accion.
namespace accion {
inline constexpr const char* ELIMINAR_VENTA = "eliminar_venta";
inline constexpr const char* ANULAR_COMPROBANTE = "anular_comprobante";
inline constexpr const char* DEVOLUCION = "devolucion";
inline constexpr const char* APERTURA_CAJA = "apertura_caja";
inline constexpr const char* CIERRE_CAJA = "cierre_caja";
inline constexpr const char* MOVIMIENTO_CAJA = "movimiento_caja";
inline constexpr const char* RESTAURAR_RESPALDO = "restaurar_respaldo";
inline constexpr const char* CREAR_USUARIO = "crear_usuario";
inline constexpr const char* ELIMINAR_USUARIO = "eliminar_usuario";
inline constexpr const char* CAMBIAR_PERMISOS = "cambiar_permisos";
inline constexpr const char* RECUPERAR_ACCESO = "recuperar_acceso";
inline constexpr const char* LOGIN_FALLIDO = "login_fallido";
}  // namespace accion

// Every code above, in the order the log window offers them.
const QStringList& acciones_registro();
// "Venta eliminada", "Comprobante anulado", …; an unknown code is shown as it is.
QString texto_accion(const QString& codigo);

struct Operacion {
    QString accion;              // one of accion::*
    QString usuario = {};        // who did it (the typed name for a failed login)
    QString numero_comprobante = {};  // the document it concerns, empty when none
    QString motivo = {};         // the reason the user gave, empty when none was asked
    QJsonObject valores = {};    // the full values of what was changed
    QString fecha_hora = {};     // "yyyy-MM-dd HH:mm:ss"; empty: sistema().ahora()
    QString caja = {};           // empty: caja_actual()
};

// Appends one row inside the caller's open transaction (it opens none of its own). Throws on a
// database failure.
void registrar_operacion(Conexion& db, const Operacion& op);

// On a server the rows for deleted sale lines are written by the server itself (a trigger, so no
// session can skip them): this tells it, for the rest of the caller's transaction, who deletes, at
// which till and when, and the reason if any. True there; false on ventas.db, where the caller
// writes the row with registrar_operacion.
bool avisar_al_servidor(Conexion& db, const Operacion& op);

// `valores` as stored: compact JSON, keys in QJsonObject's (sorted) order.
QString valores_json(const QJsonObject& valores);

struct FilaRegistro {
    qint64 id = 0;
    QString fecha_hora, caja, usuario, accion, numero_comprobante, motivo;
    QString valores;  // JSON text as stored
};

struct FiltroRegistro {
    QDate desde, hasta;  // both days included; a null date leaves that end open
    QString usuario = {};  // exact name; empty: everyone
    QString accion = {};   // a code; empty: every action
};

// The rows the filter keeps, oldest first.
std::vector<FilaRegistro> leer_registro(Conexion& db, const FiltroRegistro& filtro);
// Every name that appears in the log, sorted, for the window's user filter.
QStringList usuarios_en_registro(Conexion& db);
