#pragma once
// Tests that run on both engines: ventas.db in the test's folder, and a fresh database with the
// same tables on the test run's own PostgreSQL cluster.

#include <ostream>
#include <string>
#include <vector>

#include "apoyo/apoyo.h"
#include "store/almacen.h"

void PrintTo(Motor motor, std::ostream* os);
std::string nombre_motor(const ::testing::TestParamInfo<Motor>& info);
#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#define INSTANCIAR_EN_LOS_DOS_MOTORES(suite)                                                      \
    INSTANTIATE_TEST_SUITE_P(Motores, suite, ::testing::Values(Motor::SQLite, Motor::PostgreSQL), \
                             nombre_motor)
#else
#define INSTANCIAR_EN_LOS_DOS_MOTORES(suite) \
    INSTANTIATE_TEST_SUITE_P(Motores, suite, ::testing::Values(Motor::SQLite), nombre_motor)
#endif

class PruebaMotor : public PruebaConBase, public ::testing::WithParamInterface<Motor> {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new connection to this test's store.
    Conexion conectar() const;
    Motor motor() const { return GetParam(); }
    // The libpq connection string of this test's server database (empty on SQLite), for a child process.
    const std::string& cadena_servidor() const { return cadena_pg_; }

    // Test setup and checks on this test's store.
    void sql(const Sql& sentencia);
    long long entero(const Sql& consulta);
    QString texto(const Sql& consulta);
    void producto(const QString& nombre, double precio, long long stock);
    std::vector<long long> stocks();  // every product's stock in id order

private:
    std::string cadena_pg_;
};
