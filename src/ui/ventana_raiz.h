#pragma once

class QWidget;

// The hidden root window that owns every top-level window (nullptr in tests).
QWidget* ventana_raiz();
void establecer_ventana_raiz(QWidget* raiz);
