#include "catalogue/importar_excel.h"

#include <QFile>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/importar_excel_ventana.h"
#include "apoyo/apoyo.h"
#include "apoyo/motores.h"
#include "store/database.h"
#include "store/permisos.h"
#include "ui/trabajo_largo.h"
#include "xlsx/libro_xlsx_prueba.h"
#include "xlsx/paquete_xlsx_prueba.h"

namespace {

const QString TEXTO_COLUMNAS =
    QStringLiteral("El archivo Excel debe contener las columnas: Producto, Precio, Stock");

// The import on either engine. Where the rows are stored one by one (SQLite), `filas_antes` chooses
// when storing switches to a table of names of its own; the result must not depend on it.
class ImportarExcel : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        establecer_filas_antes_de_tabla_propia(filas_antes);
        // The user is in this test's store, where the permission check reads it.
        Conexion db = conectar();
        Sentencia alta = db.preparar(
            Sql("INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ($1, $2, $3, $4)"));
        alta.enlazar(1, QStringLiteral("admin"))
            .enlazar(2, hash_contrasena(QStringLiteral("clave")))
            .enlazar(3, QStringLiteral("Administrador"))
            .enlazar(4, escribir_permisos({{QStringLiteral("productos"), true},
                                           {QStringLiteral("importar_excel"), true}}));
        alta.ejecutar();
    }
    void TearDown() override {
        establecer_filas_antes_de_tabla_propia(-1);
        PruebaMotor::TearDown();
    }

    // Writes the sheet, picks it in the dialog and runs the import as the given user.
    bool importar(const std::vector<FilaPrueba>& filas, const QString& usuario = QStringLiteral("admin")) {
        const QString archivo = ruta(QStringLiteral("productos.xlsx"));
        EXPECT_TRUE(crear_libro(archivo, {{"Hoja", filas}}));
        dialogos_guion.responder_archivo(archivo);
        return importar_desde_excel(nullptr, usuario);
    }

    // "nombre|precio|stock" of every product in id order.
    QStringList productos() {
        Conexion db = conectar();
        Sentencia consulta = db.preparar(Sql("SELECT nombre, precio, stock FROM productos ORDER BY id"));
        QStringList filas;
        while (consulta.paso())
            filas << QStringLiteral("%1|%2|%3")
                         .arg(consulta.qtexto(0))
                         .arg(consulta.real(1))
                         .arg(consulta.entero(2));
        return filas;
    }
    long long cuantos() { return entero(Sql("SELECT COUNT(*) FROM productos")); }
    QString codigos() {
        return texto(
            Sql("SELECT group_concat(nombre || ':' || codigo, ' ') FROM (SELECT p.nombre, c.codigo FROM "
                "codigos_barras c JOIN productos p ON p.id = c.producto_id ORDER BY c.codigo)",
                "SELECT string_agg(p.nombre || ':' || c.codigo, ' ' ORDER BY c.codigo) FROM "
                "codigos_barras c JOIN productos p ON p.id = c.producto_id"));
    }
    long long indices_de_nombre() {
        return entero(
            Sql("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'idx_productos_nombre'",
                "SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'idx_productos_nombre'"));
    }

    // Cases run again wherever the storing switches (below).
    void codigos_por_fila_y_rechazo_de_un_codigo_ajeno();
    void el_mismo_resultado_donde_sea_que_cambie();
    void un_fallo_no_deja_nada_ni_pierde_el_indice();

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

    qint64 filas_antes = -1;
};

// The same import where the one-by-one storing switches at once to its own table of names.
class ImportarConTablaPropia : public ImportarExcel {
protected:
    ImportarConTablaPropia() { filas_antes = 0; }
};
// ... or in the middle of the sheet.
class ImportarCambiandoAMitad : public ImportarExcel {
protected:
    ImportarCambiandoAMitad() { filas_antes = 3; }
};

