// Built instead of the figures when the program is compiled without Qt Charts (a platform where that
// library could not be built): the chart window still opens and reads the sales, and every chart
// button reports why it cannot draw.
#include <stdexcept>

#include "reports/graficos.h"

namespace {

[[noreturn]] void sin_graficos() {
    throw std::runtime_error(
        "Esta versión del programa se compiló sin la biblioteca de gráficos (Qt Charts).");
}

}  // namespace

QChart* crear_grafico_barras(const SerieVentas&, const QString&, const QString&, const QString&) {
    sin_graficos();
}

QChart* crear_grafico_circular(const SerieVentas&, const QString&) { sin_graficos(); }

QChart* crear_grafico_lineas(const SerieVentas&, const QString&, const QString&, const QString&, bool) {
    sin_graficos();
}

QWidget* mostrar_grafico(QChart*, double, double, const FormatoMoneda&) { sin_graficos(); }
