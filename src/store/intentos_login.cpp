#include "store/intentos_login.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <optional>

// The till is named the one way its sessions name it.
#include "sales/caja_sesion.h"
#include "store/almacen.h"
#include "store/contrasenas.h"
#include "store/registro_operaciones.h"
#include "ui/sistema.h"

namespace {

// On the server the name's row stays locked until commit, so two tills guessing at once are counted
// one after the other (on SQLite BEGIN IMMEDIATE already keeps the other writer out).
const Sql SQL_LEER_INTENTOS{"SELECT fallos, ultimo_fallo FROM intentos_login WHERE usuario = $1",
                            "SELECT fallos, ultimo_fallo FROM intentos_login WHERE usuario = $1 FOR UPDATE"};
// The attempt counts as failed until the password proved right: a crash, or many tills trying at
// the same moment, never gets a guess for free.
const Sql SQL_CONTAR_INTENTO{
    "INSERT INTO intentos_login (usuario, fallos, ultimo_fallo) VALUES ($1, 1, $2) "
    "ON CONFLICT (usuario) DO UPDATE SET "
    "fallos = CASE WHEN intentos_login.ultimo_fallo <= $3 THEN 1 ELSE intentos_login.fallos + 1 END, "
    "ultimo_fallo = $2"};
const Sql SQL_CONTRASENA{"SELECT contrasena FROM usuarios WHERE usuario = $1"};
const Sql SQL_OLVIDAR{"DELETE FROM intentos_login WHERE usuario = $1"};
const Sql SQL_OLVIDAR_ADMINISTRADOR{
    "DELETE FROM intentos_login WHERE usuario = (SELECT usuario FROM usuarios ORDER BY id LIMIT 1)"};
// Only if the password is still the one just checked: an administrator's change meanwhile wins.
const Sql SQL_RENOVAR{"UPDATE usuarios SET contrasena = $1 WHERE usuario = $2 AND contrasena = $3"};
const Sql SQL_REGISTRAR_FALLO{"INSERT INTO accesos_fallidos (usuario, caja, fecha) VALUES ($1, $2, $3)"};

// What a name that no user has is checked against, so that such a name takes as long as a real one
// and nobody learns the names by timing the answer. Made once per cost.
QString hash_sin_usuario() {
    static QMutex cerrojo;
    static std::optional<CosteArgon2id> coste;
    static QString hash;
    QMutexLocker bloqueo(&cerrojo);
    const CosteArgon2id actual = coste_argon2id();
    if (!coste || coste->pasadas != actual.pasadas || coste->memoria != actual.memoria) {
        hash = hash_contrasena_argon2id(QStringLiteral("sin usuario"));
        coste = actual;
    }
    return hash;
}

}  // namespace

int espera_tras_fallos(int64_t fallos) {
    if (fallos < INTENTOS_SIN_ESPERA) return 0;
    const int64_t dobles = std::min<int64_t>(fallos - INTENTOS_SIN_ESPERA, 20);
    return static_cast<int>(std::min<int64_t>(int64_t{ESPERA_INICIAL_S} << dobles, ESPERA_MAXIMA_S));
}

QString texto_espera(int segundos) {
    return QStringLiteral("Demasiados intentos. Espere %1 segundos.").arg(segundos);
}

ResultadoLogin comprobar_login(Conexion& db, const QString& usuario, const QString& contrasena) {
    const QDateTime momento = sistema().ahora();
    const int64_t ahora = momento.toSecsSinceEpoch();

    std::optional<QString> guardado;
    {
        Transaccion transaccion(db);
        Sentencia intentos = db.preparar(SQL_LEER_INTENTOS);
        intentos.enlazar(1, usuario);
        if (intentos.paso()) {
            const int64_t fallos = intentos.entero(0);
            const int64_t ultimo = intentos.entero(1);
            if (ahora - ultimo < OLVIDO_S) {
                const int64_t espera = espera_tras_fallos(fallos);
                // A till whose clock runs behind the one that failed last still waits no longer than
                // the whole wait.
                const int64_t falta = std::min(ultimo + espera - ahora, espera);
                if (falta > 0) return {ResultadoLogin::Estado::Esperar, static_cast<int>(falta)};
            }
        }
        intentos.reiniciar();
        Sentencia contar = db.preparar(SQL_CONTAR_INTENTO);
        contar.enlazar(1, usuario).enlazar(2, ahora).enlazar(3, ahora - OLVIDO_S);
        contar.ejecutar();
        Sentencia consulta = db.preparar(SQL_CONTRASENA);
        consulta.enlazar(1, usuario);
        if (consulta.paso()) guardado = consulta.qtexto(0);
        transaccion.confirmar();
    }

    // The slow part runs outside any transaction: no other till waits on it.
    bool valida = false;
    if (guardado)
        valida = contrasena_coincide(*guardado, contrasena);
    else
        contrasena_coincide(hash_sin_usuario(), contrasena);  // as slow as a real name, and always wrong
    const std::optional<QString> renovado =
        valida && hash_por_renovar(*guardado) ? std::optional(hash_contrasena_argon2id(contrasena)) : std::nullopt;

    Transaccion transaccion(db);
    if (valida) {
        olvidar_intentos(db, usuario);
        if (renovado) {
            Sentencia renovar = db.preparar(SQL_RENOVAR);
            renovar.enlazar(1, *renovado).enlazar(2, usuario).enlazar(3, *guardado);
            renovar.ejecutar();
        }
    } else {
        Sentencia registro = db.preparar(SQL_REGISTRAR_FALLO);
        registro.enlazar(1, usuario)
            .enlazar(2, caja_actual())
            .enlazar(3, fecha_hora_texto(momento));
        registro.ejecutar();
        // The operations log too, so one window shows every event; the name only, never what was typed.
        registrar_operacion(db, {accion::LOGIN_FALLIDO, usuario, {}, {}, QJsonObject{{"usuario", usuario}},
                                 fecha_hora_texto(momento)});
    }
    transaccion.confirmar();
    return {valida ? ResultadoLogin::Estado::Aceptado : ResultadoLogin::Estado::Rechazado};
}

ResultadoLogin comprobar_login(const QString& usuario, const QString& contrasena) {
    Conexion db = abrir_almacen();
    return comprobar_login(db, usuario, contrasena);
}

void olvidar_intentos(Conexion& db, const QString& usuario) {
    Sentencia olvidar = db.preparar(SQL_OLVIDAR);
    olvidar.enlazar(1, usuario);
    olvidar.ejecutar();
}

void olvidar_intentos_administrador(Conexion& db) { db.preparar(SQL_OLVIDAR_ADMINISTRADOR).ejecutar(); }
