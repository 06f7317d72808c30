/*
 * Runs the program's start-up in temporary folders and checks what it leaves behind: the database,
 * the recovery key's file and its stored hash, the window that opens and the messages shown. A
 * test calls arrancar(raiz) and then compares files, rows and recorded dialogs; a second start
 * needs dialogos_guion cleared first, or the earlier messages would be counted again. When built
 * with PostgreSQL, a derived fixture writes a connection file before the start and puts the local
 * store back afterwards. The rest checks translations and the choice of locale, first as a
 * function over tables of cases and then in a child process running this same executable, because
 * locale and environment belong to a whole process.
 */
#include "access/arranque.h"
#include "access/arranque_ventana.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <clocale>
#include <map>

#ifndef _WIN32
#include <langinfo.h>
#endif

#include "access/apoyo_acceso.h"
#include "access/login_ventana.h"
#include "access/registro_ventana.h"
#include "menu/menu_principal.h"
#include "store/almacen.h"
#include "store/database.h"
#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "apoyo/servidor_pg.h"
#include "menu/acerca.h"
#endif

namespace {

// 22 characters is what 16 bytes take in base64url without padding: 128 bits at 6 bits a character
// give 21.33, rounded up.
const QRegularExpression CLAVE_BASE64URL(QStringLiteral("^[A-Za-z0-9_-]{22}$"));

// The path goes through toNativeSeparators because the message shows it as the platform writes it,
// with backslashes on Windows.
QString texto_mensaje_clave(const QString& ruta) {
    return QStringLiteral(
               "La clave maestra de recuperación se ha guardado en:\n\n%1\n\nGuarde este archivo en un "
               "lugar seguro.")
        .arg(QDir::toNativeSeparators(ruta));
}

// A file that cannot be opened reads as an empty string, so a check that some text is absent would
// pass without a file. The tests pair such checks with one for text that must be there.
QString leer_todo(const QString& ruta) {
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(archivo.readAll());
}

// Adds nothing to the fixture; it gives these tests their suite name and is the base of the server
// fixture below.
class Arranque : public PruebaAcceso {};

TEST_F(Arranque, PrimerArranqueCreaBaseClaveYAbreElRegistro) {
    ASSERT_TRUE(arrancar(raiz));

    EXPECT_TRUE(QFileInfo::exists(ruta("ventas.db")));
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM config"), 1);
    // ASSERT and not EXPECT: the checks that follow read this file by name.
    ASSERT_EQ(archivos_clave(), QStringList{"CLAVE_MAESTRA.txt"});
    const QString archivo = QDir(carpeta_programa).filePath("CLAVE_MAESTRA.txt");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Clave maestra creada",
                                 texto_mensaje_clave(archivo));

    // lineas_archivo drops the empty piece after the final line end, so a file of six ended lines
    // gives exactly 6. The indexing below relies on that count, hence the ASSERT.
    const QStringList lineas = lineas_archivo("CLAVE_MAESTRA.txt");
    ASSERT_EQ(lineas.size(), 6);
    EXPECT_EQ(lineas[0], "CLAVE MAESTRA DE RECUPERACIÓN");
    EXPECT_EQ(lineas[1], QString(32, '-'));
    EXPECT_TRUE(CLAVE_BASE64URL.match(lineas[2]).hasMatch()) << lineas[2].toStdString();
    EXPECT_EQ(lineas[3], "");
    EXPECT_EQ(lineas[4], "Esta clave permite recuperar la contraseña del administrador.");
    EXPECT_EQ(lineas[5], "Guárdela en un lugar seguro.");
    // The database keeps the hash and the file keeps the key, so the link between them is checked
    // by hashing the file's third line again.
    EXPECT_EQ(consultar_texto("SELECT clave_maestra_hash FROM config"), hash_clave_maestra(lineas[2]));
    // The comparison above would also hold if both sides were empty; the length rules that out.
    EXPECT_EQ(hash_clave_maestra(lineas[2]).size(), 64);

    // The "User" bits describe whoever runs the test (root may write anything): look at the mode bits.
    [[maybe_unused]] const QFileDevice::Permissions modo =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
        QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
        QFileDevice::ExeOther;
#ifdef _WIN32
    // Windows keeps one read-only mark for everyone.
    EXPECT_FALSE(QFileInfo(archivo).permissions() & QFileDevice::WriteOwner);
#else
    // Equality and not a flag test: the mode must be exactly 0400, so a write bit for the owner or
    // any bit for group or others fails.
    EXPECT_EQ(QFileInfo(archivo).permissions() & modo, QFileDevice::ReadOwner);
#endif

    EXPECT_EQ(ventanas_abiertas<VentanaRegistro>().size(), 1);
    EXPECT_TRUE(ventanas_abiertas<VentanaLogin>().isEmpty());
}

