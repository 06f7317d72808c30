#include "admin/respaldo.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "access/login.h"
#include "admin/usuarios_admin.h"
#include "admin/respaldo_ventana.h"
#include "apoyo/apoyo.h"
#include "apoyo/motores.h"
#include "sales/venta.h"
#include "store/almacen.h"
#include "store/configuracion.h"
#include "store/database.h"
#include "store/errores.h"
#include "store/esquema.h"
#include "store/registro_operaciones.h"
#include "store/intentos_login.h"
#include "store/permisos.h"

namespace {

const QString ADMIN = QStringLiteral("admin");

QByteArray leer(const QString& ruta) {
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void escribir(const QString& ruta, const QByteArray& bytes) {
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

MapaPermisos con_respaldo() {
    MapaPermisos mapa = permisos_admin_por_defecto();
    for (auto& [clave, valor] : mapa)
        if (clave == "respaldo") valor = true;
    return mapa;
}

// Everything a restore must bring back, as one text.
QString foto_de_datos() {
    SQLite::Database db = conectar_db();
    QString texto;
    for (const char* sql : {"SELECT id, usuario, contrasena, rol, permisos FROM usuarios ORDER BY id",
                            "SELECT * FROM configuracion",
                            "SELECT tipo, serie, ultimo_numero FROM numeracion_comprobantes ORDER BY tipo",
                            "SELECT id, clave_maestra_hash FROM config", "SELECT * FROM ventas ORDER BY id",
                            "SELECT * FROM productos ORDER BY id"}) {
        SQLite::Statement consulta(db, sql);
        while (consulta.executeStep()) {
            for (int i = 0; i < consulta.getColumnCount(); ++i)
                texto += texto_columna(consulta.getColumn(i)) + "|";
            texto += "\n";
        }
        texto += "--\n";
    }
    return texto;
}

// A shop as it stands after some days of work: users, business data, series, master key, sales.
class PruebaRespaldo : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        asegurar_columnas_configuracion();
        insertar_usuario(ADMIN, "clave123", "Administrador", escribir_permisos(con_respaldo()));
        insertar_usuario("cajero", "caja1", "Cajero", escribir_permisos(permisos_admin_por_defecto()));
        ejecutar_sql(QString::fromUtf8(
            "UPDATE configuracion SET nombre_negocio = 'Bodega Ñandú', ruc = '20123', pais = 'Perú';"
            "INSERT INTO numeracion_comprobantes VALUES ('BOLETA', 'B001', 7), ('FACTURA', 'F001', 2);"
            "INSERT INTO config (id, clave_maestra_hash) VALUES (1, 'abc123hash');"
            "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
            "numero_comprobante) VALUES ('Arroz', 4.5, 2, 9.0, '2026-03-14', 'cajero', 'BOLETA', "
            "'B001-00000007');"));
        insertar_producto("Arroz", 4.5, 40);
    }

    // The later day: a sale, a new user, changed business data, series and master key.
    static void trabajar_despues() {
        ejecutar_sql(QString::fromUtf8(
            "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
            "numero_comprobante) VALUES ('Arroz', 4.5, 10, 45.0, '2026-03-15', 'cajero', 'BOLETA', "
            "'B001-00000008');"
            "UPDATE productos SET stock = 30; UPDATE numeracion_comprobantes SET ultimo_numero = 8 WHERE "
            "tipo = 'BOLETA';"
            "UPDATE configuracion SET nombre_negocio = 'Otra'; UPDATE config SET clave_maestra_hash = "
            "'nueva';"
            "INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ('nuevo', 'h', 'Cajero', '{}');"
            "UPDATE usuarios SET permisos = '{}' WHERE usuario = 'admin';"));
    }

    QString base() const { return ruta("ventas.db"); }
};

TEST_F(PruebaRespaldo, ElPermisoSeExigeTambienAlAdministrador) {
    ejecutar_sql(QStringLiteral("UPDATE usuarios SET permisos = '%1' WHERE usuario = 'admin'")
                     .arg(escribir_permisos(permisos_administrador_inicial())));
    EXPECT_EQ(permiso_respaldo(ADMIN), nullptr);
    EXPECT_EQ(ventana_respaldo(ADMIN), nullptr);
    EXPECT_EQ(permiso_respaldo("cajero"), nullptr);
    ASSERT_EQ(dialogos_guion.mensajes.size(), 3u);
    for (const auto& m : dialogos_guion.mensajes) {
        EXPECT_EQ(m.tipo, TipoMensaje::Advertencia);
        EXPECT_EQ(m.titulo, "Permiso denegado");
        EXPECT_EQ(m.texto,
                  QString::fromUtf8("Respaldo no está habilitado. El administrador debe habilitar esta "
                                    "opción en Usuarios."));
    }
}

TEST_F(PruebaRespaldo, VentanaConTresBotonesApilados) {
    std::unique_ptr<QWidget> ventana(permiso_respaldo(ADMIN));
    ASSERT_TRUE(ventana);
    dialogos_guion.esperar_ninguno();
    EXPECT_EQ(ventana->windowTitle(), "Quentaro");
    EXPECT_EQ(ventana->size(), QSize(320, 307));
    EXPECT_EQ(hijo<QLabel>(ventana, "titulo")->text(), QString::fromUtf8("💾 GESTIÓN DE RESPALDO"));
    auto* descargar = hijo<QPushButton>(ventana, "boton_descargar");
    auto* importar = hijo<QPushButton>(ventana, "boton_importar");
    auto* cerrar = hijo<QPushButton>(ventana, "boton_cerrar");
    ASSERT_TRUE(descargar && importar && cerrar);
    EXPECT_EQ(descargar->text(), QString::fromUtf8("📤 Descargar respaldo"));
    EXPECT_EQ(importar->text(), QString::fromUtf8("📥 Importar respaldo"));
    EXPECT_EQ(cerrar->text(), QString::fromUtf8("❌ Cerrar"));
    const int fondo_encabezado = hijo<QWidget>(ventana, "encabezado")->geometry().bottom() + 1;
    const auto arriba = [&](QPushButton* b) { return b->mapTo(ventana.get(), QPoint(0, 0)).y(); };
    const auto abajo = [&](QPushButton* b) { return arriba(b) + b->height(); };
    EXPECT_EQ(arriba(descargar) - fondo_encabezado, 30);
    EXPECT_EQ(arriba(importar) - abajo(descargar), 20);
    EXPECT_EQ(arriba(cerrar) - abajo(importar), 30);
    for (QPushButton* b : {descargar, importar, cerrar}) {
        const int x = b->mapTo(ventana.get(), QPoint(0, 0)).x();
        EXPECT_NEAR(x + b->width() / 2, 160, 1);
    }
    cerrar->click();
    EXPECT_FALSE(ventana->isVisible());
    ventana.release();  // deleted on close
}

TEST_F(PruebaRespaldo, RestaurarDevuelveLosDatosDeEseMomento) {
    const QString antes = foto_de_datos();

    dialogos_guion.responder_archivo(ruta("respaldo_lunes"));  // typed without extension
    descargar_respaldo();
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[0].titulo, "Guardar respaldo");
    ASSERT_EQ(dialogos_guion.ultimos_filtros.size(), 1);
    EXPECT_EQ(dialogos_guion.ultimos_filtros[0].nombre, "Base de datos SQLite");
    EXPECT_EQ(dialogos_guion.ultimos_filtros[0].patrones, QStringList{"*.db"});
    EXPECT_EQ(dialogos_guion.ultima_extension, ".db");
    EXPECT_EQ(dialogos_guion.mensajes[1].tipo, TipoMensaje::Informacion);
    EXPECT_EQ(dialogos_guion.mensajes[1].titulo, "Respaldo creado");
    EXPECT_EQ(dialogos_guion.mensajes[1].texto, QString::fromUtf8("El respaldo se descargó correctamente."));
    const QString copia = ruta("respaldo_lunes.db");
    ASSERT_TRUE(QFile::exists(copia));
    EXPECT_FALSE(QFile::exists(ruta("respaldo_lunes")));

