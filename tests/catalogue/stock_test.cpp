/*
 * Tests the stock window in two layers: first the functions that give a quantity its state and
 * colour, size the window by its longest name and filter rows in memory, then the window itself on
 * both engines. A window test stores products, calls abrir() and changes a filter through
 * teclear() or elegir_estado(), which let pending events run so that sizes and positions are
 * settled before they are measured. Typing reads the table afresh, so rows added or a table
 * renamed meanwhile take effect at the next key.
 */
#include "catalogue/stock.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "apoyo/apoyo.h"
#include "apoyo/motores.h"

namespace {

// Zero alone is "Agotado", 1 to 4 is low and 5 upwards is normal. A negative stock counts as low,
// not as sold out, down to the smallest 64-bit value. The colour is looked up from the state text,
// so the two must change together.
TEST(EstadoStock, EstadoYColorPorCantidad) {
    struct Caso {
        qint64 stock;
        const char* estado;
        const char* color;
    };
    for (const Caso& caso : std::vector<Caso>{{0, "Agotado", "red"},
                                              {1, "Stock bajo", "orange"},
                                              {4, "Stock bajo", "orange"},
                                              {5, "Normal", "green"},
                                              {1000, "Normal", "green"},
                                              {-3, "Stock bajo", "orange"},
                                              {std::numeric_limits<qint64>::min(), "Stock bajo", "orange"}}) {
        EXPECT_EQ(estado_stock(caso.stock), QString::fromUtf8(caso.estado)) << caso.stock;
        EXPECT_EQ(color_estado(estado_stock(caso.stock)), caso.color) << caso.stock;
    }
}

TEST(EstadoStock, AnchoDeVentanaPorNombreMasLargo) {
    // Between the limits the width is 220 + 8 for each character: 11 gives 308 and 50 gives 620.
    // It never falls below 300 or rises above 900. For 1 << 28 the product with 8 is 2^31, one
    // more than a 32-bit int holds, and the upper limit must still apply.
    for (const auto& [largo, ancho] : std::vector<std::pair<int, int>>{{0, 300},
                                                                       {5, 300},
                                                                       {10, 300},
                                                                       {11, 308},
                                                                       {25, 420},
                                                                       {50, 620},
                                                                       {85, 900},
                                                                       {120, 900},
                                                                       {1 << 28, 900}})
        EXPECT_EQ(ancho_ventana_stock(largo), ancho) << largo;
    // Characters, not UTF-16 units or bytes.
    EXPECT_EQ(largo_nombre(QString::fromUtf8("Ñandú")), 5);
    // The middle character takes two UTF-16 units, so the string has a size of 4 but a length of 3
    // for this purpose.
    EXPECT_EQ(largo_nombre(QString::fromUcs4(U"a\U0001F34Eb")), 3);
}

TEST(EstadoStock, FiltrosJuntosEnOrdenDeId) {
    const std::vector<FilaStock> filas = {
        {"pan", 0, estado_stock(0)},     {"Panadería", 10, estado_stock(10)}, {"Ñandú", 2, estado_stock(2)},
        {"sal pan", 3, estado_stock(3)}, {"Arroz", 7, estado_stock(7)},
    };
    struct Caso {
        const char* texto;
        const char* estado;
        QStringList esperado;
    };
    // Here "ñ" does find "Ñandú", unlike the product search, because case is ignored beyond A to
    // Z. Both filters must match: "pan" with "Stock bajo" leaves "sal pan" with 3, as "pan" has 0
    // and "Panadería" has 10.
    const std::vector<Caso> casos = {
        {"", "Todos", {"pan", "Panadería", "Ñandú", "sal pan", "Arroz"}},
        {"PAN", "Todos", {"pan", "Panadería", "sal pan"}},
        {"ñ", "Todos", {"Ñandú"}},
        {"l p", "Todos", {"sal pan"}},
        {"pan", "Stock bajo", {"sal pan"}},
        {"", "Agotado", {"pan"}},
        {"", "Normal", {"Panadería", "Arroz"}},
        {"x", "Todos", {}},
    };
    for (const Caso& caso : casos) {
        QStringList obtenidos;
        for (const FilaStock& f :
             filtrar_stock(filas, QString::fromUtf8(caso.texto), QString::fromUtf8(caso.estado)))
            obtenidos << f.nombre;
        EXPECT_EQ(obtenidos, caso.esperado) << caso.texto << "/" << caso.estado;
    }
}

// The window over either engine.
class VentanaStockPrueba : public PruebaMotor {
protected:
    void abrir() {
        // The opening checks the user's flag, as every window's does.
        sql(Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) SELECT 'admin', 'x', 'Administrador', "
                "'{\"productos\": true, \"stock\": true}' WHERE NOT EXISTS (SELECT 1 FROM usuarios WHERE usuario = 'admin')"));
        ventana.reset(ventana_stock("admin"));
        ASSERT_TRUE(ventana);
        area = ventana->findChild<QScrollArea*>("area_stock");
        tabla = ventana->findChild<QWidget*>("tabla_stock");
        combo = ventana->findChild<QComboBox*>("combo_estado");
        filtro = ventana->findChild<QLineEdit*>("entrada_filtro");
        ASSERT_TRUE(area && tabla && combo && filtro);
        asentar();
    }
    // Handling one event can post others, such as a layout after a resize, so several rounds run
    // before anything is measured.
    static void asentar() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // clear() sends no key event, so for an empty text a Backspace is pressed instead and the
    // window still sees a key.
    void teclear(const QString& texto) {
        filtro->clear();
        if (texto.isEmpty())
            QTest::keyClick(filtro, Qt::Key_Backspace);
        else
            QTest::keyClicks(filtro, texto);
        asentar();
    }
    void elegir_estado(const QString& estado) {
        const int indice = combo->findText(estado);
        combo->setCurrentIndex(indice);
        // Qt emits activated when the user picks an entry, not when code sets the index, so it is
        // emitted by hand.
        emit combo->activated(indice);
        asentar();
    }
    // A table wider than the viewport has a negative free width and must start at 0. With 15
    // pixels free the middle is 7.5, and both 7 and 8 pass.
    void esperar_centrada() {
        const int libre = area->viewport()->width() - tabla->width();
        // Centred to the pixel: an odd free width may put the extra pixel on either side.
        EXPECT_NEAR(tabla->x(), std::max(libre / 2.0, 0.0), 1.0);
        EXPECT_EQ(tabla->y(), 0);
    }

    std::unique_ptr<QWidget> ventana;
    // These four belong to the window and are valid as long as ventana holds it.
    QScrollArea* area = nullptr;
    QWidget* tabla = nullptr;
    QComboBox* combo = nullptr;
    QLineEdit* filtro = nullptr;
};