// Three starts on one database: the first creates the key, the second finds no users, the third
// finds one. The hash taken after the first start is compared at the end to show that the later
// ones left it alone.
TEST_F(Arranque, SegundoArranqueNoTocaLaClaveYAbreElLoginSiHayUsuarios) {
    ASSERT_TRUE(arrancar(raiz));
    const QString hash = consultar_texto("SELECT clave_maestra_hash FROM config");
    // ventanas_abiertas counts visible windows only. Hiding the first registration window makes
    // the count of 1 below prove that the second start showed one, and not that the old one was
    // still open.
    for (QWidget* ventana : ventanas_abiertas<VentanaRegistro>()) ventana->hide();
    dialogos_guion.limpiar();

    // Users removed outside the program: the registration window comes back.
    ASSERT_TRUE(arrancar(raiz));
    dialogos_guion.esperar_ninguno();
    EXPECT_EQ(ventanas_abiertas<VentanaRegistro>().size(), 1);

    // One user in the table is what turns the next start from the registration to the login.
    insertar_usuario("admin", "clave123", "Administrador", std::nullopt);
    ASSERT_TRUE(arrancar(raiz));
    dialogos_guion.esperar_ninguno();
    EXPECT_EQ(ventanas_abiertas<VentanaLogin>().size(), 1);
    EXPECT_EQ(archivos_clave(), QStringList{"CLAVE_MAESTRA.txt"});
    EXPECT_EQ(consultar_texto("SELECT clave_maestra_hash FROM config"), hash);
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM config"), 1);
}

// A key file from another database may be the only copy of that key, so the new key must go to a
// numbered name and leave the old file's bytes as they were.
TEST_F(Arranque, UnArchivoDeClaveExistenteNoSeSobrescribe) {
    QFile viejo(QDir(carpeta_programa).filePath("CLAVE_MAESTRA.txt"));
    ASSERT_TRUE(viejo.open(QIODevice::WriteOnly));
    viejo.write("clave de otra base\n");
    viejo.close();

    ASSERT_TRUE(arrancar(raiz));
    // The list is sorted by name, and a space sorts before a full stop, so "CLAVE_MAESTRA (1).txt"
    // comes first although it was written later.
    EXPECT_EQ(archivos_clave(), (QStringList{"CLAVE_MAESTRA (1).txt", "CLAVE_MAESTRA.txt"}));
    EXPECT_EQ(leer_todo(viejo.fileName()), "clave de otra base\n");
    const QString nuevo = QDir(carpeta_programa).filePath("CLAVE_MAESTRA (1).txt");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Clave maestra creada",
                                 texto_mensaje_clave(nuevo));
    // value(2) gives an empty string when the file has fewer lines, so a short file fails the
    // comparison instead of stopping the program as an index out of range could.
    EXPECT_EQ(consultar_texto("SELECT clave_maestra_hash FROM config"),
              hash_clave_maestra(lineas_archivo("CLAVE_MAESTRA (1).txt").value(2)));
}

TEST_F(Arranque, ClavesNuevasSonDistintasYDelAlfabetoSeguro) {
    QSet<QString> vistas;
    for (int i = 0; i < 50; ++i) {
        const QString clave = nueva_clave_maestra();
        EXPECT_TRUE(CLAVE_BASE64URL.match(clave).hasMatch()) << clave.toStdString();
        vistas.insert(clave);
    }
    // A set drops duplicates, so it reaches 50 only if no key came up twice.
    EXPECT_EQ(vistas.size(), 50);
}

// Failures of the guarded steps: the report names the steps and the failure, the key never appears.
TEST_F(Arranque, ArchivoDeClaveImposibleFallaSinGuardarClaveYElSiguienteArranqueReintenta) {
    // The parent "no_existe" is not created by the test, so there is no folder in which the key
    // file could be opened.
    establecer_carpeta_clave_maestra(ruta("no_existe/programa"));
    EXPECT_FALSE(arrancar(raiz));

    dialogos_guion.esperar_unico(TipoMensaje::Error, "Error crítico del sistema",
                                 "Ocurrió un error al iniciar el sistema.\n\nSe ha guardado el archivo:\n"
                                 "error_inicio.txt");
    // The query itself shows that the tables were made before the failure. No row may be left,
    // because a stored hash whose key was never written down would match nothing the owner has.
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM config"), 0);
    const QString informe = leer_todo(ruta("error_inicio.txt"));
    // indexOf gives -1 for text that is not found. Requiring main to be at least 0 and each later
    // position to be greater proves in one condition that all four are present and in the order of
    // the calls, with the exception's type last.
    const qsizetype main = informe.indexOf("main"), clave = informe.indexOf("inicializar_clave_maestra"),
                    archivo = informe.indexOf("escribir_archivo_clave"),
                    tipo = informe.indexOf("std::runtime_error");
    EXPECT_TRUE(main >= 0 && main < clave && clave < archivo && archivo < tipo) << informe.toStdString();
    EXPECT_TRUE(informe.contains("No se pudo escribir el archivo de la clave maestra"))
        << informe.toStdString();
#if defined(__linux__)
    // The native calls come by name, from the outermost down to the failing step.
    const QString nativa = informe.section("Pila nativa", 1);
    // These two positions are looked up only after the "Pila nativa" heading, since the same step
    // names also appear earlier in the report. Without the heading the section is empty, both are
    // -1 and the check fails.
    const qsizetype externa = nativa.indexOf("arrancar(QWidget*)"),
                    interna = nativa.indexOf("inicializar_clave_maestra()");
    EXPECT_TRUE(externa >= 0 && externa < interna) << informe.toStdString();
#endif
    // Deletions asked for with deleteLater wait for the event loop, which does not run here.
    // Sending them by hand lets the QPointer show that the failed start gave up its root window.
    procesar_borrados();
    EXPECT_TRUE(raiz.isNull());

    // The old root is gone, so the second attempt needs a new one. TearDown deletes whatever raiz
    // points to at the end.
    raiz = new QWidget;
    dialogos_guion.limpiar();
    establecer_carpeta_clave_maestra(carpeta_programa);
    ASSERT_TRUE(arrancar(raiz));
    EXPECT_EQ(archivos_clave(), QStringList{"CLAVE_MAESTRA.txt"});
    EXPECT_EQ(consultar_texto("SELECT clave_maestra_hash FROM config"),
              hash_clave_maestra(lineas_archivo("CLAVE_MAESTRA.txt").value(2)));
}

