#include "apoyo/servidor_pg.h"

#include <libpq-fe.h>
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

const char* const USUARIO_PG = "quentaro";
const char* const VARIABLE_EXTERNO = "QUENTARO_PRUEBAS_SERVIDOR";
#ifndef _WIN32
const int NADIE = 65534;
#endif

// The folder that holds initdb, pg_ctl and postgres: QUENTARO_PG_BIN, pg_config's, the newest
// Debian version, then PATH.
QString carpeta_binarios() {
    const QString propia = qEnvironmentVariable("QUENTARO_PG_BIN");
    if (!propia.isEmpty()) return propia;
    const QString pg_config = QStandardPaths::findExecutable(QStringLiteral("pg_config"));
    if (!pg_config.isEmpty()) {
        QProcess p;
        p.start(pg_config, {QStringLiteral("--bindir")});
        if (p.waitForFinished(10000)) {
            const QString carpeta = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
            if (QFile::exists(carpeta + QStringLiteral("/initdb"))) return carpeta;
        }
    }
    QDir debian(QStringLiteral("/usr/lib/postgresql"));
    const QStringList versiones = debian.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto it = versiones.rbegin(); it != versiones.rend(); ++it) {
        const QString carpeta = debian.filePath(*it + QStringLiteral("/bin"));
        if (QFile::exists(carpeta + QStringLiteral("/initdb"))) return carpeta;
    }
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

#ifndef _WIN32
int puerto_libre() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) throw std::runtime_error("no se pudo abrir un socket para buscar un puerto libre");
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    dir.sin_port = 0;
    socklen_t largo = sizeof dir;
    const bool bien = ::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0 &&
                      ::getsockname(s, reinterpret_cast<sockaddr*>(&dir), &largo) == 0;
    ::close(s);
    if (!bien) throw std::runtime_error("no se encontró un puerto libre");
    return ntohs(dir.sin_port);
}
#endif

std::string texto(const QString& t) { return t.toStdString(); }

// Runs a server program in `carpeta`, as nobody under root; throws with its output (and the
// server's log) when it fails.
void ejecutar_en(const QString& binarios, [[maybe_unused]] bool como_nadie, const QString& carpeta, const QString& programa,
                 const QStringList& argumentos, const char* que) {
    QString ejecutable = binarios + QLatin1Char('/') + programa;
    QStringList args = argumentos;
#ifndef _WIN32
    if (como_nadie) {
        args = QStringList{QStringLiteral("--reuid=%1").arg(NADIE), QStringLiteral("--regid=%1").arg(NADIE),
                           QStringLiteral("--clear-groups"), ejecutable} +
               args;
        ejecutable = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    }
#endif
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The test's own folder is private to root; the server's user must be able to stand in its own.
    p.setWorkingDirectory(carpeta);
    p.start(ejecutable, args);
    const bool termino = p.waitForFinished(60000);
    if (!termino || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QString salida = QString::fromLocal8Bit(p.readAll());
        QFile log(carpeta + QStringLiteral("/servidor.log"));
        if (log.open(QIODevice::ReadOnly)) salida += QStringLiteral("\n--- log ---\n") + log.readAll();
        throw std::runtime_error(std::string("PostgreSQL de prueba: falló ") + que + ": " + texto(salida));
    }
}

#ifndef _WIN32
// Each cluster's folder names the process that owns it in this file: its pid and its start time (a
// pid alone may have been given again to another process since).
const char* const PROPIETARIO = "propietario";

// A process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat), or "" where /proc
// cannot tell.
QByteArray inicio_de(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray linea = stat.readAll();
    // The command name (field 2) is in parentheses and may hold spaces or parentheses itself.
    const qsizetype fin_nombre = linea.lastIndexOf(')');
    if (fin_nombre < 0) return {};
    const QList<QByteArray> campos = linea.mid(fin_nombre + 2).split(' ');
    return campos.size() > 19 ? campos[19] : QByteArray();
}

bool vive(qint64 pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH); }

