#pragma once
// What the start of the program needs besides its windows: the chain of start-up steps and the
// report of a failure among them, the locale, Qt's translations and the icon.

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>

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

// The codeset ("UTF-8", "ANSI_X3.4-1968") of a locale the C library has, else nothing.
using JuegoDeCaracteres = std::function<std::optional<QByteArray>(const QByteArray& nombre)>;
std::optional<QByteArray> juego_caracteres_locale(const QByteArray& nombre);

// The environment changes that keep the locale sound and make the system's dates Spanish. A
// variable naming a locale the system lacks goes (the C library then drops every category, and each
// program started from here would warn); the character type stays UTF-8 (C.UTF-8 at worst); and
// where the dates are not Spanish, LC_TIME names a Spanish locale the system has (the file dialog's
// "Última modificación" column reads it), an LC_ALL that would hide it spread over its other
// categories. With no Spanish locale installed the dates keep the system's language. Empty when
// nothing needs to change; an empty value means unset.
QList<QPair<QByteArray, QByteArray>> variables_idioma(
    const QProcessEnvironment& entorno, const JuegoDeCaracteres& juego = juego_caracteres_locale);
// Applies them to this process and sets its locale from them (Linux; Windows' dialogs are the
// system's own). Before the application object exists.
void preparar_idioma();
// The program's icon at every size it is drawn in (the built-in quentaro.ico), else quentaro.png.
QIcon icono_programa();

// Report text of the failure being handled: steps, kind, description, native stack where there is one.
QString informe_fallo(std::exception_ptr fallo);