TEST_P(VentanaStockPrueba, SeEstrechaAlOcultarNombresLargosYQuedaCentrada) {
    producto(QString(50, QChar('x')), 1.0, 10);
    producto(QString(25, QChar('y')), 1.0, 0);
    producto("pan", 1.0, 3);
    abrir();
    EXPECT_EQ(ventana->size(), QSize(620, 620));
    EXPECT_EQ(combo->currentText(), "Todos");
    esperar_centrada();

    teclear("y");
    // The name of 25 characters is now the longest one shown: 220 + 8 × 25 = 420.
    EXPECT_EQ(ventana->width(), 420);
    esperar_centrada();
    teclear(" pa ");  // blanks around the text are ignored
    EXPECT_EQ(ventana->width(), 300);
    esperar_centrada();
    EXPECT_GT(tabla->height(), 0);

    // Both filters at once, and an empty result keeps the width and shows nothing.
    teclear("");
    elegir_estado("Agotado");
    EXPECT_EQ(ventana->width(), 420);
    // "pan" has a stock of 3, which is low and not sold out, so no row passes both filters. With
    // no name to measure, the width stays at 420.
    teclear("pan");
    EXPECT_EQ(ventana->width(), 420);
    EXPECT_EQ(tabla->height(), 0);
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
}

