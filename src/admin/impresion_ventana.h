#pragma once
// "Impresión": how this till prints a sale's document, opened from the business configuration
// window and saved with the rest of it (for this till only: a printer belongs to one computer).

#include <QDialog>

#include "documents/ajustes_impresion.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

class DialogoImpresion : public QDialog {
    Q_OBJECT
public:
    // `impresoras`: the system's printers, offered after "predeterminada".
    DialogoImpresion(const AjustesImpresion& ajustes, const QStringList& impresoras,
                     QWidget* padre = nullptr);

    AjustesImpresion ajustes() const;
    // "Aceptar": settings validar_ajustes_impresion refuses keep the dialog open, saying why.
    void aceptar();

private:
    void actualizar_campos();

    QComboBox* combo_al_finalizar_ = nullptr;
    QComboBox* combo_impresora_ = nullptr;
    QComboBox* combo_papel_ = nullptr;
    QSpinBox* copias_ = nullptr;
    QComboBox* combo_via_ = nullptr;
    QLineEdit* entrada_destino_ = nullptr;
    QCheckBox* casilla_cajon_ = nullptr;
    QLabel* etiqueta_error_ = nullptr;
};

// Runs the dialog through the dialogs seam; true when accepted, with the values written back.
bool editar_ajustes_impresion(QWidget* padre, AjustesImpresion& ajustes);