// Makes the last step fail: the key exists but its hash cannot be stored. The search for a leaked
// key looks for a run of exactly 22 key characters with something else, or the text's edge, on
// both sides, and stops at the "Pila nativa" heading.
TEST_F(Arranque, HashQueNoSeGuardaBorraElArchivoYNoDejaLaClaveEnElInforme) {
    // The tables have to exist before the start, because the trigger is attached to config.
    // RAISE(ABORT) then rejects the insert with the text that the report is expected to quote.
    crear_tablas();
    ejecutar_sql(
        "CREATE TRIGGER sin_clave BEFORE INSERT ON config BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
    EXPECT_FALSE(arrancar(raiz));

    // A key file left here would hold a key that no database recognises, and the next start would
    // have to step around its name.
    EXPECT_TRUE(archivos_clave().isEmpty());
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM config"), 0);
    const QString informe = leer_todo(ruta("error_inicio.txt"));
    EXPECT_TRUE(informe.contains("guardar_hash_clave")) << informe.toStdString();
    EXPECT_TRUE(informe.contains("SQLite::Exception: disco lleno")) << informe.toStdString();
    // Nothing in the report looks like a key.
    EXPECT_FALSE(QRegularExpression(QStringLiteral("(^|[^A-Za-z0-9_-])[A-Za-z0-9_-]{22}([^A-Za-z0-9_-]|$)"))
                     .match(informe.section("Pila nativa", 0, 0))
                     .hasMatch())
        << informe.toStdString();
}

// SQLite cannot open a folder as a database, which makes the very first step fail. The report
// written beforehand shows whether the new one replaces the old text or is added to it.
TEST_F(Arranque, BaseImposibleFallaEnCrearTablasYReemplazaElInformeAnterior) {
    ASSERT_TRUE(QDir(carpeta.path()).mkdir("ventas.db"));  // a folder where the database file should be
    QFile anterior(ruta("error_inicio.txt"));
    ASSERT_TRUE(anterior.open(QIODevice::WriteOnly));
    anterior.write("informe viejo que debe desaparecer\n");
    anterior.close();

    EXPECT_FALSE(arrancar(raiz));
    const QString informe = leer_todo(ruta("error_inicio.txt"));
    EXPECT_FALSE(informe.contains("informe viejo"));
    EXPECT_TRUE(informe.contains("crear_tablas")) << informe.toStdString();
    // The start must stop at the tables: a later step named in the report would mean that it went
    // on with no database.
    EXPECT_FALSE(informe.contains("inicializar_clave_maestra")) << informe.toStdString();
    EXPECT_TRUE(informe.contains("SQLite::Exception")) << informe.toStdString();
    EXPECT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_TRUE(archivos_clave().isEmpty());
}

// A folder that cannot take the report: the message does not claim a file that was never written.
TEST_F(Arranque, InformeQueNoSePuedeGuardarLoDiceAsi) {
    ASSERT_TRUE(QDir(carpeta.path()).mkdir("ventas.db"));
    ASSERT_TRUE(QDir(carpeta.path()).mkdir("error_inicio.txt"));  // the report's name is taken
    EXPECT_FALSE(arrancar(raiz));
    dialogos_guion.esperar_unico(
        TipoMensaje::Error, "Error crítico del sistema",
        "Ocurrió un error al iniciar el sistema.\n\nNo se pudo guardar el informe en el "
        "archivo:\nerror_inicio.txt");
    // The folder holding the report's name must still be there: failing to write the report is no
    // reason to remove what is in the way.
    EXPECT_TRUE(QFileInfo(ruta("error_inicio.txt")).isDir());
}

#ifdef QUENTARO_PRUEBAS_POSTGRESQL
// For tests whose start may pick a server as the store. The choice is read back through functions
// that take no object, so it outlives the test that made it.
class ArranqueConServidor : public Arranque {
protected:
    void TearDown() override {
        // Comes before the inherited clean-up, so that neither it nor the next test works against
        // this test's server.
        usar_ventas_db();
        Arranque::TearDown();
    }
    // The connection file in the working folder, from a libpq string of "clave=valor" words.
    void apuntar_a(const std::string& cadena) {
        // The ASSERT leaves only this helper, and the calling test goes on. The file is closed,
        // and so written out, when the function returns, before arrancar can read it.
        QFile archivo(ruta("quentaro-servidor.conf"));
        ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
        archivo.write("# servidor de la tienda\n");
        // Each word becomes one line: "port=1,2" is written as "port = 1,2". Only the first equals
        // sign splits, so a value may contain others, but a value with a space would be cut in
        // two.
        for (const QString& par : QString::fromStdString(cadena).split(' ', Qt::SkipEmptyParts))
            archivo.write((par.section('=', 0, 0) + " = " + par.section('=', 1) + "\n").toUtf8());
    }
};

// No server answers: the login window opens all the same and says which servers it tried; each
// press of "Ingresar" tries them again. Nothing is made locally in their place.
TEST_F(ArranqueConServidor, ServidorQueNoRespondeAbreElLoginYReintenta) {
    // Port 1 on this computer: nothing listens there, on Linux or on Windows.
    // A primary and its standby, both down (ports 1 and 2).
    apuntar_a("host=127.0.0.1,127.0.0.1 port=1,2 dbname=tienda connect_timeout=2");

    // A server that does not answer is not a failed start: it returns true and leaves the login
    // open for another try.
    ASSERT_TRUE(arrancar(raiz));
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    // A copy and not a reference: the recorded messages are cleared before the second attempt, and
    // its text is compared with this one.
    const MensajeRegistrado m = dialogos_guion.mensajes.front();
    EXPECT_EQ(m.tipo, TipoMensaje::Error);
    EXPECT_EQ(m.titulo, "Servidor de la base de datos");
    // The cause in the middle of the message depends on the system and the client library, so only
    // its beginning and its end are fixed.
    EXPECT_TRUE(m.texto.startsWith("No se pudo conectar con el servidor: ")) << m.texto.toStdString();
    // The file is read from the working folder (the shop's), not from the program's.
    const QString carpeta_tienda = QDir::toNativeSeparators(QFileInfo(carpeta.path()).canonicalFilePath());
    EXPECT_TRUE(m.texto.endsWith(
        "\n\nEsta caja usa «tienda» en 127.0.0.1:1, 127.0.0.1:2 (PostgreSQL), que indica "
        "quentaro-servidor.conf en la carpeta " +
        carpeta_tienda +
        ". Compruebe que el servidor esté encendido y accesible, y pulse «Ingresar» para volver a "
        "intentarlo."))
        << m.texto.toStdString();
    EXPECT_TRUE(servidor_pendiente());
    EXPECT_TRUE(almacen_en_servidor());
    const QList<VentanaLogin*> login = ventanas_abiertas<VentanaLogin>();
    ASSERT_EQ(login.size(), 1);
    EXPECT_TRUE(hijo<QLabel>(login.front(), "aviso_sin_servidor")->isVisible());

    dialogos_guion.limpiar();
    hijo<QLineEdit>(login.front(), "entrada_usuario")->setText("ana");
    hijo<QLineEdit>(login.front(), "entrada_contrasena")->setText("secreto1");
    hijo<QPushButton>(login.front(), "boton_ingresar")->click();
    // The same text as at start-up shows that the press tried the servers again and did not report
    // a wrong password.
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Servidor de la base de datos", m.texto);
    EXPECT_TRUE(login.front()->isVisible());
    EXPECT_EQ(hijo<QLineEdit>(login.front(), "entrada_usuario")->text(), "ana");
    // Making ventas.db or a key here would start a second, empty shop beside the one on the
    // server.
    EXPECT_FALSE(QFileInfo::exists(ruta("ventas.db")));
    EXPECT_TRUE(archivos_clave().isEmpty());
}

#ifndef _WIN32
// The shop's one server is stopped when the till starts. The login says so; with the server back a
// press goes on as start-up would have (a new shop: its master key, then the registration), and
// when the server stops again under the menu, what reads nothing still opens and the rest says
// which server it tried.
TEST_F(ArranqueConServidor, ServidorDetenidoSeReintentaDesdeElLogin) {
    if (!qEnvironmentVariableIsEmpty("QUENTARO_PRUEBAS_SERVIDOR"))
        GTEST_SKIP() << "a server given from outside is not this test's to stop";
    // A server of its own and not the shared one, because this test stops it twice and other tests
    // would lose theirs.
    ServidorPg servidor;
    const std::string base = servidor.base_nueva();
    apuntar_a(servidor.conexion_tcp(base) + " connect_timeout=2");
    servidor.parar();
    // The space after the port is part of the check: with port 5433, a message naming 54330 does
    // not match.
    const QString sin_servidor =
        QStringLiteral("No se pudo conectar con el servidor: el servidor 127.0.0.1:%1 ")
            .arg(servidor.puerto());

    ASSERT_TRUE(arrancar(raiz));
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_TRUE(dialogos_guion.mensajes.front().texto.startsWith(sin_servidor))
        << dialogos_guion.mensajes.front().texto.toStdString();
    ASSERT_EQ(ventanas_abiertas<VentanaLogin>().size(), 1);
    VentanaLogin* login = ventanas_abiertas<VentanaLogin>().front();
    // Clears the recorded messages before the press, so what is found afterwards comes from that
    // press alone.
    const auto ingresar = [&](VentanaLogin* ventana, const char* usuario, const char* clave) {
        dialogos_guion.limpiar();
        hijo<QLineEdit>(ventana, "entrada_usuario")->setText(usuario);
        hijo<QLineEdit>(ventana, "entrada_contrasena")->setText(clave);
        hijo<QPushButton>(ventana, "boton_ingresar")->click();
    };
    ingresar(login, "admin", "clave123");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_TRUE(dialogos_guion.mensajes.front().texto.startsWith(sin_servidor));
    EXPECT_TRUE(login->isVisible());

    servidor.arrancar();
    // The same user and password as before, still registered nowhere. The press is expected to
    // finish the interrupted start-up, so the key message appears instead of a login error.
    ingresar(login, "admin", "clave123");
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_EQ(dialogos_guion.mensajes.front().titulo, "Clave maestra creada");
    EXPECT_EQ(archivos_clave(), QStringList{"CLAVE_MAESTRA.txt"});
    EXPECT_FALSE(servidor_pendiente());
    // From here on login may point to a destroyed window; it is fetched again below before its
    // next use.
    procesar_borrados();
    // Unlike a failed start, this path must keep the root, since the next windows hang from it.
    ASSERT_TRUE(raiz);
    EXPECT_TRUE(ventanas_abiertas<VentanaLogin>().isEmpty());
    const QList<VentanaRegistro*> registro = ventanas_abiertas<VentanaRegistro>();
    ASSERT_EQ(registro.size(), 1);
    dialogos_guion.limpiar();
    hijo<QLineEdit>(registro.front(), "entrada_usuario")->setText("admin");
    hijo<QLineEdit>(registro.front(), "entrada_contrasena")->setText("clave123");
    hijo<QLineEdit>(registro.front(), "entrada_confirmar")->setText("clave123");
    hijo<QPushButton>(registro.front(), "boton_inicializar")->click();
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_EQ(dialogos_guion.mensajes.front().titulo, "Sistema inicializado");
    procesar_borrados();
    ASSERT_EQ(ventanas_abiertas<VentanaLogin>().size(), 1);
    login = ventanas_abiertas<VentanaLogin>().front();
    // The label must not exist at all in a login opened with the server answering; a hidden one
    // would also fail.
    EXPECT_FALSE(login->findChild<QLabel*>("aviso_sin_servidor"));
    // The registration above has just created this user, so the third use of the same credentials
    // is the first that can succeed.
    ingresar(login, "admin", "clave123");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Bienvenido", "Hola admin");
    procesar_borrados();
    ASSERT_EQ(ventanas_abiertas<VentanaMenu>().size(), 1);
    VentanaMenu* menu = ventanas_abiertas<VentanaMenu>().front();

    servidor.parar();
    dialogos_guion.limpiar();
    hijo<QToolButton>(menu, "boton_acerca")->click();
    dialogos_guion.esperar_ninguno();
    // The search goes through all top-level windows and not the root's direct children, so it does
    // not depend on the window's parent. If none is found the pointer stays null, the expectation
    // fails and the delete does nothing.
    VentanaAcerca* acerca = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<VentanaAcerca*>(w); a && a->isVisible()) acerca = a;
    EXPECT_TRUE(acerca);
    delete acerca;
    hijo<QPushButton>(menu, "boton_productos")->click();
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_EQ(dialogos_guion.mensajes.front().titulo, "Error");
    EXPECT_TRUE(dialogos_guion.mensajes.front().texto.startsWith(sin_servidor))
        << dialogos_guion.mensajes.front().texto.toStdString();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_FALSE(QFileInfo::exists(ruta("ventas.db")));
}
#endif

