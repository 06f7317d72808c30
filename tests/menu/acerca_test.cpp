/*
 * Opens the about window and checks what a user can read in it. One test logs ana in, measures the
 * button in the menu's footer, clicks it and compares the labels of the window that appears; the
 * other builds the window directly and walks its two text tabs. A click returns nothing, so the
 * window is looked up among the application's top-level widgets. For the same reason the teardown
 * sweeps leftover windows from that list, so that one test's window is not found by the next.
 */
#include "menu/acerca.h"

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "apoyo/apoyo.h"
#include "menu/menu_principal.h"
#include "store/permisos.h"

namespace {

class Acerca : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        // The base SetUp has to run before this insert, and the user has to exist before the menu
        // is started under the name ana.
        insertar_usuario("ana", "clave123", "Cajero", escribir_permisos(permisos_admin_por_defecto()));
        raiz = new QWidget;
    }
    void TearDown() override {
        // A QPointer turns null when its widget is destroyed elsewhere, and deleting null does
        // nothing, so this holds even if a test already removed the root.
        delete raiz.data();
        // topLevelWidgets() returns its own list, so deleting a window does not change the
        // sequence being walked.
        for (QWidget* ventana : QApplication::topLevelWidgets())
            if (qobject_cast<VentanaAcerca*>(ventana)) delete ventana;
        PruebaConBase::TearDown();
    }
    // Gives null when no about window is visible. A window that is hidden but not yet destroyed
    // does not count.
    static VentanaAcerca* ventana_abierta() {
        VentanaAcerca* encontrada = nullptr;
        for (QWidget* ventana : QApplication::topLevelWidgets())
            if (auto* acerca = qobject_cast<VentanaAcerca*>(ventana); acerca && acerca->isVisible())
                encontrada = acerca;
        return encontrada;
    }
    QPointer<QWidget> raiz;
};

// Any user reaches it from the footer; the maker's link beside it keeps working on its own.
TEST_F(Acerca, SeAbreDesdeElPieDelMenuConNombreVersionYLicencia) {
    VentanaMenu* menu = iniciar_app_principal(raiz, "ana");
    // Pending layout events must run first, or the positions measured below would not be the final
    // ones.
    QApplication::processEvents();
    QToolButton* boton = menu->findChild<QToolButton*>("boton_acerca");
    ASSERT_NE(boton, nullptr);
    EXPECT_EQ(boton->text(), "Acerca de Quentaro");
    // The button's position is relative to its parent; mapTo brings it into the menu's
    // coordinates, where the other rectangles are compared.
    const QRect en_menu(boton->mapTo(menu, QPoint(0, 0)), boton->size());
    EXPECT_TRUE(menu->rect().contains(en_menu)) << "the entry must be inside the menu window";
    EXPECT_GT(en_menu.top(), hijo<QWidget>(menu, "cuerpo")->geometry().bottom()) << "in the footer";
    // The footer's own text stays centred in the window.
    const QRect pie(menu->pie()->mapTo(menu, QPoint(0, 0)), menu->pie()->size());
    // QRect centres are whole pixels, so halves are dropped and one pixel of difference is
    // accepted.
    EXPECT_LE(std::abs(pie.center().x() - menu->rect().center().x()), 1);
    EXPECT_FALSE(pie.intersects(en_menu));

    // Proves that the window found after the click was opened by that click.
    EXPECT_EQ(ventana_abierta(), nullptr);
    QTest::mouseClick(boton, Qt::LeftButton);
    VentanaAcerca* acerca = ventana_abierta();
    ASSERT_NE(acerca, nullptr);
    EXPECT_TRUE(sistema_falso.webs_abiertas.isEmpty());
    dialogos_guion.esperar_ninguno();

    EXPECT_EQ(acerca->windowTitle(), "Quentaro");
    EXPECT_EQ(acerca->etiqueta_titulo()->text(), "Acerca de Quentaro");
    EXPECT_EQ(hijo<QLabel>(acerca, "nombre_programa")->text(), "Quentaro");
    EXPECT_EQ(hijo<QLabel>(acerca, "version")->text(), QStringLiteral("Versión " QUENTARO_VERSION));
    const QString resumen = hijo<QLabel>(acerca, "resumen_licencia")->text();
    EXPECT_TRUE(resumen.contains("Licencia Pública General de GNU")) << resumen.toStdString();
    EXPECT_TRUE(resumen.contains("versión 3 de la licencia o, a su elección, cualquier versión posterior"));
    // Every component the packages carry, each on a line of the list with its licence.
    const QStringList lineas = resumen.split('\n').filter(QRegularExpression("^• "));
    // The search takes the first line containing the name, so names must tell similar components
    // apart: "SQLite (" does not match a line that only mentions SQLiteCpp.
    const std::vector<std::pair<QString, QString>> componentes = {
        {"Qt Base", "LGPL-3"},
        {"Qt Charts", "GPL-3"},
        {"traducciones de Qt", "excepción GPL 1.0 de The Qt Company"},
        {"HarfBuzz", "cada uno con su licencia"},
        {"SQLite (", "dominio público"},
        {"SQLiteCpp", "MIT"},
        {"libxlsxwriter", "BSD de 2 cláusulas"},
        {"libzip", "BSD de 3 cláusulas"},
        {"zlib", "licencia zlib"},
        {"expat", "MIT"},
        {"libharu", "licencia de libharu"},
        {"libsodium", "ISC"},
        {"libdeflate", "MIT"},
        {"libpq", "licencia PostgreSQL"},
        {"OpenSSL", "Apache 2.0"},
        {"MinGW-w64", "excepción de bibliotecas de ejecución de GCC"},
        {"winpthreads", "MIT"},
        {"la de C", "ZPL 2.1"},
    };
    for (const auto& [componente, licencia] : componentes) {
        const auto linea = std::find_if(lineas.begin(), lineas.end(),
                                        [&](const QString& l) { return l.contains(componente); });
        ASSERT_NE(linea, lineas.end()) << componente.toStdString() << " no está en:\n" << resumen.toStdString();
        EXPECT_TRUE(linea->contains(licencia)) << componente.toStdString() << ": " << linea->toStdString();
    }

    QPointer<VentanaAcerca> vigilada = acerca;
    hijo<QPushButton>(acerca, "boton_cerrar")->click();
    // Delivers pending deleteLater() calls, which would otherwise wait for an event loop that the
    // test does not run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(vigilada.isNull());
}

