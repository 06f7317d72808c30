#include "sales/ventas_ventana.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>
#include <limits>

#include "documents/boletas.h"
#include "documents/facturas.h"
#include "sales/anulacion_ventana.h"
#include "documents/ajustes_impresion.h"
#include "sales/impresion_venta.h"
#include "sales/caja_sesion.h"
#include "sales/cobro_ventana.h"
#include "sales/devolucion_ventana.h"
#include "sales/listado_ventas.h"
#include "store/ajustes_caja.h"
#include "store/almacen.h"
#include "store/configuracion.h"
#include "store/errores.h"
#include "store/numeros.h"
#include "ui/aplicacion.h"
#include "ui/colocacion.h"
#include "ui/dialogos.h"
#include "ui/permiso_ventana.h"
#include "ui/sistema.h"

namespace {

constexpr int ANCHO_VENTANA = 864;
constexpr int ALTO_VENTANA = 912;
constexpr int FILAS_CARRITO = 8;
// Left and right margin of the window's rows, and the gap between packed buttons.
constexpr int MARGEN = 20;
constexpr int HUECO_BOTONES = 6;

// A database failure in a handler that only reads ends it without a message box; the reason
// goes to the log.
void sin_mensaje(const std::function<void()>& trabajo) { en_limite("ventas", trabajo); }

QLabel* etiqueta_en(QWidget* padre, const QString& texto, const QFont& f, int x, int y,
                    const QString& nombre = {}) {
    QLabel* etiqueta = crear_etiqueta(padre, texto, f);
    etiqueta->setStyleSheet(QStringLiteral("background: %1;").arg(COLOR_FONDO));
    etiqueta->adjustSize();
    return colocar(etiqueta, nombre, x, y);
}

}  // namespace

namespace {

// Lines of the sales list all as wide as the widest one: with same-size lines the view measures only
// one, and this way no line is cut and the scroll bar reaches the end of the longest.
class DelegadoLineaVenta : public QStyledItemDelegate {
public:
    DelegadoLineaVenta(const ModeloVentas* modelo, QObject* padre)
        : QStyledItemDelegate(padre), modelo_(modelo) {}
    QSize sizeHint(const QStyleOptionViewItem& opcion, const QModelIndex& indice) const override {
        const QSize propio = QStyledItemDelegate::sizeHint(opcion, indice);
        return {std::max(propio.width(), modelo_->ancho_maximo()), propio.height()};
    }

private:
    const ModeloVentas* modelo_;
};

QStandardItem* celda(const QString& texto, Qt::Alignment alineacion) {
    auto* item = new QStandardItem(texto);
    item->setTextAlignment(alineacion | Qt::AlignVCenter);
    item->setEditable(false);
    return item;
}

}  // namespace

void colocar_fila(const std::vector<ControlEnFila>& fila, int izquierda, int derecha, int hueco, int limite) {
    bool cabe = true;
    int fin_anterior = std::numeric_limits<int>::min();
    for (const ControlEnFila& c : fila) {
        cabe = cabe && c.diseno.width() >= c.control->sizeHint().width() && c.diseno.x() >= fin_anterior &&
               c.diseno.x() + c.diseno.width() <= limite;
        fin_anterior = c.diseno.x() + c.diseno.width();
    }
    if (cabe) {
        for (const ControlEnFila& c : fila) {
            c.control->setFixedSize(c.diseno.size());
            c.control->move(c.diseno.topLeft());
        }
        return;
    }
    // Each control needs its text's width; what is left of the row is shared as the design shared it.
    const int n = static_cast<int>(fila.size());
    long long necesario = 0, pesos = 0;
    for (const ControlEnFila& c : fila) {
        necesario += c.control->sizeHint().width();
        pesos += std::max(1, c.diseno.width());
    }
    const long long sobrante = std::max<long long>(0, derecha - izquierda - hueco * (n - 1) - necesario);
    int x = izquierda;
    long long repartido = 0, peso_acumulado = 0;
    for (const ControlEnFila& c : fila) {
        peso_acumulado += std::max(1, c.diseno.width());
        // Shares by running totals, so the rounding never leaves the row short or long.
        const long long hasta = sobrante * peso_acumulado / pesos;
        const int ancho = c.control->sizeHint().width() + static_cast<int>(hasta - repartido);
        repartido = hasta;
        c.control->setFixedSize(ancho, c.diseno.height());
        c.control->move(x, c.diseno.y());
        x += ancho + hueco;
    }
}

QWidget* permiso_ventas(const QString& usuario) { return ventana_ventas(usuario); }

QWidget* ventana_ventas(const QString& usuario_actual) {
    return abrir_con_permiso(usuario_actual, QStringLiteral("ventas"), [&]() -> QWidget* {
        try {
            return new VentanaVentas(usuario_actual);
        } catch (const std::exception& e) {
            // The opening reads the database; a failure there opens nothing and shows no message,
            // unless the server could not be reached.
            qWarning("ventas: %s", e.what());
            avisar_si_sin_servidor(nullptr, std::current_exception());
            return nullptr;
        }
    });
}

VentanaVentas::VentanaVentas(const QString& usuario_actual)
    : VentanaBase(QStringLiteral("💰 GESTIÓN DE VENTAS"), ANCHO_VENTANA, ALTO_VENTANA),
      usuario_actual_(usuario_actual) {
    setObjectName(QStringLiteral("ventana_ventas"));
    formato_ = obtener_formato_moneda(cargar_configuracion().pais);
    simbolo_ = formato_.simbolo;
    // Read once: the column under the list depends on them too.
    ajustes_caja_inicio_ = cargar_ajustes_caja();

    construir_documento_y_cliente();
    construir_producto_y_carrito();
    construir_botones_carrito();
    construir_lista_y_calendario();
    conectar_teclado();

    limpiar_campos();
    listar_ventas();
    cargar_productos();
    actualizar_campos_comprobante();
    control_caja_ = ajustes_caja_inicio_.control_caja;
    if (control_caja_) actualizar_aviso_caja();
    // The cashier starts where a sale starts: typing or scanning the product.
    combo_producto_->setFocus(Qt::OtherFocusReason);
}

