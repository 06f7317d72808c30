/*
 * Checks how the xlsx reader turns workbooks into cells and how it refuses the ones it must not
 * read. A test first writes a file at a path from ruta(), with crear_libro, with
 * crear_libro_por_trozos or by zipping hand-written XML parts, then reads it back.
 * leer_hoja_activa gives the whole active sheet with cells addressed from (1, 1), while
 * LectorHojaXlsx hands out its rows in turn. Refusal means ErrorXlsx with a text; another
 * exception type is not caught here and so fails the test. The last suite also measures how much
 * the reader had consumed by the time it refused.
 */
#include "xlsx/lector_xlsx.h"

#include <zip.h>

#include <QFile>
#include <QRandomGenerator>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "apoyo/apoyo.h"
#include "xlsx/libro_xlsx_prueba.h"
#include "xlsx/paquete_xlsx_prueba.h"

namespace {

class LectorXlsx : public PruebaBase {};

// A zip package with exactly the given parts, to build files no spreadsheet program would write.
void crear_paquete(const QString& ruta, const std::vector<std::pair<const char*, std::string>>& partes) {
    // The ASSERT macros return from this helper alone, which is why it returns void. The calling
    // test carries on after such a failure, although it is already marked as failed.
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even if a file of that name exists, so no older
    // parts remain in the package.
    zip_t* zip = zip_open(ruta.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [nombre, contenido] : partes) {
        // The final 0 leaves ownership of the buffer with us, and libzip does not copy it. The
        // bytes are read in zip_close, so the strings in partes must outlive that call.
        zip_source_t* fuente = zip_source_buffer(zip, contenido.data(), contenido.size(), 0);
        // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry instead of adding a
        // second one, so this helper cannot produce two parts with identical names.
        ASSERT_GE(zip_file_add(zip, nombre, fuente, ZIP_FL_OVERWRITE), 0);
    }
    // Nothing reaches the disk until this call, so write errors show up here and not while the
    // parts are being added.
    ASSERT_EQ(zip_close(zip), 0);
}

// First link of the chain that leads to the sheet: the package root points to xl/workbook.xml,
// whose sheet H names rId1, and the workbook's own relationships resolve that to
// worksheets/sheet1.xml, relative to xl/.
const std::string RELS_RAIZ =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
const std::string LIBRO =
    R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="H" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// The rId1 here is a different one from that in RELS_RAIZ, because relationship ids are local to
// their part. It must match the r:id in LIBRO.
const std::string RELS_LIBRO =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";

// The rows are pasted in without escaping or checking, which lets a test pass broken XML on
// purpose.
std::string hoja_con(const std::string& datos) {
    return R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           datos + "</sheetData></worksheet>";
}

// Builds a one-sheet package around the given rows. When textos is empty the shared strings part
// is left out altogether, so a cell with t="s" then points at nothing.
void crear_paquete_con_hoja(const QString& ruta, const std::string& datos, const std::string& textos = {}) {
    // The vector owns copies of all the contents until crear_paquete returns, as the unowned zip
    // buffers require.
    std::vector<std::pair<const char*, std::string>> partes = {{"_rels/.rels", RELS_RAIZ},
                                                               {"xl/workbook.xml", LIBRO},
                                                               {"xl/_rels/workbook.xml.rels", RELS_LIBRO},
                                                               {"xl/worksheets/sheet1.xml", hoja_con(datos)}};
    if (!textos.empty()) partes.emplace_back("xl/sharedStrings.xml", textos);
    crear_paquete(ruta, partes);
}

TEST_F(LectorXlsx, TiposDeCeldaConTextosCompartidosYEnLinea) {
    // The same row is written with the writer's flag off and on, and both files must read alike.
    // SCOPED_TRACE tells which pass failed.
    for (bool memoria_constante : {false, true}) {
        SCOPED_TRACE(memoria_constante);
        const QString archivo = ruta("tipos.xlsx");
        ASSERT_TRUE(crear_libro(archivo,
                                {{"Datos",
                                  {{"Pan ñandú", 12.5, formula("=B1*2", 25), fecha(), fecha(true),
                                    booleano(true), booleano(false), "=texto"}}}},
                                0, memoria_constante));
        const HojaXlsx hoja = leer_hoja_activa(archivo);
        ASSERT_EQ(hoja.filas(), 1);
        ASSERT_EQ(hoja.columnas(), 8);
        EXPECT_EQ(hoja.celda(1, 1).tipo, TipoCelda::Texto);
        EXPECT_EQ(hoja.celda(1, 1).texto, QStringLiteral("Pan ñandú"));
        EXPECT_EQ(hoja.celda(1, 2).tipo, TipoCelda::Numero);
        // Exact comparison is fine because 12.5 has an exact binary representation.
        EXPECT_EQ(hoja.celda(1, 2).numero, 12.5);
        // A formula reads as its text, not as the value stored beside it.
        EXPECT_EQ(hoja.celda(1, 3).tipo, TipoCelda::Texto);
        EXPECT_EQ(hoja.celda(1, 3).texto, QStringLiteral("=B1*2"));
        // For dates just the type is checked, with and without the argument to fecha.
        EXPECT_EQ(hoja.celda(1, 4).tipo, TipoCelda::Fecha);
        EXPECT_EQ(hoja.celda(1, 5).tipo, TipoCelda::Fecha);
        EXPECT_EQ(hoja.celda(1, 6).tipo, TipoCelda::Booleano);
        // Booleans carry their value in numero, 1.0 for true and 0.0 for false.
        EXPECT_EQ(hoja.celda(1, 6).numero, 1.0);
        EXPECT_EQ(hoja.celda(1, 7).numero, 0.0);
        // A text that looks like a formula stays text.
        EXPECT_EQ(hoja.celda(1, 8).tipo, TipoCelda::Texto);
        EXPECT_EQ(hoja.celda(1, 8).texto, QStringLiteral("=texto"));
    }
}

TEST_F(LectorXlsx, RangoUsadoDesdeA1ConHuecos) {
    const QString archivo = ruta("huecos.xlsx");
    // Rows 1 and 3 are empty, row 2 has content in column C alone and row 4 in column A.
    ASSERT_TRUE(crear_libro(archivo, {{"H", {{}, {ValorPrueba(), ValorPrueba(), "C2"}, {}, {"A4"}}}}));
    const HojaXlsx hoja = leer_hoja_activa(archivo);
    // The size runs from A1 to the furthest used row and column, not from the first used cell: C2
    // gives 3 columns and A4 gives 4 rows, even though row 1 is empty.
    EXPECT_EQ(hoja.filas(), 4);
    EXPECT_EQ(hoja.columnas(), 3);
    EXPECT_EQ(hoja.celda(1, 1).tipo, TipoCelda::Vacia);
    EXPECT_EQ(hoja.celda(2, 3).texto, QStringLiteral("C2"));
    EXPECT_EQ(hoja.celda(3, 2).tipo, TipoCelda::Vacia);
    EXPECT_EQ(hoja.celda(4, 1).texto, QStringLiteral("A4"));
    // Asking outside the 4 by 3 range is allowed and gives an empty cell, so callers need no
    // bounds check past the last row or column.
    EXPECT_EQ(hoja.celda(4, 9).tipo, TipoCelda::Vacia);
    EXPECT_EQ(hoja.celda(99, 1).tipo, TipoCelda::Vacia);
}

TEST_F(LectorXlsx, LeeLaHojaActivaNoLaPrimera) {
    const QString archivo = ruta("activa.xlsx");
    // The last argument is the active sheet counted from zero, so 1 selects "Dos".
    ASSERT_TRUE(
        crear_libro(archivo, {{"Uno", {{"primera"}}}, {"Dos", {{"segunda"}}}, {"Tres", {{"tercera"}}}}, 1));
    EXPECT_EQ(leer_hoja_activa(archivo).celda(1, 1).texto, QStringLiteral("segunda"));
}

TEST_F(LectorXlsx, TextoEnriquecidoYCeldasSinReferencia) {
    const QString archivo = ruta("a_mano.xlsx");
    // One shared string split into two runs, "Pa" and a bold "n", plus a phonetic hint in rPh that
    // must not end up in the text.
    const std::string textos =
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><r><t>Pa</t></r><r><rPr><b/></rPr><t>n</t></r><rPh><t>ignorado</t></rPh></si></sst>)";
    // Positions are partly left out. The first row has no number and becomes row 1, and its first
    // two cells become A1 and B1. In row 3, the cell after B3 has no reference and becomes C3.
    crear_paquete_con_hoja(
        archivo,
        R"(<row><c t="s"><v>0</v></c><c><v>3</v></c><c r="D1"><f t="shared" ref="D1:D3" si="0">B1*2</f><v>6</v></c></row>)"
        R"(<row r="3"><c r="B3" t="str"><v>x</v></c><c t="e"><v>#N/A</v></c><c r="D3"><f t="shared" si="0"/><v>0</v></c></row>)",
        textos);
    const HojaXlsx hoja = leer_hoja_activa(archivo);
    EXPECT_EQ(hoja.celda(1, 1).texto, QStringLiteral("Pan"));
    EXPECT_EQ(hoja.celda(1, 2).numero, 3.0);
    EXPECT_EQ(hoja.celda(3, 2).texto, QStringLiteral("x"));
    // An error cell reads as the text of its error code.
    EXPECT_EQ(hoja.celda(3, 3).texto, QStringLiteral("#N/A"));
    // Cells of a shared formula are formulas too, whatever value they cached.
    EXPECT_EQ(hoja.celda(1, 4).texto, QStringLiteral("=B1*2"));
    // D3 refers to the shared formula by si="0" and has no text of its own. The test requires a
    // text starting with "=", not the cached 0, and leaves the rest of that text open.
    EXPECT_EQ(hoja.celda(3, 4).tipo, TipoCelda::Texto);
    EXPECT_TRUE(hoja.celda(3, 4).texto.startsWith(QLatin1Char('=')));
}

