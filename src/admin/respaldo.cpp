#include "admin/respaldo.h"

#include <SQLiteCpp/Backup.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <filesystem>
#include <optional>
#include <system_error>

#include "store/archivos.h"
#include "store/database.h"
#include "store/errores.h"
#include "store/permisos.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"
#include "ui/trabajo_largo.h"

namespace {

const QString CLAVE_RESPALDO = QStringLiteral("respaldo");

QList<FiltroArchivo> filtros_respaldo() {
    return {{QStringLiteral("Base de datos SQLite"), {QStringLiteral("*.db")}}};
}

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

}  // namespace

void guardar_respaldo(const QString& destino, Avance* avance) {
    if (!QFileInfo(QString::fromLatin1(DB_NAME)).isFile())
        throw ErrorRespaldo(
            QStringLiteral("No se encontró la base de datos %1.").arg(QString::fromLatin1(DB_NAME)));
    if (mismo_archivo(destino, QString::fromLatin1(DB_NAME)))
        throw ErrorRespaldo(
            QStringLiteral("El respaldo no puede guardarse sobre la base de datos en uso (%1). "
                           "Elija otro archivo.")
                .arg(QString::fromLatin1(DB_NAME)));

    // SQLite's own backup takes a consistent snapshot even if another program writes meanwhile.
    // The snapshot is written beside the target and renamed over it once whole: no copy of the
    // shop's data ever lands outside the folder the user chose, even if the program is killed.
    const QFileInfo destino_info(destino);
    limpiar_parciales(destino_info.absoluteDir());
    QString instantanea;
    {
        // The reserving object lets go of the file at once: on Windows its open handle would stop
        // the rename.
        QTemporaryFile parcial(destino_info.absoluteDir().filePath(
            QStringLiteral(".%1.XXXXXX.parcial").arg(destino_info.fileName())));
        if (!parcial.open())
            throw ErrorRespaldo(
                QStringLiteral("No se pudo escribir %1: %2").arg(nativa(destino), parcial.errorString()));
        parcial.setAutoRemove(false);
        instantanea = parcial.fileName();
    }
    struct Borrar {
        QString ruta;
        ~Borrar() {
            if (!ruta.isEmpty()) QFile::remove(ruta);
        }
    } borrar{instantanea};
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
    const QString error = reemplazar_archivo(instantanea, destino);
    if (!error.isEmpty())
        throw ErrorRespaldo(QStringLiteral("No se pudo escribir %1: %2").arg(nativa(destino), error));
    borrar.ruta.clear();
}

void comprobar_respaldo(const QString& origen) {
    const QFileInfo info(origen);
    if (!info.isFile())
        throw ErrorRespaldo(QStringLiteral("No se encontró el archivo %1.").arg(nativa(origen)));
    if (mismo_archivo(origen, QString::fromLatin1(DB_NAME))) throw ErrorRespaldo(texto_es_la_base());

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
        if (problemas.isEmpty()) de_la_tienda = es_base_de_la_tienda(db);
    } catch (const SQLite::Exception& e) {
        throw ErrorRespaldo(texto_no_valida(origen, texto_error(e)));
    }
    if (!problemas.isEmpty()) throw ErrorRespaldo(texto_no_valida(origen, problemas.first()));
    if (!de_la_tienda)
        throw ErrorRespaldo(QStringLiteral("El archivo no es un respaldo de Quentaro. No se modificó ningún dato."));
}

void copiar_sobre_base(const QString& origen, Avance* avance) {
    if (mismo_archivo(origen, QString::fromLatin1(DB_NAME))) throw ErrorRespaldo(texto_es_la_base());
    // A file replaced while another program is writing to it would meet that program's journal
    // and be rolled back into a mix of both: refuse while anyone holds a lock on it.
    if (base_en_uso())
        throw ErrorRespaldo(QStringLiteral("La base de datos %1 está en uso por otro programa y no se puede "
                                           "reemplazar ahora. Inténtelo de nuevo.")
                                .arg(QString::fromLatin1(DB_NAME)));
    escribir_copia(origen, QString::fromLatin1(DB_NAME), avance);
}

void restaurar_respaldo(const QString& origen) {
    comprobar_respaldo(origen);
    copiar_sobre_base(origen);
}

void descargar_respaldo(QWidget* padre) {
    QString destino = dialogos().elegir_archivo_guardar(padre, QStringLiteral("Guardar respaldo"),
                                                        filtros_respaldo(), QStringLiteral(".db"));
    if (destino.isEmpty()) return;
    if (QFileInfo(destino).suffix().isEmpty()) destino += QStringLiteral(".db");
    const ResultadoTrabajo copia = ejecutar_con_progreso(padre, QStringLiteral("Creando el respaldo…"), false,
                                                         [&](Avance& avance) { guardar_respaldo(destino, &avance); });
    if (copia.estado == ResultadoTrabajo::Estado::Fallido)
        mostrar_error(padre, QStringLiteral("Error"), texto_error(copia.fallo));
    if (copia.estado != ResultadoTrabajo::Estado::Terminado) return;
    mostrar_info(padre, QStringLiteral("Respaldo creado"),
                 QStringLiteral("El respaldo se descargó correctamente."));
}

