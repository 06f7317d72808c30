// The program's start over its hidden root: the store, the master key, then registration or login,
// each step guarded, and a start-up failure reported in error_inicio.txt.
#include "access/arranque_ventana.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSaveFile>
#include <QTextStream>
#include <QWidget>
#include <optional>

#include "access/arranque.h"
#include "access/clave_maestra_ventana.h"
#include "access/login_ventana.h"
#include "access/registro_ventana.h"
#include "store/almacen.h"
#include "store/conexion_servidor.h"
#include "store/database.h"
#include "store/errores.h"
#include "store/esquema.h"
#include "store/roles_servidor.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"
#include "ui/trabajo_largo.h"
#include "ui/ventana_raiz.h"

void manejar_fallo_inicio(std::exception_ptr fallo, QWidget* raiz) {
    const QString informe = informe_fallo(fallo);
    PasoArranque::reiniciar();
    QSaveFile archivo(QDir::current().filePath(ARCHIVO_ERROR_INICIO));
    const bool escrito =
        archivo.open(QIODevice::WriteOnly) && archivo.write(informe.toUtf8()) >= 0 && archivo.commit();
    // A working folder that refuses the file still gets the report somewhere, and the message
    // does not claim a file that is not there.
    if (!escrito) QTextStream(stderr) << informe;
    const QString texto =
        escrito ? QStringLiteral("Ocurrió un error al iniciar el sistema.\n\nSe ha guardado el archivo:\n%1")
                : QStringLiteral(
                      "Ocurrió un error al iniciar el sistema.\n\nNo se pudo guardar el "
                      "informe en el archivo:\n%1");
    mostrar_error(raiz, QStringLiteral("Error crítico del sistema"), texto.arg(ARCHIVO_ERROR_INICIO));
    if (raiz) raiz->deleteLater();
}

