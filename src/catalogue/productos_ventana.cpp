// The products window: the catalogue as a list, its fields and its barcodes.
#include "catalogue/productos.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <algorithm>
#include <limits>

#include "catalogue/codigos_barras.h"
#include "catalogue/importar_excel_ventana.h"
#include "store/numeros.h"
#include "store/permisos.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/colocacion.h"
#include "ui/estilo.h"
#include "ui/permiso_ventana.h"

namespace {

// The list's rows: each line keeps the product it was drawn from.
class ModeloProductos : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The begin and end calls must enclose the swap, because the view drops its cached rows and
    // its selection on a reset. That reset clears the selection without emitting selectionChanged,
    // so callers refresh the barcode field themselves. References obtained earlier from producto()
    // are dead afterwards.
    void reemplazar(std::vector<Producto> productos) {
        beginResetModel();
        productos_ = std::move(productos);
        endResetModel();
    }
    // There is no range check: fila must come from an index of the current contents, and the
    // reference lasts until the next reemplazar.
    const Producto& producto(int fila) const { return productos_[static_cast<std::size_t>(fila)]; }

    // A valid parent means a line of the list, and lines have no children; answering 0 there keeps
    // the model flat.
    int rowCount(const QModelIndex& padre = QModelIndex()) const override {
        return padre.isValid() ? 0 : static_cast<int>(productos_.size());
    }
    // Only the text is supplied; for the other roles the empty QVariant leaves font, colour and
    // alignment to the view.
    QVariant data(const QModelIndex& indice, int rol) const override {
        if (!indice.isValid() || rol != Qt::DisplayRole) return {};
        return linea_producto(producto(indice.row()));
    }

private:
    // Line n of the list is element n here, so the order set by mostrar is the order on screen.
    std::vector<Producto> productos_;
};

// One text line per product, so the box shows exactly as many lines as it is high.
class DelegadoLinea : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The width comes from the base class, but the height is the bare line spacing, without the
    // margins a style may add. The constructor sizes the list in text lines, and a taller row
    // would break that count.
    QSize sizeHint(const QStyleOptionViewItem& opcion, const QModelIndex& indice) const override {
        return {QStyledItemDelegate::sizeHint(opcion, indice).width(), opcion.fontMetrics.lineSpacing()};
    }
};

// Every button and the list selection lead to one method here, run through en_limite. Writes go
// through escribir_o_avisar, and the list is read again after a successful product change, so the
// model always shows rows as the database returned them. The selected line decides which product
// is changed or deleted and whose barcodes are shown; the entry fields only hold the values to
// write.
class VentanaProductos : public VentanaBase {
public:
    explicit VentanaProductos(const QString& usuario_actual);

    void limpiar_campos();
    void agregar_producto();
    void modificar_producto();
    void eliminar_producto();
    void seleccionar_producto();
    void listar_productos();
    void buscar_producto();
    void importar();
    // The barcodes of the selected product: scanned (or typed) into their field and added with Enter
    // or "➕", removed with "➖" after picking one from the field's list.
    void mostrar_codigos();
    void agregar_codigo_escaneado();
    void quitar_codigo_elegido();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    // Text units follow the font in use; a wider substitute font must not push a widget past
    // the window's right edge, unless that would cut its own text.
    static void ajustar_tamano(QWidget* widget, QSize tamano) {
        // The widget must already be in its place, since its x decides the room left. At x = 392
        // there are 585 - 18 - 392 = 175 pixels: a requested 190 becomes 175, but if the size hint
        // is 182 the result is 182, using part of the margin. The hint itself is capped at the
        // window edge, here 193.
        const int disponible = 585 - MARGEN_DERECHO - widget->x();
        const int minimo = std::min(widget->sizeHint().width(), 585 - widget->x());
        tamano.setWidth(std::max(std::min(tamano.width(), disponible), minimo));
        widget->setFixedSize(tamano);
    }
    // Pixels kept free at the right edge; they are given up only when a widget's own size hint
    // needs them.
    static constexpr int MARGEN_DERECHO = 18;
    // Sorts and shows a set of rows; the full listing and a successful search both end here.
    void mostrar(std::vector<Producto> productos);
    // The product of the selected line, if any.
    const Producto* seleccionado() const;
    // Price and stock as typed; nullopt after telling the user they are unreadable.
    std::optional<std::pair<double, qint64>> leer_precio_y_stock();

