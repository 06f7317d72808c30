#pragma once
// Seeded shop databases for the benchmarks: each size is written once into its own temporary folder.

#include <QString>
#include <QtGlobal>

struct TamanoTienda {
    qint64 productos = 0;
    qint64 lineas = 0;
};

// Makes `nombre`'s folder the working directory, seeding it on first use with that many products
// and sale lines (one transaction, prepared statements). Later calls only change directory.
void usar_tienda(const QString& nombre, TamanoTienda tamano);
// Puts back the database as it was right after seeding (for benchmarks that write).
void restaurar_tienda();

// The i-th seeded product name; names repeat no word order, so prefixes and searches vary.
QString nombre_producto(qint64 i);


// Folder of the current shop (the working directory).
QString carpeta_tienda();
