#pragma once
// The windows with fixed layouts place their widgets by hand, at the window's own pixel positions:
// one way to do it, so every placed widget is named (tests and the gallery find it by that name).

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;

// Puts `widget` at (x, y) of its parent, named `nombre`.
template <typename W>
W* colocar(W* widget, const QString& nombre, int x, int y) {
    widget->setObjectName(nombre);
    widget->move(x, y);
    return widget;
}

// The same, with the fixed size `tamano`.
template <typename W>
W* colocar(W* widget, const QString& nombre, int x, int y, QSize tamano) {
    widget->setFixedSize(tamano);
    return colocar(widget, nombre, x, y);
}

// A field's label: as wide as its text and as tall as a one-line entry of its font, so its text
// lines up with the entry beside it.
QLabel* alto_de_entrada(QLabel* etiqueta);
