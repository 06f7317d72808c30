// Voiding a whole document on both engines: what changes, what is refused with nothing changed,
// and two tills voiding the same document at once.
#include "sales/anulacion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <mutex>
#include <thread>

#include "apoyo/motores.h"
#include "sales/caja_sesion.h"
#include "sales/pagos.h"
#include "sales/venta.h"
#include "store/ajustes_caja.h"
#include "store/configuracion.h"
#include "store/errores.h"
#include "store/registro_operaciones.h"

namespace {

// Handed over explicitly both as the date of a sale and as the day of the void. A document sold on
// 2026-03-13 is therefore one day old.
const QString HOY = QStringLiteral("2026-03-14");  // the fake clock's day

// Base of the tests here. Each one starts with three users and two products in stock, and runs
// once per engine.
class AnulacionEnMotor : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        // The administrator (lowest id), a cashier allowed to void and one who is not.
        sql(
            Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES "
                "('jefa', 'x', 'Administrador', '{\"ventas\": true}'), "
                "('ana', 'x', 'Cajera', '{\"ventas\": true, \"anular\": true}'), "
                "('beto', 'x', 'Cajero', '{\"ventas\": true}')"));
        // Stock starts at 10 each. One document from vender() takes 2 and 3 units, leaving 8 and
        // 7.
        producto("Arroz", 2.5, 10);
        producto("Café", 4.2, 10);
    }
    // Sells the same cart each time, 2 × 2.50 + 3 × 4.20 = 17.60, as "ana" on a connection of its
    // own, and returns the document's number. Each call adds two rows to ventas.
    QString vender(TipoComprobante tipo, const QString& fecha = HOY) {
        Conexion db = conectar();
        return registrar_venta(db, {item_carrito("Arroz", 2.5, 2), item_carrito("Café", 4.2, 3)}, tipo, "ana",
                               fecha)
            .numero;
    }
    // Everything a void may change, as one text.
    QString foto() {
        // Comparing this text from before and after a refused void shows in one check that no line
        // was deleted, no stock came back, nothing was logged and no number was used up.
        return QStringLiteral("%1 lineas, stock %2, registro %3, serie %4")
            .arg(entero(Sql("SELECT COUNT(*) FROM ventas")))
            .arg(entero(Sql("SELECT SUM(stock) FROM productos")))
            .arg(entero(Sql("SELECT COUNT(*) FROM registro_operaciones")))
            .arg(entero(Sql("SELECT SUM(ultimo_numero) FROM numeracion_comprobantes")));
    }
};

TEST_P(AnulacionEnMotor, AnulaElDocumentoEnteroYSuNumeroNoVuelve) {
    const QString boleta = vender(TipoComprobante::Boleta);
    vender(TipoComprobante::Boleta);  // another document stays as it is
    // Two documents were sold: 10 − 2 × 2 = 6 and 10 − 2 × 3 = 4.
    EXPECT_EQ(stocks(), (std::vector<long long>{6, 4}));
    Conexion db = conectar();
    // The reason is typed with blanks around it on purpose; the log row checked further down must
    // hold it trimmed.
    const ResultadoAnulacion r = anular_comprobante(db, boleta, "  Cliente se arrepintió ", "ana", HOY);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.anulado->tipo, "BOLETA");
    // EXPECT_EQ compares doubles exactly, so the total must be the very double that 17.6 is
    // written as, not a sum slightly off it.
    EXPECT_EQ(r.anulado->total, 17.6);
    ASSERT_EQ(r.anulado->lineas.size(), 2u);
    // Only the voided document's units return: 6 + 2 and 4 + 3. The other receipt's stay sold.
    EXPECT_EQ(stocks(), (std::vector<long long>{8, 7}));
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas")), 2);
    {
        // The braces end the statement's life before the same connection is used to read the log.
        Sentencia quedan = db.preparar(Sql("SELECT COUNT(*) FROM ventas WHERE numero_comprobante = $1"));
        quedan.enlazar(1, boleta);
        ASSERT_TRUE(quedan.paso());
        EXPECT_EQ(quedan.entero(0), 0);
    }

    // Only the action is set in the filter and the first three criteria stay empty, so a second
    // void logged by mistake would show up in the count.
    const std::vector<FilaRegistro> filas = leer_registro(db, {{}, {}, {}, accion::ANULAR_COMPROBANTE});
    ASSERT_EQ(filas.size(), 1u);
    EXPECT_EQ(filas[0].usuario, "ana");
    EXPECT_EQ(filas[0].numero_comprobante, boleta);
    EXPECT_EQ(filas[0].motivo, QString::fromUtf8("Cliente se arrepintió"));
    // The document's lines are gone from ventas by now, so their content is read back from the
    // JSON kept in the log row.
    const QJsonArray lineas = QJsonDocument::fromJson(filas[0].valores.toUtf8()).object()["lineas"].toArray();
    ASSERT_EQ(lineas.size(), 2);
    EXPECT_EQ(lineas[1].toObject()["producto"].toString(), "Café");
    EXPECT_EQ(lineas[1].toObject()["cantidad"].toInteger(), 3);
    EXPECT_EQ(lineas[1].toObject()["total"].toDouble(), 12.6);
    EXPECT_EQ(lineas[1].toObject()["fecha"].toString(), HOY);

    // The next receipt takes the next number; the voided one is never given again.
    EXPECT_EQ(vender(TipoComprobante::Boleta), "B001-00000003");
}

