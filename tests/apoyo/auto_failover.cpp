/*
 * Runs a real pg_auto_failover formation for tests: a monitor and NODOS PostgreSQL nodes on free
 * loopback ports, all inside one temporary folder. The constructor clears away formations whose
 * test program died, starts the monitor, then the nodes in turn, and returns once the monitor
 * reports a stable formation. Tests then kill and restart nodes and ask the monitor who is
 * primary. Datos keeps the process group of every keeper, 0 meaning stopped, and the same groups
 * are noted in a file so that a later run can clean up. On Windows the constructor throws.
 */
#include "apoyo/auto_failover.h"

#include <libpq-fe.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <stdexcept>
#include <vector>

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifndef _WIN32
// User and group id the servers run under when the tests run as root, because PostgreSQL refuses
// to run as root.
const uid_t NADIE = 65534;

// Folder of the PostgreSQL programs to use. The environment variable wins and is taken as it is;
// otherwise the Debian layout is searched, and an empty result means nothing suitable was found.
QString binarios_pg() {
    const QString propia = qEnvironmentVariable("QUENTARO_PG_BIN");
    if (!propia.isEmpty()) return propia;
    QDir debian(QStringLiteral("/usr/lib/postgresql"));
    const QStringList versiones = debian.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // The newest version that has pg_auto_failover's extension: the monitor and nodes need it.
    for (auto it = versiones.rbegin(); it != versiones.rend(); ++it) {
        const QString carpeta = debian.filePath(*it + QStringLiteral("/bin"));
        // A version folder may hold client programs alone, so the server's pg_ctl is checked for
        // as well as the extension.
        if (QFile::exists(carpeta + QStringLiteral("/pg_ctl")) &&
            QFile::exists(QStringLiteral("/usr/share/postgresql/%1/extension/pgautofailover.control").arg(*it)))
            return carpeta;
    }
    return {};
}

// Binds a socket to port 0, which makes the kernel pick an unused port, and reads back its choice.
// The port is released again before returning, for the server to bind.
int puerto_libre() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) throw std::runtime_error("no se pudo abrir un socket para buscar un puerto libre");
    sockaddr_in dir{};
    // The port field stays 0 from the initialiser, which is the request for any free port.
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof dir;
    const bool bien = ::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0 &&
                      ::getsockname(s, reinterpret_cast<sockaddr*>(&dir), &largo) == 0;
    ::close(s);
    // Thrown after the close, so a failure does not leak the socket.
    if (!bien) throw std::runtime_error("no se encontró un puerto libre");
    return ntohs(dir.sin_port);
}

// A zombie is dead: a server whose keeper was killed is left to whoever adopts it to reap.
bool vive(pid_t pid) {
    // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH means it is
    // gone: EPERM means it lives under another user. Zero and negative ids are refused because
    // kill would take them as process groups.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // With the process found but its state unreadable, it counts as alive.
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray linea = stat.readAll();
    // The name in parentheses may itself contain spaces or a parenthesis, so the last one is
    // sought. In "812 (postgres) Z 1" it is at index 13 and the state letter two further on, at
    // 15.
    const qsizetype fin_nombre = linea.lastIndexOf(')');
    return fin_nombre < 0 || linea.mid(fin_nombre + 2, 1) != "Z";
}

// The first line of postmaster.pid is the postmaster's process id. The result is 0 when there is
// no such file or no number in it. A killed server leaves the file behind, so callers combine this
// with vive.
pid_t pid_servidor(const QString& datos) {
    QFile archivo(datos + QStringLiteral("/postmaster.pid"));
    if (!archivo.open(QIODevice::ReadOnly)) return 0;
    return static_cast<pid_t>(archivo.readLine().trimmed().toLongLong());
}

QString cola(const QString& ruta, int lineas = 40) {
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly)) return {};
    const QStringList todas = QString::fromUtf8(archivo.readAll()).split(QLatin1Char('\n'));
    // With 100 pieces and 40 wanted, it starts at piece 60; a shorter file is returned whole. A
    // final newline makes an empty last piece, which counts as one of them.
    return todas.mid(std::max<qsizetype>(0, todas.size() - lineas)).join(QLatin1Char('\n'));
}

