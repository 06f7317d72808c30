#pragma once
// A sale without widgets: cart rules, finalisation with numbering, the sales list and deletion.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

#include "documents/linea_documento.h"
#include "sales/pagos.h"
#include "store/almacen.h"
#include "store/dinero.h"

enum class TipoComprobante { Ninguno, Boleta, Factura };

// "Ninguno", "Boleta", "Factura" as offered in the window; nullopt for anything else.
std::optional<TipoComprobante> tipo_desde_texto(const QString& texto);
// Stored form: "NINGUNO", "BOLETA", "FACTURA".
QString tipo_almacenado(TipoComprobante tipo);

struct ItemCarrito {
    QString producto;
    double precio = 0;
    qint64 cantidad = 0;
    double subtotal = 0;
};
using Carrito = std::vector<ItemCarrito>;

// A message a handler shows instead of going on.
struct Aviso {
    enum class Tipo { Advertencia, Error };
    Tipo tipo;
    QString titulo;
    QString texto;
    bool operator==(const Aviso&) const = default;
};

// A quantity as typed for a cart line: a whole number above 0. `desmedida` marks a whole positive
// number too long for 64 bits, which no stock can hold.
struct CantidadLeida {
    qint64 valor = 0;
    bool desmedida = false;
};
// "Cantidad inválida" when the text is no such number.
std::optional<Aviso> leer_cantidad(const QString& cantidad_texto, CantidadLeida& cantidad);
// "Stock insuficiente" when the quantity and what the cart holds of the product pass its stock.
std::optional<Aviso> comprobar_stock(const Carrito& carrito, const QString& producto,
                                     const CantidadLeida& cantidad, qint64 stock);
// A cart line, its subtotal rounded to the price's own decimals.
ItemCarrito item_carrito(const QString& producto, double precio, qint64 cantidad);
// True when a product is stored under exactly this name.
bool existe_producto_exacto(const QString& nombre);

// Checks a new cart line against the stored product and what the cart already holds of it.
// Throws on a database failure.
struct ResultadoAgregar {
    std::optional<ItemCarrito> item;
    std::optional<Aviso> aviso;
};
ResultadoAgregar preparar_item_carrito(const Carrito& carrito, const QString& producto,
                                       const QString& cantidad_texto);

// Every product name in the database's own order.
QStringList cargar_nombres_productos();
// Product names with their full Unicode lower-case forms, made once per window.
struct ListaProductos {
    QStringList nombres;
    QStringList minusculas;
};
ListaProductos preparar_lista_productos(const QStringList& nombres);
// Names whose lower-case form starts with the lower-cased `texto`, in list order; all for "".
QStringList filtrar_productos(const ListaProductos& lista, const QString& texto);

// Customer data a document type needs; the texts come trimmed.
std::optional<Aviso> validar_datos_cliente(TipoComprobante tipo, const QString& nombre, const QString& ruc,
                                           const QString& direccion);

// "B001-00000001": series, "-", number padded to 8 digits (longer numbers keep every digit).
QString formatear_numero_comprobante(const QString& serie, qint64 numero);

// The sum of the subtotals, without binary noise.
double total_carrito(const Carrito& carrito);
LineasDocumento lineas_documento(const Carrito& carrito);

struct VentaRegistrada {
    QString numero;  // empty for a sale without document
    double total = 0;
    // The sale's record.
    qint64 id = 0;
    QString clave;
    Centimos total_centimos = 0;  // the total as the document prints it
    qint64 sesion_id = 0;         // the till's open session, 0 when it had none
};
// What finalisation does when a line takes a product's stock below zero. One till checks the stock
// as each line enters the cart and sells the whole quantity at the end; with several tills
// selling the same product at once only a check inside the sale's transaction holds.
enum class ControlStock { PermitirNegativo, NoBajarDeCero };

// A sale refused by ControlStock::NoBajarDeCero; nothing was stored. The text is for the user.
class StockInsuficiente : public std::runtime_error {
public:
    StockInsuficiente(const QString& producto, qint64 disponible);
    QString producto;
    qint64 disponible;
};

// With the till's control on, a sale needs an open session on its till; nothing was stored.
class SinSesionAbierta : public std::runtime_error {
public:
    explicit SinSesionAbierta(const QString& caja);
    QString caja;
};

// A new key for a sale's record, made by the till before it sends the sale (a UUID).
QString nueva_clave_venta();

// What a finalisation adds to the described one.
struct OpcionesVenta {
    QString fecha_hora;  // "yyyy-MM-dd HH:mm:ss"; empty: `fecha` with the clock's time of day
    QString caja;        // empty: caja_actual()
    QString clave;       // nueva_clave_venta(); empty: made here
    // Stored with the sale when given (checked again against the total, CobroRechazado). With the
    // till's control on it is required, and so is an open session on the till (SinSesionAbierta).
    std::optional<Cobro> cobro;
    // NoBajarDeCero here, or "No vender sin stock" in the settings, refuses a sale that would take
    // a product below zero (StockInsuficiente).
    ControlStock control = ControlStock::PermitirNegativo;
};

