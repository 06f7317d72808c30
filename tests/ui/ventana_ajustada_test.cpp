// Fixed-size windows on screens smaller than them. The screen of a Qt process is set when it
// starts, so each screen runs the checks in a child process of this same program.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#ifdef QUENTARO_CON_GRAFICOS
#include <QChartView>
#endif
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "access/login_ventana.h"
#include "access/registro_ventana.h"
#include "admin/configuracion_ventana.h"
#include "admin/respaldo_ventana.h"
#include "admin/usuarios_admin.h"
#include "apoyo/apoyo.h"
#include "catalogue/productos.h"
#include "catalogue/stock.h"
#include "menu/acerca.h"
#include "menu/menu_principal.h"
#include "reports/graficos.h"
#include "reports/reportes.h"
#include "sales/ventas_ventana.h"
#include "store/configuracion.h"
#include "store/database.h"
#include "store/permisos.h"
#include "ui/estilo.h"
#include "ui/ventana_raiz.h"

// Sizes and points print as values in failures.
static void PrintTo(const QSize& t, std::ostream* salida) { *salida << t.width() << "x" << t.height(); }
static void PrintTo(const QPoint& p, std::ostream* salida) {
    *salida << "(" << p.x() << ", " << p.y() << ")";
}

namespace {

// What the child expects of its screen, handed over in the environment: "1536x864 ajustada".
const char* const ESPERA = "QUENTARO_PANTALLA_ESPERADA";
// The font the child draws "Segoe UI" with, when it is not the usual substitute: a wider font
// must still leave every control inside its window.
const char* const FUENTE = "QUENTARO_FUENTE_PRUEBA";

struct Espera {
    QSize logica;
    bool ajustada = false;
};

std::optional<Espera> leer_espera() {
    const QStringList partes = qEnvironmentVariable(ESPERA).split(QLatin1Char(' '));
    const QStringList lados = partes.value(0).split(QLatin1Char('x'));
    if (partes.size() != 2 || lados.size() != 2) return std::nullopt;
    return Espera{{lados[0].toInt(), lados[1].toInt()}, partes[1] == QLatin1String("ajustada")};
}

// The controls a user works with: buttons, entries, lists, calendars; not the parts inside them.
QList<QWidget*> controles(QWidget* ventana) {
    auto es_control = [](const QWidget* w) {
        return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
               qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
               qobject_cast<const QCalendarWidget*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
    };
    QList<QWidget*> lista;
    for (QWidget* w : ventana->findChildren<QWidget*>()) {
        if (!es_control(w) || !w->isVisibleTo(ventana) || w->isWindow()) continue;
        bool dentro_de_otro = false;
        for (QWidget* p = w->parentWidget(); p && p != ventana; p = p->parentWidget())
            dentro_de_otro |= es_control(p);
        if (!dentro_de_otro) lista << w;
    }
    return lista;
}

// Scrolls the window's area until the control shows whole, as a user would with the scroll bars,
// and checks that a click there lands on it.
void alcanzar(QWidget* ventana, QScrollArea* area, QWidget* control) {
    SCOPED_TRACE(control->objectName().toStdString());
    const QRect en_lienzo(control->mapTo(area->widget(), QPoint(0, 0)), control->size());
    for (QScrollBar* barra : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
        const int inicio = barra == area->verticalScrollBar() ? en_lienzo.top() : en_lienzo.left();
        barra->setValue(std::clamp(inicio, barra->minimum(), barra->maximum()));
    }
    QApplication::processEvents();
    const QRect en_vista(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
    EXPECT_TRUE(area->viewport()->rect().contains(en_vista))
        << "visible " << area->viewport()->width() << "x" << area->viewport()->height() << ", control en "
        << en_vista.x() << "," << en_vista.y() << " " << en_vista.width() << "x" << en_vista.height();
    const QPoint centro = control->mapTo(ventana, control->rect().center());
    QWidget* bajo = ventana->childAt(centro);
    EXPECT_TRUE(bajo && (bajo == control || control->isAncestorOf(bajo)))
        << "bajo el puntero: " << (bajo ? bajo->metaObject()->className() : "nada");
}

// A window laid out for `contenido` on the child's screen: as built where it fits, else scrolled,
// fully on screen, with every control within reach.
void comprobar_ventana(QWidget* ventana, QSize contenido, const Espera& espera,
                       const QStringList& imprescindibles) {
    // Under a real window manager the frame comes after the window is shown, and the place made
    // with it one round trip later.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(ventana));
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !ventana->windowHandle()->frameMargins().isNull(); }, 5000))
            << "la ventana no recibió marco";
        const QRect libre = ventana->screen()->availableGeometry();
        // Checked below, with the window's place in the message.
        (void)QTest::qWaitFor([&] { return libre.contains(ventana->windowHandle()->frameGeometry()); }, 2000);
    }
    QApplication::processEvents();
    auto* area = ventana->findChild<QScrollArea*>(QStringLiteral("area_ventana"), Qt::FindDirectChildrenOnly);
    const QList<QWidget*> todos = controles(ventana);
    QStringList nombres;
    for (QWidget* c : todos) nombres << c->objectName();
    for (const QString& nombre : imprescindibles)
        EXPECT_TRUE(nombres.contains(nombre)) << nombre.toStdString();
    // Every control inside the window's own drawing, and no two overlapping, whatever the font.
    QWidget* lienzo = area ? area->widget() : ventana;
    for (int i = 0; i < todos.size(); ++i) {
        const QRect lugar(todos[i]->mapTo(lienzo, QPoint()), todos[i]->size());
        EXPECT_TRUE(lienzo->rect().contains(lugar))
            << ventana->objectName().toStdString() << " / " << todos[i]->objectName().toStdString() << " en "
            << lugar.x() << "," << lugar.y() << " " << lugar.width() << "x" << lugar.height() << " fuera de "
            << lienzo->width() << "x" << lienzo->height();
        for (int j = i + 1; j < todos.size(); ++j) {
            const QRect otro(todos[j]->mapTo(lienzo, QPoint()), todos[j]->size());
            EXPECT_FALSE(lugar.intersects(otro))
                << todos[i]->objectName().toStdString() << " se monta sobre " << todos[j]->objectName().toStdString();
        }
    }
    if (!espera.ajustada) {
        EXPECT_EQ(ventana->size(), contenido);
        EXPECT_EQ(area, nullptr);
        return;
    }
    ASSERT_TRUE(area);
    ASSERT_TRUE(area->widget());
    EXPECT_EQ(area->widget()->size(), contenido);
    const QRect disponible = ventana->screen()->availableGeometry();
    const QRect marco = ventana->windowHandle()->frameGeometry();
    EXPECT_TRUE(disponible.contains(marco))
        << "marco " << marco.x() << "," << marco.y() << " " << marco.width() << "x" << marco.height();
    EXPECT_LT(ventana->height(), contenido.height());
    for (QWidget* c : todos) alcanzar(ventana, area, c);
}

