// Long work runs off the GUI thread behind a progress dialog: the program stays live, the bar
// reaches its end, a cancel leaves nothing behind, and a second job waits its turn.
#include "ui/trabajo_largo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>

#include "access/arranque_ventana.h"
#include "access/clave_maestra.h"
#include "admin/respaldo_ventana.h"
#include "apoyo/apoyo.h"
#include "xlsx/paquete_xlsx_prueba.h"
#include "catalogue/productos.h"
#include "menu/menu_principal.h"
#include "reports/reportes.h"
#include "store/esquema.h"
#include "ui/sistema.h"
#include "ui/ventana_raiz.h"

namespace {

class TrabajoLargo : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        sembrar_tienda_completa();
    }
    void TearDown() override {
        observar_progreso(nullptr);
        PruebaConBase::TearDown();
    }
    static void sembrar_lineas(long long n) {
        ejecutar_sql(QStringLiteral(
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                         "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, "
                         "tipo_comprobante, numero_comprobante) SELECT 'Producto ' || (i % 5000), 2.5, 2, 5.0, "
                         "'2026-03-14', 'jefa', 'BOLETA', printf('B001-%%08d', i + 1) FROM n")
                         .arg(n));
    }
    // Every value the bar shows goes to `valores`, its range to `maximo_visto`.
    void seguir_la_barra() {
        observar_progreso([this](int valor, int maximo) {
            valores.push_back(valor);
            maximo_visto = maximo;
        });
    }
    std::vector<int> valores;
    int maximo_visto = -1;

    static QProgressDialog* dialogo() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->objectName() == "dialogo_progreso") return d;
        return nullptr;
    }
    std::string archivos() const {
        return QDir(carpeta.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
};

// A million sale lines written as the detailed report while the rest of the program goes on.
TEST_F(TrabajoLargo, ElReporteDeUnMillonDeLineasAvanzaHastaElFinalSinDetenerElPrograma) {
    sembrar_lineas(1000000);
    // As in the program, every window belongs to one hidden root.
    QWidget raiz;
    establecer_ventana_raiz(&raiz);
    std::unique_ptr<QWidget> reportes(ventana_reportes("jefa"));
    ASSERT_TRUE(reportes);
    std::unique_ptr<QWidget> productos(ventana_productos("jefa"));
    ASSERT_TRUE(productos);
    auto* nombre = hijo<QLineEdit>(productos, "entrada_nombre");
    auto* importar = hijo<QPushButton>(productos, "boton_importar");

    seguir_la_barra();
    // Another part of the program: a timer of the GUI thread, and a second report asked for meanwhile.
    int latidos = 0;
    bool segundo_pedido = false;
    QTimer latido;
    latido.setInterval(20);
    QObject::connect(&latido, &QTimer::timeout, [&] {
        ++latidos;
        if (!segundo_pedido && dialogo()) {
            segundo_pedido = true;
            // The window that waits takes no input; another one takes the user's typing.
            EXPECT_FALSE(reportes->isEnabled());
            QTest::keyClicks(nombre, "Pan");
            // An import asked for from that window waits its turn: refused with a message.
            dialogos_guion.responder_archivo(ruta("productos.xlsx"));
            QTest::mouseClick(importar, Qt::LeftButton);
        }
    });
    latido.start();
    hijo<QPushButton>(reportes, "boton_detallado")->click();
    latido.stop();
    establecer_ventana_raiz(nullptr);
    EXPECT_EQ(nombre->text(), "Pan");
    EXPECT_TRUE(reportes->isEnabled());

    EXPECT_GT(latidos, 10) << "the GUI thread stood still during the work";
    ASSERT_TRUE(segundo_pedido) << "no progress dialog showed";
    ASSERT_GE(valores.size(), 3u);
    EXPECT_TRUE(std::is_sorted(valores.begin(), valores.end()));
    EXPECT_LT(valores.front(), maximo_visto);
    EXPECT_EQ(valores.back(), maximo_visto);  // the bar reached its end
    // The second job was refused while the first ran; the first then ended normally.
    ASSERT_EQ(dialogos_guion.mensajes.size(), 3u);
    EXPECT_EQ(dialogos_guion.mensajes[0].tipo, TipoMensaje::AbrirArchivo);
    EXPECT_EQ(dialogos_guion.mensajes[1].titulo, "Trabajo en curso");
    EXPECT_EQ(dialogos_guion.mensajes[2].titulo, "Reporte generado");
    const QStringList hechos = QDir(carpeta.path()).entryList({"reporte_detallado_*.xlsx"}, QDir::Files);
    ASSERT_EQ(hechos.size(), 1);
    EXPECT_GT(QFileInfo(QDir(carpeta.path()).filePath(hechos[0])).size(), 1000000);
    EXPECT_FALSE(hay_trabajo_largo());
}

// Cancelling a report leaves no file and no message: the user asked for it.
TEST_F(TrabajoLargo, CancelarUnReporteNoDejaNada) {
    sembrar_lineas(300000);
    std::unique_ptr<QWidget> reportes(ventana_reportes("jefa"));
    const std::string antes = archivos();
    bool cancelado = false;
    observar_progreso([&](int valor, int) {
        if (!cancelado && valor > 0 && dialogo()) {
            cancelado = true;
            // As the user does: the dialog's own button.
            QPushButton* cancelar = dialogo()->findChild<QPushButton*>();
            ASSERT_NE(cancelar, nullptr);
            EXPECT_EQ(cancelar->text(), "Cancelar");
            cancelar->click();
        }
    });
    hijo<QPushButton>(reportes, "boton_detallado")->click();
    ASSERT_TRUE(cancelado) << "the report ended before it could be cancelled";
    EXPECT_TRUE(dialogos_guion.mensajes.empty());
    EXPECT_EQ(archivos(), antes);
    EXPECT_FALSE(hay_trabajo_largo());
}

// Backup and restore of a large file show their progress too, by pages and by bytes.
TEST_F(TrabajoLargo, RespaldoYRestauracionMuestranSuAvance) {
    sembrar_lineas(300000);
    seguir_la_barra();
    dialogos_guion.responder_archivo(ruta("copia.db"));
    descargar_respaldo(nullptr);
    ASSERT_EQ(dialogos_guion.mensajes.back().titulo, "Respaldo creado");
    ASSERT_FALSE(valores.empty());
    EXPECT_TRUE(std::is_sorted(valores.begin(), valores.end()));
    EXPECT_EQ(valores.back(), maximo_visto);

    valores.clear();
    dialogos_guion.limpiar();
    dialogos_guion.responder_archivo(ruta("copia.db"));
    dialogos_guion.responder_si_no(true);
    importar_respaldo(nullptr);
    ASSERT_EQ(dialogos_guion.mensajes.back().titulo, "Importación exitosa");
    ASSERT_FALSE(valores.empty());
    EXPECT_EQ(valores.back(), maximo_visto);
}

// The first start on a large file of an older version builds its index while the program stays live.
TEST_F(TrabajoLargo, ElIndiceDeUnArchivoAntiguoSeConstruyeSinDetenerElPrograma) {
    sembrar_lineas(500000);
    // A file from before the search indexes, and before versions were recorded.
    ejecutar_sql("DROP INDEX idx_ventas_fecha");
    ejecutar_sql("PRAGMA user_version = 0");
    int latidos = 0;
    QTimer latido;
    latido.setInterval(10);
    QObject::connect(&latido, &QTimer::timeout, [&] { ++latidos; });
    latido.start();
    // The key file goes to a folder of the test's own, not beside the test program.
    ASSERT_TRUE(QDir(carpeta.path()).mkdir("programa"));
    establecer_carpeta_clave_maestra(ruta("programa"));
    auto* raiz = new QWidget;
    EXPECT_TRUE(arrancar(raiz));
    establecer_carpeta_clave_maestra({});
    latido.stop();
    EXPECT_GT(latidos, 0) << "the GUI thread stood still while the index was built";
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_ventas_fecha'"), 1);
    EXPECT_EQ(consultar_entero("PRAGMA user_version"), esquema::VERSION_ESQUEMA);
    delete raiz;
}

// A workbook of `filas` products after its header, written as it is compressed.
void libro_grande(const QString& ruta, long long filas) {
    const auto fila = [](long long i) {
        const std::string n = std::to_string(i + 2);
        return "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>Producto " + std::to_string(i) +
               "</t></is></c><c r=\"B" + n + "\"><v>2.5</v></c><c r=\"C" + n + "\"><v>7</v></c></row>";
    };
    ASSERT_TRUE(crear_libro_por_trozos(
        ruta,
        {trozo(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>)"),
         trozo_generado(filas, fila)},
        {trozo("<si><t>Producto</t></si><si><t>Precio</t></si><si><t>Stock</t></si>")}));
}

// A million products imported through the products window while the rest of the program goes on.
TEST_F(TrabajoLargo, LaImportacionDeUnMillonDeFilasAvanzaHastaElFinalSinDetenerElPrograma) {
    libro_grande(ruta("grande.xlsx"), 1000000);
    std::unique_ptr<QWidget> productos(ventana_productos("jefa"));
    ASSERT_TRUE(productos);
    seguir_la_barra();
    int latidos = 0;
    QTimer latido;
    latido.setInterval(20);
    QObject::connect(&latido, &QTimer::timeout, [&] { ++latidos; });
    latido.start();
    dialogos_guion.responder_archivo(ruta("grande.xlsx"));
    hijo<QPushButton>(productos, "boton_importar")->click();
    latido.stop();

    EXPECT_GT(latidos, 10) << "the GUI thread stood still during the import";
    ASSERT_GE(valores.size(), 3u);
    EXPECT_TRUE(std::is_sorted(valores.begin(), valores.end()));
    EXPECT_EQ(valores.back(), maximo_visto);
    EXPECT_EQ(dialogos_guion.mensajes.back().texto, "Productos importados correctamente");
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM productos WHERE nombre LIKE 'Producto %'"), 1000000);
}

// Cancelling an import stores nothing of the file, and the shop's data is as it was.
TEST_F(TrabajoLargo, CancelarUnaImportacionDejaLaBaseComoEstaba) {
    libro_grande(ruta("grande.xlsx"), 300000);
    const QString antes = consultar_texto("SELECT group_concat(nombre || precio || stock) FROM productos");
    const long long indices = consultar_entero("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'");
    std::unique_ptr<QWidget> productos(ventana_productos("jefa"));
    bool cancelado = false;
    observar_progreso([&](int valor, int) {
        if (!cancelado && valor > 0 && dialogo()) {
            cancelado = true;
            dialogo()->findChild<QPushButton*>()->click();
        }
    });
    dialogos_guion.responder_archivo(ruta("grande.xlsx"));
    hijo<QPushButton>(productos, "boton_importar")->click();
    ASSERT_TRUE(cancelado) << "the import ended before it could be cancelled";
    // The file dialog only: a cancel the user asked for needs no message.
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_EQ(consultar_texto("SELECT group_concat(nombre || precio || stock) FROM productos"), antes);
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"), indices);
}

// The program is not ended under a running job: "Salir" says why and waits.
TEST_F(TrabajoLargo, SalirEsperaAQueTermineElTrabajo) {
    QPointer<QWidget> raiz = new QWidget;
    VentanaMenu* menu = iniciar_app_principal(raiz, "jefa");
    ASSERT_TRUE(menu);
    std::atomic<bool> listo{false};
    bool pulsado = false;
    QPushButton* salir = hijo<QPushButton>(menu, "boton_salir");
    observar_progreso([&](int, int) {
        if (pulsado) return;
        pulsado = true;
        salir->click();
        listo = true;
    });
    const ResultadoTrabajo r = ejecutar_con_progreso(nullptr, "x", false, [&](Avance& a) {
        a.informar(1, 2);
        for (int i = 0; i < 500 && !listo; ++i) QThread::msleep(10);
    });
    EXPECT_EQ(r.estado, ResultadoTrabajo::Estado::Terminado);
    ASSERT_TRUE(pulsado);
    // Still running: the menu and the root are there, and the user was told.
    EXPECT_FALSE(raiz.isNull());
    EXPECT_TRUE(menu->isVisible());
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Trabajo en curso",
                                 "Espere a que termine el trabajo en curso antes de salir.");
    delete raiz.data();
}

// A failure of the work comes back to the caller whole, and the next job may run.
TEST(TrabajoLargoSinBase, UnFalloVuelveAlQueLoPidio) {
    const ResultadoTrabajo fallido = ejecutar_con_progreso(nullptr, "x", false, [](Avance&) {
        throw std::runtime_error("sin disco");
    });
    ASSERT_EQ(fallido.estado, ResultadoTrabajo::Estado::Fallido);
    EXPECT_THROW(std::rethrow_exception(fallido.fallo), std::runtime_error);
    qint64 visto = 0;
    // A job that cannot be cancelled offers no button to do it.
    int botones = -1;
    observar_progreso([&](int, int) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QProgressDialog*>(w)) botones = d->findChildren<QPushButton*>().size();
    });
    const ResultadoTrabajo bien =
        ejecutar_con_progreso(nullptr, "x", false, [&](Avance& a) { a.informar(visto = 5, 10); });
    observar_progreso(nullptr);
    EXPECT_EQ(bien.estado, ResultadoTrabajo::Estado::Terminado);
    EXPECT_EQ(visto, 5);
    EXPECT_EQ(botones, 0);
}

}  // namespace
