#pragma once
// An open-addressing hash table over one flat array (linear probing, a power-of-two size), for the
// places where a lookup per row over a million rows makes a node per entry too costly: the import's
// table of stored names and the sales list's table of texts.
//
// `Entrada` is a small value with a public `std::uint64_t hash` and `bool libre() const`; a
// value-initialised Entrada must be libre, and an entry put in must not be. Several entries may share
// one hash: the table only finds candidates, and its user decides which of them is the one. Nothing
// is ever removed. The table grows (doubling, from 1024 places) before it passes CARGA_NUM/CARGA_DEN
// full.

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Entrada, std::size_t CARGA_NUM, std::size_t CARGA_DEN>
class TablaHash {
    static_assert(CARGA_NUM > 0 && CARGA_NUM < CARGA_DEN, "the table must keep free places");

public:
    // Calls `visitar(entrada)` for each entry stored under this hash until it returns true; returns
    // that entry, or nullptr.
    template <typename F>
    Entrada* buscar(std::uint64_t hash, F&& visitar) {
        if (lugares_.empty()) return nullptr;
        const std::size_t mascara = lugares_.size() - 1;
        for (std::size_t i = hash & mascara; !lugares_[i].libre(); i = (i + 1) & mascara)
            if (lugares_[i].hash == hash && visitar(lugares_[i])) return &lugares_[i];
        return nullptr;
    }

    // Puts an entry in, beside any of the same hash.
    Entrada& agregar(const Entrada& entrada) {
        if ((usados_ + 1) * CARGA_DEN > lugares_.size() * CARGA_NUM) crecer();
        ++usados_;
        return poner(entrada);
    }

    std::size_t size() const { return usados_; }
    // Gives the memory back.
    void vaciar() {
        lugares_ = {};
        usados_ = 0;
    }

private:
    Entrada& poner(const Entrada& entrada) {
        const std::size_t mascara = lugares_.size() - 1;
        std::size_t i = entrada.hash & mascara;
        while (!lugares_[i].libre()) i = (i + 1) & mascara;
        lugares_[i] = entrada;
        return lugares_[i];
    }

    void crecer() {
        std::vector<Entrada> anteriores(lugares_.empty() ? 1024 : 2 * lugares_.size());
        anteriores.swap(lugares_);
        for (const Entrada& e : anteriores)
            if (!e.libre()) poner(e);
    }

    std::vector<Entrada> lugares_;
    std::size_t usados_ = 0;
};
