/*
 * Follows a till through its working day on both engines: it opens with a float, sells, takes cash
 * in and out, is read without closing, and is closed against a count. Typed amounts go in as text
 * and come back as whole céntimos, which the tests compare exactly. Sales, movements and closes
 * find their session through the till's name, so a session has to be opened before them when they
 * are meant to count in it. Refusals are checked by taking a snapshot of row counts and stock
 * before and after. Further tests put several threads on one store, each with its own connection,
 * and the last ones cover the stored settings and the till's configured name.
 */
#include "sales/caja_sesion.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <atomic>
#include <thread>

#include "apoyo/motores.h"
#include "sales/pagos.h"
#include "sales/venta.h"
#include "store/ajustes_caja.h"
#include "store/conexion_servidor.h"

namespace {

// Also the name caja_actual() gives on SQLite when no other has been set, which some expectations
// here rely on.
const QString CAJA1 = QStringLiteral("Caja 1");
const QString CAJA2 = QStringLiteral("Caja 2");
const QString HOY = QStringLiteral("2026-05-04");

FormatoMoneda peru() { return obtener_formato_moneda(QString::fromUtf8("Perú")); }

// Pads the second to two digits: momento(5) is "2026-05-04 10:00:05". Keep the argument between 0
// and 59, or the text is no longer a valid time.
QString momento(int segundo) {
    return QStringLiteral("2026-05-04 10:00:%1").arg(segundo, 2, 10, QLatin1Char('0'));
}

// Store with three products, an administrator and a cashier, plus helpers that open, sell and take
// snapshots. The helpers report a failed step themselves, so a test can use their result directly.
class CajaEnMotor : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the inserts would go on against a store that was not set up.
        if (HasFatalFailure()) return;
        producto("Arroz", 4.5, 100);
        // 0.1 and 0.2 have no exact binary form. Prices like these show whether totals are really
        // kept in céntimos.
        producto("Chicle", 0.1, 100);
        producto("Caramelo", 0.2, 100);
        // The administrator is the first user.
        sql(Sql(
            "INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ('jefa', 'h', 'Administrador', "
            "'{}'), ('ana', 'h', 'Cajero', '{}')"));
    }

    // Writes all three settings each time, so control(false, true) also turns the session control
    // off. The middle one is left off here.
    void control(bool activo, bool sin_stock = false) {
        Conexion db = conectar();
        guardar_ajustes_caja(db, AjustesCaja{activo, false, sin_stock});
    }

    // Opens as "ana" at second 0. If the opening is refused, the failure is recorded and an empty
    // session returned, so reading the result does not crash the test.
    SesionCaja abrir(Conexion& db, const QString& caja, const char* fondo) {
        auto r = abrir_caja(db, caja, "ana", QString::fromUtf8(fondo), peru(), momento(0));
        EXPECT_TRUE(r.ok()) << (r.fallo ? r.fallo->texto.toStdString() : "");
        return r.valor.value_or(SesionCaja{});
    }

    // A sale paid as the dialog's lines say (cash lines "Efectivo", others by name).
    VentaRegistrada vender(Conexion& db, const QString& caja, const Carrito& carrito,
                           const std::vector<PagoIngresado>& lineas, const QString& usuario = "ana") {
        // Turns the cart's double total into céntimos at two decimals: 0.1 + 0.2 becomes 30. The
        // charge must be made for this same figure or the sale is refused.
        const Centimos total = *centimos_de_total(total_carrito(carrito), 2);
        const ResultadoCobro cobro = calcular_cobro(total, lineas, medios_pago_por_defecto(), peru());
        EXPECT_TRUE(cobro.cobro) << (cobro.error ? cobro.error->texto.toStdString() : "");
        OpcionesVenta opciones;
        opciones.caja = caja;
        opciones.cobro = cobro.cobro;
        return registrar_venta(db, carrito, TipoComprobante::Boleta, usuario, HOY, opciones);
    }

    // Every row the till's tables and the sales hold: unchanged by a refusal.
    std::vector<long long> cuentas() {
        // The order matters to callers that index it: position 0 is ventas, the seven table counts
        // come first and the three stocks follow.
        std::vector<long long> n;
        for (const char* t : {"ventas", "ventas_cabecera", "pagos", "sesiones_caja", "movimientos_caja",
                              "cierres_caja", "numeracion_comprobantes"})
            n.push_back(entero(Sql((std::string("SELECT COUNT(*) FROM ") + t).c_str())));
        // A sale changes stock without adding product rows, so counting rows would miss it; the
        // values themselves are appended.
        for (long long s : stocks()) n.push_back(s);
        return n;
    }
};

Carrito carrito(std::initializer_list<std::tuple<const char*, double, qint64>> lineas) {
    Carrito c;
    for (const auto& [nombre, precio, cantidad] : lineas) c.push_back(item_carrito(nombre, precio, cantidad));
    return c;
}

// ---- the sale record ----

