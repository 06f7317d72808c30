#pragma once
// The sales window's dialogs for the till's control: "Cobro" (how the customer pays the total) and
// "Abrir caja" (the opening float, so a cashier need not leave the window to start the day).

#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

#include "sales/pagos.h"
#include "store/ajustes_caja.h"
#include "store/configuracion.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The amount as a cashier types it back: the country's decimals and separator, no symbol, no grouping.
QString texto_importe_editable(Centimos importe, const FormatoMoneda& formato);

// One line per payment method; the first is the default method (cash), ready for what the customer
// hands over. Every keystroke works the payment out again (calcular_cobro) and shows the change or
// what is missing. Enter takes the payment, or says in the dialog what is wrong and puts the cursor
// there; an empty amount on the only line pays the total exactly. Escape goes back with nothing.
class DialogoCobro : public QDialog {
    Q_OBJECT
public:
    DialogoCobro(Centimos total, std::vector<MedioPago> medios, const FormatoMoneda& formato,
                 QWidget* padre = nullptr);

    std::vector<PagoIngresado> lineas() const;
    // Set once the dialog was accepted.
    const std::optional<Cobro>& cobro() const { return cobro_; }

    // "➕ Otro medio de pago" (F2): the first method no line uses yet, with what is still missing.
    void agregar_linea();
    void quitar_linea(int linea);
    void actualizar();
    void confirmar();

private:
    struct Linea {
        QComboBox* medio = nullptr;
        QLabel* etiqueta_importe = nullptr;
        QLineEdit* importe = nullptr;
        QLabel* etiqueta_referencia = nullptr;
        QLineEdit* referencia = nullptr;
        QPushButton* quitar = nullptr;
    };
    ResultadoCobro calcular() const;
    const MedioPago& medio_de(const Linea& linea) const;
    void ajustar_linea(Linea& linea);
    void colocar_lineas();
    void senalar(const ErrorCobro& error);

    Centimos total_;
    std::vector<MedioPago> medios_;
    FormatoMoneda formato_;
    std::vector<Linea> lineas_;
    std::optional<Cobro> cobro_;

    QGridLayout* rejilla_ = nullptr;
    QPushButton* boton_agregar_ = nullptr;
    QLabel* etiqueta_vuelto_ = nullptr;
    QLabel* etiqueta_falta_ = nullptr;
    QLabel* etiqueta_error_ = nullptr;
};

// Runs the dialog (through the dialogs seam); nullopt when the cashier went back to the cart.
std::optional<Cobro> pedir_cobro(QWidget* padre, Centimos total, const std::vector<MedioPago>& medios,
                                 const FormatoMoneda& formato);

// "Abrir caja": the float as counted. `abrir` tries the typed text and gives the refusal to show,
// or nothing once the till is open; the dialog stays open on a refusal.
using AbrirCajaConFondo = std::function<std::optional<QString>(const QString& fondo)>;

class DialogoAbrirCaja : public QDialog {
    Q_OBJECT
public:
    DialogoAbrirCaja(const QString& caja, const FormatoMoneda& formato, AbrirCajaConFondo abrir,
                     QWidget* padre = nullptr);
    void confirmar();

private:
    AbrirCajaConFondo abrir_;
    QLineEdit* entrada_fondo_ = nullptr;
    QLabel* etiqueta_error_ = nullptr;
};

// True when the till was opened.
bool pedir_apertura_caja(QWidget* padre, const QString& caja, const FormatoMoneda& formato,
                         AbrirCajaConFondo abrir);