// True when the folder's owner file shows its process gone: no such process, or another one that
// got its pid. A folder without the file (one being made this moment, or not ours) is never stale.
bool abandonada(const QString& carpeta) {
    QFile archivo(carpeta + QLatin1Char('/') + QLatin1String(PROPIETARIO));
    if (!archivo.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> partes = archivo.readAll().trimmed().split(' ');
    bool numero = false;
    const qint64 pid = partes.value(0).toLongLong(&numero);
    if (!numero || pid <= 0) return false;
    if (!vive(pid)) return true;
    const QByteArray inicio = inicio_de(pid);
    return partes.size() > 1 && !partes[1].isEmpty() && !inicio.isEmpty() && inicio != partes[1];
}

// The postmaster that postmaster.pid names, while it runs.
bool servidor_vivo(const QString& datos) {
    QFile pid(datos + QStringLiteral("/postmaster.pid"));
    if (!pid.open(QIODevice::ReadOnly)) return false;
    return vive(pid.readLine().trimmed().toLongLong());
}

const QLatin1String QUITANDO(".quitando.");

// A test program killed from outside never ran its destructor: its server may still run and its
// folder is left. Stops and removes those whose owner is gone; another program's live ones stay.
void quitar_abandonadas(const QString& binarios, bool como_nadie, const QString& propia) {
    const qint64 yo = QCoreApplication::applicationPid();
    QDirIterator it(QDir::tempPath(), {QStringLiteral("quentaro-pg-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString carpeta = it.next();
        if (carpeta == propia) continue;
        // Another program removing it now.
        const qsizetype marca = carpeta.lastIndexOf(QUITANDO);
        if (marca >= 0 && vive(carpeta.mid(marca + QUITANDO.size()).toLongLong())) continue;
        if (!abandonada(carpeta)) continue;
        // Test programs start side by side: the rename lets one of them alone clean a folder.
        const QString tomada = (marca >= 0 ? carpeta.left(marca) : carpeta) + QUITANDO + QString::number(yo);
        if (!QDir().rename(carpeta, tomada)) continue;
        const QString datos = tomada + QStringLiteral("/datos");
        if (servidor_vivo(datos)) {
            try {
                ejecutar_en(binarios, como_nadie, tomada, QStringLiteral("pg_ctl"),
                            {QStringLiteral("-D"), datos, QStringLiteral("-m"), QStringLiteral("immediate"),
                             QStringLiteral("-w"), QStringLiteral("stop")},
                            "la parada de un servidor abandonado");
            } catch (const std::runtime_error&) {
            }
            // Removing the files of a server still running would leave it half a folder.
            if (servidor_vivo(datos)) continue;
        }
        // The owner file goes last, so a removal cut short is taken up again by the next start.
        QDir(datos).removeRecursively();
        QDir(tomada).removeRecursively();
    }
}
#endif

// The port a connection string names (libpq's default when it names none).
int puerto_de(const std::string& cadena) {
    char* error = nullptr;
    PQconninfoOption* opciones = PQconninfoParse(cadena.c_str(), &error);
    if (!opciones) {
        const std::string motivo = error ? error : "sin memoria";
        PQfreemem(error);
        throw std::runtime_error(std::string("PostgreSQL de prueba: ") + VARIABLE_EXTERNO +
                                 " no se entiende: " + motivo);
    }
    int puerto = 5432;
    for (PQconninfoOption* o = opciones; o->keyword; ++o)
        if (std::string(o->keyword) == "port" && o->val && *o->val) puerto = std::atoi(o->val);
    PQconninfoFree(opciones);
    return puerto;
}

// Runs one statement on its own connection; throws with the server's message.
void ejecutar_sql(const std::string& cadena, const std::string& sentencia) {
    PGconn* c = PQconnectdb(cadena.c_str());
    std::string fallo;
    if (PQstatus(c) != CONNECTION_OK) {
        fallo = PQerrorMessage(c);
    } else {
        PGresult* r = PQexec(c, sentencia.c_str());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) fallo = PQresultErrorMessage(r);
        PQclear(r);
    }
    PQfinish(c);
    if (!fallo.empty()) throw std::runtime_error(fallo);
}

}  // namespace

struct ServidorPg::Datos {
    QTemporaryDir carpeta{QDir::tempPath() + QStringLiteral("/quentaro-pg-XXXXXX")};
    QString binarios;
    bool como_nadie = false;
    bool en_marcha = false;
    QString opciones;  // the server's command-line settings, kept for a restart
    bool sincrono = false;   // commits wait for a standby
    bool congelado = false;  // its processes stopped by SIGSTOP
    QString opciones_en(int puerto) const;
    // An external server: its connection string, a mark that keeps this process's database names
    // apart from other test programs', and the databases made there.
    std::string externo;
    std::string marca;
    std::vector<std::string> bases;

    QString datos() const { return carpeta.path() + QStringLiteral("/datos"); }

    void ejecutar(const QString& programa, const QStringList& argumentos, const char* que) const {
        ejecutar_en(binarios, como_nadie, carpeta.path(), programa, argumentos, que);
    }
};

ServidorPg::ServidorPg() : d_(std::make_unique<Datos>()) {
    if (!d_->carpeta.isValid())
        throw std::runtime_error("PostgreSQL de prueba: no se pudo crear la carpeta temporal");
    d_->binarios = carpeta_binarios();
    if (d_->binarios.isEmpty() || !QFile::exists(d_->binarios + QStringLiteral("/pg_ctl")))
        throw std::runtime_error(
            "PostgreSQL de prueba: no se encuentran initdb y pg_ctl (paquete postgresql; instálelo con "
            "scripts/install-deps o indique su carpeta en QUENTARO_PG_BIN)");
#ifdef _WIN32
    throw std::runtime_error(
        "PostgreSQL de prueba: en Windows no se arranca un servidor propio; indique uno en marcha en "
        "QUENTARO_PRUEBAS_SERVIDOR (scripts/windows-check arranca uno en Linux)");
#else
    preparar_carpeta();
    d_->ejecutar(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), d_->datos(), QStringLiteral("-U"), QString::fromLatin1(USUARIO_PG),
                  QStringLiteral("--auth=trust"), QStringLiteral("-N"), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--locale=C")},
                 "initdb");
    arrancar_en_puerto_libre();
#endif
}

