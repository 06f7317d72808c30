#pragma once

#include <QDateTime>
#include <QString>

class QWidget;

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

// The hidden root window that owns every top-level window (nullptr in tests).
QWidget* ventana_raiz();
void establecer_ventana_raiz(QWidget* raiz);
