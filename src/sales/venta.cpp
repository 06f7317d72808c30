#include "sales/venta.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>
#include <cmath>
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "sales/caja_sesion.h"
#include "sales/devoluciones.h"
#include "store/ajustes_caja.h"
#include "store/configuracion.h"
#include "store/errores.h"
#include "store/numeros.h"
#include "store/registro_operaciones.h"

namespace {

struct Serie {
    const char* clave;
    const char* inicial;
};

Serie serie_de(TipoComprobante tipo) {
    return tipo == TipoComprobante::Boleta ? Serie{"boleta", "B001"} : Serie{"factura", "F001"};
}

bool solo_digitos_ascii(const QString& texto) {
    for (QChar c : texto)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// A whole positive number too long for 64 bits: still a quantity, just more than any stock.
bool positivo_desmedido(const QString& texto) {
    static const QRegularExpression forma(QStringLiteral("^\\+?[0-9]+$"));
    return forma.match(texto.trimmed()).hasMatch();
}

}  // namespace

std::optional<TipoComprobante> tipo_desde_texto(const QString& texto) {
    if (texto == QStringLiteral("Ninguno")) return TipoComprobante::Ninguno;
    if (texto == QStringLiteral("Boleta")) return TipoComprobante::Boleta;
    if (texto == QStringLiteral("Factura")) return TipoComprobante::Factura;
    return std::nullopt;
}

QString tipo_almacenado(TipoComprobante tipo) {
    switch (tipo) {
        case TipoComprobante::Boleta:
            return QStringLiteral("BOLETA");
        case TipoComprobante::Factura:
            return QStringLiteral("FACTURA");
        case TipoComprobante::Ninguno:
            break;
    }
    return QStringLiteral("NINGUNO");
}

std::optional<Aviso> leer_cantidad(const QString& cantidad_texto, CantidadLeida& cantidad) {
    const std::optional<qint64> valor = leer_entero(cantidad_texto);
    cantidad.desmedida = !valor && positivo_desmedido(cantidad_texto);
    if (!cantidad.desmedida && (!valor || *valor <= 0))
        return Aviso{Aviso::Tipo::Error, QStringLiteral("Error"), QStringLiteral("Cantidad inválida")};
    cantidad.valor = valor.value_or(0);
    return std::nullopt;
}

std::optional<Aviso> comprobar_stock(const Carrito& carrito, const QString& producto,
                                     const CantidadLeida& cantidad, qint64 stock) {
    // Wide arithmetic: a huge typed quantity must be refused, not wrap around.
    __int128 en_carrito = 0;
    for (const ItemCarrito& item : carrito)
        if (item.producto == producto) en_carrito += item.cantidad;
    if (cantidad.desmedida || en_carrito + cantidad.valor > stock)
        return Aviso{Aviso::Tipo::Error, QStringLiteral("Stock insuficiente"),
                     QStringLiteral("Stock disponible: %1").arg(stock)};
    return std::nullopt;
}

ItemCarrito item_carrito(const QString& producto, double precio, qint64 cantidad) {
    return {producto, precio, cantidad, importe(precio, cantidad)};
}

ResultadoAgregar preparar_item_carrito(const Carrito& carrito, const QString& producto,
                                       const QString& cantidad_texto) {
    if (producto.isEmpty() || cantidad_texto.isEmpty())
        return {std::nullopt, Aviso{Aviso::Tipo::Advertencia, QStringLiteral("Error"),
                                    QStringLiteral("Seleccione producto y cantidad")}};
    CantidadLeida cantidad;
    if (auto aviso = leer_cantidad(cantidad_texto, cantidad)) return {std::nullopt, aviso};

    Conexion db = abrir_almacen();
    Sentencia consulta = db.preparar(Sql("SELECT precio, stock FROM productos WHERE nombre = $1 LIMIT 1"));
    consulta.enlazar(1, producto);
    if (!consulta.paso())
        return {std::nullopt,
                Aviso{Aviso::Tipo::Error, QStringLiteral("Error"), QStringLiteral("Producto no existe")}};
    const double precio = consulta.real(0);
    const qint64 stock = consulta.entero(1);
    if (auto aviso = comprobar_stock(carrito, producto, cantidad, stock)) return {std::nullopt, aviso};
    return {item_carrito(producto, precio, cantidad.valor), std::nullopt};
}

bool existe_producto_exacto(const QString& nombre) {
    Conexion db = abrir_almacen();
    Sentencia consulta = db.preparar(Sql("SELECT 1 FROM productos WHERE nombre = $1 LIMIT 1"));
    consulta.enlazar(1, nombre);
    return consulta.paso();
}

QStringList cargar_nombres_productos() {
    Conexion db = abrir_almacen();
    // The whole catalogue: read in batches on the server.
    Transaccion lectura(db, Transaccion::Modo::Lectura);
    Sentencia consulta = db.preparar_por_lotes(Sql("SELECT nombre FROM productos ORDER BY nombre ASC"));
    QStringList nombres;
    while (consulta.paso()) nombres << consulta.qtexto(0);
    return nombres;
}

ListaProductos preparar_lista_productos(const QStringList& nombres) {
    ListaProductos lista{nombres, {}};
    lista.minusculas.reserve(nombres.size());
    for (const QString& nombre : nombres) lista.minusculas << nombre.toLower();
    return lista;
}

QStringList filtrar_productos(const ListaProductos& lista, const QString& texto) {
    const QString prefijo = texto.toLower();
    if (prefijo.isEmpty()) return lista.nombres;
    QStringList coincidencias;
    for (qsizetype i = 0; i < lista.nombres.size(); ++i)
        if (lista.minusculas[i].startsWith(prefijo)) coincidencias << lista.nombres[i];
    return coincidencias;
}

std::optional<Aviso> validar_datos_cliente(TipoComprobante tipo, const QString& nombre, const QString& ruc,
                                           const QString& direccion) {
    if (tipo != TipoComprobante::Factura) return std::nullopt;
    if (nombre.isEmpty() || ruc.isEmpty() || direccion.isEmpty())
        return Aviso{
            Aviso::Tipo::Advertencia, QStringLiteral("Datos incompletos"),
            QStringLiteral("Para emitir una FACTURA debe completar:\n\n- Nombre o Razón Social\n- RUC\n- "
                           "Dirección")};
    if (ruc.size() != 11 || !solo_digitos_ascii(ruc))
        return Aviso{Aviso::Tipo::Advertencia, QStringLiteral("RUC inválido"),
                     QStringLiteral("El RUC debe tener 11 dígitos numéricos.")};
    return std::nullopt;
}

void comprobar_numero_para_archivo(const QString& numero) {
    const bool apto = !numero.isEmpty() && std::all_of(numero.begin(), numero.end(), [](QChar c) {
        return c.isLetter() || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
    });
    if (!apto)
        throw std::runtime_error(
            QStringLiteral("El número de comprobante «%1» no sirve como nombre de archivo: la serie solo "
                           "puede tener letras, números y guiones.")
                .arg(numero)
                .toStdString());
}

QString formatear_numero_comprobante(const QString& serie, qint64 numero) {
    return serie + QLatin1Char('-') + QStringLiteral("%1").arg(numero, 8, 10, QLatin1Char('0'));
}

double total_carrito(const Carrito& carrito) {
    SumaImportes total;
    for (const ItemCarrito& item : carrito) total.sumar(item.subtotal);
    return total.valor();
}

LineasDocumento lineas_documento(const Carrito& carrito) {
    LineasDocumento lineas;
    lineas.reserve(carrito.size());
    for (const ItemCarrito& item : carrito)
        lineas.push_back({item.producto, item.cantidad, item.precio, item.subtotal});
    return lineas;
}

namespace {

// The sale's statements; where the engines differ the two texts stand side by side.
const Sql SQL_LEER_SERIE{
    "SELECT serie, ultimo_numero FROM numeracion_comprobantes WHERE tipo = $1",
    // The row stays locked until commit: the next till waits for this number to be used or given back.
    "SELECT serie, ultimo_numero FROM numeracion_comprobantes WHERE tipo = $1 FOR UPDATE"};
const Sql SQL_ALTA_SERIE{
    "INSERT INTO numeracion_comprobantes (tipo, serie, ultimo_numero) VALUES ($1, $2, 0)",
    // Two tills issuing the first document of a kind at once: the second waits for the first's row.
    "INSERT INTO numeracion_comprobantes (tipo, serie, ultimo_numero) VALUES ($1, $2, 0) "
    "ON CONFLICT (tipo) DO NOTHING"};
const Sql SQL_LINEA_VENTA{
    "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
    "numero_comprobante, venta_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)"};
const Sql SQL_REGISTRO_VENTA{
    "INSERT INTO ventas_cabecera (clave, fecha_hora, usuario, caja, tipo_comprobante, numero_comprobante, total, "
    "sesion_id) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id"};
const Sql SQL_PAGO{
    "INSERT INTO pagos (venta_id, medio, efectivo, monto, recibido, vuelto, referencia) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7)"};
const Sql SQL_PAIS{"SELECT pais FROM configuracion WHERE id = 1"};
// A sale waits for a close of its session under way, then finds it closed; sales of one session
// do not wait for each other.
const Sql SQL_SESION_VENTA{"SELECT id FROM sesiones_caja WHERE abierta = $1",
                           "SELECT id FROM sesiones_caja WHERE abierta = $1 FOR SHARE"};
const Sql SQL_DESCONTAR_STOCK{"UPDATE productos SET stock = stock - $1 WHERE nombre = $2"};
// Read after the change, on rows this transaction now holds: what another till sold is counted.
const Sql SQL_STOCK_NEGATIVO{"SELECT stock + $2 FROM productos WHERE nombre = $1 AND stock < 0 LIMIT 1"};
const Sql SQL_AVANZAR_SERIE{"UPDATE numeracion_comprobantes SET ultimo_numero = $1 WHERE tipo = $2"};

// The series row, locked; created first when missing.
struct FilaSerie {
    QString serie;
    qint64 ultimo = 0;
};
FilaSerie tomar_serie(Conexion& db, const Serie& serie) {
    Sentencia lectura = db.preparar(SQL_LEER_SERIE);
    lectura.enlazar(1, serie.clave);
    if (!lectura.paso()) {
        Sentencia alta = db.preparar(SQL_ALTA_SERIE);
        alta.enlazar(1, serie.clave).enlazar(2, serie.inicial);
        alta.ejecutar();
        lectura.reiniciar();
        if (!lectura.paso()) throw std::runtime_error("numeracion_comprobantes: no se pudo crear la serie");
    }
    return {lectura.qtexto(0), lectura.entero(1)};
}

}  // namespace

QString siguiente_numero_serie(Conexion& db, const char* clave, const char* inicial) {
    const FilaSerie fila = tomar_serie(db, Serie{clave, inicial});
    if (fila.ultimo == std::numeric_limits<qint64>::max())
        throw std::runtime_error("numeracion_comprobantes: la serie no admite más números");
    Sentencia avance = db.preparar(SQL_AVANZAR_SERIE);
    avance.enlazar(1, static_cast<int64_t>(fila.ultimo + 1)).enlazar(2, clave);
    avance.ejecutar();
    return formatear_numero_comprobante(fila.serie, fila.ultimo + 1);
}

StockInsuficiente::StockInsuficiente(const QString& producto_, qint64 disponible_)
    : std::runtime_error(QStringLiteral("Stock insuficiente para «%1»: quedan %2. La venta no se registró.")
                             .arg(producto_)
                             .arg(disponible_)
                             .toStdString()),
      producto(producto_),
      disponible(disponible_) {}

SinSesionAbierta::SinSesionAbierta(const QString& caja_)
    : std::runtime_error(
          QStringLiteral("La caja «%1» no tiene una sesión abierta. Abra la caja para vender.").arg(caja_).toStdString()),
      caja(caja_) {}

QString nueva_clave_venta() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

namespace {

// The record's total: what the document prints, in hundredths. A total no till can charge (past
// IMPORTE_MAXIMO) is still stored by the described finalisation, so it is kept as near as 64 bits go.
Centimos total_del_registro(Conexion& db, double total) {
    Sentencia pais = db.preparar(SQL_PAIS);
    const FormatoMoneda formato = obtener_formato_moneda(pais.paso() ? pais.qtexto(0) : QString());
    if (auto exacto = centimos_de_total(total, formato.decimales)) return *exacto;
    const double centimos = total * static_cast<double>(CENTIMOS_POR_UNIDAD);
    if (std::isnan(centimos)) return 0;
    if (centimos >= 9.2e18) return std::numeric_limits<Centimos>::max();
    if (centimos <= -9.2e18) return std::numeric_limits<Centimos>::min();
    return std::llround(centimos);
}

}  // namespace

VentaRegistrada registrar_venta(Conexion& db, const Carrito& carrito, TipoComprobante tipo,
                                const QString& usuario, const QString& fecha, ControlStock control) {
    OpcionesVenta opciones;
    opciones.control = control;
    return registrar_venta(db, carrito, tipo, usuario, fecha, opciones);
}

VentaRegistrada registrar_venta(Conexion& db, const Carrito& carrito, TipoComprobante tipo,
                                const QString& usuario, const QString& fecha, const OpcionesVenta& opciones) {
    VentaRegistrada venta;
    venta.total = total_carrito(carrito);
    venta.clave = opciones.clave.isEmpty() ? nueva_clave_venta() : opciones.clave;
    const QString caja = opciones.caja.isEmpty() ? caja_actual() : opciones.caja;
    const QString fecha_hora =
        opciones.fecha_hora.isEmpty()
            ? fecha + QLatin1Char(' ') + QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))
            : opciones.fecha_hora;

    Transaccion transaccion(db);
    const AjustesCaja ajustes = cargar_ajustes_caja(db);
    const ControlStock control =
        ajustes.no_vender_sin_stock ? ControlStock::NoBajarDeCero : opciones.control;
    venta.total_centimos = total_del_registro(db, venta.total);
    {
        // A sale made while its till has a session open counts in it, also after the control was
        // switched off; with the control on there must be one.
        Sentencia sesion = db.preparar(SQL_SESION_VENTA);
        sesion.enlazar(1, caja);
        if (sesion.paso()) venta.sesion_id = sesion.entero(0);
    }
    if (ajustes.control_caja) {
        if (!venta.sesion_id) throw SinSesionAbierta(caja);
        if (!opciones.cobro) throw CobroRechazado(QStringLiteral("Falta el cobro de la venta."));
    }
    if (opciones.cobro) comprobar_cobro(*opciones.cobro, venta.total_centimos);

    qint64 nuevo_numero = 0;
    const Serie serie = serie_de(tipo);
    if (tipo != TipoComprobante::Ninguno) {
        const FilaSerie fila = tomar_serie(db, serie);
        if (fila.ultimo == std::numeric_limits<qint64>::max())
            throw std::runtime_error("numeracion_comprobantes: la serie no admite más números");
        nuevo_numero = fila.ultimo + 1;
        venta.numero = formatear_numero_comprobante(fila.serie, nuevo_numero);
    }

    const QString tipo_texto = tipo_almacenado(tipo);
    {
        Sentencia registro = db.preparar(SQL_REGISTRO_VENTA);
        registro.enlazar(1, venta.clave).enlazar(2, fecha_hora).enlazar(3, usuario).enlazar(4, caja).enlazar(5, tipo_texto);
        if (venta.numero.isEmpty())
            registro.enlazar_nulo(6);
        else
            registro.enlazar(6, venta.numero);
        registro.enlazar(7, venta.total_centimos);
        if (venta.sesion_id)
            registro.enlazar(8, static_cast<int64_t>(venta.sesion_id));
        else
            registro.enlazar_nulo(8);
        if (!registro.paso()) throw std::runtime_error("ventas_cabecera: la venta no dio su número");
        venta.id = registro.entero(0);
        registro.reiniciar();
    }

    Sentencia insercion = db.preparar(SQL_LINEA_VENTA);
    insercion.enlazar(9, static_cast<int64_t>(venta.id));
    for (const ItemCarrito& item : carrito) {
        insercion.enlazar(1, item.producto)
            .enlazar(2, item.precio)
            .enlazar(3, static_cast<int64_t>(item.cantidad))
            .enlazar(4, item.subtotal)
            .enlazar(5, fecha)
            .enlazar(6, usuario)
            .enlazar(7, tipo_texto);
        if (venta.numero.isEmpty())
            insercion.enlazar_nulo(8);
        else
            insercion.enlazar(8, venta.numero);
        insercion.ejecutar();
    }

    // Stock rows are locked in name order, the same in every sale, so two tills selling the same
    // products in another order wait for each other instead of deadlocking. The end result is the
    // same as lowering them line by line.
    std::vector<const ItemCarrito*> por_nombre;
    por_nombre.reserve(carrito.size());
    for (const ItemCarrito& item : carrito) por_nombre.push_back(&item);
    std::stable_sort(por_nombre.begin(), por_nombre.end(),
                     [](const ItemCarrito* a, const ItemCarrito* b) { return a->producto < b->producto; });
    Sentencia descuento = db.preparar(SQL_DESCONTAR_STOCK);
    std::optional<Sentencia> negativo;
    if (control == ControlStock::NoBajarDeCero) negativo.emplace(db.preparar(SQL_STOCK_NEGATIVO));
    for (const ItemCarrito* item : por_nombre) {
        descuento.enlazar(1, static_cast<int64_t>(item->cantidad)).enlazar(2, item->producto);
        descuento.ejecutar();
        if (negativo) {
            negativo->enlazar(1, item->producto).enlazar(2, static_cast<int64_t>(item->cantidad));
            if (negativo->paso()) throw StockInsuficiente(item->producto, negativo->entero(0));
            negativo->reiniciar();
        }
    }

    if (opciones.cobro) {
        Sentencia pago = db.preparar(SQL_PAGO);
        pago.enlazar(1, static_cast<int64_t>(venta.id));
        for (const Pago& p : opciones.cobro->pagos) {
            pago.enlazar(2, p.medio)
                .enlazar(3, int64_t{p.efectivo ? 1 : 0})
                .enlazar(4, p.monto)
                .enlazar(5, p.recibido)
                .enlazar(6, p.vuelto);
            if (p.referencia.isEmpty())
                pago.enlazar_nulo(7);
            else
                pago.enlazar(7, p.referencia);
            pago.ejecutar();
        }
    }

    if (tipo != TipoComprobante::Ninguno) {
        Sentencia avance = db.preparar(SQL_AVANZAR_SERIE);
        avance.enlazar(1, static_cast<int64_t>(nuevo_numero)).enlazar(2, serie.clave);
        avance.ejecutar();
    }
    transaccion.confirmar();
    return venta;
}

