// The stock window: every product with its stock and state, filtered by name and state.
#include "catalogue/stock.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <array>

#include "store/errores.h"
#include "store/permisos.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"
#include "ui/permiso_ventana.h"

namespace {

// Space around every cell, and the label's own border and padding inside it.
constexpr int RELLENO_X = 10;
// Added above and below the text, so it counts twice in a row's height.
constexpr int RELLENO_Y = 5;
// Counted on both sides in widths and heights, although paintEvent draws no border.
constexpr int BORDE_CELDA = 3;

// The stock grid, painted rather than built from widgets so that thousands of rows stay cheap:
// only the rows in view are drawn.
class TablaStock : public QWidget {
public:
    explicit TablaStock(QWidget* padre) : QWidget(padre) {
        setObjectName(QStringLiteral("tabla_stock"));
        pintar_fondo(this, COLOR_FONDO);
    }

    // Takes over the rows and works out all the geometry that paintEvent relies on, so painting
    // needs no measuring. largo_maximo must be the largest largo_nombre among these rows, or 0
    // when there are none.
    void establecer(std::vector<FilaStock> filas, int largo_maximo) {
        filas_ = std::move(filas);
        const QFontMetrics medida_titulo(fuente_titulo_);
        const QFontMetrics medida(fuente_fila_);
        alto_titulo_ = medida_titulo.height() + 2 * BORDE_CELDA + 2 * RELLENO_Y;
        alto_fila_ = medida.height() + 2 * BORDE_CELDA + 2 * RELLENO_Y;

        // The name cell is as many characters wide as the longest name, and never cuts a name.
        ancho_nombre_ = ancho_caracteres(fuente_fila_, largo_maximo);
        int ancho_stock = 0;
        for (const FilaStock& fila : filas_) {
            // Names up to half the longest length are not measured, which saves work on long
            // lists: with a longest name of 40 characters, one of 20 is skipped and one of 21 is
            // measured. Wide letters can make a measured name exceed the width set above, and the
            // column then grows.
            if (largo_nombre(fila.nombre) * 2 > largo_maximo)
                ancho_nombre_ = std::max(ancho_nombre_, medida.horizontalAdvance(fila.nombre));
            ancho_stock = std::max(ancho_stock, medida.horizontalAdvance(QString::number(fila.stock)));
        }
        int ancho_estado = 0;
        // Measures all the states, not just those present, so the column keeps its width when the
        // filter changes.
        for (const QString& estado : {ESTADO_NORMAL, ESTADO_BAJO, ESTADO_AGOTADO})
            ancho_estado = std::max(ancho_estado, medida.horizontalAdvance(estado));

        // A column is as wide as its heading or its content, whichever is wider, plus border and
        // padding on both sides: content of 80 under a heading of 60 gives 80 + 6 + 20 = 106.
        auto columna = [&](const QString& titulo, int contenido) {
            return std::max(contenido, medida_titulo.horizontalAdvance(titulo)) + 2 * BORDE_CELDA +
                   2 * RELLENO_X;
        };
        columnas_ = {columna(QStringLiteral("Producto"), ancho_nombre_),
                     columna(QStringLiteral("Stock"), ancho_stock),
                     columna(QStringLiteral("Estado"), ancho_estado)};
        const int ancho = columnas_[0] + columnas_[1] + columnas_[2];
        // Multiplied in 64 bits because rows times height could exceed an int. The cap used below
        // stays under Qt's largest widget size, 16777215.
        const qint64 alto =
            alto_titulo_ + static_cast<qint64>(alto_fila_) * static_cast<qint64>(filas_.size());
        setFixedSize(filas_.empty() ? QSize(0, 0)
                                    : QSize(ancho, static_cast<int>(std::min<qint64>(alto, 16'000'000))));
        // A repaint is requested explicitly, since new rows may give the same size and then no
        // resize would trigger one.
        update();
    }

