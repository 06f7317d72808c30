// The operations log window over a few real operations: a deleted line, a voided invoice and a
// failed login.
#include "admin/registro_operaciones_ventana.h"
#include "galeria.h"
#include "sales/anulacion.h"
#include "sales/venta.h"
#include "store/almacen.h"
#include "store/intentos_login.h"
#include "store/registro_operaciones.h"
#include "ui/sistema.h"

namespace {

// Registers two small sales, deletes the first and voids the second, then tries a login, so that
// the operations window has rows to show. The window's builder runs this before opening the log. A
// log that already holds a voided document is left as it is, so building the window again adds
// nothing.
void sembrar_registro() {
    Conexion db = abrir_almacen();
    if (db.entero(Sql("SELECT COUNT(*) FROM registro_operaciones WHERE accion = 'anular_comprobante'")) > 0) return;
    const QString hoy = sistema().ahora().date().toString(QStringLiteral("yyyy-MM-dd"));
    // Stays "Arroz" when the product table is empty.
    QString nombre = QStringLiteral("Arroz");
    {
        Sentencia s = db.preparar(Sql("SELECT nombre FROM productos ORDER BY id LIMIT 1"));
        if (s.paso()) nombre = s.qtexto(0);
    }
    const VentaRegistrada linea = registrar_venta(db, {item_carrito(nombre, 1200, 1)}, TipoComprobante::Ninguno,
                                                  USUARIO_CAJERO_GALERIA, hoy);
    // MAX(id) is the one-line sale just registered, so this must run before the invoice is added.
    eliminar_venta_por_id(db, db.entero(Sql("SELECT MAX(id) FROM ventas")), USUARIO_CAJERO_GALERIA);
    (void)linea;
    const VentaRegistrada factura = registrar_venta(db, {item_carrito(nombre, 1200, 2)}, TipoComprobante::Factura,
                                                   USUARIO_CAJERO_GALERIA, hoy);
    anular_comprobante(db, factura.numero, QStringLiteral("Cliente pagó con otra tarjeta"), USUARIO_ADMIN_GALERIA, hoy);
    comprobar_login(db, QStringLiteral("maria"), QStringLiteral("no se guarda"));
}

const bool registrado = registrar_ventana("ventana_registro", 84, [] {
    sembrar_registro();
    return ventana_registro_operaciones(USUARIO_ADMIN_GALERIA);
});

}  // namespace
