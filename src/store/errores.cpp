/*
 * Turns failures from SQLite, PostgreSQL and the file system into Spanish sentences for the user,
 * and sorts them into lost connections, repeated keys and broken constraints. texto_error finds
 * the exception's real type and hands its code and message to the mapper for that engine; a
 * PostgreSQL failure about the connection goes on to texto_fallo_conexion, with the facts the
 * exception carries or, lacking those, with host and port read out of libpq's message. In the
 * mappers the first matching test wins, so narrow cases stand before wide ones, and an unmatched
 * failure ends in a general sentence with a code or the original text. The exception_ptr overloads
 * rethrow to recover the type and yield false or an empty text when there is nothing to describe.
 * Logging takes its own path: it writes the C++ type and the raw what(), not the Spanish sentence.
 */
#include "store/errores.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QRegularExpression>
#include <QTextStream>
#include <typeinfo>
#include <filesystem>

#if defined(__GNUG__)
#include <cxxabi.h>

#include <cstdlib>
#endif

#include "store/almacen.h"
#include "store/conexion_servidor.h"

namespace {

// A lock held longer than the wait, on either engine: the cart stays, the user tries again.
QString texto_ocupada() {
    return QStringLiteral(
        "La base de datos está ocupada por otra ventana u otro programa. Inténtelo de "
        "nuevo en unos segundos.");
}

QString texto_falta(bool tabla, const QString& nombre) {
    // Both values go in through one arg call, which replaces the two markers in a single pass: a
    // table or column name that itself holds "%1" is shown as it is.
    return QStringLiteral(
               "A la base de datos le falta %1 «%2»: no es la base de datos de esta versión del "
               "programa o está incompleta.")
        .arg(tabla ? QStringLiteral("la tabla") : QStringLiteral("la columna"), nombre);
}

// An empty detail adds nothing, so the user never sees a bare "Detalle:" line.
QString con_detalle(const QString& texto, const QString& detalle) {
    return detalle.isEmpty() ? texto : texto + QStringLiteral("\nDetalle: ") + detalle;
}

// "no such table: usuarios" and its kin name the missing piece; the rest of SQLite's plain errors
// are kept whole as the detail.
QString error_de_consulta(const QString& original) {
    // Anchored at both ends, so the message must consist of this and nothing else. "no such table:
    // usuarios" captures "table" and "usuarios", which becomes «la tabla «usuarios»»; a qualified
    // column such as "v.total" is captured whole. Being static, the pattern is built once.
    static const QRegularExpression FALTA(QStringLiteral(R"(^no such (table|column): (.+)$)"));
    const QRegularExpressionMatch falta = FALTA.match(original.trimmed());
    if (falta.hasMatch()) return texto_falta(falta.captured(1) == QLatin1String("table"), falta.captured(2));
    return con_detalle(QStringLiteral("La base de datos rechazó la operación."), original);
}

// Where libpq's text says it went, when nothing else is known: 'connection to server at "h"
// (addr), port p failed' or 'connection to server on socket "/dir/.s.PGSQL.p" failed'.
FalloConexionPg fallo_desde_texto(const QString& original, bool perdida) {
    // Host, port and perdida are the fields filled in here; the rest, such as the user and the
    // database, keep the defaults of the struct because they are not read from the text.
    FalloConexionPg f;
    f.perdida = perdida;
    static const QRegularExpression EN_RED(QStringLiteral(R"re(server at "([^"]*)"(?: \([^)]*\))?, port (\d+))re"));
    // 'on socket "/tmp/.s.PGSQL.5432"' gives the folder "/tmp" as host and "5432" as port: the
    // port is the suffix of the socket's file name.
    static const QRegularExpression EN_SOCKET(QStringLiteral(R"re(on socket "(.*)/\.s\.PGSQL\.(\d+)")re"));
    QRegularExpressionMatch m = EN_RED.match(original);
    if (!m.hasMatch()) m = EN_SOCKET.match(original);
    if (m.hasMatch()) {
        f.host = m.captured(1).toStdString();
        f.puerto = m.captured(2).toStdString();
    }
    return f;
}

// "192.168.1.10:5432"; a socket folder (a server on this computer) with its port apart.
QString donde(const FalloConexionPg& f) {
    const QString host = QString::fromStdString(f.host);
    const QString puerto = QString::fromStdString(f.puerto);
    // libpq falls back to a local connection when no host is given, so an empty host reads as
    // "local", with the port added if it is known.
    if (host.isEmpty()) return puerto.isEmpty() ? QStringLiteral("local") : QStringLiteral("local, puerto %1").arg(puerto);
    // A host that begins with a slash is a socket folder, and one that begins with @ is an
    // abstract socket: neither is a network name, so the "host:port" form would mislead.
    if (host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')))
        return QStringLiteral("local (%1, puerto %2)").arg(host, puerto);
    if (puerto.isEmpty()) return host;
    // An IPv6 address is written in brackets before its port.
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host, puerto)
                                           : QStringLiteral("%1:%2").arg(host, puerto);
}

// True when at least one of the pieces appears, whatever its case. Callers that need two pieces
// together join two calls with &&.
bool contiene(const QString& texto, std::initializer_list<const char*> trozos) {
    for (const char* t : trozos)
        if (texto.contains(QLatin1String(t), Qt::CaseInsensitive)) return true;
    return false;
}

// "el servidor h:p" of the line of libpq's text saying that server takes no writes; empty when
// that line names none, null when no line says so.
QString servidor_solo_lectura(const QString& original) {
    // Works on the text with its line breaks still in place, since libpq reports each server it
    // tried on its own line; the simplified copy made by texto_fallo_conexion would run them
    // together.
    for (const QString& linea : original.split(QLatin1Char('\n'))) {
        if (!contiene(linea, {"session is read-only", "server is in hot standby mode", "is not a primary"}))
            continue;
        // Only this line is parsed, so the host found is the read-only server's own and not that
        // of another server tried before it. The false for perdida has no effect here, as donde
        // does not look at it.
        const FalloConexionPg f = fallo_desde_texto(linea, false);
        // An empty but non-null string: the caller tells "read-only, server not named" from "not
        // read-only" with isNull(), so returning a default QString here would lose the diagnosis.
        if (f.host.empty() && f.puerto.empty()) return QStringLiteral("");
        return QStringLiteral("el servidor ") + donde(f);
    }
    return {};
}

}  // namespace

// The order of the tests is part of the result. Facts recorded in the struct (a standby that does
// not confirm, a silent server, a lost connection) come first because they hold whatever the text
// says; then come the phrases of libpq and of the server, the more specific before the more
// general. A new case has to go above any wider one that would also match its text.
QString texto_fallo_conexion(const QString& original, const FalloConexionPg& f) {
    const QString prefijo = QStringLiteral("No se pudo conectar con el servidor: ");
    const QString servidor = QStringLiteral("el servidor ") + donde(f);
    const QString usuario = QString::fromStdString(f.usuario);
    const QString base = QString::fromStdString(f.base);
    const QString archivo = QString::fromLatin1(ARCHIVO_SERVIDOR);
    // Runs of blanks and line breaks become single spaces, so a phrase is found even if it was
    // split over two lines, and a detail fits on one line. The untouched original is still needed
    // for servidor_solo_lectura.
    const QString texto = original.simplified();
    // Not a failed connection: the sale waits on the server, and the cashier must know it is not done.
    if (f.respaldo_sin_respuesta)
        return QStringLiteral(
                   "El servidor de respaldo no responde y %1 espera su confirmación para guardar "
                   "cada venta: esta venta aún no quedó confirmada. Conserve el carrito y vuelva a "
                   "intentarlo cuando el técnico lo resuelva (encender el respaldo o quitar esa "
                   "espera); la venta no se registrará dos veces.")
            .arg(servidor);
    // Milliseconds are rounded up to whole seconds: 1500 gives 2499 / 1000 = 2, and 200 gives 1,
    // so a short wait is never told as 0 s.
    if (f.sin_respuesta_ms > 0)
        return prefijo + QStringLiteral("%1 no respondió en %2 s (el equipo se colgó o se cortó la red). "
                                        "Inténtelo de nuevo.")
                             .arg(servidor)
                             .arg((f.sin_respuesta_ms + 999) / 1000);
    // Tested before the phrases below, so a connection that broke is told as lost even if its text
    // also matches one of them. texto_error_postgresql sets this flag when the server gave a
    // SQLSTATE.
    if (f.perdida)
        return prefijo + QStringLiteral("se perdió la conexión con %1 (se detuvo, se reinició o se cortó la "
                                        "red). Inténtelo de nuevo.")
                             .arg(servidor);
    // target_session_attrs found only servers that take no writes. With several servers libpq
    // writes one line per server tried and names the last one, so the other lines' reasons (the
    // dead primary's "Connection refused") must not be told of the standby that answered: the
    // standby is the one named on its own line.
    if (const QString respaldo = servidor_solo_lectura(original);
        !respaldo.isNull() && !contiene(texto, {"password authentication failed"}))
        return prefijo + QStringLiteral(
                             "%1 es un servidor de respaldo (solo lectura) y ningún otro de %2 "
                             "acepta ventas: el servidor principal no está en marcha.")
                             .arg(respaldo.isEmpty() ? servidor : respaldo, archivo);
    // libpq's own texts (kept in English while connecting) first, then the server's answers.
    if (contiene(texto, {"could not translate host name"}))
        return prefijo + QStringLiteral("no se encontró el equipo «%1» en la red (%2): revise «host» en %3.")
                             .arg(QString::fromStdString(f.host), servidor, archivo);
    if (contiene(texto, {"timeout expired"}))
        return prefijo + QStringLiteral("%1 no respondió a tiempo: compruebe la red y que el equipo del "
                                        "servidor esté encendido.")
                             .arg(servidor);
    // "No such file or directory" counts only together with "socket": then the socket file is
    // missing, which means no server is listening there. The same words about some other file go
    // on to the later tests.
    if (contiene(texto, {"Connection refused"}) ||
        (contiene(texto, {"No such file or directory"}) && contiene(texto, {"socket"})))
        return prefijo + QStringLiteral("%1 rechazó la conexión: PostgreSQL no está en marcha en ese equipo o "
                                        "no atiende en ese puerto.")
                             .arg(servidor);
    if (contiene(texto, {"No route to host", "Network is unreachable", "Network unreachable"}))
        return prefijo + QStringLiteral("no hay camino por la red hasta %1: compruebe la red de este equipo.")
                             .arg(servidor);
    if (contiene(texto, {"server does not support SSL"}))
        return prefijo + QStringLiteral("%1 no ofrece conexiones cifradas (TLS) y este equipo las exige "
                                        "(«sslmode» en %2).")
                             .arg(servidor, archivo);
    // Many causes share these words (an unknown issuer, a wrong host name, an expired
    // certificate), so the original text is kept as the detail.
    if (contiene(texto, {"certificate", "SSL error"}))
        return con_detalle(prefijo + QStringLiteral("no se pudo comprobar la conexión cifrada (TLS) con %1: "
                                                    "revise «sslmode» y «sslrootcert» en %2.")
                                         .arg(servidor, archivo),
                           texto);
    // The two pieces are looked for apart because the database's name stands between them, as in
    // 'database "tienda" does not exist'. The role test further down shares the second piece, and
    // the first one tells them apart.
    if (contiene(texto, {"does not exist"}) && contiene(texto, {"database \""}))
        return prefijo + QStringLiteral("en %1 no existe la base de datos «%2»: revise «dbname» en %3.")
                             .arg(servidor, base, archivo);
    // Must stay above the next test, which matches the same pg_hba.conf message without asking
    // about encryption. The two alternatives are different wordings with which servers say that
    // the connection was not encrypted.
    if (contiene(texto, {"no pg_hba.conf entry"}) && contiene(texto, {"no encryption", "SSL off"}))
        return prefijo + QStringLiteral("%1 solo acepta conexiones cifradas (TLS) y esta no lo era: revise "
                                        "«sslmode» en %2 y que el servidor tenga TLS activado.")
                             .arg(servidor, archivo);
    if (contiene(texto, {"no pg_hba.conf entry"}))
        return prefijo + QStringLiteral("%1 no admite al usuario «%2» en la base «%3» desde este equipo: el "
                                        "administrador del servidor debe autorizarlo (pg_hba.conf).")
                             .arg(servidor, usuario, base);
    if (contiene(texto, {"role \""}) && contiene(texto, {"does not exist"}))
        return prefijo + QStringLiteral("%1 no conoce al usuario «%2»: revise «user» en %3.")
                             .arg(servidor, usuario, archivo);
    // The password: what libpq saw, whatever language the server answered in.
    if (f.clave_pedida)
        return prefijo + QStringLiteral("%1 pide una contraseña para el usuario «%2» y no hay ninguna para él "
                                        "en el archivo de contraseñas de PostgreSQL (pgpass).")
                             .arg(servidor, usuario);
    // clave_usada recognises the refusal even if the server answers in another language. The
    // English phrase covers a struct built by fallo_desde_texto, which does not set that flag.
    if (f.clave_usada || contiene(texto, {"password authentication failed"}))
        return prefijo + QStringLiteral("%1 rechazó la contraseña del usuario «%2»: corríjala en el archivo de "
                                        "contraseñas de PostgreSQL (pgpass).")
                             .arg(servidor, usuario);
    if (contiene(texto, {"too many clients", "remaining connection slots"}))
        return prefijo + QStringLiteral("%1 no admite más conexiones en este momento: inténtelo de nuevo en "
                                        "unos segundos.")
                             .arg(servidor);
    // These are passing states of a server that does answer, so the advice is to wait and not to
    // change any setting.
    if (contiene(texto, {"starting up", "shutting down", "in recovery mode", "not yet accepting"}))
        return prefijo + QStringLiteral("%1 está arrancando o deteniéndose: inténtelo de nuevo en unos "
                                        "segundos.")
                             .arg(servidor);
    // Anything else (a server answering in its own language, say): what it said, as the detail.
    if (f.host.empty() && f.puerto.empty())
        return con_detalle(QStringLiteral("No se pudo conectar con el servidor."), texto);
    // Reached only with a host or a port known. Without either, donde would say "local", which
    // nobody has established, so the branch above names no server.
    return con_detalle(prefijo + QStringLiteral("%1 no aceptó la conexión.").arg(servidor), texto);
}

// Counts as a connection failure if the exception carries connection facts, has no SQLSTATE (no
// server answered with one), or has one of class 08 (connection exceptions) or 57P (shutdown,
// crash, not yet accepting). The P matters: 57014, a cancelled statement, is also class 57 but
// leaves the connection usable. texto_error_postgresql applies the same rule to states, so both
// should change together.
bool es_fallo_de_conexion(const std::exception& e) {
    const auto* pg = dynamic_cast<const ErrorPostgres*>(&e);
    if (!pg) return false;
    const std::string& estado = pg->estado();
    return pg->conexion() || estado.empty() || estado.starts_with("08") || estado.starts_with("57P");
}

bool es_fallo_de_conexion(std::exception_ptr fallo) {
    try {
        // Rethrowing is the way to get at the object behind an exception_ptr. A null pointer must
        // not be rethrown, hence the test; it ends in false, as does anything thrown that is not a
        // std::exception.
        if (fallo) std::rethrow_exception(fallo);
    } catch (const std::exception& e) {
        return es_fallo_de_conexion(e);
    } catch (...) {
    }
    return false;
}

QString texto_error_sqlite(int codigo, const QString& original) {
    // An extended SQLite code keeps its primary code in the low byte: 517 (SQLITE_BUSY_SNAPSHOT) &
    // 0xFF is 5, SQLITE_BUSY. Masking lets one case serve the primary code and all its extended
    // forms.
    switch (codigo & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return texto_ocupada();
        case SQLITE_READONLY:
            return QStringLiteral(
                "La base de datos no se puede modificar: el archivo o su carpeta son de solo "
                "lectura.");
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return QStringLiteral("No hay permiso para usar el archivo de la base de datos.");
        case SQLITE_FULL:
            return QStringLiteral("El disco está lleno: libere espacio e inténtelo de nuevo.");
        case SQLITE_CORRUPT:
            return QStringLiteral("La base de datos está dañada. Restaure un respaldo.");
        case SQLITE_NOTADB:
            return QStringLiteral("El archivo no es una base de datos o está dañado.");
        case SQLITE_IOERR:
            return QStringLiteral("No se pudo leer o escribir el disco.");
        case SQLITE_CANTOPEN:
            return QStringLiteral("No se pudo abrir el archivo de la base de datos.");
        case SQLITE_NOMEM:
            return QStringLiteral("No hay memoria suficiente.");
        case SQLITE_CONSTRAINT:
            // The engine's message is kept because it names what was violated, for instance
            // "UNIQUE constraint failed: " with the table and column.
            return con_detalle(QStringLiteral("Los datos no cumplen una regla de la base de datos."),
                               original);
        case SQLITE_TOOBIG:
            return QStringLiteral("El dato es demasiado grande para la base de datos.");
        // SQLite's general code for a statement it cannot prepare or run, among them one that
        // names a missing table or column; the only way to tell these apart is the message.
        case SQLITE_ERROR:
            return error_de_consulta(original);
        default:
            // Shows the code as received, not the masked one, so the extended part remains
            // available for a diagnosis.
            return con_detalle(QStringLiteral("Error de la base de datos (código %1).").arg(codigo),
                               original);
    }
}

// Decides by SQLSTATE, whose values do not depend on the server's language; the message is read
// only for names and details. Single codes that need their own sentence are tested before or
// inside their class, the first two characters.
QString texto_error_postgresql(const QString& estado, const QString& original) {
    // A lock not granted within the wait, a deadlock broken by the server, a serialisation
    // conflict, a statement cancelled: all mean another till holds what this one needs.
    if (estado == QLatin1String("55P03") || estado == QLatin1String("40P01") ||
        estado == QLatin1String("40001") || estado == QLatin1String("57014"))
        return texto_ocupada();
    // An empty state means the connection failed without an answer from the server, so perdida is
    // false and the message text decides the sentence. With a state of class 08 or 57P perdida is
    // true, and the result is the "se perdió la conexión" sentence.
    if (estado.isEmpty() || estado.startsWith(QLatin1String("08")) || estado.startsWith(QLatin1String("57P")))
        return texto_fallo_conexion(original, fallo_desde_texto(original, !estado.isEmpty()));
    if (estado.startsWith(QLatin1String("28")))
        return QStringLiteral("El servidor de la base de datos rechazó el usuario o la contraseña.");
    if (estado == QLatin1String("42501")) return QStringLiteral("No hay permiso para usar la base de datos.");
    // Class 53 is insufficient resources. Only a full disk, 53100, is something the user can act
    // on by name; the others, such as memory or connections, keep the server's message as the
    // detail.
    if (estado.startsWith(QLatin1String("53"))) {
        if (estado == QLatin1String("53100"))
            return QStringLiteral("El disco del servidor está lleno: libere espacio e inténtelo de nuevo.");
        return con_detalle(QStringLiteral("Al servidor de la base de datos le faltan recursos."), original);
    }
    if (estado.startsWith(QLatin1String("23")))
        return con_detalle(QStringLiteral("Los datos no cumplen una regla de la base de datos."), original);
    // 42P01 is an undefined table and 42703 an undefined column.
    if (estado == QLatin1String("42P01") || estado == QLatin1String("42703")) {
        // Reads the name out of the English message: 'relation "ventas" does not exist' with 42P01
        // gives «la tabla «ventas»». If the pattern does not match, as with a server that answers
        // in another language, control falls through to the general sentence with the whole
        // message.
        static const QRegularExpression NOMBRE(
            QStringLiteral(R"re((?:relation|column) "([^"]+)" does not exist)re"));
        const QRegularExpressionMatch m = NOMBRE.match(original);
        if (m.hasMatch()) return texto_falta(estado == QLatin1String("42P01"), m.captured(1));
    }
    return con_detalle(QStringLiteral("La base de datos rechazó la operación."), original);
}

QString texto_error_archivo(const std::error_code& error) {
    // A zero code is no error and gives an empty text.
    if (!error) return {};
#ifdef _WIN32
    // The system's own codes: MinGW's C++ library does not map all of them to the portable ones.
    if (error.category() == std::system_category()) {
        // Each branch of this switch returns, so on Windows a system-category error never reaches
        // the portable mapping below. That mapping still serves errors of other categories, such
        // as the generic one.
        switch (error.value()) {
            case 2:  // ERROR_FILE_NOT_FOUND
            case 3:  // ERROR_PATH_NOT_FOUND
                return QStringLiteral("No existe el archivo o la carpeta.");
            case 5:  // ERROR_ACCESS_DENIED
                return QStringLiteral("Permiso denegado.");
            case 32:  // ERROR_SHARING_VIOLATION
            case 33:  // ERROR_LOCK_VIOLATION
                return QStringLiteral("El archivo está en uso por otro programa.");
            case 39:   // ERROR_HANDLE_DISK_FULL
            case 112:  // ERROR_DISK_FULL
                return QStringLiteral("El disco está lleno.");
            case 19:  // ERROR_WRITE_PROTECT
                return QStringLiteral("El disco es de solo lectura.");
            case 80:   // ERROR_FILE_EXISTS
            case 183:  // ERROR_ALREADY_EXISTS
                return QStringLiteral("El archivo ya existe.");
            case 17:  // ERROR_NOT_SAME_DEVICE
                return QStringLiteral("El archivo no se puede mover a otra unidad.");
            case 206:  // ERROR_FILENAME_EXCED_RANGE
                return QStringLiteral("El nombre del archivo es demasiado largo.");
            default:
                return QStringLiteral("Error del sistema de archivos (código %1).").arg(error.value());
        }
    }
#endif
    // Translates a platform code into its portable condition, so that ENOSPC from the system
    // category compares as no_space_on_device.
    const std::error_condition condicion = error.default_error_condition();
    // A code with no portable equivalent keeps its own category. Its number would then mean
    // something else as a std::errc, so the cast below is made only for the generic category.
    if (condicion.category() == std::generic_category()) {
        switch (static_cast<std::errc>(condicion.value())) {
            case std::errc::permission_denied:
            case std::errc::operation_not_permitted:
                return QStringLiteral("Permiso denegado.");
            case std::errc::no_such_file_or_directory:
                return QStringLiteral("No existe el archivo o la carpeta.");
            case std::errc::no_space_on_device:
                return QStringLiteral("El disco está lleno.");
            case std::errc::read_only_file_system:
                return QStringLiteral("El disco es de solo lectura.");
            case std::errc::file_exists:
                return QStringLiteral("El archivo ya existe.");
            case std::errc::is_a_directory:
                return QStringLiteral("Es una carpeta, no un archivo.");
            case std::errc::not_a_directory:
                return QStringLiteral("Una parte de la ruta no es una carpeta.");
            case std::errc::device_or_resource_busy:
            case std::errc::text_file_busy:
                return QStringLiteral("El archivo está en uso por otro programa.");
            case std::errc::io_error:
                return QStringLiteral("No se pudo leer o escribir el disco.");
            case std::errc::filename_too_long:
                return QStringLiteral("El nombre del archivo es demasiado largo.");
            case std::errc::cross_device_link:
                return QStringLiteral("El archivo no se puede mover a otra unidad.");
            case std::errc::too_many_files_open:
            case std::errc::too_many_files_open_in_system:
                return QStringLiteral("Hay demasiados archivos abiertos.");
            default:
                break;
        }
    }
    // Prints the value of the original error, not that of the translated condition.
    return QStringLiteral("Error del sistema de archivos (código %1).").arg(error.value());
}

// Tries the known exception types by their dynamic type and falls back to the exception's own text
// for the rest. A PostgreSQL failure that carries connection facts uses those before its SQLSTATE,
// because they name host, user and database without parsing the message.
QString texto_error(const std::exception& e) {
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e)) {
        // A negative code is the wrapper's own check, not the engine's: its text stands as it is.
        if (sqlite->getErrorCode() < 0) return QString::fromUtf8(e.what());
        // The extended code is preferred and the primary one is used when there is none;
        // texto_error_sqlite accepts both.
        const int codigo =
            sqlite->getExtendedErrorCode() > 0 ? sqlite->getExtendedErrorCode() : sqlite->getErrorCode();
        return texto_error_sqlite(codigo, QString::fromUtf8(e.what()));
    }
    if (const auto* pg = dynamic_cast<const ErrorPostgres*>(&e)) {
        if (pg->conexion()) return texto_fallo_conexion(QString::fromUtf8(e.what()), *pg->conexion());
        return texto_error_postgresql(QString::fromStdString(pg->estado()), QString::fromUtf8(e.what()));
    }
    // std::filesystem::filesystem_error derives from std::system_error, so it is caught here too.
    // Its what() is not used: the sentence comes from the code alone, without the path.
    if (const auto* sistema = dynamic_cast<const std::system_error*>(&e))
        return texto_error_archivo(sistema->code());
    return QString::fromUtf8(e.what());
}

QString texto_error(std::exception_ptr fallo) {
    try {
        // The text is built inside the handler, while the rethrown exception is alive, and is
        // returned by value. A null pointer or an object that is not a std::exception ends in the
        // empty text below.
        if (fallo) std::rethrow_exception(fallo);
    } catch (const std::exception& e) {
        return texto_error(e);
    } catch (...) {
    }
    return {};
}

// Needs the exact code: SQLite's primary code 19 covers constraints of every kind, so the extended
// one, 2067, is compared. In PostgreSQL the match is 23505, unique_violation, and not the whole
// class 23.
bool es_clave_repetida(const std::exception& e) {
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e))
        return sqlite->getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE;
    if (const auto* pg = dynamic_cast<const ErrorPostgres*>(&e)) return pg->estado() == "23505";
    return false;
}

bool es_restriccion_violada(const std::exception& e) {
    // Compares the primary code, unlike es_clave_repetida, because here the kind of constraint
    // does not matter.
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e))
        return sqlite->getErrorCode() == SQLITE_CONSTRAINT;
    // Class 23: integrity constraint violations (unique, not null, check, foreign key).
    if (const auto* pg = dynamic_cast<const ErrorPostgres*>(&e)) return pg->estado().starts_with("23");
    return false;
}

