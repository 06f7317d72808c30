// Returns with a credit note on both engines: what comes back, what is refused with nothing changed,
// numbering under several tills, and the till's close counting a cash refund.
#include "sales/devoluciones.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "apoyo/motores.h"
#include "documents/notas_credito.h"
#include "sales/anulacion.h"
#include "sales/caja_sesion.h"
#include "sales/venta.h"
#include "store/ajustes_caja.h"
#include "store/errores.h"

namespace {

// Exercises registrar_devolucion directly, without a window, on both database engines. A test
// sells with vender, reads the document back with documento, builds a request with pedir and
// registers it. It then compares the note, the stock, the log and the numbering with what was
// sold. Refusals arrive as DevolucionRechazada, and cuentas, taken before and after, shows that
// they wrote nothing. Prices are 2.50 and 1.20, and expected totals are in cents.
FormatoMoneda peru() { return obtener_formato_moneda(QString::fromUtf8("Perú")); }

// Tells two failures apart: no value when the tool is not installed, so the caller can skip, and
// an empty text when it does not finish within a minute, which then fails the content checks.
std::optional<QString> texto_pdf(const QString& archivo) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) return std::nullopt;
    QProcess proceso;
    proceso.start(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-layout"),
                              archivo, QStringLiteral("-")});
    if (!proceso.waitForFinished(60'000)) return QString();
    return QString::fromUtf8(proceso.readAllStandardOutput());
}

// Its members are public because the case table of the refusals test calls pedir and sql from
// functions outside the class.
class DevolucionEnMotor : public PruebaMotor {
public:
    void SetUp() override {
        PruebaMotor::SetUp();
        if (HasFatalFailure()) return;
        // Both start at 20 units, and stocks() lists them in this order, so index 0 is "Café" and
        // index 1 "Té".
        producto("Café", 2.5, 20);
        producto("Té", 1.2, 20);
        sql(Sql("UPDATE configuracion SET pais = 'Perú', nombre_negocio = 'Bodega Ñusta' WHERE id = 1"));
    }

    // The time is fixed so that a note's reference to the original document can be compared
    // exactly.
    VentaRegistrada vender(Conexion& db, TipoComprobante tipo, const Carrito& carrito,
                           const QString& caja = QStringLiteral("Caja 1")) {
        OpcionesVenta opciones;
        opciones.caja = caja;
        opciones.fecha_hora = QStringLiteral("2026-05-04 09:15:00");
        return registrar_venta(db, carrito, tipo, "ana", "2026-05-04", opciones);
    }

    // leer_documento_devolvible starts from one sale line and brings the whole document, so any
    // line would do and MIN picks one. With no lines left MIN is NULL, which is why the tests read
    // the document before voiding or deleting it.
    DocumentoDevolvible documento(Conexion& db, qint64 venta_id) {
        Sentencia s = db.preparar(Sql("SELECT MIN(id) FROM ventas WHERE venta_id = $1"));
        // Parameters are bound from 1, while result columns are read from 0.
        s.enlazar(1, static_cast<int64_t>(venta_id));
        EXPECT_TRUE(s.paso());
        const std::optional<DocumentoDevolvible> doc = leer_documento_devolvible(db, s.entero(0));
        EXPECT_TRUE(doc.has_value());
        // Falls back to an empty document, so a failed lookup is reported above and does not
        // dereference nothing.
        return doc.value_or(DocumentoDevolvible{});
    }

    using PruebaMotor::sql;

    // A return of the given quantities, in the document's line order.
    SolicitudDevolucion pedir(const DocumentoDevolvible& doc, std::vector<qint64> cantidades,
                              const QString& motivo = QStringLiteral("Producto vencido"),
                              const QString& medio = QStringLiteral("Efectivo")) {
        SolicitudDevolucion s;
        s.numero_original = doc.numero;
        s.venta_id = doc.venta_id;
        // Quantities are matched to lines by position and the shorter list decides. A zero is
        // still sent as a line: {1, 0} asks for one of the first product and none of the second.
        for (size_t i = 0; i < cantidades.size() && i < doc.lineas.size(); ++i)
            s.lineas.push_back({doc.lineas[i].id, cantidades[i]});
        s.motivo = motivo;
        s.medio = medio;
        s.usuario = QStringLiteral("ana");
        s.caja = QStringLiteral("Caja 1");
        // A day after the sale, so a note dated by mistake with the sale's date would show.
        s.fecha_hora = QStringLiteral("2026-05-05 11:20:00");
        return s;
    }

    // Every row a return writes to, and the stock: unchanged by a refusal.
    std::vector<long long> cuentas() {
        std::vector<long long> n;
        for (const char* t : {"ventas", "notas_credito", "notas_credito_lineas", "numeracion_comprobantes",
                              "registro_operaciones"})
            n.push_back(entero(Sql((std::string("SELECT COUNT(*) FROM ") + t).c_str())));
        // Row counts alone would miss a number used up by a refused return: the counter would rise
        // in a row that already exists. COALESCE covers the empty table, where SUM is NULL.
        n.push_back(entero(Sql("SELECT COALESCE(SUM(ultimo_numero), 0) FROM numeracion_comprobantes")));
        for (long long s : stocks()) n.push_back(s);
        return n;
    }
};

TEST_P(DevolucionEnMotor, ParcialYLuegoElRestoConNotasSeguidasStockDeVueltaYVentasIntactas) {
    Conexion db = conectar();
    // 20 - 3 = 17 and 20 - 2 = 18 are left in stock.
    const VentaRegistrada venta =
        vender(db, TipoComprobante::Boleta, {item_carrito("Café", 2.5, 3), item_carrito("Té", 1.2, 2)});
    EXPECT_EQ(stocks(), (std::vector<long long>{17, 18}));
    const long long lineas_venta = entero(Sql("SELECT COUNT(*) FROM ventas"));

    // The line asked for with zero does not reach the note, so it has one line and a total of 250.
    const NotaCredito primera = registrar_devolucion(db, pedir(documento(db, venta.id), {1, 0}));
    EXPECT_EQ(primera.numero, "BC01-00000001");
    EXPECT_EQ(primera.numero_original, "B001-00000001");
    EXPECT_EQ(primera.fecha_original, "2026-05-04 09:15:00");
    ASSERT_EQ(primera.lineas.size(), 1u);
    EXPECT_EQ(primera.lineas[0].producto, "Café");
    EXPECT_EQ(primera.lineas[0].cantidad, 1);
    EXPECT_EQ(primera.total_centimos, 250);
    EXPECT_EQ(stocks(), (std::vector<long long>{18, 18}));

    // Read again so that the amounts already returned are current: 3 sold less 1 returned leaves 2
    // available.
    const DocumentoDevolvible despues = documento(db, venta.id);
    EXPECT_EQ(despues.lineas[0].devuelto, 1);
    EXPECT_EQ(despues.lineas[0].disponible(), 2);
    EXPECT_FALSE(despues.devuelto_entero());

    const NotaCredito segunda =
        registrar_devolucion(db, pedir(despues, {2, 2}, "Cliente desistió", "Tarjeta"));
    EXPECT_EQ(segunda.numero, "BC01-00000002");
    // Two at 250 plus two at 120, 740 cents in all, logged below as "7.40".
    EXPECT_EQ(segunda.total_centimos, 500 + 240);
    EXPECT_FALSE(segunda.efectivo);
    EXPECT_EQ(stocks(), (std::vector<long long>{20, 20}));
    EXPECT_TRUE(documento(db, venta.id).devuelto_entero());

    // Each return is on record once, with who, why and what came back.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM registro_operaciones WHERE accion = 'devolucion'")), 2);
    {
        Sentencia log =
            db.preparar(Sql("SELECT usuario, caja, numero_comprobante, motivo, fecha_hora, valores FROM "
                            "registro_operaciones WHERE accion = 'devolucion' ORDER BY id DESC"));
        // Newest first, so this row belongs to the second note. The block ends the statement
        // before the connection is used to write again.
        ASSERT_TRUE(log.paso());
        EXPECT_EQ(log.qtexto(0), "ana");
        EXPECT_EQ(log.qtexto(1), "Caja 1");
        EXPECT_EQ(log.qtexto(2), "B001-00000001");
        EXPECT_EQ(log.qtexto(3), "Cliente desistió");
        EXPECT_EQ(log.qtexto(4), "2026-05-05 11:20:00");
        const QJsonObject valores = QJsonDocument::fromJson(log.qtexto(5).toUtf8()).object();
        EXPECT_EQ(valores["nota_credito"].toString(), "BC01-00000002");
        EXPECT_EQ(valores["total"].toString(), "7.40");
        EXPECT_EQ(valores["medio"].toString(), "Tarjeta");
        ASSERT_EQ(valores["lineas"].toArray().size(), 2);
        EXPECT_EQ(valores["lineas"].toArray()[1].toObject()["producto"].toString(), "Té");
        EXPECT_EQ(valores["lineas"].toArray()[1].toObject()["cantidad"].toInteger(), 2);
    }

    // The sale stays as it was: reports keep reading it.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas")), lineas_venta);
    // 3 + 2 units as sold: returns are recorded in the notes and not taken off the sale's lines.
    EXPECT_EQ(entero(Sql("SELECT SUM(cantidad) FROM ventas")), 5);
    // Receipts' numbering is untouched by the notes.
    EXPECT_EQ(vender(db, TipoComprobante::Boleta, {item_carrito("Té", 1.2, 1)}).numero, "B001-00000002");

    // An invoice's note counts in its own series.
    const VentaRegistrada factura = vender(db, TipoComprobante::Factura, {item_carrito("Té", 1.2, 4)});
    // The document has a single line, so a single quantity is enough to return it whole.
    const NotaCredito de_factura = registrar_devolucion(db, pedir(documento(db, factura.id), {4}));
    EXPECT_EQ(de_factura.numero, "FC01-00000001");
    EXPECT_EQ(de_factura.tipo_original, "FACTURA");

    // The range goes by the note's own date and includes both ends; the sales are dated the day
    // before. The notes come in order of issue, so index 1 is the card refund.
    const std::vector<NotaCredito> notas = leer_notas_credito(db, "2026-05-05", "2026-05-05");
    ASSERT_EQ(notas.size(), 3u);
    EXPECT_EQ(notas[1].motivo, "Cliente desistió");
    EXPECT_EQ(notas[1].lineas.size(), 2u);
    EXPECT_DOUBLE_EQ(notas[1].total, 7.4);
    EXPECT_TRUE(leer_notas_credito(db, "2026-05-06", "2026-05-30").empty());

    // The receipt printer's form carries the same reference, dated as the documents print it.
    const DatosTicket ticket = datos_ticket_nota(segunda);
    EXPECT_EQ(ticket.clase, ClaseDocumento::NotaCredito);
    EXPECT_EQ(ticket.numero_referido, "B001-00000001");
    EXPECT_EQ(ticket.fecha_referida, "04/05/2026 09:15");
    EXPECT_EQ(ticket.fecha, "05/05/2026 11:20");

    // The note's document names what it corrects.
    const QString ruta = generar_nota_credito_pdf(segunda);
    EXPECT_TRUE(ruta.endsWith("notas_credito/nota_credito_BC01-00000002.pdf")) << ruta.toStdString();
    const std::optional<QString> texto = texto_pdf(ruta);
    // Everything before this has already been checked, so a machine without the tool loses only
    // the checks on printed text.
    if (!texto) GTEST_SKIP() << "pdftotext is not installed";
    for (const char* esperado : {"NOTA DE CRÉDITO", "BC01-00000002", "B001-00000001", "04/05/2026 09:15",
                                 "Cliente desistió", "Tarjeta", "Café", "Té", "TOTAL DEVUELTO", "S/ 7.40"})
        EXPECT_TRUE(texto->contains(QString::fromUtf8(esperado))) << esperado << "\n" << texto->toStdString();

    // And so does its ticket on an 80 mm roll.
    const QString ruta_ticket = QDir::current().absoluteFilePath("nota_ticket.pdf");
    escribir_ticket(ticket, leer_datos_negocio(), AnchoPapel::Mm80, ruta_ticket);
    // The tool was found just above, so here an empty text means a failure and not a reason to
    // skip.
    const QString texto_ticket = texto_pdf(ruta_ticket).value_or(QString());
    for (const char* esperado :
         {"NOTA DE CRÉDITO", "BC01-00000002", "Documento que modifica: B001-00000001", "Cliente desistió"})
        EXPECT_TRUE(texto_ticket.contains(QString::fromUtf8(esperado))) << esperado << "\n"
                                                                         << texto_ticket.toStdString();
}

// Deleting a line after part of it came back gives back only what is still out: the stock is
// counted once.
TEST_P(DevolucionEnMotor, BorrarUnaLineaYaDevueltaEnParteNoDevuelveDosVecesElStock) {
    Conexion db = conectar();
    const VentaRegistrada venta = vender(db, TipoComprobante::Boleta, {item_carrito("Café", 2.5, 3)});
    const DocumentoDevolvible doc = documento(db, venta.id);
    registrar_devolucion(db, pedir(doc, {1}));
    EXPECT_EQ(stocks(), (std::vector<long long>{18, 20}));
    // After 3 sold and 1 returned, deleting the line gives back the other 2: 18 + 2 = 20. Giving
    // back the whole line would make 21.
    ASSERT_TRUE(eliminar_venta_por_id(db, doc.lineas[0].id));
    EXPECT_EQ(stocks(), (std::vector<long long>{20, 20}));
    // Nothing of the document is left to return.
    try {
        // doc was read before the deletion and still names the line, so the refusal has to come
        // from what the database holds now.
        registrar_devolucion(db, pedir(doc, {1}));
        ADD_FAILURE() << "la devolución se registró";
    } catch (const DevolucionRechazada& e) {
        EXPECT_TRUE(texto_error(e).contains("ya no tiene líneas de venta")) << texto_error(e).toStdString();
    }
}

// A voided document has nothing to return, and a document a credit note corrected cannot be voided.
TEST_P(DevolucionEnMotor, AnuladoNoSeDevuelveYDevueltoNoSeAnula) {
    sql(
        Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ('jefa', 'h', 'Administrador', "
            "'{}')"));
    Conexion db = conectar();
    const VentaRegistrada anulada = vender(db, TipoComprobante::Boleta, {item_carrito("Café", 2.5, 3)});
    // Read before voiding, since afterwards there are no lines to find it by.
    const DocumentoDevolvible doc_anulado = documento(db, anulada.id);
    ASSERT_TRUE(anular_comprobante(db, anulada.numero, "Error de digitación", "jefa", "2026-05-04").ok());
    // Voiding writes rows of its own, so the reference is taken after it and before the refused
    // return.
    const std::vector<long long> tras_anular = cuentas();
    try {
        registrar_devolucion(db, pedir(doc_anulado, {1}));
        ADD_FAILURE() << "la devolución se registró";
    } catch (const DevolucionRechazada& e) {
        EXPECT_EQ(
            texto_error(e).toStdString(),
            "El comprobante B001-00000001 ya no tiene líneas de venta (fue anulado o eliminado): no hay nada "
            "que devolver.");
    }
    EXPECT_EQ(cuentas(), tras_anular);

    const VentaRegistrada devuelta = vender(db, TipoComprobante::Boleta, {item_carrito("Té", 1.2, 2)});
    // Returning one unit of two is enough: a partial return already blocks the voiding.
    registrar_devolucion(db, pedir(documento(db, devuelta.id), {1}));
    const std::vector<long long> tras_devolver = cuentas();
    const ResultadoAnulacion r =
        anular_comprobante(db, devuelta.numero, "Cliente arrepentido", "jefa", "2026-05-04");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error.toStdString(),
              "El comprobante B001-00000002 tiene notas de crédito: ya no se puede anular.");
    // The refused voiding must leave the stock alone too, or the unit already returned would be
    // counted twice.
    EXPECT_EQ(cuentas(), tras_devolver);
}

