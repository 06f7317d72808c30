/*
 * Builds the main menu for one user and opens the window behind each card. tarjetas_menu decides
 * which cards the user gets, the constructor lays them out in a grid, and a click passes the
 * card's key to ejecutar_tarjeta. Keys tie a card to its action, while labels tie it to its
 * colour. Closing the menu ends the whole program, unless a long job is running.
 * iniciar_app_principal is the way in: it prepares the local database when there is no server,
 * then shows the menu.
 */
#include "menu/menu_principal.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "admin/configuracion_ventana.h"
#include "admin/registro_operaciones_ventana.h"
#include "admin/respaldo_ventana.h"
#include "admin/usuarios_admin.h"
#include "catalogue/productos.h"
#include "catalogue/stock.h"
#include "menu/acerca.h"
#include "reports/reportes.h"
#include "sales/caja_ventana.h"
#include "sales/ventas_ventana.h"
#include "store/ajustes_caja.h"
#include "store/archivos.h"
#include "store/configuracion.h"
#include "store/almacen.h"
#include "store/database.h"
#include "store/permisos.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"
#include "ui/sistema.h"
#include "ui/trabajo_largo.h"

namespace {
// The prefix is kept apart from the name so that its width can be measured by itself.
const QString PREFIJO_PIE = QStringLiteral("Desarrollado por ");
const QString NOMBRE_FABRICANTE = QStringLiteral("NORVEX");
}  // namespace

// The order of the list is the order on screen, three to a row. An administrator gets eight cards
// up to "Salir", so "Caja" has index 8 and ends the third row, and "Registro" starts the fourth. A
// user without extra permissions has four, so "Caja" has index 4, the middle of the second row.
std::vector<TarjetaMenu> tarjetas_menu(const QString& usuario) {
    const bool admin = es_admin(usuario);
    std::vector<TarjetaMenu> tarjetas = {
        {QStringLiteral("📦"), QStringLiteral("Productos"), QStringLiteral("productos")},
        {QStringLiteral("💰"), QStringLiteral("Ventas"), QStringLiteral("ventas")},
        {QStringLiteral("📊"), QStringLiteral("Reportes"), QStringLiteral("reportes")},
    };
    if (admin)
        tarjetas.push_back({QStringLiteral("👥"), QStringLiteral("Usuarios"), QStringLiteral("usuarios")});
    // An administrator passes without the permission being looked up; for other users the stored
    // permission decides.
    if (admin || permiso_habilitado(usuario, QStringLiteral("stock")))
        tarjetas.push_back({QStringLiteral("📋"), QStringLiteral("Stock"), QStringLiteral("stock")});
    if (admin || permiso_habilitado(usuario, QStringLiteral("respaldo")))
        tarjetas.push_back({QStringLiteral("💾"), QStringLiteral("Respaldo"), QStringLiteral("respaldo")});
    if (admin)
        tarjetas.push_back({QStringLiteral("\u2699\uFE0F"), QStringLiteral("Configuración"),
                            QStringLiteral("configuracion")});
    tarjetas.push_back({QStringLiteral("❌"), QStringLiteral("Salir"), QStringLiteral("salir")});
    // The till's card takes the first free cell after "Salir", so every other card stays where it was.
    const AjustesCaja ajustes = cargar_ajustes_caja();
    // This card depends on the shop's setting alone, not on the user; "Registro" needs both its
    // setting and an administrator.
    if (ajustes.control_caja)
        tarjetas.push_back({QStringLiteral("🧾"), QStringLiteral("Caja"), QStringLiteral("caja")});
    // After every other card, so none moves.
    if (admin && ajustes.registro_en_menu)
        tarjetas.push_back({QStringLiteral("📜"), QStringLiteral("Registro"), QStringLiteral("registro")});
    return tarjetas;
}

// Looks up by the visible label, not by the key. Changing a label in tarjetas_menu without
// changing it here makes its icon fall back to COLOR_MENU.
QString color_icono(const QString& etiqueta) {
    static const std::vector<std::pair<QString, QString>> COLORES_ICONOS = {
        {"Productos", "#00E5A8"},     {"Ventas", "#FFB703"}, {"Reportes", "#8B5CF6"},
        {"Usuarios", "#00B4D8"},      {"Stock", "#2EC4B6"},  {"Respaldo", "#3A86FF"},
        {"Configuración", "#ADB5BD"}, {"Salir", "#FF4D4D"},   {"Caja", "#F4A261"},
        {"Registro", "#E76F51"},
    };
    for (const auto& [nombre, color] : COLORES_ICONOS)
        if (nombre == etiqueta) return color;
    return COLOR_MENU;
}