TEST_P(CajaEnMotor, SinControlCadaVentaEsUnRegistroYSusLineasLoSenalan) {
    // The control is off and no session exists, so both sales must go through without a payment.
    // One has a document with two lines, the other has no document and a single line.
    Conexion db = conectar();
    const VentaRegistrada boleta = registrar_venta(db, carrito({{"Arroz", 4.5, 2}, {"Chicle", 0.1, 3}}),
                                                   TipoComprobante::Boleta, "ana", HOY);
    const VentaRegistrada ninguno =
        registrar_venta(db, carrito({{"Arroz", 4.5, 1}}), TipoComprobante::Ninguno, "ana", HOY);

    // The described lines, number and stock, as before.
    EXPECT_EQ(boleta.numero, "B001-00000001");
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas WHERE numero_comprobante = 'B001-00000001'")), 2);
    // Arroz loses 2 and then 1, Chicle loses 3, and Caramelo is untouched.
    EXPECT_EQ(stocks(), (std::vector<long long>{97, 97, 100}));
    // One record each, which the lines point to.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas_cabecera")), 2);
    // The join goes through venta_id, so it counts lines that really point at the record rather
    // than lines that merely carry the same number.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas v JOIN ventas_cabecera c ON c.id = v.venta_id "
                         "WHERE c.numero_comprobante = 'B001-00000001'")),
              2);
    // Joins the columns of the first record into one text. COALESCE is needed because || with a
    // NULL would make the whole text NULL. The total is 2 × 450 + 3 × 10 = 930, and the final 0
    // stands for no session.
    EXPECT_EQ(
        texto(Sql(
            "SELECT tipo_comprobante || '|' || COALESCE(numero_comprobante, '-') || '|' || total || '|' || "
            "caja || '|' || usuario || '|' || COALESCE(sesion_id, 0) FROM ventas_cabecera ORDER BY id")),
        "BOLETA|B001-00000001|930|" + (motor() == Motor::SQLite ? CAJA1 : caja_actual()) + "|ana|0");
    EXPECT_EQ(boleta.total_centimos, 930);
    EXPECT_EQ(ninguno.total_centimos, 450);
    EXPECT_NE(boleta.id, ninguno.id);
    // Time with seconds, the date the lines carry, and a key of the till's own making.
    EXPECT_TRUE(QRegularExpression("^2026-05-04 \\d\\d:\\d\\d:\\d\\d$")
                    .match(texto(Sql("SELECT fecha_hora FROM ventas_cabecera ORDER BY id")))
                    .hasMatch());
    // Lowercase hexadecimal in groups of 8-4-4-4-12, without braces.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                    .match(boleta.clave)
                    .hasMatch());
    // No charge was passed with either sale, so there is nothing to record as paid.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM pagos")), 0);
}

TEST_P(CajaEnMotor, UnaVentaEnviadaDosVecesConLaMismaClaveSeGuardaUnaVez) {
    Conexion db = conectar();
    OpcionesVenta opciones;
    // Made once and used for both attempts, as when a sale is sent again because its answer was
    // lost.
    opciones.clave = nueva_clave_venta();
    registrar_venta(db, carrito({{"Arroz", 4.5, 1}}), TipoComprobante::Boleta, "ana", HOY, opciones);
    const auto antes = cuentas();
    EXPECT_ANY_THROW(
        registrar_venta(db, carrito({{"Arroz", 4.5, 1}}), TipoComprobante::Boleta, "ana", HOY, opciones));
    // The repeat must leave no trace at all: no row, no stock taken and no further document
    // number.
    EXPECT_EQ(cuentas(), antes);
}

// 0.1 + 0.2 is paid with 0.3 exactly, and the change of a split payment comes out of the cash.
TEST_P(CajaEnMotor, LosPagosSeGuardanConLaVentaEnCentimosExactos) {
    Conexion db = conectar();
    const Carrito dulces = carrito({{"Chicle", 0.1, 1}, {"Caramelo", 0.2, 1}});
    const VentaRegistrada exacta = vender(db, CAJA1, dulces, {{"Efectivo", "0.3", ""}});
    EXPECT_EQ(exacta.total_centimos, 30);
    // Arroz comes to 13.50. Yape covers 10.00, so cash owes 3.50; 5.00 is handed over and 1.50
    // goes back.
    const VentaRegistrada mixta =
        vender(db, CAJA1, carrito({{"Arroz", 4.5, 3}}), {{"Yape", "10", "op 123"}, {"Efectivo", "5", ""}});
    Sentencia pagos =
        db.preparar(Sql("SELECT venta_id, medio, efectivo, monto, recibido, vuelto, "
                        "COALESCE(referencia, '') FROM pagos ORDER BY id"));
    // Each payment row becomes one text, so a mismatch prints the complete row.
    QStringList filas;
    while (pagos.paso()) {
        QStringList f;
        for (int c = 0; c < 7; ++c) f << pagos.qtexto(c);
        filas << f.join('|');
    }
    // Columns after the sale's id: method, cash flag, amount, received, change and reference. The
    // amount is what the payment covers, so 500 received less 150 change is stored as 350.
    EXPECT_EQ(filas, (QStringList{QStringLiteral("%1|Efectivo|1|30|30|0|").arg(exacta.id),
                                  QStringLiteral("%1|Yape|0|1000|1000|0|op 123").arg(mixta.id),
                                  QStringLiteral("%1|Efectivo|1|350|500|150|").arg(mixta.id)}));
}