void ServidorPg::preparar_carpeta() {
#ifndef _WIN32
    d_->como_nadie = ::geteuid() == 0;
    if (d_->como_nadie && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        throw std::runtime_error("PostgreSQL de prueba: como root hace falta setpriv (util-linux)");
    {
        QFile propietario(d_->carpeta.filePath(QLatin1String(PROPIETARIO)));
        const qint64 pid = QCoreApplication::applicationPid();
        if (!propietario.open(QIODevice::WriteOnly) || propietario.write(QByteArray::number(pid) + ' ' +
                                                                         inicio_de(pid) + '\n') < 0)
            throw std::runtime_error("PostgreSQL de prueba: no se pudo escribir el dueño de la carpeta");
    }
    quitar_abandonadas(d_->binarios, d_->como_nadie, d_->carpeta.path());
    if (d_->como_nadie) {
        // The server's user must reach its folder; root keeps the right to remove it.
        const QByteArray ruta = QFile::encodeName(d_->carpeta.path());
        if (::chown(ruta.constData(), NADIE, NADIE) != 0)
            throw std::runtime_error("PostgreSQL de prueba: no se pudo ceder la carpeta temporal a nobody");
    }
    QFile::setPermissions(d_->carpeta.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther);
#endif
}

QString ServidorPg::Datos::opciones_en(int puerto) const {
    // Durability is of no use to a cluster removed at the end: fsync off keeps the tests quick. A
    // synchronous pair still waits for the standby on every commit.
    return QStringLiteral(
               "-k %1 -p %2 -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=%3 "
               "-c full_page_writes=off -c max_connections=50")
        .arg(carpeta.path())
        .arg(puerto)
        .arg(sincrono ? QStringLiteral("on") : QStringLiteral("off"));
}

void ServidorPg::arrancar_en_puerto_libre() {
#ifndef _WIN32
    // The port was free a moment ago; another test program may take it first, so a failed start
    // tries again on a new one.
    for (int intento = 1;; ++intento) {
        puerto_ = puerto_libre();
        try {
            d_->opciones = d_->opciones_en(puerto_);
            arrancar();
            break;
        } catch (const std::runtime_error&) {
            if (intento == 3) throw;
        }
    }
#endif
}

void ServidorPg::arrancar() {
    if (!d_->externo.empty()) throw std::logic_error("PostgreSQL de prueba: un servidor externo no se arranca");
    d_->ejecutar(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), d_->datos(), QStringLiteral("-o"), d_->opciones, QStringLiteral("-w"),
                  QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-l"),
                  d_->carpeta.path() + QStringLiteral("/servidor.log"), QStringLiteral("start")},
                 "el arranque (pg_ctl start)");
    d_->en_marcha = true;
}

ServidorPg::ServidorPg(const std::string& cadena) : d_(std::make_unique<Datos>()) {
    puerto_ = puerto_de(cadena);
    d_->externo = cadena;
    d_->marca = QString::number(QRandomGenerator::global()->generate64(), 36).toStdString();
}

