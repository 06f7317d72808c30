/*
 * Checks the summary and detailed sales workbooks, the window that writes them, and the helpers
 * for cell texts and file names. Sales are inserted straight into the ventas table, a report is
 * generated with the fake clock, and the file is read back either as cells or as raw XML. Tests on
 * ReportesEnMotor run on both engines, while those on Reportes use ventas.db for windows,
 * permissions and failures. One long test fills both engines alike and compares their files and
 * chart series, reading the server first because the active store is switched halfway.
 */
#include "reports/reportes.h"

#include <zip.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <memory>
#include <vector>

#include "apoyo/apoyo.h"
#include "apoyo/motores.h"
#include "reports/graficos.h"
#include "store/permisos.h"
#include "xlsx/lector_xlsx.h"
#include "xlsx/libro_xlsx.h"

namespace {

// Both names hold the fake clock's 2026-03-14 10:30:00. Reports made again in one test overwrite
// the earlier file.
const QString RESUMIDO = QStringLiteral("reporte_resumido_20260314_103000.xlsx");
const QString DETALLADO = QStringLiteral("reporte_detallado_20260314_103000.xlsx");

// A row as text: texts quoted, numbers bare, empty cells empty; `columnas` wide.
QStringList fila(const HojaXlsx& hoja, int f, int columnas) {
    // QString::number() writes six significant digits, so 0.30000000000000004 shows as 0.3. Tests
    // that care about the exact value read celda().numero instead.
    QStringList celdas;
    for (int c = 1; c <= columnas; ++c) {
        const CeldaXlsx& celda = hoja.celda(f, c);
        switch (celda.tipo) {
            case TipoCelda::Vacia:
                celdas << QString();
                break;
            case TipoCelda::Numero:
                celdas << QString::number(celda.numero);
                break;
            default:
                celdas << QLatin1Char('\'') + celda.texto + QLatin1Char('\'');
                break;
        }
    }
    return celdas;
}

// Gives an empty array when the archive cannot be opened or lacks the part, so a caller comparing
// two results must also check that they are not empty.
QByteArray parte_del_libro(const QString& archivo, const char* parte) {
    int error = 0;
    zip_t* zip = zip_open(archivo.toUtf8().constData(), ZIP_RDONLY, &error);
    if (!zip) return {};
    QByteArray datos;
    if (zip_file_t* f = zip_fopen(zip, parte, 0)) {
        char bloque[4096];
        // zip_fread() gives 0 at the end and -1 on an error; both end the loop, keeping what was
        // read so far.
        zip_int64_t n;
        while ((n = zip_fread(f, bloque, sizeof bloque)) > 0) datos.append(bloque, static_cast<qsizetype>(n));
        zip_fclose(f);
    }
    // The archive was opened just to read, so it is let go without writing anything back.
    zip_discard(zip);
    return datos;
}

// The raw XML shows what the cell reader may hide, such as a formula tag, and lets two sheets be
// compared byte for byte.
QByteArray xml_de_hoja(const QString& archivo) {
    return parte_del_libro(archivo, "xl/worksheets/sheet1.xml");
}

// A stored line; nullptr stores NULL.
void insertar_venta(Conexion& db, const char* producto, double precio, int64_t cantidad, double total,
                    const char* fecha, const char* usuario, const char* tipo, const char* numero) {
    // Writes the row directly, without the checks and numbering of a real sale, so a test can
    // store nulls, blanks and odd amounts.
    Sentencia alta = db.preparar(
        Sql("INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
            "numero_comprobante) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)"));
    alta.enlazar(1, producto).enlazar(2, precio).enlazar(3, cantidad).enlazar(4, total);
    // The last four columns may be null, and a null needs its own call. An empty string is bound
    // as text and stays different from NULL in the table.
    const std::pair<int, const char*> textos[] = {{5, fecha}, {6, usuario}, {7, tipo}, {8, numero}};
    for (const auto& [n, texto] : textos) {
        if (texto)
            alta.enlazar(n, texto);
        else
            alta.enlazar_nulo(n);
    }
    alta.ejecutar();
}

// Opens the active store for each line, so the same test body writes to whichever engine it is run
// on. For many rows, the version that takes a connection avoids opening one per line.
void insertar_venta(const char* producto, double precio, int64_t cantidad, double total, const char* fecha,
                    const char* usuario, const char* tipo, const char* numero) {
    Conexion db = abrir_almacen();
    insertar_venta(db, producto, precio, cantidad, total, fecha, usuario, tipo, numero);
}

// Each report has its own permission besides "reportes", which opens the window; all four are
// granted here.
void usuario_admin() {
    insertar_usuario(QStringLiteral("admin"), QStringLiteral("clave"), QStringLiteral("Administrador"),
                     escribir_permisos({{QStringLiteral("reportes"), true},
                                        {QStringLiteral("reporte_resumido"), true},
                                        {QStringLiteral("reporte_detallado"), true},
                                        {QStringLiteral("graficos"), true}}));
}

// The windows and the files, on ventas.db.
class Reportes : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        usuario_admin();
    }
};