    const std::vector<FilaStock>& filas() const { return filas_; }
    int alto_fila() const { return alto_fila_; }
    int alto_titulo() const { return alto_titulo_; }

protected:
    // Draws only what touches the area to repaint; the scroll area passes the visible part, in the
    // table's own coordinates.
    void paintEvent(QPaintEvent* evento) override {
        // Also guards the divisions below: alto_fila_ is 0 until establecer has run.
        if (filas_.empty()) return;
        QPainter pintor(this);
        const QRect zona = evento->rect();
        const int x_stock = columnas_[0];
        const int x_estado = columnas_[0] + columnas_[1];

        // The headings are part of the table and scroll away with it, so they are skipped once the
        // area starts below them.
        if (zona.top() < alto_titulo_) {
            pintor.setFont(fuente_titulo_);
            pintor.setPen(Qt::black);
            const QStringList titulos{QStringLiteral("Producto"), QStringLiteral("Stock"),
                                      QStringLiteral("Estado")};
            int x = 0;
            for (int i = 0; i < 3; ++i) {
                pintor.drawText(QRect(x, 0, columnas_[i], alto_titulo_), Qt::AlignCenter, titulos[i]);
                x += columnas_[i];
            }
        }

        pintor.setFont(fuente_fila_);
        // Turns pixels into row numbers. With a heading of 40 and rows of 30, an area from 100 to
        // 300 gives rows 60 / 30 = 2 to 260 / 30 = 8. An area starting inside the heading gives a
        // value of 0 or less, raised to 0, and the last row is held to the final element.
        const qint64 primera = std::max<qint64>(0, (zona.top() - alto_titulo_) / alto_fila_);
        const qint64 ultima = std::min<qint64>(static_cast<qint64>(filas_.size()) - 1,
                                               (zona.bottom() - alto_titulo_) / alto_fila_);
        // The name block sits centred in its column, its text starting at the block's left edge.
        const int x_nombre = (columnas_[0] - ancho_nombre_) / 2;
        for (qint64 i = primera; i <= ultima; ++i) {
            const FilaStock& fila = filas_[static_cast<std::size_t>(i)];
            const int y = alto_titulo_ + static_cast<int>(i) * alto_fila_;
            // Set again for each row, because the previous one left the pen in its state colour.
            pintor.setPen(Qt::black);
            pintor.drawText(QRect(x_nombre, y, ancho_nombre_, alto_fila_), Qt::AlignLeft | Qt::AlignVCenter,
                            fila.nombre);
            pintor.drawText(QRect(x_stock, y, columnas_[1], alto_fila_), Qt::AlignCenter,
                            QString::number(fila.stock));
            pintor.setPen(QColor(color_estado(fila.estado)));
            pintor.drawText(QRect(x_estado, y, columnas_[2], alto_fila_), Qt::AlignCenter, fila.estado);
        }
    }

private:
    std::vector<FilaStock> filas_;
    QFont fuente_titulo_ = fuente(QStringLiteral("Segoe UI"), 12, true);
    QFont fuente_fila_ = fuente(QStringLiteral("Segoe UI"), 10);
    int alto_titulo_ = 0;
    int alto_fila_ = 0;
    // Width of the name text without padding; paintEvent needs it apart from columnas_[0] to
    // centre the block.
    int ancho_nombre_ = 0;
    std::array<int, 3> columnas_{};
};

// Each change of filter reads the whole stock again: filtrar gathers the two filters, listar_stock
// reads, filters and resizes, and the table paints the result. Scrolling by wheel is handled here
// instead of by the scroll area, in steps tied to the visible height.
class VentanaStock : public VentanaBase {
public:
    VentanaStock();