void VentanaVentas::construir_documento_y_cliente() {
    etiqueta_en(this, QStringLiteral("Tipo de Comprobante"), FONT_LABEL(), 20, 76);
    combo_tipo_ = new QComboBox(this);
    combo_tipo_->addItems({QStringLiteral("Ninguno"), QStringLiteral("Boleta"), QStringLiteral("Factura")});
    combo_tipo_->setFixedWidth(ancho_caracteres(combo_tipo_->font(), 19) + 24);
    colocar(combo_tipo_, QStringLiteral("combo_tipo"), 177, 76);
    connect(combo_tipo_, &QComboBox::currentTextChanged, this, [this] { actualizar_campos_comprobante(); });

    // Customer fields: hidden until a document type asks for them.
    etiqueta_cliente_ = etiqueta_en(this, QStringLiteral("Nombre o razón social:"), FONT_LABEL(), 400, 76,
                         QStringLiteral("etiqueta_cliente"));
    entrada_cliente_ = crear_entrada(this, 30);
    entrada_cliente_->setObjectName(QStringLiteral("entrada_cliente"));
    etiqueta_ruc_ = etiqueta_en(this, QStringLiteral("RUC:"), FONT_LABEL(), 400, 116,
                         QStringLiteral("etiqueta_ruc"));
    entrada_ruc_ = crear_entrada(this, 30);
    entrada_ruc_->setObjectName(QStringLiteral("entrada_ruc"));
    etiqueta_direccion_ = etiqueta_en(this, QStringLiteral("Dirección:"), FONT_LABEL(), 400, 156,
                         QStringLiteral("etiqueta_direccion"));
    entrada_direccion_ = crear_entrada(this, 30);
    entrada_direccion_->setObjectName(QStringLiteral("entrada_direccion"));
    etiqueta_opcional_ = etiqueta_en(this, QStringLiteral("(opcional)"), FONT_LABEL(), 400, 96,
                         QStringLiteral("etiqueta_opcional"));
}

void VentanaVentas::construir_producto_y_carrito() {
    etiqueta_en(this, QStringLiteral("Producto"), FONT_LABEL(), 20, 116);
    combo_producto_ = new QComboBox(this);
    combo_producto_->setEditable(true);
    // A stored name may be longer than a line edit takes by default; cut, it would name no product.
    combo_producto_->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    // A plain string model: the value list is replaced at every key, and may be long.
    valores_producto_ = new QStringListModel(this);
    combo_producto_->setModel(valores_producto_);
    combo_producto_->setInsertPolicy(QComboBox::NoInsert);
    // The built-in completer would rewrite the typed text; suggestions come from our own list.
    combo_producto_->setCompleter(nullptr);
    combo_producto_->setFixedWidth(ancho_caracteres(combo_producto_->font(), 32) + 24);
    colocar(combo_producto_, QStringLiteral("combo_producto"), 99, 116);
    // Keys reach the combo box (the focus holder), which hands them to its line edit directly.
    combo_producto_->installEventFilter(this);
    modelo_sugerencias_ = new QStringListModel(this);
    sugerencias_ = new QCompleter(modelo_sugerencias_, this);
    sugerencias_->setObjectName(QStringLiteral("sugerencias_producto"));
    sugerencias_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    sugerencias_->setWidget(combo_producto_->lineEdit());
    sugerencias_->popup()->installEventFilter(this);
    connect(sugerencias_, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& nombre) { combo_producto_->setEditText(nombre); });

    etiqueta_en(this, QStringLiteral("Cantidad"), FONT_LABEL(), 20, 156);
    entrada_cantidad_ = colocar(crear_entrada(this, 30), QStringLiteral("entrada_cantidad"), 100, 156);
    entrada_cantidad_->installEventFilter(this);

    const QFont fuente_seccion = fuente(QStringLiteral("Segoe UI"), 12, true);
    etiqueta_en(this, QStringLiteral("🛒 CARRITO DE COMPRAS"), fuente_seccion, 20, 196);
    modelo_carrito_ = new QStandardItemModel(0, 4, this);
    modelo_carrito_->setHorizontalHeaderLabels({QStringLiteral("Producto"), QStringLiteral("Precio"),
                                                QStringLiteral("Cantidad"), QStringLiteral("Subtotal")});
    tabla_carrito_ = new QTableView(this);
    tabla_carrito_->setModel(modelo_carrito_);
    tabla_carrito_->verticalHeader()->hide();
    tabla_carrito_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabla_carrito_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tabla_carrito_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabla_carrito_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabla_carrito_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabla_carrito_->setShowGrid(false);
    // Tab moves on to the buttons instead of walking the cells.
    tabla_carrito_->setTabKeyNavigation(false);
    tabla_carrito_->installEventFilter(this);
    tabla_carrito_->horizontalHeader()->setHighlightSections(false);
    tabla_carrito_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const int anchos[] = {416, 122, 122, 162};
    int ancho_tabla = 0;
    for (int c = 0; c < 4; ++c) {
        tabla_carrito_->setColumnWidth(c, anchos[c]);
        ancho_tabla += anchos[c];
    }
    modelo_carrito_->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const int alto_fila = alto_lineas(tabla_carrito_->font(), 1) + 6;
    tabla_carrito_->verticalHeader()->setDefaultSectionSize(alto_fila);
    tabla_carrito_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const int marco = 2 * tabla_carrito_->frameWidth();
    const int cabecera = tabla_carrito_->horizontalHeader()->sizeHint().height();
    // The rows the design shows, or as many as fit above the total with a taller font.
    constexpr int ARRIBA_TABLA = 226, ARRIBA_TOTAL = 416;
    const int filas = std::clamp((ARRIBA_TOTAL - ARRIBA_TABLA - cabecera - marco) / alto_fila, 1, FILAS_CARRITO);
    colocar(tabla_carrito_, QStringLiteral("tabla_carrito"), 20, ARRIBA_TABLA,
            QSize(ancho_tabla + marco, cabecera + filas * alto_fila + marco));

    auto* fila_total = new QWidget(this);
    auto* disposicion_total = new QHBoxLayout(fila_total);
    disposicion_total->setContentsMargins(0, 0, 0, 0);
    disposicion_total->setSpacing(0);
    const QFont fuente_total = fuente(QStringLiteral("Segoe UI"), 11, true);
    auto* etiqueta_simbolo = crear_etiqueta(fila_total, simbolo_, fuente_total);
    etiqueta_simbolo->setObjectName(QStringLiteral("etiqueta_simbolo"));
    etiqueta_total_ = crear_etiqueta(fila_total, QStringLiteral("0.00"), fuente_total);
    etiqueta_total_->setObjectName(QStringLiteral("etiqueta_total"));
    disposicion_total->addWidget(crear_etiqueta(fila_total, QStringLiteral("Total:"), fuente_total));
    disposicion_total->addSpacing(5);
    disposicion_total->addWidget(etiqueta_simbolo);
    disposicion_total->addSpacing(2);
    disposicion_total->addWidget(etiqueta_total_);
    // Room for long totals: the row never cuts the amount.
    fila_total->setFixedWidth(600);
    disposicion_total->addStretch(1);
    fila_total->setStyleSheet(QStringLiteral("QLabel { background: %1; }").arg(COLOR_FONDO));
    fila_total->adjustSize();
    colocar(fila_total, QStringLiteral("fila_total"), 20, 416);
}