// What the workbooks hold, on either engine (the sales are stored through abrir_almacen()).
class ReportesEnMotor : public PruebaMotor {};

TEST_P(ReportesEnMotor, SinVentas) {
    ASSERT_EQ(generar_reporte_resumido(QDir::currentPath(), sistema_falso.reloj), RESUMIDO);
    const HojaXlsx resumen = leer_hoja_activa(ruta(RESUMIDO));
    // Heading, message, blank row and total: the layout stays the same with no sales.
    ASSERT_EQ(resumen.filas(), 4);
    EXPECT_EQ(fila(resumen, 1, 4),
              (QStringList{"'Producto'", "'Precio de Venta'", "'Cantidad Vendida'", "'Total por Producto'"}));
    // The summary fills its number columns with zeros here, while the detailed report below leaves
    // them blank.
    EXPECT_EQ(fila(resumen, 2, 4), (QStringList{"'No hay ventas'", "0", "0", "0"}));
    EXPECT_EQ(fila(resumen, 3, 4), (QStringList{"", "", "", ""}));
    EXPECT_EQ(fila(resumen, 4, 4), (QStringList{"", "", "'TOTAL GENERAL'", "0"}));
    EXPECT_TRUE(
        parte_del_libro(ruta(RESUMIDO), "xl/workbook.xml").contains(R"(name="Reporte Resumido de Ventas")"));

    ASSERT_EQ(generar_reporte_detallado(QDir::currentPath(), sistema_falso.reloj), DETALLADO);
    const HojaXlsx detalle = leer_hoja_activa(ruta(DETALLADO));
    ASSERT_EQ(detalle.filas(), 4);
    EXPECT_EQ(fila(detalle, 1, 8),
              (QStringList{"'Fecha'", "'Usuario'", "'Tipo de comprobante'", "'Número de comprobante'",
                           "'Producto'", "'Precio de Venta'", "'Cantidad Vendida'", "'Total por Producto'"}));
    EXPECT_EQ(fila(detalle, 2, 8), (QStringList{"'No hay ventas'", "", "", "", "", "", "", ""}));
    EXPECT_EQ(fila(detalle, 3, 8), QStringList(8, QString()));
    EXPECT_EQ(fila(detalle, 4, 8), (QStringList{"", "", "", "", "", "", "'TOTAL GENERAL'", "0"}));
    EXPECT_TRUE(parte_del_libro(ruta(DETALLADO), "xl/workbook.xml")
                    .contains(R"(name="Reporte Detallado de Ventas")"));
}