VentaRegistrada registrar_venta(const Carrito& carrito, TipoComprobante tipo, const QString& usuario,
                                const QString& fecha) {
    Conexion db = abrir_almacen();
    return registrar_venta(db, carrito, tipo, usuario, fecha);
}

VentaRegistrada registrar_venta(const Carrito& carrito, TipoComprobante tipo, const QString& usuario,
                                const QString& fecha, const OpcionesVenta& opciones) {
    Conexion db = abrir_almacen();
    return registrar_venta(db, carrito, tipo, usuario, fecha, opciones);
}

namespace {
const Sql SQL_VENTA_POR_CLAVE{
    "SELECT id, numero_comprobante, total, sesion_id FROM ventas_cabecera WHERE clave = $1"};
// Whether this primary holds its commits until a synchronous standby confirms them, and one has
// waited for it far longer than a healthy standby takes (another role's wait is hidden: then no
// standby connected at all says it), with the server's address for the message.
const Sql SQL_ESPERA_RESPALDO{"SELECT 0, '', 0",
                              "SELECT CASE WHEN current_setting('synchronous_standby_names') <> '' "
                              "AND current_setting('synchronous_commit') NOT IN ('off', 'local') "
                              "AND (EXISTS (SELECT 1 FROM pg_stat_activity WHERE wait_event = 'SyncRep' "
                              "AND clock_timestamp() - query_start > interval '1 second') "
                              "OR NOT EXISTS (SELECT 1 FROM pg_stat_replication)) THEN 1 ELSE 0 END, "
                              "COALESCE(host(inet_server_addr()), ''), COALESCE(inet_server_port(), 0)"};

// The sale may have reached the server: its connection broke once open, or its key is stored already.
// A server that could not be reached at all was sent nothing.
bool perdida_o_repetida(const std::exception& e) {
    const auto* pg = dynamic_cast<const ErrorPostgres*>(&e);
    return (pg && pg->conexion() && pg->conexion()->perdida) || es_clave_repetida(e);
}

// The till stopped waiting: the server did not answer in time, or a lock stayed taken (a sale
// still in flight holds its key, its number and its stock rows).
bool espera_agotada(const std::exception& e) {
    const auto* pg = dynamic_cast<const ErrorPostgres*>(&e);
    return pg && ((pg->conexion() && pg->conexion()->sin_respuesta_ms > 0) || pg->estado() == "55P03");
}
bool es_bloqueo(const std::exception& e) {
    const auto* pg = dynamic_cast<const ErrorPostgres*>(&e);
    return pg && pg->estado() == "55P03";
}

struct Hallazgo {
    std::optional<VentaRegistrada> venta;
    // Not stored yet, and the server waits for a standby that does not answer.
    std::optional<FalloConexionPg> respaldo;
};

Hallazgo buscar_tras_fallo(const Carrito& carrito, const QString& clave, bool diagnosticar) {
    // A broken connection is not handed out again: this one is new, or a healthy kept one.
    Conexion db = abrir_almacen();
    Hallazgo h;
    h.venta = buscar_venta_por_clave(db, clave);
    if (h.venta) {
        // The stored one, with the cart's total as registrar_venta gives it.
        h.venta->total = total_carrito(carrito);
        return h;
    }
    if (!diagnosticar) return h;
    Sentencia espera = db.preparar(SQL_ESPERA_RESPALDO);
    if (espera.paso() && espera.entero(0) != 0) {
        FalloConexionPg f;
        f.host = espera.texto(1);
        if (const int64_t puerto = espera.entero(2)) f.puerto = std::to_string(puerto);
        f.respaldo_sin_respuesta = true;
        h.respaldo = f;
    }
    return h;
}

[[noreturn]] void lanzar_respaldo_sin_respuesta(const FalloConexionPg& f) {
    throw ErrorPostgres("", "the primary waits for a synchronous standby that does not answer", f);
}
}  // namespace

