#pragma once
// "Acerca de Quentaro": the program's name, version and licence, with the full licence and the
// third-party notices, opened from the menu footer.

#include <QString>

#include "ui/estilo.h"

class QPlainTextEdit;
class QTabWidget;

// Resource paths of the texts the window shows; the packages ship the same files.
inline const QString RECURSO_LICENCIA = QStringLiteral(":/licencia/COPYING.txt");
inline const QString RECURSO_AVISOS = QStringLiteral(":/licencia/THIRD_PARTY_NOTICES.txt");

// The text of a file in the program's resources; empty when it is missing.
QString texto_recurso(const QString& ruta);
// The few lines that say under which licence Quentaro is distributed.
QString resumen_licencia();

class VentanaAcerca : public VentanaBase {
    Q_OBJECT
public:
    VentanaAcerca();

    QTabWidget* pestanas() const { return pestanas_; }
    QPlainTextEdit* texto_licencia() const { return texto_licencia_; }
    QPlainTextEdit* texto_avisos() const { return texto_avisos_; }

private:
    QTabWidget* pestanas_;
    QPlainTextEdit* texto_licencia_;
    QPlainTextEdit* texto_avisos_;
};

// Builds and shows a new "Acerca de Quentaro" window.
VentanaAcerca* ventana_acerca();
