// Program entry. The start-up sequence lives in the library so tests can drive it.
#include "access/arranque.h"
#include "access/arranque_ventana.h"
#include "ui/aplicacion.h"
#include "ui/sistema.h"

int main(int argc, char* argv[]) {
    preparar_proceso();
    preparar_idioma();
    AplicacionQuentaro app(argc, argv);
    return ejecutar_programa();
}
