#include "ui/estilo.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "store/almacen.h"
#include "ui/sistema.h"
#include "ui/ventana_raiz.h"

QFont fuente(const QString& familia, int puntos, bool negrita) {
    QFont f(familia, puntos);
    f.setBold(negrita);
    return f;
}

QFont FONT_TITULO(int puntos) { return fuente(QStringLiteral("Segoe UI"), puntos, true); }
QFont FONT_LABEL() { return fuente(QStringLiteral("Segoe UI"), 10, true); }
QFont FONT_ENTRY() { return fuente(QStringLiteral("Segoe UI"), 10); }
QFont FONT_BOTON(int puntos) { return fuente(QStringLiteral("Segoe UI"), puntos, true); }

void instalar_sustituciones_fuentes() {
    // Windows has the fonts themselves; the substitutes below are Linux fonts. (Under Wine, which
    // shows the host's fonts, Qt's GDI engine crashed building the menu with them in place, with or
    // without the emoji font among them.)
#ifndef Q_OS_WIN
    // Emoji come from the colour emoji font whichever text font is chosen.
    // Liberation Sans has Arial's widths, close to Segoe UI's, so text units keep their size.
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                                QStringLiteral("Noto Color Emoji")});
    QFont::insertSubstitutions(QStringLiteral("Segoe UI Emoji"),
                               {QStringLiteral("Noto Color Emoji"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Noto Color Emoji")});
#endif
}

int ancho_caracteres(const QFont& f, int caracteres) {
    return caracteres * QFontMetrics(f).horizontalAdvance(QLatin1Char('0'));
}

int alto_lineas(const QFont& f, int lineas) { return lineas * QFontMetrics(f).lineSpacing(); }

QSize tam_entrada(const QFont& f, int caracteres) {
    return {ancho_caracteres(f, caracteres) + 8, alto_lineas(f, 1) + 8};
}

QSize tam_boton(const QFont& f, int caracteres, int lineas) {
    return {ancho_caracteres(f, caracteres) + 12, alto_lineas(f, lineas) + 10};
}

QSize tam_lista(const QFont& f, int caracteres, int lineas) {
    return {ancho_caracteres(f, caracteres) + 8, alto_lineas(f, lineas) + 8};
}

QPushButton* crear_boton(QWidget* padre, const QString& texto, const QFont& f, const QString& fondo,
                         const QString& color_texto, const QString& fondo_activo) {
    auto* boton = new QPushButton(texto, padre);
    boton->setFont(f);
    if (!fondo.isEmpty()) {
        const QString activo = fondo_activo.isEmpty() ? fondo : fondo_activo;
        boton->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid #9CA3AF; "
                           "padding: 2px 6px; }"
                           "QPushButton:pressed { background-color: %3; }")
                .arg(fondo, color_texto.isEmpty() ? QStringLiteral("black") : color_texto, activo));
    } else if (!color_texto.isEmpty()) {
        boton->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(color_texto));
    }
    return boton;
}

QLabel* crear_etiqueta(QWidget* padre, const QString& texto, const QFont& f) {
    auto* etiqueta = new QLabel(texto, padre);
    etiqueta->setFont(f);
    return etiqueta;
}

QLineEdit* crear_entrada(QWidget* padre, int caracteres, const QFont& f) {
    auto* entrada = new QLineEdit(padre);
    entrada->setFont(f);
    entrada->setFixedSize(tam_entrada(f, caracteres));
    return entrada;
}

