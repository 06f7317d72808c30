#include "reports/graficos.h"

#include "store/almacen.h"
#include "store/numeros.h"

namespace {

// Labels group and sort by their bytes on both engines (the server's text columns are COLLATE "C");
// a date is grouped as the text it was stored as.
const Sql SQL_POR_PRODUCTO{"SELECT producto, SUM(total) FROM ventas GROUP BY producto ORDER BY producto"};
const Sql SQL_POR_FECHA{
    "SELECT fecha, SUM(total) FROM ventas WHERE fecha IS NOT NULL AND fecha <> '' GROUP BY fecha ORDER BY "
    "fecha"};
const Sql SQL_POR_USUARIO{
    "SELECT usuario, SUM(total) FROM ventas WHERE usuario IS NOT NULL AND usuario <> '' "
    "GROUP BY usuario ORDER BY usuario"};

SerieVentas leer_serie(const Sql& sql) {
    Conexion db = abrir_almacen();
    // A series by product has a point per product: read in batches on the server.
    Transaccion lectura(db, Transaccion::Modo::Lectura);
    Sentencia consulta = db.preparar_por_lotes(sql);
    SerieVentas serie;
    while (consulta.paso()) serie.emplace_back(consulta.qtexto(0), sin_ruido(consulta.real(1)));
    return serie;
}
}  // namespace

SerieVentas obtener_ventas_por_producto() { return leer_serie(SQL_POR_PRODUCTO); }
SerieVentas obtener_ventas_por_fecha() { return leer_serie(SQL_POR_FECHA); }
SerieVentas obtener_ventas_por_usuario() { return leer_serie(SQL_POR_USUARIO); }

SerieVentas acumular(const SerieVentas& serie) {
    SerieVentas acumulada;
    acumulada.reserve(serie.size());
    SumaImportes suma;
    for (const auto& [etiqueta, valor] : serie) {
        suma.sumar(valor);
        acumulada.emplace_back(etiqueta, suma.valor());
    }
    return acumulada;
}
