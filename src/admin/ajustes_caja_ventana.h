#pragma once
// "Caja y cobro": the till's settings and the payment methods, opened from the business
// configuration window and saved with the rest of it.

#include <QDialog>
#include <vector>

#include "store/ajustes_caja.h"

class QCheckBox;
class QLabel;
class QStandardItemModel;
class QTableView;

class DialogoAjustesCaja : public QDialog {
    Q_OBJECT
public:
    DialogoAjustesCaja(const AjustesCaja& ajustes, const std::vector<MedioPago>& medios, QWidget* padre = nullptr);

    AjustesCaja ajustes() const;
    // The list as edited (names as typed; they are trimmed when stored).
    std::vector<MedioPago> medios() const;

    void agregar_medio();
    void quitar_medio();
    void mover_medio(int paso);
    void restablecer_medios();
    // "Aceptar": a list validar_medios_pago refuses keeps the dialog open, saying why.
    void aceptar();

private:
    void poner_medios(const std::vector<MedioPago>& medios);

    QCheckBox* casilla_control_ = nullptr;
    QCheckBox* casilla_ciego_ = nullptr;
    QCheckBox* casilla_stock_ = nullptr;
    QCheckBox* casilla_anular_ = nullptr;
    QCheckBox* casilla_registro_ = nullptr;
    QStandardItemModel* modelo_medios_ = nullptr;
    QTableView* tabla_medios_ = nullptr;
    QLabel* etiqueta_error_ = nullptr;
};

// Runs the dialog through the dialogs seam; true when accepted, with the values written back.
bool editar_ajustes_caja(QWidget* padre, AjustesCaja& ajustes, std::vector<MedioPago>& medios);