// Unlike a silent server, a file that cannot be accepted makes the start fail. The password sits
// on the third line, and the message must name that line without quoting its value.
TEST_F(ArranqueConServidor, ArchivoDeConexionMalEscritoSeExplicaConSuLinea) {
    QFile archivo(ruta("quentaro-servidor.conf"));
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    archivo.write("host = 10.0.0.9\ndbname = tienda\npassword = secreta\n");
    archivo.close();

    EXPECT_FALSE(arrancar(raiz));
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_TRUE(dialogos_guion.mensajes.front().texto.contains("línea 3")) << dialogos_guion.mensajes.front().texto.toStdString();
    EXPECT_FALSE(dialogos_guion.mensajes.front().texto.contains("secreta"));
    EXPECT_FALSE(QFileInfo::exists(ruta("ventas.db")));
}

// A new database: the first till makes the tables and the master key there, opens the registration,
// and says in its footer which database it uses; ventas.db is never made.
TEST_F(ArranqueConServidor, LaCajaUsaElServidorDelArchivo) {
    ServidorPg& servidor = ServidorPg::compartido();
    const std::string base = servidor.base_nueva();
    apuntar_a(servidor.conexion(base));

    ASSERT_TRUE(arrancar(raiz));
    EXPECT_TRUE(almacen_en_servidor());
    EXPECT_FALSE(QFileInfo::exists(ruta("ventas.db")));
    // A second connection looks at the server's tables directly, so the counts do not depend on
    // which store the program believes it is using.
    Conexion db = conectar_postgresql(servidor.conexion(base));
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM config")), 1);
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM configuracion")), 1);
    ASSERT_EQ(archivos_clave(), QStringList{"CLAVE_MAESTRA.txt"});
    const QList<VentanaRegistro*> registro = ventanas_abiertas<VentanaRegistro>();
    ASSERT_EQ(registro.size(), 1);
    const QLabel* pie = registro.front()->findChild<QLabel*>("etiqueta_almacen");
    ASSERT_TRUE(pie);
    const std::string cadena = servidor.conexion(base);
    // Takes the host out of a string that starts with "host=", which is 5 characters long. For
    // "host=/tmp/pg port=1" the first space is at 12, so 7 characters from position 5 give
    // "/tmp/pg". A connection string starting with another word would break this.
    const std::string nombre = "Base de datos: «" + base + "» en " + cadena.substr(5, cadena.find(' ') - 5) +
                               ":" + std::to_string(servidor.puerto()) + " (PostgreSQL)";
    EXPECT_EQ(pie->text().toStdString(), nombre);

    // The main menu, after a login, keeps to the server too.
    VentanaMenu* menu = iniciar_app_principal(raiz, QStringLiteral("admin"));
    ASSERT_TRUE(menu);
    const QLabel* pie_menu = menu->findChild<QLabel*>("etiqueta_almacen");
    ASSERT_TRUE(pie_menu);
    EXPECT_EQ(pie_menu->text().toStdString(), nombre);
    EXPECT_FALSE(QFileInfo::exists(ruta("ventas.db")));
}
#endif

