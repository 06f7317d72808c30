#include "catalogue/importar_excel.h"

#include <QFile>
#include <ostream>
#include <string>
#include <vector>

#include "apoyo/apoyo.h"
#include "xlsx/libro_xlsx_prueba.h"
#include "xlsx/paquete_xlsx_prueba.h"
#include "store/database.h"
#include "store/permisos.h"

namespace {

const QString TEXTO_COLUMNAS =
    QStringLiteral("El archivo Excel debe contener las columnas: Producto, Precio, Stock");

class ImportarExcel : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        insertar_usuario(QStringLiteral("admin"), QStringLiteral("clave"), QStringLiteral("Administrador"),
                         escribir_permisos({{QStringLiteral("productos"), true},
                                            {QStringLiteral("importar_excel"), true}}));
    }

    // Writes the sheet, picks it in the dialog and runs the import as the given user.
    bool importar(const std::vector<FilaPrueba>& filas, const QString& usuario = QStringLiteral("admin")) {
        const QString archivo = ruta(QStringLiteral("productos.xlsx"));
        EXPECT_TRUE(crear_libro(archivo, {{"Hoja", filas}}));
        dialogos_guion.responder_archivo(archivo);
        return importar_desde_excel(nullptr, usuario);
    }

    // "nombre|precio|stock" of every product in id order.
    static QStringList productos() {
        SQLite::Database db = conectar_db();
        SQLite::Statement consulta(db, "SELECT nombre, precio, stock FROM productos ORDER BY id");
        QStringList filas;
        while (consulta.executeStep())
            filas << QStringLiteral("%1|%2|%3")
                         .arg(texto_columna(consulta.getColumn(0)))
                         .arg(consulta.getColumn(1).getDouble())
                         .arg(consulta.getColumn(2).getInt64());
        return filas;
    }

    // The file dialog, then exactly one message.
    void esperar_tras_dialogo(TipoMensaje tipo, const QString& titulo, const QString& texto) {
        ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
        EXPECT_EQ(dialogos_guion.mensajes[0].tipo, TipoMensaje::AbrirArchivo);
        EXPECT_EQ(dialogos_guion.mensajes[1].tipo, tipo);
        EXPECT_EQ(dialogos_guion.mensajes[1].titulo, titulo);
        EXPECT_EQ(dialogos_guion.mensajes[1].texto, texto);
    }

    void esperar_exito() {
        esperar_tras_dialogo(TipoMensaje::Informacion, QStringLiteral("Importar Excel"),
                             QStringLiteral("Productos importados correctamente"));
    }
};

TEST_F(ImportarExcel, ColumnasEnCualquierOrdenYFilasQueNoConviertenSeSaltan) {
    insertar_producto(QStringLiteral("Pan"), 2.0, 10);
    const bool importado = importar({
        {"Stock", "Nota", " Producto ", "Precio", "Precio"},
        {3, "x", "Pan", 2.5, 99},      // updates Pan, leftmost Precio
        {"7", "", "  Pan  ", "3", 1},  // blanks around the name still match Pan
        {" 7 ", "", "pan", "1e1", 1},  // another case is another product
        {7.9, "", "Leche", 1.25, 1},   // a fraction in a stock number is cut
        {-2.5, "", "Huevo", 0.5, 1},
        {"7.9", "", "Malo1", 1, 1},               // stock text with a fraction
        {5, "", "Malo2", "12,50", 1},             // price with a comma
        {5, "", "Malo3", ValorPrueba(), 1},       // empty price
        {ValorPrueba(), "", "Malo4", 1, 1},       // empty stock
        {5, "", "Malo5", formula("=1+1", 2), 1},  // formulas count as their text
        {formula("=2*3", 6), "", "Malo6", 1, 1},
        {5, "", "Malo7", fecha(), 1},  // a date is no price
        {fecha(), "", "Malo8", 1, 1},
        {5, "", ValorPrueba(), 1, 1},  // no name
        {5, "", 12, 1.5, 1},           // a number as name
        {5, "", 12.5, 1.5, 1},
    });
    EXPECT_TRUE(importado);
    esperar_exito();
    EXPECT_EQ(productos(),
              (QStringList{"Pan|3|7", "pan|10|7", "Leche|1.25|7", "Huevo|0.5|-2", "12|1.5|5", "12.5|1.5|5"}));
}

