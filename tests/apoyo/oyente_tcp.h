#pragma once
// A receipt printer's port 9100 stand-in: accepts one connection on 127.0.0.1 in a thread of its
// own and records its bytes until the peer closes (or 10 s pass with no connection).

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <future>
#include <thread>

class OyenteTcp {
public:
    OyenteTcp() {
        std::promise<quint16> puerto;
        puerto_ = puerto.get_future();
        hilo_ = std::thread([this, p = std::move(puerto)]() mutable {
            QTcpServer servidor;
            p.set_value(servidor.listen(QHostAddress::LocalHost, 0) ? servidor.serverPort() : 0);
            QByteArray recibido;
            if (servidor.waitForNewConnection(10'000)) {
                QTcpSocket* s = servidor.nextPendingConnection();
                while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(5'000))
                    recibido += s->readAll();
                recibido += s->readAll();
            }
            bytes_.set_value(recibido);
        });
        puerto_valor_ = puerto_.get();
    }
    ~OyenteTcp() { hilo_.join(); }
    OyenteTcp(const OyenteTcp&) = delete;
    OyenteTcp& operator=(const OyenteTcp&) = delete;

    quint16 puerto() const { return puerto_valor_; }
    QString destino() const { return QStringLiteral("127.0.0.1:%1").arg(puerto_valor_); }
    // Waits for the connection to end.
    QByteArray bytes() { return bytes_.get_future().get(); }

private:
    std::future<quint16> puerto_;
    quint16 puerto_valor_ = 0;
    std::promise<QByteArray> bytes_;
    std::thread hilo_;
};

// A port on 127.0.0.1 nobody listens on: a printer that is off.
inline QString destino_sin_impresora() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return QStringLiteral("127.0.0.1:%1").arg(s.serverPort());
}