namespace {

const QString TITULO_SERVIDOR = QStringLiteral("Servidor de la base de datos");

// A store this program cannot use as it is (newer, or a server short of tables): its own message
// says what to do, not the connection's advice.
bool es_fallo_de_esquema(const std::exception_ptr& fallo) {
    if (!fallo) return false;
    try {
        std::rethrow_exception(fallo);
    } catch (const esquema::EsquemaMasNuevo&) {
        return true;
    } catch (const ErrorEsquemaIncompleto&) {
        return true;
    } catch (...) {
        return false;
    }
}

// What elegir_almacen does on its first connection, again: the tables checked (made on a new database).
ResultadoTrabajo conectar_servidor() {
    return ejecutar_con_progreso(nullptr, QStringLiteral("Conectando con el servidor…"), false, [](Avance&) {
        Conexion db = abrir_almacen();
        preparar_esquema_servidor(db);
    });
}

// ---- a server out of reach at start-up ----
// The till stays on the server it could not reach (no ventas.db is made in its place) and the login
// window opens; each press there tries again, and the start-up steps it missed then run.
struct ServidorPendiente {
    bool pendiente = false;
    QString descripcion, carpeta;
};
ServidorPendiente& servidor_pendiente_() {
    static ServidorPendiente estado;
    return estado;
}

void avisar_sin_servidor(QWidget* ventana, const std::exception_ptr& fallo) {
    const ServidorPendiente& p = servidor_pendiente_();
    // Every server tried, by name: with a standby, libpq's reason names only the last.
    mostrar_error(ventana, TITULO_SERVIDOR,
                  QStringLiteral("%1\n\nEsta caja usa %4, que indica %2 en la carpeta %3. "
                                 "Compruebe que el servidor esté encendido y accesible, y pulse «Ingresar» "
                                 "para volver a intentarlo.")
                      .arg(texto_error(fallo), QString::fromLatin1(ARCHIVO_SERVIDOR),
                           QDir::toNativeSeparators(p.carpeta), p.descripcion));
}

bool seguir_sin_servidor(QWidget* raiz, const ConfiguracionServidor& servidor, const QString& carpeta,
                         const std::exception_ptr& fallo) {
    ServidorPendiente& p = servidor_pendiente_();
    p = {true, servidor.descripcion(), carpeta};
    avisar_sin_servidor(raiz, fallo);
    return true;
}
// ---- end of a server out of reach ----

// The server named by the connection file in the working folder, else ventas.db. False (the user
// told why, the root going away) when the file cannot be used or the server cannot serve this
// program. A server that does not answer leaves it pending (servidor_pendiente()): no local
// database is made in the server's place.
bool elegir_almacen(QWidget* raiz) {
    servidor_pendiente_() = {};
    std::optional<ConfiguracionServidor> servidor;
    const QString carpeta = QDir::currentPath();
    try {
        servidor = leer_configuracion_servidor(carpeta);
    } catch (const ErrorConfiguracionServidor& e) {
        mostrar_error(raiz, TITULO_SERVIDOR, QString::fromUtf8(e.what()));
        if (raiz) raiz->deleteLater();
        return false;
    }
    if (!servidor) {
        usar_ventas_db();
        return true;
    }
    // Without a user in the file every user signs in as itself; until then the till is at the door.
    if (servidor->usuario.isEmpty() && servidor->servicio.isEmpty()) {
        roles_servidor::usar_puerta(servidor->cadena_conexion(), servidor->descripcion(), servidor->clave_portero);
    } else {
        roles_servidor::dejar_puerta();
        usar_servidor(servidor->cadena_conexion(), servidor->descripcion());
    }
    const ResultadoTrabajo conexion =
        ejecutar_con_progreso(nullptr, QStringLiteral("Conectando con el servidor…"), false, [](Avance&) {
            Conexion db = abrir_almacen();
            preparar_esquema_servidor(db);
        });
    if (!conexion.fallo) return true;
    // Out of reach: the till stays at the door (or on its shared login) and the login window tries
    // again at each press.
    if (es_fallo_de_conexion(conexion.fallo))
        return seguir_sin_servidor(raiz, *servidor, carpeta, conexion.fallo);
    roles_servidor::dejar_puerta();
    usar_ventas_db();
    if (es_fallo_de_esquema(conexion.fallo)) {
        mostrar_error(raiz, TITULO_SERVIDOR, texto_error(conexion.fallo));
        if (raiz) raiz->deleteLater();
        return false;
    }
    mostrar_error(raiz, TITULO_SERVIDOR,
                  // Every server tried, by name: with a standby, libpq's reason names only the last.
                  QStringLiteral("%1\n\nEsta caja usa %4, que indica %2 en la carpeta %3. "
                                 "Compruebe que el servidor esté encendido y accesible, y vuelva a abrir "
                                 "Quentaro.")
                      .arg(texto_error(conexion.fallo), QString::fromLatin1(ARCHIVO_SERVIDOR),
                           QDir::toNativeSeparators(carpeta), servidor->descripcion()));
    if (raiz) raiz->deleteLater();
    return false;
}

}  // namespace

