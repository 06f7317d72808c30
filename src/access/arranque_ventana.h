#pragma once
// The start of the program over its hidden root, and the report of a start-up failure.

#include <exception>

class QWidget;

// Writes error_inicio.txt, shows "Error crítico del sistema" and schedules the root's destruction.
void manejar_fallo_inicio(std::exception_ptr fallo, QWidget* raiz);

// The guarded steps over an existing root: tables, master key, then registration or login.
// False when a step failed (the failure is already reported and the root is going away).
bool arrancar(QWidget* raiz);

// ---- a server out of reach at start-up ----
// True when the connection file names a server that start-up could not reach: the login window
// opened anyway, and nothing of the store has been read.
bool servidor_pendiente();
enum class Reintento {
    Listo,        // reached now (or nothing was pending): the store is ready
    SinServidor,  // still out of reach; the user was told over `ventana`, which stays
    SinUsuarios,  // reached, and a new shop: the first administrator comes next
    Fallo         // a start-up failure, already reported; the root is going away
};
// Tries the pending server again and takes the start-up steps it missed (tables, master key).
Reintento reintentar_servidor(QWidget* ventana, QWidget* raiz);
// ---- end of a server out of reach ----

// The whole program after QApplication exists: root, icon, steps and event loop. Exit status.
int ejecutar_programa();
