/*
 * Turns the till's connection file into checked settings, and those into a libpq connection string
 * and a label for people. Reading passes the file's bytes to the interpreter, which throws
 * ErrorConfiguracionServidor at the first broken rule, so a caller gets a fully checked structure
 * or none. Host and port lists stay in the structure as typed; whoever needs the single entries
 * splits and trims them again. Building the string and the label only reads the structure.
 */
#include "store/conexion_servidor.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

QString error_en_linea(int linea, const QString& texto) {
    return QStringLiteral("%1, línea %2: %3")
        .arg(QString::fromLatin1(ARCHIVO_SERVIDOR))
        .arg(linea)
        .arg(texto);
}

// The code after a call relies on this never returning: the interpreter, for one, dereferences the
// field pointer right after rejecting a null one.
[[noreturn]] void rechazar(const QString& texto) { throw ErrorConfiguracionServidor(texto.toStdString()); }

// libpq's quoting: single quotes around the value, backslash before a quote or a backslash.
std::string entre_comillas(const QString& valor) {
    // For example, a'b\c comes out as 'a\'b\\c'. Going byte by byte is sound in UTF-8, where no
    // byte of a multi-byte character equals a quote or a backslash.
    std::string salida = "'";
    for (const char c : valor.toStdString()) {
        if (c == '\'' || c == '\\') salida += '\\';
        salida += c;
    }
    return salida + "'";
}

bool es_numero(const QString& texto, int minimo, int maximo) {
    bool bien = false;
    const int n = texto.toInt(&bien);
    // toInt() accepts a leading plus sign, so "+5432" has to be refused separately. Empty text and
    // trailing letters already fail the conversion.
    return bien && n >= minimo && n <= maximo && !texto.startsWith(QLatin1Char('+'));
}

// Empty entries are kept: "a,,b" gives three parts and an empty text gives one empty part. The
// check for missing hosts depends on the first, and callers test for an empty list because of the
// second.
QStringList partes(const QString& lista) {
    QStringList salida = lista.split(QLatin1Char(','));
    for (QString& parte : salida) parte = parte.trimmed();
    return salida;
}

bool varios_servidores(const QString& host) { return host.contains(QLatin1Char(',')); }

}  // namespace