TEST_P(CajaEnMotor, UnCobroQueNoCuadraNoGuardaNada) {
    Conexion db = conectar();
    const auto antes = cuentas();
    OpcionesVenta opciones;
    // A Cobro made for another total (the cart changed after the dialog).
    opciones.cobro = cobro_exacto(100, medios_pago_por_defecto().front());
    EXPECT_THROW(
        registrar_venta(db, carrito({{"Arroz", 4.5, 1}}), TipoComprobante::Boleta, "ana", HOY, opciones),
        CobroRechazado);
    // Change out of a card.
    opciones.cobro = Cobro{450, {{"Tarjeta", false, 450, 500, 50, {}}}, 50};
    EXPECT_THROW(
        registrar_venta(db, carrito({{"Arroz", 4.5, 1}}), TipoComprobante::Boleta, "ana", HOY, opciones),
        CobroRechazado);
    EXPECT_EQ(cuentas(), antes);
}

// ---- the control on ----

TEST_P(CajaEnMotor, ConElControlVenderExigeSesionAbiertaEnEstaCajaYSuCobro) {
    // Goes through the conditions in turn: no session, a session on another till only, a session
    // here but no charge, and finally both in place.
    control(true);
    Conexion db = conectar();
    const auto antes = cuentas();
    // A try block instead of EXPECT_THROW, because the till carried by the exception and its text
    // are checked as well.
    try {
        vender(db, CAJA1, carrito({{"Arroz", 4.5, 1}}), {{"Efectivo", "5", ""}});
        ADD_FAILURE() << "sold without a session";
    } catch (const SinSesionAbierta& e) {
        EXPECT_EQ(e.caja, CAJA1);
        EXPECT_EQ(
            QString::fromUtf8(e.what()),
            QString::fromUtf8("La caja «Caja 1» no tiene una sesión abierta. Abra la caja para vender."));
    }
    // Another till's session does not count.
    abrir(db, CAJA2, "0");
    EXPECT_THROW(vender(db, CAJA1, carrito({{"Arroz", 4.5, 1}}), {{"Efectivo", "5", ""}}), SinSesionAbierta);
    const SesionCaja sesion = abrir(db, CAJA1, "0");
    const auto con_sesiones = cuentas();
    // The same sale without a charge is accepted while the control is off; with it on, an open
    // session is not enough.
    EXPECT_THROW(registrar_venta(db, carrito({{"Arroz", 4.5, 1}}), TipoComprobante::Boleta, "ana", HOY,
                                 OpcionesVenta{{}, CAJA1, {}, std::nullopt, ControlStock::PermitirNegativo}),
                 CobroRechazado);
    EXPECT_EQ(cuentas(), con_sesiones);
    EXPECT_EQ(vender(db, CAJA1, carrito({{"Arroz", 4.5, 1}}), {{"Efectivo", "5", ""}}).sesion_id, sesion.id);
    // The first snapshot dates from before every attempt. One line more in ventas means that only
    // the last sale was stored.
    EXPECT_EQ(antes[0] + 1, cuentas()[0]);
}

TEST_P(CajaEnMotor, NoVenderSinStockRechazaEnLaTransaccionNombrandoElProducto) {
    sql(Sql("UPDATE productos SET stock = 1 WHERE nombre = 'Arroz'"));
    Conexion db = conectar();
    control(false, true);
    const auto antes = cuentas();
    try {
        // Chicle comes first and has stock, so the refusal of Arroz must also undo whatever was
        // done for the line before it.
        registrar_venta(db, carrito({{"Chicle", 0.1, 1}, {"Arroz", 4.5, 2}}), TipoComprobante::Boleta, "ana",
                        HOY);
        ADD_FAILURE() << "sold below zero";
    } catch (const StockInsuficiente& e) {
        EXPECT_EQ(e.producto, "Arroz");
        EXPECT_EQ(e.disponible, 1);
    }
    EXPECT_EQ(cuentas(), antes);
    // Off: the described rule, stock may fall below zero.
    control(false, false);
    registrar_venta(db, carrito({{"Arroz", 4.5, 2}}), TipoComprobante::Boleta, "ana", HOY);
    // One in stock less two sold.
    EXPECT_EQ(stocks()[0], -1);
}

// ---- sessions ----

TEST_P(CajaEnMotor, UnaSesionAbiertaPorCajaYCadaCajaLaSuya) {
    Conexion db = conectar();
    const SesionCaja una = abrir(db, CAJA1, "100");
    EXPECT_EQ(una.fondo, 10000);
    const auto antes = cuentas();
    // Refused as a returned failure, not an exception, and the existing session keeps its float
    // and its id.
    const auto segunda = abrir_caja(db, CAJA1, "ana", "50", peru(), momento(1));
    ASSERT_TRUE(segunda.fallo);
    EXPECT_EQ(segunda.fallo->motivo, MotivoFalloCaja::SesionYaAbierta);
    EXPECT_EQ(
        segunda.fallo->texto,
        QString::fromUtf8("La caja «Caja 1» ya tiene una sesión abierta. Ciérrela antes de abrir otra."));
    EXPECT_EQ(cuentas(), antes);
    // The store itself refuses a second open row for a till, whoever writes it.
    EXPECT_ANY_THROW(
        sql(Sql("INSERT INTO sesiones_caja (caja, abierta, fondo, usuario_apertura, fecha_apertura) "
                "VALUES ('Caja 1', 'Caja 1', 0, 'x', 'x')")));
    const SesionCaja otra = abrir(db, CAJA2, "0");
    EXPECT_NE(otra.id, una.id);
    // Each till finds its own session even though both are open at once.
    EXPECT_EQ(sesion_abierta(db, CAJA1)->id, una.id);
    EXPECT_EQ(sesion_abierta(db, CAJA2)->id, otra.id);
}

