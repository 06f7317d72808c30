/*
 * Checks which cards the main menu offers each user, where they sit and what the menu does on a
 * click. Expected cards come from the stored role and permissions: tarjetas_menu is compared
 * first, then the real window built by iniciar_app_principal. Messages are not shown but collected
 * in dialogos_guion, opened web pages in sistema_falso, and the end of the process arrives as a
 * ProcesoTerminado exception. The fixture stores the administrator jefa; tests that need an
 * ordinary user add ana themselves before using her name.
 */
#include "menu/menu_principal.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "apoyo/apoyo.h"
#include "store/ajustes_caja.h"
#include "store/database.h"
#include "store/permisos.h"

namespace {

// Fixture with one administrator and an empty root widget that becomes the parent of the menu. The
// root is held by a QPointer because leaving the menu destroys it, and TearDown must then delete
// null and not a dead pointer.
class Menu : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        insertar_usuario("jefa", "clave123", "Administrador",
                         escribir_permisos(permisos_administrador_inicial()));
        raiz = new QWidget;
    }
    void TearDown() override {
        delete raiz.data();
        PruebaConBase::TearDown();
    }
    // Keeps the order of the cards, so comparing the result checks both which cards appear and
    // their sequence.
    static QStringList etiquetas(const std::vector<TarjetaMenu>& tarjetas) {
        QStringList lista;
        for (const TarjetaMenu& tarjeta : tarjetas) lista << tarjeta.etiqueta;
        return lista;
    }
    // Fills the six fields that the warning about VENTAS lists. The columns are ensured first
    // because the UPDATE fails if one of them is missing; without a WHERE it changes each row of
    // the table.
    void configurar_negocio() {
        asegurar_columnas_configuracion();
        ejecutar_sql(
            "UPDATE configuracion SET nombre_negocio = 'Bodega', ruc = '123', telefono = '555', "
            "direccion = 'Calle 1', pais = 'Chile', logo = 'logo.png'");
    }
    QPointer<QWidget> raiz;
};

// Works on its own copy and switches on an entry that is already in the map. A key that is absent
// is not added, so the result then equals the input.
MapaPermisos con(MapaPermisos mapa, const QString& clave) {
    for (auto& [nombre, valor] : mapa)
        if (nombre == clave) valor = true;
    return mapa;
}

struct CasoTarjetas {
    const char* nombre;
    MapaPermisos permisos;
    QStringList esperadas;
};

// GoogleTest finds this by name and prints the case with its permissions when a comparison fails.
void PrintTo(const CasoTarjetas& c, std::ostream* os) {
    *os << c.nombre << " (" << escribir_permisos(c.permisos).toStdString() << ")";
}

// Menu already derives from a test class, so the parameter is added through WithParamInterface;
// TestWithParam would bring in a second test base.
class TarjetasDeUsuario : public Menu, public ::testing::WithParamInterface<CasoTarjetas> {};

TEST_P(TarjetasDeUsuario, SeEligenPorLosPermisosYSeColocanDeTresEnTres) {
    const CasoTarjetas& caso = GetParam();
    insertar_usuario("ana", "clave123", "Cajero", escribir_permisos(caso.permisos));
    EXPECT_EQ(etiquetas(tarjetas_menu("ana")), caso.esperadas);

    VentanaMenu* menu = iniciar_app_principal(raiz, "ana");
    for (int i = 0; i < caso.esperadas.size(); ++i) {
        QPushButton* boton = menu->findChild<QPushButton*>("boton_" + menu->tarjetas()[i].clave);
        ASSERT_NE(boton, nullptr);
        EXPECT_EQ(boton->text(), caso.esperadas[i]);
        // Starting at -1 makes outputs that were not filled in differ from any real cell, since
        // rows and columns count from 0.
        int fila = -1, columna = -1, filas = 0, columnas = 0;
        // The grid only knows the widget placed directly in it, which is two levels above the
        // button.
        QWidget* celda = boton->parentWidget()->parentWidget();
        menu->rejilla()->getItemPosition(menu->rejilla()->indexOf(celda), &fila, &columna, &filas, &columnas);
        // Cards fill the grid row by row: in con_stock "Salir" has index 4, so it belongs in row 4
        // / 3 = 1 and column 4 % 3 = 1.
        EXPECT_EQ(fila, i / 3) << caso.esperadas[i].toStdString();
        EXPECT_EQ(columna, i % 3) << caso.esperadas[i].toStdString();
    }
    // No push button may exist beyond the cards, for instance one for a card the user must not
    // see.
    EXPECT_EQ(menu->findChildren<QPushButton*>().size(), caso.esperadas.size());
}

