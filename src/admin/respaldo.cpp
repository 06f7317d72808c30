#include "admin/respaldo.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <charconv>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "store/almacen.h"
#include "store/archivos.h"
#include "store/database.h"
#include "store/errores.h"
#include "store/esquema.h"
#include "store/registro_operaciones.h"
#include "ui/avance.h"

namespace {

QString nativa(const QString& ruta) { return QDir::toNativeSeparators(ruta); }

std::filesystem::path ruta_fs(const QString& ruta) { return std::filesystem::path(ruta.toStdU16String()); }

// True when both paths name one existing file, through links or different spellings too.
bool mismo_archivo(const QString& a, const QString& b) {
    std::error_code error;
    const bool iguales = std::filesystem::equivalent(ruta_fs(a), ruta_fs(b), error);
    return !error && iguales;
}

// Byte copy through a temporary file in the target's folder, renamed over `destino` only once
// every byte is written: a copy that breaks off leaves `destino` as it was.
void escribir_copia(const QString& origen, const QString& destino, Avance* avance) {
    QFile entrada(origen);
    if (!entrada.open(QIODevice::ReadOnly))
        throw ErrorRespaldo(
            QStringLiteral("No se pudo leer %1: %2").arg(nativa(origen), entrada.errorString()));
    QSaveFile salida(destino);
    if (!salida.open(QIODevice::WriteOnly))
        throw ErrorRespaldo(
            QStringLiteral("No se pudo escribir %1: %2").arg(nativa(destino), salida.errorString()));
    QByteArray bloque(1 << 20, Qt::Uninitialized);
    const qint64 tamano = entrada.size();
    qint64 copiados = 0;
    for (;;) {
        if (avance) avance->informar(copiados, tamano);
        const qint64 leidos = entrada.read(bloque.data(), bloque.size());
        if (leidos < 0)
            throw ErrorRespaldo(
                QStringLiteral("No se pudo leer %1: %2").arg(nativa(origen), entrada.errorString()));
        if (leidos == 0) break;
        if (salida.write(bloque.constData(), leidos) != leidos) break;  // commit() reports the failure
        copiados += leidos;
    }
    if (!salida.commit())
        throw ErrorRespaldo(
            QStringLiteral("No se pudo escribir %1: %2").arg(nativa(destino), salida.errorString()));
}

// True when another connection holds a lock on the database at `ruta`, waiting for it at most
// `espera_ms`. A damaged or unreadable file is not "in use": only a lock counts here.
bool bloqueada_por_otro(const QString& ruta, int espera_ms) {
    try {
        SQLite::Database db(ruta.toStdString(), SQLite::OPEN_READWRITE, espera_ms);
        db.exec("BEGIN EXCLUSIVE");
        db.exec("ROLLBACK");
    } catch (const SQLite::Exception& e) {
        return e.getErrorCode() == SQLITE_BUSY || e.getErrorCode() == SQLITE_LOCKED;
    }
    return false;
}

// ventas.db held by another program. A damaged file is just what a restore is for.
bool base_en_uso() {
    const QString base = QString::fromLatin1(DB_NAME);
    return QFileInfo(base).isFile() && bloqueada_por_otro(base, espera_bloqueo_ms());
}

// A new file beside `destino` for a copy that is renamed over it once whole, removed (with a journal
// SQLite may have left) unless `ruta` is cleared first.
struct Parcial {
    QString ruta;
    explicit Parcial(const QString& destino) {
        const QFileInfo info(destino);
        // The reserving object lets go of the file at once: on Windows its open handle would stop
        // the rename.
        QTemporaryFile reserva(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.parcial").arg(info.fileName())));
        if (!reserva.open())
            throw ErrorRespaldo(QStringLiteral("No se pudo escribir %1: %2").arg(nativa(destino), reserva.errorString()));
        reserva.setAutoRemove(false);
        ruta = reserva.fileName();
    }
    ~Parcial() {
        if (ruta.isEmpty()) return;
        QFile::remove(ruta);
        QFile::remove(ruta + QStringLiteral("-journal"));
    }
    Parcial(const Parcial&) = delete;
    Parcial& operator=(const Parcial&) = delete;
};

// Partial copies that backups stopped halfway (a killed program, a power cut) left in `carpeta`:
// only names of the backup's own pattern, and only those no backup is still writing.
void limpiar_parciales(const QDir& carpeta) {
    static const QRegularExpression PATRON(QStringLiteral(R"(^\..+\.[A-Za-z0-9]{6}\.parcial$)"));
    const QFileInfoList candidatos = carpeta.entryInfoList(
        {QStringLiteral(".*.parcial")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& parcial : candidatos) {
        // A live backup holds SQLite's lock on its partial copy; a stopped one left none.
        if (!PATRON.match(parcial.fileName()).hasMatch() || bloqueada_por_otro(parcial.absoluteFilePath(), 0))
            continue;
        QFile::remove(parcial.absoluteFilePath());
    }
}

// Tables every shop's database has, the users' one with at least one user: a valid SQLite file
// without them is some other program's data, and restoring it would leave the program unusable.
bool es_base_de_la_tienda(SQLite::Database& db) {
    SQLite::Statement tabla(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    for (const char* nombre : {"usuarios", "productos", "ventas", "configuracion"}) {
        tabla.bind(1, nombre);
        if (!tabla.executeStep()) return false;
        tabla.reset();
    }
    SQLite::Statement usuarios(db, "SELECT EXISTS (SELECT 1 FROM usuarios)");
    return usuarios.executeStep() && usuarios.getColumn(0).getInt() == 1;
}

// A backup of a newer Quentaro: its tables may mean what this program cannot know.
void rechazar_si_mas_nuevo(SQLite::Database& db) {
    const int version = version_esquema_sqlite(db);
    if (version > esquema::VERSION_ESQUEMA)
        throw ErrorRespaldo(QString::fromUtf8(esquema::EsquemaMasNuevo("El respaldo", version).what()));
}

QString texto_no_valida(const QString& ruta, const QString& detalle) {
    return QStringLiteral(
               "El archivo %1 no es una base de datos SQLite válida: no pasó la verificación de "
               "integridad de SQLite (%2). No se modificó ningún dato.")
        .arg(nativa(ruta), detalle);
}

QString texto_es_la_base() {
    return QStringLiteral("El archivo elegido es la base de datos en uso (%1). Elija un archivo de respaldo.")
        .arg(QString::fromLatin1(DB_NAME));
}

// ---- backups on a server: the shop's tables, copied row by row to and from a SQLite file ----

// A table of ventas.db (store/esquema.h) and the statements that move it. Rows are read from the
// server in pages of its key (the first column, unique), all pages in one snapshot; the page size is
// bound, never written into the text.
struct TablaRespaldo {
    const esquema::Tabla* tabla;
    std::vector<const esquema::Columna*> columnas;  // the columns ventas.db holds, in order
    std::string primera_pagina;                     // $1: the page size
    std::string pagina_siguiente;                   // $1: the last key read, $2: the page size
    std::string insertar_en_archivo;
    std::string insertar_en_servidor;  // a page of rows as a JSON array of objects, columns by name
    std::string borrar;
    std::string leer_del_archivo;
    std::string contar_en_archivo;
    bool identidad;       // an id the server numbers: its sequence follows the restored ids
    bool sin_reuso;       // AUTOINCREMENT in ventas.db: sqlite_sequence carries the last id given

    const char* nombre() const { return tabla->nombre; }
    esquema::Tipo tipo_clave() const { return columnas.front()->tipo; }
};

TablaRespaldo respaldo_de(const esquema::Tabla& tabla) {
    TablaRespaldo r{&tabla, esquema::columnas_sqlite(tabla), {}, {}, {}, {}, {}, {}, {}, false, false};
    const std::string nombre = tabla.nombre;
    std::string lista, marcas;
    for (const esquema::Columna* c : r.columnas) {
        // Rows travel as text and numbers (JSON to the server); bytes would need a conversion of their own.
        if (c->tipo == esquema::Tipo::Binario)
            throw std::logic_error(std::string("respaldo: columna binaria sin conversión: ") + nombre + "." + c->nombre);
        lista += (lista.empty() ? "" : ", ") + std::string(c->nombre);
        marcas += marcas.empty() ? "?" : ", ?";
    }
    const esquema::Columna& clave = esquema::clave(tabla);
    const std::string orden = std::string(" ORDER BY ") + clave.nombre;
    r.primera_pagina = "SELECT " + lista + " FROM " + nombre + orden + " LIMIT $1";
    r.pagina_siguiente = "SELECT " + lista + " FROM " + nombre + " WHERE " + clave.nombre + " > $1" + orden + " LIMIT $2";
    r.insertar_en_archivo = "INSERT INTO " + nombre + " (" + lista + ") VALUES (" + marcas + ")";
    r.insertar_en_servidor = "INSERT INTO " + nombre + " (" + lista + ") SELECT " + lista +
                             " FROM json_populate_recordset(NULL::" + nombre + ", $1::json)";
    r.borrar = "DELETE FROM " + nombre;
    r.leer_del_archivo = "SELECT * FROM " + nombre;
    r.contar_en_archivo = "SELECT COUNT(*) FROM " + nombre;
    r.identidad = clave.clave == esquema::Clave::Numerada || clave.clave == esquema::Clave::NumeradaUnica;
    r.sin_reuso = clave.clave == esquema::Clave::NumeradaUnica;
    return r;
}

// Every table a backup holds: those of ventas.db.
const std::vector<TablaRespaldo>& tablas_respaldo() {
    static const std::vector<TablaRespaldo> tablas = [] {
        std::vector<TablaRespaldo> todas;
        for (const esquema::Tabla& tabla : esquema::tablas())
            if (esquema::en_sqlite(tabla)) todas.push_back(respaldo_de(tabla));
        return todas;
    }();
    return tablas;
}

// The server's next id for a table: the last one its sequence gave, none before its first.
const Sql SQL_ULTIMO_ID{"", "SELECT pg_sequence_last_value(pg_get_serial_sequence($1, 'id')::regclass)"};
// Ids continue after `$2` ($3 true), or start at 1 ($2 = 1, $3 false) for a table never numbered.
const Sql SQL_CONTINUAR_IDS{"", "SELECT setval(pg_get_serial_sequence($1, 'id'), $2, $3)"};

// No other till writes while the shop's data is replaced; they read what was there until it ends.
const std::string& sql_cerrar_tablas() {
    static const std::string texto = [] {
        std::string nombres;
        for (const TablaRespaldo& tabla : tablas_respaldo())
            if (!tabla.tabla->solo_agregar) nombres += (nombres.empty() ? "" : ", ") + std::string(tabla.nombre());
        return "LOCK TABLE " + nombres + " IN EXCLUSIVE MODE";
    }();
    return texto;
}

const std::string& sql_contar_filas() {
    static const std::string texto = [] {
        std::string suma;
        for (const TablaRespaldo& tabla : tablas_respaldo())
            suma += (suma.empty() ? "(" : " + (") + tabla.contar_en_archivo + ")";
        return "SELECT " + suma;
    }();
    return texto;
}

// The server's shop, read in one snapshot, into the new SQLite file `archivo`.
void escribir_respaldo_del_servidor(const QString& archivo, Avance* avance, int filas_por_pagina) {
    Conexion db = abrir_almacen();
    Transaccion lectura(db, Transaccion::Modo::Instantanea);
    const qint64 total = db.entero(Sql(sql_contar_filas().c_str()));
    qint64 copiadas = 0;
    if (avance) avance->informar(0, total);

    SQLite::Database copia(archivo.toStdString(), SQLite::OPEN_READWRITE);
    copia.exec("PRAGMA journal_mode = OFF");
    // Inside the transaction from the start: another backup sees this file's lock and leaves it be.
    SQLite::Transaction escritura(copia);
    // The tables ventas.db has, as start-up makes them, and this program's version.
    aplicar_esquema_sqlite(copia);
    // The file's first rows (the configuration's) give way to the server's.
    for (const TablaRespaldo& tabla : tablas_respaldo()) copia.exec(tabla.borrar);
    for (const TablaRespaldo& tabla : tablas_respaldo()) {
        SQLite::Statement insercion(copia, tabla.insertar_en_archivo);
        const bool clave_entera = tabla.tipo_clave() == esquema::Tipo::Entero;
        Sentencia primera = db.preparar(Sql(tabla.primera_pagina.c_str()));
        Sentencia siguiente = db.preparar(Sql(tabla.pagina_siguiente.c_str()));
        primera.enlazar(1, static_cast<int64_t>(filas_por_pagina));
        siguiente.enlazar(2, static_cast<int64_t>(filas_por_pagina));
        Sentencia* pagina = &primera;
        for (;;) {
            int filas = 0;
            int64_t ultima_entera = 0;
            std::string ultimo_texto;
            while (pagina->paso()) {
                ++filas;
                for (int c = 0; c < static_cast<int>(tabla.columnas.size()); ++c) {
                    if (pagina->nulo(c)) {
                        insercion.bind(c + 1);
                        continue;
                    }
                    switch (tabla.columnas[c]->tipo) {
                        case esquema::Tipo::Entero:
                            insercion.bind(c + 1, static_cast<int64_t>(pagina->entero(c)));
                            break;
                        case esquema::Tipo::Real:
                            insercion.bind(c + 1, pagina->real(c));
                            break;
                        case esquema::Tipo::Texto:
                            insercion.bind(c + 1, pagina->texto(c));
                            break;
                        case esquema::Tipo::Binario:  // refused by respaldo_de
                            throw std::logic_error("respaldo: columna binaria");
                    }
                }
                insercion.exec();
                insercion.reset();
                if (clave_entera)
                    ultima_entera = pagina->entero(0);
                else
                    ultimo_texto = pagina->texto(0);
            }
            copiadas += filas;
            if (avance) avance->informar(copiadas, total);
            if (filas < filas_por_pagina) break;
            if (clave_entera)
                siguiente.enlazar(1, ultima_entera);
            else
                siguiente.enlazar(1, std::string_view(ultimo_texto));
            pagina = &siguiente;
        }
    }
    // AUTOINCREMENT never gives an id twice: the file goes on after the last id the server gave,
    // even when that row was deleted since.
    SQLite::Statement subir(copia, "UPDATE sqlite_sequence SET seq = MAX(seq, ?) WHERE name = ?");
    SQLite::Statement anotar(copia, "INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)");
    for (const TablaRespaldo& tabla : tablas_respaldo()) {
        if (!tabla.sin_reuso) continue;
        const char* nombre = tabla.nombre();
        Sentencia ultimo = db.preparar(SQL_ULTIMO_ID);
        ultimo.enlazar(1, nombre);
        if (!ultimo.paso() || ultimo.nulo(0)) continue;
        const int64_t id = ultimo.entero(0);
        subir.bind(1, id);
        subir.bind(2, nombre);
        if (subir.exec() == 0) {
            anotar.bind(1, nombre);
            anotar.bind(2, id);
            anotar.exec();
            anotar.reset();
        }
        subir.reset();
    }
    escritura.commit();
    lectura.confirmar();
}

// A value of the file as the server reads it from JSON: numbers as their exact text, so a value
// that does not fit its column (a text in a number column, a fraction in a whole one) is refused
// by the server instead of silently changed.
QJsonValue valor_json(const SQLite::Column& columna) {
    switch (columna.getType()) {
        case SQLITE_NULL:
            return QJsonValue(QJsonValue::Null);
        case SQLITE_INTEGER:
            return QString::number(columna.getInt64());
        case SQLITE_FLOAT: {
            char buf[32];
            const auto fin = std::to_chars(buf, buf + sizeof buf, columna.getDouble()).ptr;
            return QString::fromLatin1(buf, fin - buf);
        }
        default: {
            const QByteArray bytes(static_cast<const char*>(columna.getBlob()), columna.getBytes());
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString texto = utf8(bytes);
            if (utf8.hasError())
                throw std::runtime_error(std::string("la columna ") + columna.getName() +
                                         " tiene un texto que no es UTF-8");
            return texto;
        }
    }
}

struct FilasDelArchivo {
    const TablaRespaldo* tabla;
    std::vector<std::pair<QString, int>> columnas;  // the server's columns the file has, by position
    int columna_id = -1;
};

QJsonObject valores_restauracion(const QString& origen, qint64 filas) {
    return {{"archivo", QFileInfo(origen).fileName()}, {"filas", filas}};
}

// The restored copy of ventas.db `copia` gets the store's own log in place of the backup's (the
// store's ventas.db, when there is one, already holds every row given so far) and the restore's row.
// Its ids continue after the highest either file gave.
void conservar_registro(const QString& copia, const QString& origen, const QString& usuario) {
    const esquema::Tabla& tabla = *esquema::tabla("registro_operaciones");
    std::string columnas;
    for (const esquema::Columna* c : esquema::columnas_sqlite(tabla))
        columnas += (columnas.empty() ? "" : ", ") + std::string(c->nombre);
    Conexion db = conectar_sqlite(copia.toStdString());
    const bool hay_base = QFileInfo(QString::fromLatin1(DB_NAME)).isFile();
    if (hay_base) {
        Sentencia unir = db.preparar(Sql("ATTACH DATABASE $1 AS actual"));
        unir.enlazar(1, QFileInfo(QString::fromLatin1(DB_NAME)).absoluteFilePath());
        unir.ejecutar();
    }
    {
        Transaccion transaccion(db);
        const qint64 filas = db.entero(Sql("SELECT COUNT(*) FROM main.registro_operaciones"));
        // Only here, on the copy nobody uses yet, the backup's rows go: with the trigger back before commit.
        db.ejecutar(Sql("DROP TRIGGER IF EXISTS main.registro_operaciones_sin_borrado"));
        db.ejecutar(Sql("DELETE FROM main.registro_operaciones"));
        for (const std::string& disparador : esquema::disparadores_sqlite(tabla)) db.ejecutar(Sql(disparador.c_str()));
        if (hay_base &&
            db.entero(Sql("SELECT COUNT(*) FROM actual.sqlite_master WHERE type = 'table' AND "
                          "name = 'registro_operaciones'")) > 0) {
            const std::string copiar = "INSERT INTO main.registro_operaciones (" + columnas + ") SELECT " + columnas +
                                       " FROM actual.registro_operaciones ORDER BY id";
            db.ejecutar(Sql(copiar.c_str()));
            // AUTOINCREMENT: an id either file gave is not given again.
            db.ejecutar(Sql("UPDATE main.sqlite_sequence SET seq = max(seq, (SELECT coalesce(max(seq), 0) FROM "
                            "actual.sqlite_sequence WHERE name = 'registro_operaciones')) "
                            "WHERE name = 'registro_operaciones'"));
        }
        QJsonObject valores = valores_restauracion(origen, -1);
        valores.remove(QStringLiteral("filas"));
        valores.insert(QStringLiteral("filas_registro_descartadas"), filas);
        registrar_operacion(db, {accion::RESTAURAR_RESPALDO, usuario, {}, {}, valores});
        transaccion.confirmar();
    }
    if (hay_base) db.ejecutar(Sql("DETACH DATABASE actual"));
}

// The file `origen` in place of the server's shop, in one transaction: any failure leaves the
// server as it was.
void importar_en_servidor(const QString& origen, Avance* avance, int filas_por_pagina, const QString& usuario) {
    SQLite::Database archivo(origen.toStdString(), SQLite::OPEN_READONLY);
    rechazar_si_mas_nuevo(archivo);
    if (!es_base_de_la_tienda(archivo))
        throw ErrorRespaldo(
            QStringLiteral("El archivo no es un respaldo de Quentaro. No se modificó ningún dato."));
    qint64 total = 0;
    std::vector<FilasDelArchivo> presentes;
    for (const TablaRespaldo& tabla : tablas_respaldo()) {
        // The server's log stays as it is; the file's is never taken.
        if (tabla.tabla->solo_agregar) continue;
        const QStringList del_archivo = columnas_de_tabla(archivo, QString::fromLatin1(tabla.nombre()));
        // Tables an older version did not have yet are empty in that shop.
        if (del_archivo.isEmpty()) continue;
        FilasDelArchivo filas{&tabla, {}, -1};
        for (const esquema::Columna* columna : tabla.columnas) {
            const int posicion = del_archivo.indexOf(QString::fromLatin1(columna->nombre));
            if (posicion < 0) continue;
            filas.columnas.emplace_back(QString::fromLatin1(columna->nombre), posicion);
            if (tabla.identidad && columna == tabla.columnas.front()) filas.columna_id = posicion;
        }
        presentes.push_back(std::move(filas));
        total += archivo.execAndGet(tabla.contar_en_archivo).getInt64();
    }
    // The file's AUTOINCREMENT counters: ids it already gave are not given again.
    std::map<std::string, int64_t> secuencias;
    if (archivo.tableExists("sqlite_sequence")) {
        SQLite::Statement seq(archivo, "SELECT name, seq FROM sqlite_sequence");
        while (seq.executeStep()) secuencias[seq.getColumn(0).getString()] = seq.getColumn(1).getInt64();
    }

    std::map<std::string, int64_t> mayores;
    Conexion db = abrir_almacen();
    Transaccion transaccion(db);
    db.ejecutar(Sql(sql_cerrar_tablas().c_str()));
    for (const TablaRespaldo& tabla : tablas_respaldo())
        if (!tabla.tabla->solo_agregar) db.ejecutar(Sql(tabla.borrar.c_str()));
    qint64 copiadas = 0;
    if (avance) avance->informar(0, total);
    for (const FilasDelArchivo& filas : presentes) {
        const TablaRespaldo& tabla = *filas.tabla;
        Sentencia insercion = db.preparar(Sql("", tabla.insertar_en_servidor.c_str()));
        SQLite::Statement lectura(archivo, tabla.leer_del_archivo);
        int64_t& mayor_id = mayores[tabla.nombre()];
        QJsonArray pagina;
        const auto enviar = [&] {
            if (pagina.isEmpty()) return;
            const QByteArray json = QJsonDocument(pagina).toJson(QJsonDocument::Compact);
            insercion.enlazar(1, std::string_view(json.constData(), static_cast<size_t>(json.size())));
            insercion.ejecutar();
            copiadas += pagina.size();
            pagina = QJsonArray();
            if (avance) avance->informar(copiadas, total);
        };
        while (lectura.executeStep()) {
            QJsonObject fila;
            for (const auto& [nombre, posicion] : filas.columnas)
                fila.insert(nombre, valor_json(lectura.getColumn(posicion)));
            if (filas.columna_id >= 0 && lectura.getColumn(filas.columna_id).getType() == SQLITE_INTEGER)
                mayor_id = std::max<int64_t>(mayor_id, lectura.getColumn(filas.columna_id).getInt64());
            pagina.append(fila);
            if (pagina.size() >= filas_por_pagina) enviar();
        }
        enviar();
    }
    // The server's numbering goes on after the restored ids, as the file's own would have. Last
    // before the commit: a sequence's change is not undone by a rollback.
    Sentencia continuar = db.preparar(SQL_CONTINUAR_IDS);
    for (const TablaRespaldo& tabla : tablas_respaldo()) {
        if (!tabla.identidad || tabla.tabla->solo_agregar) continue;
        const int64_t ultimo = std::max(mayores[tabla.nombre()], secuencias[tabla.nombre()]);
        continuar.enlazar(1, tabla.nombre());
        continuar.enlazar(2, std::max<int64_t>(ultimo, 1));
        continuar.enlazar(3, ultimo > 0 ? "true" : "false");
        continuar.paso();
        continuar.reiniciar();
    }
    registrar_operacion(db, {accion::RESTAURAR_RESPALDO, usuario, {}, {}, valores_restauracion(origen, total)});
    transaccion.confirmar();
}

// SQLite's own backup of ventas.db into the new file `instantanea`: a consistent snapshot even if
// another program writes meanwhile.
void copiar_ventas_db(const QString& instantanea, Avance* avance) {
    try {
        SQLite::Database origen(DB_NAME, SQLite::OPEN_READONLY, espera_bloqueo_ms());
        SQLite::Database copia(instantanea.toStdString(), SQLite::OPEN_READWRITE);
        // The copy's own journal would be one more file to leave behind.
        copia.exec("PRAGMA journal_mode = OFF");
        // One read transaction over all the steps: the copy is of one moment, as a single step's is.
        SQLite::Transaction lectura(origen);
        origen.execAndGet("SELECT COUNT(*) FROM sqlite_master");
        SQLite::Backup respaldo(copia, origen);
        // A few megabytes a step, so the bar moves with the pages copied.
        constexpr int PAGINAS_POR_PASO = 1024;
        int estado = SQLITE_OK;
        do {
            estado = respaldo.executeStep(PAGINAS_POR_PASO);
            if (avance)
                avance->informar(respaldo.getTotalPageCount() - respaldo.getRemainingPageCount(),
                                 respaldo.getTotalPageCount());
        } while (estado == SQLITE_OK);
        if (estado != SQLITE_DONE)
            throw ErrorRespaldo(QStringLiteral("La base de datos está ocupada. Inténtelo de nuevo."));
    } catch (const SQLite::Exception& e) {
        throw ErrorRespaldo(QStringLiteral("No se pudo leer la base de datos %1: %2")
                                .arg(QString::fromLatin1(DB_NAME), texto_error(e)));
    }
}

}  // namespace

void guardar_respaldo(const QString& destino, Avance* avance, int filas_por_pagina) {
    // On a server, ventas.db in the working folder is no store of this till: just another file.
    const bool en_servidor = almacen_en_servidor();
    if (!en_servidor && !QFileInfo(QString::fromLatin1(DB_NAME)).isFile())
        throw ErrorRespaldo(
            QStringLiteral("No se encontró la base de datos %1.").arg(QString::fromLatin1(DB_NAME)));
    if (!en_servidor && mismo_archivo(destino, QString::fromLatin1(DB_NAME)))
        throw ErrorRespaldo(
            QStringLiteral("El respaldo no puede guardarse sobre la base de datos en uso (%1). "
                           "Elija otro archivo.")
                .arg(QString::fromLatin1(DB_NAME)));

    // The snapshot is written beside the target and renamed over it once whole: no copy of the
    // shop's data ever lands outside the folder the user chose, even if the program is killed.
    const QFileInfo destino_info(destino);
    limpiar_parciales(destino_info.absoluteDir());
    Parcial borrar(destino);
    const QString instantanea = borrar.ruta;
    if (en_servidor) {
        try {
            escribir_respaldo_del_servidor(instantanea, avance, filas_por_pagina);
        } catch (const SQLite::Exception& e) {
            throw ErrorRespaldo(
                QStringLiteral("No se pudo escribir %1: %2").arg(nativa(destino), texto_error(e)));
        } catch (const std::exception& e) {
            throw ErrorRespaldo(
                QStringLiteral("No se pudo leer la base de datos del servidor: %1").arg(texto_error(e)));
        }
    } else {
        copiar_ventas_db(instantanea, avance);
    }
    const QString error = reemplazar_archivo(instantanea, destino);
    if (!error.isEmpty())
        throw ErrorRespaldo(QStringLiteral("No se pudo escribir %1: %2").arg(nativa(destino), error));
    borrar.ruta.clear();
}

void comprobar_respaldo(const QString& origen) {
    const QFileInfo info(origen);
    if (!info.isFile())
        throw ErrorRespaldo(QStringLiteral("No se encontró el archivo %1.").arg(nativa(origen)));
    // A shop moving to a server imports its ventas.db: only one-till it is the store itself.
    if (!almacen_en_servidor() && mismo_archivo(origen, QString::fromLatin1(DB_NAME)))
        throw ErrorRespaldo(texto_es_la_base());

    // SQLite reads an empty file as a new, empty database: only a file with its header will do.
    QFile archivo(origen);
    if (!archivo.open(QIODevice::ReadOnly))
        throw ErrorRespaldo(
            QStringLiteral("No se pudo leer %1: %2").arg(nativa(origen), archivo.errorString()));
    static const QByteArray CABECERA("SQLite format 3\0", 16);
    if (archivo.read(CABECERA.size()) != CABECERA)
        throw ErrorRespaldo(texto_no_valida(origen, QStringLiteral("no tiene la cabecera de SQLite")));
    archivo.close();

    QStringList problemas;
    bool de_la_tienda = false;
    try {
        SQLite::Database db(origen.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement verificacion(db, "PRAGMA integrity_check");
        while (verificacion.executeStep()) {
            const QString linea = texto_columna(verificacion.getColumn(0));
            if (linea != QLatin1String("ok")) problemas << linea;
        }
        if (problemas.isEmpty()) {
            rechazar_si_mas_nuevo(db);
            de_la_tienda = es_base_de_la_tienda(db);
        }
    } catch (const SQLite::Exception& e) {
        throw ErrorRespaldo(texto_no_valida(origen, texto_error(e)));
    }
    if (!problemas.isEmpty()) throw ErrorRespaldo(texto_no_valida(origen, problemas.first()));
    if (!de_la_tienda)
        throw ErrorRespaldo(QStringLiteral("El archivo no es un respaldo de Quentaro. No se modificó ningún dato."));
}

void copiar_sobre_base(const QString& origen, Avance* avance, int filas_por_pagina, const QString& usuario) {
    if (almacen_en_servidor()) {
        try {
            importar_en_servidor(origen, avance, filas_por_pagina, usuario);
        } catch (const ErrorRespaldo&) {
            throw;
        } catch (const std::exception& e) {
            throw ErrorRespaldo(
                QStringLiteral(
                    "No se pudo importar el respaldo en el servidor. No se modificó ningún dato.\n%1")
                    .arg(texto_error(e)));
        }
        return;
    }
    if (mismo_archivo(origen, QString::fromLatin1(DB_NAME))) throw ErrorRespaldo(texto_es_la_base());
    // A file replaced while another program is writing to it would meet that program's journal
    // and be rolled back into a mix of both: refuse while anyone holds a lock on it.
    if (base_en_uso())
        throw ErrorRespaldo(QStringLiteral("La base de datos %1 está en uso por otro programa y no se puede "
                                           "reemplazar ahora. Inténtelo de nuevo.")
                                .arg(QString::fromLatin1(DB_NAME)));
    // The copy is brought up to this program's schema beside ventas.db, and only then takes its place:
    // a backup of an older version opens as a new file would, and a failure leaves ventas.db as it was.
    const QString base = QString::fromLatin1(DB_NAME);
    Parcial parcial(base);
    const QString copia = parcial.ruta;
    escribir_copia(origen, copia, avance);
    try {
        SQLite::Database db(copia.toStdString(), SQLite::OPEN_READWRITE, espera_bloqueo_ms());
        actualizar_esquema_sqlite(db, "El respaldo");
    } catch (const esquema::EsquemaMasNuevo& e) {
        throw ErrorRespaldo(QString::fromUtf8(e.what()));
    } catch (const SQLite::Exception& e) {
        throw ErrorRespaldo(QStringLiteral("No se pudo actualizar el respaldo %1: %2").arg(nativa(origen), texto_error(e)));
    }
    try {
        conservar_registro(copia, origen, usuario);
    } catch (const std::exception& e) {
        throw ErrorRespaldo(QStringLiteral("No se pudo conservar el registro de operaciones en el respaldo %1: %2")
                                .arg(nativa(origen), texto_error(e)));
    }
    const QString error = reemplazar_archivo(copia, base);
    if (!error.isEmpty()) throw ErrorRespaldo(QStringLiteral("No se pudo escribir %1: %2").arg(nativa(base), error));
    parcial.ruta.clear();
}

void restaurar_respaldo(const QString& origen, const QString& usuario) {
    comprobar_respaldo(origen);
    copiar_sobre_base(origen, nullptr, FILAS_POR_PAGINA, usuario);
}