TEST_P(CajaEnMotor, SinSesionNoHayMovimientoNiLecturaNiCierreYUnaCerradaNoCambia) {
    Conexion db = conectar();
    // Generic because the calls return results with different value types; they share fallo, and
    // only the reason matters here.
    const auto sin = [](const auto& r) { return r.fallo && r.fallo->motivo == MotivoFalloCaja::SinSesion; };
    EXPECT_TRUE(sin(cerrar_caja(db, CAJA1, "ana", {{"Efectivo", "0"}}, "", peru(), momento(1))));
    EXPECT_TRUE(sin(lectura_x(db, CAJA1)));
    EXPECT_TRUE(sin(
        registrar_movimiento(db, CAJA1, "ana", TipoMovimiento::Ingreso, "5", "cambio", peru(), momento(1))));

    const SesionCaja sesion = abrir(db, CAJA1, "10");
    // The note has blanks around it and must be stored as "bien".
    ASSERT_TRUE(cerrar_caja(db, CAJA1, "ana", {{"Efectivo", "10"}}, "  bien ", peru(), momento(2)).ok());
    const auto antes = cuentas();
    // Tried at second 3 with another count. The stored close must still show second 2, so a late
    // attempt cannot rewrite it.
    EXPECT_TRUE(sin(cerrar_caja(db, CAJA1, "ana", {{"Efectivo", "0"}}, "", peru(), momento(3))));
    EXPECT_TRUE(sin(
        registrar_movimiento(db, CAJA1, "ana", TipoMovimiento::Ingreso, "5", "cambio", peru(), momento(3))));
    EXPECT_EQ(cuentas(), antes);
    const SesionCaja cerrada = *leer_sesion(db, sesion.id);
    EXPECT_FALSE(cerrada.abierta);
    EXPECT_EQ(cerrada.usuario_cierre, "ana");
    EXPECT_EQ(cerrada.fecha_cierre, momento(2));
    EXPECT_EQ(cerrada.nota, "bien");
    EXPECT_EQ(cerrada.texto_z(), "Z-00000001");
    // An id with no session gives an empty result rather than an exception.
    EXPECT_FALSE(reporte_z(db, 999));
}

TEST_P(CajaEnMotor, LosCierresSeNumeranPorCajaSinHuecos) {
    Conexion db = conectar();
    QStringList numeros;
    // The tills alternate on purpose. With one counter shared by both, the first close of Caja 2
    // would come out as Z-00000002.
    for (const QString& caja : {CAJA1, CAJA2, CAJA1, CAJA1, CAJA2}) {
        abrir(db, caja, "0");
        // Closing inside the loop is required: the same till comes up again, and it could not open
        // over a session still open.
        const auto r = cerrar_caja(db, caja, "ana", {{"Efectivo", "0"}}, "", peru(), momento(5));
        ASSERT_TRUE(r.ok());
        numeros << caja + " " + r.valor->sesion.texto_z();
    }
    EXPECT_EQ(numeros, (QStringList{"Caja 1 Z-00000001", "Caja 2 Z-00000001", "Caja 1 Z-00000002",
                                    "Caja 1 Z-00000003", "Caja 2 Z-00000002"}));
    // Newest first and cut at the limit: of the three closes of Caja 1, numbers 3 and 2 come back.
    const std::vector<SesionCaja> ultimas = ultimas_sesiones(db, CAJA1, 2);
    ASSERT_EQ(ultimas.size(), 2u);
    EXPECT_EQ(ultimas[0].numero_z, 3);
    EXPECT_EQ(ultimas[1].numero_z, 2);
    // An empty till name means all tills, so the five sessions are returned.
    EXPECT_EQ(ultimas_sesiones(db, {}, 10).size(), 5u);
}

// ---- the close's arithmetic ----

struct VentaCaso {
    std::vector<std::tuple<const char*, double, qint64>> lineas;
    std::vector<PagoIngresado> pagos;
    const char* usuario = "ana";
};
// One working session with its expected close. Inputs are texts as a user would type them; the
// expected figures are céntimos.
struct CasoCierre {
    const char* nombre;
    const char* fondo;
    std::vector<VentaCaso> ventas;
    // Amounts are typed as positive numbers, and the type decides whether they add to the drawer
    // or take from it.
    std::vector<std::pair<TipoMovimiento, const char*>> movimientos;
    std::vector<ConteoMedio> conteo;
    // Expected
    Centimos total_ventas, efectivo_esperado, diferencia_efectivo;
    std::vector<std::tuple<const char*, Centimos, Centimos>> otros;  // method, expected, counted
};

// Adds nothing to the fixture. It gives the test below a suite of its own, which is why it also
// needs its own instantiation at the end.
class CierreEnMotor : public CajaEnMotor {};

