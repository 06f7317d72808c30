/*
 * Sizes a label once, from the text and font it already has.
 */
#include "ui/colocacion.h"

#include <QLabel>

#include "ui/estilo.h"

QLabel* alto_de_entrada(QLabel* etiqueta) {
    etiqueta->setFixedSize(etiqueta->sizeHint().width(), tam_entrada(etiqueta->font(), 1).height());
    return etiqueta;
}
