#include "store/intentos_login.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSysInfo>

#include "apoyo/motores.h"
#include "sales/caja_sesion.h"
#include "store/contrasenas.h"
#include "store/database.h"

namespace {

using Estado = ResultadoLogin::Estado;

const char* nombre_estado(Estado estado) {
    switch (estado) {
        case Estado::Aceptado: return "Aceptado";
        case Estado::Rechazado: return "Rechazado";
        case Estado::Esperar: return "Esperar";
    }
    return "?";
}

// "Aceptado", "Rechazado" or "Esperar 5": one text to compare and to read in a failure.
std::string describir(const ResultadoLogin& r) {
    return r.estado == Estado::Esperar ? "Esperar " + std::to_string(r.segundos) : nombre_estado(r.estado);
}

class IntentosLogin : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        alta("ana", hash_contrasena("clave-ana"));
        alta("beto", hash_contrasena_argon2id("clave-beto"));
    }
    void TearDown() override {
        usar_caja(QString());
        PruebaMotor::TearDown();
    }
    void alta(const QString& usuario, const QString& guardado) {
        Conexion db = conectar();
        Sentencia s = db.preparar(Sql("INSERT INTO usuarios (usuario, contrasena, rol) VALUES ($1, $2, 'Cajero')"));
        s.enlazar(1, usuario).enlazar(2, guardado).ejecutar();
    }
    std::string intentar(const QString& usuario, const QString& contrasena) {
        Conexion db = conectar();
        return describir(comprobar_login(db, usuario, contrasena));
    }
    QString guardado(const QString& usuario) {
        Conexion db = conectar();
        Sentencia s = db.preparar(Sql("SELECT contrasena FROM usuarios WHERE usuario = $1"));
        s.enlazar(1, usuario);
        return s.paso() ? s.qtexto(0) : QString();
    }
    void avanzar(int segundos) { sistema_falso.reloj = sistema_falso.reloj.addSecs(segundos); }
};

// ---- the stored form: an older SHA-256 becomes Argon2id at its first good login ----

TEST_P(IntentosLogin, UnHashSha256EntraUnaVezYQuedaEnArgon2id) {
    const QString antiguo = guardado("ana");
    ASSERT_TRUE(es_hash_sha256(antiguo));

    EXPECT_EQ(intentar("ana", "clave-ANA"), "Rechazado");
    EXPECT_EQ(guardado("ana"), antiguo) << "a wrong password must not touch the stored hash";

    EXPECT_EQ(intentar("ana", "clave-ana"), "Aceptado");
    const QString nuevo = guardado("ana");
    EXPECT_TRUE(es_argon2id_de(nuevo, "clave-ana"));

    // From now on the Argon2id string is what is checked; it is kept as it is.
    EXPECT_EQ(intentar("ana", "clave-ana"), "Aceptado");
    EXPECT_EQ(guardado("ana"), nuevo);
    EXPECT_EQ(intentar("ana", "clave-ANA"), "Rechazado");
    EXPECT_EQ(guardado("ana"), nuevo);
    EXPECT_EQ(intentar("beto", "clave-beto"), "Aceptado");
}

// A hash of another cost than today's (a stronger or cheaper setting of an earlier version) is
// written again at the next good login, as a SHA-256 is.
TEST_P(IntentosLogin, UnArgon2idDeOtroCosteSeRehaceAlEntrar) {
    establecer_coste_argon2id_para_pruebas(CosteArgon2id{2, std::size_t{16} * 1024});
    const QString otro = hash_contrasena_argon2id("clave-carla");
    establecer_coste_argon2id_para_pruebas(COSTE_ARGON2ID_PRUEBAS);
    alta("carla", otro);
    ASSERT_TRUE(hash_por_renovar(otro));

    EXPECT_EQ(intentar("carla", "clave-carla"), "Aceptado");
    EXPECT_NE(guardado("carla"), otro);
    EXPECT_TRUE(es_argon2id_de(guardado("carla"), "clave-carla"));
    EXPECT_FALSE(hash_por_renovar(guardado("carla")));
}

// ---- the wait ----

struct Paso {
    int avance_s;  // the clock moves this far first (negative: a till whose clock runs behind)
    const char* usuario;
    bool contrasena_buena;
    const char* esperado;
};

struct CasoEspera {
    const char* nombre;
    std::vector<Paso> pasos;
};

const Paso FALLO{0, "beto", false, "Rechazado"};

// Five failures of beto, then the steps.
std::vector<Paso> tras_cinco(const std::vector<Paso>& pasos) {
    std::vector<Paso> todos(5, FALLO);
    todos.insert(todos.end(), pasos.begin(), pasos.end());
    return todos;
}

