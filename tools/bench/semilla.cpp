/*
 * Makes the shops that the benchmarks run on, filled by arithmetic on row numbers so that the same
 * size gives the same products and sales. A shop is seeded into a temporary folder the first time
 * its name is used; later uses just make that folder the working directory, which is how the rest
 * of the code finds the current shop. A copy of the fresh file lets a case undo its writes. The
 * server variant seeds the file first and then copies its tables to PostgreSQL. The memory helpers
 * read and reset the process's figures through /proc.
 */
#include "semilla.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "store/almacen.h"
#include "store/database.h"
#include "store/permisos.h"

#ifdef BENCH_CON_SERVIDOR
#include <libpq-fe.h>

#include <charconv>

#include "apoyo/servidor_pg.h"
#endif

namespace {

const char* const SUSTANTIVOS[] = {"Arroz",    "Azúcar",     "Café",  "Leche",     "Pan",     "Aceite",
                                   "Fideos",   "Harina",     "Té",    "Galletas",  "Queso",   "Yogur",
                                   "Jabón",    "Detergente", "Atún",  "Ñoquis",    "Sal",     "Mantequilla",
                                   "Cerveza",  "Jugo",       "Agua",  "Chocolate", "Avena",   "Lentejas",
                                   "Frijoles", "Huevos",     "Pollo", "Salsa",     "Vinagre", "Papel"};
const char* const CALIFICATIVOS[] = {"integral", "blanco",   "light",    "premium",  "económico",
                                     "grande",   "chico",    "familiar", "orgánico", "clásico",
                                     "extra",    "suave",    "fuerte",   "natural",  "dulce",
                                     "picante",  "en polvo", "líquido",  "sin sal",  "especial"};
// Taken from the arrays, so a new word needs no other edit, though it changes the names that
// nombre_producto gives to existing indexes.
constexpr int N_SUSTANTIVOS = sizeof(SUSTANTIVOS) / sizeof(*SUSTANTIVOS);
constexpr int N_CALIFICATIVOS = sizeof(CALIFICATIVOS) / sizeof(*CALIFICATIVOS);

// A null folder means the shop has not been seeded yet. The folder is deleted along with its
// owner, at program exit.
struct Tienda {
    std::unique_ptr<QTemporaryDir> carpeta;
};
std::map<QString, Tienda>& tiendas() {
    static std::map<QString, Tienda> mapa;
    return mapa;
}

// Fills the database of the current folder, so the caller must have moved into the shop's folder
// first.
void sembrar(TamanoTienda tamano) {
    inicializar_db();
    asegurar_columnas_configuracion();
    SQLite::Database db = conectar_db();
    // With a rollback journal the committed data sits in the one database file, so copying that
    // file copies the whole shop. The mode has to be set before the transaction opens, since
    // SQLite does not change it inside one.
    db.exec("PRAGMA journal_mode = DELETE");
    // One transaction spares a disk sync per row, which would dominate with a million lines. If
    // something throws before the commit, its destructor rolls everything back.
    SQLite::Transaction transaccion(db);
    {
        SQLite::Statement usuario(
            db, "INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES (?, ?, ?, ?)");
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
        // Prices run from 0.50 to 249.50 and repeat after 997 products. The sale lines below use
        // the same formula, so a line's price matches its product's.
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
    // The inner loop advances i. Sales have 1, 2, 3, 4, 5, 1… lines, and the last one is cut short
    // when the requested number of lines is reached.
    for (qint64 i = 0; i < tamano.lineas;) {
        const int en_venta = 1 + static_cast<int>(venta % 5);
        fecha = inicio.addDays(i / lineas_por_dia).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
        // Of four consecutive sales, one has no document, two have a receipt and one an invoice.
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
            // A sale without a document stores NULL as its number, not an empty text.
            if (numero.empty())
                linea.bind(8);
            else
                linea.bind(8, numero);
            linea.exec();
            linea.reset();
        }
        ++venta;
    }
    // The counters were incremented before use, so they now hold the last number given out, or 0
    // if there were no sales.
    SQLite::Statement serie(
        db, "INSERT INTO numeracion_comprobantes (tipo, serie, ultimo_numero) VALUES (?, ?, ?)");
    for (auto [clave, inicial, ultimo] :
         {std::tuple{"boleta", "B001", boleta}, {"factura", "F001", factura}}) {
        serie.bind(1, clave);
        serie.bind(2, inicial);
        serie.bind(3, static_cast<int64_t>(ultimo));
        serie.exec();
        serie.reset();
    }
    transaccion.commit();
}

}  // namespace