// A configured shop with its administrator "admin", one product and one sale.
void llenar_tienda() {
    asegurar_columnas_configuracion();
    ejecutar_sql(
        "UPDATE configuracion SET nombre_negocio = 'La Esquina', ruc = '76543210', direccion = 'Av. 1', "
        "telefono = '555', pais = 'Chile', logo = 'logo.png' WHERE id = 1");
    insertar_usuario("admin", "clave123", "Administrador",
                     escribir_permisos(permisos_administrador_inicial()));
    insertar_producto("Arroz", 6990, 40);
    ejecutar_sql(
        "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
        "numero_comprobante) VALUES ('Arroz', 6990, 2, 13980, '2026-03-14', 'admin', 'BOLETA', "
        "'B001-00000001')");
}

class PantallaHija : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        const auto leida = leer_espera();
        if (!leida) GTEST_FAIL() << "se ejecuta solo como proceso hijo de VentanaAjustada";
        espera = *leida;
        if (const QString familia = qEnvironmentVariable(FUENTE); !familia.isEmpty()) {
            ASSERT_TRUE(QFontDatabase::families().contains(familia)) << familia.toStdString();
            QFont::removeSubstitutions(QStringLiteral("Segoe UI"));
            QFont::insertSubstitutions(QStringLiteral("Segoe UI"), {familia, QStringLiteral("Noto Color Emoji")});
            QApplication::setFont(QFont(familia));
        }
        llenar_tienda();
    }
    // The screen is the one the parent configured, at the scale it asked for.
    void comprobar_pantalla() const {
        const QScreen* pantalla = QGuiApplication::primaryScreen();
        ASSERT_TRUE(pantalla);
        EXPECT_EQ(pantalla->geometry().size(), espera.logica);
    }
    Espera espera;
};

