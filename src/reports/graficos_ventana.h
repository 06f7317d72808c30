/*
 * Declares the sales charts window, with one method per chart that a button calls.
 */
#pragma once

#include "ui/estilo.h"

class VentanaGraficos : public VentanaBase {
    Q_OBJECT
public:
    explicit VentanaGraficos(QWidget* padre = nullptr);

    void grafico_barras();
    void grafico_circular();
    void grafico_lineas();
    void grafico_acumulado();
    void grafico_por_usuario();
};