// Six lines make five groups, because the two "apple" lines at 1.5 join. With the heading, the
// blank row and the total, that gives 8 rows.
TEST_P(ReportesEnMotor, ResumenAgrupaPorProductoYPrecioEnOrdenDeBytes) {
    insertar_venta("apple", 1.5, 2, 3.0, "2026-03-01", "admin", "BOLETA", "B001-00000001");
    insertar_venta("Zeta", 2.0, 1, 2.0, "2026-03-01", "admin", "BOLETA", "B001-00000001");
    insertar_venta("Ábaco", 1.5, 1, 1.5, "2026-03-02", "admin", "NINGUNO", "");
    insertar_venta("apple", 2.0, 1, 2.0, "2026-03-02", "admin", "NINGUNO", "");
    insertar_venta("apple", 1.5, 4, 6.0, "2026-03-03", "admin", "FACTURA", "F001-00000001");
    insertar_venta("=SUMA(1;2)", 0.1, 3, 0.30000000000000004, "2026-03-03", "admin", "FACTURA",
                   "F001-00000001");
    generar_reporte_resumido(QDir::currentPath(), sistema_falso.reloj);
    const HojaXlsx hoja = leer_hoja_activa(ruta(RESUMIDO));
    ASSERT_EQ(hoja.filas(), 8);
    // Order follows the UTF-8 bytes of the name: "=" is 3D, "Z" 5A, "a" 61 and "Á" begins with C3.
    // A language-aware order would put "Ábaco" near "apple".
    EXPECT_EQ(fila(hoja, 2, 4), (QStringList{"'=SUMA(1;2)'", "0.1", "3", "0.3"}));
    EXPECT_EQ(fila(hoja, 3, 4), (QStringList{"'Zeta'", "2", "1", "2"}));
    // Quantities 2 + 4 and totals 3 + 6. The same product at price 2 keeps its own row, since
    // price is part of the group.
    EXPECT_EQ(fila(hoja, 4, 4), (QStringList{"'apple'", "1.5", "6", "9"}));
    EXPECT_EQ(fila(hoja, 5, 4), (QStringList{"'apple'", "2", "1", "2"}));
    EXPECT_EQ(fila(hoja, 6, 4), (QStringList{"'Ábaco'", "1.5", "1", "1.5"}));
    EXPECT_EQ(fila(hoja, 7, 4), QStringList(4, QString()));
    EXPECT_EQ(fila(hoja, 8, 3), (QStringList{"", "", "'TOTAL GENERAL'"}));
    // The total is about 14.8. EXPECT_DOUBLE_EQ allows a few last-place steps, as the order of
    // adding may change the last bits.
    EXPECT_DOUBLE_EQ(hoja.celda(8, 4).numero, 0.30000000000000004 + 2 + 9 + 2 + 1.5);
    // Text beginning with "=" is a string cell, never a formula.
    EXPECT_FALSE(xml_de_hoja(ruta(RESUMIDO)).contains("<f>"));
}

TEST_P(ReportesEnMotor, DetalleUnaFilaPorVentaEnOrdenDeRegistro) {
    insertar_venta("Pan", 1.5, 2, 3.0, "2026-03-01", "ana", "BOLETA", "B001-00000001");
    insertar_venta("Leche", 2.0, 1, 2.0, "2026-03-01", "ana", "FACTURA", "F001-00000001");
    // This line and the next two mix null and empty values in the date, type and number columns.
    // Both must read the same in the report: a blank cell, or "Ninguno" for the type.
    insertar_venta("Pan", 1.5, 1, 1.5, nullptr, "luis", "NINGUNO", "");
    insertar_venta("=A1", 1.0, 1, 1.0, "", "luis", "", nullptr);
    insertar_venta("Té", 0.5, 4, 2.0, "2026-03-02", "ana", nullptr, nullptr);
    generar_reporte_detallado(QDir::currentPath(), sistema_falso.reloj);
    const HojaXlsx hoja = leer_hoja_activa(ruta(DETALLADO));
    // Five lines, one row each even when a product repeats, plus heading, blank row and total.
    ASSERT_EQ(hoja.filas(), 8);
    EXPECT_EQ(fila(hoja, 2, 8), (QStringList{"'2026-03-01'", "'ana'", "'Boleta'", "'B001-00000001'", "'Pan'",
                                             "1.5", "2", "3"}));
    EXPECT_EQ(fila(hoja, 3, 8), (QStringList{"'2026-03-01'", "'ana'", "'Factura'", "'F001-00000001'",
                                             "'Leche'", "2", "1", "2"}));
    EXPECT_EQ(fila(hoja, 4, 8), (QStringList{"", "'luis'", "'Ninguno'", "", "'Pan'", "1.5", "1", "1.5"}));
    EXPECT_EQ(fila(hoja, 5, 8), (QStringList{"", "'luis'", "'Ninguno'", "", "'=A1'", "1", "1", "1"}));
    EXPECT_EQ(fila(hoja, 6, 8),
              (QStringList{"'2026-03-02'", "'ana'", "'Ninguno'", "", "'Té'", "0.5", "4", "2"}));
    EXPECT_EQ(fila(hoja, 7, 8), QStringList(8, QString()));
    // 3 + 2 + 1.5 + 1 + 2 = 9.5.
    EXPECT_EQ(fila(hoja, 8, 8), (QStringList{"", "", "", "", "", "", "'TOTAL GENERAL'", "9.5"}));
    EXPECT_FALSE(xml_de_hoja(ruta(DETALLADO)).contains("<f>"));
}

