#include "sales/impresion_venta.h"

#include "documents/escpos.h"
#include "documents/impresora_sistema.h"
#include "documents/logo_documento.h"
#include "documents/transporte_impresora.h"

namespace {

// The logo for a thermal head: the business's file, when it has one that reads.
QImage logo_para_ticket(const ConfiguracionNegocio& config) {
    if (config.logo.isEmpty()) return {};
    try {
        const auto logo = logo_documento(config.logo, LADO_LOGO, LADO_LOGO);
        return logo ? logo->imagen : QImage();
    } catch (const std::exception&) {
        return {};  // a logo that cannot be read leaves the ticket without it, as the PDF does
    }
}

}  // namespace

DatosTicket datos_ticket_venta(bool factura, const QString& numero, const QString& fecha, const QString& cliente,
                               const QString& ruc, const QString& direccion, const LineasDocumento& lineas,
                               double total, const std::optional<Cobro>& cobro) {
    DatosTicket d;
    d.clase = factura ? ClaseDocumento::Factura : ClaseDocumento::Boleta;
    d.numero = numero;
    d.fecha = fecha;
    d.cliente = cliente;
    if (factura) {
        d.ruc = ruc;
        d.direccion = direccion;
    }
    d.lineas = lineas;
    d.total = total;
    if (cobro) {
        d.pagos = cobro->pagos;
        d.vuelto = cobro->vuelto;
    }
    return d;
}

bool pagada_en_efectivo(const DatosTicket& datos) {
    if (datos.pagos.empty()) return true;
    for (const Pago& p : datos.pagos)
        if (p.efectivo && p.monto > 0) return true;
    return false;
}

void marcar_copia(DocumentoPreparado& documento) {
    documento.bloques.insert(documento.bloques.begin(),
                             pdf::parrafo(QStringLiteral("COPIA"), pdf::estilo(14, true, Qt::red, Qt::AlignHCenter)));
}

void imprimir_comprobante(const DatosTicket& datos, const DatosNegocio& negocio, const AjustesImpresion& ajustes,
                          const std::function<DocumentoPreparado()>& preparar_a4) {
    const bool cajon = ajustes.abrir_cajon && !datos.copia && pagada_en_efectivo(datos);
    const std::optional<AnchoPapel> rollo = ancho_de(ajustes.papel);
    const QString documento = datos.numero;
    if (ajustes.es_crudo()) {
        escpos::OpcionesTicket opciones;
        opciones.logo = logo_para_ticket(negocio.config);
        QByteArray bytes;
        for (int i = 0; i < std::max(ajustes.copias, 1); ++i) {
            // Only the last copy opens the drawer.
            opciones.abrir_cajon = cajon && i + 1 == ajustes.copias;
            bytes += escpos::codificar_ticket(datos, negocio, rollo.value_or(AnchoPapel::Mm80), opciones);
        }
        switch (ajustes.via) {
            case ViaImpresora::Dispositivo: enviar_a_dispositivo(ajustes.destino, bytes); break;
            case ViaImpresora::Red: enviar_a_red(ajustes.destino, bytes); break;
            case ViaImpresora::ColaWindows: enviar_a_cola(ajustes.impresora, documento, bytes); break;
            case ViaImpresora::Sistema: break;
        }
        return;
    }
    const DocumentoPreparado doc = rollo ? preparar_ticket(datos, negocio, *rollo) : preparar_a4();
    imprimir_con_controlador(pdf::maquetar(doc.bloques, doc.formato), doc.formato, ajustes.impresora, ajustes.copias,
                             documento);
    // A driver prints pages and cannot pulse the drawer: the kick goes to the same queue raw.
    if (cajon) abrir_cajon_por_cola(ajustes.impresora);
}

std::optional<QString> imprimir_o_motivo(const DatosTicket& datos, const DatosNegocio& negocio,
                                         const AjustesImpresion& ajustes,
                                         const std::function<DocumentoPreparado()>& preparar_a4) {
    try {
        imprimir_comprobante(datos, negocio, ajustes, preparar_a4);
        return std::nullopt;
    } catch (const ErrorImpresion& e) {
        return e.texto();
    } catch (const std::exception& e) {
        return QStringLiteral("No se pudo imprimir en «%1»: %2")
            .arg(ajustes.nombre_impresora(), QString::fromStdString(e.what()));
    }
}
