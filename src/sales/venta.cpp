#include "sales/venta.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <limits>

#include "store/database.h"
#include "store/funciones.h"

namespace {

std::string utf8(const QString& texto) { return texto.toStdString(); }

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

}  // namespace

std::optional<TipoComprobante> tipo_desde_texto(const QString& texto) {
    if (texto == QStringLiteral("Ninguno")) return TipoComprobante::Ninguno;
    if (texto == QStringLiteral("Boleta")) return TipoComprobante::Boleta;
    if (texto == QStringLiteral("Factura")) return TipoComprobante::Factura;
    return std::nullopt;
}

QString tipo_almacenado(TipoComprobante tipo) {
    switch (tipo) {
        case TipoComprobante::Boleta: return QStringLiteral("BOLETA");
        case TipoComprobante::Factura: return QStringLiteral("FACTURA");
        case TipoComprobante::Ninguno: break;
    }
    return QStringLiteral("NINGUNO");
}

ResultadoAgregar preparar_item_carrito(const Carrito& carrito, const QString& producto,
                                       const QString& cantidad_texto) {
    if (producto.isEmpty() || cantidad_texto.isEmpty())
        return {std::nullopt, Aviso{Aviso::Tipo::Advertencia, QStringLiteral("Error"),
                                    QStringLiteral("Seleccione producto y cantidad")}};
    const std::optional<qint64> cantidad = leer_entero(cantidad_texto);
    if (!cantidad || *cantidad <= 0)
        return {std::nullopt, Aviso{Aviso::Tipo::Error, QStringLiteral("Error"), QStringLiteral("Cantidad inválida")}};

    SQLite::Database db = conectar_db();
    SQLite::Statement consulta(db, "SELECT precio, stock FROM productos WHERE nombre = ? LIMIT 1");
    consulta.bind(1, utf8(producto));
    if (!consulta.executeStep())
        return {std::nullopt, Aviso{Aviso::Tipo::Error, QStringLiteral("Error"), QStringLiteral("Producto no existe")}};
    const double precio = consulta.getColumn(0).getDouble();
    const qint64 stock = consulta.getColumn(1).getInt64();

    // Wide arithmetic: a huge typed quantity must be refused, not wrap around.
    __int128 en_carrito = 0;
    for (const ItemCarrito& item : carrito)
        if (item.producto == producto) en_carrito += item.cantidad;
    if (en_carrito + *cantidad > stock)
        return {std::nullopt, Aviso{Aviso::Tipo::Error, QStringLiteral("Stock insuficiente"),
                                    QStringLiteral("Stock disponible: %1").arg(stock)}};

    return {ItemCarrito{producto, precio, *cantidad, precio * static_cast<double>(*cantidad)}, std::nullopt};
}

QStringList cargar_nombres_productos() {
    SQLite::Database db = conectar_db();
    SQLite::Statement consulta(db, "SELECT nombre FROM productos ORDER BY nombre ASC");
    QStringList nombres;
    while (consulta.executeStep()) nombres << texto_columna(consulta.getColumn(0));
    return nombres;
}

QStringList filtrar_productos(const QStringList& lista, const QString& texto) {
    const QString prefijo = texto.toLower();
    if (prefijo.isEmpty()) return lista;
    QStringList coincidencias;
    for (const QString& nombre : lista)
        if (nombre.toLower().startsWith(prefijo)) coincidencias << nombre;
    return coincidencias;
}

std::optional<Aviso> validar_datos_cliente(TipoComprobante tipo, const QString& nombre, const QString& ruc,
                                           const QString& direccion) {
    if (tipo != TipoComprobante::Factura) return std::nullopt;
    if (nombre.isEmpty() || ruc.isEmpty() || direccion.isEmpty())
        return Aviso{Aviso::Tipo::Advertencia, QStringLiteral("Datos incompletos"),
                     QStringLiteral("Para emitir una FACTURA debe completar:\n\n- Nombre o Razón Social\n- RUC\n- "
                                    "Dirección")};
    if (ruc.size() != 11 || !solo_digitos_ascii(ruc))
        return Aviso{Aviso::Tipo::Advertencia, QStringLiteral("RUC inválido"),
                     QStringLiteral("El RUC debe tener 11 dígitos numéricos.")};
    return std::nullopt;
}

QString formatear_numero_comprobante(const QString& serie, qint64 numero) {
    return serie + QLatin1Char('-') + QStringLiteral("%1").arg(numero, 8, 10, QLatin1Char('0'));
}

double total_carrito(const Carrito& carrito) {
    double total = 0;
    for (const ItemCarrito& item : carrito) total += item.subtotal;
    return total;
}

LineasDocumento lineas_documento(const Carrito& carrito) {
    LineasDocumento lineas;
    lineas.reserve(carrito.size());
    for (const ItemCarrito& item : carrito) lineas.push_back({item.producto, item.cantidad, item.precio, item.subtotal});
    return lineas;
}

