// The till window with an open session: a float, two cash sales, cash put in and taken out, and
// the X reading on screen. After every other window, so each of them sees the control off and no
// session of its own.
#include <QTextStream>
#include <cstdlib>

#include "galeria.h"
#include "sales/caja_ventana.h"
#include "sales/pagos.h"
#include "sales/venta.h"
#include "store/ajustes_caja.h"
#include "store/almacen.h"
#include "ui/sistema.h"

namespace {

// The reading's "printed at" line at a fixed moment, so the picture is the same on every run.
class RelojFijo : public Sistema {
public:
    // Keeps a reference, so the wrapped system must outlive this object. Everything but the clock
    // is forwarded to it.
    explicit RelojFijo(Sistema& real) : real_(real) {}
    bool abrir_archivo(const QString& ruta) override { return real_.abrir_archivo(ruta); }
    bool abrir_web(const QString& direccion) override { return real_.abrir_web(direccion); }
    [[noreturn]] void terminar_proceso(int estado) override {
        // The forwarded call is not expected to come back; _Exit after it keeps the noreturn
        // promise even if it does.
        real_.terminar_proceso(estado);
        std::_Exit(estado);
    }
    QDateTime ahora() override { return QDateTime(QDate(2026, 3, 15), QTime(13, 20, 0)); }

private:
    Sistema& real_;
};

// Turns a failed till operation into an exception, which construir catches, so seeding stops at
// the first step that fails.
void exigir(bool ok, const std::optional<FalloCaja>& fallo) {
    if (!ok) throw std::runtime_error(fallo ? fallo->texto.toStdString() : "caja");
}

// The steps depend on their order: the session is opened before sales and movements are recorded
// in it. Amounts are text with a dot for thousands, so they rely on the stored country's format
// reading "40.000" as forty thousand. Cash ends at 40.000 + 4.360 + 4.980 + 20.000 - 8.500 =
// 60.840.
void sembrar_sesion() {
    Conexion db = abrir_almacen();
    guardar_ajustes_caja(db, AjustesCaja{true, false, false});
    const FormatoMoneda formato = obtener_formato_moneda(cargar_configuracion(db).pais);
    const QString caja = caja_actual();
    const auto apertura = abrir_caja(db, caja, USUARIO_CAJERO_GALERIA, QStringLiteral("40.000"), formato,
                                     QStringLiteral("2026-03-15 08:02:11"));
    exigir(apertura.ok(), apertura.fallo);
    // Each cart goes with the cash handed over: 4 x 1.090 = 4.360 paid with 5.000 gives 640
    // change, and 2 x 2.490 = 4.980 paid with 10.000 gives 5.020.
    const std::pair<Carrito, const char*> ventas[] = {
        {{item_carrito(QStringLiteral("Leche entera 1 L"), 1090, 4)}, "5.000"},
        {{item_carrito(QStringLiteral("Aceite de maravilla 1 L"), 2490, 2)}, "10.000"},
    };
    int minuto = 10;
    for (const auto& [carrito, recibido] : ventas) {
        const Centimos total = *centimos_de_total(total_carrito(carrito), formato.decimales);
        const ResultadoCobro cobro = calcular_cobro(
            total, {{QStringLiteral("Efectivo"), QString::fromLatin1(recibido), {}}}, medios_pago_por_defecto(),
            formato);
        if (!cobro.cobro) throw std::runtime_error("cobro");
        OpcionesVenta opciones;
        opciones.cobro = cobro.cobro;
        // The minutes are 10 and then 35, so the sales fall at 09:10 and 09:35, between the
        // opening and the first cash movement.
        opciones.fecha_hora = QStringLiteral("2026-03-15 09:%1:00").arg(minuto);
        minuto += 25;
        registrar_venta(db, carrito, TipoComprobante::Ninguno, USUARIO_CAJERO_GALERIA, QStringLiteral("2026-03-15"),
                        opciones);
    }
    const auto ingreso =
        registrar_movimiento(db, caja, USUARIO_CAJERO_GALERIA, TipoMovimiento::Ingreso, QStringLiteral("20.000"),
                             QStringLiteral("Sencillo del banco"), formato, QStringLiteral("2026-03-15 10:15:00"));
    exigir(ingreso.ok(), ingreso.fallo);
    const auto retiro =
        registrar_movimiento(db, caja, USUARIO_CAJERO_GALERIA, TipoMovimiento::Retiro, QStringLiteral("8.500"),
                             QStringLiteral("Pago al repartidor del pan"), formato,
                             QStringLiteral("2026-03-15 12:40:00"));
    exigir(retiro.ok(), retiro.fallo);
}

QWidget* construir() {
    Sistema& real = sistema();
    // The clock lives on this stack frame, so the real system has to be put back on both ways out;
    // otherwise the global one would point to a destroyed object.
    RelojFijo reloj(real);
    try {
        sembrar_sesion();
        establecer_sistema(&reloj);
        auto* ventana = new VentanaCaja(USUARIO_CAJERO_GALERIA, false);
        // The reading is taken while the fixed clock is installed, so it carries 13:20, later than
        // the last movement at 12:40.
        ventana->lectura_x();
        establecer_sistema(&real);
        return ventana;
    } catch (const std::exception& e) {
        establecer_sistema(&real);
        QTextStream(stderr) << "ventana_caja: " << e.what() << "\n";
        return nullptr;
    }
}

// Comes after the reports window at 95, whose builder closes the session it opens on this same
// till.
const bool registrado = registrar_ventana(QStringLiteral("ventana_caja"), 96, construir);

}  // namespace