QSize espacio_libre(const QWidget* ventana) {
    const QScreen* pantalla = ventana->screen();
    if (!pantalla) pantalla = QGuiApplication::primaryScreen();
    if (!pantalla) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    QMargins marco;
    if (const QWindow* nativa = ventana->windowHandle()) marco = nativa->frameMargins();
    // Before the window manager has framed the window its margins read zero: count a title bar.
    if (marco.isNull()) marco = QMargins(0, ventana->style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
    const QSize libre = pantalla->availableGeometry().size().shrunkBy(marco);
    return libre.expandedTo(QSize(1, 1));
}

namespace {

// Keeps a fixed-size window usable on a screen smaller than it. While the window fits, it is left
// exactly as built. Otherwise its layout and its placed children move, unchanged, onto a canvas of
// the window's size inside a scroll area, and the window shrinks to the screen. A later change of
// the window's own fixed size (a window that widens to its data) becomes the canvas's new size.
class AjustePantalla : public QObject {
public:
    explicit AjustePantalla(QWidget* ventana) : QObject(ventana), ventana_(ventana) {
        ventana->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override {
        // The window manager frames a window only once it is shown: the first exposure is the first
        // moment its real frame is known, and the place and size chosen with a guessed frame are
        // made again with the real one.
        if (objeto == nativa_) {
            if (ajustando_ || !nativa_->isExposed()) return false;
            if (evento->type() == QEvent::Expose && nativa_->frameMargins() != marco_usado_) {
                ajustar();
            } else if ((evento->type() == QEvent::Move || evento->type() == QEvent::Resize ||
                        evento->type() == QEvent::Expose) &&
                       correcciones_ < 3 && marco_fuera_de_pantalla()) {
                // The window manager applies a place one round trip later, and may apply an older
                // one: a frame that ends up off the screen is brought back, a few times at most.
                ++correcciones_;
                colocar();
            }
            return false;
        }
        if (objeto != ventana_) return false;
        if (evento->type() == QEvent::Show) {
            if (!nativa_ && ventana_->windowHandle()) {
                nativa_ = ventana_->windowHandle();
                nativa_->installEventFilter(this);
                connect(nativa_, &QWindow::screenChanged, this, [this] { ajustar(); });
            }
            ajustar();
        } else if (evento->type() == QEvent::Resize && !ajustando_ && ventana_->isVisible()) {
            const QSize pedido = static_cast<QResizeEvent*>(evento)->size();
            // Only a new fixed size the window gave itself counts: a passing size the window
            // system reports while it maps the window (1 x 1 on X11) is not the content's.
            const bool fijado = ventana_->minimumSize() == ventana_->maximumSize() && pedido == ventana_->minimumSize();
            if (fijado && (!lienzo_ || pedido != tam_propio_)) {
                if (lienzo_) contenido_ = pedido;
                ajustar();
            }
        }
        return false;
    }

private:
    void ajustar() {
        if (nativa_) marco_usado_ = nativa_->frameMargins();
        if (!marco_usado_.isNull()) ultimo_marco_ = marco_usado_;
        const QSize libre = espacio_libre(ventana_);
        if (!lienzo_) {
            contenido_ = ventana_->size();
            if (contenido_.width() <= libre.width() && contenido_.height() <= libre.height()) {
                // Placed by the program before it is first shown, so no window manager's own policy
                // (under the pointer, cascaded) can start it off the screen; afterwards only a frame
                // reaching off the screen is brought in.
                if (!nativa_ || !nativa_->isExposed()) {
                    if (!ventana_->testAttribute(Qt::WA_Moved)) centrar_antes_de_mostrar();
                } else if (marco_fuera_de_pantalla()) {
                    colocar();
                }
                return;
            }
            envolver();
        }
        lienzo_->setFixedSize(contenido_);
        // A scroll bar in one direction takes room from the other; the window grows by it when it can.
        const int barra = ventana_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area_);
        int ancho = std::min(contenido_.width(), libre.width());
        int alto = std::min(contenido_.height(), libre.height());
        if (alto < contenido_.height()) ancho = std::min(contenido_.width() + barra, libre.width());
        if (ancho < contenido_.width()) alto = std::min(contenido_.height() + barra, libre.height());
        if (alto < contenido_.height()) ancho = std::min(contenido_.width() + barra, libre.width());
        tam_propio_ = QSize(ancho, alto);
        ajustando_ = true;
        ventana_->setFixedSize(tam_propio_);
        ajustando_ = false;
        colocar();
    }

    void envolver() {
        // Moving a widget to another parent takes its focus away: the control the window meant to
        // start in gets it back afterwards.
        const QPointer<QWidget> foco = ventana_->focusWidget();
        const QList<QWidget*> hijos = ventana_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        lienzo_ = new QWidget;
        lienzo_->setObjectName(QStringLiteral("lienzo_ventana"));
        lienzo_->setBackgroundRole(ventana_->backgroundRole());
        // Moving the layout takes the widgets it manages along; placed children follow by hand, at
        // the same position, and each shows again unless it was hidden.
        std::vector<std::pair<QWidget*, bool>> movidos;
        for (QWidget* hijo : hijos)
            if (!hijo->isWindow()) movidos.emplace_back(hijo, !hijo->isHidden());
        if (QLayout* disposicion = ventana_->layout()) lienzo_->setLayout(disposicion);
        for (auto& [hijo, visible] : movidos) {
            if (hijo->parentWidget() != lienzo_) {
                const QRect lugar = hijo->geometry();
                hijo->setParent(lienzo_);
                hijo->setGeometry(lugar);
            }
        }
        for (auto& [hijo, visible] : movidos)
            if (visible) hijo->show();
        area_ = new QScrollArea(ventana_);
        area_->setObjectName(QStringLiteral("area_ventana"));
        area_->setFrameShape(QFrame::NoFrame);
        area_->setWidgetResizable(false);
        lienzo_->setFixedSize(contenido_);
        area_->setWidget(lienzo_);
        auto* disposicion = new QVBoxLayout(ventana_);
        disposicion->setContentsMargins(0, 0, 0, 0);
        disposicion->addWidget(area_);
        area_->show();
        if (foco) foco->setFocus(Qt::OtherFocusReason);
    }

    // Where the frame is. Once the window system has the window, it knows: the widget's own idea of
    // its frame is brought up to date only later, and a place computed from it misses the title bar.
    QRect marco() const {
        if (nativa_ && nativa_->handle()) return nativa_->frameGeometry();
        return ventana_->frameGeometry();
    }

    bool marco_fuera_de_pantalla() const {
        const QScreen* pantalla = ventana_->screen();
        return pantalla && !pantalla->availableGeometry().contains(marco());
    }

    // The frame, as the window manager will draw it, centred in the free area. Its margins are not
    // known before the window is mapped: those of the last framed window stand in, else a title bar.
    void centrar_antes_de_mostrar() {
        const QScreen* pantalla = ventana_->screen();
        if (!pantalla) return;
        QMargins m = nativa_ ? nativa_->frameMargins() : QMargins();
        if (m.isNull()) m = ultimo_marco_;
        if (m.isNull()) m = QMargins(0, ventana_->style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
        const QRect disponible = pantalla->availableGeometry();
        const QSize exterior = ventana_->size().grownBy(m);
        ventana_->move(disponible.left() + std::max(0, disponible.width() - exterior.width()) / 2,
                       disponible.top() + std::max(0, disponible.height() - exterior.height()) / 2);
    }

    // The whole frame inside the screen's free area, centred where the window had no place of its own.
    void colocar() {
        const QScreen* pantalla = ventana_->screen();
        if (!pantalla) return;
        const QRect disponible = pantalla->availableGeometry();
        const QRect actual = marco();
        const QSize exterior = actual.size().expandedTo(tam_propio_.grownBy(
            ventana_->windowHandle() ? ventana_->windowHandle()->frameMargins() : QMargins()));
        QPoint lugar = actual.topLeft();
        const int x_max = disponible.right() + 1 - exterior.width();
        const int y_max = disponible.bottom() + 1 - exterior.height();
        if (!ventana_->testAttribute(Qt::WA_Moved)) {
            lugar = {disponible.left() + std::max(0, x_max - disponible.left()) / 2, disponible.top()};
        }
        lugar.setX(std::clamp(lugar.x(), disponible.left(), std::max(disponible.left(), x_max)));
        lugar.setY(std::clamp(lugar.y(), disponible.top(), std::max(disponible.top(), y_max)));
        if (lugar == actual.topLeft()) return;
        if (nativa_ && nativa_->handle()) {
            // The inside's place, from the frame the window system reports: the window managers
            // do not all read a requested frame position the same way.
            const QMargins m = nativa_->frameMargins();
            nativa_->setPosition(lugar + QPoint(m.left(), m.top()));
            ventana_->setAttribute(Qt::WA_Moved);
        } else {
            ventana_->move(lugar);
        }
    }

    QWidget* ventana_;
    QWidget* lienzo_ = nullptr;
    QScrollArea* area_ = nullptr;
    QSize contenido_;
    QSize tam_propio_;
    bool ajustando_ = false;
    QWindow* nativa_ = nullptr;
    QMargins marco_usado_;
    int correcciones_ = 0;
    static inline QMargins ultimo_marco_;
};

}  // namespace

void preparar_ventana(QWidget* ventana, int ancho, int alto) {
    if (QWidget* raiz = ventana_raiz(); raiz && !ventana->parentWidget())
        ventana->setParent(raiz, Qt::Window);
    ventana->setWindowFlag(Qt::Window, true);
    ventana->setAttribute(Qt::WA_DeleteOnClose);
    ventana->setWindowTitle(TITULO_VENTANA);
    ventana->setFixedSize(ancho, alto);
    new AjustePantalla(ventana);
}

VentanaBase::VentanaBase(const QString& titulo, int ancho, int alto, QWidget* padre) : QWidget(padre) {
    preparar_ventana(this, ancho, alto);
    pintar_fondo(this, COLOR_FONDO);

    auto* disposicion = new QVBoxLayout(this);
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->setSpacing(0);

    encabezado_ = new QWidget(this);
    encabezado_->setObjectName(QStringLiteral("encabezado"));
    pintar_fondo(encabezado_, COLOR_HEADER);
    auto* disposicion_encabezado = new QHBoxLayout(encabezado_);
    disposicion_encabezado->setContentsMargins(15, 10, 15, 10);
    etiqueta_titulo_ = new QLabel(titulo, encabezado_);
    etiqueta_titulo_->setObjectName(QStringLiteral("titulo"));
    etiqueta_titulo_->setFont(FONT_TITULO());
    etiqueta_titulo_->setStyleSheet(QStringLiteral("color: %1;").arg(COLOR_TEXTO));
    disposicion_encabezado->addWidget(etiqueta_titulo_);
    disposicion_encabezado->addStretch(1);
    disposicion->addWidget(encabezado_);

    cuerpo_ = new QWidget(this);
    cuerpo_->setObjectName(QStringLiteral("cuerpo"));
    disposicion->addWidget(cuerpo_, 1);
}

CursorEspera::CursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
CursorEspera::~CursorEspera() { QApplication::restoreOverrideCursor(); }

void pintar_fondo(QWidget* widget, const QString& color) {
    widget->setAutoFillBackground(true);
    QPalette paleta = widget->palette();
    paleta.setColor(QPalette::Window, QColor(color));
    widget->setPalette(paleta);
}

std::unique_ptr<QTemporaryFile> preparar_pantalla_sin_monitor() {
    const QByteArray plataforma = qgetenv("QT_QPA_PLATFORM");
    if (!plataforma.isEmpty() && plataforma != "offscreen") return nullptr;
    qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef Q_OS_WIN
    // The offscreen platform reads font files from one folder and on Windows knows none by itself:
    // without this every glyph would be an empty box.
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
        const QString fuentes = QDir(qEnvironmentVariable("WINDIR")).filePath(QStringLiteral("Fonts"));
        qputenv("QT_QPA_FONTDIR", QFile::encodeName(fuentes));
    }
    // The platform's arguments are separated by ':', so a path with a drive letter would be cut;
    // the file goes in the working directory, which the application object reads it from.
    const QString plantilla = QStringLiteral("pantalla_XXXXXX.json");
#else
    const QString plantilla = QDir::tempPath() + QStringLiteral("/pantalla_XXXXXX.json");
#endif
    auto pantalla = std::make_unique<QTemporaryFile>(plantilla);
    if (!pantalla->open()) return nullptr;
    pantalla->write(R"({"screens": [{"name": "escritorio", "width": 1920, "height": 1080}]})");
    pantalla->flush();
#ifdef Q_OS_WIN
    const QString ruta = QDir::current().relativeFilePath(pantalla->fileName());
#else
    const QString ruta = pantalla->fileName();
#endif
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(ruta));
    return pantalla;
}

QLabel* crear_etiqueta_almacen(QWidget* padre) {
    auto* etiqueta = new QLabel(QStringLiteral("Base de datos: %1").arg(nombre_almacen()), padre);
    etiqueta->setObjectName(QStringLiteral("etiqueta_almacen"));
    etiqueta->setTextFormat(Qt::PlainText);
    etiqueta->setFont(fuente(QStringLiteral("Segoe UI"), 8));
    etiqueta->setStyleSheet(QStringLiteral("color: gray;"));
    return etiqueta;
}
