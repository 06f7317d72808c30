/*
 * Lists, reads, adds, changes and deletes the rows of the usuarios table. The operations on the
 * table come in pairs: one form works on the caller's connection, the other opens the store and
 * forwards to it. Additions, changes and deletions run in a transaction that reads the current
 * rows, writes, adds a row to the operations log and confirms last, so an early return leaves
 * nothing confirmed. Password hashes are made before that transaction begins, to keep locks short.
 * Where a statement has two texts, the second is the server's.
 */
#include "admin/usuarios_admin.h"

#include <algorithm>

#include "store/almacen.h"
#include "store/contrasenas.h"
#include "store/database.h"
#include "store/errores.h"
#include "store/intentos_login.h"
#include "store/registro_operaciones.h"

#include <QJsonDocument>

std::vector<FilaUsuario> listar_usuarios(Conexion& db) {
    Sentencia consulta = db.preparar(Sql("SELECT id, usuario, rol FROM usuarios ORDER BY id ASC"));
    std::vector<FilaUsuario> filas;
    while (consulta.paso()) filas.push_back({consulta.entero(0), consulta.qtexto(1), consulta.qtexto(2)});
    return filas;
}

std::vector<FilaUsuario> listar_usuarios() {
    Conexion db = abrir_almacen();
    return listar_usuarios(db);
}

// Gives nullopt when no row has this id. The stored password hash is not among the columns read,
// so it does not reach the caller.
std::optional<DatosUsuario> leer_usuario(Conexion& db, long long id) {
    Sentencia consulta = db.preparar(Sql("SELECT usuario, rol, permisos FROM usuarios WHERE id = $1"));
    // Parameters are numbered from 1 and columns from 0: `$1` is bound as 1, while usuario, the
    // first column selected, is read as 0.
    consulta.enlazar(1, static_cast<int64_t>(id));
    if (!consulta.paso()) return std::nullopt;
    return DatosUsuario{consulta.qtexto(0), consulta.qtexto(1), consulta.qtexto(2)};
}

std::optional<DatosUsuario> leer_usuario(long long id) {
    Conexion db = abrir_almacen();
    return leer_usuario(db, id);
}

// Accepts ASCII letters and digits only: "Caja1" passes, while "José", "caja 1" and an empty name
// fail. Nothing is trimmed here, so a space at either end also fails, although registrar_usuario
// would strip it.
bool nombre_usuario_valido(const QString& usuario) {
    if (usuario.isEmpty()) return false;
    for (const QChar c : usuario) {
        const char16_t u = c.unicode();
        const bool ascii_alnum =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!ascii_alnum) return false;
    }
    return true;
}

namespace {
// SQLite's BEGIN IMMEDIATE already keeps every other writer out until commit. On the server the
// table lock does the same for users: plain reads (a login) go on, but a second till adding a
// name waits, so it sees the first one's name, and two tills never both take an empty table's
// administrator.
const Sql SQL_CERRAR_USUARIOS{"", "LOCK TABLE usuarios IN SHARE ROW EXCLUSIVE MODE"};
const Sql SQL_NOMBRES{"SELECT usuario FROM usuarios"};
const Sql SQL_ALTA{"INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ($1, $2, $3, $4)"};
const Sql SQL_BUSCAR_POR_NOMBRE{"SELECT id FROM usuarios WHERE usuario = $1",
                                // Waits for a till deleting the user, then finds it gone; held until commit.
                                "SELECT id FROM usuarios WHERE usuario = $1 FOR UPDATE"};
const Sql SQL_CAMBIO_CON_CLAVE{"UPDATE usuarios SET contrasena = $1, rol = $2, permisos = $3 WHERE id = $4"};
const Sql SQL_CAMBIO{"UPDATE usuarios SET rol = $1, permisos = $2 WHERE id = $3"};
const Sql SQL_BORRAR{"DELETE FROM usuarios WHERE id = $1"};
// On the server the row stays locked until the transaction ends, so the values logged as the old
// ones are those the following update or delete really replaces.
const Sql SQL_LEER_PARA_REGISTRO{"SELECT usuario, rol, permisos FROM usuarios WHERE id = $1",
                                 "SELECT usuario, rol, permisos FROM usuarios WHERE id = $1 FOR UPDATE"};

// The map as a JSON object in the log (its stored text when it is no object).
QJsonValue permisos_en_registro(const QString& texto) {
    // Text that does not parse gives a null document, which is no object, so it is logged as it
    // stands; so is valid JSON of another kind, such as an array.
    const QJsonDocument documento = QJsonDocument::fromJson(texto.toUtf8());
    return documento.isObject() ? QJsonValue(documento.object()) : QJsonValue(texto);
}
}  // namespace

