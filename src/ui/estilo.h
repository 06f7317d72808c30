#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QTemporaryFile>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

inline const QString COLOR_FONDO = QStringLiteral("#F5F6F8");
inline const QString COLOR_HEADER = QStringLiteral("#252538");
inline const QString COLOR_TEXTO = QStringLiteral("#FFFFFF");
inline const QString COLOR_BOTON = QStringLiteral("#3B82F6");
inline const QString COLOR_BOTON_HOVER = QStringLiteral("#2563EB");
inline const QString COLOR_PELIGRO = QStringLiteral("#EF4444");
inline const QString COLOR_CONFIRMAR = QStringLiteral("#4CAF50");

inline const QString TITULO_VENTANA = QStringLiteral("Quentaro");

QFont fuente(const QString& familia, int puntos, bool negrita = false);
QFont FONT_TITULO(int puntos = 16);
QFont FONT_LABEL();
QFont FONT_ENTRY();
QFont FONT_BOTON(int puntos = 10);

// Maps the Windows font names to close fonts where they are missing (Linux).
void instalar_sustituciones_fuentes();
// Tests and the gallery draw windows on Qt's offscreen platform, whose own screen (800 x 800) would
// make the largest windows scroll: unless the environment configures a screen of its own, this
// gives it a common 1920 x 1080 desktop. Call before the application object exists; the returned
// file (empty when nothing was configured) must outlive that object's creation.
std::unique_ptr<QTemporaryFile> preparar_pantalla_sin_monitor();

// Text units: a width in characters is that many average digits of the font; a height in
// lines is that many line spacings. Entries, buttons and lists add their own frame.
int ancho_caracteres(const QFont& fuente, int caracteres);
int alto_lineas(const QFont& fuente, int lineas);
QSize tam_entrada(const QFont& fuente, int caracteres);
QSize tam_boton(const QFont& fuente, int caracteres, int lineas = 1);
QSize tam_lista(const QFont& fuente, int caracteres, int lineas);

// Button with a solid background and text colour; an empty colour keeps the platform look.
QPushButton* crear_boton(QWidget* padre, const QString& texto, const QFont& fuente, const QString& fondo = {},
                         const QString& color_texto = {}, const QString& fondo_activo = {});
QLabel* crear_etiqueta(QWidget* padre, const QString& texto, const QFont& fuente = FONT_LABEL());
QLineEdit* crear_entrada(QWidget* padre, int caracteres, const QFont& fuente = FONT_ENTRY());
// Small grey "Base de datos: …" line for a footer: which store this till works on.
QLabel* crear_etiqueta_almacen(QWidget* padre);

// The standard frame of a function window: title "Quentaro", fixed size, COLOR_FONDO background
// and a full-width header band holding one title label. Children may be placed at absolute
// window positions (move) or in cuerpo(), which fills the space under the header.
class VentanaBase : public QWidget {
    Q_OBJECT
public:
    VentanaBase(const QString& titulo, int ancho, int alto, QWidget* padre = nullptr);

    QWidget* encabezado() const { return encabezado_; }
    QLabel* etiqueta_titulo() const { return etiqueta_titulo_; }
    QWidget* cuerpo() const { return cuerpo_; }

private:
    QWidget* encabezado_;
    QLabel* etiqueta_titulo_;
    QWidget* cuerpo_;
};

// Fills a widget's background with a solid colour.
void pintar_fondo(QWidget* widget, const QString& color);

// Wait cursor for the life of a handler that can take more than a blink.
class CursorEspera {
public:
    CursorEspera();
    ~CursorEspera();
    CursorEspera(const CursorEspera&) = delete;
    CursorEspera& operator=(const CursorEspera&) = delete;
};

// Gives a fresh top-level window the root as owner, the fixed size and deletion on close. Where the
// screen's free area is smaller than that size, the window shows its content, laid out as always,
// inside a scrollable area that fits the screen, and is placed fully on it.
void preparar_ventana(QWidget* ventana, int ancho, int alto);

// Room the inside of a window can take on the screen it shows on: the screen's free area less the
// window's frame.
QSize espacio_libre(const QWidget* ventana);