TEST_F(PantallaHija, DISABLED_VentanasFijas) {
    comprobar_pantalla();
    {
        std::unique_ptr<QWidget> ventas(ventana_ventas(QStringLiteral("admin")));
        ASSERT_TRUE(ventas);
        // A document type that asks for the customer shows three more entries.
        auto* tipo = hijo<QComboBox>(ventas, QStringLiteral("combo_tipo"));
        tipo->setCurrentText(QStringLiteral("Factura"));
        comprobar_ventana(
            ventas.get(), QSize(864, 912), espera,
            {"combo_tipo", "combo_producto", "entrada_cantidad", "entrada_cliente", "entrada_ruc",
             "entrada_direccion", "tabla_carrito", "boton_agregar", "boton_quitar", "boton_vaciar",
             "boton_finalizar", "lista_ventas", "boton_eliminar", "calendario", "boton_filtrar"});
        // Scrolled or not, the window starts in "Producto", ready for a name or a scanned code.
        QWidget* foco = ventas->focusWidget();
        ASSERT_TRUE(foco);
        EXPECT_TRUE(foco->objectName() == "combo_producto" ||
                    (foco->parentWidget() && foco->parentWidget()->objectName() == "combo_producto"))
            << foco->objectName().toStdString();
        // At the fonts the places were made for; with another font only the rules above hold.
        if (!espera.ajustada && qEnvironmentVariableIsEmpty(FUENTE) && fuente_de_diseno()) {
            // Exactly as built: placed children keep their place in the window itself.
            auto* filtrar = hijo<QWidget>(ventas, QStringLiteral("boton_filtrar"));
            EXPECT_EQ(filtrar->parentWidget(), ventas.get());
            EXPECT_EQ(filtrar->pos(), QPoint(674, 856));
        }
    }
    // The menu lays its cards out with a layout rather than at fixed places.
    QPointer<QWidget> raiz = new QWidget;
    VentanaMenu* menu = iniciar_app_principal(raiz, QStringLiteral("admin"));
    ASSERT_TRUE(menu);
    const bool menu_cabe = espera.logica.height() >= 800 + 40;
    comprobar_ventana(menu, QSize(1000, 800), Espera{espera.logica, !menu_cabe},
                      {"boton_ventas", "boton_salir"});
    delete raiz.data();
}

#ifdef QUENTARO_CON_GRAFICOS
// A saved PNG has the figure's size times the screen's scale.
TEST_F(PantallaHija, DISABLED_ImagenDelGraficoALaEscalaDeLaPantalla) {
    comprobar_pantalla();
    QWidget* ventana =
        mostrar_grafico(crear_grafico_barras(obtener_ventas_por_producto(), QStringLiteral("Ventas"),
                                             QStringLiteral("Producto"), QStringLiteral("Total Vendido")),
                        8, 5, obtener_formato_moneda(QStringLiteral("Chile")));
    std::unique_ptr<QWidget> dueno(ventana);
    QApplication::processEvents();
    auto* vista = ventana->findChild<QChartView*>(QStringLiteral("vista_grafico"));
    ASSERT_TRUE(vista);
    const qreal escala = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                             ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                             : 1.0;
    EXPECT_DOUBLE_EQ(vista->devicePixelRatioF(), escala);
    guardar_grafico(vista, ruta(QStringLiteral("figura.png")));
    EXPECT_EQ(QImage(ruta(QStringLiteral("figura.png"))).size(),
              QSize(qRound(vista->width() * escala), qRound(vista->height() * escala)));
}
#endif