QPushButton* VentanaVentas::boton(const char* nombre, const QString& texto, const QString& fondo, QSize tam,
                                  int x, int y) {
    QPushButton* b = crear_boton(this, texto, FONT_BOTON(), fondo, fondo.isEmpty() ? QString() : "white");
    return colocar(b, QString::fromLatin1(nombre), x, y, tam);
}

void VentanaVentas::construir_botones_carrito() {
    const QSize tam_accion = tam_boton(FONT_BOTON(), 22, 2);
    boton_agregar_ =
        boton("boton_agregar", QStringLiteral("➕ Agregar al carrito"), COLOR_BOTON, tam_accion, 20, 450);
    boton_quitar_ = boton("boton_quitar", QStringLiteral("❌ Quitar del carrito"), {}, tam_accion, 222, 450);
    boton_vaciar_ = boton("boton_vaciar", QStringLiteral("🧹 Vaciar carrito"), {}, tam_accion, 424, 450);
    boton_finalizar_ = boton("boton_finalizar", QStringLiteral("💲 FINALIZAR VENTA"), COLOR_CONFIRMAR,
                             tam_boton(FONT_BOTON(), 26, 2), 626, 450);
    boton_finalizar_->setToolTip(QStringLiteral("Finalizar la venta (F12)"));
    std::vector<ControlEnFila> fila;
    for (QPushButton* b : {boton_agregar_, boton_quitar_, boton_vaciar_, boton_finalizar_})
        fila.push_back({b, b->geometry()});
    colocar_fila(fila, MARGEN, ANCHO_VENTANA - MARGEN, HUECO_BOTONES, ANCHO_VENTANA);

    connect(boton_agregar_, &QPushButton::clicked, this,
            [this] { sin_mensaje([this] { agregar_al_carrito(); }); });
    connect(boton_quitar_, &QPushButton::clicked, this,
            [this] { sin_mensaje([this] { quitar_del_carrito(); }); });
    connect(boton_vaciar_, &QPushButton::clicked, this,
            [this] { sin_mensaje([this] { vaciar_carrito(); }); });
    connect(boton_finalizar_, &QPushButton::clicked, this,
            [this] { sin_mensaje([this] { finalizar_venta(); }); });
}

void VentanaVentas::construir_lista_y_calendario() {
    construir_lista();
    construir_calendario();
}

void VentanaVentas::construir_lista() {
    const QFont fuente_seccion = fuente(QStringLiteral("Segoe UI"), 12, true);
    etiqueta_en(this, QStringLiteral("📝 LISTA DE VENTAS"), fuente_seccion, 20, 536);
    auto* area_lista = colocar(new QFrame(this), QStringLiteral("area_lista_ventas"), 20, 566, QSize(525, 328));
    auto* disposicion_lista = new QVBoxLayout(area_lista);
    disposicion_lista->setContentsMargins(0, 0, 0, 0);
    modelo_ventas_ = new ModeloVentas(this);
    lista_ventas_ = new QListView(area_lista);
    lista_ventas_->setObjectName(QStringLiteral("lista_ventas"));
    lista_ventas_->setFont(FONT_ENTRY());
    lista_ventas_->setModel(modelo_ventas_);
    lista_ventas_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lista_ventas_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Same-size lines let the view skip measuring every row of a long list; their common width is
    // the widest line's, which the reader works out from the list font's widths.
    lista_ventas_->setUniformItemSizes(true);
    lista_ventas_->setItemDelegate(new DelegadoLineaVenta(modelo_ventas_, lista_ventas_));
    lista_ventas_->setTextElideMode(Qt::ElideNone);
    lista_ventas_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    {
        MedidasTexto medidas = medir_fuente(lista_ventas_->font());
        // The delegate's margins around the text, on both sides.
        medidas.margen +=
            2 *
            (lista_ventas_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lista_ventas_) + 1);
        medidas_lista_ = std::make_shared<const MedidasTexto>(std::move(medidas));
    }
    lista_ventas_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lista_ventas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    disposicion_lista->addWidget(lista_ventas_);

    // The list fills in the background; the cursor shows it until the last line is in.
    connect(modelo_ventas_, &ModeloVentas::listado_terminado, this, [this] {
        unsetCursor();
        // A list that could not be read because the server is gone says so; other failures leave
        // the list as it stands.
        if (const std::exception_ptr fallo = modelo_ventas_->ultimo_fallo()) avisar_si_sin_servidor(this, fallo);
        emit listado_terminado();
    });
}