std::optional<VentaRegistrada> buscar_venta_por_clave(Conexion& db, const QString& clave) {
    Sentencia consulta = db.preparar(SQL_VENTA_POR_CLAVE);
    consulta.enlazar(1, clave);
    if (!consulta.paso()) return std::nullopt;
    VentaRegistrada venta;
    venta.id = consulta.entero(0);
    venta.numero = consulta.qtexto(1);
    venta.total_centimos = consulta.entero(2);
    venta.sesion_id = consulta.nulo(3) ? 0 : consulta.entero(3);
    venta.clave = clave;
    return venta;
}

VentaConfirmada registrar_venta_una_vez(const Carrito& carrito, TipoComprobante tipo, const QString& usuario,
                                        const QString& fecha, const OpcionesVenta& opciones) {
    if (opciones.clave.isEmpty()) throw std::logic_error("registrar_venta_una_vez: falta la clave de la venta");
    bool agotada = false;
    std::exception_ptr bloqueo;
    try {
        Conexion db = abrir_almacen();
        return {registrar_venta(db, carrito, tipo, usuario, fecha, opciones), Desenlace::Registrada};
    } catch (const std::exception& e) {
        // A lock wait is an ordinary busy store, unless the lookup below finds a primary stuck on its
        // standby.
        if (!perdida_o_repetida(e) && !es_bloqueo(e)) throw;
        agotada = espera_agotada(e);
        if (es_bloqueo(e)) bloqueo = std::current_exception();
    }
    const Hallazgo hallada = buscar_tras_fallo(carrito, opciones.clave, agotada);
    if (hallada.venta) return {*hallada.venta, Desenlace::Recuperada};
    // Sending it again would only wait behind the first one, which commits when the standby answers.
    if (hallada.respaldo) lanzar_respaldo_sin_respuesta(*hallada.respaldo);
    // Busy as always: nothing was stored, and the cashier tries again.
    if (bloqueo) std::rethrow_exception(bloqueo);
    try {
        Conexion db = abrir_almacen();
        return {registrar_venta(db, carrito, tipo, usuario, fecha, opciones), Desenlace::Reintentada};
    } catch (const std::exception& e) {
        if (!perdida_o_repetida(e) && !es_bloqueo(e)) throw;
        // The first try committed late, or this one's answer was lost too: the key tells, once more.
        const std::exception_ptr fallo = std::current_exception();
        Hallazgo otra;
        try {
            otra = buscar_tras_fallo(carrito, opciones.clave, espera_agotada(e));
        } catch (const std::exception&) {
            std::rethrow_exception(fallo);
        }
        if (otra.venta) return {*otra.venta, Desenlace::Recuperada};
        if (otra.respaldo) lanzar_respaldo_sin_respuesta(*otra.respaldo);
        throw;
    }
}

