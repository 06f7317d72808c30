// Writes the server's schema file from the one description (src/store/esquema.cpp), so that
// scripts/servidor-preparar can give it to psql without the program installed.
//
//   esquema_sql [archivo]   (standard output without one)
#include <fstream>
#include <iostream>

#include "store/esquema.h"

int main(int argc, char** argv) {
    const std::string texto = esquema::texto_postgresql();
    if (argc < 2) {
        std::cout << texto;
        return std::cout ? 0 : 1;
    }
    std::ofstream archivo(argv[1], std::ios::binary | std::ios::trunc);
    archivo << texto;
    archivo.close();
    if (!archivo) {
        std::cerr << "No se pudo escribir " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