void VentanaVentas::construir_calendario() {
    const QFont fuente_seccion = fuente(QStringLiteral("Segoe UI"), 12, true);
    // Voids, returns and reprints are the shop's choice ("Anular comprobantes y devoluciones"; a till
    // that prints reprints too): without them the column is the list's deletion and the calendar alone.
    const bool documentos = ajustes_caja_inicio_.anular_y_devolver;
    bool reimprime = documentos;
    if (!reimprime) {
        try {
            reimprime = cargar_ajustes_impresion().imprime();
        } catch (const std::exception&) {
            // A store that cannot be read now offers no reprint; the sale itself says why.
        }
    }
    boton_eliminar_ = boton("boton_eliminar", QStringLiteral("🗑 Eliminar venta"), COLOR_PELIGRO,
                            tam_boton(FONT_BOTON(), documentos ? 18 : 30, 2), 572, 568);
    // On two lines, so both buttons keep to the column with any font.
    boton_anular_ = boton("boton_anular", QStringLiteral("Anular\ncomprobante"), {}, tam_boton(FONT_BOTON(), 12, 2),
                          boton_eliminar_->geometry().right() + 7, 568);
    if (documentos)
        colocar_fila({{boton_eliminar_, boton_eliminar_->geometry()}, {boton_anular_, boton_anular_->geometry()}},
                     572, ANCHO_VENTANA - MARGEN, HUECO_BOTONES, ANCHO_VENTANA);
    else
        colocar_fila({{boton_eliminar_, boton_eliminar_->geometry()}}, 572, ANCHO_VENTANA - MARGEN, 0,
                     ANCHO_VENTANA);
    // Returns act on the selected line too: a row of their own under the deletion and the void.
    QPushButton* boton_devolucion = boton("boton_devolucion", QStringLiteral("↩ Devolución"), COLOR_BOTON,
                                          tam_boton(FONT_BOTON(), 13, 1), 572,
                                          boton_eliminar_->geometry().bottom() + 1 + 4);
    boton_devolucion->setFixedWidth(boton_anular_->geometry().right() + 1 - 572);
    boton_anular_->setVisible(documentos);
    boton_devolucion->setVisible(documentos);
    connect(boton_devolucion, &QPushButton::clicked, this, [this] {
        sin_mensaje([this] {
            const QModelIndexList seleccion = lista_ventas_->selectionModel()->selectedIndexes();
            const std::optional<qint64> id =
                seleccion.isEmpty() ? std::nullopt : modelo_ventas_->id_en(seleccion.first().row());
            if (devolver_desde_ventas(this, id, usuario_actual_)) listar_ventas();
        });
    });
    etiqueta_en(this, QStringLiteral("📅 VENTAS POR FECHA"), fuente_seccion, 605, 644);
    calendario_ = new QCalendarWidget(this);
    calendario_->setSelectionMode(QCalendarWidget::SingleSelection);
    // Month and day names in the shop's language, whatever the system's locale.
    calendario_->setLocale(QLocale(QLocale::Spanish));
    calendario_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendario_->setSelectedDate(sistema().ahora().date());
    calendario_->setFixedSize(calendario_->sizeHint());
    // At its place, or as far left as keeps it inside the window (never onto the list) when a wider
    // font widens it; the button goes under it.
    const int derecha_lista = 20 + 525 + 8;
    const int x_calendario = std::max(derecha_lista, std::min(572, ANCHO_VENTANA - calendario_->width() - 8));
    colocar(calendario_, QStringLiteral("calendario"), x_calendario, 676);
    const int y_filtrar = std::max(856, calendario_->geometry().bottom() + 1 + 4);
    boton_filtrar_ = boton("boton_filtrar", QStringLiteral("Filtrar por fecha"), {},
                           tam_boton(FONT_BOTON(), 20, 1), 674, y_filtrar);
    // The row over the calendar holds two buttons at most with any font: the reprint goes beside the filter.
    boton_reimprimir_ = boton("boton_reimprimir", QStringLiteral("Reimprimir"), {}, tam_boton(FONT_BOTON(), 11, 1),
                              572, y_filtrar);
    if (reimprime)
        colocar_fila({{boton_reimprimir_, boton_reimprimir_->geometry()}, {boton_filtrar_, boton_filtrar_->geometry()}},
                     572, ANCHO_VENTANA - MARGEN, HUECO_BOTONES, ANCHO_VENTANA);
    else
        colocar_fila({{boton_filtrar_, boton_filtrar_->geometry()}}, 572, ANCHO_VENTANA - MARGEN, 0, ANCHO_VENTANA);
    boton_reimprimir_->setVisible(reimprime);

    connect(boton_eliminar_, &QPushButton::clicked, this,
            [this] { sin_mensaje([this] { eliminar_venta(); }); });
    connect(boton_reimprimir_, &QPushButton::clicked, this, [this] {
        sin_mensaje([this] {
            const QModelIndexList seleccion = lista_ventas_->selectionModel()->selectedIndexes();
            reimprimir_linea(this, seleccion.isEmpty() ? std::nullopt : modelo_ventas_->id_en(seleccion.first().row()));
        });
    });
    connect(boton_anular_, &QPushButton::clicked, this, [this] {
        sin_mensaje([this] {
            const QModelIndexList seleccion = lista_ventas_->selectionModel()->selectedIndexes();
            const auto id = seleccion.isEmpty() ? std::nullopt : modelo_ventas_->id_en(seleccion.first().row());
            if (anular_comprobante_de_linea(this, usuario_actual_, id)) listar_ventas();
        });
    });
    connect(boton_filtrar_, &QPushButton::clicked, this,
            [this] { sin_mensaje([this] { filtrar_por_fecha(); }); });
}