const std::vector<CasoEspera> CASOS_ESPERA = {
    {"cuatro_fallos_no_esperan", {FALLO, FALLO, FALLO, FALLO, {0, "beto", true, "Aceptado"}}},
    // While it waits the password is not even looked at.
    {"el_quinto_fallo_hace_esperar_aun_con_la_contrasena_buena",
     tras_cinco({{0, "beto", true, "Esperar 5"}, {3, "beto", false, "Esperar 2"}, {2, "beto", true, "Aceptado"}})},
    {"la_espera_se_dobla_hasta_cinco_minutos",
     tras_cinco({{5, "beto", false, "Rechazado"},
                 {0, "beto", false, "Esperar 10"},
                 {10, "beto", false, "Rechazado"},
                 {19, "beto", false, "Esperar 1"},
                 {1, "beto", false, "Rechazado"},
                 {40, "beto", false, "Rechazado"},
                 {80, "beto", false, "Rechazado"},
                 {160, "beto", false, "Rechazado"},
                 {0, "beto", false, "Esperar 300"},
                 {300, "beto", false, "Rechazado"},
                 {0, "beto", true, "Esperar 300"}})},
    {"un_exito_borra_la_cuenta",
     tras_cinco({{5, "beto", true, "Aceptado"}, FALLO, FALLO, FALLO, FALLO, {0, "beto", true, "Aceptado"}})},
    {"otro_nombre_no_espera",
     tras_cinco({{0, "ana", false, "Rechazado"}, {0, "ana", true, "Aceptado"}, {0, "beto", true, "Esperar 5"}})},
    // Otherwise the answer would tell which names exist.
    {"un_nombre_que_no_existe_tambien_espera",
     {{0, "nadie", false, "Rechazado"},
      {0, "nadie", false, "Rechazado"},
      {0, "nadie", false, "Rechazado"},
      {0, "nadie", false, "Rechazado"},
      {0, "nadie", false, "Rechazado"},
      {0, "nadie", false, "Esperar 5"}}},
    {"un_dia_despues_se_cuenta_de_nuevo",
     tras_cinco({{5, "beto", false, "Rechazado"},
                 {24 * 3600, "beto", false, "Rechazado"},
                 FALLO,
                 FALLO,
                 FALLO,
                 {0, "beto", false, "Rechazado"},
                 {0, "beto", true, "Esperar 5"}})},
    {"una_caja_con_el_reloj_atrasado_no_espera_de_mas", tras_cinco({{-3600, "beto", true, "Esperar 5"}})},
};

TEST_P(IntentosLogin, TablaDeEsperas) {
    for (const CasoEspera& caso : CASOS_ESPERA) {
        SCOPED_TRACE(caso.nombre);
        sql(Sql("DELETE FROM intentos_login"));
        for (size_t i = 0; i < caso.pasos.size(); ++i) {
            const Paso& paso = caso.pasos[i];
            avanzar(paso.avance_s);
            const QString usuario = QString::fromLatin1(paso.usuario);
            const QString contrasena = paso.contrasena_buena ? "clave-" + usuario : QStringLiteral("mala");
            EXPECT_EQ(intentar(usuario, contrasena), paso.esperado) << "paso " << i + 1;
        }
        avanzar(3600);
    }
}

TEST(EsperaTrasFallos, CrecePorDoblesYSeDetieneEnCincoMinutos) {
    const std::vector<std::pair<int64_t, int>> casos = {{0, 0},   {4, 0},    {5, 5},    {6, 10},
                                                        {10, 160}, {11, 300}, {12, 300}, {1'000'000, 300}};
    for (const auto& [fallos, segundos] : casos) EXPECT_EQ(espera_tras_fallos(fallos), segundos) << fallos;
    EXPECT_EQ(texto_espera(5), "Demasiados intentos. Espere 5 segundos.");
}

// ---- the record of failed logins ----

