#pragma once
// The start of the program over its hidden root, and the report of a start-up failure.

#include <exception>

class QWidget;

// Writes error_inicio.txt, shows "Error crítico del sistema" and schedules the root's destruction.
void manejar_fallo_inicio(std::exception_ptr fallo, QWidget* raiz);

// The guarded steps over an existing root: tables, master key, then registration or login.
// False when a step failed (the failure is already reported and the root is going away).
bool arrancar(QWidget* raiz);

// The whole program after QApplication exists: root, icon, steps and event loop. Exit status.
int ejecutar_programa();
