#pragma once
// The last guard of the event loop, and the boundary every handler runs inside.

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

#include "store/errores.h"

class QWidget;

// Runs one handler. Whatever it lets through ends it there: logged, no message, the loop goes on;
// except a server that cannot be reached, which every action needs: that shows the error "Error"
// with "No se pudo conectar con el servidor: {reason}".
void en_limite(const char* donde, const std::function<void()>& manejador) noexcept;

// The same for a failure caught elsewhere: shows it and gives true when it is a lost server.
bool avisar_si_sin_servidor(QWidget* ventana, std::exception_ptr fallo) noexcept;

// Runs the part of a handler that writes. A failure shows the error "Error" with
// "{texto_fallo}\n{descripción}" and gives false; the window keeps what it holds.
bool escribir_o_avisar(QWidget* ventana, const QString& texto_fallo, const std::function<void()>& escritura);

// Runs a handler that only reads before it opens a window or shows what it read (a gate, a
// listing). A failure shows the error "Error" with "No se pudo leer la base de datos:\n{reason}"
// (a server out of reach: its own message alone) and gives false.
bool leer_o_avisar(QWidget* ventana, const std::function<void()>& lectura);

// Delivers an event through QApplication; a failure its handler let through is logged and the
// event counts as not handled. What the program's application object does with every event.
bool notificar_con_guardia(QObject* receptor, QEvent* evento);

// The program's application object: an event whose handler failed is logged and dropped, and
// the program keeps running.
class AplicacionQuentaro : public QApplication {
public:
    AplicacionQuentaro(int& argc, char** argv);
    bool notify(QObject* receptor, QEvent* evento) override;
};
