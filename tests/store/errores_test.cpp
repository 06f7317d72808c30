// Failures of the engine and of the file system reach the user in Spanish.
#include "store/errores.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QFile>
#include <filesystem>
#include <functional>
#include <ostream>

#include "apoyo/apoyo.h"

namespace {

// A failure to provoke and the message it must produce. TextoDeError runs provocar in the
// fixture's folder, catches what it throws and passes that to texto_error. texto is compared as a
// prefix, so a case can stop before a part that varies, such as a system error code.
struct CasoError {
    const char* nombre;
    std::function<void(const QString& carpeta)> provocar;  // throws the failure
    const char* texto;                                      // the start of the Spanish text
    const char* detalle;                                    // must appear too ("" for none)
};
// GoogleTest picks this overload through argument-dependent lookup when it prints a parameter;
// without it the struct would be dumped as raw bytes.
void PrintTo(const CasoError& c, std::ostream* salida) { *salida << c.nombre; }

// The last argument is SQLite's busy timeout in milliseconds. At 0 a locked file fails at once
// instead of waiting for the other connection.
SQLite::Database base_en(const QString& carpeta, int modo = SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    return SQLite::Database(QDir(carpeta).filePath("prueba.db").toStdString(), modo, 0);
}

// The connection closes on return, so the cases start with no lock held on the file. The row 'ana'
// is the one the "restriccion" case collides with.
void preparar(const QString& carpeta) {
    SQLite::Database db = base_en(carpeta);
    db.exec("CREATE TABLE IF NOT EXISTS usuarios (usuario TEXT PRIMARY KEY)");
    db.exec("INSERT OR IGNORE INTO usuarios VALUES ('ana')");
}

const CasoError CASOS[] = {
    {"ocupada",
     [](const QString& c) {
         preparar(c);
         SQLite::Database otra = base_en(c);
         // EXCLUSIVE takes the lock right away, not at the first write. `otra` has to outlive the
         // INSERT below, because closing it would end the transaction and free the file.
         otra.exec("BEGIN EXCLUSIVE");
         SQLite::Database db = base_en(c);
         db.exec("INSERT INTO usuarios VALUES ('luis')");
     },
     "La base de datos está ocupada por otra ventana u otro programa.", ""},
    {"solo_lectura",
     [](const QString& c) {
         preparar(c);
         // Opening read-only succeeds on the file preparar left; the INSERT is what throws.
         SQLite::Database db = base_en(c, SQLite::OPEN_READONLY);
         db.exec("INSERT INTO usuarios VALUES ('luis')");
     },
     "La base de datos no se puede modificar", ""},
    {"sin_tabla",
     [](const QString& c) {
         preparar(c);
         SQLite::Database db = base_en(c);
         db.exec("SELECT * FROM productos");
     },
     "A la base de datos le falta la tabla «productos»", ""},
    {"sin_columna",
     [](const QString& c) {
         preparar(c);
         SQLite::Database db = base_en(c);
         db.exec("SELECT rol FROM usuarios");
     },
     "A la base de datos le falta la columna «rol»", ""},
    {"restriccion",
     [](const QString& c) {
         preparar(c);
         SQLite::Database db = base_en(c);
         // preparar already stored 'ana', so the primary key refuses this row. SQLite's message
         // names the column as table.column, hence the expected detail.
         db.exec("INSERT INTO usuarios VALUES ('ana')");
     },
     "Los datos no cumplen una regla de la base de datos.", "usuarios.usuario"},
    {"no_es_base",
     [](const QString& c) {
         QFile texto(QDir(c).filePath("prueba.db"));
         // In a lambda this assertion leaves just the lambda. The test body carries on and then
         // stops at "no falló".
         ASSERT_TRUE(texto.open(QIODevice::WriteOnly));
         // The bytes lack SQLite's header. SQLite reads the file lazily, so the query below is
         // what brings the problem out.
         texto.write(QByteArray(4096, 'x'));
         texto.close();
         SQLite::Database db = base_en(c);
         db.exec("SELECT * FROM sqlite_master");
     },
     "El archivo no es una base de datos o está dañado.", ""},
    {"no_se_abre",
     [](const QString& c) {
         // The folders are missing and OPEN_CREATE is not given, so the constructor itself throws.
         SQLite::Database db(QDir(c).filePath("no/existe/prueba.db").toStdString(), SQLite::OPEN_READWRITE);
     },
     "No se pudo abrir el archivo de la base de datos.", ""},
#ifndef _WIN32
    // The C++ library's own codes for a file-system failure (Windows' are the system's, mapped apart).
    {"archivo_inexistente",
     [](const QString& c) {
         std::filesystem::rename(std::filesystem::path(QDir(c).filePath("falta").toStdU16String()),
                                 std::filesystem::path(QDir(c).filePath("otro").toStdU16String()));
     },
     "No existe el archivo o la carpeta.", ""},
    {"carpeta_no_vacia",
     [](const QString& c) {
         // mkpath makes both levels, so `llena` is not empty and remove throws. The expected text
         // is the general one with a code, cut before the number.
         QDir(c).mkpath("llena/dentro");
         std::filesystem::remove(std::filesystem::path(QDir(c).filePath("llena").toStdU16String()));
     },
     "Error del sistema de archivos (código", ""},
#endif
};

class TextoDeError : public PruebaBase, public ::testing::WithParamInterface<CasoError> {};

TEST_P(TextoDeError, EnCastellano) {
    const CasoError& caso = GetParam();
    std::exception_ptr fallo;
    try {
        caso.provocar(carpeta.path());
    } catch (...) {
        // Kept as an exception_ptr so that texto_error receives the original exception with its
        // own type, SQLite's or the file system's.
        fallo = std::current_exception();
    }
    ASSERT_TRUE(fallo) << "no falló";
    const QString texto = texto_error(fallo);
    EXPECT_TRUE(texto.startsWith(QString::fromUtf8(caso.texto))) << texto.toStdString();
    if (*caso.detalle) {
        EXPECT_TRUE(texto.contains(QString::fromUtf8(caso.detalle))) << texto.toStdString();
    }
    // No English text of the engine's slips through.
    for (const char* ingles : {"database is locked", "no such", "readonly", "file is not a database",
                               "unable to open", "No such file"})
        EXPECT_FALSE(texto.contains(QLatin1String(ingles))) << texto.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Casos, TextoDeError, ::testing::ValuesIn(CASOS),
                         [](const ::testing::TestParamInfo<CasoError>& info) { return std::string(info.param.nombre); });

TEST(TextoDeErrorOtros, UnFalloPropioSeMuestraComoEs) {
    // A message the program wrote itself passes through whole, with no prefix added. A null
    // exception_ptr yields an empty text.
    EXPECT_EQ(texto_error(std::make_exception_ptr(std::runtime_error("No se pudo guardar el logo."))),
              QString::fromUtf8("No se pudo guardar el logo."));
    EXPECT_EQ(texto_error(std::exception_ptr()), QString());
}

}  // namespace