TEST_F(ImportarExcel, EncabezadosQueFaltanNoEscribenNada) {
    insertar_producto(QStringLiteral("Pan"), 2.0, 10);
    const std::vector<std::vector<FilaPrueba>> hojas = {
        {{"Producto", "precio", "Stock"}, {"Pan", 1, 1}},
        {{}, {"Producto", "Precio", "Stock"}, {"Pan", 1, 1}},
        {{"Producto", "Precio"}, {"Pan", 1, 1}},
    };
    for (const auto& filas : hojas) {
        dialogos_guion.limpiar();
        EXPECT_FALSE(importar(filas));
        esperar_tras_dialogo(TipoMensaje::Error, QStringLiteral("Error"), TEXTO_COLUMNAS);
        EXPECT_EQ(productos(), QStringList{"Pan|2|10"});
    }
}

TEST_F(ImportarExcel, SoloEncabezadosEsUnExitoSinCambios) {
    EXPECT_TRUE(importar({{"Producto", "Precio", "Stock"}}));
    esperar_exito();
    EXPECT_TRUE(productos().isEmpty());
}

TEST_F(ImportarExcel, LaUltimaFilaDeUnNombreDecide) {
    EXPECT_TRUE(importar({{"Producto", "Precio", "Stock"}, {"Té", 1, 1}, {"Té", 2, 2}, {"Té", 3, 3}}));
    EXPECT_EQ(productos(), QStringList{"Té|3|3"});
}

TEST_F(ImportarExcel, ActualizaTodosLosProductosDelMismoNombre) {
    insertar_producto(QStringLiteral("Pan"), 1.0, 1);
    insertar_producto(QStringLiteral("Pan"), 1.0, 1);
    EXPECT_TRUE(importar({{"Producto", "Precio", "Stock"}, {"Pan", 4, 8}}));
    EXPECT_EQ(productos(), (QStringList{"Pan|4|8", "Pan|4|8"}));
}

// The optional "Código" column: codes separated by blanks go to the row's product, whichever way the
// rows are stored; a code another product holds stops the import, naming its row.
class ImportarCodigos : public ImportarExcel, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ImportarExcel::SetUp();
        establecer_filas_antes_de_tabla_propia(GetParam());
    }
    void TearDown() override {
        establecer_filas_antes_de_tabla_propia(-1);
        ImportarExcel::TearDown();
    }
    static QString codigos() {
        return consultar_texto(
            "SELECT group_concat(nombre || ':' || codigo, ' ') FROM (SELECT p.nombre, c.codigo FROM "
            "codigos_barras c JOIN productos p ON p.id = c.producto_id ORDER BY c.codigo)");
    }
};

TEST_P(ImportarCodigos, CodigosPorFilaYRechazoDeUnCodigoAjeno) {
    insertar_producto(QStringLiteral("Pan"), 1.0, 1);
    EXPECT_TRUE(importar({{"Producto", "Precio", "Stock", "Código"},
                          {"Pan", 1, 10, " 7750001  7750002 "},
                          {"Leche", 2, 5, 7750003},
                          {"Pan", 1.5, 9, "7750002"},
                          {"Sal", 1, 1, ""}}));
    esperar_exito();
    EXPECT_EQ(codigos(), "Pan:7750001 Pan:7750002 Leche:7750003");
    EXPECT_EQ(productos(), (QStringList{"Pan|1.5|9", "Leche|2|5", "Sal|1|1"}));

    dialogos_guion.limpiar();
    EXPECT_FALSE(importar(
        {{"Producto", "Precio", "Stock", "Código"}, {"Té", 3, 3, "9990"}, {"Leche", 2, 7, "7750001"}}));
    esperar_tras_dialogo(TipoMensaje::Error, "Error",
                         "No se pudo importar el Excel:\nFila 3: el código 7750001 ya pertenece a Pan");
    // Nothing of that workbook stays: neither Té nor its code, nor Leche's new stock.
    EXPECT_EQ(productos(), (QStringList{"Pan|1.5|9", "Leche|2|5", "Sal|1|1"}));
    EXPECT_EQ(codigos(), "Pan:7750001 Pan:7750002 Leche:7750003");
}

INSTANTIATE_TEST_SUITE_P(ImportarExcel, ImportarCodigos, ::testing::Values(-1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param < 0 ? "consultando_la_base" : "tabla_propia");
                         });

