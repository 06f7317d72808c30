// Program entry. The start-up sequence lives in the library so tests can drive it.
#include "access/arranque.h"
#include "ui/aplicacion.h"
#include "ui/trabajo_largo.h"

int main(int argc, char* argv[]) {
    usar_una_arena_de_memoria();
    preparar_idioma_fechas();
    AplicacionQuentaro app(argc, argv);
    return ejecutar_programa();
}
