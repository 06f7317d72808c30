/*
 * Sends the finished bytes of a ticket to a printer by one of three routes: a device file, a TCP
 * connection or the Windows print queue. Each route checks its target first, then writes and turns
 * a failure into an ErrorImpresion that carries the printer's name and a reason. The device and
 * network routes wait a limited time at each stall, while the queue route takes no time limit. The
 * queue route talks to the system through ApiCola, whose implementation is picked at compile time,
 * so its order of calls and its error handling do not depend on the platform.
 */
#include "documents/transporte_impresora.h"

#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <cstring>

#ifdef QUENTARO_CON_RED
#include <QTcpSocket>
#endif

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#include <winspool.h>
#endif

// The two-argument arg() fills both places in one pass, so a printer name that itself contains
// "%1" is shown as it is. The base is built from the parameters because the members do not exist
// yet at that point.
ErrorImpresion::ErrorImpresion(const QString& impresora_, const QString& motivo_)
    : std::runtime_error(
          QStringLiteral("No se pudo imprimir en «%1»: %2").arg(impresora_, motivo_).toStdString()),
      impresora(impresora_),
      motivo(motivo_) {}

QString ErrorImpresion::texto() const { return QString::fromStdString(what()); }

// Empty bytes pass all the checks, open the device and write nothing. A path of blanks is refused
// before the existence check, so the cashier reads that no device was set rather than that it is
// unplugged.
void enviar_a_dispositivo(const QString& ruta, const QByteArray& bytes, int espera_ms) {
    if (ruta.trimmed().isEmpty())
        throw ErrorImpresion(ruta, QStringLiteral("no se indicó el dispositivo de la impresora"));
    // A device is written as it is: never created, never truncated.
    if (!QFile::exists(ruta))
        throw ErrorImpresion(ruta, QStringLiteral("el dispositivo no existe (¿impresora desconectada?)"));
#ifdef Q_OS_WIN
    (void)espera_ms;
    QFile dispositivo(ruta);
    // WriteOnly alone would truncate, so Append goes with it. Unbuffered makes each write() report
    // what the device took, not what Qt stored.
    if (!dispositivo.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw ErrorImpresion(ruta,
                             QStringLiteral("no se pudo abrir el dispositivo: ") + dispositivo.errorString());
    qint64 escritos = 0;
    while (escritos < bytes.size()) {
        const qint64 n = dispositivo.write(bytes.constData() + escritos, bytes.size() - escritos);
        // Zero counts as a failure too; otherwise a device that takes nothing would keep the loop
        // turning for ever.
        if (n <= 0)
            throw ErrorImpresion(
                ruta, QStringLiteral("la impresora no aceptó los datos: ") + dispositivo.errorString());
        escritos += n;
    }
#else
    // Without blocking: a printer out of paper stops taking bytes, and the till must not hang on it.
    const int fd = ::open(QFile::encodeName(ruta).constData(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw ErrorImpresion(ruta, QStringLiteral("no se pudo abrir el dispositivo: ") +
                                       QString::fromLocal8Bit(std::strerror(errno)));
    // The limit is on silence, not on the whole job. With 10,000 bytes and a limit of 10 s, a
    // write that takes 4096 moves the offset there and starts a new 10 s for the other 5904.
    QDeadlineTimer plazo(espera_ms);
    qint64 escritos = 0;
    QString fallo;
    // A failure is noted in fallo instead of thrown here, so that the descriptor is closed before
    // the exception leaves.
    while (escritos < bytes.size() && fallo.isEmpty()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + escritos, static_cast<size_t>(bytes.size() - escritos));
        if (n > 0) {
            escritos += n;
            plazo.setRemainingTime(espera_ms);  // a slow printer that keeps taking bytes is fine
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // The wait is cut into slices of at most one second, and a slice that ends without
            // room gives up only once the whole deadline has passed. With 2500 ms left the waits
            // are 1000, 1000 and about 500 ms.
            pollfd espera{fd, POLLOUT, 0};
            const qint64 resta = plazo.remainingTime();
            if (resta == 0 || (::poll(&espera, 1, static_cast<int>(std::min<qint64>(resta, 1000))) == 0 &&
                               plazo.hasExpired()))
                fallo = QStringLiteral("la impresora no recibe los datos (¿sin papel o apagada?)");
        } else {
            fallo = QStringLiteral("la impresora no aceptó los datos: ") +
                    QString::fromLocal8Bit(std::strerror(errno));
        }
    }
    ::close(fd);
    if (!fallo.isEmpty()) throw ErrorImpresion(ruta, fallo);
#endif
}

// "caja:9101" gives host "caja" and port 9101, and "[::1]" gives "::1" and 9100, because the text
// after its last colon still holds the bracket. The outputs are written before the checks end, so
// they mean something only when the result is true.
bool leer_destino_red(const QString& destino, QString& host, quint16& puerto) {
    const QString texto = destino.trimmed();
    const qsizetype dos_puntos = texto.lastIndexOf(QLatin1Char(':'));
    // An IPv6 address in brackets keeps its colons.
    const bool con_puerto = dos_puntos > 0 && !texto.mid(dos_puntos).contains(QLatin1Char(']'));
    host = con_puerto ? texto.left(dos_puntos) : texto;
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    puerto = 9100;
    if (con_puerto) {
        bool ok = false;
        const uint p = texto.mid(dos_puntos + 1).toUInt(&ok);
        // The range is tested before the narrowing cast: 70000 would otherwise wrap round to port
        // 4464. "caja:" fails as well, since an empty number does not parse.
        if (!ok || p == 0 || p > 65535) return false;
        puerto = static_cast<quint16>(p);
    }
    return !host.isEmpty() && !host.contains(QLatin1Char(' '));
}

// The address is checked even in a build without network support, so a mistyped one is reported as
// such in both builds.
void enviar_a_red(const QString& destino, const QByteArray& bytes, int espera_ms) {
    QString host;
    quint16 puerto = 0;
    if (!leer_destino_red(destino, host, puerto))
        throw ErrorImpresion(destino, QStringLiteral("la dirección no es válida (use host:9100)"));
#ifdef QUENTARO_CON_RED
    QTcpSocket conexion;
    conexion.connectToHost(host, puerto);
    if (!conexion.waitForConnected(espera_ms))
        throw ErrorImpresion(destino,
                             QStringLiteral("no responde (¿apagada o sin red?): ") + conexion.errorString());
    // write() only places the bytes in the socket's buffer. The waits below do the sending, which
    // lets this work without a running event loop.
    if (conexion.write(bytes) != bytes.size())
        throw ErrorImpresion(destino,
                             QStringLiteral("no se pudieron enviar los datos: ") + conexion.errorString());
    // Each wait has its own espera_ms, so a long job may take longer than that in total as long as
    // some bytes leave in each one.
    while (conexion.bytesToWrite() > 0)
        if (!conexion.waitForBytesWritten(espera_ms))
            throw ErrorImpresion(destino, QStringLiteral("dejó de recibir los datos (¿sin papel?): ") +
                                              conexion.errorString());
    conexion.disconnectFromHost();
    // The socket may already be closed once disconnectFromHost() returns, and then there is
    // nothing to wait for. A slow close is not an error, as the buffer is empty by now.
    if (conexion.state() != QAbstractSocket::UnconnectedState) conexion.waitForDisconnected(espera_ms);
#else
    (void)bytes;
    (void)espera_ms;
    throw ErrorImpresion(destino, QStringLiteral("esta compilación no tiene red"));
#endif
}

namespace {

#ifdef Q_OS_WIN
class ApiWinspool final : public ApiCola {
public:
    bool abrir(const QString& impresora, void** manejador) override {
        // The winspool calls take pointers to writable text, hence the local copies.
        std::wstring nombre = impresora.toStdWString();
        HANDLE h = nullptr;
        if (!OpenPrinterW(nombre.data(), &h, nullptr)) return false;
        *manejador = h;
        return true;
    }
    bool empezar_documento(void* manejador, const QString& nombre, const QString& tipo_datos) override {
        std::wstring documento = nombre.toStdWString();
        std::wstring tipo = tipo_datos.toStdWString();
        // The structure only points at the two strings, so both must live until StartDocPrinterW
        // returns. That call gives a job number, with zero meaning failure.
        DOC_INFO_1W info{};
        info.pDocName = documento.data();
        info.pDatatype = tipo.data();
        return StartDocPrinterW(static_cast<HANDLE>(manejador), 1, reinterpret_cast<LPBYTE>(&info)) != 0;
    }
    bool empezar_pagina(void* manejador) override { return StartPagePrinter(static_cast<HANDLE>(manejador)); }
    bool escribir(void* manejador, const QByteArray& bytes, qint64* escritos) override {
        DWORD n = 0;
        const BOOL ok = WritePrinter(static_cast<HANDLE>(manejador), const_cast<char*>(bytes.constData()),
                                     static_cast<DWORD>(bytes.size()), &n);
        *escritos = n;
        return ok;
    }
    bool terminar_pagina(void* manejador) override { return EndPagePrinter(static_cast<HANDLE>(manejador)); }
    bool terminar_documento(void* manejador) override {
        return EndDocPrinter(static_cast<HANDLE>(manejador));
    }
    bool cerrar(void* manejador) override { return ClosePrinter(static_cast<HANDLE>(manejador)); }
    // Must be called straight after the call that failed, because a later system call can replace
    // the thread's error code.
    QString ultimo_error() override {
        const DWORD codigo = GetLastError();
        wchar_t* texto = nullptr;
        FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, codigo, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&texto), 0,
            nullptr);
        QString motivo = texto ? QString::fromWCharArray(texto).trimmed() : QString();
        // FormatMessageW allocated this buffer, so it is released here. The system's text ends in
        // a line break, which trimmed() removes, and a code without text is shown as its number.
        if (texto) LocalFree(texto);
        return motivo.isEmpty() ? QStringLiteral("error %1").arg(codigo) : motivo;
    }
};
#else
// Since abrir fails, enviar_a_cola stops at its first step and the message below becomes the
// reason the user sees.
class ApiSinCola final : public ApiCola {
public:
    bool abrir(const QString&, void**) override { return false; }
    bool empezar_documento(void*, const QString&, const QString&) override { return false; }
    bool empezar_pagina(void*) override { return false; }
    bool escribir(void*, const QByteArray&, qint64*) override { return false; }
    bool terminar_pagina(void*) override { return false; }
    bool terminar_documento(void*) override { return false; }
    bool cerrar(void*) override { return false; }
    QString ultimo_error() override {
        return QStringLiteral("la cola de impresión de Windows no existe aquí");
    }
};
#endif

}  // namespace

