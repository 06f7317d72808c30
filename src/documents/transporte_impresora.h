#pragma once
// Raw bytes to a receipt printer: a device file (/dev/usb/lp0, COM3 through its file), a network
// printer's port 9100, or the Windows spooler as RAW data. Each way throws ErrorImpresion with the
// Spanish reason and the printer's name, so the cashier's message says which printer and why.

#include <QByteArray>
#include <QString>
#include <stdexcept>

class ErrorImpresion : public std::runtime_error {
public:
    ErrorImpresion(const QString& impresora, const QString& motivo);
    QString impresora;
    QString motivo;
    // "No se pudo imprimir en «{impresora}»: {motivo}"
    QString texto() const;
};

// Writes the bytes to the device file at `ruta`, giving up when the device takes nothing for `espera_ms`.
void enviar_a_dispositivo(const QString& ruta, const QByteArray& bytes, int espera_ms = 10'000);

// "host:puerto" or "host" (9100). False when the text names no host or no valid port.
bool leer_destino_red(const QString& destino, QString& host, quint16& puerto);
// Connects, sends and closes within `espera_ms` for each step.
void enviar_a_red(const QString& destino, const QByteArray& bytes, int espera_ms = 4000);

// The Windows spooler's calls a RAW job needs (OpenPrinter, StartDocPrinter with datatype "RAW",
// StartPagePrinter, WritePrinter, EndPagePrinter, EndDocPrinter, ClosePrinter), behind one seam so
// the sequence is checked on every platform.
class ApiCola {
public:
    virtual ~ApiCola() = default;
    virtual bool abrir(const QString& impresora, void** manejador) = 0;
    virtual bool empezar_documento(void* manejador, const QString& nombre, const QString& tipo_datos) = 0;
    virtual bool empezar_pagina(void* manejador) = 0;
    virtual bool escribir(void* manejador, const QByteArray& bytes, qint64* escritos) = 0;
    virtual bool terminar_pagina(void* manejador) = 0;
    virtual bool terminar_documento(void* manejador) = 0;
    virtual bool cerrar(void* manejador) = 0;
    // The reason of the last failed call, in the system's words.
    virtual QString ultimo_error() = 0;
};
// winspool on Windows; elsewhere every call fails saying there is no Windows spooler.
ApiCola& api_cola_sistema();
// One RAW job named `documento`; a job started is always ended and the printer always closed.
void enviar_a_cola(const QString& impresora, const QString& documento, const QByteArray& bytes,
                   ApiCola& api = api_cola_sistema());
