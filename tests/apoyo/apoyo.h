#pragma once
// Shared test support: a fresh working directory per test, scripted dialogs and a fake system.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QObject>
#include <QWidget>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "ui/dialogos.h"
#include "ui/sistema.h"

// Thrown by hijo() once it has reported a missing child, so the test stops there instead of following
// a null pointer (gtest reports the exception as well). Nothing may be thrown across Qt's event loop:
// inside a callback the loop runs, look the child up before the loop starts.
class HijoFaltante : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The child of `padre` named `nombre`, of type T; a missing one fails the test with its name.
template <typename T>
T* hijo(const QObject* padre, const QString& nombre) {
    T* encontrado = padre ? padre->findChild<T*>(nombre) : nullptr;
    if (!encontrado) {
        const std::string texto = "no " + std::string(T::staticMetaObject.className()) + " named \"" +
                                  nombre.toStdString() + "\" in " +
                                  (padre ? "\"" + padre->objectName().toStdString() + "\"" : "a missing window");
        ADD_FAILURE() << texto;
        throw HijoFaltante(texto);
    }
    return encontrado;
}
// The same through an owning or guarded pointer (std::unique_ptr, QPointer).
template <typename T, typename Puntero>
    requires requires(const Puntero& p) { p.get(); }
T* hijo(const Puntero& padre, const QString& nombre) {
    return hijo<T>(padre.get(), nombre);
}

enum class TipoMensaje { Informacion, Advertencia, Error, Pregunta, Prompt, AbrirArchivo, GuardarArchivo };

struct MensajeRegistrado {
    TipoMensaje tipo;
    QString titulo;
    QString texto;
};

// Records every dialog; questions, prompts and file dialogs take the next queued answer.
// A dialog that needs an answer when none is queued fails the test.
class DialogosGuion : public Dialogos {
public:
    std::vector<MensajeRegistrado> mensajes;

    void responder_si_no(bool respuesta) { respuestas_.emplace_back(respuesta); }
    void responder_texto(std::optional<QString> respuesta) { respuestas_.emplace_back(respuesta); }
    void responder_archivo(const QString& ruta) { respuestas_.emplace_back(ArchivoElegido{ruta}); }
    // The next of the program's own dialogs is shown and handed to `accion`, which drives it
    // through its widgets and closes it (Enter, Escape); the program gets the dialog's result.
    void responder_dialogo(std::function<void(QDialog&)> accion) { acciones_dialogo_.push_back(std::move(accion)); }
    bool respuestas_pendientes() const { return !respuestas_.empty() || !acciones_dialogo_.empty(); }
    // Window titles of the program's own dialogs shown so far.
    QStringList dialogos_mostrados;

    // The only message recorded so far, checked by kind, title and text.
    void esperar_unico(TipoMensaje tipo, const QString& titulo, const QString& texto) const;
    void esperar_ninguno() const;
    void limpiar() { mensajes.clear(); }

    void informacion(QWidget*, const QString& titulo, const QString& texto) override;
    void advertencia(QWidget*, const QString& titulo, const QString& texto) override;
    void error(QWidget*, const QString& titulo, const QString& texto) override;
    bool pregunta_si_no(QWidget*, const QString& titulo, const QString& texto) override;
    std::optional<QString> pedir_texto_oculto(QWidget*, const QString& titulo, const QString& texto) override;
    QString elegir_archivo_abrir(QWidget*, const QString& titulo, const QList<FiltroArchivo>& filtros) override;
    QString elegir_archivo_guardar(QWidget*, const QString& titulo, const QList<FiltroArchivo>& filtros,
                                   const QString& extension_por_defecto, const QString& nombre_inicial) override;
    int ejecutar_dialogo(QDialog& dialogo) override;

    // Last filters and default extension shown by a file dialog.
    QList<FiltroArchivo> ultimos_filtros;
    QString ultima_extension;

private:
    struct ArchivoElegido {
        QString ruta;
    };
    using Respuesta = std::variant<bool, std::optional<QString>, ArchivoElegido>;
    std::deque<Respuesta> respuestas_;
    std::deque<std::function<void(QDialog&)>> acciones_dialogo_;
    template <typename T>
    std::optional<T> siguiente(const char* que);
};

// Records what the program asked the system to do, and gives a fixed clock.
class SistemaFalso : public Sistema {
public:
    QStringList archivos_abiertos;
    QStringList webs_abiertas;
    bool fallar_apertura = false;
    QDateTime reloj = QDateTime(QDate(2026, 3, 14), QTime(10, 30, 0));

    bool abrir_archivo(const QString& ruta) override;
    bool abrir_web(const QString& direccion) override;
    // Tests must never end the process: this throws instead, with the status.
    [[noreturn]] void terminar_proceso(int estado) override;
    QDateTime ahora() override { return reloj; }
};

struct ProcesoTerminado {
    int estado;
};

// Each test runs in its own empty working directory with the doubles installed.
class PruebaBase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString ruta(const QString& nombre) const;  // a path inside the working directory

    QTemporaryDir carpeta;
    QString carpeta_anterior;
    DialogosGuion dialogos_guion;
    SistemaFalso sistema_falso;
};

// PruebaBase with the full schema already created (start-up and first login steps).
class PruebaConBase : public PruebaBase {
protected:
    void SetUp() override;
};

// Runs one SQL text on ventas.db of the working directory (test setup only).
void ejecutar_sql(const QString& sql);
// First column of the first row of a query, as text ("" for NULL or no row).
QString consultar_texto(const QString& sql);
long long consultar_entero(const QString& sql);
// The numbers 1 to `n` of a series as documents print them ("B001-00000001", …): what a gap-free
// numbering has given out after `n` documents.
QStringList numeros_seguidos(const QString& serie, qsizetype n);
// A stored password in today's form: an Argon2id string made from `contrasena`.
::testing::AssertionResult es_argon2id_de(const QString& guardado, const QString& contrasena);
// Adds a user straight into the table with a password hash of `clave` and a stored map text. The
// hash is the SHA-256 of older versions, as a shop's existing file holds it.
void insertar_usuario(const QString& usuario, const QString& clave, const QString& rol,
                      const std::optional<QString>& permisos);
void insertar_producto(const QString& nombre, double precio, long long stock);
// A configured shop: users "jefa" (the administrator) and "cajero" with every flag, the product
// "Arroz" (6.5, stock 40) and one stored sale of it on 2026-03-14.
void sembrar_tienda_completa();

// True when the windows' text is drawn with the font their fixed places were made for (Segoe UI, or
// its Linux substitute with the same widths); with another font only the fitting rules hold.
bool fuente_de_diseno();

// The keyboard as a cashier's: each key goes to the open suggestion list when there is one, else to
// the widget with the focus, looked up again at every key (the list may open or close on the way).
QWidget* destino_teclas();
void escribir_teclas(const QString& texto);
void pulsar_tecla(Qt::Key k, Qt::KeyboardModifiers modificadores = Qt::NoModifier);

// Threads that start a race together: each waits until all have arrived. (std::latch of the
// Windows build's C++ runtime was seen to hang under load.)
class Salida {
public:
    explicit Salida(int hilos) : faltan_(hilos) {}
    void llegar_y_esperar() {
        std::unique_lock<std::mutex> cerrojo(m_);
        if (--faltan_ == 0) {
            cv_.notify_all();
            return;
        }
        cv_.wait(cerrojo, [this] { return faltan_ == 0; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int faltan_;
};

// Texts in failures read as text, not as the bytes of a QString.
inline void PrintTo(const QString& texto, std::ostream* os) { *os << '"' << texto.toStdString() << '"'; }