// A window that changes its own fixed size later (one that widens to its data) keeps the area:
// the new size is the content's, and the window fits it to the screen again.
TEST(VentanaQueCambiaDeTamano, ElContenidoSigueAlTamanoPedido) {
    auto* ventana = new QWidget;
    std::unique_ptr<QWidget> dueno(ventana);
    preparar_ventana(ventana, 600, 400);
    auto* boton = new QPushButton(QStringLiteral("Al fondo"), ventana);
    boton->setObjectName(QStringLiteral("boton_fondo"));
    boton->move(500, 360);
    ventana->show();
    QApplication::processEvents();
    EXPECT_EQ(ventana->size(), QSize(600, 400));
    EXPECT_EQ(ventana->findChild<QScrollArea*>(QStringLiteral("area_ventana")), nullptr);

    const QSize libre = espacio_libre(ventana);
    ventana->setFixedSize(libre.width() + 500, 400);
    QApplication::processEvents();
    auto* area = ventana->findChild<QScrollArea*>(QStringLiteral("area_ventana"));
    ASSERT_TRUE(area);
    EXPECT_EQ(area->widget()->size(), QSize(libre.width() + 500, 400));
    EXPECT_EQ(ventana->width(), libre.width());
    EXPECT_GT(ventana->height(), 400);  // room for the horizontal scroll bar
    EXPECT_EQ(boton->parentWidget(), area->widget());
    EXPECT_EQ(boton->pos(), QPoint(500, 360));
    EXPECT_TRUE(boton->isVisible());

    // Back to a size that fits: the whole content shows, without scroll bars.
    ventana->setFixedSize(700, 450);
    QApplication::processEvents();
    EXPECT_EQ(ventana->size(), QSize(700, 450));
    EXPECT_EQ(area->widget()->size(), QSize(700, 450));
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
}

// A window that fits is placed by the program before it is shown: centred in the free area with
// room for the frame the window manager will add, whatever place the window system would pick by
// itself (Windows cascades each new window further down the screen, off it after a few).
TEST(VentanaQueCabe, SeAbreCentradaConSuMarcoDentroDelAreaLibre) {
    std::vector<std::unique_ptr<QWidget>> ventanas;
    for (int i = 0; i < 8; ++i) {
        auto* ventana = new QWidget;
        ventanas.emplace_back(ventana);
        preparar_ventana(ventana, 880, 912);
        ventana->show();
        QApplication::processEvents();
        const QRect libre = ventana->screen()->availableGeometry();
        const QRect marco = ventana->frameGeometry();
        ASSERT_GT(marco.height(), 912) << "the platform gives windows a frame";
        EXPECT_TRUE(libre.contains(marco)) << "window " << i;
        // Centred up to the frame's margins, which are only guessed before the first window is framed.
        const QPoint desvio = marco.center() - libre.center();
        EXPECT_LE(std::abs(desvio.x()), 2 * (marco.width() - 880)) << "window " << i;
        EXPECT_LE(std::abs(desvio.y()), 2 * (marco.height() - 912)) << "window " << i;
        EXPECT_EQ(ventana->findChild<QScrollArea*>(QStringLiteral("area_ventana")), nullptr);
    }
}

struct Pantalla {
    const char* nombre;
    QSize fisica;
    const char* escala;  // QT_SCALE_FACTOR, or empty
    QSize logica;
    bool ajustada;
    const char* fuente = "";  // family drawing "Segoe UI", or empty for the usual substitute
    // On a virtual X display with a window manager instead of the offscreen platform: only there
    // has a window a real frame (a title bar) that must stay on the screen too.
    bool con_marco = false;
};
void PrintTo(const Pantalla& p, std::ostream* salida) {
    *salida << p.nombre << " (" << p.fisica.width() << "x" << p.fisica.height()
            << (*p.escala ? std::string(" al ") + p.escala : std::string())
            << (*p.fuente ? std::string(", ") + p.fuente : std::string())
            << (p.con_marco ? ", X con gestor de ventanas" : "") << ")";
}

// A virtual X display (Xvfb) with a window manager (openbox) on it, stopped on destruction.
class EscritorioVirtual {
public:
    ~EscritorioVirtual() {
        for (QProcess* p : {&gestor_, &servidor_}) {
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(5000);
        }
    }
    // Empty when it started; otherwise why not.
    QString iniciar(QSize tam) {
        for (const char* programa : {"Xvfb", "openbox", "xprop"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(programa)).isEmpty())
                return QStringLiteral("falta %1").arg(QString::fromLatin1(programa));
        // Xvfb picks a free display itself and writes its number to the given descriptor.
        servidor_.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("%1x%2x24").arg(tam.width()).arg(tam.height())});
        QByteArray numero;
        while (!numero.contains('\n') && servidor_.waitForReadyRead(10000)) numero += servidor_.readAllStandardOutput();
        if (!numero.contains('\n')) return QStringLiteral("Xvfb no dio su pantalla");
        pantalla_ = QStringLiteral(":") + QString::fromLatin1(numero.trimmed());
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.insert(QStringLiteral("DISPLAY"), pantalla_);
        gestor_.setProcessEnvironment(entorno);
        gestor_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // The manager is ready once it has announced itself on the root window.
        for (int intento = 0; intento < 100; ++intento) {
            QProcess xprop;
            xprop.setProcessEnvironment(entorno);
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            xprop.waitForFinished(5000);
            if (xprop.readAllStandardOutput().contains("window id")) return {};
            QThread::msleep(100);
        }
        return QStringLiteral("openbox no arrancó");
    }
    QString pantalla() const { return pantalla_; }

