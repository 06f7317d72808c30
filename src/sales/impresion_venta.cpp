/*
 * Builds the printable form of a sale and sends it to the till's printer, as raw ESC/POS bytes or
 * as pages through the system's driver. The sale's data, just made or read back from the store,
 * goes to imprimir_comprobante, which picks the route and reports failure by throwing.
 * imprimir_o_motivo turns that exception into a message, and imprimir_con_reintento repeats the
 * attempt until it prints or the cashier declines. Reprinting uses the same loop, but writes and
 * opens a PDF when the settings say not to print. Nothing is kept between calls.
 */
#include "sales/impresion_venta.h"

#include <QApplication>

#include "documents/boletas.h"
#include "documents/escpos.h"
#include "documents/facturas.h"
#include "documents/impresora_sistema.h"
#include "documents/logo_documento.h"
#include "documents/transporte_impresora.h"
#include "sales/caja_sesion.h"
#include "sales/reimpresion.h"
#include "store/almacen.h"
#include "store/errores.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/sistema.h"

namespace {

// The logo for a thermal head: the business's file, when it has one that reads.
QImage logo_para_ticket(const ConfiguracionNegocio& config) {
    if (config.logo.isEmpty()) return {};
    try {
        const auto logo = logo_documento(config.logo, LADO_LOGO, LADO_LOGO);
        // No configured logo, no logo returned and a failed read all end as a null QImage, so the
        // caller needs no error path for it.
        return logo ? logo->imagen : QImage();
    } catch (const std::exception&) {
        return {};  // a logo that cannot be read leaves the ticket without it, as the PDF does
    }
}

}  // namespace

DatosTicket datos_ticket_venta(bool factura, const QString& numero, const QString& fecha,
                               const QString& cliente, const QString& ruc, const QString& direccion,
                               const LineasDocumento& lineas, double total,
                               const std::optional<Cobro>& cobro) {
    DatosTicket d;
    d.clase = factura ? ClaseDocumento::Factura : ClaseDocumento::Boleta;
    d.numero = numero;
    d.fecha = fecha;
    d.cliente = cliente;
    // A boleta leaves ruc and direccion at their defaults, even when the caller passes them.
    if (factura) {
        d.ruc = ruc;
        d.direccion = direccion;
    }
    d.lineas = lineas;
    d.total = total;
    // Without a cobro the payments stay empty, which pagada_en_efectivo counts as a cash sale.
    if (cobro) {
        d.pagos = cobro->pagos;
        d.vuelto = cobro->vuelto;
    }
    return d;
}

bool pagada_en_efectivo(const DatosTicket& datos) {
    if (datos.pagos.empty()) return true;
    // Part cash is enough: 30 in cash and 70 by card gives true. A cash entry of 0 does not count,
    // so 0 in cash and 100 by card gives false.
    for (const Pago& p : datos.pagos)
        if (p.efectivo && p.monto > 0) return true;
    return false;
}

void marcar_copia(DocumentoPreparado& documento) {
    // The mark must come first, so a new list is built with it and the old blocks are moved in
    // behind: n blocks become n + 1. Each call adds another mark, so call it once per document.
    std::vector<pdf::Bloque> bloques;
    bloques.reserve(documento.bloques.size() + 1);
    bloques.emplace_back(
        std::in_place_type<pdf::Parrafo>,
        pdf::parrafo(QStringLiteral("COPIA"), pdf::estilo(14, true, Qt::red, Qt::AlignHCenter)));
    std::move(documento.bloques.begin(), documento.bloques.end(), std::back_inserter(bloques));
    documento.bloques = std::move(bloques);
}

void imprimir_comprobante(const DatosTicket& datos, const DatosNegocio& negocio,
                          const AjustesImpresion& ajustes,
                          const std::function<DocumentoPreparado()>& preparar_a4) {
    // Decided once for both routes: the raw route puts the pulse inside the ticket's bytes, the
    // driver route sends it separately after the pages.
    const bool cajon = ajustes.abrir_cajon && !datos.copia && pagada_en_efectivo(datos);
    const std::optional<AnchoPapel> rollo = ancho_de(ajustes.papel);
    const QString documento = datos.numero;
    if (ajustes.es_crudo()) {
        escpos::OpcionesTicket opciones;
        opciones.logo = logo_para_ticket(negocio.config);
        // All copies are joined in one buffer and sent in a single call: with 3 copies, three
        // whole tickets follow one another. A retry sends the full set again.
        QByteArray bytes;
        for (int i = 0; i < std::max(ajustes.copias, 1); ++i) {
            // Only the last copy opens the drawer.
            opciones.abrir_cajon = cajon && i + 1 == ajustes.copias;
            // The raw route never calls preparar_a4: paper without a roll width is encoded as an
            // 80 mm ticket.
            bytes += escpos::codificar_ticket(datos, negocio, rollo.value_or(AnchoPapel::Mm80), opciones);
        }
        switch (ajustes.via) {
            case ViaImpresora::Dispositivo:
                enviar_a_dispositivo(ajustes.destino, bytes);
                break;
            case ViaImpresora::Red:
                enviar_a_red(ajustes.destino, bytes);
                break;
            case ViaImpresora::ColaWindows:
                enviar_a_cola(ajustes.impresora, documento, bytes);
                break;
            case ViaImpresora::Sistema:
                break;
        }
        return;
    }
    // preparar_a4 runs only here, when the paper has no roll width, and runs again on each retry,
    // so it must be callable more than once.
    const DocumentoPreparado doc = rollo ? preparar_ticket(datos, negocio, *rollo) : preparar_a4();
    imprimir_con_controlador(pdf::maquetar(doc.bloques, doc.formato), doc.formato, ajustes.impresora,
                             ajustes.copias, documento);
    // A driver prints pages and cannot pulse the drawer: the kick goes to the same queue raw.
    if (cajon) abrir_cajon_por_cola(ajustes.impresora);
}

