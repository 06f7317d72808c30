/*
 * Checks a till's closing report (Z) and its mid-shift reading (X) as on-screen text, as page
 * layout and as written PDF files. The first group plays a fixed day against a real store:
 * dia_de_venta opens the till, sells and moves cash, then cerrar or lectura_x turns it into a
 * ReporteCaja that is written and compared. The later groups start from the made-up report of
 * z_de_muestra, so amounts, page widths and file names can be checked without selling anything.
 * Two things are shared behind the calls: the stored configuracion row, which supplies business
 * name and country to the writer, and the cierres folder under the current directory.
 */
#include "documents/cierre_caja.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <optional>

#include "apoyo/motores.h"
#include "sales/pagos.h"
#include "sales/venta.h"
#include "store/ajustes_caja.h"

namespace {

// Opening, sales, movements and close must all name the same till, or the day's figures would not
// meet in one session. The expected file names contain it too, space included.
const QString CAJA = QStringLiteral("Caja 1");

// The text of a PDF as pdftotext reads it; nullopt when the tool is not installed.
std::optional<QString> texto_pdf(const QString& archivo) {
    // Searched for on the PATH, so a machine without the tool leads to a skipped test and not to a
    // failed one.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) return std::nullopt;
    QProcess proceso;
    // The final "-" sends the text to standard output, -layout keeps table columns side by side,
    // and -enc UTF-8 matches the fromUtf8 below.
    proceso.start(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-layout"),
                              archivo, QStringLiteral("-")});
    // A run that does not finish within a minute gives an empty text, not nullopt: callers then
    // fail on the missing words instead of skipping.
    if (!proceso.waitForFinished(60'000)) return QString();
    return QString::fromUtf8(proceso.readAllStandardOutput());
}

// A file that cannot be opened gives empty bytes, so a check that something is present fails on
// it.
QByteArray bytes_de(const QString& archivo) {
    QFile f(archivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A day of one till on either engine: float 100, a cash sale of 13.50 paid with 20, a card sale of
// 4.50, 10 put in for change, 30 taken to the bank, and 2.50 missing from the drawer at the close.
class ReporteCajaEnMotor : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be looked
        // for here before the store is used.
        if (HasFatalFailure()) return;
        producto("Arroz", 4.5, 100);
        // The report carries neither business name nor country. escribir_reporte_caja and
        // texto_reporte_caja(z, true) are not given them either, so the expected name, RUC and
        // "S/" amounts depend on this row.
        sql(
            Sql("UPDATE configuracion SET nombre_negocio = 'Bodega Doña Rosa', ruc = '20123456789', "
                "pais = 'Perú' WHERE id = 1"));
        Conexion db = conectar();
        guardar_ajustes_caja(db, AjustesCaja{true, false, false});
    }

    // Has to be the country stored in SetUp: amounts typed by the tests are read with this format,
    // and the report is printed with the stored one.
    FormatoMoneda formato() const { return obtener_formato_moneda(QString::fromUtf8("Perú")); }

    void vender(Conexion& db, qint64 unidades, const std::vector<PagoIngresado>& lineas, const char* usuario,
                const char* hora) {
        Carrito carrito{item_carrito(QStringLiteral("Arroz"), 4.5, unidades)};
        // Works out the amount due from the cart, so the payments passed in must cover it: 3 units
        // at 4.50 are 13.50, which 20.00 in cash pays with 6.50 change.
        const Centimos total = *centimos_de_total(total_carrito(carrito), 2);
        const ResultadoCobro cobro = calcular_cobro(total, lineas, medios_pago_por_defecto(), formato());
        // Leaves only this helper when it fails, and dia_de_venta carries on; that is why the
        // tests ask HasFatalFailure after the day before using its figures.
        ASSERT_TRUE(cobro.cobro) << (cobro.error ? cobro.error->texto.toStdString() : "");
        OpcionesVenta opciones;
        opciones.caja = CAJA;
        opciones.cobro = cobro.cobro;
        opciones.fecha_hora = QStringLiteral("2026-03-14 ") + hora;
        registrar_venta(db, carrito, TipoComprobante::Boleta, usuario, QStringLiteral("2026-03-14"),
                        opciones);
    }

    // Leaves the till open, so the same day serves both a close and a reading. The opening has to
    // come first, and the hours are fixed so that the printed times can be compared.
    void dia_de_venta(Conexion& db) {
        ASSERT_TRUE(abrir_caja(db, CAJA, "ana", "100.00", formato(), "2026-03-14 08:00:00").ok());
        vender(db, 3, {{QStringLiteral("Efectivo"), QStringLiteral("20.00"), {}}}, "ana", "09:15:00");
        // The card payment carries an operation reference, which the cash payment above leaves
        // empty. A different user sells here so that the report has two rows per user.
        vender(db, 1, {{QStringLiteral("Tarjeta"), QStringLiteral("4.50"), QStringLiteral("OP-77")}}, "luis",
               "09:40:00");
        ASSERT_TRUE(registrar_movimiento(db, CAJA, "ana", TipoMovimiento::Ingreso, "10.00",
                                         "Sencillo para vuelto", formato(), "2026-03-14 10:00:00")
                        .ok());
        ASSERT_TRUE(registrar_movimiento(db, CAJA, "ana", TipoMovimiento::Retiro, "30.00",
                                         "Depósito al banco", formato(), "2026-03-14 12:30:00")
                        .ok());
    }

    ReporteCaja cerrar(Conexion& db) {
        // Expected cash: 100 + 20 − 6.50 + 10 − 30 = 93.50; counted 91.00.
        auto z = cerrar_caja(db, CAJA, "jefa", {{QStringLiteral("Efectivo"), QStringLiteral("91.00")}},
                             QStringLiteral("Faltan monedas"), formato(), "2026-03-14 20:00:00");
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failed close the caller gets an empty report and its
        // comparisons fail in turn.
        EXPECT_TRUE(z.ok()) << (z.fallo ? z.fallo->texto.toStdString() : "");
        return z.valor.value_or(ReporteCaja{});
    }
};

TEST_P(ReporteCajaEnMotor, ZEnCierresConSusCifrasEnElFormatoDelPais) {
    Conexion db = conectar();
    dia_de_venta(db);
    if (HasFatalFailure()) return;
    const ReporteCaja z = cerrar(db);
    const QString ruta = escribir_reporte_caja(z, true);
    // The first close of a fresh store has number 1, padded to eight digits. The path returned is
    // absolute, though the folder is taken from the current directory.
    EXPECT_EQ(ruta, QDir::current().absoluteFilePath(QStringLiteral("cierres/Z-00000001_Caja 1.pdf")));
    // Joining the names lets one search cover the whole folder: a name with .tmp would be a
    // leftover of the writing.
    EXPECT_FALSE(
        QDir(QStringLiteral("cierres")).entryList(QDir::Files).join(' ').contains(QStringLiteral(".tmp")));

    // What the till window shows and what the page prints come from the same figures.
    const QString pantalla = texto_reporte_caja(z, true);
    // Money that leaves the drawer is shown as negative, so the change and withdrawal lines can be
    // added straight down to Esperado. Total vendido is another sum, 13.50 in cash plus 4.50 by
    // card.
    for (const char* esperado : {"CIERRE DE CAJA",
                                 "Bodega Doña Rosa",
                                 "RUC: 20123456789",
                                 "Z-00000001",
                                 "Caja 1",
                                 "14/03/2026 08:00:00 — ana",
                                 "14/03/2026 20:00:00 — jefa",
                                 "Faltan monedas",
                                 "Cantidad de ventas: 2",
                                 "Total vendido: S/ 18.00",
                                 "Fondo inicial: S/ 100.00",
                                 "Efectivo recibido: S/ 20.00",
                                 "Vuelto entregado: S/ -6.50",
                                 "Ingresos: S/ 10.00",
                                 "Retiros: S/ -30.00",
                                 "Devoluciones: S/ 0.00",
                                 "Esperado: S/ 93.50",
                                 "Contado: S/ 91.00",
                                 "Diferencia: S/ -2.50 (faltante)",
                                 "Sencillo para vuelto",
                                 "Depósito al banco",
                                 "Diferencia total"})
        EXPECT_TRUE(pantalla.contains(QString::fromUtf8(esperado))) << esperado << "\n"
                                                                    << pantalla.toStdString();
    EXPECT_FALSE(pantalla.contains(QStringLiteral("LECTURA X")));
    // Per method: Efectivo 1 payment, 13.50 paid, 20 received, 6.50 change; Tarjeta 4.50.
    EXPECT_TRUE(pantalla.contains(
        QRegularExpression(QStringLiteral("Efectivo +1 +S/ 13\\.50 +S/ 20\\.00 +S/ 6\\.50"))))
        << pantalla.toStdString();
    EXPECT_TRUE(
        pantalla.contains(QRegularExpression(QStringLiteral("Tarjeta +1 +S/ 4\\.50 +S/ 4\\.50 +S/ 0\\.00"))));
    // Sales are also split by who made them: ana's single sale is the cash one, luis's the card
    // one.
    EXPECT_TRUE(pantalla.contains(QRegularExpression(QStringLiteral("ana +1 +S/ 13\\.50"))));
    EXPECT_TRUE(pantalla.contains(QRegularExpression(QStringLiteral("luis +1 +S/ 4\\.50"))));
    // Methods nobody used are left out.
    EXPECT_FALSE(pantalla.contains(QStringLiteral("Yape")));

    const std::optional<QString> texto = texto_pdf(ruta);
    // GTEST_SKIP returns from the test, so what follows runs only where the tool is installed.
    // Failures already recorded above still count.
    if (!texto) GTEST_SKIP() << "pdftotext is not installed";
    for (const char* esperado : {"CIERRE DE CAJA", "Bodega Doña Rosa", "Z-00000001", "Diferencia", "S/ -2.50",
                                 "S/ 93.50", "S/ 18.00", "Depósito al banco", "Faltan monedas"})
        EXPECT_TRUE(texto->contains(QString::fromUtf8(esperado))) << esperado << "\n" << texto->toStdString();
    // The standard fonts, not embedded.
    const QByteArray pdf = bytes_de(ruta);
    // Searches the raw bytes of the file, which works only while the font dictionaries are written
    // uncompressed.
    EXPECT_TRUE(pdf.contains("/BaseFont /Helvetica"));
    // FontFile2 is the PDF key that holds an embedded TrueType font program.
    EXPECT_FALSE(pdf.contains("/FontFile2"));

    // The same Z read again from the store writes the same figures over the same file.
    const std::optional<ReporteCaja> leida = reporte_z(db, z.sesion.id);
    ASSERT_TRUE(leida);
    // A Z takes its name from its number and till, so writing it again gives the same path. A
    // reading behaves differently and gets a new name each time.
    EXPECT_EQ(escribir_reporte_caja(*leida, true), ruta);
    EXPECT_EQ(texto_reporte_caja(*leida, true), pantalla);
}

TEST_P(ReporteCajaEnMotor, LecturaXSinCierreNiConteoYConNombreUnico) {
    Conexion db = conectar();
    dia_de_venta(db);
    if (HasFatalFailure()) return;
    const ResultadoSesion<ReporteCaja> x = lectura_x(db, CAJA);
    ASSERT_TRUE(x.ok());
    // The same reading is written twice on purpose: both names would carry the same second, so the
    // second file must take " (1)" rather than replace the first.
    const QString primera = escribir_reporte_caja(*x.valor, false);
    const QString segunda = escribir_reporte_caja(*x.valor, false);
    // The name carries the moment of the reading, 10:30:00, not that of the last movement at
    // 12:30:00. That withdrawal is counted all the same, as the expected 93.50 below shows.
    EXPECT_EQ(QFileInfo(primera).fileName(), QStringLiteral("X_Caja 1_20260314_103000.pdf"));
    EXPECT_EQ(QFileInfo(segunda).fileName(), QStringLiteral("X_Caja 1_20260314_103000 (1).pdf"));
    EXPECT_EQ(QFileInfo(primera).dir().dirName(), QStringLiteral("cierres"));

    const QString pantalla = texto_reporte_caja(*x.valor, false);
    for (const char* esperado : {"LECTURA X", "Lectura: 14/03/2026 10:30:00", "Esperado: S/ 93.50",
                                 "Total vendido: S/ 18.00", "Efectivo  S/ 93.50"})
        EXPECT_TRUE(pantalla.contains(QString::fromUtf8(esperado))) << esperado << "\n"
                                                                    << pantalla.toStdString();
    // Nothing is counted or numbered in an X.
    for (const char* ausente : {"CIERRE DE CAJA", "Z-0", "Contado", "Diferencia"})
        EXPECT_FALSE(pantalla.contains(QString::fromUtf8(ausente))) << ausente;
    // An X is no Z.
    EXPECT_THROW(escribir_reporte_caja(*x.valor, true), std::invalid_argument);
    // The flag has to agree with the report: asking for a Z from a reading throws in the text
    // function as well as in the writer.
    EXPECT_THROW(texto_reporte_caja(*x.valor, true), std::invalid_argument);
    // Neither the reading nor the refused calls may leave a close in the store.
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM cierres_caja")), 0);

    const std::optional<QString> texto = texto_pdf(primera);
    if (!texto) GTEST_SKIP() << "pdftotext is not installed";
    EXPECT_TRUE(texto->contains(QStringLiteral("LECTURA X")));
    EXPECT_TRUE(texto->contains(QStringLiteral("S/ 93.50")));
}

INSTANCIAR_EN_LOS_DOS_MOTORES(ReporteCajaEnMotor);

// ---- figures laid out without a store ----

ReporteCaja z_de_muestra() {
    // Amounts are in hundredths for any country: 123456700 prints as S/ 1,234,567.00 for Perú and
    // as $ 1.234.567 for Chile.
    ReporteCaja r;
    r.cierre = true;
    // The last value, 12, is the closing number that names and texts show as Z-00000012; the 7 at
    // the front does not appear there.
    r.sesion = {7,
                QStringLiteral("Caja 2"),
                false,
                5000000,
                QStringLiteral("ana"),
                QStringLiteral("2026-12-19 08:00:00"),
                QStringLiteral("jefa"),
                QStringLiteral("2026-12-19 18:30:00"),
                {},
                12};
    r.cantidad_ventas = 3;
    r.total_ventas = 123456700;
    r.medio_caja = QStringLiteral("Efectivo");
    // The rows must stay consistent by hand. For Efectivo, the float 5000000 plus 110000000
    // received less 10000000 change gives 105000000 expected; 104990000 counted leaves -10000.
    // Payments of 100000000 and 23456700 add up to total_ventas.
    r.medios = {
        {QStringLiteral("Efectivo"), true, 2, 100000000, 110000000, 10000000, 105000000, 104990000, -10000},
        {QStringLiteral("Tarjeta"), false, 1, 23456700, 23456700, 0, 23456700, 23456700, 0}};
    r.usuarios = {{QStringLiteral("ana"), 3, 123456700}};
    // These repeat the Efectivo row and are not computed from it, so a change in one place needs
    // the same change in the other.
    r.fondo = 5000000;
    r.efectivo_recibido = 110000000;
    r.vuelto = 10000000;
    r.efectivo_esperado = 105000000;
    r.efectivo_contado = 104990000;
    r.diferencia_efectivo = -10000;
    // Equal to the cash difference only because the card row has none.
    r.diferencia_total = -10000;
    return r;
}

struct CasoFormato {
    const char* pais;
    const char *total, *esperado, *diferencia;
};
// GoogleTest finds this by argument type. Without it a failing case would be shown as the raw
// bytes of its pointers.
void PrintTo(const CasoFormato& c, std::ostream* os) { *os << c.pais; }

class FormatoDelReporte : public PruebaBase, public ::testing::WithParamInterface<CasoFormato> {};

TEST_P(FormatoDelReporte, ImportesEnLosDecimalesYSeparadoresDelPais) {
    const CasoFormato& caso = GetParam();
    ConfiguracionNegocio negocio;
    negocio.nombre_negocio = QStringLiteral("La Esquina");
    // Business and format are passed in here, so the stored configuration plays no part. The
    // moment is left null because none of the texts checked depends on it.
    const ContenidoReporteCaja c = contenido_reporte_caja(
        z_de_muestra(), true, negocio, obtener_formato_moneda(QString::fromUtf8(caso.pais)), QDateTime());
    const QString texto = texto_reporte_caja(c);
    EXPECT_TRUE(texto.contains(QStringLiteral("Total vendido: ") + QString::fromUtf8(caso.total)))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Esperado: ") + QString::fromUtf8(caso.esperado)));
    EXPECT_TRUE(texto.contains(QStringLiteral("Diferencia: ") + QString::fromUtf8(caso.diferencia)));
    EXPECT_TRUE(texto.contains(QStringLiteral("Z-00000012")));
}

INSTANTIATE_TEST_SUITE_P(
    Paises, FormatoDelReporte,
    ::testing::Values(CasoFormato{"Perú", "S/ 1,234,567.00", "S/ 1,050,000.00", "S/ -100.00 (faltante)"},
                      // No decimals: the amounts print whole, the thousands with points.
                      CasoFormato{"Chile", "$ 1.234.567", "$ 1.050.000", "$ -100 (faltante)"}),
    [](const ::testing::TestParamInfo<CasoFormato>& info) {
        // Test names may hold only ASCII letters, digits and underscores, so "Perú" cannot be used
        // as it stands. Building a std::string makes the comparison one of contents, not of
        // pointers.
        return std::string(info.param.pais == std::string("Chile") ? "Chile" : "Peru");
    });

class ReporteCajaPagina : public PruebaConBase {};

// A name the standard fonts cannot show goes to the page through embedded fonts, and reads back.
TEST_F(ReporteCajaPagina, NombreFueraDeLasFuentesEstandarSeImprimeIgual) {
    ejecutar_sql(
        QString::fromUtf8("UPDATE configuracion SET nombre_negocio = 'Пекарня Ωμέγα 🍞', ruc = '7654', pais = "
                          "'Chile' WHERE id = 1"));
    ReporteCaja z = z_de_muestra();
    z.usuarios = {{QString::fromUtf8("Zoë Łukasz"), 3, 123456700}};
    const QString ruta = escribir_reporte_caja(z, true);
    EXPECT_EQ(QFileInfo(ruta).fileName(), QStringLiteral("Z-00000012_Caja 2.pdf"));
    // The Cyrillic, the Greek and the Ł lie outside the standard fonts' encoding, so an embedded
    // font program has to be in the file.
    EXPECT_TRUE(bytes_de(ruta).contains("/FontFile2"));
    const std::optional<QString> texto = texto_pdf(ruta);
    if (!texto) GTEST_SKIP() << "pdftotext is not installed";
    // The emoji of the business name is left out of the search, since its colour font gives no
    // text back.
    for (const char* esperado :
         {"CIERRE DE CAJA", "Пекарня Ωμέγα", "Zoë Łukasz", "$ 1.234.567", "Diferencia"})
        EXPECT_TRUE(texto->contains(QString::fromUtf8(esperado))) << esperado << "\n" << texto->toStdString();
}

// The page follows its width: on an 80 mm roll every text stays inside the printable band.
TEST_F(ReporteCajaPagina, LaMaquetacionSigueElAnchoDeLaPagina) {
    ReporteCaja z = z_de_muestra();
    // The long description is there to be too wide for its column on the roll, where it has to
    // wrap instead of running past the margin.
    z.movimientos = {{1, TipoMovimiento::Retiro, 2000000,
                      QStringLiteral("Pago a proveedor de abarrotes del mes"), QStringLiteral("ana"),
                      QStringLiteral("2026-12-19 12:00:00"), QStringLiteral("jefa")}};
    // Built once and laid out on both pages: the content knows nothing of widths, which enter only
    // through the page format.
    const ContenidoReporteCaja c = contenido_reporte_caja(
        z, true, ConfiguracionNegocio{}, obtener_formato_moneda(QStringLiteral("Chile")), QDateTime());
    for (const pdf::FormatoPagina& pagina : {pdf::FormatoPagina{pdf::ANCHO_A4, pdf::ALTO_A4, pdf::cm(2)},
                                             pdf::FormatoPagina{pdf::cm(8), pdf::cm(60), pdf::cm(0.3)}}) {
        const DocumentoPreparado doc = preparar_reporte_caja(c, pagina);
        const pdf::Maquetacion m = pdf::maquetar(doc.bloques, doc.formato);
        ASSERT_FALSE(m.paginas.empty());
        int textos = 0;
        for (const pdf::Pagina& p : m.paginas)
            for (const pdf::Elemento& e : p.elementos) {
                if (e.tipo != pdf::TipoElemento::Texto) continue;
                ++textos;
                EXPECT_GE(e.caja.left(), pagina.margen - 0.01) << e.texto.toStdString();
                // The width is measured from the text, not read from its box, so a text spilling
                // out of its box is caught as well. On the roll the limit is about 226.8 - 8.5 +
                // 0.5 = 218.8 points.
                EXPECT_LE(e.caja.left() + pdf::ancho_texto(e.texto, e.puntos, e.negrita),
                          pagina.ancho - pagina.margen + 0.5)
                    << pagina.ancho << " " << e.texto.toStdString();
            }
        // Guards the loop above, whose checks would pass without testing anything if the layout
        // held no texts.
        EXPECT_GT(textos, 40);
        EXPECT_FALSE(m.buscar_texto(QStringLiteral("CIERRE DE CAJA")).empty());
    }
}

// On a receipt printer's roll: the paper's width, one page as tall as the report, the file beside
// the A4 one with the roll in its name.
TEST_F(ReporteCajaPagina, EnElRolloDelTicketAltoComoSuContenido) {
    // Read only by the escribir_reporte_caja call at the end; the layouts in the loop get an empty
    // business and Chile's format directly.
    ejecutar_sql(QStringLiteral(
        "UPDATE configuracion SET nombre_negocio = 'La Esquina', pais = 'Chile' WHERE id = 1"));
    const ReporteCaja z = z_de_muestra();
    const ContenidoReporteCaja c = contenido_reporte_caja(
        z, true, ConfiguracionNegocio{}, obtener_formato_moneda(QStringLiteral("Chile")), QDateTime());
    for (const AnchoPapel papel : {AnchoPapel::Mm80, AnchoPapel::Mm58}) {
        const DocumentoPreparado doc = preparar_reporte_caja_ticket(c, papel);
        EXPECT_NEAR(doc.formato.ancho, ancho_papel_mm(papel) * PUNTOS_POR_MM, 0.01);
        const pdf::Maquetacion m = pdf::maquetar(doc.bloques, doc.formato);
        ASSERT_EQ(m.paginas.size(), 1u);
        double abajo = 0;
        for (const pdf::Elemento& e : m.paginas[0].elementos) {
            // Cells count as well as texts, because a cell's padding reaches below its text. An
            // element with a null cell adds 0, which cannot raise the maximum.
            abajo = std::max({abajo, e.caja.bottom(), e.celda.isNull() ? 0.0 : e.celda.bottom()});
            EXPECT_LE(e.caja.right(), doc.formato.ancho - doc.formato.margen + 0.01) << e.texto.toStdString();
        }
        // The page ends one margin below the lowest element, so the roll neither cuts the report
        // nor feeds blank paper after it.
        EXPECT_NEAR(doc.formato.alto, abajo + doc.formato.margen, 1e-6);
        EXPECT_FALSE(m.buscar_texto(QStringLiteral("CIERRE DE CAJA")).empty());
        // On 58 mm the tables of several amounts go down a row at a time, so no heading is broken.
        for (const char* entera : {"Recibido", "Esperado", "Diferencia"})
            EXPECT_FALSE(m.buscar_texto(QString::fromUtf8(entera)).empty()) << entera;
    }
    const QString ruta = escribir_reporte_caja(z, true, AnchoPapel::Mm58);
    EXPECT_EQ(QFileInfo(ruta).fileName(), QStringLiteral("Z-00000012_Caja 2_58mm.pdf"));
    const std::optional<QString> texto = texto_pdf(ruta);
    if (!texto) GTEST_SKIP() << "pdftotext is not installed";
    EXPECT_TRUE(texto->contains(QStringLiteral("$ 1.234.567"))) << texto->toStdString();
    // The roll follows the same font rule as the A4 page: these texts fit the standard fonts, so
    // nothing is embedded.
    EXPECT_FALSE(bytes_de(ruta).contains("/FontFile2"));
}

TEST(NombreReporteCaja, CaracteresQueUnArchivoNoAdmite) {
    ReporteCaja r = z_de_muestra();
    const QDateTime momento(QDate(2026, 12, 19), QTime(18, 30, 0));
    // The kind comes from the flag and not from r.cierre: this same sample, a close, gets an X
    // name when the flag is false. Only the X name uses the moment.
    EXPECT_EQ(nombre_reporte_caja(r, true, momento), QStringLiteral("Z-00000012_Caja 2.pdf"));
    EXPECT_EQ(nombre_reporte_caja(r, false, momento), QStringLiteral("X_Caja 2_20261219_183000.pdf"));
    // The slash, the colon and the asterisk each turn into an underscore while spaces stay, so
    // "Piso 2/Caja:3*" becomes "Piso 2_Caja_3_".
    r.sesion.caja = QStringLiteral("Piso 2/Caja:3*");
    EXPECT_EQ(nombre_reporte_caja(r, true, momento), QStringLiteral("Z-00000012_Piso 2_Caja_3_.pdf"));
    // Two dots would name the parent folder, so the whole till name gives way to the plain word
    // "caja".
    r.sesion.caja = QStringLiteral("..");
    EXPECT_EQ(nombre_reporte_caja(r, false, momento), QStringLiteral("X_caja_20261219_183000.pdf"));
}

}  // namespace
