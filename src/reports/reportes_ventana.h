#pragma once

#include <QString>

#include "ui/estilo.h"

class VentanaReportes : public VentanaBase {
    Q_OBJECT
public:
    explicit VentanaReportes(const QString& usuario_actual);
    // `con_caja`: the till's workbook button, shown with the till's control on.
    VentanaReportes(const QString& usuario_actual, bool con_caja);

    void reporte_ventas_excel();
    void reporte_detallado_excel();
    void grafico_ventas();
    // "Reporte de caja": asks for the range of days, then writes the till's workbook.
    void reporte_caja_excel();

private:
    QString usuario_actual_;
};