namespace {
const Sql SQL_CONTAR_VENTAS{"SELECT COUNT(*) FROM ventas"};
const Sql SQL_CONTAR_VENTAS_DIA{"SELECT COUNT(*) FROM ventas WHERE fecha = $1"};
const Sql SQL_VENTAS{
    "SELECT id, fecha, producto, precio_venta, cantidad, total, usuario, numero_comprobante FROM ventas "
    "ORDER BY id DESC"};
const Sql SQL_VENTAS_DIA{
    "SELECT id, fecha, producto, precio_venta, cantidad, total, usuario, numero_comprobante FROM ventas "
    "WHERE fecha = $1 ORDER BY id DESC"};
}  // namespace

std::vector<FilaVenta> leer_ventas(const QString& fecha_filtro) {
    std::vector<FilaVenta> filas;
    Conexion db = abrir_almacen();
    // The count and the lines from one snapshot.
    Transaccion lectura(db, Transaccion::Modo::Lectura);
    const bool con_fecha = !fecha_filtro.isEmpty();
    // Room for every row up front: growing a vector of a long history costs more than counting it.
    {
        Sentencia cuenta = db.preparar(con_fecha ? SQL_CONTAR_VENTAS_DIA : SQL_CONTAR_VENTAS);
        if (con_fecha) cuenta.enlazar(1, fecha_filtro);
        if (cuenta.paso()) filas.reserve(static_cast<size_t>(cuenta.entero(0)));
    }
    Sentencia consulta = db.preparar_por_lotes(con_fecha ? SQL_VENTAS_DIA : SQL_VENTAS);
    if (con_fecha) consulta.enlazar(1, fecha_filtro);

    // Lines of one sale, and of one day, repeat the same texts: they share one copy.
    struct Repetido {
        std::string bytes;
        QString texto;
        const QString& de(std::string_view datos) {
            if (texto.isNull() || datos != bytes) {
                bytes.assign(datos);
                texto = QString::fromUtf8(datos.data(), static_cast<qsizetype>(datos.size()));
            }
            return texto;
        }
    } fecha, usuario, numero;
    // Product names repeat over a history; each distinct name is made once.
    struct HashTexto {
        using is_transparent = void;
        size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
    };
    std::unordered_map<std::string, QString, HashTexto, std::equal_to<>> productos;

    while (consulta.paso()) {
        FilaVenta fila;
        fila.id = consulta.entero(0);
        fila.sin_fecha = consulta.nulo(1);
        if (!fila.sin_fecha) fila.fecha = fecha.de(consulta.vista(1));
        const std::string_view nombre = consulta.vista(2);
        auto conocido = productos.find(nombre);
        if (conocido == productos.end())
            conocido = productos
                           .emplace(std::string(nombre),
                                    QString::fromUtf8(nombre.data(), static_cast<qsizetype>(nombre.size())))
                           .first;
        fila.producto = conocido->second;
        fila.precio = consulta.real(3);
        fila.cantidad = consulta.entero(4);
        fila.total = consulta.real(5);
        fila.sin_usuario = consulta.nulo(6);
        if (!fila.sin_usuario) fila.usuario = usuario.de(consulta.vista(6));
        if (!consulta.nulo(7)) fila.numero = numero.de(consulta.vista(7));
        filas.push_back(std::move(fila));
    }
    return filas;
}