// An administrator gets the list of data to fill in, and other users are told to ask one, since
// only administrators are given the "Configuración" card.
QString texto_configuracion_requerida(bool administrador) {
    if (administrador)
        return QStringLiteral(
            "Antes de utilizar la opción VENTAS debe completar los datos del negocio:\n\n• Nombre del "
            "negocio\n"
            "• RUC\n• Teléfono\n• Dirección\n• País\n• Logo\n\nDiríjase a CONFIGURACIÓN para completar esta "
            "información.");
    return QStringLiteral(
        "La opción VENTAS no está disponible porque los datos del negocio\naún no han sido configurados.\n\n"
        "Contacte al administrador.");
}

// Sales stay closed until the business data are complete. This check comes before the user's own
// permission, so a user without access to sales sees the configuration warning first.
void acceder_ventas(const QString& usuario_actual) {
    if (!negocio_configurado()) {
        mostrar_advertencia(nullptr, QStringLiteral("Configuración requerida"),
                            texto_configuracion_requerida(es_admin(usuario_actual)));
        return;
    }
    permiso_ventas(usuario_actual);
}

PieMenu::PieMenu(QWidget* padre) : QLabel(PREFIJO_PIE + NOMBRE_FABRICANTE, padre) {
    setObjectName(QStringLiteral("pie"));
    setFont(fuente(QStringLiteral("Arial"), 9));
    setStyleSheet(QStringLiteral("color: gray; background-color: %1;").arg(COLOR_FONDO));
    // Without tracking, Qt reports mouse moves only while a button is held, and the cursor would
    // not change on hovering.
    setMouseTracking(true);
}

// Measured with the label's current font, so the result follows a change of font or of prefix. It
// is in pixels, like the x that the mouse handlers pass on.
int PieMenu::obtener_ancho_base() const { return QFontMetrics(font()).horizontalAdvance(PREFIJO_PIE); }

// Called on each move, so the arrow comes back when the mouse leaves the link but is still on the
// label.
void PieMenu::mover_mouse(int x) { setCursor(sobre_enlace(x) ? Qt::PointingHandCursor : Qt::ArrowCursor); }

void PieMenu::abrir_web(int x) {
    // No browser is no reason to bother the user.
    if (sobre_enlace(x)) sistema().abrir_web(QStringLiteral(QUENTARO_URL_FABRICANTE));
}

void PieMenu::mouseMoveEvent(QMouseEvent* evento) { mover_mouse(qRound(evento->position().x())); }

// Only the left button opens the page; the position is rounded to whole pixels, as in the move
// handler.
void PieMenu::mousePressEvent(QMouseEvent* evento) {
    if (evento->button() == Qt::LeftButton) abrir_web(qRound(evento->position().x()));
}

// The cards are chosen in the initialiser list because crear_tarjetas reads them from tarjetas_ in
// the body. Qt::Window makes this a separate window although root is its parent, so destroying
// root destroys the menu as well.
VentanaMenu::VentanaMenu(QWidget* root, const QString& usuario)
    : QWidget(root, Qt::Window), root_(root), usuario_(usuario), tarjetas_(tarjetas_menu(usuario)) {
    preparar_ventana(this, 1000, 800);
    setObjectName(QStringLiteral("menu_principal"));
    pintar_fondo(this, COLOR_FONDO);

    auto* disposicion = new QVBoxLayout(this);
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->setSpacing(0);
    disposicion->addWidget(crear_encabezado());
    // This stretch and the one after the cards are equal, which keeps the cards halfway between
    // the header and the footer at any height.
    disposicion->addStretch(1);
    disposicion->addWidget(crear_tarjetas(), 0, Qt::AlignHCenter);
    disposicion->addStretch(1);
    disposicion->addSpacing(10);
    disposicion->addWidget(crear_pie());
    disposicion->addSpacing(10);
}