    trabajar_despues();
    ASSERT_NE(foto_de_datos(), antes);

    dialogos_guion.limpiar();
    dialogos_guion.responder_archivo(copia);
    dialogos_guion.responder_si_no(true);
    importar_respaldo();
    ASSERT_EQ(dialogos_guion.mensajes.size(), 3u);
    EXPECT_EQ(dialogos_guion.mensajes[0].titulo, "Seleccionar respaldo");
    EXPECT_EQ(dialogos_guion.ultimos_filtros[0].nombre, "Base de datos SQLite");
    EXPECT_EQ(dialogos_guion.mensajes[1].titulo, QString::fromUtf8("Confirmar importación"));
    EXPECT_EQ(dialogos_guion.mensajes[1].texto,
              QString::fromUtf8("⚠ Esta acción reemplazará TODOS los datos actuales.\n\n¿Desea continuar?"));
    EXPECT_EQ(dialogos_guion.mensajes[2].tipo, TipoMensaje::Informacion);
    EXPECT_EQ(dialogos_guion.mensajes[2].titulo, QString::fromUtf8("Importación exitosa"));
    EXPECT_EQ(dialogos_guion.mensajes[2].texto,
              QString::fromUtf8("El respaldo se importó correctamente.\n\nReinicie el sistema."));

