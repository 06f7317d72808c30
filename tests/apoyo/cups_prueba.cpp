/*
 * Builds a private print setup for a test and takes it down again. The constructor saves
 * CUPS_SERVER and runs arrancar(), which checks the machine, writes the configuration, starts
 * cupsd, waits for its socket and adds the queue with lpadmin; the first step that fails ends the
 * chain, and its reason stays in motivo_. Printed jobs end as PDFs in the folder that
 * esperar_pdf() polls, while registro() supplies log tails for the failure texts. The destructor
 * also copes with a start that stopped halfway.
 */
#include "apoyo/cups_prueba.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

bool escribir(const QString& ruta, const QString& texto) {
    QFile f(ruta);
    // The count is compared in UTF-8 bytes, not characters: "ñ" is one QChar but two bytes.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(texto.toUtf8()) == texto.toUtf8().size();
}

// lpadmin and friends against our scheduler; the output on failure.
std::optional<QString> ejecutar(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(programa, argumentos);
    // Also false when the program could not be started at all, so that case gets the same text.
    if (!p.waitForFinished(30'000)) {
        p.kill();
        p.waitForFinished();
        return programa + QStringLiteral(" did not finish");
    }
    // The exit code means nothing after a crash, so the exit status is tested first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return programa + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
    return std::nullopt;
}

}  // namespace

CupsPrueba::CupsPrueba() {
    // The flag decides whether the destructor puts the old value back or unsets the variable; a
    // variable set to nothing is not the same as an unset one. Both are read before arrancar()
    // changes it.
    habia_cups_server_ = qEnvironmentVariableIsSet("CUPS_SERVER");
    cups_server_anterior_ = qgetenv("CUPS_SERVER");
    motivo_ = arrancar();
}

