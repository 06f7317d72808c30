#include "semilla.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <stdexcept>

#include "store/database.h"
#include "store/permisos.h"

namespace {

const char* const SUSTANTIVOS[] = {"Arroz",   "Azúcar",  "Café",    "Leche",   "Pan",     "Aceite",
                                   "Fideos",  "Harina",  "Té",      "Galletas", "Queso",  "Yogur",
                                   "Jabón",   "Detergente", "Atún",  "Ñoquis",  "Sal",     "Mantequilla",
                                   "Cerveza", "Jugo",    "Agua",    "Chocolate", "Avena", "Lentejas",
                                   "Frijoles", "Huevos", "Pollo",   "Salsa",   "Vinagre", "Papel"};
const char* const CALIFICATIVOS[] = {"integral", "blanco",  "light",   "premium", "económico", "grande",
                                     "chico",    "familiar", "orgánico", "clásico", "extra",    "suave",
                                     "fuerte",   "natural", "dulce",   "picante", "en polvo", "líquido",
                                     "sin sal",  "especial"};
constexpr int N_SUSTANTIVOS = sizeof(SUSTANTIVOS) / sizeof(*SUSTANTIVOS);
constexpr int N_CALIFICATIVOS = sizeof(CALIFICATIVOS) / sizeof(*CALIFICATIVOS);


struct Tienda {
    std::unique_ptr<QTemporaryDir> carpeta;
};
std::map<QString, Tienda>& tiendas() {
    static std::map<QString, Tienda> mapa;
    return mapa;
}

void sembrar(TamanoTienda tamano) {
    inicializar_db();
    asegurar_columnas_configuracion();
    SQLite::Database db = conectar_db();
    db.exec("PRAGMA journal_mode = DELETE");
    SQLite::Transaction transaccion(db);
    {
        SQLite::Statement usuario(db, "INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES (?, ?, ?, ?)");
        usuario.bind(1, "admin");
        usuario.bind(2, hash_contrasena(QStringLiteral("clave123")).toStdString());
        usuario.bind(3, "admin");
        usuario.bind(4, escribir_permisos(permisos_administrador_inicial()).toStdString());
        usuario.exec();
        db.exec("UPDATE configuracion SET nombre_negocio = 'Almacén Banco', pais = 'Chile'");
    }
    SQLite::Statement producto(db, "INSERT INTO productos (nombre, precio, stock) VALUES (?, ?, ?)");
    for (qint64 i = 0; i < tamano.productos; ++i) {
        producto.bind(1, nombre_producto(i).toStdString());
        producto.bind(2, 0.5 + static_cast<double>(i % 997) * 0.25);
        // Every state shows up: out of stock, low, normal.
        producto.bind(3, static_cast<int64_t>(i % 13 == 0 ? 0 : i % 7 == 0 ? 3 : 10 + i % 200));
        producto.exec();
        producto.reset();
    }
    // Sales of one to five lines, a few hundred lines a day, newest last; most with a document.
    SQLite::Statement linea(db,
                            "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, "
                            "tipo_comprobante, numero_comprobante) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    const QDate inicio(2024, 1, 1);
    const qint64 lineas_por_dia = 300;
    qint64 venta = 0, boleta = 0, factura = 0;
    std::string fecha, numero, tipo;
    for (qint64 i = 0; i < tamano.lineas;) {
        const int en_venta = 1 + static_cast<int>(venta % 5);
        fecha = inicio.addDays(i / lineas_por_dia).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
        const int clase = static_cast<int>(venta % 4);
        if (clase == 0) {
            tipo = "NINGUNO";
            numero.clear();
        } else if (clase == 3) {
            tipo = "FACTURA";
            numero = QStringLiteral("F001-%1").arg(++factura, 8, 10, QLatin1Char('0')).toStdString();
        } else {
            tipo = "BOLETA";
            numero = QStringLiteral("B001-%1").arg(++boleta, 8, 10, QLatin1Char('0')).toStdString();
        }
        const char* usuario = venta % 3 == 0 ? "cajero" : "admin";
        for (int k = 0; k < en_venta && i < tamano.lineas; ++k, ++i) {
            const qint64 p = tamano.productos > 0 ? (i * 7919) % tamano.productos : i % 500;
            const double precio = 0.5 + static_cast<double>(p % 997) * 0.25;
            const int64_t cantidad = 1 + i % 6;
            linea.bind(1, nombre_producto(p).toStdString());
            linea.bind(2, precio);
            linea.bind(3, cantidad);
            linea.bind(4, precio * static_cast<double>(cantidad));
            linea.bind(5, fecha);
            linea.bind(6, usuario);
            linea.bind(7, tipo);
            if (numero.empty())
                linea.bind(8);
            else
                linea.bind(8, numero);
            linea.exec();
            linea.reset();
        }
        ++venta;
    }
    SQLite::Statement serie(db,
                            "INSERT INTO numeracion_comprobantes (tipo, serie, ultimo_numero) VALUES (?, ?, ?)");
    for (auto [clave, inicial, ultimo] : {std::tuple{"boleta", "B001", boleta}, {"factura", "F001", factura}}) {
        serie.bind(1, clave);
        serie.bind(2, inicial);
        serie.bind(3, static_cast<int64_t>(ultimo));
        serie.exec();
        serie.reset();
    }
    transaccion.commit();
}

}  // namespace

QString nombre_producto(qint64 i) {
    const qint64 combinaciones = N_SUSTANTIVOS * N_CALIFICATIVOS;
    const qint64 c = i % combinaciones;
    return QString::fromUtf8(SUSTANTIVOS[c % N_SUSTANTIVOS]) + QLatin1Char(' ') +
           QString::fromUtf8(CALIFICATIVOS[c / N_SUSTANTIVOS]) + QLatin1Char(' ') +
           QString::number(i / combinaciones + 1);
}

void usar_tienda(const QString& nombre, TamanoTienda tamano) {
    Tienda& tienda = tiendas()[nombre];
    if (!tienda.carpeta) {
        tienda.carpeta = std::make_unique<QTemporaryDir>();
        if (!tienda.carpeta->isValid()) throw std::runtime_error("no temporary folder");
        QDir::setCurrent(tienda.carpeta->path());
        sembrar(tamano);
        QFile::copy(QString::fromLatin1(DB_NAME), QStringLiteral("semilla.db"));
    }
    QDir::setCurrent(tienda.carpeta->path());
}

void restaurar_tienda() {
    QFile::remove(QString::fromLatin1(DB_NAME));
    if (!QFile::copy(QStringLiteral("semilla.db"), QString::fromLatin1(DB_NAME)))
        throw std::runtime_error("could not restore the seeded database");
}


QString carpeta_tienda() { return QDir::currentPath(); }