// The noun changes fastest, then the adjective, then the number: 0 is "Arroz integral 1", 31 is
// "Azúcar blanco 1" and 600, after all 30 × 20 pairs, is "Arroz integral 2". Different indexes
// give different names; i must not be negative.
QString nombre_producto(qint64 i) {
    const qint64 combinaciones = N_SUSTANTIVOS * N_CALIFICATIVOS;
    const qint64 c = i % combinaciones;
    return QString::fromUtf8(SUSTANTIVOS[c % N_SUSTANTIVOS]) + QLatin1Char(' ') +
           QString::fromUtf8(CALIFICATIVOS[c / N_SUSTANTIVOS]) + QLatin1Char(' ') +
           QString::number(i / combinaciones + 1);
}

// The size counts only on the first use of a name; later calls get the shop as it was seeded, with
// whatever has been written to it since.
void usar_tienda(const QString& nombre, TamanoTienda tamano) {
    usar_ventas_db();
    Tienda& tienda = tiendas()[nombre];
    if (!tienda.carpeta) {
        tienda.carpeta = std::make_unique<QTemporaryDir>();
        if (!tienda.carpeta->isValid()) throw std::runtime_error("no temporary folder");
        QDir::setCurrent(tienda.carpeta->path());
        sembrar(tamano);
        // Copied once sembrar has returned and closed its connection, so the file is complete.
        QFile::copy(QString::fromLatin1(DB_NAME), QStringLiteral("semilla.db"));
    }
    QDir::setCurrent(tienda.carpeta->path());
}

// Works on the current folder, so the shop must be in use. The old file is removed first because
// QFile::copy does not overwrite. Connections should be closed beforehand: on Linux an open one
// would go on using the deleted file.
void restaurar_tienda() {
    QFile::remove(QString::fromLatin1(DB_NAME));
    if (!QFile::copy(QStringLiteral("semilla.db"), QString::fromLatin1(DB_NAME)))
        throw std::runtime_error("could not restore the seeded database");
}

QString carpeta_tienda() { return QDir::currentPath(); }

// The field name includes its colon. A line such as "VmRSS: 204800 kB" gives 204800 / 1024 = 200.
// The result is 0 if the file cannot be opened or has no such field.
double memoria_mb(const char* campo) {
    QFile estado(QStringLiteral("/proc/self/status"));
    if (!estado.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& linea : estado.readAll().split('\n'))
        if (linea.startsWith(campo))
            return linea.mid(static_cast<qsizetype>(std::strlen(campo)) + 1)
                       .trimmed()
                       .split(' ')[0]
                       .toDouble() /
                   1024.0;
    return 0;
}

