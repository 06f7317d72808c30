// The test support's own clusters: one left by a test program killed from outside is stopped and
// removed when the next cluster starts; another program's live one stays untouched.
#include <gtest/gtest.h>

#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#include <libpq-fe.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <iostream>
#include <memory>
#include <string>

#include "apoyo/servidor_pg.h"
#endif

namespace {

#if defined(QUENTARO_PRUEBAS_POSTGRESQL) && !defined(_WIN32)

bool responde(const std::string& cadena) { return PQping((cadena + " connect_timeout=5").c_str()) == PQPING_OK; }

// A cluster in a program of its own: the parent reads its folder and port, then kills it or closes
// its input, after which it ends normally.
TEST(ServidorPgHijo, DISABLED_ArrancaYEspera) {
    ServidorPg servidor;
    std::cout << "CARPETA=" << servidor.carpeta() << "\nPUERTO=" << servidor.puerto() << std::endl;
    std::string linea;
    while (std::getline(std::cin, linea)) {
    }
}

struct Hijo {
    QProcess proceso;
    QString carpeta;
    int puerto = 0;
    std::string cadena() const {
        return "host=127.0.0.1 port=" + std::to_string(puerto) + " user=quentaro dbname=postgres sslmode=disable";
    }
};

// Starts the child and waits for its cluster; an empty folder when it failed (the reason in `salida`).
void arrancar_hijo(Hijo& hijo, QString& salida) {
    hijo.proceso.setProcessChannelMode(QProcess::MergedChannels);
    hijo.proceso.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=ServidorPgHijo.DISABLED_ArrancaYEspera"),
                        QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!hijo.proceso.waitForStarted(30000)) return;
    while (hijo.puerto == 0 && hijo.proceso.waitForReadyRead(90000)) {
        while (hijo.proceso.canReadLine()) {
            const QString linea = QString::fromLocal8Bit(hijo.proceso.readLine()).trimmed();
            salida += linea + QLatin1Char('\n');
            if (linea.startsWith(QLatin1String("CARPETA="))) hijo.carpeta = linea.mid(8);
            if (linea.startsWith(QLatin1String("PUERTO="))) hijo.puerto = linea.mid(7).toInt();
        }
    }
}

TEST(ServidorPgRestos, UnClusterDeUnProgramaMatadoSeQuitaYElDeUnoVivoQueda) {
    if (!qEnvironmentVariableIsEmpty("QUENTARO_PRUEBAS_SERVIDOR"))
        GTEST_SKIP() << "con un servidor externo no se arrancan clusters";
    Hijo vivo, matado;
    QString salida;
    arrancar_hijo(vivo, salida);
    ASSERT_FALSE(vivo.carpeta.isEmpty()) << salida.toStdString();
    arrancar_hijo(matado, salida);
    ASSERT_FALSE(matado.carpeta.isEmpty()) << salida.toStdString();
    matado.proceso.kill();
    ASSERT_TRUE(matado.proceso.waitForFinished(30000));
    // What a kill leaves: the folder, and the server still answering on its port.
    ASSERT_TRUE(QDir(matado.carpeta).exists());
    EXPECT_TRUE(responde(matado.cadena()));

    try {
        ServidorPg nuevo;
        EXPECT_FALSE(QDir(matado.carpeta).exists()) << matado.carpeta.toStdString();
        EXPECT_FALSE(responde(matado.cadena()));
        EXPECT_TRUE(QDir(vivo.carpeta).exists());
        EXPECT_TRUE(responde(vivo.cadena()));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }

    // The live one ends as usual and takes its folder with it.
    vivo.proceso.closeWriteChannel();
    ASSERT_TRUE(vivo.proceso.waitForFinished(60000));
    EXPECT_EQ(vivo.proceso.exitCode(), 0) << QString::fromLocal8Bit(vivo.proceso.readAll()).toStdString();
    EXPECT_FALSE(QDir(vivo.carpeta).exists());
}

// Folders that only look like a cluster's: the owner file decides. A pid now given to another
// process (same pid, another start time) is gone; without a readable owner it is not ours to remove.
struct CasoCarpeta {
    const char* nombre;
    enum Dueno { PidTerminado, PidReusado, EsteProceso, SinArchivo, Ilegible } dueno;
    bool se_quita;
};

void PrintTo(const CasoCarpeta& c, std::ostream* os) { *os << c.nombre; }

class ServidorPgCarpetas : public ::testing::TestWithParam<CasoCarpeta> {};

QByteArray inicio_propio() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray linea = stat.readAll();
    return linea.mid(linea.lastIndexOf(')') + 2).split(' ').value(19);
}

TEST_P(ServidorPgCarpetas, SoloSeQuitaLaDeUnDuenoQueYaNoExiste) {
    if (!qEnvironmentVariableIsEmpty("QUENTARO_PRUEBAS_SERVIDOR"))
        GTEST_SKIP() << "con un servidor externo no se arrancan clusters";
    const CasoCarpeta& caso = GetParam();
    QTemporaryDir carpeta(QDir::tempPath() + QStringLiteral("/quentaro-pg-XXXXXX"));
    ASSERT_TRUE(carpeta.isValid());
    QByteArray dueno;
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    switch (caso.dueno) {
    case CasoCarpeta::PidTerminado: {
        // A shell that says its pid and ends: that pid belongs to no process now.
        QProcess terminado;
        terminado.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
        ASSERT_TRUE(terminado.waitForFinished(30000));
        dueno = terminado.readAllStandardOutput().trimmed() + " 1";
        break;
    }
    case CasoCarpeta::PidReusado:
        ASSERT_FALSE(inicio_propio().isEmpty()) << "sin /proc";
        dueno = pid + ' ' + QByteArray::number(inicio_propio().toLongLong() + 1);
        break;
    case CasoCarpeta::EsteProceso: dueno = pid + ' ' + inicio_propio(); break;
    case CasoCarpeta::Ilegible: dueno = "no es un pid"; break;
    case CasoCarpeta::SinArchivo: break;
    }
    if (caso.dueno != CasoCarpeta::SinArchivo) {
        QFile archivo(carpeta.filePath(QStringLiteral("propietario")));
        ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
        archivo.write(dueno + '\n');
    }
    try {
        ServidorPg nuevo;
        EXPECT_EQ(QDir(carpeta.path()).exists(), !caso.se_quita);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Duenos, ServidorPgCarpetas,
    ::testing::Values(CasoCarpeta{"pid_terminado", CasoCarpeta::PidTerminado, true},
                      CasoCarpeta{"pid_reusado", CasoCarpeta::PidReusado, true},
                      CasoCarpeta{"este_proceso", CasoCarpeta::EsteProceso, false},
                      CasoCarpeta{"sin_archivo", CasoCarpeta::SinArchivo, false},
                      CasoCarpeta{"ilegible", CasoCarpeta::Ilegible, false}),
    [](const ::testing::TestParamInfo<CasoCarpeta>& i) { return std::string(i.param.nombre); });

#endif

}  // namespace
