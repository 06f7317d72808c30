#pragma once
// The master recovery key: drawn at random, kept in clear only in its file, stored as a hash.

#include <QString>
#include <optional>

inline const QString NOMBRE_ARCHIVO_CLAVE = QStringLiteral("CLAVE_MAESTRA.txt");
inline const QString LINEA_CLAVE_INICIAL =
    QStringLiteral("Esta clave permite recuperar la contraseña del administrador.");
inline const QString LINEA_CLAVE_RENOVADA =
    QStringLiteral("Esta clave es válida para una sola recuperación.");

// Folder of the key files: the executable's folder unless a test chose another.
QString carpeta_clave_maestra();
void establecer_carpeta_clave_maestra(const QString& carpeta);  // empty goes back to the default

// 16 secure random bytes as base64url without padding (22 characters).
QString nueva_clave_maestra();
// SHA-256 of the UTF-8 text, 64 lower-case hex digits.
QString hash_clave_maestra(const QString& clave);

// The six lines of a key file, each ended by the platform's line break.
QString texto_archivo_clave(const QString& clave, const QString& linea_aviso);
// Writes a key file under the next free CLAVE_MAESTRA name and returns its full path.
// Throws std::runtime_error when the file cannot be written; the description never holds the key.
QString escribir_archivo_clave(const QString& clave, const QString& linea_aviso);

// On a database without a stored key: writes the key file, then stores the hash and makes the file
// read-only; the file's path. Nothing (and nothing done) when a key is stored.
std::optional<QString> crear_clave_maestra_inicial();