void importar_respaldo(QWidget* padre) {
    const QString origen =
        dialogos().elegir_archivo_abrir(padre, QStringLiteral("Seleccionar respaldo"), filtros_respaldo());
    if (origen.isEmpty()) return;
    // A file that could not replace the database is refused before the user is asked anything.
    const ResultadoTrabajo revision = ejecutar_con_progreso(padre, QStringLiteral("Revisando el respaldo…"), false,
                                                            [&](Avance&) { comprobar_respaldo(origen); });
    if (revision.estado == ResultadoTrabajo::Estado::Fallido)
        mostrar_error(padre, QStringLiteral("Error"), texto_error(revision.fallo));
    if (revision.estado != ResultadoTrabajo::Estado::Terminado) return;
    if (!preguntar_si_no(
            padre, QStringLiteral("Confirmar importación"),
            QStringLiteral("⚠ Esta acción reemplazará TODOS los datos actuales.\n\n¿Desea continuar?")))
        return;
    const ResultadoTrabajo copia = ejecutar_con_progreso(padre, QStringLiteral("Restaurando el respaldo…"), false,
                                                         [&](Avance& avance) { copiar_sobre_base(origen, &avance); });
    if (copia.estado == ResultadoTrabajo::Estado::Fallido)
        mostrar_error(padre, QStringLiteral("Error"), texto_error(copia.fallo));
    if (copia.estado != ResultadoTrabajo::Estado::Terminado) return;
    mostrar_info(padre, QStringLiteral("Importación exitosa"),
                 QStringLiteral("El respaldo se importó correctamente.\n\nReinicie el sistema."));
}

namespace {

class VentanaRespaldo : public VentanaBase {
public:
    VentanaRespaldo() : VentanaBase(QStringLiteral("💾 GESTIÓN DE RESPALDO"), 320, 307) {
        setObjectName(QStringLiteral("ventana_respaldo"));
        auto* columna = new QVBoxLayout(cuerpo());
        columna->setContentsMargins(0, 0, 0, 0);
        columna->setSpacing(0);
        const auto boton = [this](const QString& texto, const QString& fondo, const char* nombre) {
            QPushButton* b = crear_boton(cuerpo(), texto, FONT_BOTON(), fondo, QStringLiteral("white"));
            b->setObjectName(QString::fromLatin1(nombre));
            b->setFixedSize(tam_boton(FONT_BOTON(), 30, 2));
            return b;
        };
        QPushButton* descargar =
            boton(QStringLiteral("📤 Descargar respaldo"), COLOR_CONFIRMAR, "boton_descargar");
        QPushButton* importar =
            boton(QStringLiteral("📥 Importar respaldo"), COLOR_CONFIRMAR, "boton_importar");
        QPushButton* cerrar = boton(QStringLiteral("❌ Cerrar"), COLOR_PELIGRO, "boton_cerrar");
        // Neighbouring spaces add up: 30 above the first, 10+10 and 10+20 between, 20 below the last.
        columna->addSpacing(30);
        columna->addWidget(descargar, 0, Qt::AlignHCenter);
        columna->addSpacing(20);
        columna->addWidget(importar, 0, Qt::AlignHCenter);
        columna->addSpacing(30);
        columna->addWidget(cerrar, 0, Qt::AlignHCenter);
        columna->addSpacing(20);
        columna->addStretch(1);

        connect(descargar, &QPushButton::clicked, this,
                [this] { en_limite("respaldo", [this] { descargar_respaldo(this); }); });
        connect(importar, &QPushButton::clicked, this,
                [this] { en_limite("respaldo", [this] { importar_respaldo(this); }); });
        connect(cerrar, &QPushButton::clicked, this, &QWidget::close);
    }
};

bool negar_sin_permiso(const QString& usuario) {
    if (permiso_habilitado(usuario, CLAVE_RESPALDO)) return false;
    mostrar_advertencia(nullptr, TITULO_PERMISO_DENEGADO, texto_permiso_denegado(CLAVE_RESPALDO));
    return true;
}

}  // namespace

QWidget* permiso_respaldo(const QString& usuario) {
    if (negar_sin_permiso(usuario)) return nullptr;
    return ventana_respaldo(usuario);
}

QWidget* ventana_respaldo(const QString& usuario_actual) {
    if (negar_sin_permiso(usuario_actual)) return nullptr;
    auto* ventana = new VentanaRespaldo();
    ventana->show();
    return ventana;
}