void ServidorPg::parar() {
    if (!d_->externo.empty()) throw std::logic_error("PostgreSQL de prueba: un servidor externo no se para");
    // As an administrator's restart does: the sessions are told and closed, then the server stops.
    d_->ejecutar(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), d_->datos(), QStringLiteral("-m"), QStringLiteral("fast"),
                  QStringLiteral("-w"), QStringLiteral("stop")},
                 "la parada (pg_ctl stop)");
    d_->en_marcha = false;
}

void ServidorPg::autenticacion(const std::string& lineas) {
    if (!d_->externo.empty())
        throw std::logic_error("PostgreSQL de prueba: la autenticación de un servidor externo no se cambia");
    // A restart rather than a reload: the next connection surely meets the new rules.
    if (d_->en_marcha) parar();
    // Written over the existing file, which keeps its owner (the server's user).
    QFile hba(d_->datos() + QStringLiteral("/pg_hba.conf"));
    if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("PostgreSQL de prueba: no se pudo escribir pg_hba.conf");
    hba.write("local all all trust\n");
    hba.write(lineas.c_str());
    hba.write("\n");
    hba.close();
    arrancar();
}

ServidorPg::~ServidorPg() {
    // The databases go with FORCE: a pooled connection of the last test may still be open.
    for (const std::string& base : d_->bases) {
        try {
            ejecutar_sql(conexion(), "DROP DATABASE IF EXISTS " + base + " WITH (FORCE)");
        } catch (const std::exception&) {
            // Left behind on a server that is not ours to clean further.
        }
    }
    // A frozen server cannot hear the stop.
    if (d_->congelado) descongelar();
    if (d_->en_marcha) {
        try {
            d_->ejecutar(QStringLiteral("pg_ctl"),
                         {QStringLiteral("-D"), d_->datos(), QStringLiteral("-m"),
                          QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
                         "la parada");
        } catch (...) {
            // The folder goes anyway; a server left running without it ends on its own checks.
        }
    }
}

namespace {
std::unique_ptr<ServidorPg>& el_compartido() {
    static std::unique_ptr<ServidorPg> servidor;
    return servidor;
}
}  // namespace

ServidorPg& ServidorPg::compartido() {
    if (!el_compartido()) {
        const QByteArray externo = qgetenv(VARIABLE_EXTERNO);
        el_compartido() = externo.isEmpty() ? std::make_unique<ServidorPg>()
                                            : std::make_unique<ServidorPg>(externo.toStdString());
    }
    return *el_compartido();
}

void ServidorPg::detener_compartido() { el_compartido().reset(); }

std::string ServidorPg::carpeta() const { return d_->externo.empty() ? texto(d_->carpeta.path()) : std::string(); }

std::string ServidorPg::conexion(const std::string& base) const {
    if (!d_->externo.empty()) return d_->externo + " dbname=" + base;
    return "host=" + texto(d_->carpeta.path()) + " port=" + std::to_string(puerto_) + " user=" + USUARIO_PG +
           " dbname=" + base;
}

std::string ServidorPg::conexion_tcp(const std::string& base) const {
    if (!d_->externo.empty()) return conexion(base);
    return "host=127.0.0.1 port=" + std::to_string(puerto_) + " user=" + USUARIO_PG + " dbname=" + base +
           " sslmode=disable";
}

std::string ServidorPg::base_nueva() {
    // Test programs run side by side on an external server: the mark keeps their names apart.
    const std::string nombre =
        "prueba_" + (d_->marca.empty() ? "" : d_->marca + "_") + std::to_string(++siguiente_base_);
    try {
        // The name is ours (a counter), never outside input: CREATE DATABASE takes no parameters.
        ejecutar_sql(conexion(), "CREATE DATABASE " + nombre);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string("PostgreSQL de prueba: no se pudo crear la base: ") + e.what());
    }
    if (!d_->externo.empty()) d_->bases.push_back(nombre);
    return nombre;
}

// ---- replication: a primary and its streaming standby ----

void ServidorPg::hacer_primario_sincrono() {
    if (!d_->externo.empty()) throw std::logic_error("PostgreSQL de prueba: un servidor externo no se cambia");
    // In postgresql.auto.conf, which pg_basebackup copies: a promoted standby waits for the next one.
    ejecutar_sql(conexion(), "ALTER SYSTEM SET synchronous_standby_names = '*'");
    if (d_->en_marcha) parar();
    d_->sincrono = true;
    d_->opciones = d_->opciones_en(puerto_);
    arrancar();
}