TEST_F(ImportarExcel, ArchivoIlegibleNoCambiaNada) {
    insertar_producto(QStringLiteral("Pan"), 2.0, 10);
    for (const QByteArray& contenido :
         {QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(512, '\0'), QByteArray("no es un libro")}) {
        dialogos_guion.limpiar();
        const QString archivo = ruta(QStringLiteral("viejo.xls"));
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contenido);
        f.close();
        dialogos_guion.responder_archivo(archivo);
        EXPECT_FALSE(importar_desde_excel(nullptr, QStringLiteral("admin")));
        ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);  // the file dialog, then the error
        EXPECT_EQ(dialogos_guion.mensajes[1].tipo, TipoMensaje::Error);
        EXPECT_TRUE(
            dialogos_guion.mensajes[1].texto.startsWith(QStringLiteral("No se pudo importar el Excel:\n")));
        EXPECT_GT(dialogos_guion.mensajes[1].texto.size(), 30);
    }
    // An empty sheet is refused the same way.
    dialogos_guion.limpiar();
    EXPECT_FALSE(importar({}));
    EXPECT_TRUE(
        dialogos_guion.mensajes.back().texto.startsWith(QStringLiteral("No se pudo importar el Excel:\n")));
    EXPECT_EQ(productos(), QStringList{"Pan|2|10"});
}

TEST_F(ImportarExcel, UnFalloDeLaBaseEnLaFilaCienNoDejaNada) {
    ejecutar_sql(
        "CREATE TRIGGER rechazar BEFORE INSERT ON productos WHEN NEW.nombre = 'P100' "
        "BEGIN SELECT RAISE(ABORT, 'fallo simulado'); END");
    std::vector<FilaPrueba> filas = {{"Producto", "Precio", "Stock"}};
    std::vector<std::string> nombres;
    for (int i = 1; i <= 120; ++i) nombres.push_back("P" + std::to_string(i));
    for (const std::string& n : nombres) filas.push_back({n.c_str(), 1, 1});
    EXPECT_FALSE(importar(filas));
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[1].texto.toStdString().rfind("No se pudo importar el Excel:\n", 0), 0u);
    EXPECT_TRUE(dialogos_guion.mensajes[1].texto.contains(QStringLiteral("fallo simulado")));
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM productos"), 0);
}

// Valid rows first, then something the reader refuses: the rows already handed to the database are
// not kept, and the error names the cause.
TEST_F(ImportarExcel, UnLibroRechazadoAMitadNoDejaNada) {
    insertar_producto(QStringLiteral("Pan"), 2.0, 10);
    auto fila = [](long long i) {
        const std::string n = std::to_string(i + 2);
        return "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>P" + n +
               "</t></is></c><c r=\"B" + n + "\"><v>1</v></c><c r=\"C" + n + "\"><v>1</v></c></row>";
    };
    const std::string encabezados =
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>)";
    const std::string textos = "<si><t>Producto</t></si><si><t>Precio</t></si><si><t>Stock</t></si>";
    struct Caso {
        const char* nombre;
        std::vector<TrozoParte> despues;  // after 500 valid rows
        const char* motivo;
    };
    const std::vector<Caso> casos = {
        {"texto_largo",
         {trozo(R"(<row r="600"><c r="A600" t="inlineStr"><is><t>)" + std::string(32768, 'x') +
                "</t></is></c><c r=\"B600\"><v>1</v></c><c r=\"C600\"><v>1</v></c></row>")},
         "32.767"},
        // rows without a number go on after the last numbered one, past the last row a sheet has
        {"filas_de_mas",
         {trozo(R"(<row r="1048570"/>)"), trozo("<row><c><v>1</v></c></row>", 10)},
         "demasiadas filas"},
        {"xml_roto", {trozo("<row><c><v>1</v></row>")}, "no es XML"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        dialogos_guion.limpiar();
        std::vector<TrozoParte> hoja = {trozo(encabezados), trozo_generado(500, fila)};
        hoja.insert(hoja.end(), c.despues.begin(), c.despues.end());
        const QString archivo = ruta(QString::fromLatin1(c.nombre) + ".xlsx");
        ASSERT_TRUE(crear_libro_por_trozos(archivo, hoja, {trozo(textos)}));
        dialogos_guion.responder_archivo(archivo);
        EXPECT_FALSE(importar_desde_excel(nullptr, QStringLiteral("admin")));
        ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
        EXPECT_EQ(dialogos_guion.mensajes[1].tipo, TipoMensaje::Error);
        EXPECT_TRUE(
            dialogos_guion.mensajes[1].texto.startsWith(QStringLiteral("No se pudo importar el Excel:\n")));
        EXPECT_TRUE(dialogos_guion.mensajes[1].texto.contains(QString::fromUtf8(c.motivo)))
            << dialogos_guion.mensajes[1].texto.toStdString();
        EXPECT_EQ(productos(), QStringList{"Pan|2|10"});
    }
    // Without the bad part the same rows import.
    dialogos_guion.limpiar();
    const QString archivo = ruta(QStringLiteral("bueno.xlsx"));
    ASSERT_TRUE(
        crear_libro_por_trozos(archivo, {trozo(encabezados), trozo_generado(500, fila)}, {trozo(textos)}));
    dialogos_guion.responder_archivo(archivo);
    EXPECT_TRUE(importar_desde_excel(nullptr, QStringLiteral("admin")));
    EXPECT_EQ(consultar_entero("SELECT COUNT(*) FROM productos"), 501);
}