// One refusal: its name for the trace, the state it needs, the request and the exact text. Both
// functions get the document as it was just after the sale, so a request may be out of date by the
// time it is registered.
struct CasoRechazo {
    const char* nombre;
    // What is done before the refused return, and the request itself.
    std::function<void(DevolucionEnMotor&, Conexion&, const DocumentoDevolvible&)> antes;
    std::function<SolicitudDevolucion(DevolucionEnMotor&, const DocumentoDevolvible&)> solicitud;
    const char* texto;
};

TEST_P(DevolucionEnMotor, CadaRechazoDiceElMotivoEnCastellanoYNoCambiaNada) {
    using D = DevolucionEnMotor;
    // For the cases where the sale alone is enough to provoke the refusal.
    const auto nada = [](DevolucionEnMotor&, Conexion&, const DocumentoDevolvible&) {};
    const std::vector<CasoRechazo> casos{
        {"más de lo vendido", nada,
         [](D& t, const DocumentoDevolvible& d) {
             return t.pedir(d, {4, 0});
         },
         "No se puede devolver 4 de «Café»: se vendieron 3 y ya se devolvieron 0."},
        {"más de lo que queda tras otra devolución",
         [](D& t, Conexion& db, const DocumentoDevolvible& d) {
             // Takes 2 of the 3 sold. The same request again finds only 1 left, and the text must
             // name both amounts.
             registrar_devolucion(db, t.pedir(d, {2, 0}));
         },
         [](D& t, const DocumentoDevolvible& d) {
             return t.pedir(d, {2, 0});
         },
         "No se puede devolver 2 de «Café»: se vendieron 3 y ya se devolvieron 2."},
        {"motivo en blanco", nada,
         [](D& t, const DocumentoDevolvible& d) {
             // Spaces and a tab only, so a check for an empty string would not be enough.
             return t.pedir(d, {1, 0}, QStringLiteral("  \t "));
         },
         "Indique el motivo de la devolución."},
        {"nada que devolver", nada,
         [](D& t, const DocumentoDevolvible& d) {
             return t.pedir(d, {0, 0});
         },
         "Indique la cantidad a devolver de al menos un producto."},
        {"cantidad negativa", nada,
         [](D& t, const DocumentoDevolvible& d) {
             // The second line is valid on its own; one bad quantity refuses the whole request.
             return t.pedir(d, {-1, 1});
         },
         "Cantidad inválida"},
        {"devuelto por completo",
         [](D& t, Conexion& db, const DocumentoDevolvible& d) {
             // With every line returned, the refusal speaks of the document and not of the product
             // asked for.
             registrar_devolucion(db, t.pedir(d, {3, 2}));
         },
         [](D& t, const DocumentoDevolvible& d) {
             return t.pedir(d, {1, 0});
         },
         "El comprobante B001-00000001 ya fue devuelto por completo."},
        {"comprobante sin líneas (anulado)",
         [](D& t, Conexion&, const DocumentoDevolvible&) { t.sql(Sql("DELETE FROM ventas")); },
         [](D& t, const DocumentoDevolvible& d) {
             return t.pedir(d, {1, 0});
         },
         "El comprobante B001-00000001 ya no tiene líneas de venta (fue anulado o eliminado): no hay nada "
         "que devolver."},
        {"efectivo sin caja abierta con el control activo",
         [](D&, Conexion& db, const DocumentoDevolvible&) {
             // Turns the control on without opening a session. The refund is in cash because that
             // is what pedir uses by default.
             guardar_ajustes_caja(db, AjustesCaja{true, false, false});
         },
         [](D& t, const DocumentoDevolvible& d) {
             return t.pedir(d, {1, 0});
         },
         "La caja «Caja 1» no tiene una sesión abierta. Abra la caja para devolver en efectivo."},
        {"medio de pago desconocido", nada,
         [](D& t, const DocumentoDevolvible& d) {
             return t.pedir(d, {1, 0}, QStringLiteral("Roto"), QStringLiteral("Trueque"));
         },
         "Elija cómo se devuelve el dinero."},
        {"venta sin comprobante", nada,
         [](D& t, const DocumentoDevolvible& d) {
             SolicitudDevolucion s = t.pedir(d, {1, 0});
             // The stored sale does have a number; leaving it out of the request is enough to be
             // refused.
             s.numero_original.clear();
             return s;
         },
         "La venta no tiene comprobante: solo se devuelve lo vendido con boleta o factura."},
    };
    for (const CasoRechazo& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Each case starts from the same state. Clearing the numbering makes every sale
        // B001-00000001 again, the number the expected texts carry, and clearing ajustes keeps the
        // control turned on by one case from reaching the next.
        sql(Sql("DELETE FROM notas_credito_lineas"));
        sql(Sql("DELETE FROM notas_credito"));
        sql(Sql("DELETE FROM ventas"));
        sql(Sql("DELETE FROM numeracion_comprobantes"));
        sql(Sql("DELETE FROM ajustes"));
        // Deleting the sales by SQL does not give their units back, so the stock is set by hand.
        sql(Sql("UPDATE productos SET stock = 20"));
        Conexion db = conectar();
        const VentaRegistrada venta =
            vender(db, TipoComprobante::Boleta, {item_carrito("Café", 2.5, 3), item_carrito("Té", 1.2, 2)});
        const DocumentoDevolvible doc = documento(db, venta.id);
        caso.antes(*this, db, doc);
        const SolicitudDevolucion solicitud = caso.solicitud(*this, doc);
        // Taken after the preparation, which may register a return of its own, so only the refused
        // call lies between both readings.
        const std::vector<long long> antes = cuentas();
        try {
            registrar_devolucion(db, solicitud);
            // Reached only when nothing was thrown; without it an accepted return could pass
            // unnoticed.
            ADD_FAILURE() << "la devolución se registró";
        } catch (const DevolucionRechazada& e) {
            EXPECT_EQ(texto_error(e).toStdString(), caso.texto);
        }
        EXPECT_EQ(cuentas(), antes);
    }
    // A line of a sale without document says so when the window reads it.
    Conexion db = conectar();
    const VentaRegistrada sin = vender(db, TipoComprobante::Ninguno, {item_carrito("Té", 1.2, 1)});
    const DocumentoDevolvible doc = documento(db, sin.id);
    EXPECT_TRUE(doc.numero.isEmpty());
    EXPECT_EQ(doc.tipo, "NINGUNO");
}