// NombreRepetido comes from the scan of names, which ignores case; YaExiste comes from the
// database refusing the insert. Neither path reaches confirmar, so no user and no log row is kept.
ResultadoAlta registrar_usuario(Conexion& db, const QString& usuario, const QString& contrasena,
                                const QString& rol, const MapaPermisos& mapa, const QString& hecho_por) {
    const QString nombre = usuario.trimmed();
    // Made before the lock: other tills' logins and additions do not wait on it.
    const QString hash = hash_contrasena_argon2id(contrasena.trimmed());
    // Nobody may add the same name between the duplicate test and the insert.
    Transaccion transaccion(db);
    // Must come inside the transaction, which is what holds the lock, and before the names are
    // read; otherwise another till could add a row between the scan and the insert.
    db.ejecutar(SQL_CERRAR_USUARIOS);

    // Case is folded here rather than in SQL because QString::toLower covers Unicode, while
    // SQLite's own lower() by default folds ASCII only: with "José" stored, "JOSÉ" is refused. The
    // name itself is stored in the case it was typed.
    const QString buscado = nombre.toLower();
    Sentencia nombres = db.preparar(SQL_NOMBRES);
    bool tabla_vacia = true;
    // One pass answers two questions: whether the name is taken and, by finding no row at all,
    // whether this is the first user.
    while (nombres.paso()) {
        tabla_vacia = false;
        if (nombres.qtexto(0).toLower() == buscado) return ResultadoAlta::NombreRepetido;
    }

    // The very first user is the administrator, whatever the form said.
    const QString rol_final = tabla_vacia ? QStringLiteral("Administrador") : rol.trimmed();
    // Role and permissions are replaced together, so the first user's `mapa` is ignored just as
    // the role is.
    const MapaPermisos mapa_final = tabla_vacia ? permisos_admin_por_defecto() : mapa;

    Sentencia insercion = db.preparar(SQL_ALTA);
    insercion.enlazar(1, nombre)
        .enlazar(2, hash)
        .enlazar(3, rol_final)
        .enlazar(4, escribir_permisos(mapa_final));
    try {
        insercion.ejecutar();
    } catch (const std::exception& e) {
        // Only a broken constraint becomes a result; other failures go on to the caller as the
        // same exception.
        if (es_restriccion_violada(e)) return ResultadoAlta::YaExiste;
        throw;
    }
    // With no `hecho_por` the new user is logged as their own creator. The values hold name, role
    // and permissions, not the password or its hash.
    registrar_operacion(db, {accion::CREAR_USUARIO, hecho_por.isEmpty() ? nombre : hecho_por, {}, {},
                             QJsonObject{{"usuario", nombre},
                                         {"rol", rol_final},
                                         {"permisos", permisos_en_registro(escribir_permisos(mapa_final))}}});
    transaccion.confirmar();
    return ResultadoAlta::Creado;
}

ResultadoAlta registrar_usuario(const QString& usuario, const QString& contrasena, const QString& rol,
                                const MapaPermisos& mapa, const QString& hecho_por) {
    Conexion db = abrir_almacen();
    return registrar_usuario(db, usuario, contrasena, rol, mapa, hecho_por);
}

