/*
 * Fills and edits the cart of a sale from the texts typed or scanned, and answers each attempt
 * with the next step or a refusal. Text is tried as a stored barcode first and as a product name
 * only when it is none. The name list serves the suggestions and the guess whether a text looks
 * like a code, while the barcode lookup goes through producto_de_codigo. Suggestions keep their
 * last matches as positions in the name list, so replacing that list must discard them.
 */
#include "sales/caja.h"

#include "catalogue/codigos_barras.h"

namespace {

ResultadoCaja rechazo(Aviso aviso, CampoCaja campo, bool por_codigo) {
    ResultadoCaja r;
    r.paso = ResultadoCaja::Paso::Rechazado;
    r.aviso = std::move(aviso);
    r.campo = campo;
    r.por_codigo = por_codigo;
    return r;
}

// Which field a refusal of the name-and-quantity rules points at.
CampoCaja campo_de(const Aviso& aviso, const QString& producto) {
    // The refusal is recognised by its exact text, so these literals must stay equal to the
    // messages of the name-and-quantity rules. This one covers two fields: an empty product is
    // blamed first, otherwise the quantity.
    if (aviso.texto == QStringLiteral("Seleccione producto y cantidad"))
        return producto.isEmpty() ? CampoCaja::Producto : CampoCaja::Cantidad;
    if (aviso.texto == QStringLiteral("Producto no existe")) return CampoCaja::Producto;
    return CampoCaja::Cantidad;
}

}  // namespace

void Caja::cargar_productos() { usar_productos(cargar_nombres_productos()); }

void Caja::usar_productos(const QStringList& nombres) {
    productos_ = preparar_lista_productos(nombres);
    // The remembered matches are positions in the old list and would point at wrong names, or past
    // the end, in the new one.
    hay_ultimas_ = false;
}

QStringList Caja::sugerencias(const QString& texto) const {
    const QString prefijo = texto.toLower();
    if (prefijo.isEmpty()) {
        hay_ultimas_ = false;
        return productos_.nombres;
    }
    // Names starting with the longer text are among those that started with the shorter one.
    std::vector<qsizetype> coincidencias;
    auto probar = [&](qsizetype i) {
        if (productos_.minusculas[i].startsWith(prefijo)) coincidencias.push_back(i);
    };
    // After "ca", the text "caf" is searched only among the matches of "ca". Going back to "c", or
    // to another word, fails this test and scans the whole list again.
    if (hay_ultimas_ && prefijo.startsWith(ultimo_prefijo_)) {
        for (qsizetype i : ultimas_coincidencias_) probar(i);
    } else {
        for (qsizetype i = 0; i < productos_.nombres.size(); ++i) probar(i);
    }
    QStringList nombres;
    nombres.reserve(static_cast<qsizetype>(coincidencias.size()));
    for (qsizetype i : coincidencias) nombres << productos_.nombres[i];
    ultimo_prefijo_ = prefijo;
    ultimas_coincidencias_ = std::move(coincidencias);
    hay_ultimas_ = true;
    return nombres;
}

QString Caja::texto_total() const { return QString::number(total(), 'f', 2); }

// True only for text that normalizar_codigo leaves unchanged, that has a digit from 0 to 9 and
// that no offered name starts with. A product named "7up" therefore keeps "7" from being taken for
// a code.
bool Caja::parece_codigo(const QString& texto) const {
    if (normalizar_codigo(texto) != texto) return false;
    bool con_digito = false;
    for (QChar c : texto) con_digito |= c >= QLatin1Char('0') && c <= QLatin1Char('9');
    return con_digito && filtrar_productos(productos_, texto).isEmpty();
}

bool Caja::es_codigo_registrado(const QString& texto) const {
    return !texto.isEmpty() && normalizar_codigo(texto) == texto && producto_de_codigo(texto).has_value();
}

// Nullopt means "not a stored code", and the caller goes on treating the text as a name. A refusal
// is a final answer: the code was found, but its quantity or stock did not pass.
std::optional<ResultadoCaja> Caja::agregar_por_codigo(const QString& texto, const QString& cantidad_texto) {
    // A scanner sends the code alone: a text with blanks is a name, never a code.
    if (normalizar_codigo(texto) != texto) return std::nullopt;
    const std::optional<ProductoDeCodigo> producto = producto_de_codigo(texto);
    if (!producto) return std::nullopt;
    CantidadLeida cantidad{1, false};
    if (!cantidad_texto.isEmpty())
        if (auto aviso = leer_cantidad(cantidad_texto, cantidad))
            return rechazo(*aviso, CampoCaja::Cantidad, true);
    // Receives the cart as well as the new quantity, and must run before the push_back below so
    // that the new line is not yet in it.
    if (auto aviso = comprobar_stock(carrito_, producto->nombre, cantidad, producto->stock))
        return rechazo(*aviso, CampoCaja::Producto, true);
    carrito_.push_back(item_carrito(producto->nombre, producto->precio, cantidad.valor));
    ResultadoCaja r;
    r.paso = ResultadoCaja::Paso::Agregado;
    r.por_codigo = true;
    return r;
}

ResultadoCaja Caja::agregar(const QString& producto, const QString& cantidad) {
    if (auto por_codigo = agregar_por_codigo(producto, cantidad)) return *por_codigo;
    const ResultadoAgregar resultado = preparar_item_carrito(carrito_, producto, cantidad);
    if (resultado.aviso) return rechazo(*resultado.aviso, campo_de(*resultado.aviso, producto), false);
    carrito_.push_back(*resultado.item);
    ResultadoCaja r;
    r.paso = ResultadoCaja::Paso::Agregado;
    return r;
}

ResultadoCaja Caja::enter_en_producto(const QString& producto, const QString& cantidad) {
    if (producto.isEmpty()) return {};
    if (auto por_codigo = agregar_por_codigo(producto, cantidad)) return *por_codigo;
    // A product added after the window opened is not among the names offered, but can be sold.
    if (parece_codigo(producto) && !existe_producto_exacto(producto))
        return rechazo(Aviso{Aviso::Tipo::Error, QStringLiteral("Error"),
                             QStringLiteral("Código no registrado: ") + producto},
                       CampoCaja::Producto, true);
    ResultadoCaja r;
    r.paso = ResultadoCaja::Paso::IrACantidad;
    return r;
}

// Rows are positions in the cart, so the rows after the removed one move up by one and a row
// number kept from before is stale.
bool Caja::quitar(int fila) {
    if (fila < 0 || fila >= static_cast<int>(carrito_.size())) return false;
    carrito_.erase(carrito_.begin() + fila);
    return true;
}