TEST(TextoArchivoClave, SeisLineasConElSaltoDeLaPlataforma) {
#ifdef Q_OS_WIN
    const QString salto = "\r\n";
#else
    const QString salto = "\n";
#endif
    // Compares the raw text, so it also fixes what the line-based checks cannot see: every line,
    // the last included, ends with the platform's line end, and an empty line follows the key.
    EXPECT_EQ(texto_archivo_clave("abc", "aviso"),
              "CLAVE MAESTRA DE RECUPERACIÓN" + salto + QString(32, '-') + salto + "abc" + salto + salto +
                  "aviso" + salto + "Guárdela en un lugar seguro." + salto);
}

}  // namespace

namespace {

// The file dialog's kinds come in Spanish too, though Qt's catalogue files them under another context.
TEST(Traducciones, LasClasesDeArchivoDelDialogoEnCastellano) {
    ASSERT_TRUE(cargar_traducciones());
    // translate gives back the source text when it finds no translation, so an entry under the
    // wrong context would show up here as "Folder".
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"), QStringLiteral("Carpeta"));
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Drive"), QStringLiteral("Unidad"));
}

// One case for variables_idioma: the environment and installed locales go in, the variables to
// change come out. The name also becomes part of the test's name, so it has to be unique and made
// of letters, digits and underscores.
struct CasoIdioma {
    const char* nombre;
    std::vector<std::pair<const char*, const char*>> entorno;
    std::vector<std::pair<const char*, const char*>> instalados;  // locale and its codeset
    std::vector<std::pair<const char*, const char*>> cambios;     // "" unsets
};
// Found by GoogleTest through the argument's type; without it, a failing case would be printed as
// raw bytes.
void PrintTo(const CasoIdioma& c, std::ostream* salida) { *salida << c.nombre; }

class IdiomaDelEntorno : public ::testing::TestWithParam<CasoIdioma> {};

// The installed locales come from a map and not from the computer, so the cases give the same
// result on any system.
TEST_P(IdiomaDelEntorno, SoloNombraLocalesQueExisten) {
    QProcessEnvironment entorno;
    for (const auto& [v, valor] : GetParam().entorno) entorno.insert(QString::fromLatin1(v), QString::fromLatin1(valor));
    // Every system has these.
    std::map<QByteArray, QByteArray> instalados = {{"C", "ANSI_X3.4-1968"}, {"POSIX", "ANSI_X3.4-1968"}};
    for (const auto& [nombre, juego] : GetParam().instalados) instalados[nombre] = juego;
    // No value means that the locale does not exist, which differs from one that exists with an
    // unsuitable codeset, as in the latin1 case.
    const auto juego = [&](const QByteArray& nombre) -> std::optional<QByteArray> {
        const auto hallado = instalados.find(nombre);
        if (hallado == instalados.end()) return std::nullopt;
        return hallado->second;
    };
    QList<QPair<QByteArray, QByteArray>> esperados;
    for (const auto& [v, valor] : GetParam().cambios) esperados.append(qMakePair(QByteArray(v), QByteArray(valor)));
    // Lists are compared in order, so the sequence of changes counts. In lc_all_c, LC_ALL would
    // override a Spanish LC_TIME, so it is unset first and its "C" is handed to the categories it
    // was covering. LC_NUMERIC is not listed: it keeps the C.UTF-8 it already had.
    EXPECT_EQ(variables_idioma(entorno, juego), esperados);
}

const std::pair<const char*, const char*> C_UTF8{"C.UTF-8", "UTF-8"};
const std::pair<const char*, const char*> INGLES{"en_US.UTF-8", "UTF-8"};
const std::pair<const char*, const char*> ESPANA{"es_ES.UTF-8", "UTF-8"};

// A locale that exists and suits is left alone: "castellano" expects no changes. One that does not
// exist is unset or replaced: in idioma_que_falta LANG goes and LC_CTYPE becomes C.UTF-8. Dates
// become Spanish only if a Spanish locale is installed, and with es_MX and es_PE to choose from
// the expected one is es_PE. In latin1 only the character type changes, to the same language in
// UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Entornos, IdiomaDelEntorno,
    ::testing::Values(
        CasoIdioma{"castellano", {{"LANG", "es_PE.UTF-8"}}, {C_UTF8, {"es_PE.UTF-8", "UTF-8"}}, {}},
        CasoIdioma{"fechas_en_castellano",
                   {{"LANG", "en_US.UTF-8"}, {"LC_TIME", "es_CL.UTF-8"}},
                   {C_UTF8, INGLES, {"es_CL.UTF-8", "UTF-8"}},
                   {}},
        CasoIdioma{
            "ingles", {{"LANG", "en_US.UTF-8"}}, {C_UTF8, INGLES, ESPANA}, {{"LC_TIME", "es_ES.UTF-8"}}},
        // The minimal system: nothing Spanish to name, so nothing named.
        CasoIdioma{"ingles_sin_castellano_instalado", {{"LANG", "C.UTF-8"}}, {C_UTF8}, {}},
        CasoIdioma{"otro_castellano_instalado",
                   {{"LANG", "en_US.UTF-8"}},
                   {C_UTF8, INGLES, {"es_MX.UTF-8", "UTF-8"}, {"es_PE.UTF-8", "UTF-8"}},
                   {{"LC_TIME", "es_PE.UTF-8"}}},
        CasoIdioma{
            "idioma_que_falta", {{"LANG", "es_ES.UTF-8"}}, {C_UTF8}, {{"LC_CTYPE", "C.UTF-8"}, {"LANG", ""}}},
        CasoIdioma{"lc_all_que_falta",
                   {{"LC_ALL", "es_ES.UTF-8"}, {"LANG", "en_US.UTF-8"}, {"LC_TIME", "fr_FR.UTF-8"}},
                   {C_UTF8, INGLES, {"es_PE.UTF-8", "UTF-8"}},
                   {{"LC_ALL", ""}, {"LC_TIME", "es_PE.UTF-8"}}},
        CasoIdioma{"sin_nada", {}, {C_UTF8, ESPANA}, {{"LC_CTYPE", "C.UTF-8"}, {"LC_TIME", "es_ES.UTF-8"}}},
        CasoIdioma{"sin_nada_ni_utf8", {}, {}, {}},
        CasoIdioma{"latin1",
                   {{"LANG", "es_PE.ISO-8859-1"}},
                   {C_UTF8, {"es_PE.ISO-8859-1", "ISO-8859-1"}, {"es_PE.UTF-8", "UTF-8"}},
                   {{"LC_CTYPE", "es_PE.UTF-8"}}},
        CasoIdioma{"lc_all_c",
                   {{"LC_ALL", "C"}, {"LC_NUMERIC", "C.UTF-8"}},
                   {C_UTF8, ESPANA},
                   {{"LC_ALL", ""},
                    {"LC_CTYPE", "C.UTF-8"},
                    {"LC_TIME", "es_ES.UTF-8"},
                    {"LC_COLLATE", "C"},
                    {"LC_MONETARY", "C"},
                    {"LC_MESSAGES", "C"},
                    {"LC_PAPER", "C"},
                    {"LC_NAME", "C"},
                    {"LC_ADDRESS", "C"},
                    {"LC_TELEPHONE", "C"},
                    {"LC_MEASUREMENT", "C"},
                    {"LC_IDENTIFICATION", "C"}}}),
    [](const ::testing::TestParamInfo<CasoIdioma>& info) { return std::string(info.param.nombre); });