INSTANTIATE_TEST_SUITE_P(
    Usuarios, TarjetasDeUsuario,
    ::testing::Values(CasoTarjetas{"por_defecto",
                                   permisos_admin_por_defecto(),
                                   {"Productos", "Ventas", "Reportes", "Salir"}},
                      CasoTarjetas{"con_stock",
                                   con(permisos_admin_por_defecto(), "stock"),
                                   {"Productos", "Ventas", "Reportes", "Stock", "Salir"}},
                      CasoTarjetas{"con_stock_y_respaldo",
                                   con(con(permisos_admin_por_defecto(), "stock"), "respaldo"),
                                   {"Productos", "Ventas", "Reportes", "Stock", "Respaldo", "Salir"}},
                      // Flags do not make an administrator: Usuarios and Configuración stay hidden.
                      CasoTarjetas{"todas_las_marcas",
                                   [] {
                                       // Built from the list of known functions, so a permission
                                       // added there later is covered here without a change.
                                       MapaPermisos todos;
                                       for (const FuncionPermiso& f : FUNCIONES())
                                           todos.emplace_back(f.clave, true);
                                       return todos;
                                   }(),
                                   {"Productos", "Ventas", "Reportes", "Stock", "Respaldo", "Salir"}},
                      CasoTarjetas{"sin_permisos", {}, {"Productos", "Ventas", "Reportes", "Salir"}}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The eight described cards, then the operations log in the free cell.
TEST_F(Menu, ElAdministradorVeOchoTarjetasEnTresFilasSinImportarSusMarcas) {
    // Empties the stored marks, so the eight cards below can only come from the role.
    ejecutar_sql("UPDATE usuarios SET permisos = '{}' WHERE usuario = 'jefa'");
    const std::vector<TarjetaMenu> tarjetas = tarjetas_menu("jefa");
    const QStringList ocho = {"Productos", "Ventas", "Reportes", "Usuarios", "Stock", "Respaldo", "Configuración", "Salir"};
    EXPECT_EQ(etiquetas(tarjetas), ocho);
    // The gear is followed by U+FE0F, the selector that asks for the coloured emoji form; the
    // comparison needs both code units.
    EXPECT_EQ(tarjetas[6].emoji, QString::fromUtf16(u"\u2699\uFE0F"));
    for (const TarjetaMenu& tarjeta : tarjetas) EXPECT_NE(color_icono(tarjeta.etiqueta), COLOR_MENU);
    // COLOR_MENU is the fallback for an unknown label, which is why the loop above demands a
    // different colour from each real card.
    EXPECT_EQ(color_icono("Otra"), COLOR_MENU);

    VentanaMenu* menu = iniciar_app_principal(raiz, "jefa");
    // Eight cards in threes make rows of 3, 3 and 2.
    EXPECT_EQ(menu->rejilla()->rowCount(), 3);
    EXPECT_EQ(menu->size(), QSize(1000, 800));
    EXPECT_EQ(menu->windowTitle(), "Quentaro");
    EXPECT_EQ(hijo<QLabel>(menu, "etiqueta_usuario")->text(), "Usuario: jefa");

    // "Registro de operaciones en el menú": the log's card after every other, for the administrator only.
    AjustesCaja ajustes;
    ajustes.registro_en_menu = true;
    guardar_ajustes_caja(ajustes);
    EXPECT_EQ(etiquetas(tarjetas_menu("jefa")), ocho + QStringList{"Registro"});
    insertar_usuario("ana", "clave123", "Cajero", escribir_permisos(permisos_admin_por_defecto()));
    EXPECT_FALSE(etiquetas(tarjetas_menu("ana")).contains("Registro"));
}

TEST_F(Menu, VentasSinNegocioConfiguradoAvisaSegunQuienPregunta) {
    insertar_usuario("ana", "clave123", "Cajero", escribir_permisos(permisos_admin_por_defecto()));
    acceder_ventas("jefa");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Configuración requerida",
                                 "Antes de utilizar la opción VENTAS debe completar los datos del "
                                 "negocio:\n\n• Nombre del negocio\n• RUC\n"
                                 "• Teléfono\n• Dirección\n• País\n• Logo\n\nDiríjase a CONFIGURACIÓN para "
                                 "completar esta información.");
    // esperar_unico expects a single message, so the first warning is cleared before the second
    // user asks.
    dialogos_guion.limpiar();
    acceder_ventas("ana");
    dialogos_guion.esperar_unico(
        TipoMensaje::Advertencia, "Configuración requerida",
        "La opción VENTAS no está disponible porque los datos del negocio\naún no han sido "
        "configurados.\n\nContacte al administrador.");
}

TEST_F(Menu, VentasConNegocioConfiguradoPasaPorLaPuertaDelPermiso) {
    // With the business data complete, the warning about missing settings no longer applies, and
    // the denied permission is the one message left to appear.
    configurar_negocio();
    insertar_usuario("ana", "clave123", "Cajero", escribir_permisos({{"ventas", false}}));
    VentanaMenu* menu = iniciar_app_principal(raiz, "ana");
    hijo<QPushButton>(menu, "boton_ventas")->click();
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, TITULO_PERMISO_DENEGADO,
                                 texto_permiso_denegado("ventas"));
}

