#pragma once

#include <QList>
#include <QString>
#include <optional>

class QDialog;
class QWidget;

// A named filter of a file dialog: "Base de datos" with patterns {"*.db"}.
struct FiltroArchivo {
    QString nombre;
    QStringList patrones;
};

// Every message box, prompt and file dialog goes through here, so tests can script them.
class Dialogos {
public:
    virtual ~Dialogos() = default;
    virtual void informacion(QWidget* padre, const QString& titulo, const QString& texto) = 0;
    virtual void advertencia(QWidget* padre, const QString& titulo, const QString& texto) = 0;
    virtual void error(QWidget* padre, const QString& titulo, const QString& texto) = 0;
    // Asked before deleting or replacing data: "No" is the default button, so Enter keeps the data.
    virtual bool pregunta_si_no(QWidget* padre, const QString& titulo, const QString& texto) = 0;
    // Masked input; nullopt when the user cancels (an accepted empty text is "").
    virtual std::optional<QString> pedir_texto_oculto(QWidget* padre, const QString& titulo,
                                                      const QString& texto) = 0;
    // Path chosen, or empty when cancelled.
    virtual QString elegir_archivo_abrir(QWidget* padre, const QString& titulo,
                                         const QList<FiltroArchivo>& filtros) = 0;
    virtual QString elegir_archivo_guardar(QWidget* padre, const QString& titulo,
                                           const QList<FiltroArchivo>& filtros,
                                           const QString& extension_por_defecto,
                                           const QString& nombre_inicial = QString()) = 0;
    // Runs one of the program's own modal dialogs (the payment of a sale, opening the till) and
    // gives its result (QDialog::Accepted or Rejected). Tests drive the real dialog here instead.
    virtual int ejecutar_dialogo(QDialog& dialogo);
};

// The active implementation: real Qt dialogs unless a test installed its own.
Dialogos& dialogos();
// Installs a replacement (not owned); nullptr goes back to the real dialogs.
void establecer_dialogos(Dialogos* reemplazo);

// Short forms used by every window.
void mostrar_info(QWidget* padre, const QString& titulo, const QString& texto);
void mostrar_advertencia(QWidget* padre, const QString& titulo, const QString& texto);
void mostrar_error(QWidget* padre, const QString& titulo, const QString& texto);
bool preguntar_si_no(QWidget* padre, const QString& titulo, const QString& texto);
int ejecutar_dialogo(QDialog& dialogo);

// "Base de datos (*.db);;Todos (*.*)" from a list of filters.
QString texto_filtros(const QList<FiltroArchivo>& filtros);