// The header row is checked before anything is stored, even when the file is damaged further on;
// a damaged file is reported as such.
TEST_F(ImportarExcel, EncabezadosYArchivoDanadoMasAdelante) {
    const QString archivo = ruta(QStringLiteral("danado.xlsx"));
    ASSERT_TRUE(crear_libro_por_trozos(
        archivo, {trozo(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Producto</t></is></c></row>)"),
                  trozo(R"(<row r="2"><c r="A2"><v>1</v></row>)")}));
    dialogos_guion.responder_archivo(archivo);
    EXPECT_FALSE(importar_desde_excel(nullptr, QStringLiteral("admin")));
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_TRUE(
        dialogos_guion.mensajes[1].texto.startsWith(QStringLiteral("No se pudo importar el Excel:\n")));
}

TEST_F(ImportarExcel, PermisoYCancelacion) {
    insertar_usuario(
        QStringLiteral("cajero"), QStringLiteral("clave"), QStringLiteral("Cajero"),
        escribir_permisos({{QStringLiteral("productos"), true}, {QStringLiteral("importar_excel"), false}}));
    EXPECT_FALSE(importar_desde_excel(nullptr, QStringLiteral("cajero")));
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, TITULO_PERMISO_DENEGADO,
                                 QStringLiteral("Importar desde Excel no está habilitado. El administrador "
                                                "debe habilitar esta opción en Usuarios."));

    dialogos_guion.limpiar();
    dialogos_guion.responder_archivo(QString());
    EXPECT_FALSE(importar_desde_excel(nullptr, QStringLiteral("admin")));
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_EQ(dialogos_guion.mensajes[0].tipo, TipoMensaje::AbrirArchivo);
    EXPECT_EQ(dialogos_guion.mensajes[0].titulo, QStringLiteral("Seleccionar archivo Excel"));
    ASSERT_EQ(dialogos_guion.ultimos_filtros.size(), 1);
    EXPECT_EQ(dialogos_guion.ultimos_filtros[0].nombre, QStringLiteral("Archivos Excel"));
    // Only what can be read is offered: the old binary .xls cannot.
    EXPECT_EQ(dialogos_guion.ultimos_filtros[0].patrones, (QStringList{"*.xlsx"}));
}

// A stock number too large for the database is no row to skip: the import ends, naming the row and
// the column, and nothing of the file is stored.
TEST_F(ImportarExcel, UnStockQueNoSePuedeGuardarTerminaLaImportacionSinGuardarNada) {
    insertar_producto(QStringLiteral("Pan"), 2, 10);
    for (const double enorme : {1e20, 9223372036854775808.0}) {
        SCOPED_TRACE(enorme);
        dialogos_guion.limpiar();
        EXPECT_FALSE(importar({{"Producto", "Precio", "Stock"}, {"Leche", 4.5, 3}, {"Arroz", 6.0, enorme}}));
        ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
        EXPECT_EQ(dialogos_guion.mensajes[1].tipo, TipoMensaje::Error);
        EXPECT_TRUE(dialogos_guion.mensajes[1].texto.startsWith(
            QString::fromUtf8("No se pudo importar el Excel:\nFila 3, columna Stock: el número ")))
            << dialogos_guion.mensajes[1].texto.toStdString();
        EXPECT_EQ(productos(), QStringList{"Pan|2|10"});
    }
    // The largest whole number a column holds still converts.
    dialogos_guion.limpiar();
    EXPECT_TRUE(importar({{"Producto", "Precio", "Stock"}, {"Arroz", 6.0, 9007199254740992.0}}));
    EXPECT_EQ(productos(), (QStringList{"Pan|2|10", "Arroz|6|9007199254740992"}));
}

// Storing switches from per-row queries to a table of its own on large sheets. Wherever the switch
// falls (before the first row, in the middle of repeated names, never), the products and their ids
// are the same, the name index is back afterwards, and a failing row leaves nothing behind.
struct CambioDeGuardado {
    const char* nombre;
    qint64 filas_antes;  // -1: chosen by the import itself
};
void PrintTo(const CambioDeGuardado& c, std::ostream* os) { *os << c.nombre << " (" << c.filas_antes << ")"; }