ConfiguracionServidor interpretar_configuracion_servidor(const QByteArray& contenido) {
    ConfiguracionServidor c;
    QString texto = QString::fromUtf8(contenido);
    if (texto.startsWith(QChar(0xFEFF))) texto.remove(0, 1);  // Notepad's byte order mark
    // Splitting on the line feed alone also serves Windows files: the carriage return left at the
    // end of each line goes with trimmed().
    const QStringList lineas = texto.split(QLatin1Char('\n'));
    QStringList vistas;
    for (int i = 0; i < lineas.size(); ++i) {
        QString linea = lineas[i];
        const qsizetype comentario = linea.indexOf(QLatin1Char('#'));
        // The comment is cut before the key and value are separated, so "port = 5432 # tienda"
        // reads as port 5432, and no value can contain "#".
        if (comentario >= 0) linea.truncate(comentario);
        linea = linea.trimmed();
        if (linea.isEmpty()) continue;
        // The first "=" separates; later ones belong to the value.
        const qsizetype igual = linea.indexOf(QLatin1Char('='));
        if (igual < 0)
            rechazar(error_en_linea(i + 1, QStringLiteral("falta «=» entre la clave y el valor.")));
        // Keys are lowercased, so "Host" and "host" are the same key, also for the duplicate
        // check. Values keep their case, which the checks against fixed lists below respect.
        const QString clave = linea.left(igual).trimmed().toLower();
        const QString valor = linea.mid(igual + 1).trimmed();
        // Tested before the unknown-key check so that the user learns where the password belongs
        // instead of reading that the key is unknown.
        if (clave == QLatin1String("password") || clave == QLatin1String("contrasena") ||
            clave == QLatin1String("contraseña"))
            rechazar(
                error_en_linea(i + 1, QStringLiteral("la contraseña no se escribe en este archivo: va en el "
                                                     "archivo de contraseñas de PostgreSQL (pgpass).")));
        // Points at the field the key fills. The checks further down compare it with the address
        // of a field to know which rule applies to this line. A new key needs its line here, or it
        // is rejected as unknown.
        QString* destino = nullptr;
        if (clave == QLatin1String("service")) destino = &c.servicio;
        if (clave == QLatin1String("host")) destino = &c.host;
        if (clave == QLatin1String("port")) destino = &c.puerto;
        if (clave == QLatin1String("dbname")) destino = &c.base;
        if (clave == QLatin1String("user")) destino = &c.usuario;
        if (clave == QLatin1String("sslmode")) destino = &c.sslmode;
        if (clave == QLatin1String("sslrootcert")) destino = &c.sslrootcert;
        if (clave == QLatin1String("connect_timeout")) destino = &c.espera_conexion;
        if (clave == QLatin1String("target_session_attrs")) destino = &c.sesion_buscada;
        if (clave == QLatin1String("caja")) destino = &c.caja;
        if (clave == QLatin1String("clave_portero")) destino = &c.clave_portero;
        if (!destino) rechazar(error_en_linea(i + 1, QStringLiteral("clave desconocida «%1».").arg(clave)));
        // Seen keys are remembered by name, so a repeated key is an error rather than the last one
        // silently winning.
        if (vistas.contains(clave))
            rechazar(error_en_linea(i + 1, QStringLiteral("la clave «%1» aparece dos veces.").arg(clave)));
        if (valor.isEmpty())
            rechazar(error_en_linea(i + 1, QStringLiteral("«%1» no tiene valor.").arg(clave)));
        vistas << clave;
        *destino = valor;
        // A doubled or trailing comma leaves an empty part, as in "a,,b", and that would shift the
        // pairing of hosts with ports.
        if (destino == &c.host && partes(valor).contains(QString()))
            rechazar(error_en_linea(i + 1, QStringLiteral("falta un servidor entre las comas de «host».")));
        // Every port of the list is checked, so "5432,70000" is refused for its second entry and
        // "5432," for its empty one.
        if (destino == &c.puerto)
            for (const QString& puerto : partes(valor))
                if (!es_numero(puerto, 1, 65535))
                    rechazar(
                        error_en_linea(i + 1, QStringLiteral("el puerto debe ser un número de 1 a 65535.")));
        static const QStringList SESIONES{"any", "read-write", "read-only", "primary", "standby",
                                          "prefer-standby"};
        if (destino == &c.sesion_buscada && !SESIONES.contains(valor))
            rechazar(error_en_linea(i + 1, QStringLiteral("target_session_attrs debe ser uno de: %1.")
                                               .arg(SESIONES.join(QStringLiteral(", ")))));
        if (destino == &c.espera_conexion && !es_numero(valor, 1, 3600))
            rechazar(
                error_en_linea(i + 1, QStringLiteral("connect_timeout debe ser un número de segundos.")));
        // The length is counted in UTF-16 units, as QString does; exactly 40 still passes.
        if (destino == &c.caja && valor.size() > 40)
            rechazar(error_en_linea(i + 1, QStringLiteral("el nombre de la caja pasa de 40 caracteres.")));
        static const QStringList MODOS{"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
        if (destino == &c.sslmode && !MODOS.contains(valor))
            rechazar(error_en_linea(
                i + 1, QStringLiteral("sslmode debe ser uno de: %1.").arg(MODOS.join(QStringLiteral(", ")))));
    }
    // libpq pairs hosts and ports by position; one port serves every host.
    const qsizetype hosts = c.host.isEmpty() ? 1 : partes(c.host).size();
    // These checks wait until the whole file is read because keys may come in any order. A missing
    // list counts as one: two hosts with no port or one port pass, as do two with two, while two
    // hosts with three ports are refused.
    const qsizetype puertos = c.puerto.isEmpty() ? 1 : partes(c.puerto).size();
    if (puertos != 1 && puertos != hosts)
        rechazar(QStringLiteral("%1: «host» nombra %2 servidores y «port» %3 puertos.")
                     .arg(QString::fromLatin1(ARCHIVO_SERVIDOR))
                     .arg(hosts)
                     .arg(puertos));
    // A service can supply the host and the database itself, so they are required only without
    // one.
    if (c.servicio.isEmpty() && (c.host.isEmpty() || c.base.isEmpty()))
        rechazar(QStringLiteral("%1: indique «service», o «host» y «dbname».")
                     .arg(QString::fromLatin1(ARCHIVO_SERVIDOR)));
    return c;
}

// Only an absent file gives nullopt. One that exists but cannot be opened, is too large or breaks
// a rule throws, so the caller can tell "no server configured" from "configured wrongly".
std::optional<ConfiguracionServidor> leer_configuracion_servidor(const QString& carpeta) {
    QFile archivo(QDir(carpeta).filePath(QString::fromLatin1(ARCHIVO_SERVIDOR)));
    if (!archivo.exists()) return std::nullopt;
    if (!archivo.open(QIODevice::ReadOnly))
        rechazar(QStringLiteral("No se pudo leer %1: %2")
                     .arg(QString::fromLatin1(ARCHIVO_SERVIDOR), archivo.errorString()));
    // A connection file is a few lines; anything far larger is not one.
    const QByteArray contenido = archivo.read(64 * 1024 + 1);
    // One byte more than the limit was requested, which is how a file of exactly 65536 bytes is
    // accepted and a longer one is noticed without reading it whole.
    if (contenido.size() > 64 * 1024)
        rechazar(QStringLiteral("%1 es demasiado grande para ser un archivo de conexión.")
                     .arg(QString::fromLatin1(ARCHIVO_SERVIDOR)));
    return interpretar_configuracion_servidor(contenido);
}

// Builds key='value' pairs separated by blanks. Host "a, b" with database "tienda" starts as
// host='a,b' dbname='tienda' sslmode='prefer' connect_timeout='5'
// target_session_attrs='read-write', followed by the keepalive settings.
std::string ConfiguracionServidor::cadena_conexion() const {
    std::string cadena;
    const auto poner = [&cadena](const char* clave, const QString& valor) {
        // An empty setting is left out altogether, so libpq takes it from the service or from its
        // own defaults.
        if (valor.isEmpty()) return;
        if (!cadena.empty()) cadena += ' ';
        cadena += clave;
        cadena += '=';
        cadena += entre_comillas(valor);
    };
    poner("service", servicio);
    // Lists without the blanks a technician may put after the commas.
    poner("host", host.isEmpty() ? host : partes(host).join(QLatin1Char(',')));
    poner("port", puerto.isEmpty() ? puerto : partes(puerto).join(QLatin1Char(',')));
    poner("dbname", base);
    poner("user", usuario);
    // TLS whenever the server offers it, unless the file asks for more (or for none).
    poner("sslmode", sslmode.isEmpty() ? QStringLiteral("prefer") : sslmode);
    poner("sslrootcert", sslrootcert);
    // libpq waits that long for each host in turn. With the wait for an answer (10 s), a frozen
    // server is given up in ~15 s, the standby then tried at once.
    const bool varios = varios_servidores(host);
    poner("connect_timeout", espera_conexion.isEmpty() ? QStringLiteral("5") : espera_conexion);
    // A till must not write to a standby: of several hosts, the one that takes writes.
    poner("target_session_attrs", !sesion_buscada.isEmpty() ? sesion_buscada
                                  : varios                  ? QStringLiteral("read-write")
                                                            : QString());
    // A server that died, froze or lost its cable while the connection was idle is noticed in
    // ~11 s (5 s idle, then 3 probes 2 s apart); with data unacknowledged, in 10 s.
    poner("keepalives", QStringLiteral("1"));
    poner("keepalives_idle", QStringLiteral("5"));
    poner("keepalives_interval", QStringLiteral("2"));
    poner("keepalives_count", QStringLiteral("3"));
    // This one is in milliseconds, unlike the keepalive times above, which are in seconds.
    poner("tcp_user_timeout", QStringLiteral("10000"));
    poner("application_name", QStringLiteral("Quentaro"));
    return cadena;
}

QString ConfiguracionServidor::descripcion() const {
    // A service that comes with a host goes on to the list below, which can then name the
    // machines.
    if (!servicio.isEmpty() && host.isEmpty()) return QStringLiteral("servicio «%1» (PostgreSQL)").arg(servicio);
    const QStringList hosts = partes(host);
    const QStringList puertos = partes(puerto);
    QStringList donde;
    for (qsizetype i = 0; i < hosts.size(); ++i) {
        // A single port is repeated for every host: "a,b" with 5432 shows "a:5432, b:5432".
        // Otherwise they pair by position, and value() gives an empty text when the index is out
        // of range. Without a port the host stands alone.
        const QString p = puerto.isEmpty() ? QString() : puertos.size() == 1 ? puertos[0] : puertos.value(i);
        donde << (p.isEmpty() ? hosts[i] : hosts[i] + QLatin1Char(':') + p);
    }
    // The service's name stands in when no database was given. Both texts go into one arg() call,
    // which fills the places in a single pass, so a "%2" inside the database name is not taken for
    // a place.
    return QStringLiteral("«%1» en %2 (PostgreSQL)").arg(base.isEmpty() ? servicio : base, donde.join(QStringLiteral(", ")));
}