void VentanaVentas::conectar_teclado() {
    // Tab goes through the window as it reads: document and customer, product and cart, then the
    // list and the calendar.
    const QList<QWidget*> orden = {combo_tipo_,     entrada_cliente_,  entrada_ruc_,     entrada_direccion_,
                                   combo_producto_, entrada_cantidad_, tabla_carrito_,   boton_agregar_,
                                   boton_quitar_,   boton_vaciar_,     boton_finalizar_, lista_ventas_,
                                   boton_eliminar_, boton_anular_,
                                   findChild<QPushButton*>(QStringLiteral("boton_devolucion")),
                                   calendario_,     boton_reimprimir_, boton_filtrar_};
    for (qsizetype i = 1; i < orden.size(); ++i) setTabOrder(orden[i - 1], orden[i]);

    auto* atajo_finalizar = new QShortcut(QKeySequence(Qt::Key_F12), this);
    atajo_finalizar->setObjectName(QStringLiteral("atajo_finalizar"));
    connect(atajo_finalizar, &QShortcut::activated, this,
            [this] { sin_mensaje([this] { finalizar_venta(); }); });
}

bool VentanaVentas::eventFilter(QObject* objeto, QEvent* evento) {
    const bool en_producto = objeto == combo_producto_ || objeto == sugerencias_->popup();
    if (evento->type() == QEvent::KeyPress) {
        auto* tecla = static_cast<QKeyEvent*>(evento);
        const bool enter = tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter;
        if (en_producto && enter) {
            // With the list open, Enter takes what it shows: the suggestion the cashier moved to,
            // else the first one.
            QAbstractItemView* lista = sugerencias_->popup();
            QString sugerida;
            if (lista->isVisible()) {
                sugerida = sugerencia_para_enter();
                lista->hide();
            }
            sin_mensaje([this, sugerida] {
                // A stored code that a name happens to start with stays the scanned code.
                if (!sugerida.isEmpty() && !caja_.es_codigo_registrado(combo_producto_->currentText()))
                    combo_producto_->setEditText(sugerida);
                enter_en_producto();
            });
            return true;
        }
        if (objeto == combo_producto_ && tecla->key() == Qt::Key_Escape) {
            combo_producto_->clearEditText();
            autocompletar_producto(false);
            return true;
        }
        if (objeto == entrada_cantidad_ && enter) {
            sin_mensaje([this] { enter_en_cantidad(); });
            return true;
        }
        if (objeto == tabla_carrito_ && tecla->key() == Qt::Key_Delete) {
            sin_mensaje([this] { quitar_del_carrito(); });
            return true;
        }
    } else if (evento->type() == QEvent::KeyRelease && en_producto) {
        const int tecla = static_cast<QKeyEvent*>(evento)->key();
        // While the list is open it holds the keyboard: moving in it must not rebuild it.
        const bool navegacion = tecla == Qt::Key_Up || tecla == Qt::Key_Down || tecla == Qt::Key_PageUp ||
                                tecla == Qt::Key_PageDown || tecla == Qt::Key_Home || tecla == Qt::Key_End;
        if (objeto == combo_producto_ || !navegacion) {
            const bool cierra = tecla == Qt::Key_Return || tecla == Qt::Key_Enter ||
                                tecla == Qt::Key_Escape || tecla == Qt::Key_Tab || tecla == Qt::Key_Backtab;
            autocompletar_producto(!cierra);
        }
    }
    return VentanaBase::eventFilter(objeto, evento);
}

QString VentanaVentas::sugerencia_para_enter() const {
    QAbstractItemView* lista = sugerencias_->popup();
    const QModelIndex elegido = lista->currentIndex();
    if (elegido.isValid() && lista->selectionModel()->isSelected(elegido)) return elegido.data().toString();
    const QStringList& ofrecidas = modelo_sugerencias_->stringList();
    if (ofrecidas.isEmpty()) return {};
    // A whole name typed as stored stays that name, though another sorts before it ("Arroz" typed
    // as "arroz" among "Arroz Costeño", "arroz").
    const QString texto = combo_producto_->currentText();
    return ofrecidas.contains(texto) ? texto : ofrecidas.first();
}

void VentanaVentas::enfocar_producto(bool vaciar) {
    if (vaciar) {
        combo_producto_->clearEditText();
        autocompletar_producto(false);
    }
    combo_producto_->setFocus(Qt::OtherFocusReason);
    combo_producto_->lineEdit()->selectAll();
}

void VentanaVentas::devolver_campo(CampoCaja campo) {
    if (campo == CampoCaja::Producto) {
        enfocar_producto(false);
    } else {
        entrada_cantidad_->setFocus(Qt::OtherFocusReason);
        entrada_cantidad_->selectAll();
    }
}

void VentanaVentas::enter_en_producto() {
    const ResultadoCaja resultado =
        caja_.enter_en_producto(combo_producto_->currentText(), entrada_cantidad_->text());
    switch (resultado.paso) {
        case ResultadoCaja::Paso::Nada:
            return;
        case ResultadoCaja::Paso::IrACantidad:
            entrada_cantidad_->setFocus(Qt::TabFocusReason);
            entrada_cantidad_->selectAll();
            return;
        case ResultadoCaja::Paso::Agregado:
            actualizar_carrito();
            entrada_cantidad_->clear();
            // Ready for the next scan.
            enfocar_producto(true);
            return;
        case ResultadoCaja::Paso::Rechazado:
            mostrar(*resultado.aviso);
            // The next scan replaces the refused code instead of being appended to it.
            devolver_campo(resultado.campo);
            return;
    }
}

void VentanaVentas::enter_en_cantidad() {
    const ResultadoCaja resultado = caja_.agregar(combo_producto_->currentText(), entrada_cantidad_->text());
    if (resultado.aviso) {
        mostrar(*resultado.aviso);
        devolver_campo(resultado.campo);
        return;
    }
    actualizar_carrito();
    entrada_cantidad_->clear();
    // The product text stays, selected: typing the next name replaces it.
    enfocar_producto(resultado.por_codigo);
}

void VentanaVentas::mostrar(const Aviso& aviso) {
    if (aviso.tipo == Aviso::Tipo::Advertencia)
        mostrar_advertencia(this, aviso.titulo, aviso.texto);
    else
        mostrar_error(this, aviso.titulo, aviso.texto);
}

