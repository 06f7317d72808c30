#pragma once
// How a sale is paid, without widgets: the lines the Cobro dialog holds (method, amount as typed,
// reference) checked against the sale's total, with the change worked out exactly. The dialog
// calls calcular_cobro as the cashier types and shows `vuelto` or the refusal; finalisation stores
// the accepted Cobro with the sale.

#include <QString>
#include <optional>
#include <stdexcept>
#include <vector>

#include "store/ajustes_caja.h"
#include "store/dinero.h"

// One line of the dialog as typed. `importe` is "Recibido" for a cash method, "Importe" otherwise.
struct PagoIngresado {
    QString medio;
    QString importe;
    QString referencia;  // the operation's reference of a non-cash method; optional
};

// A payment as stored: `monto` is what it pays of the total; for cash `recibido` is what the
// customer handed over and `vuelto` the change given back from it (recibido = monto + vuelto).
struct Pago {
    QString medio;
    bool efectivo = false;
    Centimos monto = 0;
    Centimos recibido = 0;
    Centimos vuelto = 0;
    QString referencia;
    bool operator==(const Pago&) const = default;
};

struct Cobro {
    Centimos total = 0;
    std::vector<Pago> pagos;
    Centimos vuelto = 0;
};

// A refusal naming what is wrong. `linea` is the dialog's line (from 0), -1 for the whole payment;
// `campo` the field ("Medio de pago", "Recibido", "Importe", "Referencia") or empty.
struct ErrorCobro {
    int linea = -1;
    QString campo;
    QString texto;
};

struct ResultadoCobro {
    std::optional<Cobro> cobro;
    std::optional<ErrorCobro> error;
    // For the dialog while typing, set whenever every line reads as an amount: what the lines
    // cover, what is still missing and the change they would give.
    Centimos cubierto = 0;
    Centimos falta = 0;
    Centimos vuelto = 0;
};

inline constexpr qsizetype LARGO_MAXIMO_REFERENCIA = 60;

// Refused: no line; a method not in `medios`; an amount that is empty, not a number, negative,
// absurdly large or with too many decimals; a reference too long; a sum that does not cover the
// total; non-cash methods summing more than the total (change only comes out of cash). The change
// is taken from the last cash lines first.
ResultadoCobro calcular_cobro(Centimos total, const std::vector<PagoIngresado>& lineas,
                              const std::vector<MedioPago>& medios, const FormatoMoneda& formato);

// The payment of one method with the total exactly, as a keyboard-only sale in cash gives it.
Cobro cobro_exacto(Centimos total, const MedioPago& medio);

// A Cobro that does not add up to `total` (finalisation checks again what it stores).
class CobroRechazado : public std::runtime_error {
public:
    explicit CobroRechazado(const QString& texto) : std::runtime_error(texto.toStdString()), texto(texto) {}
    QString texto;
};
// Throws CobroRechazado unless every payment is consistent and they pay exactly `total`.
void comprobar_cobro(const Cobro& cobro, Centimos total);
