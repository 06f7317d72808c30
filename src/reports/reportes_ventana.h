#pragma once

#include <QString>

#include "ui/estilo.h"

class VentanaReportes : public VentanaBase {
    Q_OBJECT
public:
    explicit VentanaReportes(const QString& usuario_actual);

    void reporte_ventas_excel();
    void reporte_detallado_excel();
    void grafico_ventas();

private:
    QString usuario_actual_;
};