class GuardadoGrande : public ImportarExcel, public ::testing::WithParamInterface<CambioDeGuardado> {
protected:
    void SetUp() override {
        ImportarExcel::SetUp();
        establecer_filas_antes_de_tabla_propia(GetParam().filas_antes);
    }
    void TearDown() override {
        establecer_filas_antes_de_tabla_propia(-1);
        ImportarExcel::TearDown();
    }
    static long long indices_de_nombre() {
        return consultar_entero(
            "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'idx_productos_nombre'");
    }
};

TEST_P(GuardadoGrande, ElMismoResultadoDondeSeaQueCambie) {
    insertar_producto(QStringLiteral("Pan"), 1.0, 1);
    insertar_producto(QStringLiteral("Té"), 1.0, 1);
    insertar_producto(QStringLiteral("Pan"), 1.0, 1);  // two products of one name
    ejecutar_sql("INSERT INTO productos (nombre, precio, stock) VALUES (CAST('Sal' AS BLOB), 1, 1)");
    EXPECT_TRUE(importar({{"Producto", "Precio", "Stock"},
                          {"Leche", 2, 2},
                          {"Pan", 3, 3},
                          {"Leche", 4, 4},  // repeats a name inserted by this import
                          {"te", 5, 5},     // another name: case and accent count
                          {"Sal", 6, 6},    // a stored blob is no name
                          {"Pan", 7, 7},
                          {"Té", 8, 8},
                          {"Leche", 9, 9}}));
    esperar_exito();
    EXPECT_EQ(productos(),
              (QStringList{"Pan|7|7", "Té|8|8", "Pan|7|7", "Sal|1|1", "Leche|9|9", "te|5|5", "Sal|6|6"}));
    // Ids follow the first time a name appears; the index is there again.
    EXPECT_EQ(consultar_entero("SELECT id FROM productos WHERE nombre = 'te'"), 6);
    EXPECT_EQ(indices_de_nombre(), 1);
}

TEST_P(GuardadoGrande, UnFalloNoDejaNadaNiPierdeElIndice) {
    insertar_producto(QStringLiteral("Pan"), 2.0, 10);
    ejecutar_sql(
        "CREATE TRIGGER rechazar BEFORE INSERT ON productos WHEN NEW.nombre = 'P5' "
        "BEGIN SELECT RAISE(ABORT, 'fallo simulado'); END");
    std::vector<FilaPrueba> filas = {{"Producto", "Precio", "Stock"}, {"Pan", 1, 1}};
    std::vector<std::string> nombres;
    for (int i = 1; i <= 8; ++i) nombres.push_back("P" + std::to_string(i));
    for (const std::string& n : nombres) filas.push_back({n.c_str(), 1, 1});
    EXPECT_FALSE(importar(filas));
    EXPECT_TRUE(dialogos_guion.mensajes.back().texto.contains(QStringLiteral("fallo simulado")));
    EXPECT_EQ(productos(), QStringList{"Pan|2|10"});
    EXPECT_EQ(indices_de_nombre(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cambios, GuardadoGrande,
                         ::testing::Values(CambioDeGuardado{"por_defecto", -1},
                                           CambioDeGuardado{"desde_el_inicio", 0},
                                           CambioDeGuardado{"a_mitad", 3}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST(ConvertirCeldas, Stock) {
    auto numero = [](double v) { return CeldaXlsx{TipoCelda::Numero, {}, v}; };
    auto texto = [](const char* t) { return CeldaXlsx{TipoCelda::Texto, QString::fromUtf8(t), 0}; };
    EXPECT_EQ(convertir_stock(numero(7.9)), 7);
    EXPECT_EQ(convertir_stock(numero(-2.5)), -2);
    EXPECT_THROW(convertir_stock(numero(1e30)), StockFueraDeRango);
    EXPECT_EQ(convertir_stock(texto(" -7 ")), -7);
    EXPECT_EQ(convertir_stock(texto("7.0")), std::nullopt);
    EXPECT_EQ(convertir_stock(CeldaXlsx{TipoCelda::Booleano, "TRUE", 1}), std::nullopt);
    EXPECT_EQ(texto_celda(numero(12.0)), QStringLiteral("12"));
    EXPECT_EQ(texto_celda(numero(-0.0)), QStringLiteral("0"));
    EXPECT_EQ(texto_celda(numero(1e20)), QStringLiteral("1e+20"));
}

}  // namespace
