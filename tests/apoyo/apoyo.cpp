/*
 * Test doubles, fixtures and helpers shared by the tests. A fixture moves into a temporary folder
 * and installs a scripted dialog object and a fake system; the dialog object records each message
 * and takes its answers from queues the test filled beforehand. Answers are used in order, and one
 * left over at the end fails the test. The database helpers open a connection of their own per
 * call and work on the file in the current folder, so they rely on the fixture having changed
 * folder first. The keyboard helpers send keys to whatever would receive them at that moment.
 */
#include "apoyo/apoyo.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFontInfo>
#include <QTest>

#include "sales/venta.h"
#include "store/contrasenas.h"
#include "store/database.h"
#include "store/permisos.h"
#include "ui/estilo.h"

namespace {
const char* nombre_tipo(TipoMensaje tipo) {
    switch (tipo) {
        case TipoMensaje::Informacion: return "informacion";
        case TipoMensaje::Advertencia: return "advertencia";
        case TipoMensaje::Error: return "error";
        case TipoMensaje::Pregunta: return "pregunta";
        case TipoMensaje::Prompt: return "prompt";
        case TipoMensaje::AbrirArchivo: return "abrir";
        case TipoMensaje::GuardarArchivo: return "guardar";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind is left out.
    return "?";
}

std::string describir(const std::vector<MensajeRegistrado>& mensajes) {
    std::string texto;
    for (const auto& m : mensajes)
        texto += std::string("[") + nombre_tipo(m.tipo) + "] " + m.titulo.toStdString() + " / " +
                 m.texto.toStdString() + "\n";
    return texto;
}
}  // namespace

void DialogosGuion::esperar_unico(TipoMensaje tipo, const QString& titulo, const QString& texto) const {
    // A fatal assertion returns from this method at once, so mensajes[0] is not read from an empty
    // list. The calling test goes on.
    ASSERT_EQ(mensajes.size(), 1u) << describir(mensajes);
    // Compared by name so that a failure prints words instead of enum numbers; the std::string on
    // one side makes it compare contents, not pointers.
    EXPECT_EQ(nombre_tipo(mensajes[0].tipo), std::string(nombre_tipo(tipo)));
    EXPECT_EQ(mensajes[0].titulo.toStdString(), titulo.toStdString());
    EXPECT_EQ(mensajes[0].texto.toStdString(), texto.toStdString());
}

void DialogosGuion::esperar_ninguno() const { EXPECT_TRUE(mensajes.empty()) << describir(mensajes); }

// Takes the next answer, which must hold a T. An empty queue and a wrong kind both record a
// non-fatal failure and give nullopt, so each caller supplies a harmless fallback and the program
// under test can carry on.
template <typename T>
std::optional<T> DialogosGuion::siguiente(const char* que) {
    if (respuestas_.empty()) {
        ADD_FAILURE() << "unexpected dialog (" << que << ") with no queued answer\n" << describir(mensajes);
        return std::nullopt;
    }
    Respuesta r = respuestas_.front();
    // Popped before the kind is checked: a wrong answer is used up too and does not block the
    // dialogs after it.
    respuestas_.pop_front();
    if (!std::holds_alternative<T>(r)) {
        ADD_FAILURE() << "queued answer of the wrong kind for " << que;
        return std::nullopt;
    }
    return std::get<T>(r);
}

void DialogosGuion::informacion(QWidget*, const QString& titulo, const QString& texto) {
    mensajes.push_back({TipoMensaje::Informacion, titulo, texto});
}
void DialogosGuion::advertencia(QWidget*, const QString& titulo, const QString& texto) {
    mensajes.push_back({TipoMensaje::Advertencia, titulo, texto});
}
void DialogosGuion::error(QWidget*, const QString& titulo, const QString& texto) {
    mensajes.push_back({TipoMensaje::Error, titulo, texto});
}
bool DialogosGuion::pregunta_si_no(QWidget*, const QString& titulo, const QString& texto) {
    // Recorded before the answer is sought, so that a failure for a missing answer lists this
    // question as well.
    mensajes.push_back({TipoMensaje::Pregunta, titulo, texto});
    return siguiente<bool>("pregunta").value_or(false);
}
std::optional<QString> DialogosGuion::pedir_texto_oculto(QWidget*, const QString& titulo, const QString& texto) {
    mensajes.push_back({TipoMensaje::Prompt, titulo, texto});
    // Two layers of optional: the outer one is empty when no fitting answer was queued, the inner
    // one when the test queued nullopt. Both reach the program as nullopt, but only the first
    // fails the test.
    return siguiente<std::optional<QString>>("prompt").value_or(std::nullopt);
}
QString DialogosGuion::elegir_archivo_abrir(QWidget*, const QString& titulo, const QList<FiltroArchivo>& filtros) {
    mensajes.push_back({TipoMensaje::AbrirArchivo, titulo, QString()});
    ultimos_filtros = filtros;
    auto r = siguiente<ArchivoElegido>("abrir archivo");
    // A queued empty path and a missing answer look the same to the program; the missing one has
    // already failed the test.
    return r ? r->ruta : QString();
}
QString DialogosGuion::elegir_archivo_guardar(QWidget*, const QString& titulo, const QList<FiltroArchivo>& filtros,
                                              const QString& extension_por_defecto, const QString&) {
    mensajes.push_back({TipoMensaje::GuardarArchivo, titulo, QString()});
    ultimos_filtros = filtros;
    ultima_extension = extension_por_defecto;
    auto r = siguiente<ArchivoElegido>("guardar archivo");
    return r ? r->ruta : QString();
}

// Stands in for a modal run: the dialog is shown, the queued action drives it synchronously, and
// its result is returned.
int DialogosGuion::ejecutar_dialogo(QDialog& dialogo) {
    dialogos_mostrados << dialogo.windowTitle();
    if (acciones_dialogo_.empty()) {
        ADD_FAILURE() << "unexpected dialog \"" << dialogo.windowTitle().toStdString() << "\" with no queued action";
        return QDialog::Rejected;
    }
    // Moved out and popped before it runs, so a second dialog opened by this action finds the next
    // action at the front.
    const std::function<void(QDialog&)> accion = std::move(acciones_dialogo_.front());
    acciones_dialogo_.pop_front();
    // A dialog closed without setting a result then counts as rejected, whatever an earlier
    // showing left in it.
    dialogo.setResult(QDialog::Rejected);
    dialogo.show();
    dialogo.activateWindow();
    // Keys typed into the focus widget need the dialog to be the active window (a dialog counts as
    // active while its parent is, so ask the application).
    if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialogo; }, 2000))
        ADD_FAILURE() << "the dialog did not become active";
    // HijoFaltante from hijo() is a std::runtime_error, so a missing child widget ends the action
    // here as well.
    try {
        accion(dialogo);
    } catch (const std::exception& e) {
        // Nothing may cross the program's handler that opened the dialog.
        ADD_FAILURE() << "driving the dialog failed: " << e.what();
    }
    if (dialogo.isVisible()) {
        ADD_FAILURE() << "the dialog \"" << dialogo.windowTitle().toStdString() << "\" was left open";
        dialogo.reject();
    }
    return dialogo.result();
}