    // Kept only to be handed on to the Excel import.
    QString usuario_actual_;
    QLineEdit* entrada_nombre_;
    QLineEdit* entrada_precio_;
    QLineEdit* entrada_stock_;
    QLineEdit* entrada_buscar_;
    QListView* lista_;
    // The window is the model's Qt parent and deletes it; this pointer only gives access.
    ModeloProductos* modelo_;
    // Serves two purposes: its edit text is the code being scanned or typed, its list holds the
    // stored codes of the selected product.
    QComboBox* combo_codigos_;
};

VentanaProductos::VentanaProductos(const QString& usuario_actual)
    : VentanaBase(QStringLiteral("📦 GESTIÓN DE PRODUCTOS"), 585, 485), usuario_actual_(usuario_actual) {
    setObjectName(QStringLiteral("ventana_productos"));
    auto etiqueta = [this](const QString& texto, const QString& nombre, int x, int y) {
        alto_de_entrada(colocar(crear_etiqueta(this, texto), nombre, x, y));
    };
    etiqueta(QStringLiteral("Nombre"), QStringLiteral("etiqueta_nombre"), 20, 76);
    entrada_nombre_ = colocar(crear_entrada(this, 30), QStringLiteral("entrada_nombre"), 100, 76);
    etiqueta(QStringLiteral("Precio"), QStringLiteral("etiqueta_precio"), 20, 116);
    entrada_precio_ = colocar(crear_entrada(this, 30), QStringLiteral("entrada_precio"), 100, 116);
    etiqueta(QStringLiteral("Stock"), QStringLiteral("etiqueta_stock"), 20, 156);
    entrada_stock_ = colocar(crear_entrada(this, 30), QStringLiteral("entrada_stock"), 100, 156);
    etiqueta(QStringLiteral("Buscar"), QStringLiteral("etiqueta_buscar"), 372, 76);
    entrada_buscar_ = colocar(crear_entrada(this, 18), QStringLiteral("entrada_buscar"), 432, 76);
    // Sized after being placed, because ajustar_tamano reads the widget's x; from 432 there are
    // 585 - 18 - 432 = 135 pixels before the margin.
    ajustar_tamano(entrada_buscar_, tam_entrada(FONT_ENTRY(), 18));

    auto boton = [this](const QString& texto, const QString& nombre, int caracteres, int x, int y,
                        const QString& fondo = {}, const QString& color = {}) {
        // Placing comes before sizing here too, so that the right-edge limit is worked out from
        // the final x.
        QPushButton* b = colocar(crear_boton(this, texto, FONT_BOTON(), fondo, color), nombre, x, y);
        ajustar_tamano(b, tam_boton(FONT_BOTON(), caracteres));
        return b;
    };
    const QString blanco = QStringLiteral("white");
    QPushButton* agregar =
        boton(QStringLiteral("➕ Agregar"), QStringLiteral("boton_agregar"), 20, 20, 196, COLOR_BOTON, blanco);
    QPushButton* limpiar =
        boton(QStringLiteral("🧹 Limpiar"), QStringLiteral("boton_limpiar"), 20, 206, 196);
    QPushButton* modificar =
        boton(QStringLiteral("✏️ Modificar"), QStringLiteral("boton_modificar"), 20, 392, 196);
    QPushButton* buscar = boton(QStringLiteral("🔍 Buscar"), QStringLiteral("boton_buscar"), 15, 432, 102);
    QPushButton* importar_boton =
        boton(QStringLiteral("📥 Importar desde Excel"), QStringLiteral("boton_importar"), 20, 392, 151,
              COLOR_CONFIRMAR, blanco);

    modelo_ = new ModeloProductos(this);
    lista_ = colocar(new QListView(this), QStringLiteral("lista_productos"), 20, 246);
    const QFont fuente_lista = fuente(QStringLiteral("Segoe UI"), 10);
    lista_->setFont(fuente_lista);
    // Exactly ten whole lines inside the frame: no part of an eleventh peeks in at the bottom.
    ajustar_tamano(lista_, {tam_lista(fuente_lista, 77, 10).width(),
                            alto_lineas(fuente_lista, 10) + 2 * lista_->frameWidth()});
    lista_->setModel(modelo_);
    lista_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lines are never edited in place; a double click must not open an editor, as changes go
    // through the fields and "Modificar".
    lista_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view measure one row and reuse its height, which holds because the delegate's
    // height depends on the font alone.
    lista_->setUniformItemSizes(true);
    // A view does not take ownership of its delegate, so the list is given as its parent to have
    // it deleted along with the list.
    lista_->setItemDelegate(new DelegadoLinea(lista_));
    // With both bars off the list still scrolls by wheel and keyboard, and no bar takes space from
    // the ten lines.
    lista_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lista_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QPushButton* eliminar = boton(QStringLiteral("🗑 Eliminar producto"), QStringLiteral("boton_eliminar"),
                                  25, 352, 435, COLOR_PELIGRO, blanco);

    // Barcodes: in the free corner left of "Eliminar producto", on its line.
    QLabel* etiqueta_codigos =
        colocar(crear_etiqueta(this, QStringLiteral("Códigos")), QStringLiteral("etiqueta_codigos"), 20, 435);
    // The x of 0 is provisional for the box and its two buttons; the layout block below moves them
    // once the widths are known.
    combo_codigos_ = colocar(new QComboBox(this), QStringLiteral("combo_codigos"), 0, 435);
    combo_codigos_->setEditable(true);
    // Without this, Enter could put the typed text into the list. The list must hold stored codes
    // only, as quitar_codigo_elegido takes presence in it as proof that the code is the product's.
    combo_codigos_->setInsertPolicy(QComboBox::NoInsert);
    // The default completer of an editable box extends typed text to a listed entry that begins
    // alike, so a short code could turn into a longer stored one.
    combo_codigos_->setCompleter(nullptr);
    combo_codigos_->lineEdit()->setPlaceholderText(QStringLiteral("Escanee un código"));
    combo_codigos_->setToolTip(
        QStringLiteral("Escanee o escriba un código y pulse Enter; la lista muestra los "
                       "códigos del producto seleccionado"));
    // In an editable combo box the keys reach the box first, which passes them on to its line
    // edit, so the filter belongs on the box.
    combo_codigos_->installEventFilter(this);
    QPushButton* agregar_codigo = colocar(crear_boton(this, QStringLiteral("➕"), FONT_BOTON()),
                                          QStringLiteral("boton_agregar_codigo"), 0, 435);
    agregar_codigo->setToolTip(QStringLiteral("Agregar el código al producto seleccionado"));
    QPushButton* quitar_codigo = colocar(crear_boton(this, QStringLiteral("➖"), FONT_BOTON()),
                                         QStringLiteral("boton_quitar_codigo"), 0, 435);
    quitar_codigo->setToolTip(QStringLiteral("Quitar del producto el código elegido en la lista"));
    {
        // Laid out from the label to the delete button, whatever the font's widths.
        const int alto = tam_boton(FONT_BOTON(), 1).height();
        etiqueta_codigos->setFixedSize(etiqueta_codigos->sizeHint().width(), alto);
        // Square buttons around their one sign; the style's minimum width for text buttons would
        // leave the field too little room for a 13-digit code.
        const int ancho_boton =
            std::max(alto + 4, agregar_codigo->fontMetrics().horizontalAdvance(QStringLiteral("➕")) + 14);
        // x walks from left to right across the row, starting 8 pixels after the label; fin stops
        // 8 pixels short of the delete button at 352.
        int x = 20 + etiqueta_codigos->width() + 8;
        const int fin = 352 - 8;
        // The field takes what the two buttons leave, each with a gap of 4 before it. With a label
        // 50 wide and buttons 30 wide, x is 78 and the field gets 344 - 78 - 2 * 34 = 198. The
        // width of ten characters is the floor and wins over the row's end.
        const int ancho_campo = std::max(ancho_caracteres(FONT_ENTRY(), 10), fin - x - 2 * (ancho_boton + 4));
        combo_codigos_->setFixedSize(ancho_campo, alto);
        combo_codigos_->move(x, 435);
        x += ancho_campo + 4;
        agregar_codigo->setFixedSize(ancho_boton, alto);
        agregar_codigo->move(x, 435);
        x += ancho_boton + 4;
        quitar_codigo->setFixedSize(ancho_boton, alto);
        quitar_codigo->move(x, 435);
    }

    // Names of any length: a stored name longer than a line edit's default cap would be cut, and
    // a modify would then rename the product.
    for (QLineEdit* entrada : {entrada_nombre_, entrada_precio_, entrada_stock_, entrada_buscar_})
        entrada->setMaxLength(std::numeric_limits<int>::max());

    // A failed read ends the handler without a message; nothing was committed.
    auto manejador = [this](void (VentanaProductos::*accion)()) {
        // The returned lambda holds this and the method pointer by value, so it stays usable after
        // the constructor's locals are gone. It takes no parameters, and Qt then drops the
        // arguments of clicked and selectionChanged, which lets one wrapper serve every signal.
        return [this, accion] { en_limite("productos", [this, accion] { (this->*accion)(); }); };
    };
    connect(agregar, &QPushButton::clicked, this, manejador(&VentanaProductos::agregar_producto));
    connect(limpiar, &QPushButton::clicked, this, manejador(&VentanaProductos::limpiar_campos));
    connect(modificar, &QPushButton::clicked, this, manejador(&VentanaProductos::modificar_producto));
    connect(buscar, &QPushButton::clicked, this, manejador(&VentanaProductos::buscar_producto));
    connect(importar_boton, &QPushButton::clicked, this, manejador(&VentanaProductos::importar));
    connect(eliminar, &QPushButton::clicked, this, manejador(&VentanaProductos::eliminar_producto));
    // This must come after setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the wrong object.
    connect(lista_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            manejador(&VentanaProductos::seleccionar_producto));
    connect(agregar_codigo, &QPushButton::clicked, this,
            manejador(&VentanaProductos::agregar_codigo_escaneado));
    connect(quitar_codigo, &QPushButton::clicked, this, manejador(&VentanaProductos::quitar_codigo_elegido));

    // The first fill uses the same wrapper as the buttons, so a failed read does not leave the
    // constructor as an exception.
    manejador (&VentanaProductos::listar_productos)();
}