ServidorPg::ServidorPg(const ServidorPg& primario, int) : d_(std::make_unique<Datos>()) {
    if (!d_->carpeta.isValid())
        throw std::runtime_error("PostgreSQL de prueba: no se pudo crear la carpeta temporal");
    d_->binarios = primario.d_->binarios;
    d_->sincrono = primario.d_->sincrono;
    preparar_carpeta();
    copiar_de(primario);
    arrancar_en_puerto_libre();
}

std::unique_ptr<ServidorPg> ServidorPg::respaldo_de(ServidorPg& primario) {
    if (!primario.d_->externo.empty())
        throw std::logic_error("PostgreSQL de prueba: un servidor externo no tiene respaldo propio");
    return std::unique_ptr<ServidorPg>(new ServidorPg(primario, 0));
}

void ServidorPg::copiar_de(const ServidorPg& primario) {
    // -R writes standby.signal and primary_conninfo (the primary's socket folder and port).
    d_->ejecutar(QStringLiteral("pg_basebackup"),
                 {QStringLiteral("-D"), d_->datos(), QStringLiteral("-R"), QStringLiteral("-X"),
                  QStringLiteral("stream"), QStringLiteral("-c"), QStringLiteral("fast"), QStringLiteral("-h"),
                  primario.d_->carpeta.path(), QStringLiteral("-p"), QString::number(primario.puerto_),
                  QStringLiteral("-U"), QString::fromLatin1(USUARIO_PG)},
                 "la copia del primario (pg_basebackup)");
}

void ServidorPg::promover() {
    d_->ejecutar(QStringLiteral("pg_ctl"),
                 {QStringLiteral("-D"), d_->datos(), QStringLiteral("-w"), QStringLiteral("-t"),
                  QStringLiteral("60"), QStringLiteral("promote")},
                 "la promoción (pg_ctl promote)");
}

std::vector<long> ServidorPg::procesos() const {
    std::vector<long> pids;
#ifndef _WIN32
    QFile archivo(d_->datos() + QStringLiteral("/postmaster.pid"));
    if (!archivo.open(QIODevice::ReadOnly)) return pids;
    const long postmaster = archivo.readLine().trimmed().toLong();
    if (postmaster <= 0) return pids;
    pids.push_back(postmaster);
    // Its children: the backends, the WAL sender, the checkpointer and the rest.
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString carpeta = it.next();
        bool numero = false;
        const long pid = QFileInfo(carpeta).fileName().toLong(&numero);
        if (!numero) continue;
        QFile stat(carpeta + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray linea = stat.readAll();
        const qsizetype fin_nombre = linea.lastIndexOf(')');
        if (fin_nombre < 0) continue;
        const QList<QByteArray> campos = linea.mid(fin_nombre + 2).split(' ');
        if (campos.size() > 1 && campos[1].toLong() == postmaster) pids.push_back(pid);
    }
#endif
    return pids;
}

void ServidorPg::matar() {
#ifndef _WIN32
    // The postmaster first, so it starts no new backend meanwhile.
    for (const long pid : procesos()) ::kill(static_cast<pid_t>(pid), SIGKILL);
    d_->en_marcha = false;
    d_->congelado = false;
    // Gone when its pid file's process is.
    for (int i = 0; i < 500 && servidor_vivo(d_->datos()); ++i) ::usleep(10000);
#endif
}

void ServidorPg::congelar() {
#ifndef _WIN32
    for (const long pid : procesos()) ::kill(static_cast<pid_t>(pid), SIGSTOP);
    d_->congelado = true;
#endif
}

void ServidorPg::descongelar() {
#ifndef _WIN32
    for (const long pid : procesos()) ::kill(static_cast<pid_t>(pid), SIGCONT);
    d_->congelado = false;
#endif
}

void ServidorPg::rehacer_como_respaldo_de(ServidorPg& primario) {
    if (!d_->externo.empty()) throw std::logic_error("PostgreSQL de prueba: un servidor externo no se rehace");
    if (d_->en_marcha) matar();
    // The folder stays the server user's; what it held goes.
    QDir datos(d_->datos());
    datos.removeRecursively();
    d_->sincrono = primario.d_->sincrono;
    copiar_de(primario);
    // The same port as before: the tills' connection string names it.
    d_->opciones = d_->opciones_en(puerto_);
    arrancar();
}
// ---- end of replication ----
