// scripts/servidor-respaldo as a technician runs it, against two throwaway clusters: the standby
// copied with pg_basebackup over the replication role's password, synchronous replication, the
// tills' connection file, and a manual promotion that file then finds by itself.
#include <gtest/gtest.h>

#if defined(QUENTARO_PRUEBAS_POSTGRESQL) && !defined(_WIN32)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "apoyo/servidor_pg.h"
#include "store/almacen.h"

namespace {

// User and group id given to setpriv and chown when the test runs as root: PostgreSQL's server
// programs refuse to run as root.
const uid_t NADIE = 65534;
const char* const CLAVE = "replica-de-prueba-1";

// A port free on 127.0.0.1 this moment: test programs run side by side, each with its clusters.
int puerto_libre() {
    // The address starts zeroed, so its port is 0 and bind lets the kernel pick a free one;
    // getsockname then reads back which. The socket is closed before returning, since the standby
    // could not bind a port still held here. The result is 0 when a step fails, and && keeps bind
    // from running on a socket that was not created.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t largo = sizeof dir;
    const bool bien = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0 &&
                      ::getsockname(s, reinterpret_cast<sockaddr*>(&dir), &largo) == 0;
    if (s >= 0) ::close(s);
    return bien ? ntohs(dir.sin_port) : 0;
}

// What a run of `ejecutar` leaves. `codigo` is the program's own exit code, or -1 when it crashed,
// so a crash passes for neither the 0 nor the 1 that the tests expect.
struct Salida {
    int codigo = -1;
    QString texto;  // standard output and error together
};

// gtest builds a new fixture for each test, so each gets its own primary and folder. Members are
// destroyed in reverse order after TearDown: the primary goes before `carpeta`, and the standby,
// whose data lies inside `carpeta`, has to be stopped in TearDown.
class ServidorRespaldo : public ::testing::Test {
protected:
    void SetUp() override {
        if (!qEnvironmentVariableIsEmpty("QUENTARO_PRUEBAS_SERVIDOR"))
            GTEST_SKIP() << "a server given from outside is not this test's to reconfigure";
        ASSERT_TRUE(carpeta.isValid());
        como_nadie = ::geteuid() == 0;
        // The script and the standby's folder where the servers' user reaches them.
        script = carpeta.filePath(QStringLiteral("servidor-respaldo"));
        // A copy, because the source tree may lie under folders that the unprivileged user cannot
        // enter.
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUENTARO_RAIZ_FUENTES "/scripts/servidor-respaldo"), script));
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        // QTemporaryDir makes its folder for the owner alone; others need read and execute to
        // reach the script inside.
        QFile::setPermissions(carpeta.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther);
        // As root, the folder changes hands too: the standby's data, log and socket are created in
        // it by NADIE, who could not write there otherwise.
        if (como_nadie) {
            ASSERT_EQ(::chown(QFile::encodeName(carpeta.path()).constData(), NADIE, NADIE), 0);
        }
        // Replication connections only by password: the cluster's own trust lines for them go.
        primario.autenticacion("host all all 127.0.0.1/32 trust");
        // Only the path is set. The folder is not created here, and the copy step refuses one that
        // already holds a server.
        datos = carpeta.filePath(QStringLiteral("respaldo"));
    }
    void TearDown() override {
        // Also reached after a failed ASSERT or a skip, hence the flag. Immediate mode skips the
        // closing checkpoint, which throwaway data does not need, and -w waits for the server to
        // end before its folder is deleted.
        if (respaldo_arrancado) {
            pg_ctl({QStringLiteral("-D"), datos, QStringLiteral("-m"), QStringLiteral("immediate"),
                                        QStringLiteral("-w"), QStringLiteral("stop")});
        }
    }

    // A program as the servers' user, with psql's variables pointing at the primary's socket.
    Salida ejecutar(const QString& programa, const QStringList& argumentos, const QByteArray& entrada = {}) {
        QString ejecutable = programa;
        QStringList args = argumentos;
        // Under root the command becomes the last arguments of setpriv: `setpriv --reuid=65534
        // --regid=65534 --clear-groups script primario ...`. `ejecutable` must enter the list
        // before it is replaced by setpriv's path. Clearing the groups drops root's supplementary
        // ones.
        if (como_nadie) {
            args = QStringList{QStringLiteral("--reuid=%1").arg(NADIE), QStringLiteral("--regid=%1").arg(NADIE),
                               QStringLiteral("--clear-groups"), ejecutable} +
                   args;
            ejecutable = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        }
        QProcess p;
        // This list replaces the whole environment, so PG* variables of whoever runs the tests
        // cannot redirect the script. PGHOST holds a folder, which libpq takes as a Unix socket's.
        // C.UTF-8 keeps PostgreSQL's messages in English, and the test looks for one of them.
        QStringList entorno{QStringLiteral("HOME=") + carpeta.path(),
                            QStringLiteral("PATH=") + binarios() + QStringLiteral(":/usr/bin:/bin"),
                            QStringLiteral("PGHOST=") + QString::fromStdString(primario.carpeta()),
                            QStringLiteral("PGPORT=%1").arg(primario.puerto()), QStringLiteral("PGUSER=quentaro"),
                            QStringLiteral("LANG=C.UTF-8")};
        p.setEnvironment(entorno);
        p.setWorkingDirectory(carpeta.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(ejecutable, args);
        p.write(entrada);
        // Ends the input once the buffered text is written, so a program that reads to the end
        // does not wait forever.
        p.closeWriteChannel();
        Salida s;
        if (!p.waitForFinished(120000)) p.kill();
        s.codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        s.texto = QString::fromUtf8(p.readAll());
        return s;
    }
    Salida paso(const QStringList& argumentos, const QByteArray& entrada = {}) {
        return ejecutar(script, argumentos, entrada);
    }
    Salida pg_ctl(const QStringList& argumentos) { return ejecutar(binarios() + QStringLiteral("/pg_ctl"), argumentos); }
    // Asks pg_config so that the tools match the installed server; the fixed folder serves when
    // pg_config is absent or prints nothing.
    static QString binarios() {
        QProcess p;
        p.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
        p.waitForFinished();
        const QString carpeta = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        return carpeta.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin") : carpeta;
    }
    void arrancar_respaldo() {
        // Options after -o go to the server's command line and win over the settings copied from
        // the primary, whose port would clash on the same machine. -l gives the server its own
        // log; without it the server would keep the output pipe of `ejecutar`.
        const Salida s = pg_ctl({QStringLiteral("-D"), datos, QStringLiteral("-o"),
                                 QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                     .arg(puerto_respaldo)
                                     .arg(carpeta.path()),
                                 QStringLiteral("-w"), QStringLiteral("-l"), carpeta.filePath(QStringLiteral("respaldo.log")),
                                 QStringLiteral("start")});
        // A failed ASSERT leaves only this method, so the flag stays false and TearDown stops
        // nothing; the caller needs ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
        respaldo_arrancado = true;
    }
    std::string en_respaldo(const std::string& base) const {
        return "host=127.0.0.1 port=" + std::to_string(puerto_respaldo) + " user=quentaro sslmode=disable dbname=" + base;
    }

    QTemporaryDir carpeta;
    bool como_nadie = false;
    QString script, datos;
    ServidorPg primario;
    // Declared after `primario`, whose cluster is already listening by then, so the two ports
    // differ.
    int puerto_respaldo = puerto_libre();
    bool respaldo_arrancado = false;
};

