#pragma once
// Users' passwords as stored in usuarios.contrasena: Argon2id in libsodium's self-describing string
// ("$argon2id$v=19$m=…,t=…,p=1$salt$hash": a salt of its own per password, the cost inside), and the
// unsalted SHA-256 that older versions wrote, still read so that such a user logs in once more and is
// given the new form at that login (and so is every user of an older backup).
//
// Callers trim the password first, as everywhere it is set or compared; these functions take it as
// given. The master key keeps its plain SHA-256 (clave_maestra.h): it is 128 random bits, which no
// guessing reaches.

#include <QString>
#include <cstddef>
#include <optional>

struct CosteArgon2id {
    unsigned long long pasadas;  // libsodium's opslimit: passes over the memory
    std::size_t memoria;         // libsodium's memlimit, in bytes; stored as m= in KiB
};

// The cost of every new hash: above OWASP's minimum for Argon2id (19 MiB and 2 passes on 1 lane;
// libsodium always uses one lane), at 64 MiB and 2 passes. The login bench (tools/bench, login/)
// measures it: about 0.1 s of one core per login, so a till with cores at a third of that speed still
// logs in within 0.3 s.
inline constexpr CosteArgon2id COSTE_ARGON2ID{2, std::size_t{64} * 1024 * 1024};

// The cost new hashes get now: COSTE_ARGON2ID unless a test lowered it.
CosteArgon2id coste_argon2id();
// Tests only: a cheap cost keeps the suite fast; nullopt goes back to COSTE_ARGON2ID.
inline constexpr CosteArgon2id COSTE_ARGON2ID_PRUEBAS{1, std::size_t{8} * 1024};
void establecer_coste_argon2id_para_pruebas(std::optional<CosteArgon2id> coste);

// A new Argon2id string for `contrasena` (its UTF-8 bytes), with a fresh random salt: the same
// password gives a different string each time. Throws std::runtime_error (Spanish text) when the
// memory it needs cannot be had.
QString hash_contrasena_argon2id(const QString& contrasena);

// The 64 lower-case hexadecimal digits of an older version's hash_contrasena.
bool es_hash_sha256(const QString& guardado);
// True when `guardado` (either form) was made from `contrasena`. Anything else stored, and an empty
// text, never matches.
bool contrasena_coincide(const QString& guardado, const QString& contrasena);
// True when a stored form that matched should be written again in today's form: an older SHA-256,
// or an Argon2id string of another cost than today's.
bool hash_por_renovar(const QString& guardado);
