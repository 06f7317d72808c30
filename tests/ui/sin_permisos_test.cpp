// Files the user may not write: a read-only shop folder, a read-only ventas.db, a program folder
// that refuses the key file. Permissions mean nothing to root, who runs the tests in CI, so each case
// runs in a child process of this program under an unprivileged account (nobody), or as the user
// running the tests when that is not root.
#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

#include "access/arranque_ventana.h"
#include "access/clave_maestra.h"
#include "apoyo/apoyo.h"
#include "sales/ventas_ventana.h"
#include "store/database.h"

namespace {

// Two-process test of the messages shown when the disk refuses a write. The parent test builds a
// shop folder, removes write permission where its case needs it, and starts this same program
// again with the case name and folder in two environment variables. The child fixture enters that
// folder, installs scripted dialogs, and its one test branches on the case name. The parent then
// judges the child by its exit code and its printed summary.
const char* const CASO = "QUENTARO_CASO_PERMISOS";
const char* const CARPETA = "QUENTARO_CARPETA_PERMISOS";
// Passed to setpriv as both the user id and the group id.
const uid_t NADIE = 65534;

enum class Caso { CarpetaSoloLectura, BaseSoloLectura, ClaveSinPermiso };

// The name is both the suffix of the test's name and the text the child compares, so it must match
// a branch in the child and hold only letters, digits and underscores.
struct CasoPermisos {
    const char* nombre;
    // Read by the parent alone, to choose the preparation; the child receives just the name.
    Caso caso;
};
void PrintTo(const CasoPermisos& c, std::ostream* salida) { *salida << c.nombre; }

// ---- the child: runs as the unprivileged account, in the folder the parent prepared ----

class SinPermisosHija : public ::testing::Test {
protected:
    void SetUp() override {
        const QString carpeta = qEnvironmentVariable(CARPETA);
        if (carpeta.isEmpty()) GTEST_FAIL() << "se ejecuta solo como proceso hijo de SinPermisos";
        // Must succeed before the test body, which opens ventas.db, programa and error_inicio.txt
        // by relative name.
        ASSERT_TRUE(QDir::setCurrent(carpeta));
        establecer_dialogos(&guion);
        establecer_sistema(&sistema);
        establecer_carpeta_clave_maestra(QDir(carpeta).filePath("programa"));
        establecer_espera_bloqueo_ms(20);
    }
    // The fakes are members of the fixture, so they are unregistered before it is destroyed.
    // GoogleTest calls this even after a fatal failure in SetUp.
    void TearDown() override {
        establecer_dialogos(nullptr);
        establecer_sistema(nullptr);
    }
    DialogosGuion guion;
    SistemaFalso sistema;
};

// The DISABLED_ prefix keeps this out of a normal run, where no folder has been prepared; the
// parent enables it with a flag.
TEST_F(SinPermisosHija, DISABLED_Caso) {
    // The account really cannot write here: otherwise the case would prove nothing.
    const QString caso = qEnvironmentVariable(CASO);
    if (caso == QLatin1String("carpeta_solo_lectura")) {
        ASSERT_FALSE(QFileInfo(QStringLiteral(".")).isWritable());
        auto* raiz = new QWidget;
        EXPECT_FALSE(arrancar(raiz));
        // The report would go to the same read-only folder, so the text differs from the one in
        // the key case: it says that the report could not be saved.
        guion.esperar_unico(TipoMensaje::Error, "Error crítico del sistema",
                            "Ocurrió un error al iniciar el sistema.\n\nNo se pudo guardar el informe en el "
                            "archivo:\nerror_inicio.txt");
        EXPECT_FALSE(QFile::exists(QStringLiteral("ventas.db")));
        delete raiz;
    } else if (caso == QLatin1String("base_solo_lectura")) {
        ASSERT_FALSE(QFileInfo(QStringLiteral("ventas.db")).isWritable());
        std::unique_ptr<QWidget> ventas(ventana_ventas(QStringLiteral("jefa")));
        ASSERT_TRUE(ventas);  // reading is allowed
        hijo<QComboBox>(ventas, "combo_producto")->setEditText("Arroz");
        hijo<QLineEdit>(ventas, "entrada_cantidad")->setText("2");
        hijo<QPushButton>(ventas, "boton_agregar")->click();
        // Drops whatever adding the product reported, so that message 0 below can only come from
        // finishing the sale.
        guion.mensajes.clear();
        hijo<QPushButton>(ventas, "boton_finalizar")->click();
        // Fatal on purpose: the next lines index the first message.
        ASSERT_EQ(guion.mensajes.size(), 1u);
        EXPECT_EQ(guion.mensajes[0].tipo, TipoMensaje::Error);
        EXPECT_EQ(guion.mensajes[0].texto.toStdString(),
                  "No se pudo registrar la venta:\nLa base de datos no se puede modificar: el archivo o su carpeta "
                  "son de solo lectura.");
        // The cashier's cart is kept for when the file can be written again.
        EXPECT_EQ(hijo<QAbstractItemView>(ventas, "tabla_carrito")->model()->rowCount(), 1);
    } else if (caso == QLatin1String("clave_sin_permiso")) {
        ASSERT_FALSE(QFileInfo(QStringLiteral("programa")).isWritable());
        auto* raiz = new QWidget;
        EXPECT_FALSE(arrancar(raiz));
        // Here the shop folder itself is writable and only programa is not, so the report can be
        // saved.
        guion.esperar_unico(TipoMensaje::Error, "Error crítico del sistema",
                            "Ocurrió un error al iniciar el sistema.\n\nSe ha guardado el archivo:\n"
                            "error_inicio.txt");
        QFile informe(QStringLiteral("error_inicio.txt"));
        ASSERT_TRUE(informe.open(QIODevice::ReadOnly));
        // The dialog does not name the cause; the report has to.
        EXPECT_TRUE(QString::fromUtf8(informe.readAll()).contains("No se pudo escribir el archivo de la clave maestra"));
        // No key is stored that no file holds.
        SQLite::Database db(DB_NAME, SQLite::OPEN_READONLY);
        // The query throws if the config table is missing, so a pass also shows that the database
        // was created before the key failed.
        EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM config").getInt64(), 0);
        delete raiz;
    } else {
        // A name added to the parameters without a branch here fails instead of passing with
        // nothing checked.
        FAIL() << "caso desconocido: " << caso.toStdString();
    }
}

// ---- the parent: prepares the folder, then runs the child under the unprivileged account ----

class SinPermisos : public PruebaBase, public ::testing::WithParamInterface<CasoPermisos> {};

TEST_P(SinPermisos, LoQueSeLeDiceAlUsuario) {
    const bool root = geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Only root needs setpriv to change account; any other user starts the child directly.
    if (root && setpriv.isEmpty()) GTEST_SKIP() << "setpriv no está instalado";
    // The child must reach the folder and the test program through every parent folder.
    const QString tienda = ruta("tienda");
    ASSERT_TRUE(QDir().mkpath(tienda + "/programa"));
    // Sets mode 0755 plus the extra bits: with none, only the owner may write; with the group and
    // other write bits it becomes 0777.
    const auto permitir = [](const QString& ruta, QFileDevice::Permissions extra) {
        return QFile::setPermissions(ruta, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::ExeOther | extra);
    };
    const QFileDevice::Permissions todos = QFileDevice::WriteGroup | QFileDevice::WriteOther;
    ASSERT_TRUE(permitir(carpeta.path(), {}));
    switch (GetParam().caso) {
        case Caso::CarpetaSoloLectura:
            ASSERT_TRUE(permitir(tienda, {}));
            // Without root the child owns the folder, and 0755 would still let it write. Mode 0500
            // takes the owner's write bit away too.
            if (!root) {
                ASSERT_TRUE(QFile::setPermissions(tienda, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            }
            break;
        case Caso::BaseSoloLectura: {
            // The database is created by relative name in the current folder, so the parent steps
            // in and back out, and does so before the folder is locked.
            QDir::setCurrent(tienda);
            inicializar_db();
            sembrar_tienda_completa();
            QDir::setCurrent(carpeta.path());
            // The folder is locked as well as the file, because SQLite creates its journal beside
            // the database.
            ASSERT_TRUE(permitir(tienda, {}));
            ASSERT_TRUE(QFile::setPermissions(tienda + "/ventas.db", QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                                          QFileDevice::ReadOther));
            if (!root) {
                ASSERT_TRUE(QFile::setPermissions(tienda, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            }
            break;
        }
        case Caso::ClaveSinPermiso:
            // The shop folder is open to everyone, so that start-up gets as far as the key file
            // and only programa refuses.
            ASSERT_TRUE(permitir(tienda, todos));
            ASSERT_TRUE(permitir(tienda + "/programa", {}));
            if (!root) {
                ASSERT_TRUE(QFile::setPermissions(tienda + "/programa", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            }
            break;
    }
    // Qt and the tests write their scratch files here.
    QTemporaryDir temporal;
    ASSERT_TRUE(temporal.isValid());
    // QTemporaryDir creates its folder for the owner alone, which would shut out the other
    // account.
    ASSERT_TRUE(permitir(temporal.path(), todos));

    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QString::fromLatin1(CASO), QString::fromLatin1(GetParam().nombre));
    entorno.insert(QString::fromLatin1(CARPETA), tienda);
    // These three replace inherited folders that the unprivileged account may be unable to use.
    entorno.insert(QStringLiteral("TMPDIR"), temporal.path());
    entorno.insert(QStringLiteral("HOME"), temporal.path());
    entorno.insert(QStringLiteral("XDG_RUNTIME_DIR"), temporal.path());
    entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The filter names the child's suite only; the parent's is Casos/SinPermisos, so the child
    // cannot start further children.
    QStringList argumentos = {QStringLiteral("--gtest_also_run_disabled_tests"),
                              QStringLiteral("--gtest_filter=SinPermisosHija.*")};
    QString programa = QCoreApplication::applicationFilePath();
    if (root) {
        // Order matters: setpriv's own options, then the program, then the program's arguments.
        // Clearing the supplementary groups keeps root's groups from granting access.
        argumentos = QStringList{QStringLiteral("--reuid=%1").arg(NADIE), QStringLiteral("--regid=%1").arg(NADIE),
                                 QStringLiteral("--clear-groups"), programa} +
                     argumentos;
        programa = setpriv;
    }
    QProcess hijo;
    hijo.setProcessEnvironment(entorno);
    // A folder the child's account may enter; the child moves to the shop folder by itself.
    hijo.setWorkingDirectory(temporal.path());
    hijo.setProcessChannelMode(QProcess::MergedChannels);
    hijo.start(programa, argumentos);
    // Waits up to two minutes; a program that could not be started also gives false.
    ASSERT_TRUE(hijo.waitForFinished(120000)) << "el proceso hijo no terminó";
    const std::string salida = QString::fromUtf8(hijo.readAll()).toStdString();
    // Whoever made the files may remove them again.
    QFile::setPermissions(tienda, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(tienda + "/programa", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(hijo.exitCode(), 0) << salida;
    // GoogleTest also exits with 0 when the filter matches nothing or the test is skipped, so the
    // summary must show that exactly one test passed.
    EXPECT_NE(salida.find("[  PASSED  ] 1 test."), std::string::npos) << salida;
}

// The last argument names each test after its case, for example
// Casos/SinPermisos.LoQueSeLeDiceAlUsuario/base_solo_lectura, instead of by index.
INSTANTIATE_TEST_SUITE_P(
    Casos, SinPermisos,
    ::testing::Values(CasoPermisos{"carpeta_solo_lectura", Caso::CarpetaSoloLectura},
                      CasoPermisos{"base_solo_lectura", Caso::BaseSoloLectura},
                      CasoPermisos{"clave_sin_permiso", Caso::ClaveSinPermiso}),
    [](const ::testing::TestParamInfo<CasoPermisos>& info) { return std::string(info.param.nombre); });

}  // namespace
#endif
