// The till's control: the "Cobro" dialog giving change, "Abrir caja", and the settings dialog.
#include <QLineEdit>

#include "admin/ajustes_caja_ventana.h"
#include "galeria.h"
#include "sales/cobro_ventana.h"
#include "store/ajustes_caja.h"
#include "store/configuracion.h"

namespace {

// A sale of S/ 37.50 paid with a S/ 50 note, in Perú's format.
const bool registrado_cobro = registrar_ventana(QStringLiteral("cobro"), 45, [] {
    // The total is in hundredths: 3750 is 37.50, so the 50.00 typed below leaves 12.50 change.
    auto* dialogo = new DialogoCobro(3750, medios_pago_por_defecto(), obtener_formato_moneda(QStringLiteral("Perú")));
    if (auto* recibido = dialogo->findChild<QLineEdit*>(QStringLiteral("entrada_importe_0")))
        recibido->setText(QStringLiteral("50.00"));
    return static_cast<QWidget*>(dialogo);
});

// Part by card with its reference, the rest in cash with change.
const bool registrado_cobro_partido = registrar_ventana(QStringLiteral("cobro_partido"), 46, [] {
    auto* dialogo = new DialogoCobro(3750, medios_pago_por_defecto(), obtener_formato_moneda(QStringLiteral("Perú")));
    auto* recibido = dialogo->findChild<QLineEdit*>(QStringLiteral("entrada_importe_0"));
    if (recibido) recibido->setText(QStringLiteral("20.00"));
    // The fields ending in _1 belong to the second payment line, so the line has to be added
    // before they are looked up.
    dialogo->agregar_linea();
    // 20.00 in cash plus 20.00 by card makes 40.00 against 37.50, so 2.50 goes back in change.
    if (auto* importe = dialogo->findChild<QLineEdit*>(QStringLiteral("entrada_importe_1")))
        importe->setText(QStringLiteral("20.00"));
    if (auto* referencia = dialogo->findChild<QLineEdit*>(QStringLiteral("entrada_referencia_1")))
        referencia->setText(QStringLiteral("OP-004512"));
    return static_cast<QWidget*>(dialogo);
});

const bool registrado_abrir = registrar_ventana(QStringLiteral("abrir_caja"), 47, [] {
    // The callback ignores the text and returns an empty optional. No session is opened: the
    // dialog is only filled in and drawn.
    auto* dialogo = new DialogoAbrirCaja(QStringLiteral("Caja 1"), obtener_formato_moneda(QStringLiteral("Perú")),
                                         [](const QString&) { return std::optional<QString>(); });
    if (auto* fondo = dialogo->findChild<QLineEdit*>(QStringLiteral("entrada_fondo")))
        fondo->setText(QStringLiteral("150.00"));
    return static_cast<QWidget*>(dialogo);
});

// The settings are given here instead of being read from the database, so the picture does not
// depend on what earlier builders stored, and nothing is saved for later ones.
const bool registrado_ajustes = registrar_ventana(QStringLiteral("ajustes_caja"), 84, [] {
    return static_cast<QWidget*>(new DialogoAjustesCaja(AjustesCaja{true, false, false}, medios_pago_por_defecto()));
});

}  // namespace