// The processes whose parent is `padre` (from /proc).
std::vector<pid_t> hijos_de(pid_t padre) {
    std::vector<pid_t> hijos;
    for (const QString& nombre : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numero = false;
        const pid_t pid = static_cast<pid_t>(nombre.toLongLong(&numero));
        // Skips entries of /proc that are not processes, such as "self".
        if (!numero) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this read; it is then simply left out.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray linea = stat.readAll();
        const qsizetype fin_nombre = linea.lastIndexOf(')');
        if (fin_nombre < 0) continue;
        // After the name come the state and the parent's id: "S 812 ..." gives campos[0] = "S" and
        // campos[1] = "812".
        const QList<QByteArray> campos = linea.mid(fin_nombre + 2).split(' ');
        if (campos.size() > 1 && campos[1].toLongLong() == padre) hijos.push_back(pid);
    }
    return hijos;
}

// A server dies as with its computer: the postmaster and every backend at once. Killing the
// postmaster alone leaves its backends answering their clients until they notice.
void matar_servidor(pid_t servidor) {
    // Also stops an id of 0, which kill would take as the test's own process group.
    if (!vive(servidor)) return;
    // Stopped, it starts no new backend while they are gathered.
    ::kill(servidor, SIGSTOP);
    // Backends are direct children of the postmaster, so one level is enough. They go first, while
    // their parent id still leads to them; once the postmaster dies they get another parent.
    for (pid_t hijo : hijos_de(servidor)) ::kill(hijo, SIGKILL);
    ::kill(servidor, SIGKILL);
}

// File in the formation's folder with the process id of the test program that owns it;
// quitar_abandonadas uses it to tell whether anybody still needs the folder.
const char* const PROPIETARIO = "propietario";
// File with one process group per line, appended by lanzar, for a later run to kill when the owner
// died without its destructor.
const char* const GRUPOS = "grupos";

