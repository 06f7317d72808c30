// galeria FOLDER: renders every window on the offscreen platform into FOLDER/<name>.png.
#include "galeria.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <vector>

#include "store/database.h"
#include "store/permisos.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"
#include "ui/sistema.h"

namespace {

struct Entrada {
    QString nombre;
    int orden;
    std::function<QWidget*()> construir;
};

// A function-local static is built on first use. Registrations run from static initialisers in
// several sources, whose relative order is unspecified, so a plain global vector might be used
// before it was constructed.
std::vector<Entrada>& entradas() {
    static std::vector<Entrada> lista;
    return lista;
}

// Empty until main sets it, so builders may ask for the folder but static initialisers may not.
QString& carpeta_salida() {
    static QString carpeta;
    return carpeta;
}

// Windows must not stop on a message box while rendering: messages are printed instead.
class DialogosSilenciosos : public Dialogos {
public:
    void informacion(QWidget*, const QString& t, const QString& x) override { anotar("info", t, x); }
    void advertencia(QWidget*, const QString& t, const QString& x) override { anotar("advertencia", t, x); }
    void error(QWidget*, const QString& t, const QString& x) override { anotar("error", t, x); }
    bool pregunta_si_no(QWidget*, const QString& t, const QString& x) override {
        anotar("pregunta", t, x);
        return false;
    }
    std::optional<QString> pedir_texto_oculto(QWidget*, const QString& t, const QString& x) override {
        anotar("prompt", t, x);
        return std::nullopt;
    }
    QString elegir_archivo_abrir(QWidget*, const QString&, const QList<FiltroArchivo>&) override {
        return {};
    }
    QString elegir_archivo_guardar(QWidget*, const QString& t, const QList<FiltroArchivo>&, const QString&,
                                   const QString&) override {
        // takeFirst needs a non-empty list, hence the test. Each answer is used up: with two paths
        // queued, the third dialog gets an empty string.
        const QString ruta = respuestas_guardar.isEmpty() ? QString() : respuestas_guardar.takeFirst();
        anotar("guardar", t, ruta);
        return ruta;
    }

    // A modal dialog would wait for a user; its builder renders it unopened instead.
    int ejecutar_dialogo(QDialog& dialogo) override {
        anotar("dialogo", dialogo.windowTitle(), {});
        return 0;
    }

    // Answers left over from one builder remain for the next one, until responder_guardar_con
    // replaces the whole list.
    QStringList respuestas_guardar;

private:
    static void anotar(const char* tipo, const QString& titulo, const QString& texto) {
        QTextStream(stderr) << "[" << tipo << "] " << titulo << ": " << texto << "\n";
    }
};

// Opening files or pages would leave the offscreen run; the gallery only notes them.
class SistemaGaleria : public Sistema {
public:
    bool abrir_archivo(const QString& ruta) override {
        QTextStream(stderr) << "[abrir] " << ruta << "\n";
        return true;
    }
    bool abrir_web(const QString& direccion) override {
        QTextStream(stderr) << "[web] " << direccion << "\n";
        return true;
    }
    void terminar_proceso(int estado) override {
        QTextStream(stderr) << "[fin] " << estado << "\n";
        // _Exit skips destructors and exit handlers. The message above is already out, because its
        // temporary stream flushes at the end of its statement.
        std::_Exit(estado);
    }
};

// Call it after the working directory has changed, since that is where the database is created.
// Both users go in one transaction, so an exception before the commit leaves neither.
void sembrar_base() {
    inicializar_db();
    SQLite::Database db = conectar_db();
    SQLite::Transaction transaccion(db);
    SQLite::Statement usuario(
        db, "INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES (?, ?, ?, ?)");
    MapaPermisos todos;
    for (const FuncionPermiso& funcion : FUNCIONES()) todos.emplace_back(funcion.clave, true);
    for (const auto& [nombre, rol, mapa] :
         {std::tuple{USUARIO_ADMIN_GALERIA, QStringLiteral("Administrador"), todos},
          std::tuple{USUARIO_CAJERO_GALERIA, QStringLiteral("Cajero"), permisos_admin_por_defecto()}}) {
        usuario.bind(1, nombre.toStdString());
        usuario.bind(2, hash_contrasena(QStringLiteral("clave123")).toStdString());
        usuario.bind(3, rol.toStdString());
        usuario.bind(4, escribir_permisos(mapa).toStdString());
        usuario.exec();
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        usuario.reset();
    }
    transaccion.commit();
}

DialogosSilenciosos& dialogos_galeria() {
    static DialogosSilenciosos dialogos;
    return dialogos;
}

}  // namespace

void responder_guardar_con(const QStringList& rutas) { dialogos_galeria().respuestas_guardar = rutas; }

// The constant result lets a namespace-scope bool be initialised with the call, which is what
// makes registration happen before main.
bool registrar_ventana(const QString& nombre, int orden, std::function<QWidget*()> construir) {
    entradas().push_back({nombre, orden, std::move(construir)});
    return true;
}

QString carpeta_galeria() { return carpeta_salida(); }

int main(int argc, char* argv[]) {
    preparar_proceso();
    const auto pantalla = preparar_pantalla_sin_monitor();
    QApplication app(argc, argv);
    // With --imprimir COLA the sample ticket also goes to that printer, through its driver.
    const bool imprimir = argc == 4 && QApplication::arguments().value(2) == QLatin1String("--imprimir");
    // Only two forms pass: the folder alone, or four arguments with the flag third. "galeria
    // salida --imprimir" has three and ends with the usage text and status 2.
    if (argc != 2 && !imprimir) {
        QTextStream(stderr) << "uso: galeria CARPETA [--imprimir COLA]\n";
        return 2;
    }
    instalar_sustituciones_fuentes();
    // The application's own arguments: on Windows they come from the wide command line, so a
    // folder of any name arrives whole.
    carpeta_salida() = QDir(QApplication::arguments().value(1)).absolutePath();
    QDir().mkpath(carpeta_salida());

    // The windows read and write ventas.db in the working directory: use a throwaway one.
    QTemporaryDir trabajo;
    // The output folder was made absolute while the caller's directory was still current. Resolved
    // after this line, a relative "salida" would land in the temporary folder, which is removed on
    // exit.
    QDir::setCurrent(trabajo.path());
    SistemaGaleria sistema_galeria;
    // Installed before seeding and before the first builder, so no message from either can wait
    // for a user.
    establecer_dialogos(&dialogos_galeria());
    establecer_sistema(&sistema_galeria);
    sembrar_base();

    auto& lista = entradas();
    // Stable, so equal orders keep their registration order: the two products windows both use 41
    // and come out as written in their source.
    std::stable_sort(lista.begin(), lista.end(),
                     [](const Entrada& a, const Entrada& b) { return a.orden < b.orden; });
    int fallos = 0;
    for (const Entrada& entrada : lista) {
        QWidget* ventana = entrada.construir();
        if (!ventana) {
            QTextStream(stderr) << entrada.nombre << ": no window\n";
            ++fallos;
            continue;
        }
        ventana->show();
        // Delivers the pending show, layout and paint events before the window is grabbed.
        QApplication::processEvents();
        const QString archivo = QDir(carpeta_salida()).filePath(entrada.nombre + ".png");
        if (!ventana->grab().save(archivo)) ++fallos;
        QTextStream(stdout) << archivo << "\n";
        ventana->close();
        QApplication::processEvents();
    }
    if (imprimir && !imprimir_ticket_muestra(QApplication::arguments().value(3))) ++fallos;
    return fallos == 0 ? 0 : 1;
}
