#pragma once
// The main menu: header, the function cards the user may see, and the maker's footer.

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QGridLayout;
class QPushButton;
class QToolButton;

inline const QString COLOR_TEXTO_SEC = QStringLiteral("#C7C7D1");
inline const QString COLOR_MENU = QStringLiteral("#252538");

struct TarjetaMenu {
    QString emoji;
    QString etiqueta;
    QString clave;  // names the card's widgets: boton_<clave>
};

// The cards of a user, in display order: administrator rule, the stock and respaldo flags, and the
// till's card when the till's control is on.
std::vector<TarjetaMenu> tarjetas_menu(const QString& usuario);
// Colour of a card's emoji by its label; COLOR_MENU for a label without one.
QString color_icono(const QString& etiqueta);

// The "Ventas" card: the business must be configured before the sales gate is even asked.
void acceder_ventas(const QString& usuario_actual);
// Warning text when the business is not configured, for the administrator or anyone else.
QString texto_configuracion_requerida(bool administrador);

// Footer whose maker name, and not the prefix, is a link to the maker's web page.
class PieMenu : public QLabel {
    Q_OBJECT
public:
    explicit PieMenu(QWidget* padre);

    int obtener_ancho_base() const;
    bool sobre_enlace(int x) const { return x >= obtener_ancho_base(); }
    void mover_mouse(int x);
    void abrir_web(int x);

protected:
    void mouseMoveEvent(QMouseEvent* evento) override;
    void mousePressEvent(QMouseEvent* evento) override;
};

class VentanaMenu : public QWidget {
    Q_OBJECT
public:
    VentanaMenu(QWidget* root, const QString& usuario);

    const std::vector<TarjetaMenu>& tarjetas() const { return tarjetas_; }
    QGridLayout* rejilla() const { return rejilla_; }
    PieMenu* pie() const { return pie_; }
    QToolButton* boton_acerca() const { return boton_acerca_; }

    // Destroys the root with every window and ends the process with status 0.
    void cerrar_sistema();

protected:
    void closeEvent(QCloseEvent* evento) override;

private:
    QWidget* crear_encabezado();
    QWidget* crear_tarjetas();
    QWidget* crear_tarjeta(QWidget* cuerpo, const TarjetaMenu& tarjeta, const QFont& fuente_boton);
    QWidget* crear_pie();
    void ejecutar_tarjeta(const QString& clave);

    QPointer<QWidget> root_;
    QString usuario_;
    std::vector<TarjetaMenu> tarjetas_;
    QGridLayout* rejilla_;
    PieMenu* pie_;
    QToolButton* boton_acerca_;
};

// Builds and shows the menu for `usuario`; the first call of the process completes the schema first.
VentanaMenu* iniciar_app_principal(QWidget* root, const QString& usuario);