VentaRegistrada registrar_venta(const Carrito& carrito, TipoComprobante tipo, const QString& usuario,
                                const QString& fecha) {
    VentaRegistrada venta;
    venta.total = total_carrito(carrito);

    SQLite::Database db = conectar_db();
    // The write lock is taken before the series is read: no other program can draw the same number.
    SQLite::Transaction transaccion(db, SQLite::TransactionBehavior::IMMEDIATE);

    qint64 nuevo_numero = 0;
    const Serie serie = serie_de(tipo);
    if (tipo != TipoComprobante::Ninguno) {
        SQLite::Statement lectura(db, "SELECT serie, ultimo_numero FROM numeracion_comprobantes WHERE tipo = ?");
        lectura.bind(1, serie.clave);
        QString texto_serie;
        if (lectura.executeStep()) {
            texto_serie = texto_columna(lectura.getColumn(0));
            const qint64 ultimo = lectura.getColumn(1).getInt64();
            if (ultimo == std::numeric_limits<qint64>::max())
                throw SQLite::Exception("numeracion_comprobantes: la serie no admite más números");
            nuevo_numero = ultimo + 1;
        } else {
            texto_serie = QString::fromLatin1(serie.inicial);
            nuevo_numero = 1;
            SQLite::Statement alta(db,
                                   "INSERT INTO numeracion_comprobantes (tipo, serie, ultimo_numero) VALUES (?, ?, 0)");
            alta.bind(1, serie.clave);
            alta.bind(2, serie.inicial);
            alta.exec();
        }
        venta.numero = formatear_numero_comprobante(texto_serie, nuevo_numero);
    }

    SQLite::Statement insercion(db,
                                "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, "
                                "tipo_comprobante, numero_comprobante) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    SQLite::Statement descuento(db, "UPDATE productos SET stock = stock - ? WHERE nombre = ?");
    const std::string fecha8 = utf8(fecha), usuario8 = utf8(usuario), tipo8 = utf8(tipo_almacenado(tipo));
    const std::string numero8 = utf8(venta.numero);
    for (const ItemCarrito& item : carrito) {
        const std::string producto8 = utf8(item.producto);
        insercion.bind(1, producto8);
        insercion.bind(2, item.precio);
        insercion.bind(3, static_cast<int64_t>(item.cantidad));
        insercion.bind(4, item.subtotal);
        insercion.bind(5, fecha8);
        insercion.bind(6, usuario8);
        insercion.bind(7, tipo8);
        if (venta.numero.isEmpty())
            insercion.bind(8);
        else
            insercion.bind(8, numero8);
        insercion.exec();
        insercion.reset();

        descuento.bind(1, static_cast<int64_t>(item.cantidad));
        descuento.bind(2, producto8);
        descuento.exec();
        descuento.reset();
    }

    if (tipo != TipoComprobante::Ninguno) {
        SQLite::Statement avance(db, "UPDATE numeracion_comprobantes SET ultimo_numero = ? WHERE tipo = ?");
        avance.bind(1, static_cast<int64_t>(nuevo_numero));
        avance.bind(2, serie.clave);
        avance.exec();
    }
    transaccion.commit();
    return venta;
}

ListadoVentas consultar_ventas(const QString& fecha_filtro) {
    ListadoVentas listado;
    SQLite::Database db = conectar_db();
    const bool con_fecha = !fecha_filtro.isEmpty();
    SQLite::Statement consulta(db, std::string("SELECT id, fecha, producto, precio_venta, cantidad, total, usuario, "
                                               "numero_comprobante FROM ventas") +
                                       (con_fecha ? " WHERE fecha = ?" : "") + " ORDER BY id DESC");
    if (con_fecha) consulta.bind(1, utf8(fecha_filtro));
    const QString separador = QStringLiteral(" | ");
    while (consulta.executeStep()) {
        listado.ids.push_back(consulta.getColumn(0).getInt64());
        // Lines stored before sales carried a date or a user show a dash there.
        const QString fecha = consulta.getColumn(1).isNull() ? QStringLiteral("—") : texto_columna(consulta.getColumn(1));
        const QString usuario =
            consulta.getColumn(6).isNull() ? QStringLiteral("—") : texto_columna(consulta.getColumn(6));
        QString linea = fecha + separador + texto_columna(consulta.getColumn(2)) + QStringLiteral(" | Precio: ") +
                        texto_real(consulta.getColumn(3).getDouble()) + QStringLiteral(" | Cantidad: ") +
                        QString::number(consulta.getColumn(4).getInt64()) + QStringLiteral(" | Total: ") +
                        texto_real(consulta.getColumn(5).getDouble());
        const QString numero = texto_columna(consulta.getColumn(7));
        if (!numero.isEmpty()) linea += separador + numero;
        linea += QStringLiteral(" | Usuario: ") + usuario;
        listado.lineas << linea;
    }
    if (listado.lineas.isEmpty()) listado.lineas << SIN_VENTAS;
    return listado;
}

bool eliminar_venta_por_id(qint64 id) {
    SQLite::Database db = conectar_db();
    SQLite::Transaction transaccion(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement lectura(db, "SELECT producto, cantidad FROM ventas WHERE id = ?");
    lectura.bind(1, static_cast<int64_t>(id));
    if (!lectura.executeStep()) return false;
    const std::string producto = lectura.getColumn(0).getString();
    const int64_t cantidad = lectura.getColumn(1).getInt64();
    lectura.reset();

    SQLite::Statement devolucion(db, "UPDATE productos SET stock = stock + ? WHERE nombre = ?");
    devolucion.bind(1, cantidad);
    devolucion.bind(2, producto);
    devolucion.exec();
    SQLite::Statement borrado(db, "DELETE FROM ventas WHERE id = ?");
    borrado.bind(1, static_cast<int64_t>(id));
    borrado.exec();
    transaccion.commit();
    return true;
}