// Clears the three product fields only: the search text, the selected line and the barcode field
// stay as they are.
void VentanaProductos::limpiar_campos() {
    entrada_nombre_->clear();
    entrada_precio_->clear();
    entrada_stock_->clear();
}

// The pointer leads into the model's own vector and dies with the next reemplazar. Callers
// therefore finish with it before they call listar_productos.
const Producto* VentanaProductos::seleccionado() const {
    const QModelIndexList filas = lista_->selectionModel()->selectedIndexes();
    if (filas.isEmpty()) return nullptr;
    return &modelo_->producto(filas.first().row());
}

// The message is shown here, so a caller that gets nullopt just returns without another warning.
std::optional<std::pair<double, qint64>> VentanaProductos::leer_precio_y_stock() {
    const std::optional<double> precio = leer_decimal(entrada_precio_->text());
    // leer_entero refuses what does not fit the 64-bit stock column.
    const std::optional<qint64> stock = precio ? leer_entero(entrada_stock_->text()) : std::nullopt;
    if (!precio || !stock) {
        mostrar_error(this, QStringLiteral("Error"), QStringLiteral("Precio o stock inválido"));
        return std::nullopt;
    }
    return std::pair{*precio, *stock};
}

// The checks run from cheap to costly: empty fields, unreadable numbers, then the write. Each one
// that fails returns before the fields are cleared, so the user can correct what was typed.
void VentanaProductos::agregar_producto() {
    // Emptiness is judged on the text as typed: blanks alone count as filled.
    if (entrada_nombre_->text().isEmpty() || entrada_precio_->text().isEmpty() ||
        entrada_stock_->text().isEmpty()) {
        mostrar_advertencia(this, QStringLiteral("Error"), QStringLiteral("Complete todos los campos"));
        return;
    }
    const auto valores = leer_precio_y_stock();
    if (!valores) return;
    const QString nombre = entrada_nombre_->text().trimmed();
    // Tells two outcomes apart: when the write fails, escribir_o_avisar returns false and the user
    // has been told; when it succeeds with nuevo still false, the name was taken and nothing was
    // inserted.
    bool nuevo = false;
    if (!escribir_o_avisar(this, QStringLiteral("No se pudo agregar el producto:"),
                           [&] { nuevo = guardar_producto_nuevo(nombre, valores->first, valores->second); }))
        return;
    if (!nuevo) {
        mostrar_advertencia(this, QStringLiteral("Error"),
                            QStringLiteral("Ya existe un producto con ese nombre"));
        return;
    }
    mostrar_info(this, QStringLiteral("OK"), QStringLiteral("Producto agregado"));
    limpiar_campos();
    listar_productos();
}

