#pragma once
// The cart of one sales window and the rules that fill it, without widgets. The window hands over
// what the cashier typed or scanned, as text, and shows what comes back.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "sales/venta.h"

// The field a refusal is about: the window gives it back to the cashier with its text selected.
enum class CampoCaja { Producto, Cantidad };

struct ResultadoCaja {
    // What Enter in the product field leads to.
    enum class Paso {
        Nada,         // an empty product text
        IrACantidad,  // a product name: the quantity comes next
        Agregado,     // a line went into the cart
        Rechazado,    // refused with `aviso`
    };
    Paso paso = Paso::Nada;
    bool por_codigo = false;  // the product text was a stored barcode
    std::optional<Aviso> aviso;
    CampoCaja campo = CampoCaja::Producto;
};

class Caja {
public:
    // The product names offered while typing, read once when the window opens.
    void cargar_productos();
    void usar_productos(const QStringList& nombres);
    const QStringList& productos_lista() const { return productos_.nombres; }
    // Names whose lower-case form starts with the lower-cased text; all of them for "".
    QStringList sugerencias(const QString& texto) const;

    const Carrito& carrito() const { return carrito_; }
    double total() const { return total_carrito(carrito_); }
    // Two decimals, "." as the point, no grouping: "0.00" for an empty cart.
    QString texto_total() const;

    // "Agregar al carrito" (and Enter in the quantity): the texts as typed. A product text that is a
    // stored barcode adds that product, with the typed quantity or 1.
    ResultadoCaja agregar(const QString& producto, const QString& cantidad);
    // Enter in the product field: a stored barcode goes into the cart at once; a text that can only
    // be a code and matches none is refused ("Código no registrado: …"); a name moves on to the
    // quantity.
    ResultadoCaja enter_en_producto(const QString& producto, const QString& cantidad);
    // Removes the line at that position; false when there is none.
    bool quitar(int fila);
    void vaciar() { carrito_.clear(); }

    // A word with a digit in it that no product name starts with: what a scanner types, not a
    // cashier picking a product by name.
    bool parece_codigo(const QString& texto) const;
    // The text is a barcode stored for some product (read from the store).
    bool es_codigo_registrado(const QString& texto) const;

private:
    // Nothing when the text is no stored code.
    std::optional<ResultadoCaja> agregar_por_codigo(const QString& texto, const QString& cantidad);

    Carrito carrito_;
    ListaProductos productos_;
    // The last suggestions: a text that only grows (typed, or sent by a scanner) is looked up among
    // them instead of the whole catalogue.
    mutable QString ultimo_prefijo_;
    mutable std::vector<qsizetype> ultimas_coincidencias_;
    mutable bool hay_ultimas_ = false;
};