// Three tills return units of the same receipts at once: every credit note number is used once and
// none is skipped, no line gets back more than it sold, and the stock is what was left plus what
// the notes gave back.
TEST_P(DevolucionEnMotor, TresCajasDevolviendoALaVezNoRepitenNiSaltanNumerosNiDevuelvenDeMas) {
    // Every request asks for one "Té" and each of the 12 documents holds one, so at most 12
    // returns can succeed. Even with 15 per till there are 45 requests, which leaves at least 33
    // refused.
    const int CAJAS = 3, DEVOLUCIONES_POR_CAJA = motor() == Motor::PostgreSQL ? 60 : 15, BOLETAS = 12;
    std::vector<DocumentoDevolvible> documentos;
    {
        Conexion db = conectar();
        for (int i = 0; i < BOLETAS; ++i) {
            // Every third document is an invoice, 4 of 12, so both series are numbered under the
            // same load.
            const TipoComprobante tipo = i % 3 == 2 ? TipoComprobante::Factura : TipoComprobante::Boleta;
            const VentaRegistrada v =
                vender(db, tipo, {item_carrito("Café", 2.5, 1), item_carrito("Té", 1.2, 1)});
            documentos.push_back(documento(db, v.id));
        }
    }
    // 12 units of each product are out, so both stocks stand at 8.
    const std::vector<long long> stock_vendido = stocks();

    // Guards the lists and the counter the threads share. It is held only to note a result, never
    // during the return itself, so the tills really do compete in the database.
    std::mutex guarda;
    QStringList boletas, facturas, fallos;
    int rechazadas = 0;
    auto caja = [&](int numero_caja) {
        // A fixed seed for each till, so the documents asked for are the same on every run; only
        // the way the threads interleave changes.
        std::mt19937 azar(77 + numero_caja);
        try {
            // Each till works over its own connection, opened in its own thread.
            Conexion db = conectar();
            for (int i = 0; i < DEVOLUCIONES_POR_CAJA; ++i) {
                const DocumentoDevolvible& doc = documentos[azar() % documentos.size()];
                // None or one "Café" and always one "Té", so some notes have one line and others
                // two.
                SolicitudDevolucion s = pedir(doc, {static_cast<qint64>(azar() % 2), 1});
                s.caja = QStringLiteral("Caja %1").arg(numero_caja);
                try {
                    const NotaCredito nota = registrar_devolucion(db, s);
                    std::lock_guard<std::mutex> cerrojo(guarda);
                    (nota.tipo_original == "FACTURA" ? facturas : boletas) << nota.numero;
                } catch (const DevolucionRechazada&) {
                    std::lock_guard<std::mutex> cerrojo(guarda);
                    ++rechazadas;
                }
            }
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> cerrojo(guarda);
            fallos << QStringLiteral("caja %1: %2").arg(numero_caja).arg(texto_error(e));
        }
    };
    std::vector<std::thread> hilos;
    for (int c = 0; c < CAJAS; ++c) hilos.emplace_back(caja, c);
    // After joining, the lists and the counter can be read without the lock.
    for (std::thread& h : hilos) h.join();

    ASSERT_TRUE(fallos.isEmpty()) << fallos.join('\n').toStdString();
    // More returns were asked than the lines hold: the race for the last units did happen.
    EXPECT_GT(rechazadas, 0);
    // Numbers are noted in the order the threads finished, not in the order they were issued; the
    // zero padding makes text order the same as numeric order.
    std::sort(boletas.begin(), boletas.end());
    std::sort(facturas.begin(), facturas.end());
    // Compared with an unbroken run of the same length, so a repeated or a skipped number shows up
    // as a difference.
    EXPECT_EQ(boletas, numeros_seguidos("BC01", boletas.size()));
    EXPECT_EQ(facturas, numeros_seguidos("FC01", facturas.size()));
    // Every note stored was also reported to a till, and the other way round.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM notas_credito")), boletas.size() + facturas.size());
    // Adds up what came back for each sale line and counts the lines where that exceeds the
    // quantity sold.
    EXPECT_EQ(
        entero(
            Sql("SELECT COUNT(*) FROM (SELECT l.linea_id FROM notas_credito_lineas l JOIN ventas v ON "
                "v.id = l.linea_id GROUP BY l.linea_id, v.cantidad HAVING SUM(l.cantidad) > v.cantidad) x")),
        0);
    const std::vector<long long> ahora = stocks();
    EXPECT_EQ(ahora[0], stock_vendido[0] + entero(Sql("SELECT COALESCE(SUM(cantidad), 0) FROM "
                                                      "notas_credito_lineas WHERE producto = 'Café'")));
    EXPECT_EQ(ahora[1], stock_vendido[1] + entero(Sql("SELECT COALESCE(SUM(cantidad), 0) FROM "
                                                      "notas_credito_lineas WHERE producto = 'Té'")));
    // The stock before the sales; going over it would mean units returned that were never sold.
    EXPECT_LE(ahora[0], 20);
    EXPECT_LE(ahora[1], 20);
}