// Needs a selected line, since the fields alone do not say which stored product is meant.
void VentanaProductos::modificar_producto() {
    const Producto* producto = seleccionado();
    if (!producto) {
        mostrar_advertencia(this, QStringLiteral("Error"),
                            QStringLiteral("Seleccione un producto a modificar"));
        return;
    }
    const auto valores = leer_precio_y_stock();
    if (!valores) return;
    // The typed name is written as it stands, untrimmed.
    if (!escribir_o_avisar(this, QStringLiteral("No se pudo modificar el producto:"), [&] {
            // The key is the name as last read from the database, not the typed one, so a rename
            // still finds its rows. For "Pan" retyped as "Pan integral", rows stored as "Pan" are
            // rewritten.
            actualizar_productos_por_nombre(producto->nombre, entrada_nombre_->text(), valores->first,
                                            valores->second);
        }))
        return;
    mostrar_info(this, QStringLiteral("OK"), QStringLiteral("Producto modificado correctamente"));
    limpiar_campos();
    // Reloading replaces the model's vector, so producto must not be used past this point.
    listar_productos();
}

// Works from the selected line alone and ignores the entry fields, which keep their text
// afterwards. The deletion goes by name, so products that share exactly that name go together.
void VentanaProductos::eliminar_producto() {
    const Producto* producto = seleccionado();
    if (!producto) {
        mostrar_advertencia(this, QStringLiteral("Error"), QStringLiteral("Seleccione un producto"));
        return;
    }
    if (!escribir_o_avisar(this, QStringLiteral("No se pudo eliminar el producto:"),
                           [&] { borrar_productos_por_nombre(producto->nombre); }))
        return;
    mostrar_info(this, QStringLiteral("OK"), QStringLiteral("Producto eliminado"));
    listar_productos();
}

