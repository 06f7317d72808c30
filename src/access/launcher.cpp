// Program entry. The start-up sequence lives in the library so tests can drive it.
#include <QApplication>

#include "access/arranque.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    return ejecutar_programa();
}