#ifndef _WIN32
// What the child expects of its own locale, from the parent: the locale its dates take, or "-".
const char* const FECHAS_ESPERADAS = "QUENTARO_FECHAS_ESPERADAS";
// Used both to clear the child's environment and to check it afterwards. A variable left out of
// this list would reach the child from whoever runs the tests.
const char* const VARIABLES_IDIOMA[] = {
    "LC_ALL",       "LC_CTYPE",       "LC_NUMERIC",        "LC_TIME", "LC_COLLATE",
    "LC_MONETARY",  "LC_MESSAGES",    "LC_PAPER",          "LC_NAME", "LC_ADDRESS",
    "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION", "LANG"};

// Run by IdiomaDelProceso in a child process, in the environment of one of its cases.
TEST(IdiomaHijo, DISABLED_LocaleSanoYHeredable) {
    // The DISABLED_ prefix keeps this test out of ordinary runs. Started by hand without the
    // parent's variable it has nothing to compare with, so it fails instead of passing empty.
    if (!qEnvironmentVariableIsSet(FECHAS_ESPERADAS)) GTEST_FAIL() << "se ejecuta solo como proceso hijo";
    // The application object has already set a locale of its own: start over from nothing.
    std::setlocale(LC_ALL, "C");
    preparar_idioma();
    // Asks the C library for the codeset in force, which shows that the locale was really set and
    // not just named in a variable.
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8") << std::setlocale(LC_ALL, nullptr);
    const QByteArray fechas = qgetenv(FECHAS_ESPERADAS);
    // "-" means that no Spanish locale is available to this child, so any date locale will do as
    // long as it is not Spanish.
    if (fechas != "-") {
        EXPECT_STREQ(std::setlocale(LC_TIME, nullptr), fechas.constData());
    }
    else
        EXPECT_FALSE(QByteArray(std::setlocale(LC_TIME, nullptr)).startsWith("es"))
            << std::setlocale(LC_TIME, nullptr);
    for (const char* variable : VARIABLES_IDIOMA) {
        const QByteArray nombre = qgetenv(variable);
        // qgetenv gives an empty value both for an unset variable and for an empty one; neither
        // names a locale, so both are passed over.
        if (!nombre.isEmpty()) {
            EXPECT_TRUE(juego_caracteres_locale(nombre)) << variable << "=" << nombre.constData();
        }
    }
    // A program started from here finds every locale it is told of.
    QProcess hijo;
    // With no environment of its own, this process inherits the child's, including what
    // preparar_idioma changed in it. The locale program complains on its error output about a
    // locale it cannot load, so that output has to be empty.
    hijo.start(QStringLiteral("locale"), {});
    ASSERT_TRUE(hijo.waitForFinished(10000));
    EXPECT_EQ(hijo.exitCode(), 0);
    EXPECT_EQ(hijo.readAllStandardError().toStdString(), "");
}