// Sums are written as a person writes them: 24.9 three times is 74.7, not 74.69999999999999.
TEST_P(ReportesEnMotor, SumasSinRuidoBinario) {
    for (int i = 0; i < 3; ++i) insertar_venta("Queso", 24.9, 1, 24.9, "2026-03-01", "ana", "NINGUNO", "");
    insertar_venta("Pan", 4.2, 3, 12.6, "2026-03-01", "ana", "NINGUNO", "");
    generar_reporte_resumido(QDir::currentPath(), sistema_falso.reloj);
    const HojaXlsx resumen = leer_hoja_activa(ruta(RESUMIDO));
    // Compared with EXPECT_EQ on purpose: a tolerant comparison would let 74.69999999999999 pass.
    // Pan sorts first, so Queso is in row 3 and the total, 74.7 + 12.6 = 87.3, in row 5.
    EXPECT_EQ(resumen.celda(3, 4).numero, 74.7);
    EXPECT_EQ(resumen.celda(5, 4).numero, 87.3);
    generar_reporte_detallado(QDir::currentPath(), sistema_falso.reloj);
    // Four detail lines fill rows 2 to 5 and row 6 is blank, which puts the total in row 7.
    EXPECT_EQ(leer_hoja_activa(ruta(DETALLADO)).celda(7, 8).numero, 87.3);
}

// Numbers go into the workbook as stored, a fraction in the quantity column included (ventas.db
// takes one; the server's column is whole numbers).
TEST_F(Reportes, CantidadesComoEstanGuardadas) {
    // Written as plain SQL because insertar_venta() takes whole quantities and could not store
    // 2.5.
    ejecutar_sql(
        "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, tipo_comprobante, "
        "numero_comprobante) VALUES ('Queso', 4.0, 2.5, 10.0, '2026-03-01', 'ana', 'NINGUNO', '')");
    generar_reporte_resumido(QDir::currentPath(), sistema_falso.reloj);
    EXPECT_EQ(fila(leer_hoja_activa(ruta(RESUMIDO)), 2, 4), (QStringList{"'Queso'", "4", "2.5", "10"}));
    generar_reporte_detallado(QDir::currentPath(), sistema_falso.reloj);
    EXPECT_EQ(fila(leer_hoja_activa(ruta(DETALLADO)), 2, 8).mid(5), (QStringList{"4", "2.5", "10"}));
}

TEST_F(Reportes, BotonesConPermisosPropios) {
    // The detailed report is denied by name while the window and the summary are allowed, so one
    // window shows both outcomes.
    insertar_usuario(QStringLiteral("cajero"), QStringLiteral("clave"), QStringLiteral("Cajero"),
                     escribir_permisos({{QStringLiteral("reportes"), true},
                                        {QStringLiteral("reporte_resumido"), true},
                                        {QStringLiteral("reporte_detallado"), false}}));
    insertar_venta("Pan", 1.5, 2, 3.0, "2026-03-01", "cajero", "BOLETA", "B001-00000001");
    std::unique_ptr<QWidget> ventana(ventana_reportes(QStringLiteral("cajero")));
    ASSERT_TRUE(ventana);
    EXPECT_EQ(ventana->size(), QSize(320, 374));

    hijo<QPushButton>(ventana, QStringLiteral("boton_resumido"))->click();
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, QStringLiteral("Reporte generado"),
                                 QStringLiteral("Archivo Excel creado correctamente:\n") + RESUMIDO);
    EXPECT_TRUE(QFile::exists(ruta(RESUMIDO)));

    // esperar_unico() expects a single message, so the one from the first click must be cleared
    // before the second.
    dialogos_guion.limpiar();
    // The button is there even without its permission; the refusal comes on the click, before a
    // file is made.
    hijo<QPushButton>(ventana, QStringLiteral("boton_detallado"))->click();
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, TITULO_PERMISO_DENEGADO,
                                 QStringLiteral("Reporte detallado no está habilitado. El administrador debe "
                                                "habilitar esta opción en Usuarios."));
    EXPECT_FALSE(QFile::exists(ruta(DETALLADO)));
    // Neither report opens what it wrote.
    EXPECT_TRUE(sistema_falso.archivos_abiertos.isEmpty());
}

