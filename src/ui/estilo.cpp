#include "ui/estilo.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/sistema.h"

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
    // Emoji come from the colour emoji font whichever text font is chosen.
    // Liberation Sans has Arial's widths, close to Segoe UI's, so text units keep their size.
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
                                QStringLiteral("Noto Color Emoji")});
    QFont::insertSubstitutions(QStringLiteral("Segoe UI Emoji"),
                               {QStringLiteral("Noto Color Emoji"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Noto Color Emoji")});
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

void preparar_ventana(QWidget* ventana, int ancho, int alto) {
    if (QWidget* raiz = ventana_raiz(); raiz && !ventana->parentWidget()) ventana->setParent(raiz, Qt::Window);
    ventana->setWindowFlag(Qt::Window, true);
    ventana->setAttribute(Qt::WA_DeleteOnClose);
    ventana->setWindowTitle(TITULO_VENTANA);
    ventana->setFixedSize(ancho, alto);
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
