#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

class Conexion;

// A permission map in the order its writer gives; stored as JSON object text.
using MapaPermisos = std::vector<std::pair<QString, bool>>;

struct FuncionPermiso {
    QString etiqueta;
    QString clave;
    bool desactivada_por_defecto;
    int nivel;
};

// Voiding a document ("Anular comprobante"); nobody has it until the administrator gives it.
inline const QString PERMISO_ANULAR = QStringLiteral("anular");

// The flags shown as check boxes, in display order.
const std::vector<FuncionPermiso>& FUNCIONES();
// The four keys on by default, in order.
const std::vector<QString>& PERMISOS_BASE();

MapaPermisos permisos_admin_por_defecto();
MapaPermisos permisos_administrador_inicial();

// `{"a": true, "b": false}`: one blank after each colon and comma, keys in map order.
QString escribir_permisos(const MapaPermisos& mapa);
// Value of one key in stored JSON text; anything that is not a JSON object holds no permission.
bool leer_permiso(const QString& texto_json, const QString& clave);

// On the till's store, or on `db`.
bool es_admin(const QString& usuario_actual);
bool es_admin(Conexion& db, const QString& usuario_actual);
// Id of the administrator's row (the lowest id), or nothing when there are no users.
std::optional<qint64> obtener_admin_principal_id();
std::optional<qint64> obtener_admin_principal_id(Conexion& db);
bool permiso_habilitado(const QString& usuario, const QString& opcion_key);
bool permiso_habilitado(Conexion& db, const QString& usuario, const QString& opcion_key);

// Warning shown by a flag gate that refuses, e.g. "Productos no está habilitado. ...".
QString texto_permiso_denegado(const QString& clave);
inline const QString TITULO_PERMISO_DENEGADO = QStringLiteral("Permiso denegado");
