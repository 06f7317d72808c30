// The printing settings' dialog, and the sample ticket sent to a printer (galeria OUT --imprimir COLA).
#include <QTextStream>

#include "admin/impresion_ventana.h"
#include "documents/impresora_sistema.h"
#include "documents/ticket.h"
#include "documents/transporte_impresora.h"
#include "galeria.h"
#include "ui/sistema.h"

namespace {

// Builds one fixed sale, lays it out as an 80 mm ticket and sends a single copy to a named printer
// queue, reporting success as a bool. Separately, it registers a builder for the printing
// settings' dialog, filled from settings made in memory. Line prices and totals are whole pesos,
// while payments and change are in hundredths: the total of 23460 is paid as 2346000, and 3000000
// received leaves 654000.
DatosTicket ticket_muestra() {
    DatosTicket d;
    d.numero = QStringLiteral("B001-00000007");
    d.fecha = fecha_hora_documento();
    d.cliente = QStringLiteral("María José Fuentes");
    d.lineas = {{QStringLiteral("Café de grano tostado medio, origen Colombia, bolsa de un kilogramo"), 1,
                 15990, 15990},
                {QStringLiteral("Aceite de maravilla 1 L"), 3, 2490, 7470}};
    d.total = 23460;
    d.pagos = {{QStringLiteral("Efectivo"), true, 2346000, 3000000, 654000, {}}};
    d.vuelto = 654000;
    return d;
}

// Non-modal, so that showing the dialog doesn't block the gallery's other windows.
QWidget* construir_dialogo() {
    AjustesImpresion a;
    a.al_finalizar = AlFinalizar::Imprimir;
    a.papel = PapelImpresion::Mm80;
    a.via = ViaImpresora::Red;
    a.destino = QStringLiteral("192.168.1.50:9100");
    a.abrir_cajon = true;
    auto* dialogo = new DialogoImpresion(a, {QStringLiteral("Ticketera_Mostrador")});
    dialogo->setModal(false);
    return dialogo;
}

const bool registrado = registrar_ventana(QStringLiteral("dialogo_impresion"), 98, construir_dialogo);

}  // namespace

// Any standard exception from reading the business data, laying out or printing ends on stderr and
// returns false.
bool imprimir_ticket_muestra(const QString& cola) {
    try {
        const DocumentoPreparado doc =
            preparar_ticket(ticket_muestra(), leer_datos_negocio(), AnchoPapel::Mm80);
        imprimir_con_controlador(pdf::maquetar(doc.bloques, doc.formato), doc.formato, cola, 1,
                                 QStringLiteral("ticket_muestra"));
        QTextStream(stdout) << "ticket_muestra -> " << cola << "\n";
        return true;
    } catch (const std::exception& e) {
        QTextStream(stderr) << "ticket_muestra: " << e.what() << "\n";
        return false;
    }
}