QString nombre_legible(const char* interno) {
#if defined(__GNUG__)
    int estado = 0;
    // With null for the buffer, the library allocates the result with malloc and the caller owns
    // it. It must therefore be copied into the QString first and then released with std::free, not
    // delete. "St13runtime_error" becomes "std::runtime_error".
    char* legible = abi::__cxa_demangle(interno, nullptr, nullptr, &estado);
    if (estado == 0 && legible) {
        QString texto = QString::fromLatin1(legible);
        std::free(legible);
        return texto;
    }
#endif
    // Reached when the name could not be demangled, or with compilers outside the GNU family: the
    // name is returned as it came.
    return QString::fromLatin1(interno);
}

namespace {

// Kind and description of a failure, whatever was thrown.
std::pair<QString, QString> clase_y_descripcion(std::exception_ptr fallo) {
    try {
        if (fallo) std::rethrow_exception(fallo);
    } catch (const std::exception& e) {
        // typeid on a reference to a polymorphic type gives the type actually thrown, so a derived
        // exception is logged under its own name and not as std::exception.
        return {nombre_legible(typeid(e).name()), QString::fromUtf8(e.what())};
    } catch (...) {
#if defined(__GNUG__)
        // The type of the current exception can be asked for only while it is being handled, so
        // this has to stay inside the catch. A thrown int gives the kind "int" with no
        // description.
        if (const std::type_info* info = abi::__cxa_current_exception_type())
            return {nombre_legible(info->name()), QString()};
#endif
    }
    // Reached for a null pointer, and for objects that are not std::exception when their type
    // cannot be obtained.
    return {QStringLiteral("desconocido"), QString()};
}

}  // namespace

// This is the raw what(), not the Spanish sentence of texto_error, and it is empty for a null
// pointer or a thrown object that is not a std::exception.
QString descripcion_fallo(std::exception_ptr fallo) { return clase_y_descripcion(fallo).second; }

// Here donde is the caller's label for the place, and hides the function of the same name above.
// Qt::endl flushes, so the line is written out even if the program ends right after.
void registrar_fallo(const char* donde, std::exception_ptr fallo) {
    const auto [clase, descripcion] = clase_y_descripcion(fallo);
    QTextStream(stderr) << "quentaro: " << donde << ": " << clase << ": " << descripcion << Qt::endl;
}
