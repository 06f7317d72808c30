// Gallery renderings of the configuration, products and stock windows.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QPainter>

#include "admin/configuracion_ventana.h"
#include "catalogue/productos.h"
#include "catalogue/stock.h"
#include "galeria.h"
#include "store/configuracion.h"
#include "store/database.h"

namespace {

// Products in every stock state, some with long names, added once for all three windows.
void sembrar_productos() {
    // The builders run in one process over one database, so without the flag each call would
    // insert the nine products again.
    static bool sembrado = false;
    if (sembrado) return;
    sembrado = true;
    // Stock runs from below zero (-2) through zero and a few units to 120. The names include
    // accents, a lower-case initial and a " | " inside the text.
    const struct {
        const char* nombre;
        double precio;
        qint64 stock;
    } productos[] = {
        {"Arroz extra 5 kg", 21.9, 40},
        {"Azúcar rubia 1 kg", 4.2, 3},
        {"Leche evaporada entera 400 g", 3.8, 0},
        {"Aceite vegetal", 10.0, -2},
        {"pan francés", 0.3, 120},
        {"Ñandú de peluche", 35.5, 5},
        {"Detergente en polvo aroma limón tamaño familiar 2 kg", 18.75, 1},
        {"Galletas de soda", 1.5, 4},
        {"Café molido | tostado", 15.0, 12},
    };
    SQLite::Database db = conectar_db();
    SQLite::Transaction transaccion(db);
    SQLite::Statement insercion(db, "INSERT INTO productos (nombre, precio, stock) VALUES (?, ?, ?)");
    for (const auto& p : productos) {
        insercion.bind(1, p.nombre);
        insercion.bind(2, p.precio);
        // qint64 is long long, which on some platforms is a different type from int64_t; the cast
        // picks the matching bind overload.
        insercion.bind(3, static_cast<int64_t>(p.stock));
        insercion.exec();
        insercion.reset();
    }
    transaccion.commit();
}

// A configured business with a drawn logo, unless something else configured it already.
void sembrar_negocio() {
    if (negocio_configurado()) return;
    QImage imagen(600, 300, QImage::Format_ARGB32);
    imagen.fill(QColor("#3B82F6"));
    QPainter pintor(&imagen);
    pintor.setPen(Qt::white);
    pintor.setFont(QFont(QStringLiteral("Segoe UI"), 60, QFont::Bold));
    pintor.drawText(imagen.rect(), Qt::AlignCenter, QStringLiteral("Bodega"));
    // Painting ends here so that the image is finished and released before it is saved.
    pintor.end();
    const QString ruta = QDir(carpeta_galeria()).filePath(QStringLiteral("logo_muestra.png"));
    // Saved beside the renderings under an absolute path, so the stored logo path holds whatever
    // the working directory is.
    imagen.save(ruta);
    // Starts from the stored configuration, so fields not set below keep their values when it is
    // saved back.
    ConfiguracionNegocio datos = cargar_configuracion();
    datos.nombre_negocio = QStringLiteral("Bodega Los Andes");
    datos.ruc = QStringLiteral("76.123.456-7");
    datos.direccion = QStringLiteral("Av. Libertad 1234, Valparaíso");
    datos.telefono = QStringLiteral("+56 9 8765 4321");
    datos.email = QStringLiteral("contacto@bodegalosandes.cl");
    // The country also selects the money format for later builders that read it from the
    // configuration, such as the till's, which write amounts as "40.000".
    datos.pais = QStringLiteral("Chile");
    datos.logo = ruta;
    guardar_datos_negocio(datos);
}

const bool registrado_configuracion = registrar_ventana(QStringLiteral("ventana_configuracion"), 40, [] {
    sembrar_negocio();
    return ventana_configuracion(USUARIO_ADMIN_GALERIA);
});

const bool registrado_productos = registrar_ventana(QStringLiteral("ventana_productos"), 41, [] {
    sembrar_productos();
    return ventana_productos(USUARIO_ADMIN_GALERIA);
});

// The products window with a product selected: its barcodes in the codes field's list, one of them
// showing, ready to be removed or another one scanned.
const bool registrado_productos_codigos =
    registrar_ventana(QStringLiteral("ventana_productos_codigos"), 41, [] {
        // Repeated so that this builder does not depend on the previous one having run; the flag
        // makes a second call do nothing.
        sembrar_productos();
        {
            // The inner block closes this connection, with the codes committed, before the window
            // is built.
            SQLite::Database db = conectar_db();
            SQLite::Transaction transaccion(db);
            // The inserts need the codigos_barras table, so the schema is applied first.
            aplicar_esquema_sqlite(db);
            // The id is looked up by product name, so no row number is assumed. If the name is
            // absent the SELECT yields nothing and no code is added; a code that already exists is
            // skipped without an error.
            db.exec(
                "INSERT OR IGNORE INTO codigos_barras (codigo, producto_id) SELECT '7750123000017', id FROM "
                "productos WHERE nombre = 'Arroz extra 5 kg'");
            db.exec(
                "INSERT OR IGNORE INTO codigos_barras (codigo, producto_id) SELECT '7750123000024', id FROM "
                "productos WHERE nombre = 'Arroz extra 5 kg'");
            transaccion.commit();
        }
        QWidget* ventana = ventana_productos(USUARIO_ADMIN_GALERIA);
        if (auto* lista = ventana->findChild<QListView*>(QStringLiteral("lista_productos"))) {
            for (int fila = 0; fila < lista->model()->rowCount(); ++fila) {
                // The row is found by its text, since its position depends on how the window
                // orders the list. The first match wins, and without one nothing is selected.
                if (lista->model()->index(fila, 0).data().toString().startsWith(
                        QStringLiteral("Arroz extra"))) {
                    lista->setCurrentIndex(lista->model()->index(fila, 0));
                    break;
                }
            }
        }
        // Done after the product is selected, because the codes listed are those of the selected
        // product.
        if (auto* codigos = ventana->findChild<QComboBox*>(QStringLiteral("combo_codigos")))
            codigos->setCurrentIndex(0);
        return ventana;
    });

const bool registrado_stock = registrar_ventana(QStringLiteral("ventana_stock"), 42, [] {
    sembrar_productos();
    return ventana_stock(USUARIO_ADMIN_GALERIA);
});

}  // namespace