QString texto_linea_venta(const FilaVenta& fila) {
    // Lines stored before sales carried a date or a user show a dash there.
    const QString guion(QChar(0x2014));
    QString linea = (fila.sin_fecha ? guion : fila.fecha) + QStringLiteral(" | ") + fila.producto +
                    QStringLiteral(" | Precio: ") + texto_real(fila.precio) +
                    QStringLiteral(" | Cantidad: ") + QString::number(fila.cantidad) +
                    QStringLiteral(" | Total: ") + texto_real(fila.total);
    if (!fila.numero.isEmpty()) linea += QStringLiteral(" | ") + fila.numero;
    linea += QStringLiteral(" | Usuario: ") + (fila.sin_usuario ? guion : fila.usuario);
    return linea;
}

namespace {
const Sql SQL_LEER_LINEA{"SELECT producto, cantidad, precio_venta, total, fecha, usuario, tipo_comprobante, "
                         "numero_comprobante, venta_id FROM ventas WHERE id = $1",
                         // Held until commit: a second till deleting the same line finds it gone.
                         "SELECT producto, cantidad, precio_venta, total, fecha, usuario, tipo_comprobante, "
                         "numero_comprobante, venta_id FROM ventas WHERE id = $1 FOR UPDATE"};
const Sql SQL_DEVOLVER_STOCK{"UPDATE productos SET stock = stock + $1 WHERE nombre = $2"};
const Sql SQL_BORRAR_LINEA{"DELETE FROM ventas WHERE id = $1"};
}  // namespace