TEST_P(IntentosLogin, CadaFalloQuedaAnotadoConNombreCajaYHoraSinLaContrasena) {
    if (motor() == Motor::PostgreSQL) usar_caja(" Caja 3 ");
    EXPECT_EQ(intentar("ana", "secreto-tecleado"), "Rechazado");
    avanzar(61);
    EXPECT_EQ(intentar("nadie", "otro-tecleado"), "Rechazado");
    EXPECT_EQ(intentar("ana", "clave-ana"), "Aceptado");

    const QString caja = motor() == Motor::SQLite ? QStringLiteral("Caja 1") : QStringLiteral("Caja 3");
    EXPECT_EQ(texto(Sql("SELECT group_concat(usuario || '|' || caja || '|' || fecha, ';') FROM "
                        "(SELECT * FROM accesos_fallidos ORDER BY id)",
                        "SELECT string_agg(usuario || '|' || caja || '|' || fecha, ';' ORDER BY id) FROM "
                        "accesos_fallidos")),
              "ana|" + caja + "|2026-03-14 10:30:00;nadie|" + caja + "|2026-03-14 10:31:01");
    // What was typed is nowhere in the store.
    for (const char* tabla : {"accesos_fallidos", "intentos_login", "usuarios"}) {
        const std::string consulta = std::string("SELECT COUNT(*) FROM ") + tabla;
        EXPECT_GT(entero(Sql(consulta.c_str())), 0) << tabla;
    }
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM accesos_fallidos WHERE usuario LIKE '%tecleado%' OR caja LIKE "
                         "'%tecleado%' OR fecha LIKE '%tecleado%'")),
              0);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM intentos_login WHERE usuario LIKE '%tecleado%'")), 0);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM usuarios WHERE contrasena LIKE '%tecleado%'")), 0);

    // On a server without a name in its connection file the till gives its computer's name.
    usar_caja(QString());
    EXPECT_EQ(intentar("beto", "otra-vez"), "Rechazado");
    EXPECT_EQ(texto(Sql("SELECT caja FROM accesos_fallidos WHERE usuario = 'beto'")),
              motor() == Motor::SQLite ? QStringLiteral("Caja 1") : QSysInfo::machineHostName().trimmed());
}

// ---- two programs on the same data ----

// Run as a child process by the test below: failed logins from another program, at the clock the
// parent gives, on the store it names.
TEST(IntentosDeOtroPrograma, DISABLED_FallaVariasVeces) {
    const QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    SistemaFalso reloj;
    reloj.reloj = QDateTime::fromSecsSinceEpoch(entorno.value("QUENTARO_HIJO_RELOJ").toLongLong());
    establecer_sistema(&reloj);
    const QString sqlite = entorno.value("QUENTARO_HIJO_SQLITE");
    Conexion db = sqlite.isEmpty() ? conectar_postgresql(entorno.value("QUENTARO_HIJO_SERVIDOR").toStdString())
                                   : conectar_sqlite(sqlite.toStdString());
    const int veces = entorno.value("QUENTARO_HIJO_VECES").toInt();
    ASSERT_GT(veces, 0);
    for (int i = 0; i < veces; ++i)
        EXPECT_EQ(describir(comprobar_login(db, "beto", "adivinada" + QString::number(i))), "Rechazado");
    establecer_sistema(nullptr);
}

TEST_P(IntentosLogin, LaEsperaValeParaTodosLosProgramasDeLosMismosDatos) {
    EXPECT_EQ(intentar("beto", "mala"), "Rechazado");

    QProcess hijo;
    hijo.setProcessChannelMode(QProcess::MergedChannels);
    // The child needs no working folder of its own (it is told where the store is): it starts in the
    // program's folder, since under Wine one started in this test's folder, whose name holds
    // characters outside the code page, failed to initialise its runtime.
    hijo.setWorkingDirectory(QCoreApplication::applicationDirPath());
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert("QUENTARO_HIJO_RELOJ", QString::number(sistema_falso.reloj.toSecsSinceEpoch()));
    entorno.insert("QUENTARO_HIJO_VECES", "4");
    if (motor() == Motor::SQLite)
        entorno.insert("QUENTARO_HIJO_SQLITE", ruta("ventas.db"));
    else
        entorno.insert("QUENTARO_HIJO_SERVIDOR", QString::fromStdString(cadena_servidor()));
    hijo.setProcessEnvironment(entorno);
    hijo.start(QCoreApplication::applicationFilePath(),
               {"--gtest_filter=IntentosDeOtroPrograma.DISABLED_FallaVariasVeces", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(hijo.waitForStarted(30000)) << hijo.errorString().toStdString();
    const bool termino = hijo.waitForFinished(60000);
    if (!termino) {
        hijo.kill();
        hijo.waitForFinished(10000);
    }
    const QString salida = QString::fromLocal8Bit(hijo.readAll());
    ASSERT_TRUE(termino) << salida.toStdString();
    ASSERT_EQ(hijo.exitCode(), 0) << salida.toStdString();
    ASSERT_TRUE(salida.contains("[  PASSED  ] 1 test")) << salida.toStdString();

    // One failure here and four there: the fifth, so this program now waits, even with the right
    // password; another name does not.
    EXPECT_EQ(intentar("beto", "clave-beto"), "Esperar 5");
    EXPECT_EQ(intentar("ana", "clave-ana"), "Aceptado");
    avanzar(5);
    EXPECT_EQ(intentar("beto", "clave-beto"), "Aceptado");
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM intentos_login WHERE usuario = 'beto'")), 0);
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM accesos_fallidos WHERE usuario = 'beto'")), 5);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(IntentosLogin);

}  // namespace
