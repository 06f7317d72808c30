/*
 * Decides what each user may do from flags stored as JSON text in the user's row. The default maps
 * are turned into that text by escribir_permisos; permiso_habilitado fetches it and leer_permiso
 * looks up one key, refusing whatever is absent or unreadable. The administrator is simply the
 * user with the lowest id, and permiso_habilitado makes no exception for that user, whose own row
 * must hold the flag too. The overloads without a connection open one with abrir_almacen and pass
 * it on.
 */
#include "store/permisos.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "store/almacen.h"

const std::vector<FuncionPermiso>& FUNCIONES() {
    static const std::vector<FuncionPermiso> tabla = {
        {"Productos", "productos", false, 0},
        {"Importar productos desde Excel", "importar_excel", true, 1},
        {"Ventas", "ventas", false, 0},
        {"Reportes", "reportes", false, 0},
        {"Reporte Resumido", "reporte_resumido", false, 1},
        {"Reporte Detallado", "reporte_detallado", true, 1},
        {"Gráficos de Venta", "graficos", true, 1},
        {"Stock", "stock", true, 0},
        {"Respaldo", "respaldo", true, 0},
        // Voiding a finalised document; last, so the boxes above keep their places.
        {"Anular comprobante", PERMISO_ANULAR, true, 0},
    };
    return tabla;
}

// These are the same keys that FUNCIONES marks as not off by default. The two lists must agree: a
// key marked so there but absent here would be left out of permisos_admin_por_defecto and read as
// refused.
const std::vector<QString>& PERMISOS_BASE() {
    static const std::vector<QString> claves = {"productos", "ventas", "reportes", "reporte_resumido"};
    return claves;
}

// Gives the base keys as true, then importar_excel, reporte_detallado, graficos, stock and
// respaldo as false. The order is kept in the stored text.
MapaPermisos permisos_admin_por_defecto() {
    MapaPermisos mapa;
    for (const QString& clave : PERMISOS_BASE()) mapa.emplace_back(clave, true);
    for (const FuncionPermiso& funcion : FUNCIONES()) {
        // A new user's stored map stays as it always was: an absent "anular" reads as false.
        if (funcion.clave == PERMISO_ANULAR) continue;
        if (funcion.desactivada_por_defecto) mapa.emplace_back(funcion.clave, false);
    }
    return mapa;
}

// Only granted keys are listed; the others, such as "stock", are absent and so read as false.
// "usuarios" and "configuracion" have no row in FUNCIONES.
MapaPermisos permisos_administrador_inicial() {
    return {{"productos", true}, {"ventas", true},   {"reportes", true},
            {"reporte_resumido", true}, {"usuarios", true}, {"configuracion", true}};
}

// The text is put together by hand because QJsonObject sorts its keys and would lose the map's
// order. An empty map gives "{}".
QString escribir_permisos(const MapaPermisos& mapa) {
    QString texto = QStringLiteral("{");
    bool primero = true;
    for (const auto& [clave, valor] : mapa) {
        if (!primero) texto += QStringLiteral(", ");
        primero = false;
        // Keys are our own identifiers, but escape them properly all the same.
        const QByteArray clave_json = QJsonDocument(QJsonArray{clave}).toJson(QJsonDocument::Compact);
        // The key was written as a one-element array, ["ventas"]; cutting the first and last
        // character leaves the quoted, escaped key.
        texto += QString::fromUtf8(clave_json.mid(1, clave_json.size() - 2));
        texto += valor ? QStringLiteral(": true") : QStringLiteral(": false");
    }
    return texto + QStringLiteral("}");
}

bool leer_permiso(const QString& texto_json, const QString& clave) {
    if (texto_json.isEmpty()) return false;
    QJsonParseError error;
    const QJsonDocument documento = QJsonDocument::fromJson(texto_json.toUtf8(), &error);
    // Damaged text refuses every key and raises no error, so a bad row can only take permissions
    // away.
    if (error.error != QJsonParseError::NoError || !documento.isObject()) return false;
    // Only a JSON true grants; any other value (a number, a text) does not.
    return documento.object().value(clave).toBool(false);
}

// The role follows the lowest id, so if that row is deleted it passes to the next user. The name
// must match exactly, capitals included, and with no users nobody is the administrator.
bool es_admin(Conexion& db, const QString& usuario_actual) {
    Sentencia consulta = db.preparar(Sql("SELECT usuario FROM usuarios ORDER BY id ASC LIMIT 1"));
    if (!consulta.paso()) return false;
    return consulta.qtexto(0) == usuario_actual;
}

bool es_admin(const QString& usuario_actual) {
    Conexion db = abrir_almacen();
    return es_admin(db, usuario_actual);
}

std::optional<qint64> obtener_admin_principal_id(Conexion& db) {
    // Must pick the same row as es_admin, so both queries need the same order.
    Sentencia consulta = db.preparar(Sql("SELECT id FROM usuarios ORDER BY id ASC LIMIT 1"));
    if (!consulta.paso()) return std::nullopt;
    return consulta.entero(0);
}

std::optional<qint64> obtener_admin_principal_id() {
    Conexion db = abrir_almacen();
    return obtener_admin_principal_id(db);
}

bool permiso_habilitado(Conexion& db, const QString& usuario, const QString& opcion_key) {
    Sentencia consulta = db.preparar(Sql("SELECT permisos FROM usuarios WHERE usuario = $1"));
    consulta.enlazar(1, usuario);
    // A name with no row in usuarios has no permissions.
    if (!consulta.paso()) return false;
    return leer_permiso(consulta.qtexto(0), opcion_key);
}

bool permiso_habilitado(const QString& usuario, const QString& opcion_key) {
    Conexion db = abrir_almacen();
    return permiso_habilitado(db, usuario, opcion_key);
}

QString texto_permiso_denegado(const QString& clave) {
    static const std::vector<std::pair<QString, QString>> nombres = {
        {"productos", "Productos"},
        {"importar_excel", "Importar desde Excel"},
        {"ventas", "Ventas"},
        {"reportes", "Reportes"},
        {"reporte_resumido", "Reporte resumido"},
        {"reporte_detallado", "Reporte detallado"},
        {"graficos", "Gráficos de venta"},
        {"stock", "Stock"},
        {"respaldo", "Respaldo"},
        {"anular", "Anular comprobante"},
    };
    // A key without an entry in the list appears as it is: "usuarios" gives "usuarios no está
    // habilitado. …". The names differ in places from the labels in FUNCIONES, so a new flag needs
    // an entry in both.
    QString nombre = clave;
    for (const auto& [k, v] : nombres) {
        if (k == clave) nombre = v;
    }
    return nombre + QStringLiteral(" no está habilitado. El administrador debe habilitar esta opción en Usuarios.");
}