bool SistemaFalso::abrir_archivo(const QString& ruta) {
    // Noted even when fallar_apertura makes the call fail, so a test can check the attempt.
    archivos_abiertos << ruta;
    return !fallar_apertura;
}
bool SistemaFalso::abrir_web(const QString& direccion) {
    webs_abiertas << direccion;
    return true;
}
// ProcesoTerminado does not derive from std::exception, so a handler for std::exception lets it
// through to the test, which catches it by its own type.
void SistemaFalso::terminar_proceso(int estado) { throw ProcesoTerminado{estado}; }

void PruebaBase::SetUp() {
    ASSERT_TRUE(carpeta.isValid());
    // Saved before the change of folder; TearDown goes back to it.
    carpeta_anterior = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(carpeta.path()));
    establecer_dialogos(&dialogos_guion);
    establecer_sistema(&sistema_falso);
}

void PruebaBase::TearDown() {
    EXPECT_FALSE(dialogos_guion.respuestas_pendientes()) << "queued dialog answers were not used";
    // The doubles are members of the fixture, so the installed pointers must be dropped before it
    // is destroyed. Leaving the folder comes next, because some systems refuse to delete a current
    // directory.
    establecer_dialogos(nullptr);
    establecer_sistema(nullptr);
    QDir::setCurrent(carpeta_anterior);
}

QString PruebaBase::ruta(const QString& nombre) const { return QDir(carpeta.path()).filePath(nombre); }

void PruebaConBase::SetUp() {
    // The folder must change first, since the database file is created in the working directory.
    PruebaBase::SetUp();
    inicializar_db();
}

void ejecutar_sql(const QString& sql) {
    SQLite::Database db = conectar_db();
    db.exec(sql.toStdString());
}

