#include "store/contrasenas.h"

#include <sodium.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <atomic>
#include <stdexcept>

namespace {

// Set by tests only, before any hashing; read by every thread that hashes.
std::atomic<unsigned long long> pasadas_de_prueba{0};
std::atomic<std::size_t> memoria_de_prueba{0};

const char* const PREFIJO_ARGON2ID = "$argon2id$";

void iniciar_sodium() {
    // sodium_init is safe to call from several threads and again; it fails only without a random source.
    static const int estado = sodium_init();
    if (estado < 0)
        throw std::runtime_error("No se pudo iniciar la biblioteca de cifrado (libsodium) para las contraseñas.");
}

}  // namespace

CosteArgon2id coste_argon2id() {
    const unsigned long long pasadas = pasadas_de_prueba.load();
    if (pasadas == 0) return COSTE_ARGON2ID;
    return {pasadas, memoria_de_prueba.load()};
}

void establecer_coste_argon2id_para_pruebas(std::optional<CosteArgon2id> coste) {
    memoria_de_prueba = coste ? coste->memoria : 0;
    pasadas_de_prueba = coste ? coste->pasadas : 0;
}

QString hash_contrasena_argon2id(const QString& contrasena) {
    iniciar_sodium();
    const QByteArray clave = contrasena.toUtf8();
    const CosteArgon2id coste = coste_argon2id();
    char salida[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(salida, clave.constData(), static_cast<unsigned long long>(clave.size()),
                              coste.pasadas, coste.memoria, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("No hay memoria suficiente para proteger la contraseña.");
    return QString::fromLatin1(salida);
}

bool es_hash_sha256(const QString& guardado) {
    if (guardado.size() != 64) return false;
    for (const QChar c : guardado) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f'))) return false;
    }
    return true;
}

bool contrasena_coincide(const QString& guardado, const QString& contrasena) {
    const QByteArray clave = contrasena.toUtf8();
    if (es_hash_sha256(guardado)) {
        const QByteArray esperado = guardado.toLatin1();
        const QByteArray calculado = QCryptographicHash::hash(clave, QCryptographicHash::Sha256).toHex();
        return sodium_memcmp(esperado.constData(), calculado.constData(), 64) == 0;
    }
    // A stored text libsodium cannot read (empty, cut short, not ASCII) matches nothing.
    const QByteArray cadena = guardado.toLatin1();
    if (!guardado.startsWith(QLatin1String("$argon2")) || cadena.size() >= crypto_pwhash_STRBYTES ||
        QString::fromLatin1(cadena) != guardado)
        return false;
    iniciar_sodium();
    return crypto_pwhash_str_verify(cadena.constData(), clave.constData(),
                                    static_cast<unsigned long long>(clave.size())) == 0;
}

bool hash_por_renovar(const QString& guardado) {
    if (!guardado.startsWith(QLatin1String(PREFIJO_ARGON2ID))) return true;
    iniciar_sodium();
    const CosteArgon2id coste = coste_argon2id();
    // 1 when the string's cost differs from today's, -1 when it cannot be read: both are written anew.
    return crypto_pwhash_str_needs_rehash(guardado.toLatin1().constData(), coste.pasadas, coste.memoria) != 0;
}