const Sql RECHAZAR_P100{
    "CREATE TRIGGER rechazar BEFORE INSERT ON productos WHEN NEW.nombre = 'P100' "
    "BEGIN SELECT RAISE(ABORT, 'fallo simulado'); END",
    "CREATE FUNCTION rechazar() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "IF NEW.nombre = 'P100' THEN RAISE EXCEPTION 'fallo simulado'; END IF; RETURN NEW; END$$; "
    "CREATE TRIGGER rechazar BEFORE INSERT ON productos FOR EACH ROW EXECUTE PROCEDURE rechazar()"};
const Sql RECHAZAR_P5{
    "CREATE TRIGGER rechazar BEFORE INSERT ON productos WHEN NEW.nombre = 'P5' "
    "BEGIN SELECT RAISE(ABORT, 'fallo simulado'); END",
    "CREATE FUNCTION rechazar() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
    "IF NEW.nombre = 'P5' THEN RAISE EXCEPTION 'fallo simulado'; END IF; RETURN NEW; END$$; "
    "CREATE TRIGGER rechazar BEFORE INSERT ON productos FOR EACH ROW EXECUTE PROCEDURE rechazar()"};

TEST_P(ImportarExcel, ColumnasEnCualquierOrdenYFilasQueNoConviertenSeSaltan) {
    producto(QStringLiteral("Pan"), 2.0, 10);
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

TEST_P(ImportarExcel, EncabezadosQueFaltanNoEscribenNada) {
    producto(QStringLiteral("Pan"), 2.0, 10);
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

TEST_P(ImportarExcel, SoloEncabezadosEsUnExitoSinCambios) {
    EXPECT_TRUE(importar({{"Producto", "Precio", "Stock"}}));
    esperar_exito();
    EXPECT_TRUE(productos().isEmpty());
}

TEST_P(ImportarExcel, LaUltimaFilaDeUnNombreDecide) {
    EXPECT_TRUE(importar({{"Producto", "Precio", "Stock"}, {"Té", 1, 1}, {"Té", 2, 2}, {"Té", 3, 3}}));
    EXPECT_EQ(productos(), QStringList{"Té|3|3"});
}

TEST_P(ImportarExcel, ActualizaTodosLosProductosDelMismoNombre) {
    producto(QStringLiteral("Pan"), 1.0, 1);
    producto(QStringLiteral("Pan"), 1.0, 1);
    EXPECT_TRUE(importar({{"Producto", "Precio", "Stock"}, {"Pan", 4, 8}}));
    EXPECT_EQ(productos(), (QStringList{"Pan|4|8", "Pan|4|8"}));
}

// The optional "Código" column: codes separated by blanks go to the row's product, whichever way the
// rows are stored; a code another product holds stops the import, naming its row.
void ImportarExcel::codigos_por_fila_y_rechazo_de_un_codigo_ajeno() {
    producto(QStringLiteral("Pan"), 1.0, 1);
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

TEST_P(ImportarExcel, CodigosPorFilaYRechazoDeUnCodigoAjeno) {
    codigos_por_fila_y_rechazo_de_un_codigo_ajeno();
}
TEST_P(ImportarConTablaPropia, CodigosPorFilaYRechazoDeUnCodigoAjeno) {
    codigos_por_fila_y_rechazo_de_un_codigo_ajeno();
}

// A code the same workbook gave to another row's product is refused like a stored one; a code left
// behind by a product deleted elsewhere is free.
TEST_P(ImportarExcel, CodigoRepetidoEnElLibroYCodigoSinDueno) {
    sql(Sql("INSERT INTO codigos_barras (codigo, producto_id) VALUES ('111', 999)"));
    const std::vector<FilaPrueba> filas = {{"Producto", "Precio", "Stock", "Código"},
                                           {"Pan", 1, 1, "111 222 222"},
                                           {"Sal", 2, 2, "333"},
                                           {"Té", 3, 3, "222"}};
    EXPECT_FALSE(importar(filas));
    esperar_tras_dialogo(TipoMensaje::Error, "Error",
                         "No se pudo importar el Excel:\nFila 4: el código 222 ya pertenece a Pan");
    EXPECT_TRUE(productos().isEmpty());
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM codigos_barras")), 1);

    dialogos_guion.limpiar();
    EXPECT_TRUE(importar(std::vector<FilaPrueba>(filas.begin(), filas.end() - 1)));
    EXPECT_EQ(codigos(), "Pan:111 Pan:222 Sal:333");
}

TEST_P(ImportarExcel, ArchivoIlegibleNoCambiaNada) {
    producto(QStringLiteral("Pan"), 2.0, 10);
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

TEST_P(ImportarExcel, UnFalloDeLaBaseEnLaFilaCienNoDejaNada) {
    sql(RECHAZAR_P100);
    std::vector<FilaPrueba> filas = {{"Producto", "Precio", "Stock"}};
    std::vector<std::string> nombres;
    for (int i = 1; i <= 120; ++i) nombres.push_back("P" + std::to_string(i));
    for (const std::string& n : nombres) filas.push_back({n.c_str(), 1, 1});
    EXPECT_FALSE(importar(filas));
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    EXPECT_EQ(dialogos_guion.mensajes[1].texto.toStdString().rfind("No se pudo importar el Excel:\n", 0), 0u);
    EXPECT_TRUE(dialogos_guion.mensajes[1].texto.contains(QStringLiteral("fallo simulado")));
    EXPECT_EQ(cuantos(), 0);
}

// Valid rows first, then something the reader refuses: the rows already handed to the database are
// not kept, and the error names the cause.
TEST_P(ImportarExcel, UnLibroRechazadoAMitadNoDejaNada) {
    producto(QStringLiteral("Pan"), 2.0, 10);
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
    EXPECT_EQ(cuantos(), 501);
}

// The header row is checked before anything is stored, even when the file is damaged further on;
// a damaged file is reported as such.
TEST_P(ImportarExcel, EncabezadosYArchivoDanadoMasAdelante) {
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

TEST_P(ImportarExcel, PermisoYCancelacion) {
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
TEST_P(ImportarExcel, UnStockQueNoSePuedeGuardarTerminaLaImportacionSinGuardarNada) {
    producto(QStringLiteral("Pan"), 2, 10);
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

// A whole-number cell gives its exact value, however far past 2^53 (where a double stops holding every
// whole number); only what a 64-bit column cannot hold ends the import. The same number text stands in
// the name and the stock cell of one row.
TEST_P(ImportarExcel, NumerosEnterosGrandesSeLeenExactos) {
    struct Caso {
        const char* nombre;
        const char* escrito;           // the cell's text in the sheet
        const char* producto;          // the name it gives
        std::optional<qint64> stock;   // empty: refused as too large
    };
    const std::vector<Caso> casos = {
        {"2^53+1", "9007199254740993", "9007199254740993", 9007199254740993},
        {"negativo", "-9007199254740993", "-9007199254740993", -9007199254740993},
        {"INT64_MAX", "9223372036854775807", "9223372036854775807", INT64_MAX},
        {"INT64_MIN", "-9223372036854775808", "-9223372036854775808", INT64_MIN},
        {"INT64_MAX+1", "9223372036854775808", "", std::nullopt},
        {"INT64_MIN-1", "-9223372036854775809", "", std::nullopt},
        {"exponente", "9.007199254740993E15", "9007199254740993", 9007199254740993},
        {"exponente_negativo", "90071992547409930e-1", "9007199254740993", 9007199254740993},
        {"exponente_al_maximo", "9.223372036854775807E+18", "9223372036854775807", INT64_MAX},
        {"exponente_de_mas", "1E19", "", std::nullopt},
        {"ceros_decimales", "12.000", "12", 12},
        {"fraccion_tras_2^53", "9007199254740993.5", "9007199254740994.0", 9007199254740993},
        {"fraccion_negativa", "-7.9", "-7.9", -7},
        {"menos_de_uno", "2.5E-1", "0.25", 0},
        {"entero_con_exponente", "1.5E1", "15", 15},
    };
    producto(QStringLiteral("Pan"), 2, 10);
    const std::string encabezados =
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Producto</t></is></c><c r="B1" t="inlineStr"><is><t>Precio</t></is></c><c r="C1" t="inlineStr"><is><t>Stock</t></is></c></row>)";
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        sql(Sql("DELETE FROM productos WHERE nombre <> 'Pan'"));
        dialogos_guion.limpiar();
        const std::string escrito = c.escrito;
        const QString archivo = ruta(QStringLiteral("grandes.xlsx"));
        ASSERT_TRUE(crear_libro_por_trozos(
            archivo, {trozo(encabezados), trozo("<row r=\"2\"><c r=\"A2\"><v>" + escrito +
                                                "</v></c><c r=\"B2\"><v>1.5</v></c><c r=\"C2\"><v>" + escrito +
                                                "</v></c></row>")}));
        dialogos_guion.responder_archivo(archivo);
        const bool importado = importar_desde_excel(nullptr, QStringLiteral("admin"));
        if (c.stock) {
            EXPECT_TRUE(importado);
            esperar_exito();
            EXPECT_EQ(productos(),
                      (QStringList{"Pan|2|10", QStringLiteral("%1|1.5|%2").arg(c.producto).arg(*c.stock)}));
        } else {
            EXPECT_FALSE(importado);
            ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
            EXPECT_TRUE(dialogos_guion.mensajes[1].texto.startsWith(
                QString::fromUtf8("No se pudo importar el Excel:\nFila 2, columna Stock: el número ")))
                << dialogos_guion.mensajes[1].texto.toStdString();
            EXPECT_EQ(productos(), QStringList{"Pan|2|10"});
        }
    }
}

// Large sheets are read on one thread and stored on another, a few thousand rows at a time. These
// sheets span many more batches than wait between the two, so the reading is still going (or waiting
// for room) when the storing side stops.
constexpr long long FILAS_GRANDES = 40'000;

// Header and FILAS_GRANDES rows "P2", "P3", … (price 1, stock 1), then `despues`.
QString libro_grande(const QString& archivo, std::vector<TrozoParte> despues = {}) {
    std::vector<TrozoParte> hoja = {
        trozo(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Producto</t></is></c><c r="B1" t="inlineStr"><is><t>Precio</t></is></c><c r="C1" t="inlineStr"><is><t>Stock</t></is></c></row>)"),
        trozo_generado(FILAS_GRANDES, [](long long i) {
            const std::string n = std::to_string(i + 2);
            return "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>P" + n + "</t></is></c><c r=\"B" +
                   n + "\"><v>1</v></c><c r=\"C" + n + "\"><v>1</v></c></row>";
        })};
    hoja.insert(hoja.end(), despues.begin(), despues.end());
    EXPECT_TRUE(crear_libro_por_trozos(archivo, hoja));
    return archivo;
}

// A cancel seen after the first rows were stored rolls them back, and the reading thread, waiting for
// room, ends too.
TEST_P(ImportarExcel, CancelarUnaImportacionGrandeNoDejaNada) {
    producto(QStringLiteral("Pan"), 2, 10);
    const QString archivo = libro_grande(ruta(QStringLiteral("grande.xlsx")));
    Avance avance;
    avance.cancelar();
    EXPECT_THROW(importar_libro(archivo, nullptr, &avance), TrabajoCancelado);
    EXPECT_EQ(productos(), QStringList{"Pan|2|10"});
    // The bar had moved: rows had been read and stored before the cancel was seen.
    EXPECT_GT(avance.hecho(), 0);
    EXPECT_LT(avance.hecho(), avance.total());

    Avance sin_cancelar;
    EXPECT_EQ(importar_libro(archivo, nullptr, &sin_cancelar), ResultadoImportacion::Importado);
    EXPECT_EQ(cuantos(), FILAS_GRANDES + 1);
    EXPECT_EQ(sin_cancelar.hecho(), sin_cancelar.total());
    EXPECT_EQ(texto(Sql("SELECT nombre FROM productos ORDER BY id DESC LIMIT 1")),
              QStringLiteral("P%1").arg(FILAS_GRANDES + 1));
}

// A failure far into a large sheet, on the reading side (a value that cannot be stored, a damaged
// file) or on the storing side (the database refusing a row), is the one reported, and nothing of
// the file is stored.
TEST_P(ImportarExcel, UnFalloTardioDeCualquierLadoNoDejaNada) {
    producto(QStringLiteral("Pan"), 2, 10);
    const std::string ultima = std::to_string(FILAS_GRANDES + 2);
    struct Caso {
        const char* nombre;
        std::vector<TrozoParte> despues;
        QString motivo;
    };
    const std::vector<Caso> casos = {
        {"stock_demasiado_grande",
         {trozo("<row r=\"" + ultima + "\"><c r=\"A" + ultima + "\" t=\"inlineStr\"><is><t>Z</t></is></c><c r=\"B" +
                ultima + "\"><v>1</v></c><c r=\"C" + ultima + "\"><v>1E20</v></c></row>")},
         QStringLiteral("Fila %1, columna Stock: el número 1e+20 es demasiado grande").arg(FILAS_GRANDES + 2)},
        {"xml_roto", {trozo("<row><c><v>1</v></row>")}, QStringLiteral("no es XML")},
        {"fallo_de_la_base", {}, QStringLiteral("fallo simulado")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        dialogos_guion.limpiar();
        const bool en_la_base = c.despues.empty();
        if (en_la_base)
            sql(Sql("CREATE TRIGGER rechazar BEFORE INSERT ON productos WHEN NEW.nombre = 'P30000' "
                    "BEGIN SELECT RAISE(ABORT, 'fallo simulado'); END",
                    "CREATE FUNCTION rechazar() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                    "IF NEW.nombre = 'P30000' THEN RAISE EXCEPTION 'fallo simulado'; END IF; RETURN NEW; END$$; "
                    "CREATE TRIGGER rechazar BEFORE INSERT ON productos FOR EACH ROW EXECUTE PROCEDURE rechazar()"));
        dialogos_guion.responder_archivo(libro_grande(ruta(QStringLiteral("tardio.xlsx")), c.despues));
        EXPECT_FALSE(importar_desde_excel(nullptr, QStringLiteral("admin")));
        ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
        EXPECT_EQ(dialogos_guion.mensajes[1].tipo, TipoMensaje::Error);
        EXPECT_TRUE(dialogos_guion.mensajes[1].texto.startsWith(QStringLiteral("No se pudo importar el Excel:\n")));
        EXPECT_TRUE(dialogos_guion.mensajes[1].texto.contains(c.motivo)) << dialogos_guion.mensajes[1].texto.toStdString();
        EXPECT_EQ(productos(), QStringList{"Pan|2|10"});
    }
}

// Failures on both sides: the one earlier in the sheet is reported, as when one thread did both.
TEST_P(ImportarExcel, DeDosFallosSeInformaElPrimeroDeLaHoja) {
    sql(RECHAZAR_P100);
    dialogos_guion.responder_archivo(
        libro_grande(ruta(QStringLiteral("dos_fallos.xlsx")), {trozo("<row><c><v>1</v></row>")}));
    EXPECT_FALSE(importar_desde_excel(nullptr, QStringLiteral("admin")));
    ASSERT_EQ(dialogos_guion.mensajes.size(), 2u);
    if (motor() == Motor::SQLite) {
        // Row 100 is stored long before the reading reaches the damaged end.
        EXPECT_TRUE(dialogos_guion.mensajes[1].texto.contains(QStringLiteral("fallo simulado")))
            << dialogos_guion.mensajes[1].texto.toStdString();
    } else {
        // The server stores every row at the end, after the whole sheet was read.
        EXPECT_TRUE(dialogos_guion.mensajes[1].texto.contains(QStringLiteral("no es XML")))
            << dialogos_guion.mensajes[1].texto.toStdString();
    }
    EXPECT_EQ(cuantos(), 0);
}

// Storing row by row switches from per-row queries to a table of its own on large sheets. Wherever
// the switch falls (before the first row, in the middle of repeated names, never), and on the server,
// the products and their ids are the same, the name index is there afterwards, and a failing row
// leaves nothing behind.
void ImportarExcel::el_mismo_resultado_donde_sea_que_cambie() {
    producto(QStringLiteral("Pan"), 1.0, 1);
    producto(QStringLiteral("Té"), 1.0, 1);
    producto(QStringLiteral("Pan"), 1.0, 1);  // two products of one name
    // A stored name the sheet does not name; on SQLite a blob, which no text equals.
    sql(Sql("INSERT INTO productos (nombre, precio, stock) VALUES (CAST('Sal' AS BLOB), 1, 1)",
            "INSERT INTO productos (nombre, precio, stock) VALUES ('sal', 1, 1)"));
    const QString otro = motor() == Motor::SQLite ? "Sal|1|1" : "sal|1|1";
    EXPECT_TRUE(importar({{"Producto", "Precio", "Stock"},
                          {"Leche", 2, 2},
                          {"Pan", 3, 3},
                          {"Leche", 4, 4},  // repeats a name inserted by this import
                          {"te", 5, 5},     // another name: case and accent count
                          {"Sal", 6, 6},
                          {"Pan", 7, 7},
                          {"Té", 8, 8},
                          {"Leche", 9, 9}}));
    esperar_exito();
    EXPECT_EQ(productos(),
              (QStringList{"Pan|7|7", "Té|8|8", "Pan|7|7", otro, "Leche|9|9", "te|5|5", "Sal|6|6"}));
    // Ids follow the first time a name appears; the index is there again.
    EXPECT_EQ(entero(Sql("SELECT id FROM productos WHERE nombre = 'te'")), 6);
    EXPECT_EQ(indices_de_nombre(), 1);
}

void ImportarExcel::un_fallo_no_deja_nada_ni_pierde_el_indice() {
    producto(QStringLiteral("Pan"), 2.0, 10);
    sql(RECHAZAR_P5);
    std::vector<FilaPrueba> filas = {{"Producto", "Precio", "Stock"}, {"Pan", 1, 1}};
    std::vector<std::string> nombres;
    for (int i = 1; i <= 8; ++i) nombres.push_back("P" + std::to_string(i));
    for (const std::string& n : nombres) filas.push_back({n.c_str(), 1, 1});
    EXPECT_FALSE(importar(filas));
    EXPECT_TRUE(dialogos_guion.mensajes.back().texto.contains(QStringLiteral("fallo simulado")));
    EXPECT_EQ(productos(), QStringList{"Pan|2|10"});
    EXPECT_EQ(indices_de_nombre(), 1);
}

TEST_P(ImportarExcel, ElMismoResultadoDondeSeaQueCambie) { el_mismo_resultado_donde_sea_que_cambie(); }
TEST_P(ImportarConTablaPropia, ElMismoResultadoDondeSeaQueCambie) {
    el_mismo_resultado_donde_sea_que_cambie();
}
TEST_P(ImportarCambiandoAMitad, ElMismoResultadoDondeSeaQueCambie) {
    el_mismo_resultado_donde_sea_que_cambie();
}
TEST_P(ImportarExcel, UnFalloNoDejaNadaNiPierdeElIndice) { un_fallo_no_deja_nada_ni_pierde_el_indice(); }
TEST_P(ImportarConTablaPropia, UnFalloNoDejaNadaNiPierdeElIndice) {
    un_fallo_no_deja_nada_ni_pierde_el_indice();
}
TEST_P(ImportarCambiandoAMitad, UnFalloNoDejaNadaNiPierdeElIndice) {
    un_fallo_no_deja_nada_ni_pierde_el_indice();
}

INSTANCIAR_EN_LOS_DOS_MOTORES(ImportarExcel);
// The switch is SQLite's alone.
INSTANTIATE_TEST_SUITE_P(Motores, ImportarConTablaPropia, ::testing::Values(Motor::SQLite), nombre_motor);
INSTANTIATE_TEST_SUITE_P(Motores, ImportarCambiandoAMitad, ::testing::Values(Motor::SQLite), nombre_motor);

TEST(ConvertirCeldas, Stock) {
    auto numero = [](double v) { return celda_numero(v); };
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
