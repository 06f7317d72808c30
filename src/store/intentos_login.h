#pragma once
// The login's check, slowed for guessing: after INTENTOS_SIN_ESPERA failed logins for one name every
// further attempt first waits, twice as long each time up to ESPERA_MAXIMA_S. The count lives in the
// store (intentos_login), so every till and every program on the same data shares it; a success
// resets it. While a wait runs the attempt is refused without looking at the password. Each failed
// login is recorded in accesos_fallidos (name, till as caja_actual() names it, time; never what was
// typed).

#include <QDateTime>
#include <QString>
#include <cstdint>

class Conexion;

inline constexpr int INTENTOS_SIN_ESPERA = 5;
inline constexpr int ESPERA_INICIAL_S = 5;   // after the fifth failure
inline constexpr int ESPERA_MAXIMA_S = 300;  // from the eleventh on
// A name left alone this long starts counting afresh: yesterday's typos cost nothing today.
inline constexpr int64_t OLVIDO_S = 24 * 60 * 60;

// Seconds an attempt waits after `fallos` failures in a row: 0 up to four, then 5, 10, 20, … 300.
int espera_tras_fallos(int64_t fallos);

struct ResultadoLogin {
    enum class Estado { Aceptado, Rechazado, Esperar };
    Estado estado;
    int segundos = 0;  // Esperar: what is left of the wait, at least 1
};

// "Demasiados intentos. Espere N segundos."
QString texto_espera(int segundos);

// One attempt at the login with the name and password as the window passes them (trimmed): the
// wait first, then the password (either stored form, contrasenas.h). A success resets the name's
// count and, when the stored form is an older or cheaper one, writes today's Argon2id in its place,
// in the same transaction and only if nobody changed the password meanwhile. A failure is counted
// and recorded. The clock is sistema().ahora(). Throws on a database failure.
ResultadoLogin comprobar_login(Conexion& db, const QString& usuario, const QString& contrasena);
ResultadoLogin comprobar_login(const QString& usuario, const QString& contrasena);  // abrir_almacen()

// Forgets the failures of `usuario`, or of the administrator (lowest id): a password just set by
// someone allowed to is valid for the very next attempt.
void olvidar_intentos(Conexion& db, const QString& usuario);
void olvidar_intentos_administrador(Conexion& db);