void VentanaVentas::limpiar_campos() {
    entrada_cantidad_->clear();
    entrada_cliente_->clear();
    entrada_ruc_->clear();
    entrada_direccion_->clear();
}

void VentanaVentas::cargar_productos() {
    caja_.cargar_productos();
    const QString texto = combo_producto_->currentText();
    valores_producto_->setStringList(caja_.productos_lista());
    combo_producto_->setCurrentIndex(-1);
    combo_producto_->setEditText(texto);
}

void VentanaVentas::autocompletar_producto(bool abrir_lista) {
    QLineEdit* campo = combo_producto_->lineEdit();
    const QString texto = campo->text();
    // What the user selected (Ctrl+A, Shift+Home, the mouse) survives the new value list, so that
    // typing over it replaces it.
    const int cursor = campo->cursorPosition();
    const int inicio_seleccion = campo->selectionStart();
    const int largo_seleccion = static_cast<int>(campo->selectedText().size());
    const QStringList valores = caja_.sugerencias(texto);
    // Replacing the value list must not touch what the user typed.
    {
        const QSignalBlocker bloqueo(combo_producto_);
        valores_producto_->setStringList(valores);
        combo_producto_->setCurrentIndex(-1);
        if (campo->text() != texto) campo->setText(texto);
        if (largo_seleccion > 0 && inicio_seleccion >= 0) {
            // A negative length leaves the cursor at the selection's start, where Shift+Home put it.
            if (cursor == inicio_seleccion)
                campo->setSelection(inicio_seleccion + largo_seleccion, -largo_seleccion);
            else
                campo->setSelection(inicio_seleccion, largo_seleccion);
        } else {
            campo->setCursorPosition(cursor);
        }
    }
    modelo_sugerencias_->setStringList(texto.isEmpty() ? QStringList() : valores);
    if (abrir_lista && !texto.isEmpty() && !valores.isEmpty())
        sugerencias_->complete();
    else if (sugerencias_->popup())
        sugerencias_->popup()->hide();
}

void VentanaVentas::actualizar_campos_comprobante() {
    for (QWidget* w :
         std::initializer_list<QWidget*>{etiqueta_cliente_, entrada_cliente_, etiqueta_ruc_, entrada_ruc_,
                                         etiqueta_direccion_, entrada_direccion_, etiqueta_opcional_})
        w->hide();
    const auto tipo = tipo_desde_texto(combo_tipo_->currentText());
    if (tipo == TipoComprobante::Boleta) {
        etiqueta_cliente_->setText(QStringLiteral("Nombre del Cliente:"));
        etiqueta_cliente_->adjustSize();
        etiqueta_cliente_->move(400, 76);
        entrada_cliente_->move(550, 76);
        etiqueta_opcional_->move(400, 96);
        for (QWidget* w : {static_cast<QWidget*>(etiqueta_cliente_), static_cast<QWidget*>(entrada_cliente_),
                           static_cast<QWidget*>(etiqueta_opcional_)})
            w->show();
    } else if (tipo == TipoComprobante::Factura) {
        etiqueta_cliente_->setText(QStringLiteral("Nombre o razón social:"));
        etiqueta_cliente_->adjustSize();
        etiqueta_cliente_->move(400, 76);
        entrada_cliente_->move(550, 76);
        etiqueta_ruc_->move(400, 116);
        entrada_ruc_->move(550, 116);
        etiqueta_direccion_->move(400, 156);
        entrada_direccion_->move(550, 156);
        for (QWidget* w :
             std::initializer_list<QWidget*>{etiqueta_cliente_, entrada_cliente_, etiqueta_ruc_, entrada_ruc_,
                                             etiqueta_direccion_, entrada_direccion_})
            w->show();
    }
}

void VentanaVentas::actualizar_carrito() {
    const Carrito& carrito = caja_.carrito();
    clave_venta_.clear();
    modelo_carrito_->removeRows(0, modelo_carrito_->rowCount());
    modelo_carrito_->setRowCount(static_cast<int>(carrito.size()));
    for (int i = 0; i < static_cast<int>(carrito.size()); ++i) {
        const ItemCarrito& item = carrito[i];
        modelo_carrito_->setItem(i, 0, celda(item.producto, Qt::AlignLeft));
        modelo_carrito_->setItem(i, 1, celda(texto_real(item.precio), Qt::AlignHCenter));
        modelo_carrito_->setItem(i, 2, celda(QString::number(item.cantidad), Qt::AlignHCenter));
        modelo_carrito_->setItem(i, 3, celda(texto_real(item.subtotal), Qt::AlignHCenter));
    }
    etiqueta_total_->setText(caja_.texto_total());
    etiqueta_total_->adjustSize();
}

void VentanaVentas::agregar_al_carrito() {
    const ResultadoCaja resultado = caja_.agregar(combo_producto_->currentText(), entrada_cantidad_->text());
    if (resultado.aviso) {
        mostrar(*resultado.aviso);
        return;
    }
    actualizar_carrito();
    entrada_cantidad_->clear();
    // A scanned code has done its work: the field is ready for the next one.
    if (resultado.por_codigo) enfocar_producto(true);
}

void VentanaVentas::quitar_del_carrito() {
    const QModelIndexList filas = tabla_carrito_->selectionModel()->selectedRows();
    if (filas.isEmpty()) {
        mostrar_advertencia(this, QStringLiteral("Error"),
                            QStringLiteral("Seleccione un producto del carrito"));
        return;
    }
    int primera = filas.first().row();
    for (const QModelIndex& indice : filas) primera = std::min(primera, indice.row());
    caja_.quitar(primera);
    actualizar_carrito();
    // From the keyboard, the next Delete removes the line that moved up.
    if (!caja_.carrito().empty() && tabla_carrito_->hasFocus())
        tabla_carrito_->selectRow(std::min(primera, static_cast<int>(caja_.carrito().size()) - 1));
}

void VentanaVentas::vaciar_carrito() {
    caja_.vaciar();
    actualizar_carrito();
}