// Formations whose test program was killed: their process groups killed, their folders removed.
void quitar_abandonadas(const QString& propia) {
    // The pattern has to match the folder name that Datos gives to QTemporaryDir.
    QDirIterator it(QDir::tempPath(), {QStringLiteral("quentaro-paf-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString carpeta = it.next();
        if (carpeta == propia) continue;
        QFile dueno(carpeta + QLatin1Char('/') + QLatin1String(PROPIETARIO));
        // Without an owner file the folder is left alone: its program may have just created it and
        // not yet written its id.
        if (!dueno.open(QIODevice::ReadOnly)) continue;
        const pid_t pid = static_cast<pid_t>(dueno.readAll().trimmed().toLongLong());
        // A live owner is another test program running at the same time, and its formation must
        // stay up.
        if (pid <= 0 || vive(pid)) continue;
        // The rename claims the folder: if two programs find it together, the second no longer
        // finds the old name and moves on. The new name still fits the search pattern, so a
        // removal cut short is taken up by a later run.
        const QString tomada = carpeta + QStringLiteral(".quitando");
        if (!QDir().rename(carpeta, tomada)) continue;
        QFile grupos(tomada + QLatin1Char('/') + QLatin1String(GRUPOS));
        // A negative id signals a whole process group. The test for more than 1 matters: -1 would
        // signal every process we may signal, and 0 our own group.
        if (grupos.open(QIODevice::ReadOnly))
            for (const QByteArray& g : grupos.readAll().split('\n'))
                if (g.trimmed().toLongLong() > 1) ::kill(-static_cast<pid_t>(g.trimmed().toLongLong()), SIGKILL);
        // A server that outlived its group is found through its own pid file. Folders without one,
        // such as the settings folder, give 0 and are passed over.
        for (const QString& nodo : QDir(tomada).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const pid_t servidor = pid_servidor(tomada + QLatin1Char('/') + nodo);
            if (servidor > 1) matar_servidor(servidor);
        }
        QDir(tomada).removeRecursively();
    }
}
#endif

std::string texto(const QString& t) { return t.toStdString(); }

}  // namespace

// State and process helpers behind the public class. The QTemporaryDir deletes the folder when
// this object is destroyed, which is after the body of the formation's destructor has stopped the
// servers.
struct FormacionAutoFailover::Datos {
    QTemporaryDir carpeta{QDir::tempPath() + QStringLiteral("/quentaro-paf-XXXXXX")};
    QString binarios;
    QString pg_autoctl;
    bool como_nadie = false;
    int puerto_monitor = 0;
    // Indexed by node number and set once by the constructor, so a node that is killed and
    // restarted keeps its port.
    int puertos[NODOS] = {};
    // Id of each node's process group, which is also the process id of its leader; 0 while the
    // node is not running.
    qint64 grupos[NODOS] = {};
    qint64 grupo_monitor = 0;

    QString ruta(const QString& nombre) const { return carpeta.path() + QLatin1Char('/') + nombre; }
    QString datos_nodo(int nodo) const { return ruta(QStringLiteral("nodo%1").arg(nodo)); }
    QString monitor() const { return ruta(QStringLiteral("monitor")); }
    // Address the nodes use to register with the monitor, as the role autoctl_node. No password is
    // needed because the monitor is created with trust authentication.
    std::string uri_monitor() const {
        return "postgres://autoctl_node@127.0.0.1:" + std::to_string(puerto_monitor) +
               "/pg_auto_failover?sslmode=disable";
    }

    // The complete environment of the programs started, not an addition to ours, so PGPORT, PGDATA
    // and the like set by whoever runs the tests have no effect. PGHOST points to the folder that
    // holds the servers' sockets.
    QStringList entorno() const {
        // pg_autoctl keeps its settings, state and pid files under the XDG folders: ours.
        return {QStringLiteral("HOME=") + carpeta.path(),
                QStringLiteral("XDG_CONFIG_HOME=") + ruta(QStringLiteral("config")),
                QStringLiteral("XDG_DATA_HOME=") + ruta(QStringLiteral("estado")),
                QStringLiteral("XDG_RUNTIME_DIR=") + ruta(QStringLiteral("run")),
                QStringLiteral("PGHOST=") + carpeta.path(),
                QStringLiteral("PATH=") + binarios + QStringLiteral(":/usr/bin:/bin"),
                QStringLiteral("LANG=C.UTF-8")};
    }

#ifndef _WIN32
    // Runs a program to its end as the servers' user; throws with its output.
    QString ejecutar(const QString& programa, const QStringList& argumentos, const char* que) const {
        QString ejecutable = programa;
        QStringList args = argumentos;
        // As root the program is run through setpriv: "initdb -D x" becomes "setpriv --reuid=65534
        // --regid=65534 --clear-groups initdb -D x".
        if (como_nadie) {
            args = QStringList{QStringLiteral("--reuid=%1").arg(NADIE), QStringLiteral("--regid=%1").arg(NADIE),
                               QStringLiteral("--clear-groups"), ejecutable} +
                   args;
            ejecutable = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        }
        QProcess p;
        p.setEnvironment(entorno());
        p.setWorkingDirectory(carpeta.path());
        p.start(ejecutable, args);
        // Up to two minutes. It also returns false when the program could not be started, so that
        // case ends in the same exception.
        const bool termino = p.waitForFinished(120000);
        const QString salida = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (!termino || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw std::runtime_error(std::string("pg_auto_failover de prueba: falló ") + que + ": " +
                                     texto(salida + QString::fromLocal8Bit(p.readAllStandardError())));
        return salida;
    }

    // Starts a long-running pg_autoctl in a session of its own (so one signal reaches it, its
    // services and its server), output to `log`. Returns its process group.
    qint64 lanzar(const QStringList& argumentos, const QString& log) {
        // Arguments, environment and paths are all built before the fork, since the child may not
        // allocate memory. The pointer arrays refer to these strings, which must stay unchanged
        // until execve.
        std::vector<std::string> args{texto(pg_autoctl)};
        for (const QString& a : argumentos) args.push_back(texto(a));
        std::vector<std::string> env;
        for (const QString& e : entorno()) env.push_back(texto(e));
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const QByteArray ruta_log = QFile::encodeName(log);
        // Appending keeps the earlier log when a node is started again. The descriptor closes on
        // exec, while its copies on 1 and 2 stay open for the server.
        const int fd = ::open(ruta_log.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("pg_auto_failover de prueba: no se pudo abrir " + texto(log));
        const QByteArray dir = QFile::encodeName(carpeta.path());
        const bool nadie = como_nadie;
        const pid_t hijo = ::fork();
        if (hijo == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::setsid();
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            // Standard input is empty, so the servers cannot read from the terminal of the tests.
            const int nulo = ::open("/dev/null", O_RDONLY);
            if (nulo >= 0) ::dup2(nulo, 0);
            if (::chdir(dir.constData()) != 0) ::_exit(126);
            // The order matters: supplementary groups and group id go first, because once the user
            // id is given up the process has no right to change them.
            if (nadie && (::setgroups(0, nullptr) != 0 || ::setgid(NADIE) != 0 || ::setuid(NADIE) != 0))
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(fd);
        if (hijo < 0) throw std::runtime_error("pg_auto_failover de prueba: fork falló");
        // The child leads its own session, so its process id is also its group id. The note only
        // serves a later clean-up; if it cannot be written, the launch still counts.
        QFile grupos_archivo(ruta(QLatin1String(GRUPOS)));
        if (grupos_archivo.open(QIODevice::Append)) grupos_archivo.write(QByteArray::number(hijo) + '\n');
        return hijo;
    }

    // Kills a whole group and reaps its leader, which is our child and would otherwise remain a
    // zombie. The caller's variable is set to 0, so a repeated call does nothing.
    void parar_grupo(qint64& grupo) {
        if (grupo <= 0) return;
        ::kill(-static_cast<pid_t>(grupo), SIGKILL);
        ::waitpid(static_cast<pid_t>(grupo), nullptr, 0);
        grupo = 0;
    }

    // Creates an empty data folder as the servers' user and appends the test settings. They go at
    // the end because PostgreSQL uses the last value given for a setting.
    void initdb(const QString& datos) const {
        ejecutar(binarios + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), datos, QStringLiteral("-N"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--locale=C"), QStringLiteral("--auth=trust")},
                 "initdb");
        QFile conf(datos + QStringLiteral("/postgresql.conf"));
        if (!conf.open(QIODevice::Append)) throw std::runtime_error("pg_auto_failover de prueba: postgresql.conf");
        // The socket in our folder, TCP on 127.0.0.1 only. A spread checkpoint would hold the
        // standby's base backup for a minute; durability is of no use to a folder removed after.
        // The standby's copy takes these lines with it.
        conf.write(QStringLiteral("unix_socket_directories = '%1'\nlisten_addresses = '127.0.0.1'\n"
                                  "checkpoint_completion_target = 0\nfsync = off\nfull_page_writes = off\n"
                                  "max_connections = 60\n")
                       .arg(carpeta.path())
                       .toUtf8());
    }
#endif
};

// Reason why no formation can run here, or an empty string when it can. The constructor makes the
// same check and throws the text, so a test can ask first.
std::string FormacionAutoFailover::por_que_no() {
#ifdef _WIN32
    return "pg_auto_failover no se arranca en Windows";
#else
    if (QStandardPaths::findExecutable(QStringLiteral("pg_autoctl")).isEmpty())
        return "falta pg_autoctl (paquetes pg-auto-failover-cli y postgresql-15-auto-failover; "
               "scripts/install-deps los instala)";
    if (binarios_pg().isEmpty())
        return "ningún PostgreSQL instalado tiene la extensión pgautofailover (paquete "
               "postgresql-15-auto-failover)";
    // ejecutar needs setpriv to drop root's rights; any other user runs the programs directly.
    if (::geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return "como root hace falta setpriv (util-linux)";
    return {};
#endif
}

FormacionAutoFailover::FormacionAutoFailover() : d_(std::make_unique<Datos>()) {
#ifdef _WIN32
    throw std::runtime_error(por_que_no());
#else
    const std::string motivo = por_que_no();
    if (!motivo.empty()) throw std::runtime_error("pg_auto_failover de prueba: " + motivo);
    if (!d_->carpeta.isValid()) throw std::runtime_error("pg_auto_failover de prueba: sin carpeta temporal");
    d_->binarios = binarios_pg();
    d_->pg_autoctl = QStandardPaths::findExecutable(QStringLiteral("pg_autoctl"));
    d_->como_nadie = ::geteuid() == 0;
    {
        // Written before any server starts, so that another test program looking for abandoned
        // folders sees a live owner.
        QFile dueno(d_->ruta(QLatin1String(PROPIETARIO)));
        if (!dueno.open(QIODevice::WriteOnly) || dueno.write(QByteArray::number(::getpid()) + '\n') < 0)
            throw std::runtime_error("pg_auto_failover de prueba: no se pudo escribir el dueño de la carpeta");
    }
    quitar_abandonadas(d_->carpeta.path());
    // Made before the change of owner below, so that they can be handed over with the main folder.
    for (const char* sub : {"config", "estado", "run"}) QDir(d_->carpeta.path()).mkdir(QLatin1String(sub));
    QFile::setPermissions(d_->ruta(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QTemporaryDir creates its folder for the owner alone. Others may now read and enter it, but
    // not write, so a client running as another user can reach the sockets inside.
    QFile::setPermissions(d_->carpeta.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther);
    // PostgreSQL wants its data folder owned by the user it runs as. These folders are handed
    // over, and the data folders are later created inside them by that user.
    if (d_->como_nadie) {
        for (const QString& ruta : {d_->carpeta.path(), d_->ruta(QStringLiteral("config")),
                                    d_->ruta(QStringLiteral("estado")), d_->ruta(QStringLiteral("run"))}) {
            const QByteArray r = QFile::encodeName(ruta);
            if (::chown(r.constData(), NADIE, NADIE) != 0)
                throw std::runtime_error("pg_auto_failover de prueba: no se pudo ceder la carpeta a nobody");
        }
    }
    // Passed to pg_autoctl so that it uses the version chosen above and not another one installed.
    const QString pg_ctl = d_->binarios + QStringLiteral("/pg_ctl");
    // A constructor that throws does not get its destructor run, so the handler below must stop
    // whatever had already started.
    try {
        // The monitor.
        d_->puerto_monitor = puerto_libre();
        // Created here and not by pg_autoctl, so that the settings are in place before the monitor
        // first starts.
        d_->initdb(d_->monitor());
        {
            // Health checks every second with one retry, a node silent for 2 s unhealthy, and 2 s
            // for a lost primary to demote itself: a failover in about 4 s instead of about 30. A
            // shop's monitor has run for days; a test's is seconds old, and in its first 10 s (the
            // start-up grace) it would fail nothing over.
            QFile conf(d_->monitor() + QStringLiteral("/postgresql.conf"));
            if (!conf.open(QIODevice::Append)) throw std::runtime_error("postgresql.conf del monitor");
            conf.write("pgautofailover.health_check_period = 1000\n"
                       "pgautofailover.health_check_timeout = 1000\n"
                       "pgautofailover.health_check_max_retries = 1\n"
                       "pgautofailover.health_check_retry_delay = 500\n"
                       "pgautofailover.node_considered_unhealthy_timeout = 2000\n"
                       "pgautofailover.primary_demote_timeout = 2000\n"
                       "pgautofailover.startup_grace_period = 1000\n");
        }
        // Without --run this command sets the monitor up and returns, which leaves room to change
        // its listen address before it is launched for good.
        d_->ejecutar(d_->pg_autoctl,
                     {QStringLiteral("create"), QStringLiteral("monitor"), QStringLiteral("--pgdata"), d_->monitor(),
                      QStringLiteral("--pgport"), QString::number(d_->puerto_monitor), QStringLiteral("--hostname"),
                      QStringLiteral("127.0.0.1"), QStringLiteral("--auth"), QStringLiteral("trust"),
                      QStringLiteral("--no-ssl"), QStringLiteral("--pgctl"), pg_ctl},
                     "pg_autoctl create monitor");
        // Its default is every interface.
        d_->ejecutar(d_->pg_autoctl,
                     {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("--pgdata"), d_->monitor(),
                      QStringLiteral("postgresql.listen_addresses"), QStringLiteral("127.0.0.1")},
                     "pg_autoctl config set (monitor)");
        d_->grupo_monitor = d_->lanzar({QStringLiteral("run"), QStringLiteral("--pgdata"), d_->monitor()},
                                       d_->ruta(QStringLiteral("monitor.log")));
        // The monitor answers before the nodes are created.
        QElapsedTimer reloj;
        reloj.start();
        // A host that begins with a slash makes libpq use the Unix socket in that folder. The user
        // is the superuser that initdb created.
        const std::string admin_monitor = "host=" + texto(d_->carpeta.path()) + " port=" +
                                          std::to_string(d_->puerto_monitor) + " dbname=pg_auto_failover user=" +
                                          usuario();
        // PQping asks whether the server accepts connections, without logging in. It is repeated
        // every 100 ms for up to a minute.
        while (PQping(admin_monitor.c_str()) != PQPING_OK) {
            if (reloj.elapsed() > 60000) throw std::runtime_error("el monitor no arrancó");
            QThread::msleep(100);
        }
        // The nodes, one after the other: the first becomes primary, the second is copied from it.
        for (int n = 0; n < NODOS; ++n) {
            // Requested at its turn, when the servers before it already hold their ports, so the
            // kernel does not offer one of those again.
            d_->puertos[n] = puerto_libre();
            // Only the first node gets a database of its own. The next one's folder must not exist
            // yet, because it is filled with a copy of the primary.
            if (n == 0) d_->initdb(d_->datos_nodo(n));
            // With --run the command creates the node and then stays on as its keeper, so this one
            // process group covers set-up and service.
            d_->grupos[n] = d_->lanzar(
                {QStringLiteral("create"), QStringLiteral("postgres"), QStringLiteral("--pgdata"), d_->datos_nodo(n),
                 QStringLiteral("--pgport"), QString::number(d_->puertos[n]), QStringLiteral("--hostname"),
                 QStringLiteral("127.0.0.1"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1"),
                 QStringLiteral("--name"), QStringLiteral("nodo%1").arg(n), QStringLiteral("--dbname"),
                 QLatin1String(BASE), QStringLiteral("--monitor"), QString::fromStdString(d_->uri_monitor()),
                 QStringLiteral("--auth"), QStringLiteral("trust"), QStringLiteral("--no-ssl"),
                 QStringLiteral("--pgctl"), pg_ctl, QStringLiteral("--run")},
                d_->ruta(QStringLiteral("nodo%1.log").arg(n)));
            reloj.restart();
            // Entered for the first node alone: it must be primary before there is anything to
            // copy. The wait for the other is the call after the loop.
            while (n == 0 && primario() != 0) {
                if (reloj.elapsed() > 60000) throw std::runtime_error("el primer nodo no llegó a primario");
                QThread::msleep(200);
            }
        }
        // The time includes copying the primary to the standby. Both keepers are then settled
        // before their settings change.
        esperar_estable(90);
        // A primary cut off from the monitor and its standby demotes itself after 1 s, inside the
        // 2 s the monitor waits before promoting the standby: never two primaries at once.
        for (int n = 0; n < NODOS; ++n) {
            d_->ejecutar(d_->pg_autoctl,
                         {QStringLiteral("config"), QStringLiteral("set"), QStringLiteral("--pgdata"),
                          d_->datos_nodo(n), QStringLiteral("timeout.network_partition_timeout"), QStringLiteral("1")},
                         "pg_autoctl config set (nodo)");
            // The running keeper goes on with the old value until it is told to read its settings
            // again.
            d_->ejecutar(d_->pg_autoctl, {QStringLiteral("reload"), QStringLiteral("--pgdata"), d_->datos_nodo(n)},
                         "pg_autoctl reload");
        }
    } catch (const std::runtime_error& e) {
        // The logs go into the exception's text because their folder is deleted as soon as it
        // leaves the constructor.
        std::string logs;
        for (const QString& log : {QStringLiteral("monitor.log"), QStringLiteral("nodo0.log"), QStringLiteral("nodo1.log")})
            logs += "\n--- " + texto(log) + " ---\n" + texto(cola(d_->ruta(log)));
        // Groups that were not started yet are 0 and are skipped, so this works at whatever step
        // the failure came.
        for (qint64& g : d_->grupos) d_->parar_grupo(g);
        d_->parar_grupo(d_->grupo_monitor);
        throw std::runtime_error(std::string(e.what()) + logs);
    }
#endif
}

FormacionAutoFailover::~FormacionAutoFailover() {
#ifndef _WIN32
    for (int n = 0; n < NODOS; ++n) {
        // Read while the server still runs. The keeper is stopped next, so that it cannot restart
        // the server, and then the server itself if the group's signal did not reach it.
        const pid_t servidor = pid_servidor(d_->datos_nodo(n));
        d_->parar_grupo(d_->grupos[n]);
        matar_servidor(servidor);
    }
    const pid_t monitor = pid_servidor(d_->monitor());
    d_->parar_grupo(d_->grupo_monitor);
    matar_servidor(monitor);
    // The servers' backends end on their own once their postmaster is gone; give them a moment
    // before their folders go.
    QElapsedTimer reloj;
    // The five seconds are shared by the nodes, not given to each. A missing pid file reads as 0,
    // which vive takes as dead.
    reloj.start();
    for (int n = 0; n < NODOS; ++n)
        while (vive(pid_servidor(d_->datos_nodo(n))) && reloj.elapsed() < 5000) QThread::msleep(20);
#endif
}

// Database user for the connections, which has to be the one initdb created. It depends on
// como_nadie, so it is valid only after the constructor has set that.
std::string FormacionAutoFailover::usuario() const {
#ifdef _WIN32
    return {};
#else
    // initdb names the superuser after the user that runs it.
    if (d_->como_nadie) return "nobody";
    // LOGNAME is used only when USER is not set at all.
    const QString propio = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
    return texto(propio);
#endif
}

// Connection text that finds the primary wherever it is: libpq tries the hosts in order and keeps
// the first that accepts writes. A node that does not respond costs at most the two seconds of
// connect_timeout.
std::string FormacionAutoFailover::cadena() const {
    std::string hosts, puertos;
    for (int n = 0; n < NODOS; ++n) {
        hosts += (n ? "," : "") + std::string("127.0.0.1");
        puertos += (n ? "," : "") + std::to_string(d_->puertos[n]);
    }
    return "host=" + hosts + " port=" + puertos + " dbname=" + BASE + " user=" + usuario() +
           " target_session_attrs=read-write sslmode=disable connect_timeout=2";
}

// The same servers and user as cadena, laid out as one "key = value" per line, without the
// connection timeout.
QByteArray FormacionAutoFailover::archivo_cajas() const {
    QByteArray hosts, puertos;
    for (int n = 0; n < NODOS; ++n) {
        hosts += (n ? "," : "") + QByteArray("127.0.0.1");
        puertos += (n ? "," : "") + QByteArray::number(d_->puertos[n]);
    }
    return "host = " + hosts + "\nport = " + puertos + "\ndbname = " + BASE + "\nuser = " +
           QByteArray::fromStdString(usuario()) + "\ntarget_session_attrs = read-write\nsslmode = disable\n";
}

// Names one node and does not ask for a writable session, so it also reaches a standby. The node
// number is not checked and must lie between 0 and NODOS - 1.
std::string FormacionAutoFailover::cadena_nodo(int nodo) const {
    return "host=127.0.0.1 port=" + std::to_string(d_->puertos[nodo]) + " dbname=" + BASE + " user=" + usuario() +
           " sslmode=disable connect_timeout=2";
}

namespace {
// Rows of one query on the monitor, fields joined by '|'; empty when it does not answer.
QStringList consultar(const std::string& cadena, const char* sentencia) {
    // Stays empty both when the query fails and when it finds no rows, so callers that poll treat
    // a silent monitor as "not yet". A NULL field becomes an empty text.
    QStringList filas;
    PGconn* c = PQconnectdb(cadena.c_str());
    if (PQstatus(c) == CONNECTION_OK) {
        PGresult* r = PQexec(c, sentencia);
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(r); ++i) {
                QStringList campos;
                for (int j = 0; j < PQnfields(r); ++j) campos << QString::fromUtf8(PQgetvalue(r, i, j));
                filas << campos.join(QLatin1Char('|'));
            }
        PQclear(r);
    }
    // Needed after a failed connection too, since libpq allocates the object either way.
    PQfinish(c);
    return filas;
}
}  // namespace

// Number of the node that is primary according to the monitor, or -1 when there is none at the
// moment or the monitor does not answer.
int FormacionAutoFailover::primario() const {
    const std::string monitor = "host=" + texto(d_->carpeta.path()) + " port=" + std::to_string(d_->puerto_monitor) +
                                " dbname=pg_auto_failover user=" + usuario();
    for (const QString& fila : consultar(monitor, "SELECT nodeport, reportedstate, goalstate FROM pgautofailover.node")) {
        const QStringList c = fila.split(QLatin1Char('|'));
        static const QStringList PRIMARIOS{QStringLiteral("single"), QStringLiteral("primary"),
                                           QStringLiteral("wait_primary")};
        // A node counts once its reported state equals its goal, so one in the middle of a change
        // is passed over. "single" and "wait_primary" are primaries without a working standby. The
        // row "5433|wait_primary|wait_primary" gives 0 if node 0 has port 5433.
        if (c.size() == 3 && c[1] == c[2] && PRIMARIOS.contains(c[1]))
            for (int n = 0; n < NODOS; ++n)
                if (d_->puertos[n] == c[0].toInt()) return n;
    }
    return -1;
}

// Stricter than primario: it waits for one node in state "primary" and the rest in "secondary",
// and returns the primary's number. With a node killed, the survivor stays at "wait_primary", so
// this succeeds only after the node is back.
int FormacionAutoFailover::esperar_estable(int segundos) const {
    const std::string monitor = "host=" + texto(d_->carpeta.path()) + " port=" + std::to_string(d_->puerto_monitor) +
                                " dbname=pg_auto_failover user=" + usuario();
    QElapsedTimer reloj;
    reloj.start();
    for (;;) {
        int primarios = 0, secundarios = 0, cual = -1;
        for (const QString& fila :
             consultar(monitor, "SELECT nodeport, reportedstate, goalstate FROM pgautofailover.node")) {
            const QStringList c = fila.split(QLatin1Char('|'));
            if (c.size() != 3 || c[1] != c[2]) continue;
            if (c[1] == QLatin1String("secondary")) ++secundarios;
            if (c[1] == QLatin1String("primary")) {
                ++primarios;
                for (int n = 0; n < NODOS; ++n)
                    if (d_->puertos[n] == c[0].toInt()) cual = n;
            }
        }
        if (primarios == 1 && secundarios == NODOS - 1 && cual >= 0) return cual;
        // Checked after a look at the monitor, so even a limit of 0 seconds gets one try. The LL
        // makes the product 64 bits wide: 90 s becomes 90000 ms.
        if (reloj.elapsed() > segundos * 1000LL)
            throw std::runtime_error("pg_auto_failover de prueba: la formación no quedó estable en " +
                                     std::to_string(segundos) + " s:\n" + estado());
        QThread::msleep(100);
    }
}

// Table of the formation's states for failure messages. If the command fails, its error text is
// returned instead, because esperar_estable calls this while building its own exception.
std::string FormacionAutoFailover::estado() const {
#ifdef _WIN32
    return {};
#else
    try {
        return texto(d_->ejecutar(d_->pg_autoctl,
                                  {QStringLiteral("show"), QStringLiteral("state"), QStringLiteral("--pgdata"), d_->monitor()},
                                  "pg_autoctl show state"));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
#endif
}

// Connection address of the formation as the monitor hands it out, without the final newline.
// Unlike estado, a failing command throws.
std::string FormacionAutoFailover::uri_formacion() const {
#ifdef _WIN32
    return {};
#else
    return texto(d_->ejecutar(d_->pg_autoctl,
                              {QStringLiteral("show"), QStringLiteral("uri"), QStringLiteral("--formation"),
                               QStringLiteral("default"), QStringLiteral("--pgdata"), d_->monitor()},
                              "pg_autoctl show uri")
                     .trimmed());
#endif
}

// Takes a node down as a power cut would, with no orderly shutdown, and returns when its server is
// dead or after ten seconds. The data folder stays for arrancar.
void FormacionAutoFailover::matar(int nodo) {
#ifndef _WIN32
    // Read first, while the file still names the running server.
    const pid_t servidor = pid_servidor(d_->datos_nodo(nodo));
    // The keeper first, so that it restarts nothing.
    d_->parar_grupo(d_->grupos[nodo]);
    matar_servidor(servidor);
    QElapsedTimer reloj;
    reloj.start();
    while (vive(servidor) && reloj.elapsed() < 10000) QThread::msleep(5);
#endif
}

// Brings back a killed node from its existing folder, hence "run" and not "create". It returns at
// once; use esperar_estable to wait until the node has rejoined. On a node already running it does
// nothing.
void FormacionAutoFailover::arrancar(int nodo) {
#ifndef _WIN32
    if (d_->grupos[nodo] > 0) return;
    d_->grupos[nodo] = d_->lanzar({QStringLiteral("run"), QStringLiteral("--pgdata"), d_->datos_nodo(nodo)},
                                  d_->ruta(QStringLiteral("nodo%1.log").arg(nodo)));
#endif
}

// Tells whether the keeper was launched and not stopped through this class. It does not look at
// the processes, so a keeper that ended by itself still counts.
bool FormacionAutoFailover::vivo(int nodo) const { return d_->grupos[nodo] > 0; }

int FormacionAutoFailover::puerto(int nodo) const { return d_->puertos[nodo]; }

std::string FormacionAutoFailover::carpeta() const { return texto(d_->carpeta.path()); }