ApiCola& api_cola_sistema() {
#ifdef Q_OS_WIN
    static ApiWinspool api;
#else
    static ApiSinCola api;
#endif
    return api;
}

// The nesting mirrors what was opened: a page is ended only if it started, and a document only if
// it started.
void enviar_a_cola(const QString& impresora, const QString& documento, const QByteArray& bytes,
                   ApiCola& api) {
    void* h = nullptr;
    if (!api.abrir(impresora, &h)) throw ErrorImpresion(impresora, api.ultimo_error());
    // Whatever fails, what was opened is closed in reverse order; the first reason is the one told.
    QString fallo;
    if (!api.empezar_documento(h, documento, QStringLiteral("RAW"))) {
        fallo = api.ultimo_error();
    } else {
        if (!api.empezar_pagina(h)) {
            fallo = api.ultimo_error();
        } else {
            qint64 escritos = 0;
            // A short write counts as a failure even when the call succeeds: 300 of 500 bytes
            // gives "la cola aceptó 300 de 500 bytes". The page and the document are still ended
            // after it.
            if (!api.escribir(h, bytes, &escritos))
                fallo = api.ultimo_error();
            else if (escritos != bytes.size())
                fallo = QStringLiteral("la cola aceptó %1 de %2 bytes").arg(escritos).arg(bytes.size());
            // The end call comes first in the condition so that it runs even after an earlier
            // failure; fallo is then left as it was.
            if (!api.terminar_pagina(h) && fallo.isEmpty()) fallo = api.ultimo_error();
        }
        if (!api.terminar_documento(h) && fallo.isEmpty()) fallo = api.ultimo_error();
    }
    api.cerrar(h);
    // Thrown only after cerrar, so the handle is released on a failed job too.
    if (!fallo.isEmpty()) throw ErrorImpresion(impresora, fallo);
}