TEST_F(Reportes, VentanaRechazadaSinPermisoAunLlamadaDirecta) {
    insertar_usuario(QStringLiteral("cajero"), QStringLiteral("clave"), QStringLiteral("Cajero"),
                     escribir_permisos({{QStringLiteral("reportes"), false}}));
    const QString aviso = QStringLiteral(
        "Reportes no está habilitado. El administrador debe habilitar esta opción en Usuarios.");
    // The permission check and the window builder are called separately: each must give null and
    // show the warning by itself, so a caller that skips the check is still stopped.
    EXPECT_EQ(permiso_reportes(QStringLiteral("cajero")), nullptr);
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, TITULO_PERMISO_DENEGADO, aviso);
    dialogos_guion.limpiar();
    EXPECT_EQ(ventana_reportes(QStringLiteral("cajero")), nullptr);
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, TITULO_PERMISO_DENEGADO, aviso);
}

TEST_F(Reportes, FallosSeMuestranYNoDejanArchivos) {
    std::unique_ptr<QWidget> ventana(ventana_reportes(QStringLiteral("admin")));
    ASSERT_TRUE(ventana);
    // The final name is taken by a folder: the rename fails, the temporary file goes away.
    ASSERT_TRUE(QDir().mkdir(ruta(RESUMIDO)));
    hijo<QPushButton>(ventana, QStringLiteral("boton_resumido"))->click();
    // Stops the test if no message came, since the next lines read element 0.
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_EQ(dialogos_guion.mensajes[0].tipo, TipoMensaje::Error);
    EXPECT_EQ(dialogos_guion.mensajes[0].titulo, QStringLiteral("Error"));
    EXPECT_TRUE(
        dialogos_guion.mensajes[0].texto.startsWith(QStringLiteral("No se pudo generar el reporte.\n\n")));
    // QDir::Files leaves out the folder that blocks the name, so any other entry in this list
    // would be a leftover temporary file.
    EXPECT_EQ(QDir::current().entryList(QDir::Files), QStringList{"ventas.db"});

    // A database failure.
    dialogos_guion.limpiar();
    // The window is already open, so the failure happens in the report's own reading and must come
    // back as a message.
    ejecutar_sql("DROP TABLE ventas");
    hijo<QPushButton>(ventana, QStringLiteral("boton_detallado"))->click();
    ASSERT_EQ(dialogos_guion.mensajes.size(), 1u);
    EXPECT_TRUE(
        dialogos_guion.mensajes[0].texto.startsWith(QStringLiteral("No se pudo generar el reporte.\n\n")));
    // The message carries the cause from the database, which names the table.
    EXPECT_TRUE(dialogos_guion.mensajes[0].texto.contains(QStringLiteral("ventas")));
    EXPECT_EQ(QDir::current().entryList(QDir::Files), QStringList{"ventas.db"});
}

TEST_F(Reportes, MismoSegundoReemplazaElArchivo) {
    // The old content is not a workbook, so reading "Pan" from this path later proves that the
    // whole file was replaced.
    QFile viejo(ruta(RESUMIDO));
    ASSERT_TRUE(viejo.open(QIODevice::WriteOnly));
    viejo.write("viejo");
    viejo.close();
    insertar_venta("Pan", 1.5, 2, 3.0, "2026-03-01", "admin", "BOLETA", "B001-00000001");
    generar_reporte_resumido(QDir::currentPath(), sistema_falso.reloj);
    EXPECT_EQ(leer_hoja_activa(ruta(RESUMIDO)).celda(2, 1).texto, QStringLiteral("Pan"));
    // entryList() sorts by name, so the report comes before ventas.db; no second copy or temporary
    // file may remain.
    EXPECT_EQ(QDir::current().entryList(QDir::Files), (QStringList{RESUMIDO, "ventas.db"}));
}

