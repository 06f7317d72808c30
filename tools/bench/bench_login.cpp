// The login's cost, which is the Argon2id check of the stored password (one lane: one core, however
// many the till has). Times are CPU time of the whole check on a ventas.db: the wait test, the count,
// the password, the reset.
//
// - `login/comprobar_login`: a user whose password is stored in today's form.
// - `login/renovar_sha256`: the first login of a user stored by an older version (SHA-256): the
//   check, then today's hash made and written in its place.
// - `login/argon2id/<KiB>/<pasadas>`: one hash alone at other costs, to weigh a stronger setting.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include "store/almacen.h"
#include "store/contrasenas.h"
#include "store/database.h"
#include "store/intentos_login.h"

namespace {

// A ventas.db of its own, in a folder that is the working directory while the case runs.
class BaseDeLogin {
public:
    BaseDeLogin() : anterior_(QDir::currentPath()) {
        QDir::setCurrent(carpeta_.path());
        usar_ventas_db();
        crear_tablas();
    }
    ~BaseDeLogin() { QDir::setCurrent(anterior_); }
    void guardar(const QString& usuario, const QString& guardado) {
        Conexion db = abrir_almacen();
        Sentencia s = db.preparar(Sql("INSERT INTO usuarios (usuario, contrasena, rol) VALUES ($1, $2, 'Cajero') "
                                      "ON CONFLICT (usuario) DO UPDATE SET contrasena = $2"));
        s.enlazar(1, usuario).enlazar(2, guardado).ejecutar();
    }

private:
    QTemporaryDir carpeta_;
    QString anterior_;
};

void BM_ComprobarLogin(benchmark::State& estado) {
    BaseDeLogin base;
    base.guardar("cajera", hash_contrasena_argon2id("clave123"));
    for (auto _ : estado) {
        const ResultadoLogin r = comprobar_login("cajera", "clave123");
        if (r.estado != ResultadoLogin::Estado::Aceptado) estado.SkipWithError("login refused");
    }
    estado.SetLabel("m=65536 KiB, t=2, p=1");
}
BENCHMARK(BM_ComprobarLogin)->Name("login/comprobar_login")->Unit(benchmark::kMillisecond);

void BM_RenovarSha256(benchmark::State& estado) {
    BaseDeLogin base;
    for (auto _ : estado) {
        estado.PauseTiming();
        base.guardar("cajera", hash_contrasena("clave123"));
        estado.ResumeTiming();
        if (comprobar_login("cajera", "clave123").estado != ResultadoLogin::Estado::Aceptado)
            estado.SkipWithError("login refused");
    }
}
BENCHMARK(BM_RenovarSha256)->Name("login/renovar_sha256")->Unit(benchmark::kMillisecond);

void BM_Argon2id(benchmark::State& estado) {
    const auto kib = static_cast<std::size_t>(estado.range(0));
    const auto pasadas = static_cast<unsigned long long>(estado.range(1));
    establecer_coste_argon2id_para_pruebas(CosteArgon2id{pasadas, kib * 1024});
    for (auto _ : estado) benchmark::DoNotOptimize(hash_contrasena_argon2id("clave123"));
    establecer_coste_argon2id_para_pruebas(std::nullopt);
}
BENCHMARK(BM_Argon2id)
    ->Name("login/argon2id")
    ->Args({19 * 1024, 2})
    ->Args({46 * 1024, 1})
    ->Args({64 * 1024, 2})
    ->Args({64 * 1024, 3})
    ->Args({128 * 1024, 3})
    ->Unit(benchmark::kMillisecond);

}  // namespace