std::optional<QString> imprimir_o_motivo(const DatosTicket& datos, const DatosNegocio& negocio,
                                         const AjustesImpresion& ajustes,
                                         const std::function<DocumentoPreparado()>& preparar_a4) {
    try {
        imprimir_comprobante(datos, negocio, ajustes, preparar_a4);
        // An empty result means success. ErrorImpresion already carries its text for the cashier,
        // while other standard exceptions are wrapped with the printer's name.
        return std::nullopt;
    } catch (const ErrorImpresion& e) {
        return e.texto();
    } catch (const std::exception& e) {
        return QStringLiteral("No se pudo imprimir en «%1»: %2")
            .arg(ajustes.nombre_impresora(), QString::fromStdString(e.what()));
    }
}

DocumentoPreparado preparar_a4_venta(bool factura, const QString& numero, const QString& cliente,
                                     const QString& ruc, const QString& direccion,
                                     const LineasDocumento& lineas, double total, const QString& fecha) {
    return factura ? preparar_factura(numero, cliente, ruc, direccion, lineas, total, fecha)
                   : preparar_boleta(numero, cliente, lineas, total, fecha);
}

AjustesImpresion ajustes_impresion_de_la_caja(QWidget* padre) {
    AjustesImpresion ajustes;
    // When loading fails, ajustes keeps its default values and those are returned, so the caller
    // gets usable settings either way.
    leer_o_avisar(padre, [&] { ajustes = cargar_ajustes_impresion(); });
    return ajustes;
}

bool imprimir_con_reintento(QWidget* padre, const AjustesImpresion& ajustes, const DatosTicket& datos,
                            const std::function<DocumentoPreparado()>& preparar_a4) {
    // True here means there was nothing to do, not that paper came out.
    if (!ajustes.imprime()) return true;
    const DatosNegocio negocio = leer_datos_negocio();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::optional<QString> motivo = imprimir_o_motivo(datos, negocio, ajustes, preparar_a4);
    // Qt stacks override cursors, so each set needs its own restore. Restoring before the question
    // keeps the wait cursor off the dialog.
    QApplication::restoreOverrideCursor();
    while (motivo) {
        if (!preguntar_si_no(
                padre, QStringLiteral("Error de impresión"),
                *motivo + QStringLiteral("\n\nLa venta quedó guardada; puede imprimirla después con "
                                         "«Reimprimir».\n¿Intentar imprimir de nuevo?")))
            return false;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        motivo = imprimir_o_motivo(datos, negocio, ajustes, preparar_a4);
        QApplication::restoreOverrideCursor();
    }
    return true;
}

void reimprimir_linea(QWidget* padre, std::optional<qint64> id_linea) {
    if (!id_linea) {
        mostrar_advertencia(padre, QStringLiteral("Error"),
                            QStringLiteral("Seleccione una venta para reimprimir"));
        return;
    }
    std::optional<VentaParaReimprimir> venta;
    AjustesImpresion ajustes;
    // The sale and the settings are read over one connection local to the lambda, so it is gone
    // before any dialog or printer wait. A false result means the failure was already shown.
    if (!leer_o_avisar(padre, [&] {
            Conexion db = abrir_almacen();
            venta = leer_venta_de_linea(db, *id_linea);
            ajustes = cargar_ajustes_impresion(db, caja_actual());
        }))
        return;
    if (!venta) {
        mostrar_advertencia(padre, QStringLiteral("Reimprimir"),
                            QStringLiteral("La venta seleccionada no tiene comprobante para reimprimir"));
        return;
    }
    const bool factura = venta->tipo == TipoComprobante::Factura;
    const DatosTicket& d = venta->datos;
    // Each call builds a fresh document before marking it, so a retry still carries a single mark.
    // The captures are references to locals, so the lambda must not outlive this function.
    auto a4 = [&] {
        DocumentoPreparado doc =
            preparar_a4_venta(factura, d.numero, d.cliente, d.ruc, d.direccion, d.lineas, d.total, d.fecha);
        marcar_copia(doc);
        return doc;
    };
    if (ajustes.imprime()) {
        if (imprimir_con_reintento(padre, ajustes, d, a4))
            mostrar_info(
                padre, QStringLiteral("Reimprimir"),
                QStringLiteral("Copia de %1 enviada a «%2»").arg(d.numero, ajustes.nombre_impresora()));
        // Declining the retry also ends here: no PDF is written in place of the failed print.
        return;
    }
    try {
        // The number becomes part of a file name, so it is checked before the path is built. The
        // suffix sets the copy's name apart: number 15 is passed on as 15_copia.
        comprobar_numero_para_archivo(d.numero);
        const QString carpeta = factura ? QStringLiteral("facturas") : QStringLiteral("boletas");
        const QString ruta =
            ruta_documento(carpeta, factura ? QStringLiteral("factura") : QStringLiteral("boleta"),
                           d.numero + QStringLiteral("_copia"));
        const std::optional<AnchoPapel> rollo = ancho_de(ajustes.papel);
        escribir_documento(rollo ? preparar_ticket(d, leer_datos_negocio(), *rollo) : a4(), ruta);
        // A viewer that does not open is raised as an exception, so it reaches the same error
        // dialog as a failed write. The file has already been written by then.
        if (!sistema().abrir_archivo(ruta))
            throw std::runtime_error(
                QStringLiteral("No hay una aplicación que pueda abrir %1").arg(ruta).toStdString());
    } catch (const std::exception& e) {
        mostrar_error(padre, QStringLiteral("Error PDF"),
                      QStringLiteral("No se pudo generar la copia del comprobante:\n") + texto_error(e));
    }
}
