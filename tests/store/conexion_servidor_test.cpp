// The file that points a till at a server: what it may say, what it must not, and the libpq
// connection string made from it.
#include "store/conexion_servidor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "store/almacen.h"
#include "store/errores.h"
#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#include <QProcess>

#include "apoyo/servidor_pg.h"
#include "sales/venta.h"
#include "store/registro_operaciones.h"
#include "store/configuracion.h"
#include "store/database.h"
#include "store/esquema.h"
#endif

namespace {

// One row of the table below: the file's bytes and what must come of them. Each row fills either
// cadena or error, and an empty error marks a file that must be accepted.
struct CasoArchivo {
    // Becomes part of the test's name, so it must be unique and hold only ASCII letters, digits
    // and underscores, which is why the password case is spelled without its ñ.
    const char* nombre;
    // Bytes instead of text, so that a case can carry a byte order mark and Windows line ends
    // exactly as an editor would save them.
    QByteArray contenido;
    std::string cadena;  // empty when the file is refused
    QString error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// without it a failing case would be printed as raw bytes.
void PrintTo(const CasoArchivo& caso, std::ostream* os) { *os << caso.nombre; }

class ArchivoServidor : public ::testing::TestWithParam<CasoArchivo> {};

// Both directions are covered. A file accepted by mistake fails twice, on its non-empty error and
// on the string, while one refused by mistake has its message compared with an empty text. An
// exception of another type is not caught here and fails the test by itself.
TEST_P(ArchivoServidor, CadenaDeConexionOAvisoConSuLinea) {
    const CasoArchivo& caso = GetParam();
    try {
        const std::string cadena = interpretar_configuracion_servidor(caso.contenido).cadena_conexion();
        EXPECT_TRUE(caso.error.isEmpty()) << "aceptado: " << cadena;
        EXPECT_EQ(cadena, caso.cadena);
    } catch (const ErrorConfiguracionServidor& e) {
        EXPECT_EQ(QString::fromStdString(e.what()).toStdString(), caso.error.toStdString());
    }
}

// The ending expected when the file sets no connect_timeout. The case that sets it to 3 cannot use
// this constant and writes its ending out in full.
const std::string COLA = " connect_timeout='10' application_name='Quentaro'";

// The accepted cases fix the normalising rules: a leading byte order mark, CRLF, capitals in a
// key, spaces around the value and a trailing # comment all disappear, and sslmode becomes prefer
// when not given. Values are quoted for libpq, where a quote or a backslash inside needs a
// backslash before it, so C:\certs comes out as C:\\certs. Refusals name the line at fault,
// counted from 1; only a missing key, which has no line of its own, is reported without one.
INSTANTIATE_TEST_SUITE_P(
    Casos, ArchivoServidor,
    ::testing::Values(
        CasoArchivo{"servicio", "service = tienda\n", "service='tienda' sslmode='prefer'" + COLA, {}},
        CasoArchivo{
            "servidor_completo",
            "\xEF\xBB\xBF# caja del mostrador\r\nHost = 192.168.1.10\r\nport=5433\r\ndbname = tienda  "
            "# la de la tienda\r\nuser = caja1\r\nsslmode = verify-full\r\nsslrootcert = "
            "C:\\certs\\raiz.crt\r\n",
            "host='192.168.1.10' port='5433' dbname='tienda' user='caja1' sslmode='verify-full' "
            "sslrootcert='C:\\\\certs\\\\raiz.crt'" +
                COLA,
            {}},
        CasoArchivo{"comillas_en_valor",
                    "host = srv\ndbname = la ' base\nconnect_timeout = 3\n",
                    "host='srv' dbname='la \\' base' sslmode='prefer' connect_timeout='3' "
                    "application_name='Quentaro'",
                    {}},
        CasoArchivo{
            "contrasena", "host = srv\ndbname = t\npassword = secreta\n", "",
            "quentaro-servidor.conf, línea 3: la contraseña no se escribe en este archivo: va en el archivo "
            "de contraseñas de PostgreSQL (pgpass)."},
        CasoArchivo{"clave_desconocida", "host = srv\nbase = t\n", "",
                    "quentaro-servidor.conf, línea 2: clave desconocida «base»."},
        CasoArchivo{"sin_igual", "host srv\n", "",
                    "quentaro-servidor.conf, línea 1: falta «=» entre la clave y el valor."},
        CasoArchivo{"repetida", "host = a\nhost = b\n", "",
                    "quentaro-servidor.conf, línea 2: la clave «host» aparece dos veces."},
        CasoArchivo{"puerto_malo", "host = a\ndbname = t\nport = 70000\n", "",
                    "quentaro-servidor.conf, línea 3: el puerto debe ser un número de 1 a 65535."},
        CasoArchivo{
            "sslmode_malo", "host = a\ndbname = t\nsslmode = siempre\n", "",
            "quentaro-servidor.conf, línea 3: sslmode debe ser uno de: disable, allow, prefer, require, "
            "verify-ca, verify-full."},
        CasoArchivo{"vacio", "# nada\n\n", "",
                    "quentaro-servidor.conf: indique «service», o «host» y «dbname»."},
        CasoArchivo{"sin_base", "host = srv\nuser = caja\n", "",
                    "quentaro-servidor.conf: indique «service», o «host» y «dbname»."}),
    [](const ::testing::TestParamInfo<CasoArchivo>& info) { return std::string(info.param.nombre); });

TEST(ArchivoServidorEnCarpeta, SinArchivoSeSigueConVentasDb) {
    QTemporaryDir carpeta;
    // A missing file is an ordinary answer, given as an empty optional and not as an exception.
    EXPECT_FALSE(leer_configuracion_servidor(carpeta.path()).has_value());
    QFile archivo(QDir(carpeta.path()).filePath(ARCHIVO_SERVIDOR));
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    archivo.write("service = tienda\n");
    // QFile buffers its writes, so without closing it first the read below could find an empty
    // file.
    archivo.close();
    const auto leida = leer_configuracion_servidor(carpeta.path());
    ASSERT_TRUE(leida.has_value());
    EXPECT_EQ(leida->servicio, "tienda");
}

#ifdef QUENTARO_PRUEBAS_POSTGRESQL
// The string reaches the test server; a file that demands TLS is refused by a server without it.
TEST(ArchivoServidorEnCarpeta, ConectaConElServidorYExigeTlsSiLoPide) {
    try {
        ServidorPg& servidor = ServidorPg::compartido();
        const std::string base = servidor.base_nueva();
        // No sslmode here, so the string gets prefer, with which libpq falls back to a plain
        // connection when the server has no TLS. The text ends in a line break so that the
        // stricter setting can be appended as a line of its own.
        const QByteArray comun = QStringLiteral("host = 127.0.0.1\nport = %1\ndbname = %2\nuser = quentaro\n")
                                     .arg(servidor.puerto())
                                     .arg(QString::fromStdString(base))
                                     .toUtf8();
        Conexion db = conectar_postgresql(interpretar_configuracion_servidor(comun).cadena_conexion());
        EXPECT_EQ(db.entero(Sql("SELECT 1 + 1")), 2);
        try {
            conectar_postgresql(
                interpretar_configuracion_servidor(comun + "sslmode = require\n").cadena_conexion());
            ADD_FAILURE() << "conectó sin TLS";
        } catch (const ErrorPostgres& e) {
            // Two texts are checked: the one meant for the user must open with the program's own
            // sentence, and the exception's must still carry libpq's reason, which mentions SSL.
            EXPECT_TRUE(texto_error(e).startsWith("No se pudo conectar con el servidor: "))
                << e.what();
            EXPECT_NE(std::string(e.what()).find("SSL"), std::string::npos) << e.what();
        }
    } catch (const std::runtime_error& e) {
        FAIL() << e.what();
    }
}

#ifndef _WIN32
// The set-up script on an existing server: the database, its tables, and a role for the tills that
// may sell but not change or drop the tables; run again, it keeps the shop's data.
TEST(PreparacionDelServidor, ElScriptCreaLaBaseYUnRolQueSoloTocaFilas) {
    ServidorPg& servidor = ServidorPg::compartido();
    const QString cadena = QString::fromStdString(servidor.conexion());
    // Picks one value out of the space-separated key=value string, so it works only while no value
    // contains a space. Everything after the first equals sign is kept, so host=a=b would give
    // a=b; a key that is not there gives an empty text.
    const auto valor = [&cadena](const QString& clave) {
        for (const QString& par : cadena.split(' '))
            if (par.startsWith(clave + '=')) return par.section('=', 1);
        return QString();
    };
    // Runs the script as a technician would and returns its exit code with what it wrote to
    // standard error. The server is passed in libpq's environment variables, and the password goes
    // through standard input.
    const auto preparar = [&](const QStringList& argumentos, const QByteArray& entrada) {
        QProcess script;
        // Starts from the test's own environment because the script still needs PATH and the rest
        // to find its tools.
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.insert("PGHOST", valor("host"));
        entorno.insert("PGPORT", valor("port"));
        entorno.insert("PGUSER", valor("user"));
        script.setProcessEnvironment(entorno);
        script.start("bash", QStringList{QStringLiteral(QUENTARO_RAIZ_FUENTES "/scripts/servidor-preparar")} +
                                 argumentos);
        script.write(entrada);
        // Sends end of input, so a script that reads to the end does not wait until the timeout.
        script.closeWriteChannel();
        EXPECT_TRUE(script.waitForFinished(120000));
        return std::make_pair(script.exitCode(), QString::fromUtf8(script.readAllStandardError()));
    };
    const QStringList argumentos{"--base", "tienda_script", "--rol", "cajas_script", "--clave-por-entrada"};
    // The quotes and the final backslash are there on purpose: careless quoting in the shell or in
    // SQL would break on them.
    const auto [codigo, errores] = preparar(argumentos, "una clave 'con' comillas\\\n");
    ASSERT_EQ(codigo, 0) << errores.toStdString();

    // The test cluster trusts local connections: the role's rights are what is checked here.
    const std::string como_caja = "host=" + valor("host").toStdString() + " port=" + valor("port").toStdString() +
                                  " user=cajas_script dbname=tienda_script";
    {
        Conexion db = conectar_postgresql(como_caja);
        // Runs with the tills' role, so it must succeed on a prepared database without needing any
        // right to create tables.
        preparar_esquema_servidor(db);
        db.ejecutar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ('Arroz', 2.5, 10)"));
        const Carrito carrito{item_carrito("Arroz", 2.5, 3)};
        EXPECT_EQ(registrar_venta(db, carrito, TipoComprobante::Boleta, "caja1", "2026-03-14").numero,
                  "B001-00000001");
        for (const char* prohibida : {"CREATE TABLE otra (a INT)", "DROP TABLE ventas",
                                      "ALTER TABLE productos ADD COLUMN x INT", "TRUNCATE ventas"}) {
            SCOPED_TRACE(prohibida);
            try {
                db.ejecutar(Sql(prohibida));
                ADD_FAILURE() << "the tills' role was allowed to";
            } catch (const ErrorPostgres& e) {
                // SQLSTATE 42501 is insufficient privilege. Checking the code keeps a statement
                // that fails for another reason, such as a misspelt table, from passing as a
                // refusal.
                EXPECT_EQ(e.estado(), "42501") << e.what();
            }
        }
    }
    Conexion admin = conectar_postgresql(servidor.conexion("tienda_script"));
    // Needs the administrator's connection, since pg_authid is closed to ordinary roles. The
    // pattern proves that the password was stored as a SCRAM verifier and not as an MD5 hash.
    EXPECT_EQ(admin.entero(Sql("SELECT COUNT(*) FROM pg_authid WHERE rolname = 'cajas_script' AND "
                               "rolpassword LIKE 'SCRAM-SHA-256$%'")),
              1);
    {
        // The schema's version is read, never changed, by the tills; the logo's picture they share.
        Conexion db = conectar_postgresql(como_caja);
        EXPECT_EQ(db.entero(Sql("SELECT version FROM version_esquema")), esquema::VERSION_ESQUEMA);
        for (const char* prohibida : {"UPDATE version_esquema SET version = 1", "DELETE FROM version_esquema",
                                      "INSERT INTO version_esquema VALUES (99)"}) {
            SCOPED_TRACE(prohibida);
            try {
                db.ejecutar(Sql(prohibida));
                ADD_FAILURE() << "the tills' role was allowed to";
            } catch (const ErrorPostgres& e) {
                EXPECT_EQ(e.estado(), "42501") << e.what();
            }
        }
        // The operations log only grows: the tills add and read rows, never change or remove them,
        // and the sale line deleted above left its row.
        registrar_venta(db, {item_carrito("Arroz", 2.5, 1)}, TipoComprobante::Ninguno, "caja1", "2026-03-14");
        // Relies on ids running from 1 in the new database: the first sale's only line is 1 and
        // the sale just above is 2. Removing it leaves one line, the count expected after the
        // script's second run.
        EXPECT_TRUE(eliminar_venta_por_id(db, 2, "caja1"));
        {
            Transaccion registro(db);
            registrar_operacion(db, {accion::LOGIN_FALLIDO, "nadie"});
            registro.confirmar();
        }
        // One row from the deletion and one from the failed login; the sales add none.
        EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM registro_operaciones")), 2);
        for (const char* prohibida : {"UPDATE registro_operaciones SET usuario = 'otro'",
                                      "DELETE FROM registro_operaciones", "TRUNCATE registro_operaciones"}) {
            SCOPED_TRACE(prohibida);
            try {
                db.ejecutar(Sql(prohibida));
                ADD_FAILURE() << "the tills' role was allowed to";
            } catch (const ErrorPostgres& e) {
                EXPECT_EQ(e.estado(), "42501") << e.what();
            }
        }
        Transaccion escritura(db);
        EXPECT_TRUE(guardar_logo_en_servidor(db, "logo.png", "png"));
        escritura.confirmar();
        // Has to be an assertion that stops the test, because the next line dereferences the
        // result.
        ASSERT_TRUE(logo_guardado(db));
        EXPECT_EQ(logo_guardado(db)->ruta, "logo.png");
    }
    // The tills' role holds no right to change the log at all, apart from the trigger below.
    EXPECT_EQ(admin.entero(Sql("SELECT COUNT(*) FROM (VALUES ('UPDATE'), ('DELETE'), ('TRUNCATE')) AS p (privilegio) "
                               "WHERE has_table_privilege('cajas_script', 'registro_operaciones', privilegio)")),
              0);
    // The counterpart of the zero above, which a role with no rights whatsoever would also
    // satisfy.
    EXPECT_EQ(admin.entero(Sql("SELECT COUNT(*) FROM (VALUES ('INSERT'), ('SELECT')) AS p (privilegio) "
                               "WHERE has_table_privilege('cajas_script', 'registro_operaciones', privilegio)")),
              2);
    // Not even the tables' owner rewrites the log: the trigger stands whatever the rights.
    for (const char* prohibida : {"UPDATE registro_operaciones SET usuario = 'otro'", "DELETE FROM registro_operaciones"}) {
        SCOPED_TRACE(prohibida);
        try {
            admin.ejecutar(Sql(prohibida));
            ADD_FAILURE() << "the owner rewrote the log";
        } catch (const ErrorPostgres& e) {
            EXPECT_EQ(e.estado(), "42501") << e.what();
            // The trigger reports the same state as a missing right, so only the message shows
            // which of the two stopped the statement.
            EXPECT_NE(std::string(e.what()).find("no se puede modificar ni borrar"), std::string::npos) << e.what();
        }
    }
    // A database the previous version prepared: the tills keep working on it without the logo's
    // table, which they may not create, nor record a newer version.
    admin.ejecutar(Sql("DROP TABLE logo_negocio"));
    admin.ejecutar(Sql(("UPDATE version_esquema SET version = " + std::to_string(esquema::VERSION_ESQUEMA - 1)).c_str()));
    {
        Conexion db = conectar_postgresql(como_caja);
        EXPECT_NO_THROW(preparar_esquema_servidor(db));
        EXPECT_EQ(db.entero(Sql("SELECT version FROM version_esquema")), esquema::VERSION_ESQUEMA - 1);
        EXPECT_FALSE(logo_guardado(db));
        Transaccion escritura(db);
        // The missing table has to be reported by the return value alone. In PostgreSQL a failed
        // statement aborts its transaction and every later one is refused until a rollback, so an
        // error left behind here would make the update below fail.
        EXPECT_FALSE(guardar_logo_en_servidor(db, "logo.png", "png"));
        // The rest of the transaction goes on.
        db.ejecutar(Sql("UPDATE configuracion SET telefono = '555' WHERE id = 1"));
        escritura.confirmar();
        // Read after the commit, to show that the change was really kept and not just accepted.
        EXPECT_EQ(db.entero(Sql("SELECT count(*) FROM configuracion WHERE telefono = '555'")), 1);
    }
    // Its owner's next start adds the table, and the tills get their rights on it.
    preparar_esquema_servidor(admin);
    {
        Conexion db = conectar_postgresql(como_caja);
        Transaccion escritura(db);
        EXPECT_TRUE(guardar_logo_en_servidor(db, "logo.png", "png"));
        escritura.confirmar();
        EXPECT_TRUE(logo_guardado(db));
    }
    // A table the program needs is missing: the till says what to run instead of failing on its own.
    admin.ejecutar(Sql("ALTER TABLE codigos_barras RENAME TO codigos_apartados"));
    // A rename keeps the table's rows and rights, so the table is missing for the program and can
    // still be restored whole afterwards.
    admin.ejecutar(Sql(("UPDATE version_esquema SET version = " + std::to_string(esquema::VERSION_ESQUEMA - 1)).c_str()));
    {
        Conexion db = conectar_postgresql(como_caja);
        try {
            preparar_esquema_servidor(db);
            ADD_FAILURE() << "started without codigos_barras";
        } catch (const ErrorEsquemaIncompleto& e) {
            EXPECT_NE(std::string(e.what()).find("debe ejecutar de nuevo scripts/servidor-preparar"), std::string::npos)
                << e.what();
        }
    }
    // Only the name is restored. The version stays one behind, so the script's second run meets an
    // older schema that already holds data.
    admin.ejecutar(Sql("ALTER TABLE codigos_apartados RENAME TO codigos_barras"));

    // Same database and role with another password: running it again must succeed, and the one
    // sale line left must still be there.
    EXPECT_EQ(preparar(argumentos, "otra clave larga\n").first, 0);
    EXPECT_EQ(admin.entero(Sql("SELECT COUNT(*) FROM ventas")), 1);
    // Differs from the accepted run only in its password, so the exit code 1 comes from its being
    // too short.
    EXPECT_EQ(preparar(argumentos, "corta\n").first, 1);
    // The base name would carry a second statement if it were pasted into SQL; these arguments
    // must end with 2, apart from the 1 of a refused password.
    EXPECT_EQ(preparar({"--base", "tienda; DROP", "--clave-por-entrada"}, "una clave larga\n").first, 2);
}
#endif
#endif

}  // namespace