// Both texts come whole from the program's resources, read-only and scrollable.
TEST_F(Acerca, MuestraLaLicenciaYLosAvisosCompletosYDesplazables) {
    VentanaAcerca* acerca = ventana_acerca();
    QApplication::processEvents();

    struct Caso {
        QPlainTextEdit* texto;
        QString pestana;
        QStringList contiene;
        QString final;
    };
    const std::vector<Caso> casos = {
        {acerca->texto_licencia(),
         "Licencia",
         {"GNU GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007", "TERMS AND CONDITIONS"},
         "<https://www.gnu.org/licenses/why-not-lgpl.html>."},
        {acerca->texto_avisos(),
         "Avisos de terceros",
         {"Qt Base", "Qt Charts", "Qt SVG", "SQLite", "SQLiteCpp", "libxlsxwriter", "libzip", "zlib", "libharu",
          "libpq", "expat", "OpenSSL", "libsodium", "libdeflate", "Qt Translations", "MinGW-w64", "GCC RUNTIME LIBRARY EXCEPTION",
          "The Qt Company GPL Exception 1.0", "Mozilla Public License Version 2.0", "Apache License",
          "GNU LESSER GENERAL PUBLIC LICENSE"},
         "Library."},
    };
    for (const Caso& caso : casos) {
        ASSERT_NE(caso.texto, nullptr);
        SCOPED_TRACE(caso.pestana.toStdString());
        const int indice = acerca->pestanas()->indexOf(caso.texto);
        ASSERT_GE(indice, 0);
        EXPECT_EQ(acerca->pestanas()->tabText(indice), caso.pestana);
        // The page has to be the current one and laid out before its scroll range means something.
        acerca->pestanas()->setCurrentIndex(indice);
        QApplication::processEvents();

        EXPECT_TRUE(caso.texto->isReadOnly());
        const QString contenido = caso.texto->toPlainText();
        for (const QString& parte : caso.contiene)
            EXPECT_TRUE(contenido.contains(parte)) << parte.toStdString();
        EXPECT_TRUE(contenido.trimmed().endsWith(caso.final)) << "the text must not be cut short";
        EXPECT_GT(caso.texto->verticalScrollBar()->maximum(), 0) << "a long text scrolls";
    }
    // A resource that does not exist yields an empty text instead of an exception.
    EXPECT_TRUE(texto_recurso(":/licencia/no_existe.txt").isEmpty());
}

}  // namespace
