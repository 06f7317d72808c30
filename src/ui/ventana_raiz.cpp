/*
 * Keeps the root window in a QPointer, which reads null once the widget is destroyed.
 */
#include "ui/ventana_raiz.h"

#include <QPointer>
#include <QWidget>

namespace {
QPointer<QWidget> raiz;
}  // namespace

QWidget* ventana_raiz() { return raiz; }
void establecer_ventana_raiz(QWidget* nueva) { raiz = nueva; }