// With the till's control on: a cash refund leaves the drawer, so the X and the close expect that
// much less cash; a card refund leaves the cash alone.
TEST_P(DevolucionEnMotor, ElCierreDeCajaCuentaLaDevolucionEnEfectivo) {
    Conexion db = conectar();
    guardar_ajustes_caja(db, AjustesCaja{true, false, false});
    ASSERT_TRUE(abrir_caja(db, "Caja 1", "ana", "100", peru(), "2026-05-05 08:00:00").ok());
    const Carrito carrito{item_carrito("Café", 2.5, 3), item_carrito("Té", 1.2, 5)};
    // The cart is 3 x 2.50 + 5 x 1.20 = 13.50, paid with 20.00 in cash, so 6.50 goes back as
    // change.
    const ResultadoCobro cobro = calcular_cobro(*centimos_de_total(total_carrito(carrito), 2),
                                                {{"Efectivo", "20", ""}}, medios_pago_por_defecto(), peru());
    ASSERT_TRUE(cobro.cobro);
    OpcionesVenta opciones;
    opciones.caja = "Caja 1";
    opciones.cobro = cobro.cobro;
    const VentaRegistrada venta =
        registrar_venta(db, carrito, TipoComprobante::Boleta, "ana", "2026-05-05", opciones);
    // The float of 10000 plus the 1350 sold, not the 2000 handed over, since the change left the
    // drawer.
    const Centimos sin_devolucion = lectura_x(db, "Caja 1").valor->efectivo_esperado;
    EXPECT_EQ(sin_devolucion, 10000 + 1350);

    // Two at 2.50, so 500 leaves the drawer. The note keeps the session it was paid from.
    const NotaCredito en_efectivo = registrar_devolucion(db, pedir(documento(db, venta.id), {2, 0}));
    EXPECT_TRUE(en_efectivo.efectivo);
    EXPECT_NE(en_efectivo.sesion_id, 0);
    // Refunded by card, so the expected cash below must drop by the 500 of the first return only.
    registrar_devolucion(db, pedir(documento(db, venta.id), {0, 1}, "Roto", "Tarjeta"));

    const ResultadoSesion<ReporteCaja> x = lectura_x(db, "Caja 1");
    ASSERT_TRUE(x.valor);
    EXPECT_EQ(x.valor->devoluciones_efectivo, 500);
    EXPECT_EQ(x.valor->efectivo_esperado, sin_devolucion - 500);

    // 100.00 + 13.50 - 5.00 = 108.50, the amount counted here, so the difference is zero.
    const ResultadoSesion<ReporteCaja> z =
        cerrar_caja(db, "Caja 1", "ana", {{"Efectivo", "108.50"}}, "", peru(), "2026-05-05 20:00:00");
    ASSERT_TRUE(z.ok()) << (z.fallo ? z.fallo->texto.toStdString() : "");
    EXPECT_EQ(z.valor->efectivo_esperado, 10850);
    EXPECT_EQ(z.valor->diferencia_efectivo, 0);
    // Once closed, a cash refund needs the till opened again.
    try {
        // One "Café" of the three is still out, so the request is valid in everything except the
        // closed session.
        registrar_devolucion(db, pedir(documento(db, venta.id), {1, 0}));
        ADD_FAILURE() << "la devolución se registró";
    } catch (const DevolucionRechazada& e) {
        EXPECT_TRUE(texto_error(e).contains("no tiene una sesión abierta")) << texto_error(e).toStdString();
    }
}

}  // namespace

// Runs each test of the fixture once per engine.
INSTANCIAR_EN_LOS_DOS_MOTORES(DevolucionEnMotor);
