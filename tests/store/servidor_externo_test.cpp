// The test support on a server it did not start (QUENTARO_PRUEBAS_SERVIDOR): test programs that share
// it keep their databases apart, and each one's go when it stops.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "store/almacen.h"
#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#include "apoyo/servidor_pg.h"
#endif

namespace {

#ifdef QUENTARO_PRUEBAS_POSTGRESQL
TEST(ServidorExterno, CadaProgramaConSusBasesQueSeBorranAlTerminar) {
    try {
        ServidorPg& compartido = ServidorPg::compartido();
        // This run's server, reached as an external one: the named one, or the cluster started here.
        const QByteArray nombrada = qgetenv("QUENTARO_PRUEBAS_SERVIDOR");
        const std::string cadena =
            nombrada.isEmpty()
                ? "host=127.0.0.1 port=" + std::to_string(compartido.puerto()) + " user=quentaro"
                : nombrada.toStdString();
        auto uno = std::make_unique<ServidorPg>(cadena);
        auto otro = std::make_unique<ServidorPg>(cadena);
        EXPECT_EQ(uno->puerto(), compartido.puerto());
        const std::string base_uno = uno->base_nueva();
        const std::string base_otro = otro->base_nueva();
        EXPECT_NE(base_uno, base_otro);

        Conexion admin = conectar_postgresql(compartido.conexion());
        const auto existe = [&](const std::string& base) {
            Sentencia s = admin.preparar(Sql("SELECT count(*) FROM pg_database WHERE datname = $1"));
            s.enlazar(1, base);
            return s.paso() && s.entero(0) == 1;
        };
        {
            // A connection still open (a till's pool at the end of a run) does not keep the base.
            Conexion abierta = conectar_postgresql(uno->conexion(base_uno));
            EXPECT_EQ(abierta.entero(Sql("SELECT 1")), 1);
            uno.reset();
        }
        EXPECT_FALSE(existe(base_uno));
        EXPECT_TRUE(existe(base_otro));
        otro.reset();
        EXPECT_FALSE(existe(base_otro));
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
}
#endif

}  // namespace