QJsonObject valores_linea_venta(const Sentencia& fila, qint64 id) {
    const auto texto = [&](int columna) { return fila.nulo(columna) ? QJsonValue() : QJsonValue(fila.qtexto(columna)); };
    QJsonObject valores;
    valores.insert(QStringLiteral("id"), id);
    valores.insert(QStringLiteral("producto"), texto(0));
    valores.insert(QStringLiteral("cantidad"), static_cast<qint64>(fila.entero(1)));
    valores.insert(QStringLiteral("precio_venta"), fila.real(2));
    valores.insert(QStringLiteral("total"), fila.real(3));
    valores.insert(QStringLiteral("fecha"), texto(4));
    valores.insert(QStringLiteral("usuario"), texto(5));
    valores.insert(QStringLiteral("tipo_comprobante"), texto(6));
    valores.insert(QStringLiteral("numero_comprobante"), texto(7));
    valores.insert(QStringLiteral("venta_id"), fila.nulo(8) ? QJsonValue() : QJsonValue(static_cast<qint64>(fila.entero(8))));
    return valores;
}

bool eliminar_venta_por_id(Conexion& db, qint64 id, const QString& usuario) {
    Transaccion transaccion(db);
    Sentencia lectura = db.preparar(SQL_LEER_LINEA);
    lectura.enlazar(1, static_cast<int64_t>(id));
    if (!lectura.paso()) return false;
    const QString producto = lectura.qtexto(0);
    const int64_t cantidad = lectura.entero(1);
    const QJsonObject valores = valores_linea_venta(lectura, id);
    const QString numero = lectura.qtexto(7);
    lectura.reiniciar();

    Sentencia devolucion = db.preparar(SQL_DEVOLVER_STOCK);
    // What a credit note already gave back is not given back twice.
    devolucion.enlazar(1, static_cast<int64_t>(cantidad - cantidad_devuelta(db, id))).enlazar(2, producto);
    devolucion.ejecutar();
    // On the server its own trigger logs the line, told first who deletes it; here the program does.
    const Operacion operacion{accion::ELIMINAR_VENTA, usuario, numero, QString(), valores, {}, {}};
    const bool lo_registra_el_servidor = avisar_al_servidor(db, operacion);
    Sentencia borrado = db.preparar(SQL_BORRAR_LINEA);
    borrado.enlazar(1, static_cast<int64_t>(id));
    borrado.ejecutar();
    if (!lo_registra_el_servidor) registrar_operacion(db, operacion);
    transaccion.confirmar();
    return true;
}

bool eliminar_venta_por_id(qint64 id, const QString& usuario) {
    Conexion db = abrir_almacen();
    return eliminar_venta_por_id(db, id, usuario);
}
