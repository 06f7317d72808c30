#include "admin/respaldo.h"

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
#include <memory>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "admin/usuarios_admin.h"
#include "apoyo/apoyo.h"
#include "store/database.h"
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
    EXPECT_EQ(ventana->findChild<QLabel*>("titulo")->text(), QString::fromUtf8("💾 GESTIÓN DE RESPALDO"));
    auto* descargar = ventana->findChild<QPushButton*>("boton_descargar");
    auto* importar = ventana->findChild<QPushButton*>("boton_importar");
    auto* cerrar = ventana->findChild<QPushButton*>("boton_cerrar");
    ASSERT_TRUE(descargar && importar && cerrar);
    EXPECT_EQ(descargar->text(), QString::fromUtf8("📤 Descargar respaldo"));
    EXPECT_EQ(importar->text(), QString::fromUtf8("📥 Importar respaldo"));
    EXPECT_EQ(cerrar->text(), QString::fromUtf8("❌ Cerrar"));
    const int fondo_encabezado = ventana->findChild<QWidget*>("encabezado")->geometry().bottom() + 1;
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

    // The restored file is the backup, byte for byte, and a new connection reads the old data.
    EXPECT_EQ(leer(base()), leer(copia));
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
    TiendaSinVentas
};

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

    QString elegido = ruta("candidato.db");
    switch (GetParam().candidato) {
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
            elegido = QStringLiteral("ventas.db");
            break;
        case Candidato::LaBaseRutaAbsoluta:
            elegido = base();
            break;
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
            copia.exec(GetParam().candidato == Candidato::TiendaSinUsuarios ? "DELETE FROM usuarios"
                                                                            : "DROP TABLE ventas");
            break;
        }
    }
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
        return usuarios->findChild<QCheckBox*>(QStringLiteral("check_") + clave);
    };
    const auto boton = [&](QWidget* v, const char* nombre) { v->findChild<QPushButton*>(nombre)->click(); };

    usuarios->findChild<QLineEdit*>("entrada_usuario")->setText("caja1");
    usuarios->findChild<QLineEdit*>("entrada_contrasena")->setText("segura");
    usuarios->findChild<QLineEdit*>("entrada_rol")->setText("Cajero");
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
    EXPECT_EQ(consultar_texto("SELECT contrasena FROM usuarios WHERE usuario = 'caja1'"),
              hash_contrasena("segura"));

    // Not even the administrator may back up before ticking the flag for himself.
    EXPECT_EQ(permiso_respaldo(ADMIN), nullptr);
    auto* lista = usuarios->findChild<QListView*>("lista_usuarios");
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

}  // namespace
