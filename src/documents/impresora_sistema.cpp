#include "documents/impresora_sistema.h"

#include <QPageSize>
#include <QProcess>
#include <optional>

#include "documents/escpos.h"
#include "documents/pintar_impresora.h"
#include "documents/transporte_impresora.h"

#ifdef QUENTARO_CON_IMPRESION
#include <QPrinter>
#include <QPrinterInfo>
#endif

namespace {

// About 5.67 points: for 80 mm paper (226.8 points) a 79 mm size passes and a 76 mm one does not.
constexpr double TOLERANCIA_ANCHO = 2.0 * 72.0 / 25.4;  // 2 mm

// For error messages only; the empty name itself is what selects the default printer.
QString nombre_mostrado(const QString& impresora) {
    return impresora.isEmpty() ? QStringLiteral("predeterminada") : impresora;
}

}  // namespace

std::optional<QPageSize> tamano_para_rollo(const QList<QPageSize>& ofrecidas, double ancho, double alto) {
    std::optional<QPageSize> mejor;
    for (const QPageSize& t : ofrecidas) {
        const QSizeF s = t.size(QPageSize::Point);
        // Half a point of slack keeps a size that rounding left slightly short: 499.6 still holds
        // 500.
        if (std::abs(s.width() - ancho) > TOLERANCIA_ANCHO || s.height() + 0.5 < alto) continue;
        // For 500 points of content and offered lengths of 400, 900 and 600, 400 is skipped, 900
        // is taken and 600 replaces it. Equal lengths keep the first.
        if (!mejor || s.height() < mejor->size(QPageSize::Point).height()) mejor = t;
    }
    return mejor;
}

#ifdef QUENTARO_CON_IMPRESION

QStringList impresoras_del_sistema() { return QPrinterInfo::availablePrinterNames(); }

void imprimir_con_controlador(const pdf::Maquetacion& maquetacion, const pdf::FormatoPagina& formato,
                              const QString& impresora, int copias, const QString& documento) {
    const QString nombre = nombre_mostrado(impresora);
    const QPrinterInfo info =
        impresora.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(impresora);
    if (info.isNull())
        throw ErrorImpresion(nombre, impresora.isEmpty()
                                         ? QStringLiteral("el sistema no tiene impresora predeterminada")
                                         : QStringLiteral("el sistema no tiene esa impresora"));
    if (info.state() == QPrinter::Error || info.state() == QPrinter::Aborted)
        throw ErrorImpresion(
            nombre, QStringLiteral("la impresora informa un error (¿apagada, sin papel o detenida?)"));

    QPrinter impresora_qt(info, QPrinter::HighResolution);
    impresora_qt.setDocName(documento);
    impresora_qt.setCreator(QStringLiteral("Quentaro"));
    // Coordinates start at the paper's corner, not at the printable area, so the printer's margins
    // do not shift the layout.
    impresora_qt.setFullPage(true);
    // Zero or negative copies print one.
    impresora_qt.setCopyCount(std::max(copias, 1));
    // A4 as A4; a roll at a size the driver offers for its width, a custom size only when none fits
    // (many drivers ignore custom sizes).
    QPageSize tamano(QPageSize::A4);
    if (std::abs(formato.ancho - pdf::ANCHO_A4) > 1 || std::abs(formato.alto - pdf::ALTO_A4) > 1) {
        tamano = tamano_para_rollo(info.supportedPageSizes(), formato.ancho, formato.alto)
                     .value_or(QPageSize(QSizeF(formato.ancho, formato.alto), QPageSize::Point, QString(),
                                         QPageSize::FuzzyMatch));
    }
    impresora_qt.setPageLayout(QPageLayout(tamano, QPageLayout::Portrait, QMarginsF()));
    if (!impresora_qt.isValid())
        throw ErrorImpresion(nombre, QStringLiteral("la impresora no está disponible"));

    // Declared after impresora_qt so that it is destroyed first: a painter must not outlive its
    // device.
    QPainter pintor;
    if (!pintor.begin(&impresora_qt))
        throw ErrorImpresion(nombre, QStringLiteral("no se pudo empezar el trabajo de impresión"));
    try {
        pdf::pintar_en_dispositivo(maquetacion, pintor, impresora_qt);
    } catch (const std::exception& e) {
        // Abort comes before end(), which would otherwise finish the job and send the pages
        // painted so far.
        impresora_qt.abort();
        pintor.end();
        throw ErrorImpresion(nombre, QString::fromStdString(e.what()));
    }
    // end() hands over the job, so a refusal can show only now. Success means the system took the
    // job, not that paper came out.
    if (!pintor.end() || impresora_qt.printerState() == QPrinter::Error ||
        impresora_qt.printerState() == QPrinter::Aborted)
        throw ErrorImpresion(nombre, QStringLiteral("el sistema no aceptó el trabajo de impresión"));
}

#else

QStringList impresoras_del_sistema() { return {}; }

void imprimir_con_controlador(const pdf::Maquetacion&, const pdf::FormatoPagina&, const QString& impresora,
                              int, const QString&) {
    throw ErrorImpresion(nombre_mostrado(impresora),
                         QStringLiteral("esta compilación no imprime por el controlador del sistema; elija "
                                        "ESC/POS en la configuración"));
}

#endif

void abrir_cajon_por_cola(const QString& impresora) {
    const QByteArray patada = escpos::solo_cajon();
#ifdef Q_OS_WIN
    enviar_a_cola(impresora, QStringLiteral("Cajón"), patada);
#else
    QProcess lp;
    // raw makes CUPS pass the bytes on unfiltered instead of treating them as a document to
    // convert. Without -d, lp uses the default queue.
    QStringList argumentos{QStringLiteral("-o"), QStringLiteral("raw")};
    if (!impresora.isEmpty()) argumentos << QStringLiteral("-d") << impresora;
    lp.start(QStringLiteral("lp"), argumentos);
    if (!lp.waitForStarted(3000))
        throw ErrorImpresion(nombre_mostrado(impresora),
                             QStringLiteral("no se encontró la orden lp para abrir el cajón"));
    lp.write(patada);
    // lp reads its standard input up to the end; left open, it would keep waiting until the 5 s
    // limit below.
    lp.closeWriteChannel();
    if (!lp.waitForFinished(5000)) {
        // The second wait lets the killed process end before lp is destroyed. The caller can be
        // blocked for about 9 s in all (3 + 5 + 1).
        lp.kill();
        lp.waitForFinished(1000);
        throw ErrorImpresion(nombre_mostrado(impresora),
                             QStringLiteral("la cola no respondió al abrir el cajón"));
    }
    // The exit code means something only after a normal exit, so both are checked; lp's own error
    // text completes the message.
    if (lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0)
        throw ErrorImpresion(nombre_mostrado(impresora),
                             QStringLiteral("no se pudo abrir el cajón: ") +
                                 QString::fromLocal8Bit(lp.readAllStandardError()).trimmed());
#endif
}
