/*
 * Turns the till's switches and payment methods into table rows and back. Each switch is one key
 * and value row in `ajustes`, while the methods are a numbered list in `medios_pago` that is
 * replaced as a whole. The `escribir_` functions only issue statements and leave the transaction
 * to their caller; the `guardar_` ones that take a connection wrap them in a `Transaccion`, which
 * rolls back if anything throws before `confirmar`. The overloads without a connection get one
 * from `abrir_almacen` and delegate.
 */
#include "store/ajustes_caja.h"

#include <QSet>

#include "store/almacen.h"

namespace {

// These strings are the stored keys: after renaming one, the rows already saved under the old key
// are no longer read and that switch falls back to its default.
const char* const CLAVE_CONTROL = "control_caja";
const char* const CLAVE_CIEGO = "cierre_ciego";
const char* const CLAVE_STOCK = "no_vender_sin_stock";
const char* const CLAVE_ANULAR = "anular_y_devolver";
const char* const CLAVE_REGISTRO = "registro_en_menu";

const Sql SQL_AJUSTES{"SELECT clave, valor FROM ajustes"};
const Sql SQL_BORRAR_AJUSTE{"DELETE FROM ajustes WHERE clave = $1"};
const Sql SQL_PONER_AJUSTE{"INSERT INTO ajustes (clave, valor) VALUES ($1, $2)"};
const Sql SQL_MEDIOS{"SELECT nombre, efectivo FROM medios_pago ORDER BY orden"};
const Sql SQL_BORRAR_MEDIOS{"DELETE FROM medios_pago"};
const Sql SQL_PONER_MEDIO{"INSERT INTO medios_pago (orden, nombre, efectivo) VALUES ($1, $2, $3)"};

constexpr qsizetype LARGO_MAXIMO_MEDIO = 40;

}  // namespace

// A key with no row keeps the struct's default, and a key not listed here is ignored.
AjustesCaja cargar_ajustes_caja(Conexion& db) {
    AjustesCaja ajustes;
    Sentencia consulta = db.preparar(SQL_AJUSTES);
    while (consulta.paso()) {
        const std::string clave = consulta.texto(0);
        // Only the exact text "1" means on; "true" or an empty value reads as off.
        const bool activo = consulta.texto(1) == "1";
        if (clave == CLAVE_CONTROL) ajustes.control_caja = activo;
        if (clave == CLAVE_CIEGO) ajustes.cierre_ciego = activo;
        if (clave == CLAVE_STOCK) ajustes.no_vender_sin_stock = activo;
        if (clave == CLAVE_ANULAR) ajustes.anular_y_devolver = activo;
        if (clave == CLAVE_REGISTRO) ajustes.registro_en_menu = activo;
    }
    return ajustes;
}

AjustesCaja cargar_ajustes_caja() {
    Conexion db = abrir_almacen();
    return cargar_ajustes_caja(db);
}

// Deleting and then inserting covers both a new key and an existing one without an upsert. Between
// the two the key has no row, hence the need for the caller's transaction. Rows under other keys
// stay untouched.
void escribir_ajustes_caja(Conexion& db, const AjustesCaja& ajustes) {
    Sentencia borrar = db.preparar(SQL_BORRAR_AJUSTE);
    Sentencia poner = db.preparar(SQL_PONER_AJUSTE);
    for (const auto& [clave, valor] :
         {std::pair{CLAVE_CONTROL, ajustes.control_caja}, std::pair{CLAVE_CIEGO, ajustes.cierre_ciego},
          std::pair{CLAVE_STOCK, ajustes.no_vender_sin_stock}, std::pair{CLAVE_ANULAR, ajustes.anular_y_devolver},
          std::pair{CLAVE_REGISTRO, ajustes.registro_en_menu}}) {
        borrar.enlazar(1, clave);
        borrar.ejecutar();
        poner.enlazar(1, clave).enlazar(2, valor ? "1" : "0");
        poner.ejecutar();
    }
}

void guardar_ajustes_caja(Conexion& db, const AjustesCaja& ajustes) {
    Transaccion transaccion(db);
    escribir_ajustes_caja(db, ajustes);
    transaccion.confirmar();
}

void guardar_ajustes_caja(const AjustesCaja& ajustes) {
    Conexion db = abrir_almacen();
    guardar_ajustes_caja(db, ajustes);
}

std::vector<MedioPago> medios_pago_por_defecto() {
    return {{QStringLiteral("Efectivo"), true},
            {QStringLiteral("Tarjeta"), false},
            {QStringLiteral("Yape"), false},
            {QStringLiteral("Plin"), false},
            {QStringLiteral("Transferencia"), false}};
}

std::vector<MedioPago> cargar_medios_pago(Conexion& db) {
    std::vector<MedioPago> medios;
    Sentencia consulta = db.preparar(SQL_MEDIOS);
    while (consulta.paso()) medios.push_back({consulta.qtexto(0), consulta.entero(1) != 0});
    // An empty table gives the default list, so callers always receive at least one method.
    return medios.empty() ? medios_pago_por_defecto() : medios;
}

std::vector<MedioPago> cargar_medios_pago() {
    Conexion db = abrir_almacen();
    return cargar_medios_pago(db);
}

std::optional<QString> validar_medios_pago(const std::vector<MedioPago>& medios) {
    if (medios.empty()) return QStringLiteral("Debe haber al menos un medio de pago.");
    QSet<QString> vistos;
    for (const MedioPago& medio : medios) {
        const QString nombre = medio.nombre.trimmed();
        if (nombre.isEmpty()) return QStringLiteral("Un medio de pago no tiene nombre.");
        if (nombre.size() > LARGO_MAXIMO_MEDIO)
            return QStringLiteral("El nombre del medio de pago «%1» pasa de %2 caracteres.")
                .arg(nombre)
                .arg(LARGO_MAXIMO_MEDIO);
        // Compared trimmed and in lower case, so "Yape" and " yape " count as the same name.
        if (vistos.contains(nombre.toLower()))
            return QStringLiteral("El medio de pago «%1» aparece dos veces.").arg(nombre);
        vistos.insert(nombre.toLower());
    }
    // The empty list has already returned above, so `front()` exists here.
    if (!medios.front().efectivo)
        return QStringLiteral("El primer medio de pago, el que se ofrece por defecto, debe ser en efectivo.");
    return std::nullopt;
}

void escribir_medios_pago(Conexion& db, const std::vector<MedioPago>& medios) {
    // The old rows go first because numbering restarts at 1, and methods dropped from the list
    // must disappear.
    db.preparar(SQL_BORRAR_MEDIOS).ejecutar();
    Sentencia poner = db.preparar(SQL_PONER_MEDIO);
    int64_t orden = 0;
    for (const MedioPago& medio : medios) {
        // The first method gets 1, the second 2, and `SQL_MEDIOS` sorts by that number, which
        // keeps the cash default in front.
        poner.enlazar(1, ++orden)
            .enlazar(2, medio.nombre.trimmed())
            .enlazar(3, int64_t{medio.efectivo ? 1 : 0});
        poner.ejecutar();
    }
}

std::optional<QString> guardar_medios_pago(Conexion& db, const std::vector<MedioPago>& medios) {
    // Checked before the transaction opens, so a refused list never reaches the delete.
    if (auto fallo = validar_medios_pago(medios)) return fallo;
    Transaccion transaccion(db);
    escribir_medios_pago(db, medios);
    transaccion.confirmar();
    return std::nullopt;
}

std::optional<QString> guardar_medios_pago(const std::vector<MedioPago>& medios) {
    Conexion db = abrir_almacen();
    return guardar_medios_pago(db, medios);
}