TEST_P(VentanaStockPrueba, BarraYRuedaSoloCuandoHaceFalta) {
    producto("uno", 1.0, 1);
    abrir();
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    // Wheel movement counts 120 to a notch, and negative values turn toward the user.
    auto rueda = [&](int delta) {
        const QPointF punto(5, 5);
        QWheelEvent evento(punto, area->viewport()->mapToGlobal(punto), QPoint(), QPoint(0, delta),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area->viewport(), &evento);
    };
    rueda(-120);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);

    {
        // The inner block closes the statement, the transaction and the connection before the
        // window reads again. The statement is prepared once and bound anew for each of the 200
        // rows, which are committed together.
        Conexion db = conectar();
        Transaccion transaccion(db);
        Sentencia alta = db.preparar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ($1, 1, 9)"));
        for (int i = 0; i < 200; ++i) alta.enlazar(1, QStringLiteral("p%1").arg(i)).ejecutar();
        transaccion.confirmar();
    }
    // Matches p0 to p199 and not "uno", and makes the window read the new rows, which overflow the
    // viewport.
    teclear("p");
    ASSERT_TRUE(area->verticalScrollBar()->isVisible());
    const int paso = area->viewport()->height() / 10;
    EXPECT_EQ(area->verticalScrollBar()->singleStep(), paso);
    rueda(-120);  // one notch toward the user: one unit down
    EXPECT_EQ(area->verticalScrollBar()->value(), paso);
    // Three notches on top of the first make four steps; one notch back then leaves three.
    rueda(-360);
    EXPECT_EQ(area->verticalScrollBar()->value(), 4 * paso);
    rueda(120);
    EXPECT_EQ(area->verticalScrollBar()->value(), 3 * paso);
    rueda(60);  // less than a notch scrolls nothing
    EXPECT_EQ(area->verticalScrollBar()->value(), 3 * paso);
}

TEST_P(VentanaStockPrueba, FalloDeLaBaseSeInformaYLaTablaQueda) {
    producto("pan", 1.0, 3);
    abrir();
    const QSize antes = tabla->size();
    sql(Sql("ALTER TABLE productos RENAME TO productos_viejos"));
    // One key means one failed read, and so a single message.
    teclear("p");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_EQ(dialogos_guion.mensajes[0].tipo, TipoMensaje::Error);
    EXPECT_EQ(dialogos_guion.mensajes[0].titulo, "Error");
    EXPECT_TRUE(dialogos_guion.mensajes[0].texto.startsWith("No se pudo acceder a la base de datos:\n"));
    // The fixed opening is 39 characters long, so a size above 40 shows that a reason follows it.
    EXPECT_GT(dialogos_guion.mensajes[0].texto.size(), 40);
    EXPECT_EQ(tabla->size(), antes);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(VentanaStockPrueba);

class PermisoStock : public PruebaConBase {};

TEST_F(PermisoStock, PermisoStockTambienParaElAdministrador) {
    // The permissions have no "stock" entry, and a missing one counts as not granted. The
    // administrator role does not make up for it, while a cashier with the flag gets in.
    insertar_usuario("jefa", "x", "Administrador", QStringLiteral(R"({"productos": true})"));
    EXPECT_EQ(permiso_stock("jefa"), nullptr);
    dialogos_guion.esperar_unico(
        TipoMensaje::Advertencia, "Permiso denegado",
        "Stock no está habilitado. El administrador debe habilitar esta opción en Usuarios.");
    insertar_usuario("ana", "x", "Cajero", QStringLiteral(R"({"stock": true})"));
    std::unique_ptr<QWidget> abierta(permiso_stock("ana"));
    ASSERT_TRUE(abierta);
    // With no products there is no name to measure, so the width is the minimum of 300.
    EXPECT_EQ(abierta->size(), QSize(300, 620));
}

}  // namespace
