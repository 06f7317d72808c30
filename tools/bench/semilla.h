#pragma once
// Seeded shop databases for the benchmarks: each size is written once into its own temporary folder.

#include <QString>
#include <QtGlobal>

struct TamanoTienda {
    qint64 productos = 0;
    qint64 lineas = 0;
};

// Makes `nombre`'s folder the working directory, seeding it on first use with that many products
// and sale lines (one transaction, prepared statements), and ventas.db there the till's store.
// Later calls only change directory.
void usar_tienda(const QString& nombre, TamanoTienda tamano);

// The server cases are built where libpq and the throwaway cluster of the tests are.
#if defined(QUENTARO_CON_POSTGRESQL) && defined(QUENTARO_BENCH_POSTGRESQL)
#define BENCH_CON_SERVIDOR 1
// The same shop as usar_tienda(nombre) (seeded first if needed) copied on first use into a database
// of its own on the run's throwaway PostgreSQL server (COPY, then ANALYZE), reached over TCP as a
// till on another computer reaches it; abrir_almacen() then gives connections to it.
void usar_tienda_servidor(const QString& nombre, TamanoTienda tamano);
// The connection string of that shop's database, as its owner (empty before usar_tienda_servidor).
std::string cadena_tienda_servidor(const QString& nombre);
// Stops the throwaway server (at the end of the run).
void detener_servidor();
#endif

// Resident memory of this process in MB, now ("VmRSS:") or at its peak ("VmHWM:"); 0 off Linux.
double memoria_mb(const char* campo);
// Starts a new peak: what earlier cases and the seeding left behind is given back first.
void reiniciar_pico();
// Puts back the database as it was right after seeding (for benchmarks that write).
void restaurar_tienda();

// The i-th seeded product name; names repeat no word order, so prefixes and searches vary.
QString nombre_producto(qint64 i);

// Folder of the current shop (the working directory).
QString carpeta_tienda();