    void listar_stock(const QString& filtro_texto = QString(), const QString& filtro_estado = ESTADO_TODOS);
    void filtrar();
    void ajustar_ancho_ventana(const std::vector<FilaStock>& productos);
    bool hay_scroll_vertical() const;
    void _on_mousewheel(QWheelEvent* evento);

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    QComboBox* combo_estado_;
    QLineEdit* entrada_filtro_;
    QScrollArea* area_;
    TablaStock* tabla_;
};

VentanaStock::VentanaStock() : VentanaBase(QStringLiteral("📋 GESTIÓN DE STOCK"), 300, 620) {
    setObjectName(QStringLiteral("ventana_stock"));
    auto* disposicion = new QVBoxLayout(cuerpo());
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->setSpacing(0);

    disposicion->addSpacing(13);
    QLabel* etiqueta =
        crear_etiqueta(cuerpo(), QStringLiteral("Buscar"), fuente(QStringLiteral("Segoe UI"), 12, true));
    etiqueta->setObjectName(QStringLiteral("etiqueta_buscar"));
    disposicion->addWidget(etiqueta, 0, Qt::AlignHCenter);
    disposicion->addSpacing(8);

    combo_estado_ = new QComboBox(cuerpo());
    combo_estado_->setObjectName(QStringLiteral("combo_estado"));
    // The entries are the very constants that filtrar_stock compares with, since filtrar passes on
    // the chosen text as it stands.
    combo_estado_->addItems({ESTADO_TODOS, ESTADO_NORMAL, ESTADO_BAJO, ESTADO_AGOTADO});
    // 25 characters of text plus the arrow button.
    combo_estado_->setFixedWidth(ancho_caracteres(combo_estado_->font(), 25) + 24);
    disposicion->addWidget(combo_estado_, 0, Qt::AlignHCenter);

    disposicion->addSpacing(8);
    entrada_filtro_ = crear_entrada(cuerpo(), 24);
    entrada_filtro_->setObjectName(QStringLiteral("entrada_filtro"));
    disposicion->addWidget(entrada_filtro_, 0, Qt::AlignHCenter);
    disposicion->addSpacing(8);

    area_ = new QScrollArea(cuerpo());
    area_->setObjectName(QStringLiteral("area_stock"));
    area_->setFrameShape(QFrame::NoFrame);
    area_->setFocusPolicy(Qt::NoFocus);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The table fixes its own size from its rows; letting the area resize it would undo that.
    area_->setWidgetResizable(false);
    area_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    pintar_fondo(area_, COLOR_FONDO);
    pintar_fondo(area_->viewport(), COLOR_FONDO);
    tabla_ = new TablaStock(area_);
    area_->setWidget(tabla_);
    auto* marco = new QHBoxLayout;
    marco->setContentsMargins(10, 10, 10, 10);
    marco->addWidget(area_);
    disposicion->addLayout(marco, 1);

    // Installed after the widgets exist, because eventFilter compares against area_ and
    // entrada_filtro_.
    area_->viewport()->installEventFilter(this);
    area_->verticalScrollBar()->installEventFilter(this);
    entrada_filtro_->installEventFilter(this);
    // activated fires only on a choice by the user, so filling the box above did not start a
    // listing.
    connect(combo_estado_, &QComboBox::activated, this,
            [this] { en_limite("stock", [this] { filtrar(); }); });

    listar_stock();
}

// Reads, filters, then lays out. On a failed read it reports the error and returns before touching
// the table, so the earlier rows stay on screen.
void VentanaStock::listar_stock(const QString& filtro_texto, const QString& filtro_estado) {
    std::vector<FilaStock> todas;
    try {
        todas = leer_stock();
    } catch (const std::exception& e) {
        mostrar_error(
            this, QStringLiteral("Error"),
            QStringLiteral("No se pudo acceder a la base de datos:\n") + texto_error(e));
        return;
    }
    std::vector<FilaStock> filas = filtrar_stock(todas, filtro_texto, filtro_estado);
    // Back to the top before the rows change, as the old position means nothing in the new list.
    area_->verticalScrollBar()->setValue(0);
    if (filas.empty()) {
        // Nothing to show: no headings and nothing to scroll; the width stays.
        tabla_->establecer({}, 0);
        return;
    }
    ajustar_ancho_ventana(filas);
    int largo_maximo = 0;
    for (const FilaStock& fila : filas) largo_maximo = std::max(largo_maximo, largo_nombre(fila.nombre));
    // The move empties filas, so the window width and the longest name are worked out before it.
    tabla_->establecer(std::move(filas), largo_maximo);
}

void VentanaStock::filtrar() {
    // Spaces around the typed name are dropped, so a field with blanks alone filters nothing out.
    listar_stock(entrada_filtro_->text().trimmed(), combo_estado_->currentText());
}

void VentanaStock::ajustar_ancho_ventana(const std::vector<FilaStock>& productos) {
    int largo_maximo = 0;
    for (const FilaStock& fila : productos) largo_maximo = std::max(largo_maximo, largo_nombre(fila.nombre));
    // Only the width follows the names: a longest name of 30 characters gives 30 * 8 + 220 = 460.
    setFixedSize(ancho_ventana_stock(largo_maximo), 620);
}

bool VentanaStock::hay_scroll_vertical() const {
    if (tabla_->filas().empty()) return false;
    // Width changes never move the area's height, so no pending layout can change the answer.
    return tabla_->height() > area_->viewport()->height();
}

void VentanaStock::_on_mousewheel(QWheelEvent* evento) {
    if (!hay_scroll_vertical()) return;
    // A wheel notch is 120 units, positive when turned away from the user, hence the minus sign.
    // Two notches towards the user give -240, so 2 steps down; in a view 400 high a step is 40 and
    // the table moves 80 pixels. The bar itself keeps the value within its range.
    const int unidades = -(evento->angleDelta().y() / 120);
    QScrollBar* barra = area_->verticalScrollBar();
    barra->setValue(barra->value() + unidades * barra->singleStep());
}

bool VentanaStock::eventFilter(QObject* objeto, QEvent* evento) {
    // The release is used because the field has already taken in the pressed key by then, so
    // filtrar reads the new text.
    if (objeto == entrada_filtro_ && evento->type() == QEvent::KeyRelease) {
        filtrar();
    } else if (objeto == area_->viewport() && evento->type() == QEvent::Resize) {
        // One scroll unit is a tenth of the visible height.
        area_->verticalScrollBar()->setSingleStep(std::max(1, area_->viewport()->height() / 10));
    } else if ((objeto == area_->viewport() || objeto == area_->verticalScrollBar()) &&
               evento->type() == QEvent::Wheel) {
        _on_mousewheel(static_cast<QWheelEvent*>(evento));
        // Consumed even when there is nothing to scroll; otherwise the area would apply its own
        // wheel scrolling on top.
        return true;
    }
    return VentanaBase::eventFilter(objeto, evento);
}

}  // namespace

// The permission test is made inside ventana_stock, so both entry points go through it.
QWidget* permiso_stock(const QString& usuario) { return ventana_stock(usuario); }

QWidget* ventana_stock(const QString& usuario_actual) {
    return abrir_con_permiso(usuario_actual, QStringLiteral("stock"), [] { return new VentanaStock; });
}
