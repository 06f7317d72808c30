/*
 * Writes the operations log and reads it back with filters. An operation reaches it in one of two
 * ways: registrar_operacion inserts the row itself, while avisar_al_servidor leaves the user,
 * till, time and reason in PostgreSQL settings for the server's own code to pick up. Both fill in
 * an empty till or time from caja_actual() and the system clock. For reading, leer_registro turns
 * empty filters into nulls, which its query lets through, and texto_accion gives the Spanish text
 * for a stored code.
 */
#include "store/registro_operaciones.h"

#include <QJsonDocument>

// The till is named the one way its sessions name it.
#include "sales/caja_sesion.h"
#include "store/almacen.h"
#include "ui/sistema.h"

namespace {

const Sql SQL_REGISTRAR{
    "INSERT INTO registro_operaciones (fecha_hora, caja, usuario, accion, numero_comprobante, motivo, "
    "valores) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)"};

// Null filters pass everything, so one prepared text serves every combination. fecha_hora is
// "yyyy-MM-dd HH:mm:ss": a day's rows sort between "day" and "day~".
const Sql SQL_LEER{
    "SELECT id, fecha_hora, caja, usuario, accion, numero_comprobante, motivo, valores "
    "FROM registro_operaciones "
    "WHERE ($1 IS NULL OR fecha_hora >= $1) AND ($2 IS NULL OR fecha_hora < $2) "
    "AND ($3 IS NULL OR usuario = $3) AND ($4 IS NULL OR accion = $4) ORDER BY id",
    "SELECT id, fecha_hora, caja, usuario, accion, numero_comprobante, motivo, valores "
    "FROM registro_operaciones "
    "WHERE ($1::text IS NULL OR fecha_hora >= $1::text) AND ($2::text IS NULL OR fecha_hora < $2::text) "
    "AND ($3::text IS NULL OR usuario = $3::text) AND ($4::text IS NULL OR accion = $4::text) ORDER BY id"};

// The server's trigger and functions read these until the transaction ends.
const Sql SQL_AVISAR{
    "",
    "SELECT set_config('quentaro.usuario', $1, true), set_config('quentaro.caja', $2, true), "
    "set_config('quentaro.fecha_hora', $3, true), set_config('quentaro.motivo', $4, true)"};

// The names come from the log and not from usuarios, so one of them need not belong to a current
// user.
const Sql SQL_USUARIOS{
    "SELECT DISTINCT usuario FROM registro_operaciones WHERE usuario IS NOT NULL AND usuario <> '' "
    "ORDER BY usuario"};

// Used in both directions: in an insert the null means the detail is absent, in a filter it means
// no restriction. An empty filter therefore cannot ask for the rows without a user.
void enlazar_o_nulo(Sentencia& s, int n, const QString& texto) {
    if (texto.isEmpty())
        s.enlazar_nulo(n);
    else
        s.enlazar(n, texto);
}

}  // namespace

// Holds the same codes as the table in texto_accion; a new action needs an entry in both, or it is
// shown by its bare code.
const QStringList& acciones_registro() {
    static const QStringList todas{
        accion::ELIMINAR_VENTA,     accion::ANULAR_COMPROBANTE, accion::DEVOLUCION,
        accion::APERTURA_CAJA,      accion::CIERRE_CAJA,        accion::MOVIMIENTO_CAJA,
        accion::RESTAURAR_RESPALDO, accion::CREAR_USUARIO,      accion::ELIMINAR_USUARIO,
        accion::CAMBIAR_PERMISOS,   accion::RECUPERAR_ACCESO,   accion::LOGIN_FALLIDO};
    return todas;
}

QString texto_accion(const QString& codigo) {
    static const std::pair<const char*, const char*> textos[] = {
        {accion::ELIMINAR_VENTA, "Venta eliminada"},
        {accion::ANULAR_COMPROBANTE, "Comprobante anulado"},
        {accion::DEVOLUCION, "Devolución"},
        {accion::APERTURA_CAJA, "Apertura de caja"},
        {accion::CIERRE_CAJA, "Cierre de caja"},
        {accion::MOVIMIENTO_CAJA, "Movimiento de caja"},
        {accion::RESTAURAR_RESPALDO, "Respaldo restaurado"},
        {accion::CREAR_USUARIO, "Usuario creado"},
        {accion::ELIMINAR_USUARIO, "Usuario eliminado"},
        {accion::CAMBIAR_PERMISOS, "Permisos cambiados"},
        {accion::RECUPERAR_ACCESO, "Recuperación con clave maestra"},
        {accion::LOGIN_FALLIDO, "Inicio de sesión fallido"},
    };
    // The codes compare as Latin-1, but the texts have accents and must be decoded as UTF-8.
    for (const auto& [clave, texto] : textos)
        if (codigo == QLatin1String(clave)) return QString::fromUtf8(texto);
    // An unknown code is returned unchanged, so its row can still be shown.
    return codigo;
}