struct CasoRechazo {
    const char* nombre;
    const char* usuario;
    const char* motivo;
    const char* numero;  // "" : the document sold in the test; "?" : none
    bool de_ayer;
    // Compared as the beginning of the message, so a row may hold just its opening words.
    const char* error;
};

TEST_P(AnulacionEnMotor, LosRechazosNoCambianNada) {
    // Each row breaks one rule and keeps the rest valid, so the message shows which check refused.
    // "beto" can sell but lacks "anular"; "ana" has it, yet is not the administrator.
    const CasoRechazo casos[] = {
        {"sin permiso", "beto", "error", "", false, "Anular comprobante no está habilitado"},
        {"motivo en blanco", "ana", "   ", "", false, "Escriba el motivo de la anulación."},
        {"comprobante inexistente", "ana", "error", "B001-00000099", false,
         "No se encontró el comprobante B001-00000099."},
        {"venta sin comprobante", "ana", "error", "?", false, "La venta seleccionada no tiene comprobante."},
        {"de un día anterior sin ser administrador", "ana", "error", "", true,
         "Solo el administrador puede anular un comprobante de un día anterior."},
    };
    for (const CasoRechazo& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Every case sells its own document, and the snapshot is taken after that sale, so the
        // sale does not count as a change.
        const QString numero = vender(TipoComprobante::Factura, caso.de_ayer ? "2026-03-13" : HOY);
        const QString antes = foto();
        Conexion db = conectar();
        // Picks what to void. "?" gives a null QString, as for a sale without a document. An empty
        // text has '\0' as its first character, so the test on *caso.numero fails and the number
        // just sold is used. Anything else is taken literally.
        const QString objetivo = QString::fromUtf8(caso.numero) == "?" ? QString()
                                 : *caso.numero                        ? QString::fromUtf8(caso.numero)
                                                                       : numero;
        const ResultadoAnulacion r = anular_comprobante(db, objetivo, QString::fromUtf8(caso.motivo),
                                                        QString::fromUtf8(caso.usuario), HOY);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.error.startsWith(QString::fromUtf8(caso.error))) << r.error.toStdString();
        EXPECT_EQ(foto(), antes);
    }
    // The administrator may void yesterday's; once voided, it is refused as such.
    const QString ayer = vender(TipoComprobante::Factura, "2026-03-13");
    Conexion db = conectar();
    // Her permisos list only "ventas", so it is the administrator role that lets her void, and
    // void an earlier day's document too.
    ASSERT_TRUE(anular_comprobante(db, ayer, "duplicado", "jefa", HOY).ok());
    const QString antes = foto();
    const ResultadoAnulacion otra = anular_comprobante(db, ayer, "otra vez", "jefa", HOY);
    // A voided document has no lines left, yet it must be told apart from a number that was never
    // issued, which gets "No se encontró el comprobante".
    EXPECT_EQ(otra.error, QStringLiteral("El comprobante %1 ya fue anulado.").arg(ayer));
    EXPECT_EQ(foto(), antes);
}

// Two tills void the same document at the same moment: one wins, the other is told it is voided,
// and stock and log change once.
TEST_P(AnulacionEnMotor, DosCajasAnulandoElMismoComprobanteUnaGana) {
    constexpr int RONDAS = 5;
    for (int ronda = 0; ronda < RONDAS; ++ronda) {
        SCOPED_TRACE(ronda);
        const QString numero = vender(TipoComprobante::Boleta);
        // Taken after the sale, so exactly one void must raise it by 2 and 3; two would raise it
        // by 4 and 6.
        const std::vector<long long> antes = stocks();
        Salida salida(2);
        std::mutex guarda;
        QStringList ganadores, errores, fallos;
        // Runs on each thread. The connection is opened before the wait, so the time it takes to
        // connect does not keep the two voids apart. Exceptions are caught here because one
        // leaving a std::thread ends the whole process.
        const auto caja = [&](const QString& usuario) {
            try {
                Conexion db = conectar();
                salida.llegar_y_esperar();
                const ResultadoAnulacion r = anular_comprobante(db, numero, "error de caja", usuario, HOY);
                // Guards the shared lists. It is taken after the void has returned; taken earlier,
                // it would put the two voids in line and there would be no race left to test.
                std::lock_guard<std::mutex> cerrojo(guarda);
                (r.ok() ? ganadores : errores) << (r.ok() ? usuario : r.error);
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> cerrojo(guarda);
                fallos << texto_error(e);
            }
        };
        std::thread una(caja, QStringLiteral("ana")), otra(caja, QStringLiteral("jefa"));
        una.join();
        otra.join();
        ASSERT_TRUE(fallos.isEmpty()) << fallos.join('\n').toStdString();
        ASSERT_EQ(ganadores.size(), 1);
        EXPECT_EQ(errores, QStringList{QStringLiteral("El comprobante %1 ya fue anulado.").arg(numero)});
        EXPECT_EQ(stocks(), (std::vector<long long>{antes[0] + 2, antes[1] + 3}));
    }
    // Counts the whole log: five rounds leave five rows, so neither the losing voids nor the sales
    // wrote one.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM registro_operaciones")), RONDAS);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas")), 0);
}