// A stored text longer than a cell can hold is cut at the limit, and both reports are written.
TEST_P(ReportesEnMotor, TextosMasLargosQueUnaCeldaSeCortan) {
    // This character takes two UTF-16 units. After 32766 letters it would fill units 32767 and
    // 32768, one past the limit of 32767.
    const QString emoji = QStringLiteral("\U0001F600");
    // The emoji would straddle the limit: it is dropped whole, never split.
    const QString con_emoji = QString(32766, QLatin1Char('a')) + emoji + QString(100, QLatin1Char('b'));
    // 40000 characters are 80000 bytes in UTF-8. Keeping 32767 of them shows that the limit counts
    // UTF-16 units and not bytes.
    const QString enes = QString(40000, QChar(0xF1));  // two UTF-8 bytes each
    insertar_venta(con_emoji.toUtf8().constData(), 1.0, 1, 1.0, "2026-03-01", enes.toUtf8().constData(),
                   "BOLETA", "B001-00000001");
    insertar_venta(enes.toUtf8().constData(), 2.0, 1, 2.0, "2026-03-01", "ana", "NINGUNO", "");

    ASSERT_NO_THROW(generar_reporte_resumido(QDir::currentPath(), sistema_falso.reloj));
    const HojaXlsx resumen = leer_hoja_activa(ruta(RESUMIDO));
    // The row starting with "a" sorts before the one starting with "ñ". Cutting the names does not
    // touch the sums: 1 + 2 = 3 in row 5.
    EXPECT_EQ(resumen.celda(2, 1).texto, QString(32766, QLatin1Char('a')));
    EXPECT_EQ(resumen.celda(3, 1).texto, QString(32767, QChar(0xF1)));
    EXPECT_EQ(resumen.celda(5, 4).numero, 3.0);

    ASSERT_NO_THROW(generar_reporte_detallado(QDir::currentPath(), sistema_falso.reloj));
    const HojaXlsx detalle = leer_hoja_activa(ruta(DETALLADO));
    // The user column is cut like the product column.
    EXPECT_EQ(detalle.celda(2, 2).texto, QString(32767, QChar(0xF1)));
    EXPECT_EQ(detalle.celda(2, 5).texto, QString(32766, QLatin1Char('a')));
    EXPECT_EQ(detalle.celda(3, 5).texto, QString(32767, QChar(0xF1)));
    EXPECT_EQ(detalle.celda(5, 8).numero, 3.0);
}