private:
    QProcess servidor_;
    QProcess gestor_;
    QString pantalla_;
};

class VentanaAjustada : public PruebaBase, public ::testing::WithParamInterface<Pantalla> {};

TEST_P(VentanaAjustada, ControlesAlAlcanceEnCadaPantalla) {
    const Pantalla& p = GetParam();
    QFile config(ruta(QStringLiteral("pantalla.json")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(R"({"screens": [{"name": "prueba", "width": %1, "height": %2}]})")
                     .arg(p.fisica.width())
                     .arg(p.fisica.height())
                     .toUtf8());
    config.close();

    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    EscritorioVirtual escritorio;
    if (p.con_marco) {
        const QString motivo = escritorio.iniciar(p.fisica);
        if (!motivo.isEmpty()) GTEST_SKIP() << "sin escritorio virtual: " << motivo.toStdString();
        entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        entorno.insert(QStringLiteral("DISPLAY"), escritorio.pantalla());
    } else {
        // The child starts beside the file and names it without a folder: the platform's arguments
        // are separated by ':', which a drive letter would cut.
        entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=pantalla.json"));
    }
    entorno.remove(QStringLiteral("QT_SCALE_FACTOR"));
    if (*p.escala) entorno.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(p.escala));
    entorno.remove(QString::fromLatin1(FUENTE));
    if (*p.fuente) entorno.insert(QString::fromLatin1(FUENTE), QString::fromLatin1(p.fuente));
    entorno.insert(QString::fromLatin1(ESPERA), QStringLiteral("%1x%2 %3")
                                                    .arg(p.logica.width())
                                                    .arg(p.logica.height())
                                                    .arg(p.ajustada ? "ajustada" : "intacta"));
    QProcess hijo;
    hijo.setProcessEnvironment(entorno);
    hijo.setWorkingDirectory(QFileInfo(config).absolutePath());
    hijo.setProcessChannelMode(QProcess::MergedChannels);
    hijo.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                         QStringLiteral("--gtest_filter=PantallaHija.*")});
    ASSERT_TRUE(hijo.waitForFinished(120000)) << "el proceso hijo no terminó";
    const std::string salida = QString::fromUtf8(hijo.readAll()).toStdString();
    EXPECT_EQ(hijo.exitStatus(), QProcess::NormalExit) << salida;
    EXPECT_EQ(hijo.exitCode(), 0) << salida;
#ifdef QUENTARO_CON_GRAFICOS
    EXPECT_NE(salida.find("[  PASSED  ] 2 tests."), std::string::npos) << salida;
#else
    EXPECT_NE(salida.find("[  PASSED  ] 1 test."), std::string::npos) << salida;  // no chart image
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Pantallas, VentanaAjustada,
    ::testing::Values(Pantalla{"portatil_1366x768", {1366, 768}, "", {1366, 768}, true},
                      Pantalla{"full_hd_al_125", {1920, 1080}, "1.25", {1536, 864}, true},
                      Pantalla{"full_hd", {1920, 1080}, "", {1920, 1080}, false},
                      Pantalla{"full_hd_dejavu", {1920, 1080}, "", {1920, 1080}, false, "DejaVu Sans"},
                      Pantalla{"portatil_1366x768_dejavu", {1366, 768}, "", {1366, 768}, true, "DejaVu Sans"},
                      Pantalla{"portatil_1366x768_con_marco", {1366, 768}, "", {1366, 768}, true, "", true},
                      Pantalla{"full_hd_al_125_con_marco", {1920, 1080}, "1.25", {1536, 864}, true, "", true}),
    [](const ::testing::TestParamInfo<Pantalla>& info) { return std::string(info.param.nombre); });

// Where each top-level window lands under a real window manager, with the menu open behind it as a
// user would have it (the login and registration windows come before any menu).
struct VentanaDelPrograma {
    const char* nombre;
    // The menu's card that opens it ("" where it is opened another way).
    const char* tarjeta;
    std::function<QWidget*(QWidget* raiz)> abrir = {};
    bool con_menu = true;
};
void PrintTo(const VentanaDelPrograma& v, std::ostream* salida) { *salida << v.nombre; }