void VentanaVentas::finalizar_venta() {
    const Carrito& carrito = caja_.carrito();
    if (carrito.empty()) {
        mostrar_advertencia(this, QStringLiteral("Carrito vacío"),
                            QStringLiteral("Agregue productos al carrito"));
        return;
    }
    const TipoComprobante tipo =
        tipo_desde_texto(combo_tipo_->currentText()).value_or(TipoComprobante::Ninguno);
    const QString cliente = entrada_cliente_->text().trimmed();
    const QString ruc = entrada_ruc_->text().trimmed();
    const QString direccion = entrada_direccion_->text().trimmed();
    if (const auto aviso = validar_datos_cliente(tipo, cliente, ruc, direccion)) {
        mostrar(*aviso);
        return;
    }
    const QString fecha = sistema().ahora().date().toString(QStringLiteral("yyyy-MM-dd"));

    // The till's control, read now: the administrator may have switched it since the window opened.
    std::vector<MedioPago> medios;
    bool con_sesion = false;
    if (!escribir_o_avisar(this, QStringLiteral("No se pudo registrar la venta:"), [&] {
            Conexion db = abrir_almacen();
            control_caja_ = cargar_ajustes_caja(db).control_caja;
            if (!control_caja_) return;
            medios = cargar_medios_pago(db);
            con_sesion = sesion_abierta(db, caja_actual()).has_value();
        }))
        return;
    std::optional<Cobro> cobro;
    if (control_caja_) {
        mostrar_aviso_caja(!con_sesion);
        if (!con_sesion) {
            mostrar_advertencia(this, QStringLiteral("Caja cerrada"), SinSesionAbierta(caja_actual()).what());
            if (!pedir_apertura_caja(this, caja_actual(), formato_, [this](const QString& fondo) {
                    return intentar_abrir_caja(fondo);
                }))
                return;
            actualizar_aviso_caja();
        }
        const std::optional<Centimos> total = centimos_de_total(total_carrito(carrito), formato_.decimales);
        if (!total) {
            mostrar_error(this, QStringLiteral("Error"),
                          QStringLiteral("El total de la venta no se puede cobrar."));
            return;
        }
        cobro = pedir_cobro(this, *total, medios, formato_);
        // Escape: back to the cart as it was, nothing stored.
        if (!cobro) return;
    }
    // A refused write stores nothing: the cart and the customer data stay for another try.
    VentaRegistrada venta;
    if (!registrar(carrito, tipo, fecha, cobro, venta)) return;

    // The change to hand over stays in sight while the cashier gives it.
    const QString corte =
        desenlace_ == Desenlace::Registrada
            ? QString()
            : QStringLiteral("\nSe cortó la conexión con el servidor al registrarla; la venta quedó registrada "
                             "una sola vez.");
    const QString vuelto =
        corte + (cobro && cobro->vuelto > 0 ? QStringLiteral("\nVuelto: ") + formatear_importe(cobro->vuelto, formato_)
                                            : QString());
    if (tipo != TipoComprobante::Ninguno) {
        try {
            comprobar_numero_para_archivo(venta.numero);
            const LineasDocumento lineas = lineas_documento(carrito);
            const QString ruta =
                tipo == TipoComprobante::Boleta
                    ? generar_boleta_pdf(venta.numero, cliente, lineas, venta.total)
                    : generar_factura_pdf(venta.numero, cliente, ruc, direccion, lineas, venta.total);
            // The printer first, so the customer's copy is out while the viewer opens.
            const AjustesImpresion impresion = ajustes_impresion_de_la_caja(this);
            imprimir_con_reintento(this, impresion,
                                   datos_ticket_venta(tipo == TipoComprobante::Factura, venta.numero,
                                                      fecha_hora_documento(), cliente, ruc, direccion, lineas,
                                                      venta.total, cobro),
                                   [&] { return preparar_a4_venta(tipo == TipoComprobante::Factura, venta.numero,
                                                                  cliente, ruc, direccion, lineas, venta.total); });
            if (impresion.abre_pdf() && !sistema().abrir_archivo(ruta))
                throw std::runtime_error(
                    QStringLiteral("No hay una aplicación que pueda abrir %1").arg(ruta).toStdString());
        } catch (const std::exception& e) {
            mostrar_error(this, QStringLiteral("Error PDF"),
                          QStringLiteral("La venta se guardó pero no se pudo generar el comprobante:\n") +
                              texto_error(e));
        }
        mostrar_info(this, QStringLiteral("Venta OK"),
                     QStringLiteral("Venta registrada correctamente: ") + venta.numero + vuelto);
    } else {
        mostrar_info(this, QStringLiteral("Venta OK"), QStringLiteral("Venta registrada correctamente") + vuelto);
    }
    // The sale is stored: its cart goes even if the list cannot be read again, or a second
    // press would sell it twice.
    try {
        listar_ventas();
    } catch (...) {
        vaciar_carrito();
        limpiar_campos();
        throw;
    }
    vaciar_carrito();
    limpiar_campos();
}

bool VentanaVentas::registrar(const Carrito& carrito, TipoComprobante tipo, const QString& fecha,
                              const std::optional<Cobro>& cobro, VentaRegistrada& venta) {
    // Refusals of the shop's own rules are said by themselves, not as a failure of the store.
    std::optional<Aviso> rechazo;
    bool sin_sesion = false;
    const bool escrita = escribir_o_avisar(this, QStringLiteral("No se pudo registrar la venta:"), [&] {
        try {
            if (clave_venta_.isEmpty()) clave_venta_ = nueva_clave_venta();
            OpcionesVenta opciones;
            if (cobro) opciones.fecha_hora = fecha_hora_texto(sistema().ahora());
            opciones.cobro = cobro;
            opciones.clave = clave_venta_;
            const VentaConfirmada confirmada =
                registrar_venta_una_vez(carrito, tipo, usuario_actual_, fecha, opciones);
            venta = confirmada.venta;
            desenlace_ = confirmada.desenlace;
        } catch (const StockInsuficiente& e) {
            rechazo = Aviso{Aviso::Tipo::Error, QStringLiteral("Stock insuficiente"), QString::fromStdString(e.what())};
        } catch (const SinSesionAbierta& e) {
            sin_sesion = true;
            rechazo = Aviso{Aviso::Tipo::Advertencia, QStringLiteral("Caja cerrada"), QString::fromStdString(e.what())};
        } catch (const CobroRechazado& e) {
            rechazo = Aviso{Aviso::Tipo::Error, QStringLiteral("Cobro"), e.texto};
        }
    });
    // The key stays with the unchanged cart: after a lost connection the next press finds the
    // sale if it was stored after all.
    if (!escrita) return false;
    if (rechazo) {
        clave_venta_.clear();
        if (sin_sesion) mostrar_aviso_caja(true);
        mostrar(*rechazo);
        return false;
    }
    return true;
}