// The same history gives byte for byte the same workbooks and chart series on the server as on
// ventas.db: sums of amounts with binary noise, labels that differ only in case, accents or a
// trailing blank, lines without date or user, quantities past 32 bits.
TEST_P(ReportesEnMotor, MismosLibrosYSeriesQueVentasDb) {
    // On SQLite both sides would be the same kind of database and the comparison would show
    // nothing.
    if (motor() == Motor::SQLite) GTEST_SKIP() << "compares the server with ventas.db";
    const char* const productos[] = {"Ábaco", "apple", "Apple", "apple ", "Zeta", "=A1", "ñandú", "Té"};
    // Values that strain a sum: 0.1 and 1/3 have no exact binary form, -0.25 lowers the total, and
    // at 1e16 neighbouring doubles lie 2 apart, so small amounts can vanish depending on the order
    // of adding.
    const double precios[] = {0.1, 0.7, 24.9, 1.0 / 3, 4.2, 19.99, -0.25, 0, 1e16, 2.675};
    const char* const usuarios[] = {"ana", "Ana", "josé", "luis"};
    Conexion servidor = conectar();
    Conexion archivo = conectar_sqlite();
    for (Conexion* db : {&servidor, &archivo}) {
        // One transaction per engine holds the 3000 inserts, and confirmar() closes it after the
        // last.
        Transaccion t(*db);
        for (int i = 0; i < 3000; ++i) {
            // The steps 7 and 5 share no factor with the list sizes 10 and 8, so each price and
            // each product comes up. For i = 1 the line is "=A1" at price 0 with quantity 2.
            const double precio = precios[(i * 7) % 10];
            // 5,000,000,000 is above 4,294,967,295, the largest unsigned 32-bit number. It falls
            // on i = 0, 101, 202 and so on, 30 lines in all.
            const int64_t cantidad = i % 101 == 0 ? 5'000'000'000 : 1 + i % 7;
            // Kept in a variable because the insert receives a bare pointer into it. The day is
            // padded to two digits: i = 0 gives 2026-03-01 and i = 27 gives 2026-03-28.
            const QByteArray fecha =
                QStringLiteral("2026-03-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')).toUtf8();
            insertar_venta(*db, productos[(i * 5) % 8], precio, cantidad,
                           precio * static_cast<double>(cantidad),
                           i % 17 == 0   ? nullptr
                           : i % 19 == 0 ? ""
                                         : fecha.constData(),
                           i % 13 == 0   ? nullptr
                           : i % 23 == 0 ? ""
                                         : usuarios[i % 4],
                           i % 3 ? "BOLETA" : "NINGUNO", i % 3 ? "B001-00000001" : nullptr);
        }
        t.confirmar();
    }
    // Everything read from one engine, gathered so that the two sides can be compared field by
    // field.
    struct Lectura {
        QByteArray resumen, detalle;
        SerieVentas por_producto, por_fecha, por_usuario;
    };
    // Each engine writes to its own folder, since the fixed clock gives both the same file names.
    // The reports and series take no connection; they read the active store.
    auto leer = [this](const QString& carpeta) {
        EXPECT_TRUE(QDir().mkpath(carpeta));
        Lectura l;
        l.resumen =
            xml_de_hoja(QDir(carpeta).filePath(generar_reporte_resumido(carpeta, sistema_falso.reloj)));
        l.detalle =
            xml_de_hoja(QDir(carpeta).filePath(generar_reporte_detallado(carpeta, sistema_falso.reloj)));
        l.por_producto = obtener_ventas_por_producto();
        l.por_fecha = obtener_ventas_por_fecha();
        l.por_usuario = obtener_ventas_por_usuario();
        return l;
    };
    const Lectura en_servidor = leer(QDir::current().filePath(QStringLiteral("servidor")));
    // From here on the active store is ventas.db. The server's results must already be in hand,
    // because a later read would no longer reach it.
    usar_ventas_db();
    const Lectura en_archivo = leer(QDir::current().filePath(QStringLiteral("archivo")));
    // Without this, two sheets that both failed to open would count as equal.
    EXPECT_FALSE(en_archivo.resumen.isEmpty());
    EXPECT_EQ(en_servidor.resumen, en_archivo.resumen);
    EXPECT_EQ(en_servidor.detalle, en_archivo.detalle);
    EXPECT_EQ(en_servidor.por_producto, en_archivo.por_producto);
    EXPECT_EQ(en_servidor.por_fecha, en_archivo.por_fecha);
    EXPECT_EQ(en_servidor.por_usuario, en_archivo.por_usuario);
    // As many entries as there are names in usuarios, although some lines were stored with a null
    // or empty user.
    EXPECT_EQ(en_archivo.por_usuario.size(), 4u);
}

// Runs each TEST_P above once per engine.
INSTANCIAR_EN_LOS_DOS_MOTORES(ReportesEnMotor);

TEST(TextoParaCelda, CortaEnUnidadesUtf16SinPartirCaracteres) {
    const QString emoji = QStringLiteral("\U0001F600");
    const QString a = QStringLiteral("a");
    struct Caso {
        QString entrada;
        QString esperado;
    };
    // Lengths just under, at and over the limit. 32765 letters plus the emoji make exactly 32767
    // units and stay whole; with 32766 letters the pair would need 32768, so the cut falls before
    // it and one unit is left unused.
    const std::vector<Caso> casos = {
        {a.repeated(32767), a.repeated(32767)},
        {a.repeated(32768), a.repeated(32767)},
        {a.repeated(32765) + emoji, a.repeated(32765) + emoji},  // exactly the limit
        {a.repeated(32766) + emoji, a.repeated(32766)},
        {a.repeated(32765) + emoji + a, a.repeated(32765) + emoji},
        {QString(), QString()},
    };
    for (const Caso& c : casos) {
        // Names the failing case by its length, as the texts themselves are too long to tell
        // apart.
        SCOPED_TRACE(c.entrada.size());
        EXPECT_EQ(texto_para_celda(c.entrada), c.esperado);
    }
}

TEST(NombreReporte, MarcaDeTiempo) {
    // Month, day, hour, minute and second are padded to two digits, so 3:04:05 becomes 030405 and
    // names sort by time.
    EXPECT_EQ(
        nombre_reporte(QStringLiteral("reporte_resumido"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
        QStringLiteral("reporte_resumido_20260102_030405.xlsx"));
    EXPECT_EQ(nombre_reporte(QStringLiteral("reporte_detallado"),
                             QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))),
              QStringLiteral("reporte_detallado_20261231_235959.xlsx"));
}

}  // namespace