QString consultar_texto(const QString& sql) {
    SQLite::Database db = conectar_db();
    SQLite::Statement consulta(db, sql.toStdString());
    if (!consulta.executeStep()) return {};
    return texto_columna(consulta.getColumn(0));
}

QStringList numeros_seguidos(const QString& serie, qsizetype n) {
    QStringList numeros;
    // Counts from 1 with n included; n = 0 gives an empty list.
    for (qsizetype i = 1; i <= n; ++i) numeros << formatear_numero_comprobante(serie, i);
    return numeros;
}

long long consultar_entero(const QString& sql) {
    SQLite::Database db = conectar_db();
    // Unlike consultar_texto, a query without rows throws here; a NULL reads as 0.
    return db.execAndGet(sql.toStdString()).getInt64();
}

::testing::AssertionResult es_argon2id_de(const QString& guardado, const QString& contrasena) {
    if (!guardado.startsWith(QLatin1String("$argon2id$v=19$")))
        return ::testing::AssertionFailure() << "not an Argon2id string: " << guardado.toStdString();
    // The prefix only shows the format; this check ties the string to the password.
    if (!contrasena_coincide(guardado, contrasena))
        return ::testing::AssertionFailure() << guardado.toStdString() << " was not made from \""
                                             << contrasena.toStdString() << '"';
    return ::testing::AssertionSuccess();
}

void insertar_usuario(const QString& usuario, const QString& clave, const QString& rol,
                      const std::optional<QString>& permisos) {
    SQLite::Database db = conectar_db();
    SQLite::Statement insercion(db, "INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES (?, ?, ?, ?)");
    insercion.bind(1, usuario.toStdString());
    insercion.bind(2, hash_contrasena(clave).toStdString());
    insercion.bind(3, rol.toStdString());
    // Without a value the fourth parameter stays unbound, which SQLite stores as NULL, distinct
    // from an empty text.
    if (permisos) insercion.bind(4, permisos->toStdString());
    insercion.exec();
}

void insertar_producto(const QString& nombre, double precio, long long stock) {
    SQLite::Database db = conectar_db();
    SQLite::Statement insercion(db, "INSERT INTO productos (nombre, precio, stock) VALUES (?, ?, ?)");
    insercion.bind(1, nombre.toStdString());
    insercion.bind(2, precio);
    // The cast picks one bind overload on platforms where int64_t is long and not long long.
    insercion.bind(3, static_cast<int64_t>(stock));
    insercion.exec();
}

void sembrar_tienda_completa() {
    asegurar_columnas_configuracion();
    ejecutar_sql(
        "UPDATE configuracion SET nombre_negocio = 'La Esquina', ruc = '76543210', direccion = 'Av. 1', "
        "telefono = '555', pais = 'Perú', logo = 'logo.png' WHERE id = 1");
    MapaPermisos todos;
    // Both users get every flag, so they differ in their role alone.
    for (const FuncionPermiso& f : FUNCIONES()) todos.emplace_back(f.clave, true);
    insertar_usuario("jefa", "clave123", "Administrador", escribir_permisos(todos));
    insertar_usuario("cajero", "clave123", "Cajero", escribir_permisos(todos));
    insertar_producto("Arroz", 6.5, 40);
    // Written straight into the table: the total is 6.5 x 2 = 13.0, the stock stays at 40, and the
    // date is the day of SistemaFalso's clock.
    ejecutar_sql(
        "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante) "
        "VALUES ('Arroz', 6.5, 2, 13.0, '2026-03-14', 'jefa', 'NINGUNO')");
}

bool fuente_de_diseno() {
    // QFontInfo tells the family really found, which may differ from the one requested.
    const QString familia = QFontInfo(FONT_BOTON()).family();
    return familia == QLatin1String("Segoe UI") || familia == QLatin1String("Liberation Sans");
}

QWidget* destino_teclas() {
    // An open popup takes the keys although another widget may still hold the focus. The result is
    // null when there is neither.
    if (QWidget* lista = QApplication::activePopupWidget()) return lista;
    return QApplication::focusWidget();
}

void escribir_teclas(const QString& texto) {
    // Qt's codes for Latin letters are those of the capitals: 'a' is sent as key A with the text
    // "a", so the text keeps its case and no Shift is pressed.
    for (QChar c : texto)
        QTest::sendKeyEvent(QTest::Click, destino_teclas(), static_cast<Qt::Key>(c.toUpper().unicode()),
                            QString(c), Qt::NoModifier);
}

void pulsar_tecla(Qt::Key k, Qt::KeyboardModifiers modificadores) {
    QTest::keyClick(destino_teclas(), k, modificadores);
}
