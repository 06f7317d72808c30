// Printing through the system's driver to a real scheduler: a throwaway cupsd with a cups-pdf
// queue; what the queue wrote is read back with pdftotext.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "apoyo/cups_prueba.h"
#include "documents/impresora_sistema.h"
#include "documents/ticket.h"
#include "documents/transporte_impresora.h"
#include "store/configuracion.h"

namespace {

// The "-" argument sends the text to standard output, where it is read as UTF-8 to match -enc.
// Exit status is not looked at: a failed or timed-out run just gives a string without the expected
// words.
QString texto_pdf(const QString& archivo) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), archivo, QStringLiteral("-")});
    p.waitForFinished(60'000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST(ImpresionCups, TicketPorElControladorLlegaALaCola) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) GTEST_SKIP() << "no pdftotext";
    CupsPrueba cups;
    if (!cups.disponible()) GTEST_SKIP() << cups.motivo().toStdString();
    // Checked before printing, so a queue the system does not list fails here with the names it
    // does list.
    ASSERT_TRUE(impresoras_del_sistema().contains(cups.cola()))
        << impresoras_del_sistema().join(' ').toStdString();

    DatosNegocio negocio;
    negocio.config.nombre_negocio = QStringLiteral("Bodega Doña Rosa");
    negocio.config.ruc = QStringLiteral("20123456789");
    negocio.formato = obtener_formato_moneda(QStringLiteral("Perú"));
    DatosTicket d;
    d.numero = QStringLiteral("B001-00000042");
    d.fecha = QStringLiteral("14/03/2026 09:15");
    d.lineas = {{QStringLiteral("Azúcar rubia"), 2, 3.8, 7.6}};
    d.total = 7.6;
    // The same doc.formato goes to the layout and to the driver, so the boxes are printed on the
    // page they were laid out for.
    const DocumentoPreparado doc = preparar_ticket(d, negocio, AnchoPapel::Mm80);
    imprimir_con_controlador(pdf::maquetar(doc.bloques, doc.formato), doc.formato, cups.cola(), 1, d.numero);

    const std::optional<QString> pdf = cups.esperar_pdf();
    // Stops the test before *pdf is read from an empty optional; the scheduler's log goes into the
    // message.
    ASSERT_TRUE(pdf) << "the queue wrote no PDF" << cups.registro().toStdString();
    const QString texto = texto_pdf(*pdf);
    // The title comes from the ticket's default class, since d.clase is left unset; the accented
    // words also check the encoding on the way through the queue.
    for (const QString& esperado : {QStringLiteral("BOLETA DE VENTA"), QStringLiteral("B001-00000042"),
                                    QStringLiteral("Azúcar rubia"), QStringLiteral("Bodega Doña Rosa")})
        EXPECT_TRUE(texto.contains(esperado)) << esperado.toStdString() << " not in:\n"
                                              << texto.toStdString() << cups.registro().toStdString();
}

TEST(ImpresionCups, ImpresoraInexistenteSeNombraEnElMensaje) {
    CupsPrueba cups;
    // A running scheduler is needed here too, so that the error comes from the unknown name.
    if (!cups.disponible()) GTEST_SKIP() << cups.motivo().toStdString();
    const pdf::FormatoPagina formato;
    try {
        imprimir_con_controlador(pdf::maquetar({pdf::parrafo(QStringLiteral("x"))}, formato), formato,
                                 QStringLiteral("Ticketera_Mostrador"), 1, QStringLiteral("x"));
        // Reached only when nothing was thrown; an exception of another type passes the catch and
        // fails the test in gtest.
        FAIL() << "printed to a printer that does not exist";
    } catch (const ErrorImpresion& e) {
        EXPECT_EQ(e.texto(),
                  QStringLiteral(
                      "No se pudo imprimir en «Ticketera_Mostrador»: el sistema no tiene esa impresora"));
    }
}