// The cases run one after another on the same till and store, so each must end with its session
// closed before the next can open. Stock is not refilled, but the 100 units of each product are
// far more than all cases sell together.
TEST_P(CierreEnMotor, EsperadoContadoYDiferencia) {
    for (const CasoCierre& caso : std::vector<CasoCierre>{
             {"solo_fondo", "150.50", {}, {}, {{"Efectivo", "150.50"}}, 0, 15050, 0, {}},
             // 0.1 + 0.2 paid with 1.00: 0.70 back; three times over, no binary noise.
             {"decimales_exactos",
              "0",
              {{{{"Chicle", 0.1, 1}, {"Caramelo", 0.2, 1}}, {{"Efectivo", "1", ""}}},
               {{{"Chicle", 0.1, 1}, {"Caramelo", 0.2, 1}}, {{"Efectivo", "1.00", ""}}},
               {{{"Chicle", 0.1, 1}, {"Caramelo", 0.2, 1}}, {{"Efectivo", "0.30", ""}}}},
              {},
              {{"Efectivo", "0.90"}},
              90,
              90,
              0,
              {}},
             // Float + cash received − change + ingresos − retiros; cards and Yape apart.
             {"dia_mezclado",
              "100",
              {{{{"Arroz", 4.5, 3}}, {{"Efectivo", "20", ""}}},           // 13.50, change 6.50
               {{{"Arroz", 4.5, 2}}, {{"Tarjeta", "9", "v-1"}}, "jefa"},  // 9.00
               {{{"Arroz", 4.5, 5}},
                {{"Yape", "10", ""}, {"Efectivo", "15", ""}},
                "jefa"}},  // 22.50, change 2.50
              {{TipoMovimiento::Ingreso, "30"}, {TipoMovimiento::Retiro, "45.25"}},
              {{"Efectivo", "110"}, {"Tarjeta", "9"}, {"Yape", "9.50"}},
              4500,
              // 100 + 35 − 9 + 30 − 45.25 = 110.75
              11075,
              -75,
              {{"Tarjeta", 900, 900}, {"Yape", 1000, 950}}},
             // A method left out of the count counts as expected.
             {"sin_contar_tarjeta",
              "0",
              {{{{"Arroz", 4.5, 1}}, {{"Tarjeta", "4.50", ""}}}},
              {},
              {{"Efectivo", "1"}},
              450,
              0,
              100,
              {{"Tarjeta", 450, 450}}},
         }) {
        SCOPED_TRACE(caso.nombre);
        Conexion db = conectar();
        const SesionCaja sesion = abrir(db, CAJA1, caso.fondo);
        for (const VentaCaso& v : caso.ventas) {
            Carrito c;
            for (const auto& [n, p, q] : v.lineas) c.push_back(item_carrito(n, p, q));
            vender(db, CAJA1, c, v.pagos, v.usuario);
        }
        for (const auto& [tipo, monto] : caso.movimientos) {
            ASSERT_TRUE(
                registrar_movimiento(db, CAJA1, "ana", tipo, monto, "motivo", peru(), momento(3)).ok());
        }
        // The X reading now has the same figures, and stores nothing.
        const auto antes = cuentas();
        // Taken between two snapshots because reading must not store anything. Closing afterwards
        // must then find the same expected cash.
        const auto x = lectura_x(db, CAJA1);
        ASSERT_TRUE(x.ok());
        EXPECT_EQ(cuentas(), antes);
        EXPECT_FALSE(x.valor->cierre);
        EXPECT_EQ(x.valor->efectivo_esperado, caso.efectivo_esperado);
        // Nobody has counted the drawer yet, so the value is absent, which is not the same as a
        // count of zero.
        EXPECT_FALSE(x.valor->efectivo_contado);

        const auto z = cerrar_caja(db, CAJA1, "jefa", caso.conteo, "", peru(), momento(9));
        ASSERT_TRUE(z.ok()) << z.fallo->texto.toStdString();
        // What the close returned and what it stored read the same.
        for (const ReporteCaja& r : {*z.valor, *reporte_z(db, sesion.id)}) {
            EXPECT_TRUE(r.cierre);
            EXPECT_EQ(r.cantidad_ventas, static_cast<qint64>(caso.ventas.size()));
            EXPECT_EQ(r.total_ventas, caso.total_ventas);
            EXPECT_EQ(r.medio_caja, "Efectivo");
            EXPECT_EQ(r.efectivo_esperado, caso.efectivo_esperado);
            EXPECT_EQ(r.diferencia_efectivo, caso.diferencia_efectivo);
            // Checks the count without a column of its own in the table: for the mixed day 11075 −
            // 75 = 11000, the 110 that was typed.
            EXPECT_EQ(r.efectivo_contado, caso.efectivo_esperado + caso.diferencia_efectivo);
            // Starts from the cash difference and adds those of the other methods. For the mixed
            // day: −75 + 0 + (950 − 1000) = −125.
            Centimos diferencias = caso.diferencia_efectivo;
            for (const auto& [medio, esperado, contado] : caso.otros) {
                const auto f = std::find_if(r.medios.begin(), r.medios.end(),
                                            [&](const FilaMedioCaja& m) { return m.medio == medio; });
                // Fatal on purpose, as the next lines read through the iterator.
                ASSERT_NE(f, r.medios.end()) << medio;
                EXPECT_EQ(f->esperado, esperado) << medio;
                EXPECT_EQ(f->contado, contado) << medio;
                diferencias += contado - esperado;
            }
            EXPECT_EQ(r.diferencia_total, diferencias);
            // The split by seller must account for every sale. On the mixed day "ana" sells 13.50
            // and "jefa" 9.00 + 22.50, together 45.00.
            Centimos por_usuario = 0;
            for (const FilaUsuarioCaja& u : r.usuarios) por_usuario += u.total;
            EXPECT_EQ(por_usuario, caso.total_ventas);
            EXPECT_EQ(r.movimientos.size(), caso.movimientos.size());
        }
        // Every method of the list has its row, the untouched ones at zero.
        EXPECT_EQ(
            entero(Sql(
                "SELECT COUNT(*) FROM cierres_caja WHERE sesion_id = (SELECT MAX(id) FROM sesiones_caja)")),
            5);
    }
}

