/*
 * Signs shop users in to PostgreSQL under login roles of their own and wraps the server functions
 * that manage those users. usar_puerta records the server and points the store at the door's role;
 * entrar then opens a door connection, reads the wait, proves the password by connecting as the
 * user's role and points the store at that role. The recorded server lives in one process-wide
 * object behind a mutex, and callers work on copies, so the lock is not held while connecting. The
 * account functions send new passwords as an Argon2id hash and a SCRAM verifier.
 */
#include "store/roles_servidor.h"

#include <QCryptographicHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <sodium.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "sales/caja_sesion.h"
#include "store/almacen.h"
#include "store/contrasenas.h"

namespace roles_servidor {

namespace {

// libpq's quoting: single quotes around the value, backslash before a quote or a backslash.
std::string entre_comillas(const std::string& valor) {
    std::string salida = "'";
    for (const char c : valor) {
        // Example: a'b\c goes out as 'a\'b\\c', so spaces and quotes cannot end the value early.
        if (c == '\'' || c == '\\') salida += '\\';
        salida += c;
    }
    return salida + "'";
}

// The hash an imported Argon2id string would hold for `clave`, made with its own salt and cost
// ("$argon2id$v=19$m=…,t=…,p=1$salt" without the hash): the server compares, it never shows the hash.
std::optional<QString> argon2id_con_sal(const QString& sin_hash, const QString& clave) {
    const QStringList partes = sin_hash.split(QLatin1Char('$'));
    // "", "argon2id", "v=19", "m=…,t=…,p=1", salt
    if (partes.size() != 5 || partes[1] != QLatin1String("argon2id")) return std::nullopt;
    unsigned long long memoria_kib = 0, pasadas = 0;
    // "m=65536,t=3,p=1" gives memoria_kib 65536 and pasadas 3; p is skipped because crypto_pwhash
    // takes no parallelism argument. A missing m or t stays 0 and is refused below.
    for (const QString& ajuste : partes[3].split(QLatin1Char(','))) {
        bool bien = false;
        if (ajuste.startsWith(QLatin1String("m="))) memoria_kib = ajuste.mid(2).toULongLong(&bien);
        else if (ajuste.startsWith(QLatin1String("t="))) pasadas = ajuste.mid(2).toULongLong(&bien);
        else continue;
        if (!bien) return std::nullopt;
    }
    const QByteArray sal_b64 = partes[4].toLatin1();
    unsigned char sal[crypto_pwhash_SALTBYTES];
    size_t largo = 0;
    // The salt must decode to exactly crypto_pwhash_SALTBYTES bytes, and the memory cost may not
    // exceed 4 GiB (the limit is in KiB); otherwise there is no result and nothing is hashed.
    if (sodium_base642bin(sal, sizeof sal, sal_b64.constData(), static_cast<size_t>(sal_b64.size()), nullptr,
                          &largo, nullptr, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
        largo != sizeof sal || memoria_kib == 0 || pasadas == 0 || memoria_kib > 4 * 1024 * 1024)
        return std::nullopt;
    const QByteArray bytes = clave.toUtf8();
    unsigned char hash[32];
    // libsodium wants bytes, so 65536 KiB becomes 67108864. A failure here throws instead of
    // giving nullopt, so entrar does not record a till short of memory as a wrong password.
    if (crypto_pwhash(hash, sizeof hash, bytes.constData(), static_cast<unsigned long long>(bytes.size()), sal,
                      pasadas, static_cast<size_t>(memoria_kib) * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("No hay memoria suficiente para comprobar la contraseña.");
    // 32 bytes make 43 characters without padding, plus the terminating NUL that fromLatin1 stops
    // at.
    char texto[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)];
    sodium_bin2base64(texto, sizeof texto, hash, sizeof hash, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    return sin_hash + QLatin1Char('$') + QString::fromLatin1(texto);
}

struct Puerta_ {
    QMutex cerrojo;
    // Empty means per-user logins are off: por_usuario gives false and entrar throws.
    std::optional<std::string> cadena;  // the server, no user
    QString nombre;
    QString clave = QString::fromLatin1(CLAVE_PORTERO);
};
Puerta_& puerta_activa() {
    static Puerta_ p;
    return p;
}

// Copies text and name under one lock, so the pair always comes from the same usar_puerta call.
std::optional<std::pair<std::string, QString>> servidor_de_la_puerta() {
    Puerta_& p = puerta_activa();
    QMutexLocker bloqueo(&p.cerrojo);
    if (!p.cadena) return std::nullopt;
    return std::make_pair(*p.cadena, p.nombre);
}

bool booleano(Conexion& db, const Sql& sql, const QString& valor) {
    Sentencia s = db.preparar(sql);
    s.enlazar(1, valor);
    s.paso();
    // PostgreSQL writes a boolean as "t" or "f" in text form.
    return s.texto(0) == "t";
}

}  // namespace

void usar_puerta(const std::string& cadena, const QString& nombre, const QString& clave_portero) {
    {
        Puerta_& p = puerta_activa();
        QMutexLocker bloqueo(&p.cerrojo);
        p.cadena = cadena;
        p.nombre = nombre;
        p.clave = clave_portero.isEmpty() ? QString::fromLatin1(CLAVE_PORTERO) : clave_portero;
    }
    // Must stay outside the block above: cadena_portero locks cerrojo again, and a QMutex is not
    // recursive, so calling it with the lock held would deadlock.
    usar_servidor(cadena_portero(cadena), nombre);
}

void dejar_puerta() {
    Puerta_& p = puerta_activa();
    QMutexLocker bloqueo(&p.cerrojo);
    // Clearing cadena is enough to turn the mode off; clave stays, and cadena_portero goes on
    // using it.
    p.cadena.reset();
}

bool por_usuario() { return servidor_de_la_puerta().has_value() && almacen_en_servidor(); }

ResultadoLogin entrar(const QString& usuario, const QString& contrasena) {
    const auto servidor = servidor_de_la_puerta();
    if (!servidor) throw std::logic_error("entrar: sin servidor");
    const std::string& cadena = servidor->first;
    Conexion portero = conectar_postgresql(cadena_portero(cadena));
    const Puerta puerta = estado_usuario(portero, usuario);
    {
        // The attempt counts as failed until the password proved right; a moved user's first login
        // is counted by the server's own activation, so only its wait is read here.
        Sentencia contar = portero.preparar(Sql(puerta.estado == EstadoUsuario::Listo
                                                    ? "SELECT quentaro_contar_intento($1)"
                                                    : "SELECT quentaro_espera_login($1)"));
        contar.enlazar(1, usuario);
        contar.paso();
        // A positive number is the wait still to serve, and it returns before the password is
        // tried at all.
        if (const int64_t espera = contar.entero(0); espera > 0)
            return {ResultadoLogin::Estado::Esperar, static_cast<int>(espera)};
    }
    // For a Listo user the connection below is the password check, so activar_importado is not
    // called. Any other user must pass activation first; when that fails, no connection as the
    // user is tried.
    bool valida = puerta.estado == EstadoUsuario::Listo || activar_importado(portero, usuario, contrasena);
    const std::string como = cadena_como(cadena, puerta.rol, contrasena);
    if (valida) {
        try {
            // Opened only to test the typed password and report success under the user's own role;
            // it closes at the end of the try block.
            Conexion sesion = conectar_postgresql(como);
            sesion.ejecutar(Sql("SELECT quentaro_login_correcto()"));
        } catch (const ErrorPostgres& e) {
            // The server says the same for a wrong password and for a name it has no login for.
            if (!e.conexion() || e.conexion()->perdida || !e.conexion()->clave_usada) throw;
            valida = false;
        }
    }
    if (!valida) {
        // Goes through the door's connection, since a rejected user has none.
        Sentencia fallo = portero.preparar(Sql("SELECT quentaro_registrar_fallo($1, $2)"));
        fallo.enlazar(1, usuario).enlazar(2, caja_actual());
        fallo.paso();
        return {ResultadoLogin::Estado::Rechazado};
    }
    // Kept in memory only, for the pool's connections of this session.
    usar_servidor(como, servidor->second);
    return {ResultadoLogin::Estado::Aceptado};
}

// CASE turns the boolean into 1 or 0 because entero reads a number.
bool hay_usuarios(Conexion& db) { return db.entero(Sql("SELECT CASE WHEN quentaro_hay_usuarios() THEN 1 ELSE 0 END")) > 0; }

bool hay_clave_maestra(Conexion& db) {
    return db.entero(Sql("SELECT CASE WHEN quentaro_hay_clave_maestra() THEN 1 ELSE 0 END")) > 0;
}

bool clave_maestra_inicial(Conexion& db, const QString& hash) {
    return booleano(db, Sql("SELECT quentaro_clave_maestra_inicial($1)"), hash);
}

void sincronizar(Conexion& db) { db.ejecutar(Sql("SELECT quentaro_sincronizar_roles()")); }

void preparar(Conexion& dueno) {
    // One text of several statements runs as one transaction, inside another or on its own.
    dueno.ejecutar(Sql(texto_sql()));
}

bool preparado(Conexion& db) {
    // One function can stand for the whole set because preparar installs everything or nothing.
    return db.entero(Sql("SELECT count(*) FROM pg_proc WHERE proname = 'quentaro_estado_usuario'")) > 0;
}

std::string cadena_como(const std::string& cadena, const std::string& rol, const QString& clave) {
    // Appended last so that they win over a user or password already in cadena: "host=h" with role
    // ana and password "a b" becomes "host=h user='ana' password='a b'".
    return cadena + " user=" + entre_comillas(rol) + " password=" + entre_comillas(clave.toStdString());
}

std::string cadena_portero(const std::string& cadena) {
    QString clave;
    {
        Puerta_& p = puerta_activa();
        QMutexLocker bloqueo(&p.cerrojo);
        // Copied under the lock; callers must not already hold cerrojo.
        clave = p.clave;
    }
    return cadena_como(cadena, PORTERO, clave);
}

std::string rol_de(Conexion& db, const QString& nombre) {
    Sentencia consulta = db.preparar(Sql("SELECT quentaro_rol_de($1)"));
    consulta.enlazar(1, nombre);
    consulta.paso();
    return consulta.texto(0);
}

Puerta estado_usuario(Conexion& portero, const QString& nombre) {
    Sentencia consulta = portero.preparar(Sql("SELECT estado, rol FROM quentaro_estado_usuario($1)"));
    consulta.enlazar(1, nombre);
    consulta.paso();
    const std::string estado = consulta.texto(0);
    // Only the exact text "sin_clave" gives SinClave. Everything else counts as Listo, which
    // leaves the refusal to the connection attempt in entrar.
    return {estado == "sin_clave" ? EstadoUsuario::SinClave : EstadoUsuario::Listo, consulta.texto(1)};
}

qint64 alta_usuario(Conexion& db, const QString& nombre, const QString& clave, const QString& rol,
                    const QString& permisos) {
    Sentencia alta = db.preparar(Sql("SELECT quentaro_alta_usuario($1, $2, $3, $4, $5)"));
    alta.enlazar(1, nombre).enlazar(2, hash_contrasena_argon2id(clave)).enlazar(3, rol).enlazar(4, permisos);
    // Parameters 2 and 5 both derive from the same clave, so the stored hash and the server login
    // agree; the typed text itself is not bound.
    alta.enlazar(5, db.verificador_scram(clave));
    alta.paso();
    return alta.entero(0);
}

bool cambio_usuario(Conexion& db, qint64 id, const QString& clave, const QString& rol, const QString& permisos) {
    Sentencia cambio = db.preparar(Sql("SELECT quentaro_cambio_usuario($1, $2, $3, $4, $5)"));
    cambio.enlazar(1, static_cast<int64_t>(id)).enlazar(3, rol).enlazar(4, permisos);
    if (clave.isEmpty()) {
        // Both password parameters go as NULL together, so a change of rights alone never sends
        // one without the other.
        cambio.enlazar_nulo(2).enlazar_nulo(5);
    } else {
        cambio.enlazar(2, hash_contrasena_argon2id(clave)).enlazar(5, db.verificador_scram(clave));
    }
    cambio.paso();
    return cambio.texto(0) == "t";
}

bool baja_usuario(Conexion& db, qint64 id) {
    Sentencia baja = db.preparar(Sql("SELECT quentaro_baja_usuario($1)"));
    baja.enlazar(1, static_cast<int64_t>(id));
    baja.paso();
    return baja.texto(0) == "t";
}

void cambiar_mi_clave(Conexion& db, const QString& clave) {
    // No user is named in the call, so `db` must be signed in as the user whose password changes.
    Sentencia cambio = db.preparar(Sql("SELECT quentaro_cambiar_mi_clave($1, $2)"));
    cambio.enlazar(1, hash_contrasena_argon2id(clave)).enlazar(2, db.verificador_scram(clave));
    cambio.paso();
}

QString recuperar_acceso(Conexion& portero, const QString& clave_maestra, const QString& clave_nueva,
                         const QString& hash_clave_maestra_nueva) {
    Sentencia recuperacion = portero.preparar(Sql("SELECT quentaro_recuperar_acceso($1, $2, $3, $4)"));
    // The master key travels as typed, for the server to check, while the new password is sent
    // only in derived forms.
    recuperacion.enlazar(1, clave_maestra).enlazar(2, hash_contrasena_argon2id(clave_nueva));
    recuperacion.enlazar(3, portero.verificador_scram(clave_nueva)).enlazar(4, hash_clave_maestra_nueva);
    recuperacion.paso();
    return recuperacion.qtexto(0);
}

bool activar_importado(Conexion& portero, const QString& nombre, const QString& clave) {
    Sentencia sal = portero.preparar(Sql("SELECT quentaro_sal_importada($1)"));
    sal.enlazar(1, nombre);
    sal.paso();
    // NULL means there is no imported hash to check against; entrar then rejects the login.
    if (sal.nulo(0)) return false;
    const QString forma = sal.qtexto(0);
    std::optional<QString> calculado;
    // The server answers either with the word sha256, for an unsalted hash compared as lowercase
    // hex, or with an Argon2id string lacking its hash.
    if (forma == QLatin1String("sha256"))
        calculado = QString::fromLatin1(QCryptographicHash::hash(clave.toUtf8(), QCryptographicHash::Sha256).toHex());
    else
        calculado = argon2id_con_sal(forma, clave);
    if (!calculado) return false;
    Sentencia activacion = portero.preparar(Sql("SELECT quentaro_activar_importado($1, $2, $3, $4)"));
    // The proof of the old password and the new hash and verifier travel in one call, so the
    // server can check and replace in a single statement.
    activacion.enlazar(1, nombre).enlazar(2, *calculado).enlazar(3, hash_contrasena_argon2id(clave));
    activacion.enlazar(4, portero.verificador_scram(clave));
    activacion.paso();
    return activacion.texto(0) == "t";
}

}  // namespace roles_servidor