void reiniciar_pico() {
#ifdef __GLIBC__
    // Freed heap goes back to the system first, so that memory left from earlier cases does not
    // raise the new starting point.
    malloc_trim(0);
#endif
    QFile limpiar(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 makes the kernel lower the peak (VmHWM) to the current resident size. If the file
    // cannot be opened, the peak remains that of the process so far.
    if (limpiar.open(QIODevice::WriteOnly)) limpiar.write("5");
}

#ifdef BENCH_CON_SERVIDOR
namespace {

std::map<QString, std::string>& bases_servidor() {
    static std::map<QString, std::string> mapa;
    return mapa;
}

// Takes ownership of the result and frees it on success and failure alike. A null result counts as
// a failure, because libpq reports it as a fatal error.
void comprobar(PGconn* c, PGresult* r, ExecStatusType esperado) {
    const bool bien = PQresultStatus(r) == esperado;
    PQclear(r);
    if (!bien) throw std::runtime_error(std::string("semilla del servidor: ") + PQerrorMessage(c));
}

// A value in COPY's text form: \N for NULL, and the four characters that would end a field escaped.
void campo(std::string& linea, const Sentencia& fila, int columna) {
    // NULL needs its own mark because an empty field is read as an empty text.
    if (fila.nulo(columna)) {
        linea += "\\N";
        return;
    }
    for (char c : fila.vista(columna)) {
        switch (c) {
            case '\\':
                linea += "\\\\";
                break;
            case '\t':
                linea += "\\t";
                break;
            case '\n':
                linea += "\\n";
                break;
            case '\r':
                linea += "\\r";
                break;
            default:
                linea += c;
        }
    }
}

// Every row of a ventas.db table into the same table on the server, through COPY, in batches of
// about a megabyte. Doubles are read back from SQLite as the shortest text that gives the same value.
void copiar_tabla(Conexion& archivo, PGconn* c, const char* tabla, const char* columnas, const char* reales) {
    const std::string lista(columnas);
    Sentencia filas = archivo.preparar(Sql((std::string("SELECT ") + lista + " FROM " + tabla).c_str()));
    comprobar(c, PQexec(c, (std::string("COPY ") + tabla + " (" + lista + ") FROM STDIN").c_str()),
              PGRES_COPY_IN);
    std::string bloque;
    // Columns are counted by their commas: "id, nombre, precio, stock" has three, hence four
    // columns. The marks in reales must have one character for each, in the same order.
    int n_columnas = 1;
    for (char ch : lista) n_columnas += ch == ',';
    while (filas.paso()) {
        for (int i = 0; i < n_columnas; ++i) {
            if (i) bloque += '\t';
            if (reales[i] == 'r' && !filas.nulo(i)) {
                char buf[32];
                bloque.append(buf, std::to_chars(buf, buf + sizeof buf, filas.real(i)).ptr);
            } else {
                campo(bloque, filas, i);
            }
        }
        bloque += '\n';
        // Checked after a full row; the string keeps its capacity when cleared, so later batches
        // reuse the memory.
        if (bloque.size() > (1 << 20)) {
            if (PQputCopyData(c, bloque.data(), static_cast<int>(bloque.size())) != 1)
                throw std::runtime_error(PQerrorMessage(c));
            bloque.clear();
        }
    }
    if (!bloque.empty() && PQputCopyData(c, bloque.data(), static_cast<int>(bloque.size())) != 1)
        throw std::runtime_error(PQerrorMessage(c));
    if (PQputCopyEnd(c, nullptr) != 1) throw std::runtime_error(PQerrorMessage(c));
    // Ending the copy just sends the end mark; whether the server accepted the rows is known from
    // this result. The remaining results must then be read until null before the connection takes
    // another command.
    comprobar(c, PQgetResult(c), PGRES_COMMAND_OK);
    while (PGresult* r = PQgetResult(c)) PQclear(r);
}

void sembrar_servidor(const std::string& cadena) {
    {
        Conexion db = conectar_postgresql(cadena);
        crear_esquema_postgresql(db);
        // The copy brings ventas.db's own configuration row.
        db.ejecutar(Sql("DELETE FROM configuracion"));
    }
    Conexion archivo = conectar_sqlite();
    // libpq hands back a connection object even when connecting fails, so it has to be finished on
    // that path too, after its message has been copied.
    PGconn* c = PQconnectdb(cadena.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        const std::string fallo = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error(fallo);
    }
    try {
        comprobar(c, PQexec(c, "BEGIN"), PGRES_COMMAND_OK);
        // Column by column as in ventas.db; 'r' marks the REAL ones.
        copiar_tabla(archivo, c, "usuarios", "id, usuario, contrasena, rol, permisos", "----");
        copiar_tabla(archivo, c, "configuracion",
                     "id, tipo_comprobante, nombre_negocio, ruc, direccion, telefono, email, logo, pais",
                     "---------");
        copiar_tabla(archivo, c, "numeracion_comprobantes", "tipo, serie, ultimo_numero", "---");
        copiar_tabla(archivo, c, "productos", "id, nombre, precio, stock", "--r-");
        copiar_tabla(archivo, c, "ventas",
                     "id, producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
                     "numero_comprobante",
                     "--r-r----");
        // New rows continue after the copied ids, as on SQLite.
        for (const char* tabla : {"usuarios", "productos", "ventas", "configuracion"})
            comprobar(c,
                      PQexec(c, (std::string("SELECT setval(pg_get_serial_sequence('") + tabla +
                                 "', 'id'), COALESCE((SELECT MAX(id) FROM " + tabla + "), 0) + 1, false)")
                                    .c_str()),
                      PGRES_TUPLES_OK);
        // The commit comes before VACUUM, which PostgreSQL refuses to run inside a transaction
        // block.
        comprobar(c, PQexec(c, "COMMIT"), PGRES_COMMAND_OK);
        // The planner's figures, as a server that has run for a while has them.
        comprobar(c, PQexec(c, "VACUUM ANALYZE"), PGRES_COMMAND_OK);
    } catch (...) {
        PQfinish(c);
        throw;
    }
    PQfinish(c);
}

}  // namespace

void usar_tienda_servidor(const QString& nombre, TamanoTienda tamano) {
    // Seeds the file if needed and enters its folder, which the copy to the server reads from.
    usar_tienda(nombre, tamano);
    std::string& cadena = bases_servidor()[nombre];
    if (cadena.empty()) {
        ServidorPg& servidor = ServidorPg::compartido();
        const std::string base = servidor.conexion_tcp(servidor.base_nueva());
        sembrar_servidor(base);
        // Stored after the copy has succeeded, so a failed attempt leaves it empty and the next
        // call tries again with a new database.
        cadena = base;
    }
    // Needed on every call, because usar_tienda has just switched back to ventas.db.
    usar_servidor(cadena);
}

// Empty if that shop has not been copied to the server.
std::string cadena_tienda_servidor(const QString& nombre) { return bases_servidor()[nombre]; }

void detener_servidor() {
    usar_ventas_db();
    ServidorPg::detener_compartido();
}
#endif
