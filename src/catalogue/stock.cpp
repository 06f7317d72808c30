/*
 * Turns stored products into rows with a stock state, narrows them by name and state, and works
 * out the window's width. leer_stock puts the text from estado_stock into each row, and
 * filtrar_stock and color_estado later compare that same text. Filtering keeps the order of the
 * rows it is given.
 */
#include "catalogue/stock.h"

#include <algorithm>

#include "store/almacen.h"

QString estado_stock(qint64 stock) {
    if (stock == 0) return ESTADO_AGOTADO;
    if (stock < MIN_STOCK) return ESTADO_BAJO;
    return ESTADO_NORMAL;
}

QString color_estado(const QString& estado) {
    if (estado == ESTADO_AGOTADO) return QStringLiteral("red");
    if (estado == ESTADO_BAJO) return QStringLiteral("orange");
    return QStringLiteral("green");
}

std::vector<FilaStock> leer_stock() {
    Conexion db = abrir_almacen();
    Sentencia consulta = db.preparar(Sql("SELECT nombre, stock FROM productos ORDER BY id"));
    std::vector<FilaStock> filas;
    while (consulta.paso()) {
        const qint64 stock = consulta.entero(1);
        filas.push_back({consulta.qtexto(0), stock, estado_stock(stock)});
    }
    return filas;
}

std::vector<FilaStock> filtrar_stock(const std::vector<FilaStock>& filas, const QString& filtro_texto,
                                     const QString& filtro_estado) {
    const QString buscado = filtro_texto.toLower();
    std::vector<FilaStock> elegidas;
    for (const FilaStock& fila : filas) {
        if (filtro_estado != ESTADO_TODOS && filtro_estado != fila.estado) continue;
        if (!buscado.isEmpty() && !fila.nombre.toLower().contains(buscado)) continue;
        elegidas.push_back(fila);
    }
    return elegidas;
}

int largo_nombre(const QString& nombre) {
    int puntos = 0;
    for (int i = 0; i < nombre.size(); ++i) {
        // A surrogate pair counts once: "A📦" has size 3 but gives 2, and an unpaired half counts
        // as one.
        if (nombre.at(i).isHighSurrogate() && i + 1 < nombre.size() && nombre.at(i + 1).isLowSurrogate()) ++i;
        ++puntos;
    }
    return puntos;
}

int ancho_ventana_stock(int largo_maximo) {
    // 64-bit arithmetic keeps large lengths from overflowing; 50 gives 620.
    const qint64 ancho = static_cast<qint64>(largo_maximo) * 8 + 220;
    return static_cast<int>(std::max<qint64>(300, std::min<qint64>(ancho, 900)));
}
