// Program entry. The start-up sequence lives in the library so tests can drive it.
#include <QApplication>

#include "store/database.h"
#include "ui/estilo.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    instalar_sustituciones_fuentes();
    crear_tablas();
    return 0;
}