// Also runs when the selection becomes empty. The barcode list is refreshed in both cases, while
// the entry fields are overwritten only when there is a product to show.
void VentanaProductos::seleccionar_producto() {
    mostrar_codigos();
    const Producto* producto = seleccionado();
    if (!producto) return;
    entrada_nombre_->setText(producto->nombre);
    entrada_precio_->setText(texto_real(producto->precio));
    entrada_stock_->setText(QString::number(producto->stock));
}

// Sees the events of the barcode box before the box does. Both Enter keys, main and keypad, add
// the code; other events go on to the base class.
bool VentanaProductos::eventFilter(QObject* objeto, QEvent* evento) {
    // A scanner ends every code with Enter.
    if (objeto == combo_codigos_ && evento->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(evento)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            // This path does not pass through manejador, so it needs its own en_limite to stop
            // exceptions from reaching Qt's event loop.
            en_limite("productos", [this] { agregar_codigo_escaneado(); });
            // Marks the key as handled, so the box does not act on Enter as well.
            return true;
        }
    }
    return VentanaBase::eventFilter(objeto, evento);
}

// Rebuilds the box from the database for the selected product. With a selection the edit text ends
// up empty, ready for a scan; without one, the typed text is put back, so a code scanned too early
// is not lost.
void VentanaProductos::mostrar_codigos() {
    const Producto* producto = seleccionado();
    // Read before clear(), which also wipes the edit text.
    const QString escrito = combo_codigos_->currentText();
    combo_codigos_->clear();
    if (producto) combo_codigos_->addItems(leer_codigos(producto->id));
    // Adding items to an empty combo box makes the first one current; -1 undoes that, so no stored
    // code looks chosen.
    combo_codigos_->setCurrentIndex(-1);
    combo_codigos_->setEditText(producto ? QString() : escrito);
}