TEST_P(CajaEnMotor, UnRetiroMayorQueElEfectivoLoConfirmaSoloElAdministrador) {
    Conexion db = conectar();
    abrir(db, CAJA1, "20");
    vender(db, CAJA1, carrito({{"Arroz", 4.5, 2}}),
           {{"Efectivo", "10", ""}});  // 9.00 in: 29.00 in the drawer
    const auto antes = cuentas();
    // One céntimo above what the drawer should hold, the smallest amount that needs confirming.
    const auto r =
        registrar_movimiento(db, CAJA1, "ana", TipoMovimiento::Retiro, "29.01", "banco", peru(), momento(4));
    ASSERT_TRUE(r.fallo);
    EXPECT_EQ(r.fallo->motivo, MotivoFalloCaja::SuperaEfectivo);
    EXPECT_EQ(r.fallo->efectivo_en_caja, 2900);
    EXPECT_EQ(r.fallo->texto,
              QString::fromUtf8("El retiro de S/ 29.01 es mayor que el efectivo que debería haber en "
                                "la caja (S/ 29.00). Solo el administrador puede confirmarlo."));
    // The last argument names who authorises. With a cashier there, the reason changes from
    // SuperaEfectivo to SinPermiso, so a caller can tell "ask someone" from "this person may not".
    const auto cajera = registrar_movimiento(db, CAJA1, "ana", TipoMovimiento::Retiro, "29.01", "banco",
                                             peru(), momento(4), "ana");
    ASSERT_TRUE(cajera.fallo);
    EXPECT_EQ(cajera.fallo->motivo, MotivoFalloCaja::SinPermiso);
    EXPECT_EQ(cuentas(), antes);
    // All of it may go without asking; the administrator lets more go, and is recorded.
    EXPECT_TRUE(
        registrar_movimiento(db, CAJA1, "ana", TipoMovimiento::Retiro, "29", "banco", peru(), momento(4))
            .ok());
    // The drawer is expected to be empty by now, so even 1.00 exceeds it. "ana" still makes the
    // movement; "jefa" is recorded only as the one who allowed it.
    const auto jefa = registrar_movimiento(db, CAJA1, "ana", TipoMovimiento::Retiro, "1", "banco", peru(),
                                           momento(5), "jefa");
    ASSERT_TRUE(jefa.ok());
    EXPECT_EQ(jefa.valor->autorizado_por, "jefa");
    // 2000 + 900 − 2900 − 100 = −100: an authorised withdrawal may take the expected cash below
    // zero.
    EXPECT_EQ(lectura_x(db, CAJA1).valor->efectivo_esperado, -100);
}

// ---- bad input: a named field, nothing stored ----

struct CasoEntrada {
    const char* nombre;
    int operacion;  // 0 open, 1 movement, 2 close
    const char* valor;
    // Used only by movements; openings and closes ignore it.
    const char* motivo;
    // The field's label exactly as the message shows it. For a count it includes the method, as in
    // "Contado (Efectivo)".
    const char* campo;
};

// The same fixture under another suite name.
class EntradaInvalida : public CajaEnMotor {};

