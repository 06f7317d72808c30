// Bulk loads (Conexion::copiar): COPY on the server, a prepared insert per row on SQLite.
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "apoyo/motores.h"
#include "store/almacen.h"
#include "store/errores.h"

namespace {

// Adds nothing to PruebaMotor; the type gives these tests a suite name of their own, which the
// macro at the end instantiates for both engines.
class CopiaEnMotor : public PruebaMotor {};

// The first text is the insert for SQLite, the second the server's COPY. Both must list the same
// columns in the same order, because fields are handed over by position, and the count given to
// copiar has to match them.
const Sql SQL_COPIAR_VENTAS{
    "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha) VALUES ($1, $2, $3, $4, $5)",
    "COPY ventas (producto, precio_venta, cantidad, total, fecha) FROM STDIN"};
const Sql SQL_COPIAR_PRODUCTOS{"INSERT INTO productos (nombre, precio, stock) VALUES ($1, $2, $3)",
                               "COPY productos (nombre, precio, stock) FROM STDIN"};

// Compares the stored bytes, not the values: == would take 0.0 and -0.0 for equal. It shows that a
// double lost no digit on its way through the load.
bool mismos_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Texts with the characters COPY's format reserves, NULL beside the text "\N", and numbers at their
// limits come back exactly as sent.
TEST_P(CopiaEnMotor, CadaValorLlegaTalCual) {
    struct Fila {
        QString producto;
        double precio;
        int64_t cantidad;
        std::optional<QString> fecha;
    };
    // The pairs that are easiest to confuse sit side by side: NULL, the empty text, the two
    // characters \N and a lone backslash. 1e-300 and 1.0 / 3.0 come back intact only if enough
    // digits are sent.
    const std::vector<Fila> filas = {
        {"Pan", 2.5, 10, "2026-03-14"},
        {"tab\tnueva\nlínea\rfin", 0.1, -1, std::nullopt},
        {"C:\\ruta\\N", 1e-300, std::numeric_limits<int64_t>::min(), "\\N"},
        {"\\N", 123456789.123456789, std::numeric_limits<int64_t>::max(), ""},
        {"Ñandú 🍎", -2.5, 0, std::nullopt},
        {"", 1.0 / 3.0, 3, "\\"},
    };
    Conexion db = conectar();
    Transaccion transaccion(db);
    Copia copia = db.copiar(SQL_COPIAR_VENTAS, 5);
    for (const Fila& f : filas) {
        // Fields are chained in column order and fin_fila closes the row. A NULL still takes its
        // place, through campo_nulo, or the row would be one field short.
        copia.campo(f.producto).campo(f.precio).campo(f.cantidad).campo(f.precio * 2);
        if (f.fecha)
            copia.campo(*f.fecha);
        else
            copia.campo_nulo();
        copia.fin_fila();
    }
    // The count of loaded rows, six here, comes from terminar, which has to run before the
    // transaction is confirmed.
    EXPECT_EQ(copia.terminar(), static_cast<int64_t>(filas.size()));
    transaccion.confirmar();

    // Ids grow in the order the rows were sent, so sorting by id lets the loop compare row by row.
    Sentencia leidas =
        db.preparar(Sql("SELECT producto, precio_venta, cantidad, total, fecha FROM ventas ORDER BY id"));
    for (const Fila& f : filas) {
        SCOPED_TRACE(f.producto.toStdString());
        ASSERT_TRUE(leidas.paso());
        EXPECT_EQ(leidas.qtexto(0), f.producto);
        EXPECT_TRUE(mismos_bits(leidas.real(1), f.precio)) << leidas.real(1);
        EXPECT_EQ(leidas.entero(2), f.cantidad);
        EXPECT_TRUE(mismos_bits(leidas.real(3), f.precio * 2));
        EXPECT_EQ(leidas.nulo(4), !f.fecha);
        if (f.fecha) {
            EXPECT_EQ(leidas.qtexto(4), *f.fecha);
        }
    }
    EXPECT_FALSE(leidas.paso());
}

// A refused row fails the load (at the row on SQLite, at the end on the server) and a load dropped
// half-way stores nothing; the connection goes on working either way.
TEST_P(CopiaEnMotor, UnaFilaRechazadaOUnaCargaAbandonadaNoDejanNada) {
    Conexion db = conectar();
    try {
        Transaccion transaccion(db);
        Copia copia = db.copiar(SQL_COPIAR_PRODUCTOS, 3);
        copia.campo("Pan").campo(1.0).campo(int64_t{1});
        copia.fin_fila();
        // The name column is NOT NULL, so this row breaks a constraint. The try block reaches past
        // terminar because the engines report it at different points.
        copia.campo_nulo().campo(1.0).campo(int64_t{1});
        copia.fin_fila();
        copia.terminar();
        transaccion.confirmar();
        ADD_FAILURE() << "a product without a name was stored";
    } catch (const std::exception& e) {
        EXPECT_TRUE(es_restriccion_violada(e)) << e.what();
    }
    {
        // The block ends without terminar or confirmar. Locals are destroyed in reverse order, so
        // the load is dropped before the transaction that holds it.
        Transaccion transaccion(db);
        Copia copia = db.copiar(SQL_COPIAR_PRODUCTOS, 3);
        copia.campo("Sal").campo(1.0).campo(int64_t{1});
        copia.fin_fila();
    }
    // Zero covers both attempts: neither "Pan", a valid row sent before the refused one, nor "Sal"
    // was kept.
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM productos")), 0);
    Copia copia = db.copiar(SQL_COPIAR_PRODUCTOS, 3);
    copia.campo("Té").campo(2.0).campo(int64_t{2});
    copia.fin_fila();
    EXPECT_EQ(copia.terminar(), 1);
    EXPECT_EQ(db.entero(Sql("SELECT stock FROM productos WHERE nombre = 'Té'")), 2);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(CopiaEnMotor);

}  // namespace