TEST_F(Menu, ElPieSoloEnlazaElNombreDelFabricante) {
    VentanaMenu* menu = iniciar_app_principal(raiz, "jefa");
    PieMenu* pie = menu->pie();
    EXPECT_EQ(pie->text(), "Desarrollado por NORVEX");
    // Width in pixels of the text before the maker's name. It is the border of the link: x below
    // base is plain text, x from base on is the link.
    const int base = pie->obtener_ancho_base();
    EXPECT_EQ(base, QFontMetrics(pie->font()).horizontalAdvance("Desarrollado por "));
    ASSERT_GT(pie->width(), base);

    const int alto = pie->height() / 2;
    // The first and the last pixel of the plain part. mover_mouse is also called directly, so the
    // cursor does not depend on the simulated move being delivered.
    for (int x : {0, base - 1}) {
        QTest::mouseMove(pie, QPoint(x, alto));
        pie->mover_mouse(x);
        EXPECT_EQ(pie->cursor().shape(), Qt::ArrowCursor) << x;
        QTest::mouseClick(pie, Qt::LeftButton, {}, QPoint(x, alto));
    }
    EXPECT_TRUE(sistema_falso.webs_abiertas.isEmpty());

    pie->mover_mouse(base);
    EXPECT_EQ(pie->cursor().shape(), Qt::PointingHandCursor);
    // Only the left button may follow the link, so a right click on the same spot comes first and
    // must open nothing.
    QTest::mouseClick(pie, Qt::RightButton, {}, QPoint(base + 2, alto));
    EXPECT_TRUE(sistema_falso.webs_abiertas.isEmpty());
    QTest::mouseClick(pie, Qt::LeftButton, {}, QPoint(base + 2, alto));
    EXPECT_EQ(sistema_falso.webs_abiertas, QStringList{QUENTARO_URL_FABRICANTE});
}

TEST_F(Menu, SalirYCerrarTerminanElProcesoConEstadoCero) {
    VentanaMenu* menu = iniciar_app_principal(raiz, "jefa");
    try {
        hijo<QPushButton>(menu, "boton_salir")->click();
        // FAIL() records the failure and returns from the test. It throws no ProcesoTerminado, so
        // the catch below cannot hide it.
        FAIL() << "Salir must end the process";
    } catch (const ProcesoTerminado& fin) {
        EXPECT_EQ(fin.estado, 0);
    }
    // Runs the pending deleteLater() calls, after which the QPointer shows whether the root is
    // gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(raiz.isNull()) << "the root, and every window with it, goes away";

    // The first exit destroyed the root together with its menu, so closing the window needs a
    // fresh pair.
    raiz = new QWidget;
    menu = iniciar_app_principal(raiz, "jefa");
    try {
        menu->close();
        FAIL() << "closing the menu must end the process";
    } catch (const ProcesoTerminado& fin) {
        EXPECT_EQ(fin.estado, 0);
    }
}

}  // namespace
