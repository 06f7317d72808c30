#pragma once

#include <QDateTime>
#include <QString>

// Effects on the operating system, behind one seam so tests can replace them.
class Sistema {
public:
    virtual ~Sistema() = default;
    // Opens a file with its default application; false when the system refuses.
    virtual bool abrir_archivo(const QString& ruta);
    virtual bool abrir_web(const QString& direccion);
    // Ends the process at once, whatever windows are open.
    [[noreturn]] virtual void terminar_proceso(int estado);
    virtual QDateTime ahora();
};

Sistema& sistema();
// Installs a replacement (not owned); nullptr goes back to the real system.
void establecer_sistema(Sistema* reemplazo);

// Called first in every program's main. On Windows the MinGW runtime frees a thread's thread_local
// storage before it runs the destructors of the thread_local objects kept there, and Qt's regular
// expressions keep their JIT stack in such an object: a worker thread that matched a pattern
// crashes as it ends, inside the runtime's thread-exit code, which leaves the runtime's thread-key
// lock held and hangs the program when it exits. With the JIT off, no thread touches that object;
// the interpreter is ample for the short patterns the program matches.
void preparar_proceso();