// Called by the "➕" button and by Enter in the field. The product is checked before the code, and
// on each refusal the typed text stays in the field.
void VentanaProductos::agregar_codigo_escaneado() {
    const Producto* producto = seleccionado();
    if (!producto) {
        mostrar_advertencia(this, QStringLiteral("Error"), QStringLiteral("Seleccione un producto"));
        return;
    }
    const std::optional<QString> codigo = normalizar_codigo(combo_codigos_->currentText());
    if (!codigo) {
        mostrar_advertencia(this, QStringLiteral("Error"),
                            QStringLiteral("Escanee o escriba un código sin espacios"));
        return;
    }
    // Declared outside the lambda so that the outcome can be examined after the write; a completed
    // write may still have been refused for one of the two reasons below.
    ResultadoCodigo resultado{};
    if (!escribir_o_avisar(this, QStringLiteral("No se pudo agregar el código:"),
                           [&] { resultado = agregar_codigo(producto->id, *codigo); }))
        return;
    if (resultado.estado == ResultadoCodigo::Estado::DeOtroProducto) {
        mostrar_advertencia(
            this, QStringLiteral("Error"),
            QStringLiteral("El código %1 ya pertenece a %2").arg(*codigo, resultado.otro_producto));
        // With the refused code selected, the next scan overwrites it instead of being appended to
        // it.
        combo_codigos_->lineEdit()->selectAll();
        return;
    }
    if (resultado.estado == ResultadoCodigo::Estado::ProductoInexistente) {
        mostrar_error(this, QStringLiteral("Error"), QStringLiteral("El producto ya no existe"));
        return;
    }
    // Ready for the next scan.
    mostrar_codigos();
    // A click on "➕" can take the focus away from the field, and a scanner types wherever the
    // focus is.
    combo_codigos_->setFocus(Qt::OtherFocusReason);
}

// Takes the code from the edit text, so it may be picked from the list or typed out in full.
void VentanaProductos::quitar_codigo_elegido() {
    const Producto* producto = seleccionado();
    if (!producto) {
        mostrar_advertencia(this, QStringLiteral("Error"), QStringLiteral("Seleccione un producto"));
        return;
    }
    const QString codigo = combo_codigos_->currentText().trimmed();
    // findText gives -1 when no entry equals the text, so only a code listed for the selected
    // product gets as far as the deletion.
    if (combo_codigos_->findText(codigo, Qt::MatchExactly) < 0) {
        mostrar_advertencia(this, QStringLiteral("Error"), QStringLiteral("Elija un código del producto"));
        return;
    }
    if (!escribir_o_avisar(this, QStringLiteral("No se pudo quitar el código:"),
                           [&] { quitar_codigo(producto->id, codigo); }))
        return;
    mostrar_codigos();
}

// Takes the rows by value, so they can be sorted in place and then moved into the model without
// touching the caller's data.
void VentanaProductos::mostrar(std::vector<Producto> productos) {
    ordenar_por_nombre(productos);
    modelo_->reemplazar(std::move(productos));
    // A new list has no selection, so no product's codes show.
    mostrar_codigos();
}

void VentanaProductos::listar_productos() {
    // Emptied before the read: if leer_productos throws, the list stays empty instead of showing
    // rows that may be out of date.
    modelo_->reemplazar({});
    mostrar(leer_productos());
}

void VentanaProductos::buscar_producto() {
    // The query runs before the model is touched, so a search that throws leaves the previous list
    // on screen. An empty search text gives the pattern "%%", which matches every name.
    std::vector<Producto> encontrados = buscar_productos(entrada_buscar_->text().trimmed());
    modelo_->reemplazar({});
    if (encontrados.empty()) {
        // The reset above dropped the selection without a signal, and this branch skips mostrar,
        // so the codes of the earlier product are cleared here. It is done before the message,
        // which would otherwise appear over stale codes.
        mostrar_codigos();
        mostrar_info(this, QStringLiteral("Buscar"), QStringLiteral("No se encuentra el producto"));
        return;
    }
    mostrar(std::move(encontrados));
}

void VentanaProductos::importar() {
    // The list is read again only when the import returns true; otherwise the current rows and
    // selection stay.
    if (importar_desde_excel(this, usuario_actual_)) listar_productos();
}

}  // namespace

// Adds no check of its own: the flag is tested inside ventana_productos, so both entry points are
// subject to it.
QWidget* permiso_productos(const QString& usuario) { return ventana_productos(usuario); }

QWidget* ventana_productos(const QString& usuario_actual) {
    // The window is built inside the callback, so its constructor, which already reads the
    // database, does not run for a refused user.
    return abrir_con_permiso(usuario_actual, QStringLiteral("productos"),
                             [&] { return new VentanaProductos(usuario_actual); });
}
