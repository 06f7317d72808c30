#pragma once
// The settings of the till's control and the payment methods, kept apart from the business data
// the documents print (table `ajustes`, table `medios_pago`). A store that has none of them reads
// as a shop without the control: every switch off, the default methods.

#include <QString>
#include <optional>
#include <vector>

class Conexion;

struct AjustesCaja {
    bool control_caja = false;         // "Control de caja (apertura, cobro y cierre)"
    bool cierre_ciego = false;         // the close hides the expected cash until it is counted
    bool no_vender_sin_stock = false;  // "No vender sin stock"
    // "Anular comprobantes y devoluciones": the sales window's "Reimprimir", "Anular comprobante" and
    // "↩ Devolución", and the users window's flag "anular". Off, both windows are as they always were.
    bool anular_y_devolver = false;
    // "Registro de operaciones en el menú": the administrator's "Registro" card. The log is kept
    // either way.
    bool registro_en_menu = false;
    bool operator==(const AjustesCaja&) const = default;
};

AjustesCaja cargar_ajustes_caja(Conexion& db);
AjustesCaja cargar_ajustes_caja();
// In one transaction of its own.
void guardar_ajustes_caja(Conexion& db, const AjustesCaja& ajustes);
void guardar_ajustes_caja(const AjustesCaja& ajustes);

struct MedioPago {
    QString nombre;
    bool efectivo = false;  // paid in cash: counts in the drawer and may give change
    bool operator==(const MedioPago&) const = default;
};

// Efectivo (cash, first: the default), Tarjeta, Yape, Plin, Transferencia.
std::vector<MedioPago> medios_pago_por_defecto();
// The list in its order; the default one when none is stored.
std::vector<MedioPago> cargar_medios_pago(Conexion& db);
std::vector<MedioPago> cargar_medios_pago();
// The Spanish reason a list cannot be kept: no method, a blank or repeated name (in any letter
// case), a name over 40 characters, a first method that is not cash (the first is the default).
std::optional<QString> validar_medios_pago(const std::vector<MedioPago>& medios);
// Replaces the stored list in one transaction; the names are trimmed. Returns the reason and
// stores nothing when validar_medios_pago refuses it.
std::optional<QString> guardar_medios_pago(Conexion& db, const std::vector<MedioPago>& medios);
std::optional<QString> guardar_medios_pago(const std::vector<MedioPago>& medios);

// The writes of the two above inside the caller's transaction, for a window that saves them with
// other data all at once. The list must have passed validar_medios_pago.
void escribir_ajustes_caja(Conexion& db, const AjustesCaja& ajustes);
void escribir_medios_pago(Conexion& db, const std::vector<MedioPago>& medios);