// A voided cash sale's money goes back to the customer out of the drawer: the till's figures expect
// that much less cash, a card payment changes no cash, and the sale itself stays counted as made.
TEST_P(AnulacionEnMotor, ElCierreDevuelveElEfectivoDeLaVentaAnulada) {
    Conexion db = conectar();
    AjustesCaja ajustes;
    ajustes.control_caja = true;
    guardar_ajustes_caja(db, ajustes);
    const FormatoMoneda peru = obtener_formato_moneda(QStringLiteral("Perú"));
    ASSERT_TRUE(abrir_caja(db, "Caja 1", "ana", "100", peru, HOY + " 08:00:00").ok());
    // The charge is worked out from 1760 céntimos, which must equal the cart's total; changing the
    // cart means changing this figure.
    const auto vender_con = [&](const std::vector<PagoIngresado>& pagos) {
        const Carrito carrito{item_carrito("Arroz", 2.5, 2), item_carrito("Café", 4.2, 3)};  // 17.60
        const ResultadoCobro cobro =
            calcular_cobro(1760, pagos, medios_pago_por_defecto(), peru);
        EXPECT_TRUE(cobro.cobro);
        OpcionesVenta opciones;
        opciones.caja = "Caja 1";
        opciones.cobro = cobro.cobro;
        return registrar_venta(db, carrito, TipoComprobante::Boleta, "ana", HOY, opciones).numero;
    };
    // 20.00 received and 2.40 given back leave 17.60 in the drawer, and that net amount is what
    // the void returns.
    const QString en_efectivo = vender_con({{"Efectivo", "20", ""}});
    const QString con_tarjeta = vender_con({{"Tarjeta", "17.60", ""}});
    const Centimos antes = lectura_x(db, "Caja 1").valor->efectivo_esperado;
    // The float of 100.00 plus the cash sale; the card sale adds nothing.
    EXPECT_EQ(antes, 10000 + 1760);

    ASSERT_TRUE(anular_comprobante(db, en_efectivo, "Error de cobro", "ana", HOY).ok());
    ASSERT_TRUE(anular_comprobante(db, con_tarjeta, "Error de cobro", "ana", HOY).ok());
    const ResultadoSesion<ReporteCaja> x = lectura_x(db, "Caja 1");
    ASSERT_TRUE(x.valor);
    // Both sales were voided, but only the cash one counts as money handed back.
    EXPECT_EQ(x.valor->devoluciones_efectivo, 1760);
    EXPECT_EQ(x.valor->efectivo_esperado, antes - 1760);
    EXPECT_EQ(x.valor->cantidad_ventas, 2);
}

TEST_P(AnulacionEnMotor, ElPdfAnuladoLlevaLaMarca) {
    const QString factura = vender(TipoComprobante::Factura);
    Conexion db = conectar();
    const ResultadoAnulacion r = anular_comprobante(db, factura, "RUC equivocado", "ana", HOY);
    ASSERT_TRUE(r.ok());
    // Built from the data the void returned, since the lines can no longer be read from ventas.
    const QString ruta = generar_pdf_anulado(*r.anulado);
    EXPECT_TRUE(ruta.endsWith("facturas/factura_" + factura + ".pdf")) << ruta.toStdString();
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // Skips only the reading of the text; the path has been checked by now.
    if (pdftotext.isEmpty()) GTEST_SKIP() << "pdftotext is not installed";
    QProcess proceso;
    // The final "-" sends the text to standard output, and the encoding asked for matches the
    // fromUtf8 that decodes it.
    proceso.start(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), ruta, QStringLiteral("-")});
    ASSERT_TRUE(proceso.waitForFinished(60'000));
    const QString texto = QString::fromUtf8(proceso.readAllStandardOutput());
    EXPECT_TRUE(texto.contains("FACTURA DE VENTA")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("ANULADO")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("Motivo: RUC equivocado")) << texto.toStdString();
    EXPECT_TRUE(texto.contains(factura)) << texto.toStdString();
    EXPECT_TRUE(texto.contains("Café")) << texto.toStdString();
}

// Parameterised tests run only once their suite is instantiated; this gives them their engines.
INSTANCIAR_EN_LOS_DOS_MOTORES(AnulacionEnMotor);

}  // namespace