TEST_F(LectorXlsx, ArchivosQueNoSePuedenLeerDanUnErrorDescrito) {
    struct Caso {
        const char* nombre;
        std::string hoja;  // empty: the bytes below are the whole file
        QByteArray bytes;
    };
    QFile::remove(ruta("x"));
    // The first three cases are raw bytes and the rest are rows wrapped in an otherwise valid
    // package, so the fault lies in the rows. Among them are a row without cells, a column and a
    // row number beyond what a sheet has, and shared string 7 in a package without shared strings.
    const std::vector<Caso> casos = {
        {"vieja.xls", {}, QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(600, '\0')},
        {"texto.xlsx", {}, "Producto;Precio;Stock\nPan;1;2\n"},
        {"vacio.xlsx", {}, QByteArray()},
        {"hoja_vacia.xlsx", "<row r=\"1\"></row>", {}},
        {"ref_mala.xlsx", R"(<row><c r="ZZZZ1"><v>1</v></c></row>)", {}},
        {"fila_enorme.xlsx", R"(<row r="99999999"><c><v>1</v></c></row>)", {}},
        {"texto_inexistente.xlsx", R"(<row><c r="A1" t="s"><v>7</v></c></row>)", {}},
        {"numero_malo.xlsx", R"(<row><c r="A1"><v>doce</v></c></row>)", {}},
        {"xml_roto.xlsx", R"(<row><c r="A1"><v>1</v></row>)", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString archivo = ruta(QString::fromLatin1(c.nombre));
        if (c.hoja.empty()) {
            // The file object lives just in this block, so it is closed and flushed before the
            // reader opens the path. For vacio.xlsx the write adds nothing and leaves a file of
            // zero bytes.
            QFile f(archivo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        } else {
            crear_paquete_con_hoja(archivo, c.hoja);
        }
        try {
            leer_hoja_activa(archivo);
            ADD_FAILURE() << "se leyó sin error";
        } catch (const ErrorXlsx& e) {
            // The wording is left free here, but the error must say something.
            EXPECT_STRNE(e.what(), "");
        }
    }
    EXPECT_THROW(leer_hoja_activa(ruta("no_existe.xlsx")), ErrorXlsx);
}

// A workbook that could be read two ways is refused, saying where, instead of read one way silently.
TEST_F(LectorXlsx, LibrosAmbiguosSeRechazan) {
    // Returns the error text, or a fixed phrase if the file was read, so that an accepted file
    // shows up as a plain mismatch in the comparisons below.
    const auto rechazo = [](const QString& archivo) -> std::string {
        try {
            leer_hoja_activa(archivo);
        } catch (const ErrorXlsx& e) {
            return e.what();
        }
        return "se leyó sin error";
    };
    // The same row number twice: which of the two is the product?
    crear_paquete_con_hoja(ruta("fila_doble.xlsx"), R"(<row r="1"><c r="A1"><v>1</v></c></row>)"
                                                    R"(<row r="2"><c r="A2"><v>2</v></c></row>)"
                                                    R"(<row r="2"><c r="A2"><v>3</v></c></row>)");
    // The whole message is compared, because it must name the repeated row.
    EXPECT_EQ(rechazo(ruta("fila_doble.xlsx")), "la fila 2 aparece dos veces en la hoja");

    // Two parts of one name, spelt the same or differing only in case as part names may.
    const std::string hoja = hoja_con(R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
    // libzip compares names with case here, so both spellings are stored. The message names the
    // second one.
    crear_paquete(ruta("mayusculas.xlsx"), {{"_rels/.rels", RELS_RAIZ},
                                           {"xl/workbook.xml", LIBRO},
                                           {"xl/_rels/workbook.xml.rels", RELS_LIBRO},
                                           {"xl/worksheets/sheet1.xml", hoja},
                                           {"xl/worksheets/Sheet1.xml", hoja}});
    EXPECT_EQ(rechazo(ruta("mayusculas.xlsx")),
              "el archivo tiene dos partes con el mismo nombre (xl/worksheets/Sheet1.xml)");
    // The temporary name has the same length as the final one, so renaming it later shifts no
    // offset in the zip. The checksums cover the contents and not the names, so they stay valid
    // too.
    crear_paquete(ruta("doble.xlsx"), {{"_rels/.rels", RELS_RAIZ},
                                      {"xl/workbook.xml", LIBRO},
                                      {"xl/_rels/workbook.xml.rels", RELS_LIBRO},
                                      {"xl/worksheets/sheet1.xml", hoja},
                                      {"xl/worksheets/sheet1.xmX", hoja}});
    // The writer refuses equal names; the second is renamed in place in the file's bytes.
    QFile doble(ruta("doble.xlsx"));
    ASSERT_TRUE(doble.open(QIODevice::ReadWrite));
    QByteArray bytes = doble.readAll();
    // Confirms that the name was found in both places before replacing it. Changing just one would
    // leave headers that contradict each other, which is a different fault from the one under
    // test.
    ASSERT_EQ(bytes.count("sheet1.xmX"), 2);  // local header and central directory
    bytes.replace("sheet1.xmX", "sheet1.xml");
    // readAll left the position at the end, and writing from there would append a second copy
    // instead of overwriting.
    doble.seek(0);
    doble.write(bytes);
    // Closing flushes the changed bytes before the reader opens the file through its own handle.
    doble.close();
    EXPECT_EQ(rechazo(ruta("doble.xlsx")), "el archivo tiene dos partes con el mismo nombre (xl/worksheets/sheet1.xml)");
}

// Damaged copies of a real workbook: each must read or give ErrorXlsx, never crash or throw
// anything else.
TEST_F(LectorXlsx, SobreviveAArchivosDanados) {
    const QString archivo = ruta("base.xlsx");
    ASSERT_TRUE(crear_libro(
        archivo,
        {{"H", {{"Producto", "Precio", "Stock"}, {"Pan", 1.5, 3}, {"Leche", formula("=1+1"), fecha()}}}}));
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    // The fixed seed makes every run damage the same bytes, so a failure can be reproduced.
    QRandomGenerator azar(20260314);
    int leidos = 0;
    for (int vuelta = 0; vuelta < 400; ++vuelta) {
        QByteArray danado = original;
        // Rounds 0, 4, 8 and so on, 100 of the 400, cut the file short. bounded(size) gives 0 to
        // size - 1, so at least one byte is lost and the copy may even be empty.
        if (vuelta % 4 == 0) {
            danado.truncate(azar.bounded(static_cast<int>(original.size())));
        } else {
            // The other rounds overwrite 1 to 8 bytes. A position can come up twice and a new byte
            // can equal the old one, so a copy may turn out undamaged.
            for (int k = 0, n = 1 + azar.bounded(8); k < n; ++k)
                danado[azar.bounded(static_cast<int>(danado.size()))] = static_cast<char>(azar.bounded(256));
        }
        const QString copia = ruta(QStringLiteral("danado.xlsx"));
        QFile salida(copia);
        // All rounds reuse one path. Without Truncate, a short copy could keep the tail of a
        // longer one from an earlier round.
        ASSERT_TRUE(salida.open(QIODevice::WriteOnly | QIODevice::Truncate));
        salida.write(danado);
        salida.close();
        try {
            const HojaXlsx hoja = leer_hoja_activa(copia);
            ++leidos;
            // A damaged file that does read must still give at least one row, never an empty
            // sheet.
            EXPECT_GE(hoja.filas(), 1);
        } catch (const ErrorXlsx&) {
        }
    }
    // Bytes in stored (uncompressed) areas can change without breaking the file.
    EXPECT_LT(leidos, 400);
}

// Rows are handed out one by one, in order, with only the wanted columns kept once asked.
TEST_F(LectorXlsx, FilasUnaAUnaYSoloLasColumnasPedidas) {
    const QString archivo = ruta("filas.xlsx");
    // Row 1 skips column B, row 4 fills A to D, and the last row gives no number and no cell
    // references.
    ASSERT_TRUE(crear_libro_por_trozos(
        archivo,
        {trozo(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1"><v>3</v></c></row>)"
               R"(<row r="4"><c r="A4"><v>9</v></c><c r="B4"><v>2</v></c><c r="C4"><v>3</v></c>)"
               R"(<c r="D4"><v>4</v></c></row>)"
               R"(<row><c><v>5</v></c><c t="s"><v>1</v></c></row>)")},
        {trozo("<si><t>x</t></si><si><t>y</t></si>")}));
    LectorHojaXlsx lector(archivo);
    ASSERT_TRUE(lector.siguiente_fila());
    EXPECT_EQ(lector.fila(), 1);
    // Gaps are not stored: A1 and C1 make two cells, and asking for column 2 yields an empty one.
    ASSERT_EQ(lector.celdas().size(), 2u);
    EXPECT_EQ(celda_en(lector.celdas(), 1).texto, QStringLiteral("x"));
    EXPECT_EQ(celda_en(lector.celdas(), 2).tipo, TipoCelda::Vacia);
    // Takes effect from the next row on. Of the four cells in row 4 just columns 1 and 4 remain,
    // and they keep their original column numbers.
    lector.conservar_solo({1, 4});
    ASSERT_TRUE(lector.siguiente_fila());
    EXPECT_EQ(lector.fila(), 4);
    ASSERT_EQ(lector.celdas().size(), 2u);
    EXPECT_EQ(celda_en(lector.celdas(), 1).numero, 9.0);
    EXPECT_EQ(celda_en(lector.celdas(), 4).numero, 4.0);
    ASSERT_TRUE(lector.siguiente_fila());
    EXPECT_EQ(lector.fila(), 5);  // a row without a number follows the previous one
    // The text in B5 is dropped because column 2 was not asked for, which leaves A5.
    ASSERT_EQ(lector.celdas().size(), 1u);
    EXPECT_EQ(celda_en(lector.celdas(), 1).numero, 5.0);
    EXPECT_FALSE(lector.siguiente_fila());
    // Asking again after the end must keep answering false.
    EXPECT_FALSE(lector.siguiente_fila());
}

// The longest text a cell may hold reads; one code unit more refuses the file, wherever the text is.
TEST_F(LectorXlsx, TextosHastaElLimiteDeUnaCelda) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 code units
    struct Caso {
        const char* nombre;
        std::string hoja;
        std::string textos;
        bool se_lee;
    };
    // The names give the lengths. The emoji counts as two, so 32765 + 2 = 32767 just fits and
    // 32766 + 2 = 32768 does not.
    const std::string a32767(32767, 'a'), a32766(32766, 'a'), a32765(32765, 'a');
    // Lengths are counted on the decoded text: &amp; is one unit, so "entidades" has 1 + 32766 + 1
    // = 32768. A formula's leading "=" counts as well, so 32766 characters in the file make 32767
    // and still fit.
    const std::vector<Caso> casos = {
        {"compartido_justo", R"(<row><c t="s"><v>0</v></c></row>)", "<si><t>" + a32767 + "</t></si>", true},
        {"compartido_largo", R"(<row><c t="s"><v>0</v></c></row>)", "<si><t>" + a32767 + "b</t></si>", false},
        // runs of rich text add up
        {"compartido_en_trozos", R"(<row><c t="s"><v>0</v></c></row>)",
         "<si><r><t>" + a32767 + "</t></r><r><t>b</t></r></si>", false},
        // an unused shared string counts too: the file holds it
        {"compartido_sin_usar", R"(<row><c><v>1</v></c></row>)", "<si><t>" + a32767 + "b</t></si>", false},
        {"emoji_justo",
         R"(<row><c t="inlineStr"><is><t>)" + a32765 + emoji + "</t></is></c></row>",
         {},
         true},
        {"emoji_largo",
         R"(<row><c t="inlineStr"><is><t>)" + a32766 + emoji + "</t></is></c></row>",
         {},
         false},
        {"entidades", R"(<row><c t="str"><v>&amp;)" + std::string(32766, 'x') + "y</v></c></row>", {}, false},
        {"formula", "<row><c><f>" + a32766 + "</f><v>1</v></c></row>", {}, true},
        {"formula_larga", "<row><c><f>" + a32767 + "</f><v>1</v></c></row>", {}, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString archivo = ruta(QString::fromLatin1(c.nombre) + ".xlsx");
        ASSERT_TRUE(crear_libro_por_trozos(archivo, {trozo(c.hoja)}, {trozo(c.textos)}));
        if (c.se_lee) {
            const HojaXlsx hoja = leer_hoja_activa(archivo);
            EXPECT_LE(hoja.celda(1, 1).texto.size(), 32767);
            EXPECT_GE(hoja.celda(1, 1).texto.size(), 32766);
        } else {
            try {
                leer_hoja_activa(archivo);
                ADD_FAILURE() << "se leyó sin error";
            } catch (const ErrorXlsx& e) {
                // The message writes the limit with a dot as thousands separator, so the search
                // has to use that form.
                EXPECT_NE(std::string(e.what()).find("32.767"), std::string::npos) << e.what();
            }
        }
    }
}

// Workbooks small on disk that ask for huge work are refused early: what the reader had read and
// held when it stopped stays far below what the file claims.
struct CasoHostil {
    // Serves as file name and as suffix of the test name, so it must be unique and keep to
    // letters, digits and underscores, as GoogleTest requires.
    const char* nombre;
    std::function<bool(const QString&)> crear;
    // Tells which limit fired. A refusal for another reason fails the test.
    const char* motivo;  // part of the error text
    qint64 max_leido;    // decompressed XML read before refusing, at most
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CasoHostil. Without it, failures would print the struct as raw bytes.
void PrintTo(const CasoHostil& c, std::ostream* os) { *os << c.nombre; }

class LibrosHostiles : public PruebaBase, public ::testing::WithParamInterface<CasoHostil> {};

// An ordinary first row, with its text inline so that it needs no shared strings. The refusal is
// then due to what a case adds to it.
const std::string CABECERA =
    R"(<row r="1"><c r="A1" t="inlineStr"><is><t>Producto</t></is></c><c r="B1"><v>1</v></c></row>)";

TEST_P(LibrosHostiles, SeRechazanSinLeerLoQueAnuncian) {
    const CasoHostil& caso = GetParam();
    const QString archivo = ruta(QString::fromLatin1(caso.nombre) + ".xlsx");
    ASSERT_TRUE(caso.crear(archivo));
    // Declared outside the try block so that the counts are still there after the exception has
    // destroyed the reader.
    ConsumoLectura consumo;
    try {
        // Construction is inside the try block too, so a refusal counts whether it comes on
        // opening the file or while rows are being read.
        LectorHojaXlsx lector(archivo, &consumo);
        while (lector.siguiente_fila()) {
        }
        ADD_FAILURE() << "se leyó sin error";
    } catch (const ErrorXlsx& e) {
        EXPECT_NE(std::string(e.what()).find(caso.motivo), std::string::npos) << e.what();
    }
    EXPECT_LE(consumo.bytes_xml, caso.max_leido);
    // The same ceiling of 1 MiB held in memory applies to all the cases, however much XML they
    // were allowed to read.
    EXPECT_LE(consumo.bytes_retenidos_max, 1 << 20);
}

// Compressed bombs trip the expansion check within 64 KiB. The cases that pass false are stored
// uncompressed to get past that check and reach the limits on text length, row count and tag size.
INSTANTIATE_TEST_SUITE_P(
    Lector, LibrosHostiles,
    ::testing::Values(
        // One shared string of a hundred million characters, deflated a thousand times.
        CasoHostil{"texto_compartido_comprimido",
                   [](const QString& r) {
                       // The second argument of trozo repeats the piece: 100 times 1 MiB is
                       // 104,857,600 characters.
                       return crear_libro_por_trozos(
                           r, {trozo(CABECERA)},
                           {trozo("<si><t>"), trozo(std::string(1 << 20, 'a'), 100), trozo("</t></si>")});
                   },
                   "se expande demasiado", 64 * 1024},
        // The same text stored without compression: the length limit stops it.
        CasoHostil{"texto_compartido_sin_comprimir",
                   [](const QString& r) {
                       // 8 MiB of text, to be refused after reading 1200 KiB at most.
                       return crear_libro_por_trozos(
                           r, {trozo(CABECERA)},
                           {trozo("<si><t>"), trozo(std::string(1 << 20, 'a'), 8), trozo("</t></si>")},
                           false);
                   },
                   "32.767", 1200 * 1024},
        // Twenty million rows without a number.
        CasoHostil{"filas_sin_numero_comprimidas",
                   [](const QString& r) {
                       return crear_libro_por_trozos(r, {trozo(CABECERA), trozo("<row/>", 20'000'000)});
                   },
                   "se expande demasiado", 64 * 1024},
        CasoHostil{
            "filas_sin_numero",
            [](const QString& r) {
                // A sheet has 1,048,576 rows at most. With 6 bytes for each <row/>, the limit is
                // passed after about 6.3 million bytes, which fits in the 7 MiB allowed, while the
                // whole part is about 12 million.
                return crear_libro_por_trozos(r, {trozo(CABECERA), trozo("<row/>", 2'000'000)}, {}, false);
            },
            "demasiadas filas", 7 * 1024 * 1024},
        // Rows without a number that pass the last row a sheet can have, after numbered ones.
        CasoHostil{"filas_sin_numero_tras_la_ultima",
                   [](const QString& r) {
                       // After row 1048570 the unnumbered rows continue at 1048571. The sixth
                       // lands on 1048576, the last valid row, and the seventh goes past it, so
                       // implied numbers need the same check as written ones.
                       return crear_libro_por_trozos(
                           r,
                           {trozo(CABECERA), trozo(R"(<row r="1048570"><c><v>1</v></c></row>)"),
                            trozo("<row><c><v>1</v></c></row>", 10)},
                           {}, false);
                   },
                   "demasiadas filas", 64 * 1024},
        // A quarter of a gigabyte of blanks.
        CasoHostil{
            "bomba",
            [](const QString& r) {
                return crear_libro_por_trozos(r, {trozo(CABECERA), trozo(std::string(1 << 20, ' '), 256)});
            },
            "se expande demasiado", 64 * 1024},
        // One tag that never ends, stored: the parser would keep it whole.
        CasoHostil{"etiqueta_sin_fin",
                   [](const QString& r) {
                       // The spans attribute is never closed and runs on for 16 MiB, so no
                       // complete tag ever arrives to be handled and dropped.
                       return crear_libro_por_trozos(
                           r, {trozo(CABECERA), trozo("<row spans=\""), trozo(std::string(1 << 20, '1'), 16)},
                           {}, false);
                   },
                   "etiqueta demasiado grande", 1200 * 1024},
        // Rows handed out as they come must come in order.
        CasoHostil{"filas_desordenadas",
                   [](const QString& r) {
                       // Row 3 arrives after row 5 has been handed out, when it is too late to
                       // sort them, so the file is refused.
                       return crear_libro_por_trozos(
                           r, {trozo(CABECERA), trozo(R"(<row r="5"><c r="A5"><v>1</v></c></row>)"),
                               trozo(R"(<row r="3"><c r="A3"><v>1</v></c></row>)")});
                   },
                   "no están en orden", 64 * 1024}),
    [](const ::testing::TestParamInfo<CasoHostil>& info) { return std::string(info.param.nombre); });

}  // namespace
