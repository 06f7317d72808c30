#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

class QWidget;

// Opens the products window when the user holds the "productos" flag; nullptr when refused.
QWidget* permiso_productos(const QString& usuario);
// Builds and shows the products window; it lives on by itself.
QWidget* ventana_productos(const QString& usuario_actual);

// One stored product as the list shows it; the id ties a list line to its row.
struct Producto {
    qint64 id = 0;
    QString nombre;
    double precio = 0.0;
    qint64 stock = 0;
};

// Every product, in ascending id order.
std::vector<Producto> leer_productos();
// Products whose name matches "%texto%" with SQLite LIKE (wildcards typed by the user keep
// their meaning; only A-Z fold case), in ascending id order.
std::vector<Producto> buscar_productos(const QString& texto);
// Stable sort by the full Unicode lower case of the name, compared code point by code point.
void ordenar_por_nombre(std::vector<Producto>& productos);
// "Pan | Precio: 2.5 | Stock: 30".
QString linea_producto(const Producto& producto);

// True when a product whose LOWER(nombre) equals LOWER(nombre) exists (SQLite folds A-Z only).
bool existe_producto_con_nombre(const QString& nombre);
// Inserts one product unless existe_producto_con_nombre says its name is taken (then false);
// the test and the insert share one transaction.
bool guardar_producto_nuevo(const QString& nombre, double precio, qint64 stock);
// Rewrites every product stored under exactly `nombre_guardado`.
void actualizar_productos_por_nombre(const QString& nombre_guardado, const QString& nombre_nuevo,
                                     double precio, qint64 stock);
// Deletes every product stored under exactly `nombre`.
void borrar_productos_por_nombre(const QString& nombre);