// Finds the user by trimmed name and replaces role and permissions, and the password only if one
// is given. Returns false, with nothing written or logged, when the name is not found; the name
// itself is not changed here.
bool actualizar_usuario(Conexion& db, const QString& usuario, const QString& contrasena, const QString& rol,
                        const MapaPermisos& mapa, const QString& hecho_por) {
    const QString clave = contrasena.trimmed();
    // Made before the row is locked; an empty password keeps the stored one.
    const QString hash = clave.isEmpty() ? QString() : hash_contrasena_argon2id(clave);
    Transaccion transaccion(db);
    Sentencia busqueda = db.preparar(SQL_BUSCAR_POR_NOMBRE);
    busqueda.enlazar(1, usuario.trimmed());
    if (!busqueda.paso()) return false;
    const int64_t id = busqueda.entero(0);
    // The id has been copied out already; after the reset there is no current row to read from.
    busqueda.reiniciar();
    Sentencia antes = db.preparar(SQL_LEER_PARA_REGISTRO);
    antes.enlazar(1, id);
    QString rol_antes, permisos_antes;
    if (antes.paso()) {
        rol_antes = antes.qtexto(1);
        permisos_antes = antes.qtexto(2);
    }
    antes.reiniciar();

    // Compared below as text with the stored permissions, so the same rights stored with other
    // spacing or key order still count as a change and are logged.
    const QString permisos = escribir_permisos(mapa);
    // `clave` is already trimmed, so a password of nothing but spaces counts as empty and the
    // stored hash is left out of the update.
    if (!clave.isEmpty()) {
        Sentencia cambio = db.preparar(SQL_CAMBIO_CON_CLAVE);
        cambio.enlazar(1, hash)
            .enlazar(2, rol.trimmed())
            .enlazar(3, permisos)
            .enlazar(4, id);
        cambio.ejecutar();
        // Done only with a new password, and on the transaction's own connection; a change of role
        // or permissions alone leaves the attempts as they are.
        olvidar_intentos(db, usuario.trimmed());
    } else {
        Sentencia cambio = db.preparar(SQL_CAMBIO);
        cambio.enlazar(1, rol.trimmed()).enlazar(2, permisos).enlazar(3, id);
        cambio.ejecutar();
    }
    // A save that changed nothing is no change of rights.
    if (!clave.isEmpty() || rol_antes != rol.trimmed() || permisos_antes != permisos)
        registrar_operacion(db, {accion::CAMBIAR_PERMISOS, hecho_por, {}, {},
                                 QJsonObject{{"usuario", usuario.trimmed()},
                                             {"rol_anterior", rol_antes},
                                             {"rol", rol.trimmed()},
                                             {"permisos_anteriores", permisos_en_registro(permisos_antes)},
                                             {"permisos", permisos_en_registro(permisos)},
                                             {"contrasena_cambiada", !clave.isEmpty()}}});
    transaccion.confirmar();
    return true;
}

bool actualizar_usuario(const QString& usuario, const QString& contrasena, const QString& rol,
                        const MapaPermisos& mapa, const QString& hecho_por) {
    Conexion db = abrir_almacen();
    return actualizar_usuario(db, usuario, contrasena, rol, mapa, hecho_por);
}

// An id with no row ends quietly: nothing is deleted or logged, and the caller is not told.
void borrar_usuario(Conexion& db, long long id, const QString& hecho_por) {
    Transaccion transaccion(db);
    Sentencia lectura = db.preparar(SQL_LEER_PARA_REGISTRO);
    lectura.enlazar(1, static_cast<int64_t>(id));
    if (!lectura.paso()) return;
    // Gathered before the delete and before the reset, because the log row needs what the user was
    // and the columns can be read only while the statement is on its row.
    const QJsonObject valores{{"id", static_cast<qint64>(id)},
                              {"usuario", lectura.qtexto(0)},
                              {"rol", lectura.qtexto(1)},
                              {"permisos", permisos_en_registro(lectura.qtexto(2))}};
    lectura.reiniciar();
    Sentencia borrado = db.preparar(SQL_BORRAR);
    borrado.enlazar(1, static_cast<int64_t>(id));
    borrado.ejecutar();
    // Logged before confirming, so the deletion and its record are kept together or not at all.
    registrar_operacion(db, {accion::ELIMINAR_USUARIO, hecho_por, {}, {}, valores});
    transaccion.confirmar();
}

void borrar_usuario(long long id, const QString& hecho_por) {
    Conexion db = abrir_almacen();
    borrar_usuario(db, id, hecho_por);
}

// ---------------------------------------------------------------------------------------------
// Window