const char* const COLOCACION = "QUENTARO_COLOCACION_HIJA";

class ColocacionHija : public PruebaConBase, public ::testing::WithParamInterface<VentanaDelPrograma> {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        if (!qEnvironmentVariableIsSet(COLOCACION))
            GTEST_FAIL() << "se ejecuta solo como proceso hijo de VentanasConMarco";
        llenar_tienda();
        MapaPermisos todos;
        for (const FuncionPermiso& f : FUNCIONES()) todos.emplace_back(f.clave, true);
        ejecutar_sql(QStringLiteral("UPDATE usuarios SET permisos = '%1'").arg(escribir_permisos(todos)));
        raiz = new QWidget;
        establecer_ventana_raiz(raiz);
    }
    void TearDown() override {
        delete raiz.data();
        establecer_ventana_raiz(nullptr);
        PruebaConBase::TearDown();
    }
    QPointer<QWidget> raiz;
};

// Waits until the window manager has framed the window and stopped moving it.
QRect marco_asentado(QWidget* ventana) {
    QWindow* nativa = ventana->windowHandle();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(ventana));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !nativa->frameMargins().isNull(); }, 5000)) << "sin marco";
    QRect anterior;
    for (int vuelta = 0; vuelta < 50; ++vuelta) {
        QTest::qWait(100);
        if (nativa->frameGeometry() == anterior) break;
        anterior = nativa->frameGeometry();
    }
    return nativa->frameGeometry();
}

TEST_P(ColocacionHija, DISABLED_EnteraDentroDelAreaLibre) {
    const VentanaDelPrograma& caso = GetParam();
    QPointer<QWidget> menu;
    if (caso.con_menu) {
        menu = iniciar_app_principal(raiz, QStringLiteral("admin"));
        ASSERT_TRUE(menu);
        marco_asentado(menu);
    }
    QPointer<QWidget> ventana;
    if (*caso.tarjeta) {
        auto* boton =
            menu->findChild<QAbstractButton*>(QStringLiteral("boton_") + QString::fromLatin1(caso.tarjeta));
        ASSERT_TRUE(boton);
        const QWidgetList antes = QApplication::topLevelWidgets();
        boton->click();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !antes.contains(w)) ventana = w;
    } else {
        ventana = caso.abrir(raiz);
    }
    ASSERT_TRUE(ventana);
    ASSERT_TRUE(ventana->isWindow());
    const QRect marco = marco_asentado(ventana);
    const QRect libre = ventana->screen()->availableGeometry();
    const QMargins margenes = ventana->windowHandle()->frameMargins();
    auto* area = ventana->findChild<QScrollArea*>(QStringLiteral("area_ventana"), Qt::FindDirectChildrenOnly);
    // The size it was built at: the canvas's, where it scrolls.
    const QSize contenido = area ? area->widget()->size() : ventana->size();
    const QSize dentro = libre.size().shrunkBy(margenes);
    const bool cabe = contenido.width() <= dentro.width() && contenido.height() <= dentro.height();
    const auto describir = [&] {
        return QStringLiteral("marco %1,%2 %3x%4 en %5,%6 %7x%8; contenido %9x%10")
            .arg(marco.x())
            .arg(marco.y())
            .arg(marco.width())
            .arg(marco.height())
            .arg(libre.x())
            .arg(libre.y())
            .arg(libre.width())
            .arg(libre.height())
            .arg(contenido.width())
            .arg(contenido.height())
            .toStdString();
    };
    EXPECT_TRUE(libre.contains(marco)) << describir();
    EXPECT_EQ(area == nullptr, cabe) << describir();
    if (!cabe) {
        EXPECT_EQ(marco.top(), libre.top()) << describir();
    }
    if (const QString carpeta = qEnvironmentVariable("QUENTARO_CAPTURAS"); !carpeta.isEmpty())
        ventana->screen()->grabWindow(0).save(
            QStringLiteral("%1/%2.png").arg(carpeta, QString::fromLatin1(caso.nombre)));
    // Hidden rather than closed: closing the menu or the login window ends the program.
    ventana->hide();
    if (menu) menu->hide();
}

