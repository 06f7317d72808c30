#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <memory>
#include <thread>
#include <vector>

// What the workers do: match patterns, as the import and the backup do with their numbers and
// names, on both kinds of thread the program starts, and end.
TEST(HilosDeTrabajo, DISABLED_HilosQueUsanExpresionesYTerminan) {
    const auto trabajo = [] {
        for (int i = 0; i < 50; ++i) {
            const QRegularExpression numero(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
            EXPECT_TRUE(numero.match(QString::number(i) + QStringLiteral(".5")).hasMatch());
        }
    };
    std::vector<std::unique_ptr<QThread>> hilos_qt;
    std::vector<std::thread> hilos;
    for (int i = 0; i < 4; ++i) {
        hilos_qt.emplace_back(QThread::create(trabajo))->start();
        hilos.emplace_back(trabajo);
    }
    for (auto& hilo : hilos_qt) EXPECT_TRUE(hilo->wait(30000));
    for (auto& hilo : hilos) hilo.join();
}

// A program whose worker threads matched patterns must still end when it exits. The Windows
// runtime can leave a lock held when a thread's end goes wrong, and the program then never exits:
// run those workers in a program of their own and watch it end.
TEST(HilosDeTrabajo, ElProgramaTerminaTrasHilosQueUsaronExpresiones) {
    QProcess hijo;
    hijo.setProcessChannelMode(QProcess::MergedChannels);
    hijo.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=HilosDeTrabajo.DISABLED_HilosQueUsanExpresionesYTerminan"),
                QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(hijo.waitForStarted(30000)) << hijo.errorString().toStdString();
    const bool termino = hijo.waitForFinished(60000);
    if (!termino) {
        hijo.kill();
        hijo.waitForFinished(10000);
    }
    const QString salida = QString::fromLocal8Bit(hijo.readAll());
    ASSERT_TRUE(termino) << "el programa no terminó en 60 s:\n" << salida.toStdString();
    EXPECT_EQ(hijo.exitStatus(), QProcess::NormalExit) << salida.toStdString();
    EXPECT_EQ(hijo.exitCode(), 0) << salida.toStdString();
    EXPECT_TRUE(salida.contains(QStringLiteral("[  PASSED  ] 1 test"))) << salida.toStdString();
}