void VentanaVentas::construir_aviso_caja() {
    if (aviso_caja_) return;
    // Beside the cart's title, where a cashier looks before selling.
    aviso_caja_ = new QLabel(QStringLiteral("⚠ Caja cerrada: ábrala para vender"), this);
    aviso_caja_->setObjectName(QStringLiteral("aviso_caja"));
    aviso_caja_->setFont(FONT_LABEL());
    aviso_caja_->setStyleSheet(
        QStringLiteral("background: #FEF3C7; color: #92400E; border: 1px solid #F59E0B; padding: 2px 8px;"));
    aviso_caja_->adjustSize();
    boton_abrir_caja_ = boton("boton_abrir_caja", QStringLiteral("🔓 Abrir caja"), COLOR_BOTON,
                              tam_boton(FONT_BOTON(), 12, 1), 0, 0);
    boton_abrir_caja_->setToolTip(QStringLiteral("Abrir la caja con su fondo inicial"));
    const int alto = std::max(aviso_caja_->height(), boton_abrir_caja_->height());
    const int x_boton = ANCHO_VENTANA - MARGEN - boton_abrir_caja_->width();
    boton_abrir_caja_->move(x_boton, 196 + (alto - boton_abrir_caja_->height()) / 2 - 4);
    aviso_caja_->move(x_boton - 8 - aviso_caja_->width(), 196 + (alto - aviso_caja_->height()) / 2 - 4);
    connect(boton_abrir_caja_, &QPushButton::clicked, this,
            [this] { sin_mensaje([this] { abrir_caja_desde_ventas(); }); });
}

void VentanaVentas::mostrar_aviso_caja(bool sin_sesion) {
    if (!sin_sesion && !aviso_caja_) return;
    construir_aviso_caja();
    aviso_caja_->setVisible(sin_sesion);
    boton_abrir_caja_->setVisible(sin_sesion);
}

void VentanaVentas::actualizar_aviso_caja() {
    Conexion db = abrir_almacen();
    control_caja_ = cargar_ajustes_caja(db).control_caja;
    mostrar_aviso_caja(control_caja_ && !sesion_abierta(db, caja_actual()));
}

std::optional<QString> VentanaVentas::intentar_abrir_caja(const QString& fondo) {
    Conexion db = abrir_almacen();
    const ResultadoSesion<SesionCaja> r =
        abrir_caja(db, caja_actual(), usuario_actual_, fondo, formato_, fecha_hora_texto(sistema().ahora()));
    // Opened meanwhile from another window: the till is ready all the same.
    if (r.ok() || r.fallo->motivo == MotivoFalloCaja::SesionYaAbierta) return std::nullopt;
    return r.fallo->texto;
}

void VentanaVentas::abrir_caja_desde_ventas() {
    if (pedir_apertura_caja(this, caja_actual(), formato_,
                            [this](const QString& fondo) { return intentar_abrir_caja(fondo); }))
        actualizar_aviso_caja();
    enfocar_producto(false);
}

void VentanaVentas::changeEvent(QEvent* evento) {
    VentanaBase::changeEvent(evento);
    // The till may have been opened or closed in its own window meanwhile.
    if (evento->type() == QEvent::ActivationChange && isActiveWindow() && control_caja_)
        sin_mensaje([this] { actualizar_aviso_caja(); });
}

void VentanaVentas::listar_ventas(const QString& fecha_filtro) {
    setCursor(Qt::BusyCursor);
    // The first batch fills the list's height, so the newest lines show before the rest is read.
    const int primera_pantalla =
        lista_ventas_->parentWidget()->height() / std::max(1, lista_ventas_->fontMetrics().height()) + 1;
    modelo_ventas_->listar(fecha_filtro, primera_pantalla, medidas_lista_);
}

bool VentanaVentas::listando() const { return modelo_ventas_->listando(); }

void VentanaVentas::filtrar_por_fecha() {
    listar_ventas(calendario_->selectedDate().toString(QStringLiteral("yyyy-MM-dd")));
}

void VentanaVentas::eliminar_venta() {
    const QModelIndexList seleccion = lista_ventas_->selectionModel()->selectedIndexes();
    if (seleccion.isEmpty()) {
        mostrar_advertencia(this, QStringLiteral("Error"),
                            QStringLiteral("Seleccione una venta para eliminar"));
        return;
    }
    if (!preguntar_si_no(
            this, QStringLiteral("Confirmar eliminación"),
            QStringLiteral("¿Está seguro de que desea eliminar esta venta?\n\nEsta acción no se puede "
                           "deshacer.")))
        return;
    const std::optional<qint64> id = modelo_ventas_->id_en(seleccion.first().row());
    if (!id) {
        mostrar_error(this, QStringLiteral("Error"), QStringLiteral("No se pudo identificar la venta"));
        return;
    }
    bool existia = false;
    if (!escribir_o_avisar(this, QStringLiteral("No se pudo eliminar la venta:"),
                           [&] { existia = eliminar_venta_por_id(*id, usuario_actual_); }))
        return;
    if (!existia) {
        mostrar_error(this, QStringLiteral("Error"), QStringLiteral("La venta no existe"));
        return;
    }
    mostrar_info(this, QStringLiteral("OK"), QStringLiteral("Venta eliminada correctamente"));
    listar_ventas();
}
