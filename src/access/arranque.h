#pragma once
// The start of the program: hidden root, icon, translations, the guarded start steps and the
// report of a start-up failure in error_inicio.txt.

#include <QIcon>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <exception>

class QWidget;

inline const QString ARCHIVO_ERROR_INICIO = QStringLiteral("error_inicio.txt");

// Marks a start-up step while it runs. A failure leaves the chain of steps it crossed in
// place, so the report can name them from the start routine down to the failure.
class PasoArranque {
public:
    explicit PasoArranque(const char* nombre);
    ~PasoArranque();
    PasoArranque(const PasoArranque&) = delete;
    PasoArranque& operator=(const PasoArranque&) = delete;

    static QStringList cadena();
    static void reiniciar();

private:
    int excepciones_al_entrar_;
};

// Spanish texts in Qt's own dialogs and buttons ("Sí", "No", "Cancelar").
bool cargar_traducciones();

// The environment changes that make the system's dates Spanish (the file dialog's "Última
// modificación" column reads the system's locale) where they are not: LC_TIME set, and an LC_ALL
// that would hide it spread over its other categories. Empty when nothing needs to change; an
// empty value means unset.
QList<QPair<QByteArray, QByteArray>> variables_idioma_fechas(const QProcessEnvironment& entorno);
// Applies them to this process (Linux; Windows' dialogs are the system's own). Before the
// application object exists.
void preparar_idioma_fechas();
// The program's icon at every size it is drawn in (the built-in quentaro.ico), else quentaro.png.
QIcon icono_programa();

// Report text of the failure being handled: steps, kind, description, native stack where there is one.
QString informe_fallo(std::exception_ptr fallo);
// Writes error_inicio.txt, shows "Error crítico del sistema" and schedules the root's destruction.
void manejar_fallo_inicio(std::exception_ptr fallo, QWidget* raiz);

// The guarded steps over an existing root: tables, master key, then registration or login.
// False when a step failed (the failure is already reported and the root is going away).
bool arrancar(QWidget* raiz);

// The whole program after QApplication exists: root, icon, steps and event loop. Exit status.
int ejecutar_programa();
