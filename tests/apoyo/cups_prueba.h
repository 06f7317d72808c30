#pragma once
// A throwaway CUPS scheduler for printing tests: cupsd in the foreground with its own configuration,
// state, spool and logs in a temporary folder, listening on a local socket only (no network port),
// and one cups-pdf queue whose PDFs land in that folder. CUPS_SERVER points this process at it.
//
// cups-pdf must run as root (its backend is mode 0700) and reads its settings from /etc/cups
// only: the queue's own file /etc/cups/cups-pdf-{cola}.conf is written for the run and removed at
// the end. So the scheduler needs root; disponible() says why when it cannot be had.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <optional>

class CupsPrueba {
public:
    CupsPrueba();
    ~CupsPrueba();
    CupsPrueba(const CupsPrueba&) = delete;
    CupsPrueba& operator=(const CupsPrueba&) = delete;

    // Empty when the scheduler and its queue are up; else the reason (for GTEST_SKIP or a failure).
    const QString& motivo() const { return motivo_; }
    bool disponible() const { return motivo_.isEmpty(); }

    QString cola() const { return cola_; }
    QString socket() const { return carpeta_.filePath(QStringLiteral("cups.sock")); }
    // The first PDF the queue writes, waiting up to `espera_ms`; nullopt when none came (the
    // scheduler's log then says why: registro()).
    std::optional<QString> esperar_pdf(int espera_ms = 60'000) const;
    QString registro() const;

private:
    QString arrancar();

    QTemporaryDir carpeta_;
    QString cola_;
    QString conf_pdf_;  // /etc/cups/cups-pdf-{cola}.conf
    QProcess cupsd_;
    QByteArray cups_server_anterior_;
    bool habia_cups_server_ = false;
    QString motivo_;
};