struct CasoProceso {
    const char* nombre;
    std::vector<std::pair<const char*, const char*>> entorno;
    bool con_castellano;  // es_PE.UTF-8 installed beside C.UTF-8
    const char* fechas;   // the locale of the dates, or "-"
};
void PrintTo(const CasoProceso& c, std::ostream* salida) { *salida << c.nombre; }

class IdiomaDelProceso : public ::testing::TestWithParam<CasoProceso> {};

// A system with only the C locales (plus es_PE, where the case says), made with LOCPATH: the C
// library then reads no other locale, whatever this computer has installed.
TEST_P(IdiomaDelProceso, CaracteresUtf8YNingunLocaleQueFalte) {
    const CasoProceso& caso = GetParam();
    // The folder's spelling varies between systems. The link made below keeps whichever name was
    // found, since the C library looks the locale up by it.
    QString c_utf8;
    for (const char* nombre : {"C.utf8", "C.UTF-8"})
        if (QFileInfo(QStringLiteral("/usr/lib/locale/") + nombre).isDir())
            c_utf8 = QStringLiteral("/usr/lib/locale/") + nombre;
    if (c_utf8.isEmpty()) GTEST_SKIP() << "sin /usr/lib/locale/C.utf8";
    QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    ASSERT_TRUE(QFile::link(c_utf8, QDir(locales.path()).filePath(QFileInfo(c_utf8).fileName())));
    if (caso.con_castellano) {
        QProcess localedef;
        // The output name is a full path, so localedef writes the compiled locale into the
        // temporary folder and not among the system's.
        localedef.start(
            QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("es_PE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
             QDir(locales.path()).filePath(QStringLiteral("es_PE.UTF-8"))});
        // Covers a program that cannot be started, one that takes too long and one that fails. The
        // case is then skipped, because it says nothing about the code under test.
        if (!localedef.waitForFinished(60000) || localedef.exitStatus() != QProcess::NormalExit ||
            localedef.exitCode() != 0)
            GTEST_SKIP() << "localedef no pudo hacer es_PE.UTF-8";
    }
    // Starts from the real environment, which the child needs to find programs and libraries, and
    // removes the language variables before adding the case's, so that only those are present.
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    for (const char* variable : VARIABLES_IDIOMA) entorno.remove(QString::fromLatin1(variable));
    for (const auto& [variable, valor] : caso.entorno)
        entorno.insert(QString::fromLatin1(variable), QString::fromLatin1(valor));
    entorno.insert(QStringLiteral("LOCPATH"), locales.path());
    entorno.insert(QString::fromLatin1(FECHAS_ESPERADAS), QString::fromLatin1(caso.fechas));
    QProcess hijo;
    hijo.setProcessEnvironment(entorno);
    // Joins error output to normal output, so a failure here shows all that the child printed.
    hijo.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same executable again, limited to the child test; the first option is needed
    // because that test is marked as disabled.
    hijo.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                         QStringLiteral("--gtest_filter=IdiomaHijo.*")});
    ASSERT_TRUE(hijo.waitForFinished(60000));
    const std::string salida = QString::fromUtf8(hijo.readAll()).toStdString();
    EXPECT_EQ(hijo.exitCode(), 0) << salida;
    // The exit code is also 0 when the filter matches no test, so the summary must say that
    // exactly one ran and passed.
    EXPECT_NE(salida.find("[  PASSED  ] 1 test."), std::string::npos) << salida;
}

// Only the C locale is linked into the child's folder, so even en_US.UTF-8 counts as not installed
// here. In the last case LC_ALL=C has to give way, or it would override the es_PE.UTF-8 expected
// for dates.
INSTANTIATE_TEST_SUITE_P(
    Sistemas, IdiomaDelProceso,
    ::testing::Values(CasoProceso{"ingles_sin_castellano", {{"LANG", "C.UTF-8"}}, false, "-"},
                      CasoProceso{"idioma_que_falta", {{"LANG", "es_ES.UTF-8"}}, false, "-"},
                      CasoProceso{"lc_all_y_lang_que_faltan",
                                  {{"LC_ALL", "es_ES.UTF-8"}, {"LANG", "en_US.UTF-8"}},
                                  false,
                                  "-"},
                      CasoProceso{"sin_idioma", {}, false, "-"},
                      CasoProceso{"ingles_con_castellano", {{"LANG", "C.UTF-8"}}, true, "es_PE.UTF-8"},
                      CasoProceso{"lc_all_c_con_castellano", {{"LC_ALL", "C"}}, true, "es_PE.UTF-8"}),
    [](const ::testing::TestParamInfo<CasoProceso>& info) { return std::string(info.param.nombre); });
#endif

}  // namespace
