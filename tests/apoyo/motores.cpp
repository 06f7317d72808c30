/*
 * Runs the same test body against SQLite or PostgreSQL, chosen by the test's parameter. SetUp()
 * prepares the database, and for PostgreSQL it also gets a base from the shared server and creates
 * the schema. The helpers then reach the data through conectar(), each with a connection of its
 * own that closes on return, so they see only what other connections have committed.
 */
#include "apoyo/motores.h"

#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#include "apoyo/servidor_pg.h"
#endif

namespace {
#ifdef QUENTARO_PRUEBAS_POSTGRESQL

// The cluster goes when the run ends, while the application object still exists.
class EntornoServidor : public ::testing::Environment {
public:
    void TearDown() override { ServidorPg::detener_compartido(); }
};
// Registered during static initialisation, before RUN_ALL_TESTS() starts. GoogleTest owns the
// object and deletes it.
[[maybe_unused]] const ::testing::Environment* const ENTORNO =
    ::testing::AddGlobalTestEnvironment(new EntornoServidor);
#endif
}  // namespace

void PrintTo(Motor motor, std::ostream* os) { *os << (motor == Motor::SQLite ? "SQLite" : "PostgreSQL"); }

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
std::string nombre_motor(const ::testing::TestParamInfo<Motor>& info) {
    return info.param == Motor::SQLite ? "SQLite" : "PostgreSQL";
}

void PruebaMotor::SetUp() {
    PruebaConBase::SetUp();
    usar_ventas_db();
    if (motor() != Motor::PostgreSQL) return;
#ifdef QUENTARO_PRUEBAS_POSTGRESQL
    // Missing server programs fail the test: CI installs them with scripts/install-deps.
    try {
        ServidorPg& servidor = ServidorPg::compartido();
        // cadena_pg_ must be filled before conectar(), which reads it.
        cadena_pg_ = servidor.conexion(servidor.base_nueva());
        Conexion db = conectar();
        crear_esquema_postgresql(db);
        // The program's own entry points (abrir_almacen) use this test's database too.
        usar_servidor(cadena_pg_);
    } catch (const std::exception& e) {
        // A fatal failure in SetUp() keeps the test body from running.
        FAIL() << e.what();
    }
#endif
}

void PruebaMotor::TearDown() {
    usar_ventas_db();
    PruebaBase::TearDown();
}

Conexion PruebaMotor::conectar() const {
    return motor() == Motor::SQLite ? conectar_sqlite() : conectar_postgresql(cadena_pg_);
}

void PruebaMotor::sql(const Sql& sentencia) {
    Conexion db = conectar();
    db.ejecutar(sentencia);
}

long long PruebaMotor::entero(const Sql& consulta) {
    Conexion db = conectar();
    return db.entero(consulta);
}

// Gives the first column of the first row, or a null QString when no row matches.
QString PruebaMotor::texto(const Sql& consulta) {
    Conexion db = conectar();
    Sentencia s = db.preparar(consulta);
    return s.paso() ? s.qtexto(0) : QString();
}

void PruebaMotor::producto(const QString& nombre, double precio, long long stock) {
    Conexion db = conectar();
    Sentencia alta = db.preparar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ($1, $2, $3)"));
    alta.enlazar(1, nombre).enlazar(2, precio).enlazar(3, static_cast<int64_t>(stock));
    alta.ejecutar();
}

std::vector<long long> PruebaMotor::stocks() {
    Conexion db = conectar();
    Sentencia s = db.preparar(Sql("SELECT stock FROM productos ORDER BY id"));
    std::vector<long long> valores;
    while (s.paso()) valores.push_back(s.entero(0));
    return valores;
}
