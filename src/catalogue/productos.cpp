#include "catalogue/productos.h"

#include <algorithm>

#include "catalogue/codigos_barras.h"
#include "store/almacen.h"
#include "store/numeros.h"

namespace {

std::vector<Producto> leer_de(Sentencia& consulta) {
    std::vector<Producto> productos;
    while (consulta.paso())
        productos.push_back({consulta.entero(0), consulta.qtexto(1), consulta.real(2), consulta.entero(3)});
    return productos;
}

const Sql SQL_PRODUCTOS{"SELECT id, nombre, precio, stock FROM productos ORDER BY id"};
// SQLite's LIKE folds A-Z only and has no escape character; ILIKE under the byte order "C" folds
// A-Z only too, and ESCAPE '' keeps a typed backslash an ordinary character.
const Sql SQL_BUSCAR{"SELECT id, nombre, precio, stock FROM productos WHERE nombre LIKE $1 ORDER BY id",
                     "SELECT id, nombre, precio, stock FROM productos "
                     "WHERE nombre ILIKE ($1 COLLATE \"C\") ESCAPE '' ORDER BY id"};

}  // namespace

std::vector<Producto> leer_productos() {
    Conexion db = abrir_almacen();
    Sentencia consulta = db.preparar(SQL_PRODUCTOS);
    return leer_de(consulta);
}

std::vector<Producto> buscar_productos(const QString& texto) {
    Conexion db = abrir_almacen();
    Sentencia consulta = db.preparar(SQL_BUSCAR);
    consulta.enlazar(1, QStringLiteral("%") + texto + QStringLiteral("%"));
    return leer_de(consulta);
}

void ordenar_por_nombre(std::vector<Producto>& productos) {
    // Keys worked out once: UTF-32 compares code point by code point, which UTF-16 does not
    // for characters beyond the basic plane.
    std::vector<std::pair<std::u32string, std::size_t>> claves;
    claves.reserve(productos.size());
    for (std::size_t i = 0; i < productos.size(); ++i) {
        const QList<uint> puntos = productos[i].nombre.toLower().toUcs4();
        claves.emplace_back(std::u32string(puntos.begin(), puntos.end()), i);
    }
    std::stable_sort(claves.begin(), claves.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Producto> ordenados;
    ordenados.reserve(productos.size());
    for (const auto& clave : claves) ordenados.push_back(std::move(productos[clave.second]));
    productos = std::move(ordenados);
}

QString linea_producto(const Producto& producto) {
    return producto.nombre + QStringLiteral(" | Precio: ") + texto_real(producto.precio) +
           QStringLiteral(" | Stock: ") + QString::number(producto.stock);
}

namespace {

// LOWER folds A-Z only on SQLite, and under "C" on the server.
const Sql SQL_NOMBRE_OCUPADO{"SELECT COUNT(*) FROM productos WHERE LOWER(nombre) = LOWER($1)",
                             "SELECT COUNT(*) FROM productos "
                             "WHERE LOWER(nombre COLLATE \"C\") = LOWER($1 COLLATE \"C\")"};
const Sql SQL_ALTA{"INSERT INTO productos (nombre, precio, stock) VALUES ($1, $2, $3)"};
const Sql SQL_CAMBIO{"UPDATE productos SET nombre = $1, precio = $2, stock = $3 WHERE nombre = $4"};
const Sql SQL_BORRAR_CODIGOS{
    "DELETE FROM codigos_barras WHERE producto_id IN (SELECT id FROM productos WHERE nombre = $1)"};
const Sql SQL_BORRAR{"DELETE FROM productos WHERE nombre = $1"};

bool nombre_ocupado(Conexion& db, const QString& nombre) {
    Sentencia consulta = db.preparar(SQL_NOMBRE_OCUPADO);
    consulta.enlazar(1, nombre);
    return consulta.paso() && consulta.entero(0) > 0;
}

}  // namespace

bool existe_producto_con_nombre(const QString& nombre) {
    Conexion db = abrir_almacen();
    return nombre_ocupado(db, nombre);
}

bool guardar_producto_nuevo(const QString& nombre, double precio, qint64 stock) {
    Conexion db = abrir_almacen();
    Transaccion transaccion(db);
    // Another till adding or importing names waits until this one is in.
    reservar_catalogo(db);
    if (nombre_ocupado(db, nombre)) return false;
    Sentencia insercion = db.preparar(SQL_ALTA);
    insercion.enlazar(1, nombre).enlazar(2, precio).enlazar(3, static_cast<int64_t>(stock));
    insercion.ejecutar();
    transaccion.confirmar();
    return true;
}

void actualizar_productos_por_nombre(const QString& nombre_guardado, const QString& nombre_nuevo,
                                     double precio, qint64 stock) {
    Conexion db = abrir_almacen();
    Transaccion transaccion(db);
    Sentencia cambio = db.preparar(SQL_CAMBIO);
    cambio.enlazar(1, nombre_nuevo)
        .enlazar(2, precio)
        .enlazar(3, static_cast<int64_t>(stock))
        .enlazar(4, nombre_guardado);
    cambio.ejecutar();
    transaccion.confirmar();
}

void borrar_productos_por_nombre(const QString& nombre) {
    Conexion db = abrir_almacen();
    Transaccion transaccion(db);
    // A deleted product's codes go with it, so the next product may take them.
    asegurar_tabla_codigos(db);
    Sentencia codigos = db.preparar(SQL_BORRAR_CODIGOS);
    codigos.enlazar(1, nombre);
    codigos.ejecutar();
    Sentencia borrado = db.preparar(SQL_BORRAR);
    borrado.enlazar(1, nombre);
    borrado.ejecutar();
    transaccion.confirmar();
}
