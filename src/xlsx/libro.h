#pragma once
// The workbook part and the relationships that lead from the package to it and from it to its parts:
// which sheet is the active one, and where its styles and shared strings are.

#include <QString>

#include "xlsx/paquete.h"

namespace xlsx {

struct Libro {
    QString hoja;
    QString estilos;
    QString textos;
};

// Throws ErrorXlsx when the package holds no workbook or its active sheet cannot be found.
Libro localizar_hoja_activa(Paquete& paquete);

}  // namespace xlsx