QString CupsPrueba::arrancar() {
#ifdef Q_OS_WIN
    return QStringLiteral("no CUPS on Windows");
#else
    // With a folder list, findExecutable looks there and not in PATH, which often lacks /usr/sbin
    // for ordinary users.
    const QString cupsd =
        QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")});
    const QString lpadmin =
        QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {QStringLiteral("/usr/sbin")});
    if (cupsd.isEmpty() || lpadmin.isEmpty()) return QStringLiteral("cupsd or lpadmin is not installed");
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")))
        return QStringLiteral("cups-pdf (printer-driver-cups-pdf) is not installed");
    if (geteuid() != 0) return QStringLiteral("cups-pdf's backend and its /etc/cups settings need root");
    if (!carpeta_.isValid()) return QStringLiteral("no temporary folder");
    const QDir d(carpeta_.path());
    // cupsd hands jobs to filters running as lp: they must reach the folder.
    QFile::setPermissions(d.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                        QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                        QFileDevice::ReadOther | QFileDevice::ExeOther);
    for (const char* sub : {"raiz", "estado", "cache", "spool", "tmp", "log", "salida", "spool_pdf"})
        d.mkpath(QLatin1String(sub));
    // The filters (as lp) write their temporary files here, cups-pdf its spool and output.
    for (const char* sub : {"tmp", "salida", "spool_pdf"})
        QFile::setPermissions(d.filePath(QLatin1String(sub)), QFileDevice::Permissions(0x7777));
    // The process id keeps test programs running at the same time apart, since the settings file
    // in /etc/cups is shared by the whole machine: process 4321 gets quentaro_prueba_4321 and
    // cups-pdf-quentaro_prueba_4321.conf.
    cola_ = QStringLiteral("quentaro_prueba_%1").arg(QCoreApplication::applicationPid());

    const QString conf = QStringLiteral(
                             "Listen %1\n"
                             "LogLevel debug\n"
                             "Browsing No\n"
                             "WebInterface No\n"
                             "DefaultAuthType None\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n"
                             "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                             "</Policy>\n")
                             .arg(socket());
    // One arg() call fills every %1 with the same folder. The subfolder names must match those
    // created above.
    const QString archivos = QStringLiteral(
                                 "ServerRoot %1/raiz\n"
                                 "StateDir %1/estado\n"
                                 "CacheDir %1/cache\n"
                                 "RequestRoot %1/spool\n"
                                 "TempDir %1/tmp\n"
                                 "AccessLog %1/log/access_log\n"
                                 "ErrorLog %1/log/error_log\n"
                                 "PageLog %1/log/page_log\n"
                                 "ServerBin /usr/lib/cups\n"
                                 "DataDir /usr/share/cups\n"
                                 "User lp\n"
                                 "Group lp\n"
                                 "SystemGroup root\n"
                                 "Sandboxing Relaxed\n")
                                 .arg(d.path());
    if (!escribir(d.filePath(QStringLiteral("cupsd.conf")), conf) ||
        !escribir(d.filePath(QStringLiteral("cups-files.conf")), archivos))
        return QStringLiteral("cannot write the scheduler's configuration");
    // cups-pdf reads /etc/cups only; this queue's file there names our folders.
    conf_pdf_ = QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(cola_);
    // conf_pdf_ is set before the write, so the destructor removes the file even if the write
    // stops partway.
    if (!escribir(conf_pdf_, QStringLiteral("Out %1/salida\nAnonDirName %1/salida\nSpool %1/spool_pdf\n"
                                            "Log %1/log\nGrp root\nLogType 7\nUserUMask 0000\n")
                                 .arg(d.path())))
        return QStringLiteral("cannot write %1").arg(conf_pdf_);

    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    // With -f cupsd stays in the foreground as our direct child. Otherwise it would detach, and
    // the destructor could not stop it through cupsd_.
    cupsd_.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), d.filePath(QStringLiteral("cupsd.conf")),
                         QStringLiteral("-s"), d.filePath(QStringLiteral("cups-files.conf"))});
    if (!cupsd_.waitForStarted(10'000)) return QStringLiteral("cupsd did not start");
    QDeadlineTimer plazo(20'000);
    // A started process is not yet a listening one: lpadmin can connect only once the socket
    // exists.
    while (!QFileInfo::exists(socket())) {
        if (plazo.hasExpired() || cupsd_.state() != QProcess::Running)
            return QStringLiteral("cupsd did not open its socket: ") +
                   QString::fromLocal8Bit(cupsd_.readAll()) + registro();
        QThread::msleep(50);
    }
    // Set only now, so an earlier failure leaves the environment untouched. Child processes
    // started from here on inherit it, and libcups takes a value beginning with "/" as a socket
    // path.
    qputenv("CUPS_SERVER", socket().toLocal8Bit());
    QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
    if (!QFileInfo::exists(ppd)) ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd");
    // The -E must follow -p: there it enables the queue and makes it accept jobs, while before -p
    // it would ask for encryption. The queue name in the device URI leads cups-pdf to the settings
    // file written above.
    if (const auto fallo = ejecutar(
            lpadmin, {QStringLiteral("-h"), socket(), QStringLiteral("-p"), cola_, QStringLiteral("-E"),
                      QStringLiteral("-v"), QStringLiteral("cups-pdf:/") + cola_, QStringLiteral("-P"), ppd,
                      // Cairo's PDF to PostScript keeps what each glyph reads as, so
                      // the PDF cups-pdf writes back still reads as text.
                      QStringLiteral("-o"), QStringLiteral("pdftops-renderer-default=pdftocairo")}))
        return *fallo + registro();
    return {};
#endif
}

// Stops cupsd before the members are destroyed, because carpeta_ deletes the folder that holds its
// socket, spool and logs. It gets ten seconds to end by itself before being killed.
CupsPrueba::~CupsPrueba() {
    if (cupsd_.state() != QProcess::NotRunning) {
        cupsd_.terminate();
        if (!cupsd_.waitForFinished(10'000)) {
            cupsd_.kill();
            cupsd_.waitForFinished(5'000);
        }
    }
    if (!conf_pdf_.isEmpty()) QFile::remove(conf_pdf_);
    if (habia_cups_server_)
        qputenv("CUPS_SERVER", cups_server_anterior_);
    else
        qunsetenv("CUPS_SERVER");
}

// The deadline is checked only after a full pass, so even a wait of 0 looks once, and a pass in
// progress can run past the limit. Nothing is deleted, so a later call can return the same PDF.
std::optional<QString> CupsPrueba::esperar_pdf(int espera_ms) const {
    QDeadlineTimer plazo(espera_ms);
    const QDir salida(carpeta_.filePath(QStringLiteral("salida")));
    do {
        // cups-pdf writes into a folder per user, or straight into Out.
        QDirIterator it(salida.path(), {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString ruta = it.next();
            // Finished when the job is no longer being written: its size holds still.
            const qint64 antes = QFileInfo(ruta).size();
            QThread::msleep(300);
            // An empty file is one just created, so it never counts as finished, however still its
            // size. A file that grew from 4000 to 9000 bytes during the pause is left for the next
            // pass.
            if (antes > 0 && QFileInfo(ruta).size() == antes) return ruta;
        }
        QThread::msleep(200);
    } while (!plazo.hasExpired());
    return std::nullopt;
}

// Keeps the last 6000 bytes of each log, where the failure usually shows. A log that cannot be
// opened is skipped, so the text is empty when there is none.
QString CupsPrueba::registro() const {
    QString texto;
    for (const QString& nombre : {QStringLiteral("log/error_log"), QStringLiteral("log/cups-pdf_log")}) {
        QFile f(carpeta_.filePath(nombre));
        if (f.open(QIODevice::ReadOnly))
            texto += QStringLiteral("\n--- ") + nombre + QStringLiteral(" ---\n") +
                     QString::fromLocal8Bit(f.readAll().right(6000));
    }
    return texto;
}
