#pragma once
// "Devolución": the dialog that chooses what comes back from a finalised document, and the sales
// window's handler that issues the credit note.

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

#include "sales/devoluciones.h"
#include "store/ajustes_caja.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// Tries a request; the refusal's text to show in the dialog, or nothing once the note is stored.
using RegistrarDevolucion = std::function<std::optional<QString>(const SolicitudDevolucion&)>;

// One row per line of the document with what may still come back (a spin box that cannot pass
// it), the reason (required) and the refund method. A refusal is shown in the dialog, which stays
// open for another try.
class DialogoDevolucion : public QDialog {
    Q_OBJECT
public:
    DialogoDevolucion(DocumentoDevolvible documento, std::vector<MedioPago> medios,
                      RegistrarDevolucion registrar, QWidget* padre = nullptr);
    SolicitudDevolucion solicitud() const;
    void confirmar();

private:
    DocumentoDevolvible documento_;
    RegistrarDevolucion registrar_;
    std::vector<QSpinBox*> cantidades_;
    QLineEdit* entrada_motivo_ = nullptr;
    QComboBox* combo_medio_ = nullptr;
    QLabel* etiqueta_error_ = nullptr;
};

// The sales window's "Devolución" on the selected line `linea_id` (nullopt: none selected): reads
// its document, runs the dialog, stores the note, writes its PDF and opens it. True when a note was
// issued. Catches every failure and shows it.
bool devolver_desde_ventas(QWidget* ventana, std::optional<qint64> linea_id, const QString& usuario);