INSTANTIATE_TEST_SUITE_P(
    Ventanas, ColocacionHija,
    ::testing::Values(
        VentanaDelPrograma{"registro", "",
                           [](QWidget* raiz) {
                               auto* v = new VentanaRegistro(raiz);
                               v->show();
                               return static_cast<QWidget*>(v);
                           },
                           false},
        VentanaDelPrograma{"login", "", [](QWidget* raiz) -> QWidget* { return mostrar_login(raiz); }, false},
        VentanaDelPrograma{
            "menu_principal", "",
            [](QWidget* raiz) -> QWidget* { return iniciar_app_principal(raiz, QStringLiteral("admin")); },
            false},
        VentanaDelPrograma{"ventas", "ventas"}, VentanaDelPrograma{"productos", "productos"},
        VentanaDelPrograma{"stock", "stock"}, VentanaDelPrograma{"usuarios", "usuarios"},
        VentanaDelPrograma{"configuracion", "configuracion"}, VentanaDelPrograma{"respaldo", "respaldo"},
        VentanaDelPrograma{"reportes", "reportes"},
        VentanaDelPrograma{"graficos", "",
                           [](QWidget*) { return ventana_graficos(QStringLiteral("admin")); }},
#ifdef QUENTARO_CON_GRAFICOS
        VentanaDelPrograma{"figura_de_grafico", "",
                           [](QWidget*) {
                               return mostrar_grafico(
                                   crear_grafico_barras(obtener_ventas_por_producto(),
                                                        QStringLiteral("Ventas"), QStringLiteral("Producto"),
                                                        QStringLiteral("Total Vendido")),
                                   8, 5, obtener_formato_moneda(QStringLiteral("Chile")));
                           }},
#endif
        VentanaDelPrograma{"acerca_de", "", [](QWidget*) -> QWidget* { return ventana_acerca(); }}),
    [](const ::testing::TestParamInfo<VentanaDelPrograma>& info) { return std::string(info.param.nombre); });

struct PantallaConMarco {
    const char* nombre;
    QSize tam;
};
void PrintTo(const PantallaConMarco& p, std::ostream* salida) {
    *salida << p.nombre << " (" << p.tam.width() << "x" << p.tam.height() << ")";
}

class VentanasConMarco : public PruebaBase, public ::testing::WithParamInterface<PantallaConMarco> {};

// Every window of the program on Xvfb with openbox: one that fits the free area lies wholly inside
// it, title bar included; one that does not scrolls, and starts at the top of it.
TEST_P(VentanasConMarco, CadaVentanaDentroDeLaPantalla) {
    EscritorioVirtual escritorio;
    const QString motivo = escritorio.iniciar(GetParam().tam);
    if (!motivo.isEmpty()) GTEST_SKIP() << "sin escritorio virtual: " << motivo.toStdString();
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    entorno.insert(QStringLiteral("DISPLAY"), escritorio.pantalla());
    entorno.remove(QStringLiteral("QT_SCALE_FACTOR"));
    entorno.remove(QString::fromLatin1(FUENTE));
    entorno.insert(QString::fromLatin1(COLOCACION), QStringLiteral("1"));
    if (const QString capturas = qEnvironmentVariable("QUENTARO_CAPTURAS"); !capturas.isEmpty()) {
        QDir(capturas).mkpath(QString::fromLatin1(GetParam().nombre));
        entorno.insert(QStringLiteral("QUENTARO_CAPTURAS"),
                       QDir(capturas).filePath(QString::fromLatin1(GetParam().nombre)));
    }
    QProcess hijo;
    hijo.setProcessEnvironment(entorno);
    hijo.setProcessChannelMode(QProcess::MergedChannels);
    hijo.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                         QStringLiteral("--gtest_filter=*ColocacionHija*")});
    ASSERT_TRUE(hijo.waitForFinished(240000)) << "el proceso hijo no terminó";
    const std::string salida = QString::fromUtf8(hijo.readAll()).toStdString();
    EXPECT_EQ(hijo.exitCode(), 0) << salida;
    EXPECT_NE(salida.find("[  PASSED  ]"), std::string::npos) << salida;
    EXPECT_EQ(salida.find("[  FAILED  ]"), std::string::npos) << salida;
}

INSTANTIATE_TEST_SUITE_P(Pantallas, VentanasConMarco,
                         ::testing::Values(PantallaConMarco{"full_hd", {1920, 1080}},
                                           PantallaConMarco{"portatil_1366x768", {1366, 768}}),
                         [](const ::testing::TestParamInfo<PantallaConMarco>& info) {
                             return std::string(info.param.nombre);
                         });

}  // namespace