QString valores_json(const QJsonObject& valores) {
    return QString::fromUtf8(QJsonDocument(valores).toJson(QJsonDocument::Compact));
}

// Opens no transaction of its own: called inside the caller's, as comprobar_login does, the row is
// kept or undone together with the change it records.
void registrar_operacion(Conexion& db, const Operacion& op) {
    // A caller that writes the same event elsewhere passes its own time, so both records carry the
    // same moment.
    const QString fecha = op.fecha_hora.isEmpty() ? fecha_hora_texto(sistema().ahora()) : op.fecha_hora;
    const QString caja = op.caja.isEmpty() ? caja_actual() : op.caja;
    Sentencia s = db.preparar(SQL_REGISTRAR);
    s.enlazar(1, fecha).enlazar(2, caja);
    enlazar_o_nulo(s, 3, op.usuario);
    s.enlazar(4, op.accion);
    enlazar_o_nulo(s, 5, op.numero_comprobante);
    enlazar_o_nulo(s, 6, op.motivo);
    // Unlike the optional texts, empty values are stored as "{}" and not as null.
    s.enlazar(7, valores_json(op.valores));
    s.ejecutar();
}

// Call it in the same transaction as the change it describes, and before that change. The settings
// are local to the transaction; outside one they would be gone as soon as this statement ended.
bool avisar_al_servidor(Conexion& db, const Operacion& op) {
    // SQL_AVISAR has no SQLite text, so this must return before anything is prepared. False tells
    // the caller that nothing was handed over.
    if (db.motor() != Motor::PostgreSQL) return false;
    Sentencia s = db.preparar(SQL_AVISAR);
    s.enlazar(1, op.usuario)
        .enlazar(2, op.caja.isEmpty() ? caja_actual() : op.caja)
        .enlazar(3, op.fecha_hora.isEmpty() ? fecha_hora_texto(sistema().ahora()) : op.fecha_hora)
        .enlazar(4, op.motivo);
    // set_config takes effect only when the SELECT runs; the row it returns is not needed.
    s.paso();
    return true;
}

std::vector<FilaRegistro> leer_registro(Conexion& db, const FiltroRegistro& filtro) {
    Sentencia s = db.preparar(SQL_LEER);
    enlazar_o_nulo(s, 1, filtro.desde.isValid() ? filtro.desde.toString(Qt::ISODate) : QString());
    // The last day counts in full: the query compares with "<", so 31 March is bound as 1 April
    // and a row from 23:59:59 on the 31st still passes.
    enlazar_o_nulo(s, 2, filtro.hasta.isValid() ? filtro.hasta.addDays(1).toString(Qt::ISODate) : QString());
    enlazar_o_nulo(s, 3, filtro.usuario);
    enlazar_o_nulo(s, 4, filtro.accion);
    std::vector<FilaRegistro> filas;
    while (s.paso()) {
        FilaRegistro f;
        // Columns are read by position from 0, while parameters count from 1. Both texts of
        // SQL_LEER must keep this column order.
        f.id = s.entero(0);
        f.fecha_hora = s.qtexto(1);
        f.caja = s.qtexto(2);
        f.usuario = s.qtexto(3);
        f.accion = s.qtexto(4);
        f.numero_comprobante = s.qtexto(5);
        f.motivo = s.qtexto(6);
        f.valores = s.qtexto(7);
        filas.push_back(std::move(f));
    }
    return filas;
}

QStringList usuarios_en_registro(Conexion& db) {
    Sentencia s = db.preparar(SQL_USUARIOS);
    QStringList nombres;
    while (s.paso()) nombres << s.qtexto(0);
    return nombres;
}