bool arrancar(QWidget* raiz) {
    PasoArranque::reiniciar();
    try {
        PasoArranque inicio("main");
        {
            PasoArranque paso("elegir_almacen");
            if (!elegir_almacen(raiz)) {
                PasoArranque::reiniciar();
                return false;
            }
        }
        if (servidor_pendiente()) {
            PasoArranque paso("mostrar_login");
            mostrar_login(raiz);
            PasoArranque::reiniciar();
            return true;
        }
        if (!almacen_en_servidor()) {
            PasoArranque paso("crear_tablas");
            // On a large file from an older version this builds indexes, which takes a while: off the
            // GUI thread, with a dialog that says what is happening.
            const ResultadoTrabajo tablas = ejecutar_con_progreso(
                nullptr, QStringLiteral("Preparando la base de datos…"), false, [](Avance&) { crear_tablas(); });
            // A file of a newer Quentaro is no start-up fault: the user is told which versions meet.
            if (es_fallo_de_esquema(tablas.fallo)) {
                PasoArranque::reiniciar();
                mostrar_error(raiz, QStringLiteral("Versión de la base de datos"), texto_error(tablas.fallo));
                if (raiz) raiz->deleteLater();
                return false;
            }
            if (tablas.fallo) std::rethrow_exception(tablas.fallo);
        }
        inicializar_clave_maestra();
        bool usuarios = false;
        {
            PasoArranque paso("hay_usuarios");
            usuarios = hay_usuarios();
        }
        if (usuarios) {
            PasoArranque paso("mostrar_login");
            mostrar_login(raiz);
        } else {
            PasoArranque paso("main_registro");
            main_registro(raiz);
        }
    } catch (...) {
        manejar_fallo_inicio(std::current_exception(), raiz);
        return false;
    }
    PasoArranque::reiniciar();
    return true;
}

// Only while the till is still on that server.
bool servidor_pendiente() { return servidor_pendiente_().pendiente && almacen_en_servidor(); }

Reintento reintentar_servidor(QWidget* ventana, QWidget* raiz) {
    ServidorPendiente& p = servidor_pendiente_();
    if (!servidor_pendiente()) return Reintento::Listo;
    const ResultadoTrabajo conexion = conectar_servidor();
    if (conexion.fallo && es_fallo_de_conexion(conexion.fallo)) {
        avisar_sin_servidor(ventana, conexion.fallo);
        return Reintento::SinServidor;
    }
    // The steps start-up could not take, guarded as they are there.
    PasoArranque::reiniciar();
    try {
        PasoArranque inicio("main");
        if (conexion.fallo) {
            // Reached, but of no use to this program (newer, or short of tables): told as at start-up.
            if (es_fallo_de_esquema(conexion.fallo)) {
                PasoArranque::reiniciar();
                p.pendiente = false;
                roles_servidor::dejar_puerta();
                usar_ventas_db();
                mostrar_error(ventana, TITULO_SERVIDOR, texto_error(conexion.fallo));
                if (raiz) raiz->deleteLater();
                return Reintento::Fallo;
            }
            std::rethrow_exception(conexion.fallo);
        }
        inicializar_clave_maestra();
        bool usuarios = false;
        {
            PasoArranque paso("hay_usuarios");
            usuarios = hay_usuarios();
        }
        PasoArranque::reiniciar();
        p.pendiente = false;
        return usuarios ? Reintento::Listo : Reintento::SinUsuarios;
    } catch (...) {
        const std::exception_ptr fallo = std::current_exception();
        // Gone again between the two: the next press tries once more.
        if (es_fallo_de_conexion(fallo)) {
            PasoArranque::reiniciar();
            avisar_sin_servidor(ventana, fallo);
            return Reintento::SinServidor;
        }
        p.pendiente = false;
        manejar_fallo_inicio(fallo, raiz);
        return Reintento::Fallo;
    }
}

int ejecutar_programa() {
    cargar_traducciones();
    instalar_sustituciones_fuentes();
    // The program ends when the root goes, not when some window happens to be the last one.
    QApplication::setQuitOnLastWindowClosed(false);

    auto* raiz = new QWidget;
    const QIcon icono = icono_programa();
    raiz->setWindowIcon(icono);
    QApplication::setWindowIcon(icono);
    raiz->hide();
    establecer_ventana_raiz(raiz);
    QPointer<QWidget> vigilada(raiz);
    QObject::connect(raiz, &QObject::destroyed, QCoreApplication::instance(), &QCoreApplication::quit);

    if (!arrancar(raiz)) {
        delete vigilada.data();
        return 0;
    }
    // The registration refusal may already have sent the root away before the loop starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (vigilada) QApplication::exec();
    delete vigilada.data();
    return 0;
}