// Draws the number, stores the sale's record, every line (pointing to the record), its payments
// and lowers stock in one transaction. The series row is taken before it is read (SQLite's write
// lock, the server's row lock), so two tills never draw the same number and never skip one.
// Throws on any database failure or refusal, leaving nothing changed. With the control off and no
// payment given, the lines, stock and numbering are exactly the described ones.
VentaRegistrada registrar_venta(Conexion& db, const Carrito& carrito, TipoComprobante tipo,
                                const QString& usuario, const QString& fecha, const OpcionesVenta& opciones);
VentaRegistrada registrar_venta(Conexion& db, const Carrito& carrito, TipoComprobante tipo,
                                const QString& usuario, const QString& fecha,
                                ControlStock control = ControlStock::PermitirNegativo);
// The same on the till's store (abrir_almacen).
VentaRegistrada registrar_venta(const Carrito& carrito, TipoComprobante tipo, const QString& usuario,
                                const QString& fecha);
VentaRegistrada registrar_venta(const Carrito& carrito, TipoComprobante tipo, const QString& usuario,
                                const QString& fecha, const OpcionesVenta& opciones);

// The stored sale of that key (its number, record, total in hundredths and session; `total` is 0),
// or nullopt.
std::optional<VentaRegistrada> buscar_venta_por_clave(Conexion& db, const QString& clave);

// How a finalisation on the till's store ended.
enum class Desenlace {
    Registrada,  // as always
    Recuperada,  // the connection broke after the sale was sent; it was stored, once
    Reintentada  // the connection broke before it was stored; sent again on a new connection
};
struct VentaConfirmada {
    VentaRegistrada venta;
    Desenlace desenlace = Desenlace::Registrada;
};
// registrar_venta on the till's store, for a server that may die or fail over mid-sale: when the
// connection is lost on the way (or the key is already stored: a press after such a loss), it
// connects again and looks the sale's key up: found, the stored sale stands; not found, it is sent
// once more with the same key, under the same numbering rules. So a sale is never stored twice and
// a number never given twice. A primary that holds the sale's commit for a synchronous standby that
// does not answer (the till gave up waiting, or met the lock of that commit) is told as such
// (FalloConexionPg::respaldo_sin_respuesta) instead of being sent again. `opciones.clave` must be set, and
// kept by the caller with the cart while the outcome is unknown (a failure thrown from here that
// es_fallo_de_conexion). Throws as registrar_venta does.
VentaConfirmada registrar_venta_una_vez(const Carrito& carrito, TipoComprobante tipo, const QString& usuario,
                                        const QString& fecha, const OpcionesVenta& opciones);

// Inside the caller's transaction: takes the series row `clave` (created with `inicial` when
// missing) as registrar_venta does, advances it and returns the new document number. The row
// stays locked until that transaction ends, so a rollback gives the number back.
QString siguiente_numero_serie(Conexion& db, const char* clave, const char* inicial);

// The document number names the PDF file, and its series comes from the stored file: only
// letters, digits and "-" may reach a file name. Throws std::runtime_error otherwise.
void comprobar_numero_para_archivo(const QString& numero);

inline const QString SIN_VENTAS = QStringLiteral("No hay ventas registradas");

// One stored sale line as the list shows it.
struct FilaVenta {
    qint64 id = 0;
    QString fecha;  // empty with sin_fecha for lines stored before sales carried a date
    QString producto;
    double precio = 0;
    qint64 cantidad = 0;
    double total = 0;
    QString usuario;
    QString numero;  // empty when the sale had no document
    bool sin_fecha = false;
    bool sin_usuario = false;
};
// Newest first; with a date ("yyyy-mm-dd") only that day. One query, one pass.
std::vector<FilaVenta> leer_ventas(const QString& fecha_filtro = QString());
// "{fecha} | {producto} | Precio: .. | Cantidad: .. | Total: ..[ | {numero}] | Usuario: {usuario}"
QString texto_linea_venta(const FilaVenta& fila);

// A sale line's values as the operations log keeps them, from a row whose columns are producto,
// cantidad, precio_venta, total, fecha, usuario, tipo_comprobante, numero_comprobante, venta_id.
QJsonObject valores_linea_venta(const Sentencia& fila, qint64 id);

// Gives the line's quantity back to every product of its name and deletes it, in one transaction.
// False when the line no longer exists (nothing changes): two tills deleting the same line give
// its stock back once. The line's full values go to the operations log in the same transaction,
// with `usuario` as the one who deleted it.
bool eliminar_venta_por_id(Conexion& db, qint64 id, const QString& usuario = QString());
// The same on the till's store (abrir_almacen).
bool eliminar_venta_por_id(qint64 id, const QString& usuario = QString());
