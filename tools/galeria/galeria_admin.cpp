// Administration windows for the gallery: users (a few users, one selected) and backup.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QItemSelectionModel>
#include <QListView>

#include "admin/respaldo_ventana.h"
#include "admin/usuarios_admin.h"
#include "galeria.h"
#include "store/database.h"
#include "store/permisos.h"

namespace {

// Registers the users window and the backup window. The first builder adds two users with
// differing permissions, opens the window as the administrator and selects one row; the second
// only opens its window. Seeding comes before the window is built, so its list can include the new
// users.
void sembrar_usuarios_extra() {
    SQLite::Database db = conectar_db();
    // Looking for "lucia" alone is enough, because both users are committed in one transaction:
    // either both exist or neither does.
    if (db.execAndGet("SELECT COUNT(*) FROM usuarios WHERE usuario = 'lucia'").getInt64() > 0) return;
    SQLite::Transaction transaccion(db);
    SQLite::Statement insercion(
        db, "INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES (?, ?, ?, ?)");
    const MapaPermisos lucia = {
        {"productos", true},        {"importar_excel", true},     {"ventas", true},   {"reportes", false},
        {"reporte_resumido", true}, {"reporte_detallado", false}, {"graficos", true}, {"stock", true},
        {"respaldo", false}};
    // Keys such as "stock" are left out here, not set to false, so this map is shorter than the
    // one above.
    const MapaPermisos tomas = {
        {"productos", false}, {"ventas", true}, {"reportes", true}, {"reporte_resumido", true}};
    for (const auto& [nombre, rol, mapa] :
         {std::tuple{QStringLiteral("lucia"), QStringLiteral("Supervisora"), lucia},
          std::tuple{QStringLiteral("tomas"), QStringLiteral("Cajero"), tomas}}) {
        insercion.bind(1, nombre.toStdString());
        insercion.bind(2, hash_contrasena(QStringLiteral("clave123")).toStdString());
        insercion.bind(3, rol.toStdString());
        insercion.bind(4, escribir_permisos(mapa).toStdString());
        insercion.exec();
        insercion.reset();
    }
    transaccion.commit();
}

const bool registrado_usuarios = registrar_ventana("ventana_usuarios", 80, [] {
    sembrar_usuarios_extra();
    QWidget* ventana = ventana_usuarios(USUARIO_ADMIN_GALERIA);
    // A null window goes back as it is, and main counts it as a failure.
    if (!ventana) return ventana;
    // Third line: "lucia", whose stored "graficos" shows off and disabled under an unticked "Reportes".
    auto* lista = ventana->findChild<QListView*>(QStringLiteral("lista_usuarios"));
    // Rows count from zero, so index 2 needs at least three rows; with fewer, the window is
    // rendered without this selection.
    if (lista && lista->model()->rowCount() > 2)
        lista->selectionModel()->setCurrentIndex(lista->model()->index(2, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    return ventana;
});

const bool registrado_respaldo =
    registrar_ventana("ventana_respaldo", 82, [] { return ventana_respaldo(USUARIO_ADMIN_GALERIA); });

}  // namespace