// Icon, title and the user's name on the dark band.
QWidget* VentanaMenu::crear_encabezado() {
    auto* encabezado = new QWidget(this);
    encabezado->setObjectName(QStringLiteral("encabezado"));
    pintar_fondo(encabezado, COLOR_HEADER);
    auto* rejilla_encabezado = new QGridLayout(encabezado);
    rejilla_encabezado->setContentsMargins(15, 6, 15, 6);
    rejilla_encabezado->setColumnStretch(0, 0);
    rejilla_encabezado->setColumnStretch(1, 1);
    // The title and user columns share the spare width equally, while the icon's column takes only
    // what the icon needs.
    rejilla_encabezado->setColumnStretch(2, 1);

    auto* icono = new QLabel(encabezado);
    icono->setObjectName(QStringLiteral("icono"));
    icono->setPixmap(QPixmap(resource_path(QStringLiteral("quentaro.png"))));
    // An image that cannot be loaded gives a null pixmap; the copy built into the program then
    // takes its place.
    if (icono->pixmap().isNull()) icono->setPixmap(QPixmap(QStringLiteral(":/quentaro.png")));
    auto* titulo = new QLabel(QStringLiteral("QUENTARO"), encabezado);
    titulo->setObjectName(QStringLiteral("titulo"));
    titulo->setFont(FONT_TITULO(18));
    titulo->setStyleSheet(QStringLiteral("color: %1;").arg(COLOR_TEXTO));
    auto* etiqueta_usuario = new QLabel(QStringLiteral("Usuario: %1").arg(usuario_), encabezado);
    etiqueta_usuario->setObjectName(QStringLiteral("etiqueta_usuario"));
    // The name is data, so it is shown literally: a user called "<b>Ana</b>" appears with its
    // signs and not in bold.
    etiqueta_usuario->setTextFormat(Qt::PlainText);
    etiqueta_usuario->setFont(fuente(QStringLiteral("Segoe UI"), 10));
    etiqueta_usuario->setStyleSheet(QStringLiteral("color: %1;").arg(COLOR_TEXTO_SEC));
    rejilla_encabezado->addWidget(icono, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    rejilla_encabezado->addWidget(titulo, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    rejilla_encabezado->addWidget(etiqueta_usuario, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    return encabezado;
}

// The user's cards, three to a row.
QWidget* VentanaMenu::crear_tarjetas() {
    auto* cuerpo = new QWidget(this);
    cuerpo->setObjectName(QStringLiteral("cuerpo"));
    rejilla_ = new QGridLayout(cuerpo);
    rejilla_->setObjectName(QStringLiteral("rejilla_tarjetas"));
    rejilla_->setContentsMargins(20, 20, 20, 20);
    rejilla_->setSpacing(0);
    const QFont fuente_boton = FONT_BOTON(11);
    // Division gives the row and the remainder the column: index 4 goes to row 1, column 1,
    // counting from zero.
    for (std::size_t i = 0; i < tarjetas_.size(); ++i)
        rejilla_->addWidget(crear_tarjeta(cuerpo, tarjetas_[i], fuente_boton), static_cast<int>(i / 3),
                            static_cast<int>(i % 3));
    return cuerpo;
}

// One card: its emoji over its button, framed.
QWidget* VentanaMenu::crear_tarjeta(QWidget* cuerpo, const TarjetaMenu& tarjeta, const QFont& fuente_boton) {
    // The cell's margins keep the cards apart; the card's own padding frames emoji and button.
    auto* celda = new QWidget(cuerpo);
    auto* margen = new QVBoxLayout(celda);
    margen->setContentsMargins(25, 20, 25, 20);
    auto* marco = new QWidget(celda);
    // The key goes into the names of the frame, the emoji and the button, so a card's parts can be
    // found by key, as in "boton_ventas".
    marco->setObjectName(QStringLiteral("tarjeta_") + tarjeta.clave);
    margen->addWidget(marco);
    auto* contenido = new QVBoxLayout(marco);
    contenido->setContentsMargins(15, 10, 15, 10);
    contenido->setSpacing(0);

    auto* emoji = new QLabel(tarjeta.emoji, marco);
    emoji->setObjectName(QStringLiteral("emoji_") + tarjeta.clave);
    emoji->setFont(fuente(QStringLiteral("Segoe UI Emoji"), 64));
    emoji->setStyleSheet(
        QStringLiteral("color: %1; background-color: %2;").arg(color_icono(tarjeta.etiqueta), COLOR_FONDO));
    emoji->setAlignment(Qt::AlignCenter);
    // A glyph taken from a fallback font must not make its row taller than the others.
    emoji->setFixedHeight(QFontMetrics(emoji->font()).height());
    contenido->addWidget(emoji, 0, Qt::AlignHCenter);
    contenido->addSpacing(8);

    QPushButton* boton =
        crear_boton(marco, tarjeta.etiqueta, fuente_boton, COLOR_BOTON, COLOR_TEXTO, COLOR_BOTON_HOVER);
    boton->setObjectName(QStringLiteral("boton_") + tarjeta.clave);
    boton->setFixedSize(tam_boton(fuente_boton, 24, 1));
    boton->setAutoDefault(false);
    // tarjeta is only a reference for the length of this call, while the click comes much later,
    // so the lambda holds its own copy of the key.
    const QString clave = tarjeta.clave;
    connect(boton, &QPushButton::clicked, this, [this, clave] { ejecutar_tarjeta(clave); });
    contenido->addWidget(boton, 0, Qt::AlignHCenter);
    return celda;
}

// The footer's text stays centred under the cards; "Acerca de Quentaro" sits at its right end, in the
// same small grey type, with an empty column of its width balancing it on the left.
QWidget* VentanaMenu::crear_pie() {
    // Three columns: the label from crear_etiqueta_almacen, the maker's text and the "Acerca de"
    // button.
    auto* fila_pie = new QWidget(this);
    fila_pie->setObjectName(QStringLiteral("fila_pie"));
    auto* rejilla_pie = new QGridLayout(fila_pie);
    rejilla_pie->setContentsMargins(15, 0, 15, 0);
    rejilla_pie->setSpacing(0);
    // Created before the button, which borrows its font below.
    pie_ = new PieMenu(fila_pie);
    boton_acerca_ = new QToolButton(fila_pie);
    boton_acerca_->setObjectName(QStringLiteral("boton_acerca"));
    boton_acerca_->setText(QStringLiteral("Acerca de Quentaro"));
    boton_acerca_->setFont(pie_->font());
    boton_acerca_->setAutoRaise(true);
    boton_acerca_->setCursor(Qt::PointingHandCursor);
    boton_acerca_->setStyleSheet(
        QStringLiteral("QToolButton { color: gray; background-color: %1; border: none; text-decoration: "
                       "underline; padding: 0px; }")
            .arg(COLOR_FONDO));
    connect(boton_acerca_, &QToolButton::clicked, this,
            [] { en_limite("acerca", [] { ventana_acerca(); }); });
    // Asked for after the text, font and style are set, because all three affect the size. Giving
    // both side columns this minimum and the same stretch is what centres the middle one.
    const int ancho_lado = boton_acerca_->sizeHint().width();
    rejilla_pie->setColumnMinimumWidth(0, ancho_lado);
    rejilla_pie->setColumnMinimumWidth(2, ancho_lado);
    rejilla_pie->setColumnStretch(0, 1);
    rejilla_pie->setColumnStretch(2, 1);
    rejilla_pie->addWidget(crear_etiqueta_almacen(fila_pie), 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    rejilla_pie->addWidget(pie_, 0, 1, Qt::AlignHCenter);
    rejilla_pie->addWidget(boton_acerca_, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    return fila_pie;
}

// A new card needs an entry in tarjetas_menu, a branch here with the same key and, for its own
// colour, a line in color_icono. A key without a branch does nothing.
void VentanaMenu::ejecutar_tarjeta(const QString& clave) {
    // Leaving is handled before the guarded part, as it needs no query. close() goes through
    // closeEvent, so this card and the window's own close button obey the same check for running
    // work.
    if (clave == QLatin1String("salir")) {
        close();
        return;
    }
    // A gate whose query fails opens nothing and says why; the menu stays usable.
    leer_o_avisar(this, [this, &clave] {
        if (clave == QLatin1String("productos"))
            permiso_productos(usuario_);
        else if (clave == QLatin1String("ventas"))
            acceder_ventas(usuario_);
        else if (clave == QLatin1String("reportes"))
            permiso_reportes(usuario_);
        else if (clave == QLatin1String("usuarios"))
            ventana_usuarios(usuario_);
        else if (clave == QLatin1String("stock"))
            permiso_stock(usuario_);
        else if (clave == QLatin1String("respaldo"))
            permiso_respaldo(usuario_);
        else if (clave == QLatin1String("configuracion"))
            ventana_configuracion(usuario_);
        else if (clave == QLatin1String("caja"))
            permiso_caja(usuario_);
        else if (clave == QLatin1String("registro"))
            ventana_registro_operaciones(usuario_);
    });
}

// deleteLater only queues the deletion, so this window, a child of root_, is not destroyed while
// its own close event is still being handled.
void VentanaMenu::cerrar_sistema() {
    if (root_) root_->deleteLater();
    sistema().terminar_proceso(0);
}

void VentanaMenu::closeEvent(QCloseEvent* evento) {
    // Ending the program under a running import or backup would cut it off halfway: it finishes
    // first (an import can be cancelled in its own dialog).
    if (hay_trabajo_largo()) {
        // Ignoring the event is what keeps the window open; the warning alone would not stop the
        // closing.
        evento->ignore();
        mostrar_advertencia(this, QStringLiteral("Trabajo en curso"),
                            QStringLiteral("Espere a que termine el trabajo en curso antes de salir."));
        return;
    }
    evento->accept();
    cerrar_sistema();
}

// The database is prepared before the menu is built, because the menu's constructor already asks
// for permissions and till settings.
VentanaMenu* iniciar_app_principal(QWidget* root, const QString& usuario) {
    static bool esquema_completo = false;
    if (!esquema_completo) {
        // A till on a server found its tables at start-up; ventas.db is not its store.
        if (!almacen_en_servidor()) inicializar_db();
        // Set only after the preparation returns. If inicializar_db throws, the flag stays false
        // and the next call tries again; after a success, later menus in the same run skip it.
        esquema_completo = true;
    }
    auto* ventana = new VentanaMenu(root, usuario);
    ventana->show();
    return ventana;
}