TEST_P(EntradaInvalida, SeRechazaNombrandoElCampoYNoGuardaNada) {
    for (const CasoEntrada& c : std::vector<CasoEntrada>{
             {"fondo_texto", 0, "cien", "", "Fondo inicial"},
             {"fondo_negativo", 0, "-10", "", "Fondo inicial"},
             {"fondo_desmedido", 0, "99999999999999", "", "Fondo inicial"},
             {"fondo_vacio", 0, "", "", "Fondo inicial"},
             {"movimiento_texto", 1, "diez", "cambio", "Monto"},
             {"movimiento_cero", 1, "0", "cambio", "Monto"},
             {"movimiento_negativo", 1, "-1", "cambio", "Monto"},
             {"movimiento_sin_motivo", 1, "5", "   ", "Motivo"},
             {"conteo_texto", 2, "mucho", "", "Contado (Efectivo)"},
             {"conteo_desmedido", 2, "1e30", "", "Contado (Efectivo)"},
             {"conteo_negativo", 2, "-3", "", "Contado (Efectivo)"},
         }) {
        SCOPED_TRACE(c.nombre);
        Conexion db = conectar();
        // Movements and closes need a session to get as far as the amount. It is opened once and
        // stays open, because every later case on this till is refused.
        if (c.operacion > 0 && !sesion_abierta(db, CAJA1)) abrir(db, CAJA1, "10");
        const auto antes = cuentas();
        std::optional<FalloCaja> fallo;
        const QString valor = QString::fromUtf8(c.valor);
        if (c.operacion == 0) {
            // A till with no session, so only the float can be wrong.
            fallo = abrir_caja(db, CAJA2, "ana", valor, peru(), momento(1)).fallo;
        } else if (c.operacion == 1) {
            fallo = registrar_movimiento(db, CAJA1, "ana", TipoMovimiento::Ingreso, valor,
                                         QString::fromUtf8(c.motivo), peru(), momento(1))
                        .fallo;
        } else {
            fallo = cerrar_caja(db, CAJA1, "ana", {{"Efectivo", valor}}, "", peru(), momento(1)).fallo;
        }
        ASSERT_TRUE(fallo);
        EXPECT_EQ(fallo->motivo, MotivoFalloCaja::CampoInvalido);
        EXPECT_EQ(fallo->campo, QString::fromUtf8(c.campo));
        // The message must also show the label between « », not just carry it in its own field.
        EXPECT_TRUE(fallo->texto.contains(QString::fromUtf8("«%1»").arg(QString::fromUtf8(c.campo))))
            << fallo->texto.toStdString();
        EXPECT_EQ(cuentas(), antes);
    }
    // The close also needs the drawer counted.
    Conexion db = conectar();
    // Runs on the session the loop left open. Counting only the card does not do: a method left
    // out is taken as expected, but the cash drawer is the exception.
    const auto sin_efectivo = cerrar_caja(db, CAJA1, "ana", {{"Tarjeta", "0"}}, "", peru(), momento(1));
    ASSERT_TRUE(sin_efectivo.fallo);
    EXPECT_EQ(sin_efectivo.fallo->campo, "Contado (Efectivo)");
    // A refused close leaves the session open, so the count can be corrected and tried again.
    EXPECT_TRUE(sesion_abierta(db, CAJA1));
}

// ---- two tills at once ----

// Two tills of one store sell and close at the same moment, each on its own connection: every
// sale lands in its own till's session and each close adds up to exactly its sales.
TEST_P(CajaEnMotor, DosCajasVendenYCierranALaVezSinMezclarse) {
    constexpr int VENTAS = 25;
    // Atomic because both threads may add to it.
    std::atomic<int> fallos{0};
    // Two meeting points: one before opening, and one that holds each till until the other has
    // sold everything, so that the closes coincide as well.
    Salida salida(2), antes_del_cierre(2);
    // Sized beforehand with one place per thread. Each thread writes only its own and the main one
    // reads after join, so no lock is needed.
    std::vector<std::optional<ReporteCaja>> cierres(2);
    const auto caja = [&](int i) {
        try {
            const QString nombre = i == 0 ? CAJA1 : CAJA2;
            Conexion db = conectar();
            salida.llegar_y_esperar();
            if (!abrir_caja(db, nombre, "ana", "10", peru(), momento(0)).ok()) ++fallos;
            for (int v = 0; v < VENTAS; ++v) {
                // The carts differ by till, 0.30 on Caja 1 and 0.40 on Caja 2. A sale that landed
                // in the wrong session would therefore upset the totals and not only the counts.
                const Carrito c = carrito({{"Chicle", 0.1, 1 + i}, {"Caramelo", 0.2, 1}});
                const Centimos total = *centimos_de_total(total_carrito(c), 2);
                OpcionesVenta o;
                o.caja = nombre;
                o.cobro =
                    calcular_cobro(total, {{"Efectivo", "1", ""}}, medios_pago_por_defecto(), peru()).cobro;
                registrar_venta(db, c, TipoComprobante::Boleta, "ana", HOY, o);
            }
            antes_del_cierre.llegar_y_esperar();
            // Counting zero makes the difference equal to minus everything expected, which is
            // checked below.
            auto z = cerrar_caja(db, nombre, "ana", {{"Efectivo", "0"}}, "", peru(), momento(30));
            if (!z.ok()) ++fallos;
            cierres[static_cast<size_t>(i)] = z.valor;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            ++fallos;
        }
    };
    // Set before the threads start, so every sale is made under the control and needs its till's
    // session.
    control(true);
    std::thread a(caja, 0), b(caja, 1);
    a.join();
    b.join();
    ASSERT_EQ(fallos.load(), 0);
    for (int i = 0; i < 2; ++i) {
        const ReporteCaja& z = *cierres[static_cast<size_t>(i)];
        const Centimos por_venta = i == 0 ? 30 : 40;
        EXPECT_EQ(z.cantidad_ventas, VENTAS);
        EXPECT_EQ(z.total_ventas, VENTAS * por_venta);
        // Float plus net cash: 1000 + 25 × 30 = 1750 for Caja 1 and 1000 + 25 × 40 = 2000 for Caja
        // 2. The 1.00 handed over each time counts less its change.
        EXPECT_EQ(z.efectivo_esperado, 1000 + VENTAS * por_venta);
        EXPECT_EQ(z.diferencia_efectivo, -(1000 + VENTAS * por_venta));
        // Both are number 1, since closes are numbered per till even when they happen together.
        EXPECT_EQ(z.sesion.numero_z, 1);
    }
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas_cabecera WHERE sesion_id IS NULL")), 0);
    // Unlike closes, receipts share one series between the tills: 50 sales must end exactly at 50,
    // with no number lost or given twice.
    EXPECT_EQ(entero(Sql("SELECT MAX(ultimo_numero) FROM numeracion_comprobantes")), 2 * VENTAS);
}

