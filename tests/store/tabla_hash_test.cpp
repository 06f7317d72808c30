#include "store/tabla_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace {

struct Entrada {
    std::uint64_t hash = 0;
    int valor = -1;
    bool libre() const { return valor < 0; }
};

using Tabla = TablaHash<Entrada, 3, 4>;

std::set<int> valores_de(Tabla& tabla, std::uint64_t hash) {
    std::set<int> vistos;
    tabla.buscar(hash, [&](const Entrada& e) {
        vistos.insert(e.valor);
        return false;
    });
    return vistos;
}

// Many entries through several growths, with hashes that collide in full and in their low bits
// (which decide the place): every entry is found under its own hash and under no other.
TEST(TablaHash, EncuentraTodoTrasCrecerConColisiones) {
    Tabla tabla;
    std::map<std::uint64_t, std::set<int>> esperado;
    for (int i = 0; i < 6'000; ++i) {
        // Groups of three entries share a hash; all hashes differ only above bit 12, so they crowd one
        // stretch of places.
        const std::uint64_t hash = (static_cast<std::uint64_t>(i / 3) << 13) | 7;
        tabla.agregar({hash, i});
        esperado[hash].insert(i);
    }
    EXPECT_EQ(tabla.size(), 6'000u);
    for (const auto& [hash, valores] : esperado) ASSERT_EQ(valores_de(tabla, hash), valores) << hash;
    EXPECT_TRUE(valores_de(tabla, 8).empty());
    EXPECT_TRUE(valores_de(tabla, (std::uint64_t{1} << 40) | 7).empty());
}

// The search stops at the first entry the caller accepts and hands it out for changes.
TEST(TablaHash, BuscarDevuelveLaEntradaAceptada) {
    Tabla tabla;
    for (int i = 0; i < 5; ++i) tabla.agregar({42, i});
    Entrada* tercera = tabla.buscar(42, [](const Entrada& e) { return e.valor == 3; });
    ASSERT_NE(tercera, nullptr);
    EXPECT_EQ(tercera->valor, 3);
    EXPECT_EQ(tabla.buscar(42, [](const Entrada& e) { return e.valor == 9; }), nullptr);
    EXPECT_EQ(tabla.buscar(43, [](const Entrada&) { return true; }), nullptr);
}

TEST(TablaHash, VaciaNoEncuentraNadaYVaciarLaDejaUsable) {
    TablaHash<Entrada, 1, 2> tabla;
    EXPECT_EQ(tabla.buscar(0, [](const Entrada&) { return true; }), nullptr);
    for (int i = 0; i < 3000; ++i) tabla.agregar({static_cast<std::uint64_t>(i) * 1024, i});
    tabla.vaciar();
    EXPECT_EQ(tabla.size(), 0u);
    EXPECT_EQ(tabla.buscar(1024, [](const Entrada&) { return true; }), nullptr);
    tabla.agregar({1024, 1});
    ASSERT_NE(tabla.buscar(1024, [](const Entrada&) { return true; }), nullptr);
}

}  // namespace