    // A new connection reads the backup's data (the file differs from the backup only in its log).
    EXPECT_EQ(foto_de_datos(), antes);
    EXPECT_TRUE(permiso_habilitado(ADMIN, "respaldo"));
    EXPECT_EQ(consultar_texto("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(QDir(carpeta.path()).entryList(QDir::Files) ==
                (QStringList{"respaldo_lunes.db", "ventas.db"}))
        << QDir(carpeta.path()).entryList(QDir::Files).join(' ').toStdString();
}

TEST_F(PruebaRespaldo, ElRespaldoReemplazaUnArchivoExistenteYConservaSuExtension) {
    escribir(ruta("copia.bak"), "texto viejo");
    dialogos_guion.responder_archivo(ruta("copia.bak"));
    descargar_respaldo();
    EXPECT_EQ(dialogos_guion.mensajes.back().titulo, "Respaldo creado");
    EXPECT_TRUE(leer(ruta("copia.bak")).startsWith(QByteArray("SQLite format 3\0", 16)));
    EXPECT_FALSE(QFile::exists(ruta("copia.bak.db")));
    EXPECT_NO_THROW(comprobar_respaldo(ruta("copia.bak")));
}

TEST_F(PruebaRespaldo, CancelarNoHaceNada) {
    const QByteArray original = leer(base());
    dialogos_guion.responder_archivo(QString());
    descargar_respaldo();
    dialogos_guion.responder_archivo(QString());
    importar_respaldo();
    EXPECT_EQ(dialogos_guion.mensajes.size(), 2u);  // the two file dialogs only
    EXPECT_EQ(leer(base()), original);
}

TEST_F(PruebaRespaldo, ResponderNoDejaLaBaseIntacta) {
    guardar_respaldo(ruta("copia.db"));
    trabajar_despues();
    const QByteArray actual = leer(base());
    dialogos_guion.responder_archivo(ruta("copia.db"));
    dialogos_guion.responder_si_no(false);
    importar_respaldo();
    EXPECT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(leer(base()), actual);
}

enum class Candidato {
    Texto,
    Vacio,
    Truncado,
    PaginaDanada,
    LaBaseMisma,
    LaBaseRutaAbsoluta,
    OtraBaseSqlite,
    TiendaSinUsuarios,
    TiendaSinVentas,
    // Sound files a server cannot take: a text where a number goes (in the last row, after
    // thousands were sent), and two users of one name in a table without its unique rule.
    TextoEnColumnaNumerica,
    UsuarioRepetido
};

// A file offered for restore, made from a sound backup `buena`: written at `elegido` unless it
// names the store itself.
QString hacer_candidato(Candidato candidato, const QByteArray& buena, QString elegido, const QString& base) {
    switch (candidato) {
        case Candidato::Texto:
            escribir(elegido, "Producto,Precio,Stock\nArroz,4.5,10\n");
            break;
        case Candidato::Vacio:
            escribir(elegido, QByteArray());
            break;
        case Candidato::Truncado:
            escribir(elegido, buena.left(buena.size() / 2));
            break;
        case Candidato::PaginaDanada: {
            QByteArray danada = buena;
            // Overwrite the last page (table data) with garbage, keeping the size.
            for (qsizetype i = danada.size() - 4096; i < danada.size(); ++i)
                danada[i] = char(0xA5 ^ (i & 0x3F));
            escribir(elegido, danada);
            break;
        }
        case Candidato::LaBaseMisma:
            return QStringLiteral("ventas.db");
        case Candidato::LaBaseRutaAbsoluta:
            return base;
        case Candidato::OtraBaseSqlite: {
            // A sound SQLite file of another program.
            SQLite::Database otra(elegido.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            otra.exec("CREATE TABLE notas (texto TEXT); INSERT INTO notas VALUES ('hola')");
            break;
        }
        case Candidato::TiendaSinUsuarios:
        case Candidato::TiendaSinVentas: {
            escribir(elegido, buena);
            SQLite::Database copia(elegido.toStdString(), SQLite::OPEN_READWRITE);
            copia.exec(candidato == Candidato::TiendaSinUsuarios ? "DELETE FROM usuarios"
                                                                 : "DROP TABLE ventas");
            break;
        }
        case Candidato::TextoEnColumnaNumerica: {
            escribir(elegido, buena);
            SQLite::Database copia(elegido.toStdString(), SQLite::OPEN_READWRITE);
            copia.exec("UPDATE productos SET stock = 'muchos' WHERE id = (SELECT MAX(id) FROM productos)");
            break;
        }
        case Candidato::UsuarioRepetido: {
            escribir(elegido, buena);
            SQLite::Database copia(elegido.toStdString(), SQLite::OPEN_READWRITE);
            copia.exec(
                "CREATE TABLE sin_regla AS SELECT * FROM usuarios; DROP TABLE usuarios; "
                "ALTER TABLE sin_regla RENAME TO usuarios; "
                "INSERT INTO usuarios SELECT id + 100, usuario, 'otra', rol, permisos FROM usuarios");
            break;
        }
    }
    return elegido;
}

struct CasoRechazo {
    const char* nombre;
    Candidato candidato;
    const char* fragmento;  // part of the error text
};

void PrintTo(const CasoRechazo& c, std::ostream* os) { *os << c.nombre; }

class RestauracionRechazada : public PruebaRespaldo, public ::testing::WithParamInterface<CasoRechazo> {};

TEST_P(RestauracionRechazada, NoPreguntaYNoCambiaNada) {
    // A bigger file, so that truncation and damage hit table pages.
    ejecutar_sql(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO productos (nombre, precio, stock) SELECT 'Producto ' || i, i * 1.5, i FROM n");
    guardar_respaldo(ruta("buena.db"));
    const QByteArray buena = leer(ruta("buena.db"));
    ASSERT_GT(buena.size(), 8 * 4096);

    const QString elegido = hacer_candidato(GetParam().candidato, buena, ruta("candidato.db"), base());
    const QByteArray original = leer(base());
    const QString antes = foto_de_datos();

    dialogos_guion.responder_archivo(elegido);
    importar_respaldo();
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[1].tipo, TipoMensaje::Error);
    EXPECT_EQ(dialogos_guion.mensajes[1].titulo, "Error");
    EXPECT_TRUE(dialogos_guion.mensajes[1].texto.contains(QString::fromUtf8(GetParam().fragmento)))
        << dialogos_guion.mensajes[1].texto.toStdString();
    EXPECT_EQ(leer(base()), original);
    EXPECT_EQ(foto_de_datos(), antes);

    // The plain restore refuses the same way.
    EXPECT_THROW(restaurar_respaldo(elegido), ErrorRespaldo);
    EXPECT_EQ(leer(base()), original);
}

const char* const NO_VALIDA = "no es una base de datos SQLite válida: no pasó la verificación de integridad";
const char* const NO_ES_RESPALDO = "El archivo no es un respaldo de Quentaro. No se modificó ningún dato.";
const char* const LA_MISMA =
    "El archivo elegido es la base de datos en uso (ventas.db). Elija un archivo de respaldo.";

INSTANTIATE_TEST_SUITE_P(Casos, RestauracionRechazada,
                         ::testing::Values(CasoRechazo{"texto", Candidato::Texto, NO_VALIDA},
                                           CasoRechazo{"vacio", Candidato::Vacio, NO_VALIDA},
                                           CasoRechazo{"truncado", Candidato::Truncado, NO_VALIDA},
                                           CasoRechazo{"pagina_danada", Candidato::PaginaDanada, NO_VALIDA},
                                           CasoRechazo{"la_base_misma", Candidato::LaBaseMisma, LA_MISMA},
                                           CasoRechazo{"la_base_ruta_absoluta", Candidato::LaBaseRutaAbsoluta,
                                                       LA_MISMA},
                                           CasoRechazo{"otra_base_sqlite", Candidato::OtraBaseSqlite, NO_ES_RESPALDO},
                                           CasoRechazo{"tienda_sin_usuarios", Candidato::TiendaSinUsuarios,
                                                       NO_ES_RESPALDO},
                                           CasoRechazo{"tienda_sin_ventas", Candidato::TiendaSinVentas,
                                                       NO_ES_RESPALDO}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(PruebaRespaldo, RespaldoSobreLaBaseOEnCarpetaInexistenteFallaSinTocarNada) {
    const QByteArray original = leer(base());
    for (const QString& destino : {base(), QStringLiteral("ventas.db"), ruta("no_existe/copia.db")}) {
        dialogos_guion.limpiar();
        dialogos_guion.responder_archivo(destino);
        descargar_respaldo();
        ASSERT_EQ(dialogos_guion.mensajes.size(), 2u) << destino.toStdString();
        EXPECT_EQ(dialogos_guion.mensajes[1].tipo, TipoMensaje::Error);
        EXPECT_EQ(dialogos_guion.mensajes[1].titulo, "Error");
        EXPECT_FALSE(dialogos_guion.mensajes[1].texto.isEmpty());
        EXPECT_EQ(leer(base()), original);
    }
    EXPECT_TRUE(dialogos_guion.mensajes[1].texto.startsWith("No se pudo escribir "))
        << dialogos_guion.mensajes[1].texto.toStdString();
    EXPECT_EQ(QDir(carpeta.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{"ventas.db"});
}

// A restore never replaces the file under another program that is writing to it.
TEST_F(PruebaRespaldo, RestaurarConLaBaseBloqueadaPorOtroProgramaNoTocaNada) {
    guardar_respaldo(ruta("copia.db"));
    trabajar_despues();
    const QByteArray original = leer(base());
    establecer_espera_bloqueo_ms(20);
    SQLite::Database otro(DB_NAME, SQLite::OPEN_READWRITE);
    otro.exec("BEGIN EXCLUSIVE");
    dialogos_guion.responder_archivo(ruta("copia.db"));
    dialogos_guion.responder_si_no(true);
    importar_respaldo();
    otro.exec("ROLLBACK");
    establecer_espera_bloqueo_ms(5000);
    // Chosen, confirmed, refused.
    ASSERT_EQ(dialogos_guion.mensajes.size(), 3u);
    EXPECT_EQ(dialogos_guion.mensajes[2].tipo, TipoMensaje::Error);
    EXPECT_EQ(dialogos_guion.mensajes[2].texto.toStdString(),
              "La base de datos ventas.db está en uso por otro programa y no se puede reemplazar ahora. "
              "Inténtelo de nuevo.");
    EXPECT_EQ(leer(base()), original);
}

#ifndef _WIN32
// A backup killed half-way leaves no copy of the shop in the system's temporary folder: its
// only partial file sits beside the chosen target.
TEST_F(PruebaRespaldo, UnRespaldoInterrumpidoNoDejaCopiasEnLaCarpetaTemporal) {
    ejecutar_sql(
        "CREATE TABLE relleno (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < 10000) INSERT INTO relleno SELECT randomblob(4000) FROM n");
    QTemporaryDir temporal;
    ASSERT_TRUE(temporal.isValid());
    ASSERT_TRUE(QDir(carpeta.path()).mkdir("destino"));
    const QByteArray tmpdir_anterior = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporal.path()));

    const pid_t hijo = fork();
    if (hijo == 0) {
        try {
            guardar_respaldo(ruta("destino/copia.db"));
        } catch (...) {
            _exit(1);
        }
        _exit(0);
    }
    ASSERT_GT(hijo, 0);
    // Stopped the moment its partial file shows, as a power cut or a killed process would.
    const QDir destino(ruta("destino"));
    QElapsedTimer reloj;
    reloj.start();
    while (destino.entryList(QDir::Files | QDir::Hidden).isEmpty() && reloj.elapsed() < 20000)
        QThread::usleep(200);
    kill(hijo, SIGKILL);
    int estado = 0;
    waitpid(hijo, &estado, 0);
    qputenv("TMPDIR", tmpdir_anterior);

    EXPECT_EQ(QDir(temporal.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                  .join(' ')
                  .toStdString(),
              "");
    const QStringList dejados = destino.entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(dejados.size(), 1) << dejados.join(' ').toStdString();
    if (dejados.first() == "copia.db") GTEST_SKIP() << "the copy ended before it could be stopped";
    EXPECT_TRUE(dejados.first().startsWith(".copia.db.")) << dejados.first().toStdString();

    // The next backup into that folder clears what the stopped one left.
    guardar_respaldo(ruta("destino/copia.db"));
    EXPECT_EQ(destino.entryList(QDir::Files | QDir::Hidden), QStringList{"copia.db"});
}
#endif

// Only partial copies of the backup's own name pattern that no backup is writing are removed.
TEST_F(PruebaRespaldo, LimpiaSoloLosParcialesAbandonadosDeSuPropioNombre) {
    ASSERT_TRUE(QDir(carpeta.path()).mkdir("destino"));
    escribir(ruta("destino/.copia.db.Ab3dE9.parcial"), "a medias");  // abandoned
    escribir(ruta("destino/.otra.db.Zz9900.parcial"), QByteArray());  // abandoned before its first byte
    escribir(ruta("destino/notas.parcial"), "del usuario");            // not the backup's name
    escribir(ruta("destino/.copia.db.corto.parcial"), "x");            // not the backup's name
    // One that a backup in another window or program is still writing: it holds the file's lock.
    guardar_respaldo(ruta("destino/en_curso.db"));
    ASSERT_TRUE(QFile::rename(ruta("destino/en_curso.db"), ruta("destino/.viva.db.Qq1234.parcial")));
    SQLite::Database viva(ruta("destino/.viva.db.Qq1234.parcial").toStdString(), SQLite::OPEN_READWRITE);
    viva.exec("BEGIN EXCLUSIVE");

    guardar_respaldo(ruta("destino/copia.db"));
    EXPECT_EQ(QDir(ruta("destino")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{".copia.db.corto.parcial", ".viva.db.Qq1234.parcial", "copia.db", "notas.parcial"}));
    viva.exec("ROLLBACK");
}

// The administrator as registration leaves him creates a cashier, gives himself the backup
// flag, saves a backup, sells, restores, and finds the data of the backup again.
using PruebaRecorrido = PruebaConBase;

TEST_F(PruebaRecorrido, AdministradorCreaCajeroYRestauraUnRespaldo) {
    asegurar_columnas_configuracion();
    insertar_usuario(ADMIN, "clave123", "Administrador", escribir_permisos(permisos_administrador_inicial()));
    std::unique_ptr<QWidget> usuarios(ventana_usuarios(ADMIN));
    ASSERT_TRUE(usuarios);
    const auto casilla = [&](const char* clave) {
        return hijo<QCheckBox>(usuarios, QStringLiteral("check_") + clave);
    };
    const auto boton = [&](QWidget* v, const char* nombre) { hijo<QPushButton>(v, nombre)->click(); };

    hijo<QLineEdit>(usuarios, "entrada_usuario")->setText("caja1");
    hijo<QLineEdit>(usuarios, "entrada_contrasena")->setText("segura");
    hijo<QLineEdit>(usuarios, "entrada_rol")->setText("Cajero");
    casilla("reportes")->click();
    casilla("stock")->click();
    boton(usuarios.get(), "boton_crear");
    for (const auto& [clave, esperado] : std::vector<std::pair<QString, bool>>{{"productos", true},
                                                                               {"importar_excel", false},
                                                                               {"ventas", true},
                                                                               {"reportes", false},
                                                                               {"reporte_resumido", false},
                                                                               {"reporte_detallado", false},
                                                                               {"graficos", false},
                                                                               {"stock", true},
                                                                               {"respaldo", false}})
        EXPECT_EQ(permiso_habilitado("caja1", clave), esperado) << clave.toStdString();
    EXPECT_TRUE(es_argon2id_de(consultar_texto("SELECT contrasena FROM usuarios WHERE usuario = 'caja1'"),
                               "segura"));

    // Not even the administrator may back up before ticking the flag for himself.
    EXPECT_EQ(permiso_respaldo(ADMIN), nullptr);
    auto* lista = hijo<QListView>(usuarios, "lista_usuarios");
    lista->selectionModel()->select(lista->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    casilla("respaldo")->click();
    boton(usuarios.get(), "boton_modificar");
    std::unique_ptr<QWidget> respaldo(permiso_respaldo(ADMIN));
    ASSERT_TRUE(respaldo);

    dialogos_guion.responder_archivo(ruta("respaldo"));
    boton(respaldo.get(), "boton_descargar");
    const QString antes = foto_de_datos();

    ejecutar_sql(
        "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
        "numero_comprobante) VALUES ('Arroz', 4.5, 3, 13.5, '2026-03-14', 'caja1', 'BOLETA', "
        "'B001-00000001'); INSERT INTO numeracion_comprobantes VALUES ('BOLETA', 'B001', 1);");
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM ventas"), 1);

    dialogos_guion.responder_archivo(ruta("respaldo.db"));
    dialogos_guion.responder_si_no(true);
    boton(respaldo.get(), "boton_importar");
    EXPECT_EQ(dialogos_guion.mensajes.back().titulo, QString::fromUtf8("Importación exitosa"));

    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM ventas"), 0);
    EXPECT_EQ(foto_de_datos(), antes);
    EXPECT_TRUE(permiso_habilitado("caja1", "stock"));
    EXPECT_TRUE(permiso_habilitado(ADMIN, "respaldo"));
}

// ---- the same backups with the shop's data on a PostgreSQL server ----

// Every table of a shop (in the description's order) read by column type, as one text: the same data reads the same on either
// engine (a whole 9 and a real 9.0 stay apart; reals with all their digits).
QString foto_tipada(Conexion& db) {
    QString texto;
    for (const esquema::Tabla& tabla : esquema::tablas()) {
        // The operations log belongs to the store, not to a backup's moment (RegistroAlRestaurar).
        if (!esquema::en_sqlite(tabla) || tabla.solo_agregar) continue;
        const std::vector<const esquema::Columna*> columnas = esquema::columnas_sqlite(tabla);
        std::string lista;
        for (const esquema::Columna* c : columnas) lista += (lista.empty() ? "" : ", ") + std::string(c->nombre);
        const std::string consulta = "SELECT " + lista + " FROM " + tabla.nombre + " ORDER BY " +
                                     esquema::clave(tabla).nombre;
        Sentencia filas = db.preparar(Sql(consulta.c_str()));
        while (filas.paso()) {
            for (int c = 0; c < static_cast<int>(columnas.size()); ++c) {
                if (filas.nulo(c))
                    texto += QStringLiteral("<nulo>");
                else if (columnas[c]->tipo == esquema::Tipo::Entero)
                    texto += QString::number(filas.entero(c));
                else if (columnas[c]->tipo == esquema::Tipo::Real)
                    texto += QString::number(filas.real(c), 'g', 17) + QStringLiteral("r");
                else
                    texto += filas.qtexto(c);
                texto += QLatin1Char('|');
            }
            texto += QLatin1Char('\n');
        }
        texto += QStringLiteral("--\n");
    }
    return texto;
}

void ejecutar_en(Conexion& db, const Sql& sql) { db.preparar(sql).ejecutar(); }

// A shop after some days of work, on `db`: users, business data, series, master key, products (the
// last one added since deleted, so its id is used up), sales and barcodes. Values that a careless
// copy would change: a real with all 17 digits, a stock below zero, texts beyond ASCII, NULLs.
void sembrar_tienda(Conexion& db) {
    Sentencia usuario =
        db.preparar(Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ($1, $2, $3, $4)"));
    usuario.enlazar(1, ADMIN).enlazar(2, hash_contrasena("clave123")).enlazar(3, "Administrador");
    usuario.enlazar(4, escribir_permisos(con_respaldo())).ejecutar();
    usuario.enlazar(1, "cajero").enlazar(2, hash_contrasena("caja1")).enlazar(3, "Cajero").enlazar_nulo(4);
    usuario.ejecutar();
    ejecutar_en(db, Sql("UPDATE configuracion SET nombre_negocio = 'Bodega Ñandú', ruc = '20123', "
                        "pais = 'Perú', email = '' WHERE id = 1"));
    ejecutar_en(
        db, Sql("INSERT INTO numeracion_comprobantes VALUES ('boleta', 'B001', 7), ('factura', 'F001', 2)"));
    ejecutar_en(db, Sql("INSERT INTO config (id, clave_maestra_hash) VALUES (1, 'abc123hash')"));
    Sentencia producto =
        db.preparar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ($1, $2, $3)"));
    producto.enlazar(1, "Arroz").enlazar(2, 4.5).enlazar(3, int64_t{40}).ejecutar();
    producto.enlazar(1, QString::fromUtf8("Café ☕ \"tostado\""))
        .enlazar(2, 0.1 + 0.2)
        .enlazar(3, int64_t{-3});
    producto.ejecutar();
    producto.enlazar(1, "Borrado").enlazar(2, 1.0).enlazar(3, int64_t{1}).ejecutar();
    ejecutar_en(db, Sql("DELETE FROM productos WHERE nombre = 'Borrado'"));
    ejecutar_en(db, Sql("INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, "
                        "tipo_comprobante, numero_comprobante) VALUES "
                        "('Arroz', 4.5, 2, 9.0, '2026-03-14', 'cajero', 'BOLETA', 'B001-00000007'), "
                        "('Café', 0.25, 3, 0.75, NULL, NULL, 'NINGUNO', NULL)"));
    ejecutar_en(db, Sql("INSERT INTO codigos_barras VALUES ('7750001', 1), ('ñ-02', 2)"));
    // A till's day: its settings and methods, a closed session with a paid sale, a movement and
    // its close, and an open session (its unique `abierta` set).
    ejecutar_en(db, Sql("INSERT INTO ajustes VALUES ('control_caja', '0'), ('cierre_ciego', '1')"));
    ejecutar_en(db, Sql("INSERT INTO medios_pago VALUES (1, 'Efectivo', 1), (2, 'Yape ñ', 0)"));
    ejecutar_en(db, Sql("INSERT INTO sesiones_caja (caja, abierta, fondo, usuario_apertura, fecha_apertura, "
                        "usuario_cierre, fecha_cierre, numero_z, nota) VALUES "
                        "('Caja 1', NULL, 5000, 'cajero', '2026-03-14 08:00:00', 'cajero', '2026-03-14 20:00:01', 1, "
                        "'Sin novedad'), ('Caja 1', 'Caja 1', 0, 'cajero', '2026-03-15 08:00:00', NULL, NULL, NULL, NULL)"));
    ejecutar_en(db, Sql("INSERT INTO ventas_cabecera (clave, fecha_hora, usuario, caja, tipo_comprobante, "
                        "numero_comprobante, total, sesion_id) VALUES ('0b9c-uuid', '2026-03-14 10:11:12', 'cajero', "
                        "'Caja 1', 'BOLETA', 'B001-00000007', 900, 1)"));
    ejecutar_en(db, Sql("UPDATE ventas SET venta_id = 1 WHERE numero_comprobante = 'B001-00000007'"));
    ejecutar_en(db, Sql("INSERT INTO pagos (venta_id, medio, efectivo, monto, recibido, vuelto, referencia) VALUES "
                        "(1, 'Efectivo', 1, 500, 1000, 500, NULL), (1, 'Yape ñ', 0, 400, 400, 0, 'op-77')"));
    ejecutar_en(db, Sql("INSERT INTO movimientos_caja (sesion_id, tipo, monto, motivo, usuario, fecha_hora, "
                        "autorizado_por) VALUES (1, 'retiro', 2000, 'Depósito', 'cajero', '2026-03-14 15:00:00', "
                        "NULL)"));
    ejecutar_en(db, Sql("INSERT INTO cierres_caja (sesion_id, medio, efectivo, esperado, contado, diferencia) "
                        "VALUES (1, 'Efectivo', 1, 3500, 3490, -10), (1, 'Yape ñ', 0, 400, 400, 0)"));
}

// The later day: a sale, a new user and product, changed business data, series and key.
void trabajar_despues(Conexion& db) {
    for (const char* sentencia :
         {"INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
          "numero_comprobante) VALUES ('Arroz', 4.5, 10, 45.0, '2026-03-15', 'cajero', 'BOLETA', "
          "'B001-00000008')",
          "UPDATE productos SET stock = 30", "UPDATE numeracion_comprobantes SET ultimo_numero = 8",
          "UPDATE configuracion SET nombre_negocio = 'Otra'",
          "UPDATE config SET clave_maestra_hash = 'nueva'",
          "INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ('nuevo', 'h', 'Cajero', '{}')",
          "INSERT INTO productos (nombre, precio, stock) VALUES ('Nuevo', 2, 2)",
          "DELETE FROM codigos_barras WHERE codigo = '7750001'"})
        ejecutar_en(db, Sql(sentencia));
}

// The highest id of a table after adding one row: the id the store gives next.
long long siguiente_id_producto(Conexion& db) {
    ejecutar_en(db, Sql("INSERT INTO productos (nombre, precio, stock) VALUES ('Siguiente', 1, 1)"));
    return db.entero(Sql("SELECT MAX(id) FROM productos"));
}

// The stored schema of a SQLite file: every table and index with its text.
QStringList esquema_sqlite(const QString& archivo) {
    SQLite::Database db(archivo.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement consulta(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    QStringList filas;
    while (consulta.executeStep())
        filas << QStringList{texto_columna(consulta.getColumn(0)), texto_columna(consulta.getColumn(1)),
                             texto_columna(consulta.getColumn(2)), texto_columna(consulta.getColumn(3))}
                     .join(" | ");
    return filas;
}

class RespaldoEnMotor : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        // ventas.db as start-up leaves it, on both engines: the one-till shop's file.
        asegurar_columnas_configuracion();
    }
    void TearDown() override {
        establecer_espera_bloqueo_ms(5000);
        PruebaMotor::TearDown();
    }
};

TEST_P(RespaldoEnMotor, RestaurarDevuelveLosDatosDeEseMomentoYLosIdsSiguenDespues) {
    {
        Conexion db = conectar();
        sembrar_tienda(db);
    }
    QString antes;
    {
        // Closed before the restore: Windows does not replace a file another connection holds open.
        Conexion db = conectar();
        antes = foto_tipada(db);

        dialogos_guion.responder_archivo(ruta("respaldo_lunes"));
        descargar_respaldo();
        ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
        EXPECT_EQ(dialogos_guion.mensajes[1].titulo, "Respaldo creado");
        ASSERT_TRUE(QFile::exists(ruta("respaldo_lunes.db")));

        trabajar_despues(db);
        ASSERT_NE(foto_tipada(db), antes);
    }

    dialogos_guion.limpiar();
    dialogos_guion.responder_archivo(ruta("respaldo_lunes.db"));
    dialogos_guion.responder_si_no(true);
    importar_respaldo();
    ASSERT_EQ(dialogos_guion.mensajes.size(), 3u);
    EXPECT_EQ(dialogos_guion.mensajes[2].titulo, QString::fromUtf8("Importación exitosa"))
        << dialogos_guion.mensajes[2].texto.toStdString();

    Conexion despues = conectar();
    EXPECT_EQ(foto_tipada(despues), antes);
    EXPECT_TRUE(permiso_habilitado(ADMIN, "respaldo"));
    EXPECT_TRUE(credenciales_validas(ADMIN, "clave123"));
    // Product 3 was deleted before the backup: its id is not given again, nor 4 (added after it
    // and undone by the restore) kept.
    EXPECT_EQ(siguiente_id_producto(despues), 4);
}

// A backup from an older version holds unsalted SHA-256 hashes: restored, each user still logs in, and
// that login stores Argon2id in its place; a backup made afterwards carries the new form.
TEST_P(RespaldoEnMotor, LasContrasenasDeUnRespaldoAnteriorSeRenuevanAlEntrar) {
    {
        SQLite::Database viejo(ruta("viejo.db").toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        viejo.exec(
            "CREATE TABLE productos (id INTEGER PRIMARY KEY AUTOINCREMENT, nombre TEXT NOT NULL, precio REAL "
            "NOT NULL, stock INTEGER NOT NULL);"
            "CREATE TABLE ventas (id INTEGER PRIMARY KEY AUTOINCREMENT, producto TEXT NOT NULL, precio_venta "
            "REAL NOT NULL, cantidad INTEGER NOT NULL, total REAL NOT NULL, fecha TEXT, usuario TEXT, "
            "tipo_comprobante TEXT, numero_comprobante TEXT);"
            "CREATE TABLE usuarios (id INTEGER PRIMARY KEY AUTOINCREMENT, usuario TEXT UNIQUE NOT NULL, "
            "contrasena TEXT NOT NULL, rol TEXT NOT NULL, permisos TEXT);"
            "CREATE TABLE configuracion (id INTEGER PRIMARY KEY, tipo_comprobante TEXT DEFAULT 'boleta');"
            "INSERT INTO configuracion (tipo_comprobante) VALUES ('boleta');");
        SQLite::Statement alta(viejo, "INSERT INTO usuarios (usuario, contrasena, rol) VALUES (?, ?, 'Cajero')");
        for (const char* usuario : {"jefa", "cajero"}) {
            alta.bind(1, usuario);
            alta.bind(2, hash_contrasena(QStringLiteral("clave-") + usuario).toStdString());
            alta.exec();
            alta.reset();
        }
    }
    restaurar_respaldo(ruta("viejo.db"));
    const auto guardada = [&](const char* usuario) {
        Conexion db = conectar();
        Sentencia s = db.preparar(Sql("SELECT contrasena FROM usuarios WHERE usuario = $1"));
        s.enlazar(1, usuario);
        return s.paso() ? s.qtexto(0) : QString();
    };
    EXPECT_EQ(guardada("jefa"), hash_contrasena("clave-jefa"));

    EXPECT_EQ(comprobar_login("jefa", "clave-jefa").estado, ResultadoLogin::Estado::Aceptado);
    EXPECT_TRUE(es_argon2id_de(guardada("jefa"), "clave-jefa"));
    EXPECT_EQ(guardada("cajero"), hash_contrasena("clave-cajero")) << "only who logged in is upgraded";

    guardar_respaldo(ruta("nuevo.db"));
    SQLite::Database nuevo(ruta("nuevo.db").toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(nuevo.execAndGet("SELECT contrasena FROM usuarios WHERE usuario = 'jefa'").getString(),
              guardada("jefa").toStdString());
}

// The operations log belongs to the store: a restore keeps every row the store had (made before
// or after the backup), never takes the backup's own rows (here a forged one), and adds its own.
// An older backup without a log, restored on a store with none, leaves only the restore's row.
TEST_P(RespaldoEnMotor, ElRegistroEsDeLaTiendaNuncaDelRespaldo) {
    const auto acciones = [&] {
        Conexion db = conectar();
        QStringList vistas;
        for (const FilaRegistro& f : leer_registro(db, {})) vistas << f.usuario + ":" + f.accion;
        return vistas;
    };
    {
        SQLite::Database viejo(ruta("viejo.db").toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        viejo.exec(
            "CREATE TABLE productos (id INTEGER PRIMARY KEY AUTOINCREMENT, nombre TEXT NOT NULL, precio REAL "
            "NOT NULL, stock INTEGER NOT NULL);"
            "CREATE TABLE ventas (id INTEGER PRIMARY KEY AUTOINCREMENT, producto TEXT NOT NULL, precio_venta "
            "REAL NOT NULL, cantidad INTEGER NOT NULL, total REAL NOT NULL, fecha TEXT, usuario TEXT, "
            "tipo_comprobante TEXT, numero_comprobante TEXT);"
            "CREATE TABLE usuarios (id INTEGER PRIMARY KEY AUTOINCREMENT, usuario TEXT UNIQUE NOT NULL, "
            "contrasena TEXT NOT NULL, rol TEXT NOT NULL, permisos TEXT);"
            "CREATE TABLE configuracion (id INTEGER PRIMARY KEY, tipo_comprobante TEXT DEFAULT 'boleta');"
            "INSERT INTO configuracion (tipo_comprobante) VALUES ('boleta');"
            "INSERT INTO usuarios (usuario, contrasena, rol) VALUES ('jefa', 'h', 'Administrador');");
    }
    restaurar_respaldo(ruta("viejo.db"), "jefa");
    EXPECT_EQ(acciones(), QStringList{"jefa:restaurar_respaldo"});

    const auto registrar = [&](const char* usuario) {
        Conexion db = conectar();
        Transaccion t(db);
        registrar_operacion(db, {accion::LOGIN_FALLIDO, usuario});
        t.confirmar();
    };
    registrar("antes");
    guardar_respaldo(ruta("lunes.db"));
    registrar("despues");
    {
        SQLite::Database copia(ruta("lunes.db").toStdString(), SQLite::OPEN_READWRITE);
        copia.exec("DROP TRIGGER registro_operaciones_sin_borrado; DELETE FROM registro_operaciones;"
                   "INSERT INTO registro_operaciones (fecha_hora, caja, usuario, accion, valores) "
                   "VALUES ('2026-01-01 00:00:00', 'Caja 1', 'falsa', 'login_fallido', '{}')");
    }
    restaurar_respaldo(ruta("lunes.db"), "jefa");
    EXPECT_EQ(acciones(), (QStringList{"jefa:restaurar_respaldo", "antes:login_fallido", "despues:login_fallido",
                                       "jefa:restaurar_respaldo"}));
    // Numbering goes on after every id the store gave, and the log still refuses to be rewritten.
    Conexion db = conectar();
    const qint64 ultimo = db.entero(Sql("SELECT MAX(id) FROM registro_operaciones"));
    registrar("luego");
    EXPECT_EQ(db.entero(Sql("SELECT MAX(id) FROM registro_operaciones")), ultimo + 1);
    EXPECT_THROW(db.ejecutar(Sql("DELETE FROM registro_operaciones")), std::exception);
}

// A server's backup is a ventas.db: the same tables, indexes and schema texts as start-up makes,
// restored on a one-till shop by its own restore, with the same rows and the numbering going on.
TEST_P(RespaldoEnMotor, ElRespaldoSeAbreComoVentasDbDeUnaSolaCaja) {
    {
        Conexion db = conectar();
        sembrar_tienda(db);
        // Barcodes over several pages, read in the order of their text ('c1', 'c10', 'c100', ...).
        ejecutar_en(db, Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4500) "
                            "INSERT INTO codigos_barras (codigo, producto_id) SELECT 'c' || i, 1 FROM n"));
    }
    QString esperado;
    {
        Conexion db = conectar();
        esperado = foto_tipada(db);
    }
    guardar_respaldo(ruta("copia.db"));
    EXPECT_EQ(esquema_sqlite(ruta("copia.db")), esquema_sqlite(ruta("ventas.db")));

    usar_ventas_db();
    restaurar_respaldo(ruta("copia.db"));
    inicializar_db();
    asegurar_columnas_configuracion();
    EXPECT_EQ(consultar_texto("PRAGMA integrity_check"), "ok");
    Conexion local = conectar_sqlite();
    EXPECT_EQ(foto_tipada(local), esperado);
    EXPECT_EQ(cargar_configuracion().nombre_negocio, QString::fromUtf8("Bodega Ñandú"));
    EXPECT_TRUE(credenciales_validas(ADMIN, "clave123"));
    EXPECT_EQ(siguiente_id_producto(local), 4);
}

// Pages of one and of three rows: every table arrives whole however many pages it takes, on the
// way out to the file and on the way back in.
TEST_P(RespaldoEnMotor, CadaTablaPasaEnteraAunqueOcupeVariasPaginas) {
    {
        Conexion db = conectar();
        sembrar_tienda(db);
        ejecutar_en(db, Sql("INSERT INTO config (id, clave_maestra_hash) VALUES (2, 'otra'), (3, 'y otra')"));
        ejecutar_en(db, Sql("INSERT INTO numeracion_comprobantes VALUES ('nota', 'N001', 1), ('ticket', 'T001', 4)"));
        ejecutar_en(db, Sql("INSERT INTO configuracion (id, tipo_comprobante) VALUES (2, 'factura'), (3, NULL)"));
    }
    QString esperado;
    {
        Conexion db = conectar();
        esperado = foto_tipada(db);
    }
    for (const int pagina : {1, 3}) {
        SCOPED_TRACE(pagina);
        const QString copia = ruta(QStringLiteral("copia%1.db").arg(pagina));
        guardar_respaldo(copia, nullptr, pagina);
        {
            Conexion archivo = conectar_sqlite(copia.toStdString());
            EXPECT_EQ(foto_tipada(archivo), esperado);
        }
        copiar_sobre_base(copia, nullptr, pagina);
        Conexion db = conectar();
        EXPECT_EQ(foto_tipada(db), esperado);
    }
}

// Another till sells while the backup is copied: the copy is of one moment, so its stock and the
// quantities of its sales still add up to what the shop started with.
TEST_P(RespaldoEnMotor, ElRespaldoEsDeUnSoloMomentoAunqueOtraCajaVendaMientras) {
    {
        Conexion db = conectar();
        ejecutar_en(db, Sql("INSERT INTO productos (nombre, precio, stock) VALUES ('Pan', 1, 80000)"));
        // Enough lines that the sales are copied in many pages, one after the other.
        ejecutar_en(db, Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                            "INSERT INTO ventas (producto, precio_venta, cantidad, total) "
                            "SELECT 'Pan', 1, 1, 1 FROM n"));
    }
    std::atomic<bool> parar{false};
    std::atomic<int> vendidas{0};
    std::exception_ptr fallo;
    std::thread otra_caja([&] {
        try {
            Conexion db = conectar();
            while (!parar) {
                Transaccion venta(db);
                ejecutar_en(db, Sql("INSERT INTO ventas (producto, precio_venta, cantidad, total) "
                                    "VALUES ('Pan', 1, 1, 1)"));
                ejecutar_en(db, Sql("UPDATE productos SET stock = stock - 1"));
                venta.confirmar();
                ++vendidas;
            }
        } catch (...) {
            fallo = std::current_exception();
        }
    });
    while (vendidas < 3 && !fallo) std::this_thread::yield();
    guardar_respaldo(ruta("copia.db"));
    parar = true;
    otra_caja.join();
    ASSERT_FALSE(fallo) << texto_error(fallo).toStdString();

    SQLite::Database copia(ruta("copia.db").toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(
        copia.execAndGet("SELECT (SELECT stock FROM productos) + (SELECT SUM(cantidad) FROM ventas) - 20000")
            .getInt64(),
        80000);
    EXPECT_GT(copia.execAndGet("SELECT COUNT(*) FROM ventas").getInt64(), 20000);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(RespaldoEnMotor);

#ifdef QUENTARO_PRUEBAS_POSTGRESQL
// Moving a one-till shop to a server: its ventas.db imported into a new server database.
using RespaldoEnServidor = RespaldoEnMotor;

TEST_P(RespaldoEnServidor, UnaTiendaSeMudaDeVentasDbAlServidorYSigueVendiendo) {
    {
        Conexion archivo = conectar_sqlite();
        sembrar_tienda(archivo);
    }
    QString esperado;
    {
        Conexion archivo = conectar_sqlite();
        esperado = foto_tipada(archivo);
    }
    dialogos_guion.responder_archivo(ruta("ventas.db"));
    dialogos_guion.responder_si_no(true);
    importar_respaldo();
    ASSERT_EQ(dialogos_guion.mensajes.size(), 3u);
    EXPECT_EQ(dialogos_guion.mensajes[2].titulo, QString::fromUtf8("Importación exitosa"))
        << dialogos_guion.mensajes[2].texto.toStdString();

    Conexion db = conectar();
    EXPECT_EQ(foto_tipada(db), esperado);
    EXPECT_TRUE(credenciales_validas(ADMIN, "clave123"));
    EXPECT_TRUE(permiso_habilitado(ADMIN, "respaldo"));
    EXPECT_FALSE(permiso_habilitado("cajero", "respaldo"));
    EXPECT_EQ(cargar_configuracion().pais, QString::fromUtf8("Perú"));
    // The next sale takes the file's next document number and the ids go on after the file's.
    const VentaRegistrada venta = registrar_venta(db, {ItemCarrito{"Arroz", 4.5, 1, 4.5}},
                                                  TipoComprobante::Boleta, "cajero", "2026-03-16");
    EXPECT_EQ(venta.numero, "B001-00000008");
    EXPECT_EQ(db.entero(Sql("SELECT MAX(id) FROM ventas")), 3);
    EXPECT_EQ(siguiente_id_producto(db), 4);
    ejecutar_en(db, Sql("INSERT INTO usuarios (usuario, contrasena, rol) VALUES ('otro', 'h', 'Cajero')"));
    EXPECT_EQ(db.entero(Sql("SELECT id FROM usuarios WHERE usuario = 'otro'")), 3);
    // ventas.db itself is untouched: the shop can go back to it.
    Conexion archivo = conectar_sqlite();
    EXPECT_EQ(foto_tipada(archivo), esperado);
}

// Whatever is wrong with the file, the server keeps every row it had, and its numbering.
TEST_P(RespaldoEnServidor, UnRespaldoRechazadoNoCambiaNadaEnElServidor) {
    {
        Conexion db = conectar();
        sembrar_tienda(db);
        // Enough rows that the file's last pages hold product rows and the import sends several pages.
        ejecutar_en(db,
                    Sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                        "INSERT INTO productos (nombre, precio, stock) SELECT 'Producto ' || i, i * 1.5, i "
                        "FROM n"));
    }
    guardar_respaldo(ruta("buena.db"));
    const QByteArray buena = leer(ruta("buena.db"));
    ASSERT_GT(buena.size(), 8 * 4096);
    {
        Conexion db = conectar();
        trabajar_despues(db);
    }
    QString antes;
    {
        Conexion db = conectar();
        antes = foto_tipada(db);
    }
    // The file checks refuse before the question; what only the server finds, after it.
    const char* const NO_ENTRA =
        "No se pudo importar el respaldo en el servidor. No se modificó ningún dato.\n";
    const struct {
        Candidato candidato;
        const char* fragmento;
        bool pregunta;
    } CASOS[] = {
        {Candidato::Texto, NO_VALIDA, false},
        {Candidato::Vacio, NO_VALIDA, false},
        {Candidato::Truncado, NO_VALIDA, false},
        {Candidato::PaginaDanada, NO_VALIDA, false},
        {Candidato::OtraBaseSqlite, NO_ES_RESPALDO, false},
        {Candidato::TiendaSinUsuarios, NO_ES_RESPALDO, false},
        {Candidato::TiendaSinVentas, NO_ES_RESPALDO, false},
        {Candidato::TextoEnColumnaNumerica, NO_ENTRA, true},
        {Candidato::UsuarioRepetido, NO_ENTRA, true},
    };
    for (const auto& caso : CASOS) {
        SCOPED_TRACE(static_cast<int>(caso.candidato));
        const QString elegido =
            hacer_candidato(caso.candidato, buena, ruta("candidato.db"), ruta("ventas.db"));
        dialogos_guion.limpiar();
        dialogos_guion.responder_archivo(elegido);
        if (caso.pregunta) dialogos_guion.responder_si_no(true);
        importar_respaldo();
        ASSERT_EQ(dialogos_guion.mensajes.size(), caso.pregunta ? 3u : 2u);
        const MensajeRegistrado& ultimo = dialogos_guion.mensajes.back();
        EXPECT_EQ(ultimo.tipo, TipoMensaje::Error);
        EXPECT_TRUE(ultimo.texto.contains(QString::fromUtf8(caso.fragmento))) << ultimo.texto.toStdString();
        Conexion db = conectar();
        EXPECT_EQ(foto_tipada(db), antes);
        QFile::remove(elegido);
    }
    Conexion db = conectar();
    // 5000 products after the 3 of the shop, and 'Nuevo': the numbering was not set back.
    EXPECT_EQ(siguiente_id_producto(db), 5005);
}

// A sale another till has not finished saving is not mixed into the restored data: the import
// waits for it as long as a lock may be waited for, then gives up with nothing changed, and the
// sale, once saved, stands on the data it was made on.
TEST_P(RespaldoEnServidor, UnaVentaAMedioGuardarEnOtraCajaDetieneLaImportacion) {
    // Before the till's first server connection, which keeps the wait it was opened with.
    establecer_espera_bloqueo_ms(200);
    {
        Conexion db = conectar();
        sembrar_tienda(db);
    }
    guardar_respaldo(ruta("copia.db"));
    Conexion otra_caja = conectar();
    otra_caja.ejecutar(Sql("BEGIN"));
    ejecutar_en(
        otra_caja,
        Sql("INSERT INTO ventas (producto, precio_venta, cantidad, total) VALUES ('Arroz', 4.5, 1, 4.5)"));
    try {
        restaurar_respaldo(ruta("copia.db"));
        ADD_FAILURE() << "the import did not wait for the other till's sale";
    } catch (const ErrorRespaldo& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            QString::fromUtf8("No se pudo importar el respaldo en el servidor. No se modificó ningún dato.")))
            << e.what();
    }
    otra_caja.ejecutar(Sql("COMMIT"));
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM ventas")), 3);
}

// A backup from before barcodes and business data, whose sales got their date as a last column:
// the server takes each column by its name, and the missing tables and columns as empty.
TEST_P(RespaldoEnServidor, UnRespaldoDeUnaVersionAnteriorEntraColumnaPorColumna) {
    {
        SQLite::Database viejo(ruta("viejo.db").toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        viejo.exec(
            "CREATE TABLE productos (id INTEGER PRIMARY KEY AUTOINCREMENT, nombre TEXT NOT NULL, precio REAL "
            "NOT "
            "NULL, stock INTEGER NOT NULL);"
            "CREATE TABLE ventas (id INTEGER PRIMARY KEY AUTOINCREMENT, producto TEXT NOT NULL, precio_venta "
            "REAL "
            "NOT NULL, cantidad INTEGER NOT NULL, total REAL NOT NULL, usuario TEXT, tipo_comprobante TEXT, "
            "numero_comprobante TEXT);"
            "ALTER TABLE ventas ADD COLUMN fecha TEXT;"
            "CREATE TABLE usuarios (id INTEGER PRIMARY KEY AUTOINCREMENT, usuario TEXT UNIQUE NOT NULL, "
            "contrasena TEXT NOT NULL, rol TEXT NOT NULL, permisos TEXT);"
            "CREATE TABLE configuracion (id INTEGER PRIMARY KEY, tipo_comprobante TEXT DEFAULT 'boleta');"
            "INSERT INTO configuracion (tipo_comprobante) VALUES ('factura');"
            "INSERT INTO usuarios (usuario, contrasena, rol) VALUES ('jefa', 'h', 'Administrador');"
            "INSERT INTO productos (nombre, precio, stock) VALUES ('Sal', 1.25, 9);"
            "INSERT INTO ventas (producto, precio_venta, cantidad, total, usuario, tipo_comprobante, "
            "numero_comprobante, fecha) VALUES ('Sal', 1.25, 2, 2.5, 'jefa', 'NINGUNO', NULL, "
            "'2020-01-02');");
    }
    {
        Conexion db = conectar();
        sembrar_tienda(db);
    }
    restaurar_respaldo(ruta("viejo.db"));

    Conexion db = conectar();
    EXPECT_EQ(foto_tipada(db).toStdString(),
              "1|Sal|1.25r|9|\n--\n"
              "1|Sal|1.25r|2|2.5r|2020-01-02|jefa|NINGUNO|<nulo>|<nulo>|\n--\n"
              "1|jefa|h|Administrador|<nulo>|\n--\n"
              "--\n"
              "--\n"
              "--\n"
              "1|factura|<nulo>|<nulo>|<nulo>|<nulo>|<nulo>|<nulo>|<nulo>|\n--\n"
              // The till's tables, the login's and the credit notes came later: empty in that shop.
              "--\n--\n--\n--\n--\n--\n--\n--\n--\n--\n--\n");
    EXPECT_EQ(siguiente_id_producto(db), 2);
}

INSTANTIATE_TEST_SUITE_P(Servidor, RespaldoEnServidor, ::testing::Values(Motor::PostgreSQL), nombre_motor);
#endif

}  // namespace