TEST_P(CajaEnMotor, DosConexionesAbriendoLaMismaCajaDejanUnaSesion) {
    std::atomic<int> abiertas{0}, rechazadas{0};
    Salida salida(4);
    // The three that lose must get an ordinary refusal. A database error raised by the clash would
    // reach the catch and fail the test.
    const auto abrir_una = [&] {
        try {
            Conexion db = conectar();
            salida.llegar_y_esperar();
            const auto r = abrir_caja(db, CAJA1, "ana", "0", peru(), momento(0));
            if (r.ok()) ++abiertas;
            if (r.fallo && r.fallo->motivo == MotivoFalloCaja::SesionYaAbierta) ++rechazadas;
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    };
    std::vector<std::thread> hilos;
    for (int i = 0; i < 4; ++i) hilos.emplace_back(abrir_una);
    for (std::thread& h : hilos) h.join();
    EXPECT_EQ(abiertas.load(), 1);
    // Together with the single opening this accounts for all four threads, so none ended with some
    // other result.
    EXPECT_EQ(rechazadas.load(), 3);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM sesiones_caja")), 1);
}

// ---- settings and the till's name ----

TEST_P(CajaEnMotor, LosAjustesAusentesLeenApagadosYSeGuardan) {
    Conexion db = conectar();
    // Nothing has been saved yet, so the defaults must come back instead of an error.
    EXPECT_EQ(cargar_ajustes_caja(db), AjustesCaja{});
    EXPECT_EQ(cargar_medios_pago(db), medios_pago_por_defecto());
    const AjustesCaja todo{true, true, true};
    guardar_ajustes_caja(db, todo);
    EXPECT_EQ(cargar_ajustes_caja(db), todo);
    // Turns off two settings that were on, which shows that false is written too and does not
    // leave the earlier true in place.
    guardar_ajustes_caja(db, AjustesCaja{false, true, false});
    EXPECT_EQ(cargar_ajustes_caja(db), (AjustesCaja{false, true, false}));

    const std::vector<MedioPago> propios{{" Caja chica ", true}, {"Tarjeta", false}};
    // Here an empty optional means the list was accepted; a value is the reason for refusing it.
    EXPECT_EQ(guardar_medios_pago(db, propios), std::nullopt);
    EXPECT_EQ(cargar_medios_pago(db), (std::vector<MedioPago>{{"Caja chica", true}, {"Tarjeta", false}}));
    // In turn: no methods at all, a first method that is not cash, the same name in different
    // case, a blank name, and a name of 41 characters.
    for (const std::vector<MedioPago>& malo :
         std::vector<std::vector<MedioPago>>{{},
                                             {{"Tarjeta", false}, {"Efectivo", true}},
                                             {{"Efectivo", true}, {"EFECTIVO", false}},
                                             {{"Efectivo", true}, {"  ", false}},
                                             {{"Efectivo", true}, {QString(41, 'x'), false}}})
        EXPECT_TRUE(guardar_medios_pago(db, malo));
    // None of the refused lists replaced the one saved before.
    EXPECT_EQ(cargar_medios_pago(db).front().nombre, "Caja chica");
}

TEST_P(CajaEnMotor, LaCajaSeNombraEnSuArchivoDeConexion) {
    if (motor() == Motor::SQLite) {
        EXPECT_EQ(caja_actual(), CAJA1);
    }
    usar_caja("Mostrador");
    EXPECT_EQ(caja_actual(), "Mostrador");
    // An empty name drops the override. Left in place, "Mostrador" would carry over to later tests
    // in this process that expect the default till.
    usar_caja({});
    // The text after # must not become part of the name, nor the blanks before it.
    const ConfiguracionServidor conf = interpretar_configuracion_servidor(
        "host = 10.0.0.2\ndbname = tienda\ncaja = Caja 2  # la del fondo\n");
    EXPECT_EQ(conf.caja, CAJA2);
    // The till's name is the program's own setting and must stay out of the string used to
    // connect.
    EXPECT_EQ(conf.cadena_conexion().find("caja"), std::string::npos);
    EXPECT_THROW(interpretar_configuracion_servidor("host = h\ndbname = t\ncaja = " + QByteArray(41, 'x')),
                 ErrorConfiguracionServidor);
}

// Each suite needs its own line. The derived ones run only the tests written under their name and
// do not repeat those of CajaEnMotor.
INSTANCIAR_EN_LOS_DOS_MOTORES(CajaEnMotor);
INSTANCIAR_EN_LOS_DOS_MOTORES(CierreEnMotor);
INSTANCIAR_EN_LOS_DOS_MOTORES(EntradaInvalida);

}  // namespace
