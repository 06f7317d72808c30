// Every button of every window pressed while the database cannot be used: the program lives on,
// nothing half-done is stored, and whatever the user is told is said in Spanish.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "access/login_ventana.h"
#include "access/registro_ventana.h"
#include "admin/configuracion_ventana.h"
#include "admin/respaldo_ventana.h"
#include "admin/usuarios_admin.h"
#include "apoyo/apoyo.h"
#include "catalogue/productos.h"
#include "catalogue/stock.h"
#include "menu/menu_principal.h"
#include "reports/graficos.h"
#include "reports/reportes.h"
#include "sales/ventas_ventana.h"
#include "store/database.h"
#include "store/permisos.h"
#include "ui/aplicacion.h"

namespace {

// Says yes to every question and hands out fixed files; records everything it is shown.
class DialogosDispuestos : public Dialogos {
public:
    std::vector<MensajeRegistrado> mensajes;
    QString archivo_abrir;
    QString archivo_guardar;

    void informacion(QWidget*, const QString& t, const QString& x) override {
        mensajes.push_back({TipoMensaje::Informacion, t, x});
    }
    void advertencia(QWidget*, const QString& t, const QString& x) override {
        mensajes.push_back({TipoMensaje::Advertencia, t, x});
    }
    void error(QWidget*, const QString& t, const QString& x) override {
        mensajes.push_back({TipoMensaje::Error, t, x});
    }
    bool pregunta_si_no(QWidget*, const QString& t, const QString& x) override {
        mensajes.push_back({TipoMensaje::Pregunta, t, x});
        return true;
    }
    std::optional<QString> pedir_texto_oculto(QWidget*, const QString& t, const QString& x) override {
        mensajes.push_back({TipoMensaje::Prompt, t, x});
        return QStringLiteral("ClaveCualquiera123456");
    }
    QString elegir_archivo_abrir(QWidget*, const QString& t, const QList<FiltroArchivo>&) override {
        mensajes.push_back({TipoMensaje::AbrirArchivo, t, QString()});
        // The logo is copied next to the program and never reaches the database: left alone.
        return t == QStringLiteral("Seleccionar logo") ? QString() : archivo_abrir;
    }
    QString elegir_archivo_guardar(QWidget*, const QString& t, const QList<FiltroArchivo>&, const QString&,
                                   const QString&) override {
        mensajes.push_back({TipoMensaje::GuardarArchivo, t, QString()});
        return archivo_guardar;
    }
};

// What the engine says, in English, when it refuses: the user is told in Spanish instead.
const QRegularExpression DESCRIPCION_MOTOR(
    QStringLiteral("database is locked|database table is locked|no such table: \\w+|no such column: \\w+|"
                   "file is not a database|attempt to write a readonly database|disk I/O error"));

// Every table's rows as text, read through the given connection.
QString volcado(SQLite::Database& db) {
    QString texto;
    SQLite::Statement tablas(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (tablas.executeStep()) {
        const std::string tabla = tablas.getColumn(0).getString();
        texto += QString::fromStdString(tabla) + QLatin1Char(':');
        SQLite::Statement filas(db, "SELECT * FROM \"" + tabla + "\" ORDER BY rowid");
        while (filas.executeStep()) {
            for (int c = 0; c < filas.getColumnCount(); ++c)
                texto += QString::fromStdString(filas.getColumn(c).getString()) + QLatin1Char('|');
            texto += QLatin1Char('\n');
        }
    }
    return texto;
}

enum class Estorbo { Bloqueo, SinTablas };

void PrintTo(Estorbo e, std::ostream* os) {
    *os << (e == Estorbo::Bloqueo ? "bloqueo exclusivo de otro programa"
                                  : "base SQLite sin las tablas de la tienda");
}

std::string nombre_estorbo(const testing::TestParamInfo<Estorbo>& info) {
    return info.param == Estorbo::Bloqueo ? "OtroProgramaBloqueaLaBase" : "BaseSQLiteAjenaSinTablas";
}

class TodosLosBotones : public PruebaConBase, public testing::WithParamInterface<Estorbo> {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        establecer_dialogos(&dialogos);
        // A locked file fails at once instead of after the program's five seconds.
        establecer_espera_bloqueo_ms(20);
        raiz = new QWidget;
    }
    void TearDown() override {
        // The login, registration and menu windows belong to the root; the others to nobody.
        for (QWidget* w : ventanas)
            if (w && !w->parent()) delete w;
        delete raiz;
        establecer_espera_bloqueo_ms(5000);
        PruebaConBase::TearDown();
    }

    // A configured shop with users, products and a stored sale, and every window open on it.
    void abrir_todo() {
        // The first-administrator window only opens on a file without users.
        ventanas << main_registro(raiz);
        sembrar_tienda_completa();

        ventanas << mostrar_login(raiz) << iniciar_app_principal(raiz, "jefa") << ventana_ventas("jefa")
                 << ventana_productos("jefa") << ventana_stock("jefa") << ventana_reportes("jefa")
                 << ventana_graficos("jefa") << ventana_usuarios("jefa") << ventana_configuracion("jefa")
                 << ventana_respaldo("jefa");
        for (QWidget* w : ventanas) ASSERT_NE(w, nullptr);

        for (QWidget* w : ventanas) rellenar(w);
        QWidget* ventas = ventanas[3];
        hijo<QComboBox>(ventas, "combo_producto")->setEditText("Arroz");
        hijo<QLineEdit>(ventas, "entrada_cantidad")->setText("2");
        hijo<QPushButton>(ventas, "boton_agregar")->click();
        hijo<QLineEdit>(ventas, "entrada_cantidad")->setText("1");
        hijo<QComboBox>(ventas, "combo_tipo")->setCurrentText("Boleta");
        for (QAbstractItemView* lista :
             QList<QAbstractItemView*>{ventas->findChild<QAbstractItemView*>("lista_ventas"),
                                       ventas->findChild<QAbstractItemView*>("tabla_carrito"),
                                       ventanas[4]->findChild<QAbstractItemView*>("lista_productos"),
                                       ventanas[8]->findChild<QAbstractItemView*>("lista_usuarios")}) {
            ASSERT_NE(lista, nullptr);
            lista->setCurrentIndex(lista->model()->index(lista->model()->rowCount() - 1, 0));
        }
        QFile no_es_base(ruta("no_es_base.db"));
        ASSERT_TRUE(no_es_base.open(QIODevice::WriteOnly));
        no_es_base.write("texto");
        dialogos.archivo_abrir = ruta("no_es_base.db");
        dialogos.archivo_guardar = ruta("copia.db");
        dialogos.mensajes.clear();
    }

    // What the user typed, so that every handler gets past its own checks to the database.
    static void rellenar(QWidget* w) {
        for (QLineEdit* e : w->findChildren<QLineEdit*>()) {
            const QString n = e->objectName();
            if (n == "entrada_cantidad")
                e->setText("1");
            else if (n.contains("contrasena") || n.contains("confirmar"))
                e->setText("clave123");
            else if (n.contains("usuario"))
                e->setText("cajero");
            else if (n.contains("precio") || n.contains("stock"))
                e->setText("3");
            else if (e->text().isEmpty())
                e->setText("Arroz");
        }
    }

    // Every button but those that close a window or end the program, and every list to choose from.
    // Emptying the cart is left out: it touches no file, and a full cart is what a failed sale must keep.
    void pulsar_todo() {
        for (QWidget* w : ventanas) {
            for (QPushButton* b : w->findChildren<QPushButton*>()) {
                const QString n = b->objectName();
                if (n.contains("cerrar") || n == "boton_salir" || n == "boton_quitar" || n == "boton_vaciar")
                    continue;
                SCOPED_TRACE(n.toStdString());
                rellenar(w);
                b->click();
                pulsados << n;
            }
            for (QComboBox* c : w->findChildren<QComboBox*>())
                if (c->count() > 0) emit c->activated(c->count() - 1);
        }
    }

    DialogosDispuestos dialogos;
    QWidget* raiz = nullptr;
    QList<QWidget*> ventanas;
    QStringList pulsados;
};

TEST_P(TodosLosBotones, ElProgramaSigueNadaQuedaAMediasYTodoMensajeEsEnCastellano) {
    abrir_todo();
    if (HasFatalFailure()) return;

    std::unique_ptr<SQLite::Database> otro;
    QString esperado;
    if (GetParam() == Estorbo::Bloqueo) {
        otro = std::make_unique<SQLite::Database>(DB_NAME, SQLite::OPEN_READWRITE);
        esperado = volcado(*otro);
        otro->exec("BEGIN EXCLUSIVE");
    } else {
        // A sound SQLite file restored in place of the shop's: it holds none of its tables.
        ASSERT_TRUE(QFile::remove(ruta("ventas.db")));
        {
            SQLite::Database ajena(DB_NAME, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            ajena.exec("CREATE TABLE notas (texto TEXT); INSERT INTO notas VALUES ('ajena')");
            esperado = volcado(ajena);
        }
    }

    pulsar_todo();

    // The windows are all still there and usable: the loop was never left.
    for (QWidget* w : ventanas) EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_GE(pulsados.size(), 20) << pulsados.join(' ').toStdString();
    // The cart keeps its line: a refused sale loses nothing the cashier put in it.
    EXPECT_EQ(hijo<QAbstractItemView>(ventanas[3], "tabla_carrito")->model()->rowCount(), 1);

    if (otro) {
        otro->exec("ROLLBACK");
        EXPECT_EQ(volcado(*otro).toStdString(), esperado.toStdString());
    } else {
        SQLite::Database db(DB_NAME, SQLite::OPEN_READONLY);
        EXPECT_EQ(volcado(db).toStdString(), esperado.toStdString());
    }
    EXPECT_FALSE(QFile::exists(ruta("boletas"))) << "no document without a stored sale";

    ASSERT_FALSE(dialogos.mensajes.empty());
    for (const MensajeRegistrado& m : dialogos.mensajes) {
        SCOPED_TRACE((m.titulo + " / " + m.texto).toStdString());
        EXPECT_FALSE(m.titulo.isEmpty());
        if (m.tipo == TipoMensaje::AbrirArchivo || m.tipo == TipoMensaje::GuardarArchivo) continue;
        // Spanish only: the engine's own English never reaches the user.
        EXPECT_FALSE(m.texto.contains(DESCRIPCION_MOTOR));
        EXPECT_TRUE(m.texto.contains(QRegularExpression(QStringLiteral("\\p{L}{4,}"))));
    }
}

// A gate or chart button whose reading fails says so, instead of leaving the user without an answer.
TEST_P(TodosLosBotones, LasPuertasQueNoPuedenLeerLaBaseLoDicen) {
    abrir_todo();
    if (HasFatalFailure()) return;
    std::unique_ptr<SQLite::Database> otro;
    if (GetParam() == Estorbo::Bloqueo) {
        otro = std::make_unique<SQLite::Database>(DB_NAME, SQLite::OPEN_READWRITE);
        otro->exec("BEGIN EXCLUSIVE");
    } else {
        ASSERT_TRUE(QFile::remove(ruta("ventas.db")));
        SQLite::Database ajena(DB_NAME, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        ajena.exec("CREATE TABLE notas (texto TEXT)");
    }
    QWidget* menu = ventanas[2];
    QWidget* reportes = ventanas[6];
    const std::vector<std::pair<QWidget*, const char*>> botones = {
        {reportes, "boton_graficos"}, {menu, "boton_productos"}, {menu, "boton_ventas"},
        {menu, "boton_reportes"},     {menu, "boton_usuarios"},  {menu, "boton_stock"},
        {menu, "boton_respaldo"},     {menu, "boton_configuracion"}};
    for (const auto& [ventana, nombre] : botones) {
        SCOPED_TRACE(nombre);
        auto* boton = ventana->findChild<QPushButton*>(QString::fromLatin1(nombre));
        ASSERT_NE(boton, nullptr);
        dialogos.mensajes.clear();
        const int abiertas = QApplication::topLevelWidgets().size();
        boton->click();
        ASSERT_EQ(dialogos.mensajes.size(), 1u);
        EXPECT_EQ(dialogos.mensajes[0].tipo, TipoMensaje::Error);
        EXPECT_TRUE(dialogos.mensajes[0].texto.startsWith(QString::fromUtf8("No se pudo leer la base de datos:\n")))
            << dialogos.mensajes[0].texto.toStdString();
        EXPECT_FALSE(dialogos.mensajes[0].texto.contains(DESCRIPCION_MOTOR)) << dialogos.mensajes[0].texto.toStdString();
        EXPECT_EQ(QApplication::topLevelWidgets().size(), abiertas) << "a window opened on an unreadable file";
    }
    if (otro) otro->exec("ROLLBACK");
}

// An object whose event handler fails, as a handler without its own guard would.
class Fallon : public QObject {
public:
    bool event(QEvent*) override { throw std::runtime_error("fallo sin atender"); }
};

TEST(GuardiaDeEventos, UnFalloQueEscapaDeUnManejadorNoSaleDelBucle) {
    DialogosGuion guion;
    establecer_dialogos(&guion);
    Fallon fallon;
    QEvent evento(QEvent::User);
    bool entregado = true;
#ifndef _WIN32
    // (On Windows the capture's temporary file goes through ANSI calls, which a temporary folder
    // outside the code page refuses; the log line is checked here.)
    testing::internal::CaptureStderr();
#endif
    EXPECT_NO_THROW(entregado = notificar_con_guardia(&fallon, &evento));
    EXPECT_FALSE(entregado);
#ifndef _WIN32
    const std::string registro = testing::internal::GetCapturedStderr();
    EXPECT_NE(registro.find("std::runtime_error: fallo sin atender"), std::string::npos) << registro;
#endif
    // The loop goes on delivering to others.
    QObject sano;
    QEvent otro(QEvent::User);
    EXPECT_NO_THROW(notificar_con_guardia(&sano, &otro));
    // Once back in the loop, the user is told, in Spanish, once for failures that come together.
    EXPECT_TRUE(guion.mensajes.empty());
    notificar_con_guardia(&fallon, &evento);
    QCoreApplication::processEvents();
    ASSERT_EQ(guion.mensajes.size(), 1u);
    EXPECT_EQ(guion.mensajes[0].tipo, TipoMensaje::Error);
    EXPECT_TRUE(guion.mensajes[0].texto.startsWith(
        QString::fromUtf8("Ocurrió un error inesperado y la acción se detuvo. El programa sigue funcionando.")))
        << guion.mensajes[0].texto.toStdString();
    EXPECT_TRUE(guion.mensajes[0].texto.endsWith(QStringLiteral("fallo sin atender")));
    establecer_dialogos(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Estorbos, TodosLosBotones, testing::Values(Estorbo::Bloqueo, Estorbo::SinTablas),
                         nombre_estorbo);

}  // namespace
