#pragma once
// Barcodes of products: any number per product, each code held by one product. A scanner types
// the code and presses Enter, so a code is one word: no blanks inside it.

#include <QString>
#include <QStringList>
#include <optional>

class Conexion;

// The code as scanned or typed, trimmed; nullopt when it is empty or holds a blank.
std::optional<QString> normalizar_codigo(const QString& texto);
// The codes of a product text cell or field: words separated by blanks.
QStringList separar_codigos(const QString& texto);

// The product a code leads to, as the cart needs it.
struct ProductoDeCodigo {
    qint64 id = 0;
    QString nombre;
    double precio = 0;
    qint64 stock = 0;
};
// The product holding `codigo`; nullopt when no existing product does (a code left behind by a
// product deleted elsewhere counts as free). Works on a file without the codes table.
std::optional<ProductoDeCodigo> producto_de_codigo(Conexion& db, const QString& codigo);
std::optional<ProductoDeCodigo> producto_de_codigo(const QString& codigo);

// A product's codes, in the order they sort.
QStringList leer_codigos(qint64 producto_id);

struct ResultadoCodigo {
    enum class Estado { Agregado, YaEraSuyo, DeOtroProducto, ProductoInexistente };
    Estado estado;
    QString otro_producto;  // the holder's name, for DeOtroProducto
};
// Gives `codigo` (already normalised) to a product, inside the caller's transaction, which has
// called reservar_catalogo. A code held by another existing product is refused; one left behind by a
// deleted product is taken over.
ResultadoCodigo asignar_codigo(Conexion& db, qint64 producto_id, const QString& codigo);
// The same in a transaction of its own.
ResultadoCodigo agregar_codigo(qint64 producto_id, const QString& codigo);
// Takes the code from that product; false when it did not hold it.
bool quitar_codigo(qint64 producto_id, const QString& codigo);

// Inside a writing transaction, before checking a product name or a code is free: on the server,
// waits for any other till adding a product, giving out a code or importing, and keeps them waiting
// until commit (SQLite's write lock already does that).
void reservar_catalogo(Conexion& db);
// The codes table and its index, when missing on SQLite (a file from before barcodes, or restored
// from such a backup); the server's schema always has them.
void asegurar_tabla_codigos(Conexion& db);