// The connection file as libpq settings ("host = a,b" lines to "host=a,b").
std::string cadena_de_archivo(const QString& salida) {
    // Skips the script's other output until a line starting with "host = ", then joins each line
    // containing " = ". "host = a,b" and "port = 5001,5002" give "host=a,b port=5001,5002 ".
    // Values are not quoted, so they must hold no spaces. Without a host line the result is empty.
    std::string cadena;
    bool dentro = false;
    for (const QString& linea : salida.split(QLatin1Char('\n'))) {
        if (linea.startsWith(QLatin1String("host = "))) dentro = true;
        if (!dentro || !linea.contains(QLatin1String(" = "))) continue;
        const qsizetype igual = linea.indexOf(QLatin1String(" = "));
        cadena += linea.left(igual).trimmed().toStdString() + "=" + linea.mid(igual + 3).trimmed().toStdString() + " ";
    }
    return cadena;
}

// One long scenario, since each stage needs the state left by the one before. Three rows mark the
// way: 1 is there before the copy, 2 travels by replication, 3 is written after the promotion.
TEST_F(ServidorRespaldo, CopiaSincronaArchivoDeLasCajasYPromocionManual) {
    const std::string base = primario.base_nueva();
    {
        Conexion db = conectar_postgresql(primario.conexion(base));
        db.ejecutar(Sql("CREATE TABLE ventas_prueba (n BIGINT)"));
        db.ejecutar(Sql("INSERT INTO ventas_prueba VALUES (1)"));
    }
    Salida s = paso({QStringLiteral("primario"), QStringLiteral("--respaldo-en"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--clave-por-entrada")},
                    QByteArray(CLAVE) + "\n");
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    {
        Conexion db = conectar_postgresql(primario.conexion());
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM pg_roles WHERE rolname = 'replicacion' AND rolreplication")), 1);
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM pg_replication_slots WHERE slot_name = 'respaldo'")), 1);
        // This view parses the file itself, and its database and user columns are arrays, hence
        // ANY.
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM pg_hba_file_rules WHERE 'replication' = ANY(database) AND "
                                "'replicacion' = ANY(user_name) AND auth_method = 'scram-sha-256'")),
                  1);
    }
    // Run again it changes the password only: no second line, no error for the slot.
    s = paso({QStringLiteral("primario"), QStringLiteral("--respaldo-en"), QStringLiteral("127.0.0.1"),
              QStringLiteral("--clave-por-entrada")},
             QByteArray(CLAVE) + "\n");
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    QFile hba(QString::fromStdString(primario.carpeta()) + QStringLiteral("/datos/pg_hba.conf"));
    ASSERT_TRUE(hba.open(QIODevice::ReadOnly));
    // Counted in the raw text: a second run that appended its line again would give 2.
    EXPECT_EQ(hba.readAll().count("host replication replicacion 127.0.0.1/32 scram-sha-256"), 1);

    const QStringList copiar{QStringLiteral("respaldo"), QStringLiteral("--desde"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("--puerto"), QString::number(primario.puerto()), QStringLiteral("--datos"),
                             datos, QStringLiteral("--clave-por-entrada")};
    // A wrong password copies nothing.
    s = paso(copiar, "otra-clave-cualquiera\n");
    EXPECT_NE(s.codigo, 0) << s.texto.toStdString();
    // The server's own message shows that the password was the cause, not an unreachable port or a
    // bad argument.
    EXPECT_TRUE(s.texto.contains(QLatin1String("password authentication failed"))) << s.texto.toStdString();
    // Clears whatever the failed attempt left, or the good copy below could be refused as going
    // into a folder that is not empty.
    QDir(datos).removeRecursively();

    // Before the standby runs, synchronous replication is refused: it would hold every sale.
    s = paso({QStringLiteral("sincrono"), QStringLiteral("--respaldo-en"), QStringLiteral("127.0.0.1"),
              QStringLiteral("--espera"), QStringLiteral("1")});
    EXPECT_EQ(s.codigo, 1) << s.texto.toStdString();
    EXPECT_TRUE(s.texto.contains(QStringLiteral("no se activa la réplica síncrona"))) << s.texto.toStdString();

    s = paso(copiar, QByteArray(CLAVE) + "\n");
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    // A folder that holds a server already is never written over.
    {
        const Salida otra = paso(copiar, QByteArray(CLAVE) + "\n");
        EXPECT_EQ(otra.codigo, 1);
        EXPECT_TRUE(otra.texto.contains(QStringLiteral("no está vacía"))) << otra.texto.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(arrancar_respaldo());

    s = paso({QStringLiteral("sincrono"), QStringLiteral("--respaldo-en"), QStringLiteral("127.0.0.1"),
              QStringLiteral("--principal"), QStringLiteral("127.0.0.1"), QStringLiteral("--puerto"),
              QString::number(primario.puerto()), QStringLiteral("--puerto-respaldo"), QString::number(puerto_respaldo),
              QStringLiteral("--base"), QString::fromStdString(base), QStringLiteral("--rol-cajas"),
              QStringLiteral("quentaro"), QStringLiteral("--espera"), QStringLiteral("30")});
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    // Hosts and ports pair up by position, primary first. With ports 5001 and 5002 the second line
    // reads "port = 5001,5002". read-write makes libpq pass over a server that only accepts reads.
    const QString archivo = QStringLiteral("host = 127.0.0.1,127.0.0.1\nport = %1,%2\ndbname = %3\nuser = quentaro\n"
                                           "target_session_attrs = read-write\n")
                                .arg(primario.puerto())
                                .arg(puerto_respaldo)
                                .arg(QString::fromStdString(base));
    EXPECT_TRUE(s.texto.contains(archivo)) << s.texto.toStdString();
    {
        Conexion db = conectar_postgresql(primario.conexion(base));
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM pg_stat_replication WHERE application_name = 'respaldo' AND "
                                "sync_state = 'sync'")),
                  1);
        // Looks at what the file says, not at the value in force, which the command line overrides
        // here.
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM pg_file_settings WHERE name = 'synchronous_commit' AND "
                                "setting = 'on' AND sourcefile LIKE '%postgresql.auto.conf'")),
                  1);
        // The test cluster turns it off on its command line, over the file: the script says so.
        EXPECT_TRUE(s.texto.contains(QStringLiteral("synchronous_commit sigue en «off»"))) << s.texto.toStdString();
        // A commit that waits for the standby to apply it is there at once.
        db.ejecutar(Sql("SET synchronous_commit = remote_apply"));
        // Plain "on" waits only until the standby has the commit on disk, and a query there could
        // still miss the row. With remote_apply the count of 2 below cannot come too early.
        db.ejecutar(Sql("INSERT INTO ventas_prueba VALUES (2)"));
    }
    // Taken now, while `s` still holds the output of `sincrono`; the promotion overwrites it.
    const std::string cajas = cadena_de_archivo(s.texto) + " sslmode=disable";
    {
        Conexion respaldo = conectar_postgresql(en_respaldo(base));
        EXPECT_EQ(respaldo.entero(Sql("SELECT pg_is_in_recovery()::int")), 1);
        EXPECT_EQ(respaldo.entero(Sql("SELECT COUNT(*) FROM ventas_prueba")), 2);
        // The tills' file reaches the primary, not the read-only standby.
        Conexion caja = conectar_postgresql(cajas);
        EXPECT_EQ(caja.entero(Sql("SELECT pg_is_in_recovery()::int")), 0);
    }

    // The primary's computer dies; the technician promotes the standby; the same file finds it.
    primario.parar();
    // -w returns once the promotion is complete; before that the server would still be read-only
    // and `cajas` would find no host to accept.
    s = pg_ctl({QStringLiteral("-D"), datos, QStringLiteral("-w"), QStringLiteral("promote")});
    ASSERT_EQ(s.codigo, 0) << s.texto.toStdString();
    // Same string as before: the first host no longer answers, so libpq goes on to the second, now
    // writable.
    Conexion caja = conectar_postgresql(cajas);
    EXPECT_EQ(caja.entero(Sql("SELECT pg_is_in_recovery()::int")), 0);
    caja.ejecutar(Sql("INSERT INTO ventas_prueba VALUES (3)"));
    // Rows 1 and 2 survived the loss of the primary, and 3 proves that the promoted server takes
    // writes.
    EXPECT_EQ(caja.entero(Sql("SELECT COUNT(*) FROM ventas_prueba")), 3);
}

}  // namespace
#endif
