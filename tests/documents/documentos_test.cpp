// Receipt and invoice layouts checked on their laid-out boxes, and the files they write.
#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <optional>
#include <set>
#include <thread>

#include "admin/configuracion_ventana.h"
#include "apoyo/apoyo.h"
#include "apoyo/motores.h"
#include "documents/boletas.h"
#include "documents/facturas.h"
#include "documents/logo_documento.h"
#include "documents/pdf_estandar.h"
#include "store/configuracion.h"
#include "store/database.h"
#include "store/esquema.h"

namespace {

using pdf::cm;

constexpr double TOLERANCIA = 0.01;

class PruebaDocumentos : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        asegurar_columnas_configuracion();
        configurar("La Esquina", "Chile", "");
    }
    static void configurar(const QString& nombre, const QString& pais, const QString& logo) {
        SQLite::Database db = conectar_db();
        SQLite::Statement st(
            db,
            "UPDATE configuracion SET nombre_negocio = ?, ruc = '76543210', direccion = 'Av. 1', "
            "telefono = '555', pais = ?, logo = ? WHERE id = 1");
        st.bind(1, nombre.toStdString());
        st.bind(2, pais.toStdString());
        st.bind(3, logo.toStdString());
        st.exec();
    }
    static LineasDocumento lineas(int n) {
        LineasDocumento l;
        for (int i = 1; i <= n; ++i) l.push_back({QStringLiteral("Producto %1").arg(i), i, 1500, 1500.0 * i});
        return l;
    }
    static const pdf::Elemento& unico(const pdf::Maquetacion& m, const QString& texto) {
        const auto hallados = m.buscar_texto(texto);
        EXPECT_EQ(hallados.size(), 1u) << texto.toStdString();
        static const pdf::Elemento vacio{pdf::TipoElemento::Texto};
        return hallados.empty() ? vacio : *hallados.front().second;
    }
    static std::vector<const pdf::Elemento*> de_tipo(const pdf::Maquetacion& m, pdf::TipoElemento tipo) {
        std::vector<const pdf::Elemento*> r;
        for (const auto& p : m.paginas)
            for (const auto& e : p.elementos)
                if (e.tipo == tipo) r.push_back(&e);
        return r;
    }
};

pdf::Maquetacion maquetar(const DocumentoPreparado& d) { return pdf::maquetar(d.bloques, d.formato); }

TEST_F(PruebaDocumentos, BoletaColumnasBandaYTotalDondeLosPoneLaMaquetacion) {
    const pdf::Maquetacion m = maquetar(preparar_boleta("B001-00000001", "", lineas(3), 9000));
    ASSERT_EQ(m.paginas.size(), 1u);
    const double izq = cm(1.5);
    const pdf::Elemento& titulo = unico(m, "BOLETA DE VENTA");
    EXPECT_NEAR(titulo.celda.left(), izq, TOLERANCIA);
    EXPECT_NEAR(titulo.celda.width(), cm(18), TOLERANCIA);
    EXPECT_NEAR(titulo.celda.height(), cm(1.8), TOLERANCIA);
    EXPECT_NEAR(titulo.celda.top(), izq, TOLERANCIA);
    EXPECT_EQ(titulo.puntos, 16);
    EXPECT_TRUE(titulo.negrita);
    EXPECT_EQ(titulo.color, QColor(Qt::white));
    // Vertically centred in the band.
    EXPECT_NEAR(titulo.caja.center().y(), titulo.celda.center().y(), TOLERANCIA);

    const std::vector<std::pair<QString, double>> columnas = {
        {"Producto", 0}, {"Cant.", 8}, {"Precio", 11}, {"Subtotal", 14.5}};
    for (const auto& [texto, x] : columnas) {
        const pdf::Elemento& e = unico(m, texto);
        EXPECT_NEAR(e.celda.left(), izq + cm(x), TOLERANCIA) << texto.toStdString();
        EXPECT_EQ(e.color, QColor(Qt::white));
        EXPECT_FALSE(e.negrita);
        EXPECT_NEAR(e.celda.bottom() - e.caja.bottom(), 8, TOLERANCIA);  // heading bottom padding
    }
    EXPECT_NEAR(unico(m, "Boleta Nº:").celda.width(), cm(3), TOLERANCIA);
    EXPECT_NEAR(unico(m, "Fecha:").celda.left(), izq + cm(9), TOLERANCIA);
    EXPECT_EQ(unico(m, "14/03/2026 10:30").texto, "14/03/2026 10:30");
    // Chile: no decimals, "." between thousands; quantities stay plain.
    EXPECT_EQ(unico(m, "$ 4.500").alineacion, Qt::AlignHCenter);
    EXPECT_EQ(unico(m, "3").alineacion, Qt::AlignHCenter);
    const pdf::Elemento& total = unico(m, "$ 9.000");
    EXPECT_EQ(total.puntos, 14);
    EXPECT_TRUE(total.negrita);
    EXPECT_EQ(total.alineacion, Qt::AlignRight);
    EXPECT_NEAR(total.celda.left(), izq + cm(12), TOLERANCIA);
    EXPECT_NEAR(total.celda.height(), 14 * 1.2 + 20, TOLERANCIA);
    const pdf::Elemento& cierre = unico(m, "Gracias por su compra — La Esquina");
    EXPECT_EQ(cierre.puntos, 9);
    EXPECT_EQ(cierre.color, QColor("#808080"));
    EXPECT_NEAR(cierre.caja.top() - total.celda.bottom(), 24, TOLERANCIA);
    // The total box is one 1.5 pt blue frame, with no line between its cells.
    int marco = 0;
    for (const pdf::Elemento* l : de_tipo(m, pdf::TipoElemento::Linea))
        if (l->puntos == 1.5) {
            ++marco;
            EXPECT_EQ(l->color, QColor("#1f4fd8"));
            EXPECT_GE(l->caja.top(), total.celda.top() - TOLERANCIA);
            EXPECT_FALSE(std::abs(l->caja.left() - (izq + cm(12))) < TOLERANCIA && l->caja.width() == 0);
        }
    EXPECT_EQ(marco, 4);
}

TEST_F(PruebaDocumentos, FacturaColumnasYBloqueDelCliente) {
    const pdf::Maquetacion m = maquetar(
        preparar_factura("F001-00000001", "Andes SpA", "20123456789", "Moneda 975", lineas(2), 4500));
    const double izq = cm(2);
    const pdf::Elemento& titulo = unico(m, "FACTURA DE VENTA");
    EXPECT_NEAR(titulo.celda.width(), cm(17), TOLERANCIA);
    EXPECT_NEAR(titulo.celda.height(), cm(1.2), TOLERANCIA);
    EXPECT_NEAR(titulo.celda.left(), izq, TOLERANCIA);
    const std::vector<std::pair<QString, double>> columnas = {
        {"Producto", 0}, {"Cant.", 8}, {"Precio", 10}, {"Subtotal", 13.5}};
    for (const auto& [texto, x] : columnas) {
        const pdf::Elemento& e = unico(m, texto);
        EXPECT_NEAR(e.celda.left(), izq + cm(x), TOLERANCIA) << texto.toStdString();
        EXPECT_TRUE(e.negrita);
    }
    EXPECT_EQ(unico(m, "$ 3.000").alineacion, Qt::AlignRight);
    EXPECT_EQ(unico(m, "2").alineacion, Qt::AlignHCenter);
    EXPECT_NEAR(unico(m, "Factura Nº:").celda.width(), cm(3), TOLERANCIA);
    EXPECT_NEAR(unico(m, "F001-00000001").celda.width(), cm(5), TOLERANCIA);
    const pdf::Elemento& encabezado = unico(m, "DATOS DEL CLIENTE");
    EXPECT_EQ(encabezado.color, QColor("#1F4FD8"));
    const pdf::Elemento& razon = unico(m, "Razón Social:");
    EXPECT_NEAR(razon.celda.width(), cm(4), TOLERANCIA);
    EXPECT_NEAR(razon.celda.top() - encabezado.caja.bottom(), pdf::estilo_subtitulo().espacio_despues + 6,
                TOLERANCIA);
    EXPECT_NEAR(unico(m, "20123456789").celda.top(), unico(m, "RUC:").celda.top(), TOLERANCIA);
    EXPECT_GT(unico(m, "Moneda 975").celda.top(), unico(m, "20123456789").celda.top());
    const pdf::Elemento& total = unico(m, "TOTAL A PAGAR");
    EXPECT_EQ(total.color, QColor(Qt::white));
    EXPECT_EQ(total.puntos, 12);
    EXPECT_NEAR(unico(m, "$ 4.500").celda.width(), cm(5), TOLERANCIA);
    EXPECT_NEAR(unico(m, "Gracias por su compra — La Esquina").caja.top() - total.celda.bottom(), 20,
                TOLERANCIA);
}

TEST_F(PruebaDocumentos, BoletaFilaClienteSoloConNombreNoEnBlanco) {
    const std::vector<std::pair<QString, bool>> casos = {{"", false}, {"   ", false}, {"  Ana Pérez ", true}};
    for (const auto& [cliente, con_fila] : casos) {
        const pdf::Maquetacion m = maquetar(preparar_boleta("B001-00000001", cliente, lineas(1), 1500));
        EXPECT_EQ(m.buscar_texto("Cliente:").size(), con_fila ? 1u : 0u) << cliente.toStdString();
        if (con_fila) {
            EXPECT_EQ(unico(m, "Ana Pérez").fila, 1);
            EXPECT_GT(unico(m, "Cliente:").celda.top(), unico(m, "Boleta Nº:").celda.top());
        }
    }
}

TEST_F(PruebaDocumentos, VentasLargasSiguenEnOtrasPaginasSinRepetirEncabezado) {
    for (bool factura : {false, true}) {
        const DocumentoPreparado d =
            factura ? preparar_factura("F001-00000001", "Andes", "20123456789", "Moneda", lineas(90), 1)
                    : preparar_boleta("B001-00000001", "", lineas(90), 1);
        const pdf::Maquetacion m = maquetar(d);
        ASSERT_GE(m.paginas.size(), 2u);
        EXPECT_EQ(m.buscar_texto("Producto").size(), 1u);
        EXPECT_EQ(m.buscar_texto("Producto 1").front().first, 0);
        const auto ultima = m.buscar_texto("Producto 90");
        ASSERT_EQ(ultima.size(), 1u);
        EXPECT_GE(ultima.front().first, 1);
        // The continued part starts at the top margin, and nothing leaves the frame.
        const pdf::Elemento& primera_continuada =
            *std::find_if(m.paginas[1].elementos.begin(), m.paginas[1].elementos.end(),
                          [](const pdf::Elemento& e) { return e.tipo == pdf::TipoElemento::Texto; });
        EXPECT_NEAR(primera_continuada.celda.top(), d.formato.margen, TOLERANCIA);
        for (const auto& pagina : m.paginas)
            for (const auto& e : pagina.elementos) {
                EXPECT_GE(e.caja.top(), d.formato.margen - TOLERANCIA);
                EXPECT_LE(e.caja.bottom(), d.formato.alto - d.formato.margen + TOLERANCIA);
            }
        EXPECT_EQ(m.buscar_texto("TOTAL A PAGAR").front().first, static_cast<int>(m.paginas.size()) - 1);
    }
}

TEST_F(PruebaDocumentos, TextosDelNegocioTalCualYNombresLargosEnSuCelda) {
    configurar("A&B <b>Tienda</b>", "", "");
    LineasDocumento l{
        {QString("Café de grano tostado medio, origen Colombia, bolsa de un kilogramo"), 1, 10, 10}};
    const pdf::Maquetacion m = maquetar(preparar_boleta("B001-00000001", "", l, 10));
    EXPECT_TRUE(unico(m, "A&B <b>Tienda</b>").negrita);
    EXPECT_EQ(unico(m, "Tel: 555").fila, 0);
    unico(m, "Gracias por su compra — A&B <b>Tienda</b>");
    // Unknown country: "S/" with two decimals.
    EXPECT_EQ(m.buscar_texto("S/ 10.00").size(), 3u);
    // A name wider than its column wraps inside the cell, and the row grows to hold it.
    QStringList trozos;
    double alto_celda = 0;
    for (const auto& e : m.paginas[0].elementos)
        if (e.tipo == pdf::TipoElemento::Texto && e.columna == 0 && e.fila == 1) {
            trozos << e.texto;
            EXPECT_LE(pdf::ancho_texto(e.texto, e.puntos, e.negrita), e.celda.width() - 12 + TOLERANCIA);
            EXPECT_EQ(e.puntos, 10);
            EXPECT_LE(e.caja.bottom(), e.celda.bottom() + TOLERANCIA);
            alto_celda = e.celda.height();
        }
    EXPECT_GE(trozos.size(), 2);
    EXPECT_EQ(trozos.join(' '), l[0].producto);
    EXPECT_NEAR(alto_celda, trozos.size() * 12 + 6, TOLERANCIA);
    // A single word wider than the cell is broken between characters.
    const QString palabra(60, QChar('W'));
    const pdf::Maquetacion larga = maquetar(preparar_boleta("B001-00000001", "", {{palabra, 1, 1, 1}}, 1));
    QString unida;
    for (const auto& e : larga.paginas[0].elementos)
        if (e.tipo == pdf::TipoElemento::Texto && e.columna == 0 && e.fila == 1) unida += e.texto;
    EXPECT_EQ(unida, palabra);
}

TEST_F(PruebaDocumentos, LogoDeTresCentimetrosSoloSiSuArchivoExiste) {
    QImage logo(50, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(ruta("logo.png")));
    configurar("La Esquina", "Chile", "  " + ruta("logo.png") + " ");
    // Copies: the laid-out document they come from ends with each call.
    auto imagenes = [&] {
        const pdf::Maquetacion m = maquetar(preparar_boleta("B001-00000001", "", lineas(1), 1));
        std::vector<pdf::Elemento> r;
        for (const pdf::Elemento* e : de_tipo(m, pdf::TipoElemento::Imagen)) r.push_back(*e);
        return r;
    };
    const auto con_logo = imagenes();
    ASSERT_EQ(con_logo.size(), 1u);
    EXPECT_NEAR(con_logo[0].caja.width(), cm(3), TOLERANCIA);
    EXPECT_NEAR(con_logo[0].caja.height(), cm(3), TOLERANCIA);
    EXPECT_NEAR(con_logo[0].celda.width(), cm(4), TOLERANCIA);
    EXPECT_EQ(con_logo[0].imagen.pixelColor(0, 0), QColor(Qt::red));
    // A logo replaced under the same name shows in the next document.
    QImage otro(40, 40, QImage::Format_RGB32);
    otro.fill(Qt::blue);
    ASSERT_TRUE(otro.save(ruta("logo.png")));
    const auto reemplazado = imagenes();
    ASSERT_EQ(reemplazado.size(), 1u);
    EXPECT_EQ(reemplazado[0].imagen.size(), QSize(40, 40));
    EXPECT_EQ(reemplazado[0].imagen.pixelColor(0, 0), QColor(Qt::blue));
    QFile::remove(ruta("logo.png"));
    EXPECT_TRUE(imagenes().empty());
    // A logo file that is not an image is a failure of the writer.
    QFile roto(ruta("logo.png"));
    ASSERT_TRUE(roto.open(QIODevice::WriteOnly));
    roto.write("no es una imagen");
    roto.close();
    EXPECT_THROW(generar_boleta_pdf("B001-00000001", "", lineas(1), 1), std::runtime_error);
}

TEST_F(PruebaDocumentos, EscritoresCreanSuCarpetaYReemplazanArchivoAnterior) {
    const QString boleta = generar_boleta_pdf("B001-00000001", "Ana", lineas(3), 9000);
    EXPECT_EQ(boleta, ruta("boletas/boleta_B001-00000001.pdf"));
    const QString factura =
        generar_factura_pdf("F001-00000001", "Andes", "20123456789", "Moneda", lineas(1), 1500);
    EXPECT_EQ(factura, ruta("facturas/factura_F001-00000001.pdf"));
    QFile archivo(boleta);
    ASSERT_TRUE(archivo.open(QIODevice::ReadOnly));
    const QByteArray primero = archivo.readAll();
    archivo.close();
    EXPECT_TRUE(primero.startsWith("%PDF"));
    EXPECT_TRUE(primero.trimmed().endsWith("%%EOF"));
    generar_boleta_pdf("B001-00000001", "Ana", lineas(60), 90000);
    ASSERT_TRUE(archivo.open(QIODevice::ReadOnly));
    EXPECT_GT(archivo.size(), primero.size());
    // No temporary file is left beside the document.
    EXPECT_EQ(QDir(ruta("boletas")).entryList(QDir::Files), QStringList({"boleta_B001-00000001.pdf"}));
}

// Widths summed from cached advances must be the very widths Qt's shaping gives, or lines would
// break elsewhere than they used to.
TEST(AnchoTexto, IgualAlAnchoDelTextoFormado) {
    const QStringList textos = {"Café de grano tostado",
                                "office affine ffi fl",
                                "S/ 1,500.50",
                                "$ 12.345",
                                "Boleta Nº:",
                                "Gracias por su compra — A&B <b>",
                                "ÁÉÍÓÚ ñÑ ü ¿¡ «»",
                                "WAVE To Yo",
                                "e\u0301 acento combinado",
                                "Ελληνικά Привет",
                                "🍎 manzana"};
    for (bool negrita : {false, true}) {
        QFont fuente = pdf::fuente_pdf(10, negrita);
        fuente.setPixelSize(1000);
        const QFontMetricsF metricas(fuente);
        for (const QString& texto : textos)
            EXPECT_EQ(pdf::ancho_texto(texto, 12, negrita), metricas.horizontalAdvance(texto) * 12 / 1000)
                << texto.toStdString() << (negrita ? " bold" : "");
    }
}

// A name far longer than a page: where it goes, and how it is cut.
struct NombreLargo {
    const char* nombre;
    bool factura;
    bool en_cliente;
    enum Forma { Palabras, SinEspacios, Grafemas } forma;
};

void PrintTo(const NombreLargo& c, std::ostream* os) { *os << c.nombre; }

// About 12,000 characters (several pages of the product column), ending in a word to look for.
QString texto_largo(NombreLargo::Forma forma) {
    QString texto;
    while (texto.size() < 12'000) {
        switch (forma) {
            case NombreLargo::Palabras:
                texto += QStringLiteral("café orgánico premium ");
                break;
            case NombreLargo::SinEspacios:
                texto += QStringLiteral("CaféOrgánicoPremium");
                break;
            case NombreLargo::Grafemas:
                texto += QString::fromUtf8("🍎manzana\u0065\u0301\u0301 ");
                texto.chop(1);
                break;
        }
    }
    return texto + QStringLiteral("ULTIMAPALABRA");
}

class NombresLargos : public PruebaDocumentos, public ::testing::WithParamInterface<NombreLargo> {};

TEST_P(NombresLargos, SiguenEnLasPaginasSiguientesDentroDelMarco) {
    const NombreLargo& caso = GetParam();
    const QString nombre = texto_largo(caso.forma);
    LineasDocumento l = lineas(2);
    if (!caso.en_cliente) l[1].producto = nombre;
    const QString cliente = caso.en_cliente ? nombre : QStringLiteral("Ana");
    const DocumentoPreparado d =
        caso.factura ? preparar_factura("F001-00000001", cliente, "20123456789", "Moneda 975", l, 1)
                     : preparar_boleta("B001-00000001", cliente, l, 1);
    const pdf::Maquetacion m = maquetar(d);
    ASSERT_GE(m.paginas.size(), 3u);
    // The block and cell that hold the name.
    const int bloque = caso.en_cliente ? (caso.factura ? 8 : 4) : (caso.factura ? 10 : 6);
    const int fila = caso.en_cliente ? (caso.factura ? 0 : 1) : 2;
    const int columna = caso.en_cliente ? 1 : 0;
    const double arriba = d.formato.margen, abajo = d.formato.alto - d.formato.margen;
    QStringList trozos;
    std::set<int> paginas;
    for (int p = 0; p < static_cast<int>(m.paginas.size()); ++p) {
        bool primero_de_pagina = true;
        for (const pdf::Elemento& e : m.paginas[p].elementos) {
            // Nothing is cut off at the bottom of a page, nor runs out of its cell.
            EXPECT_GE(e.caja.top(), arriba - TOLERANCIA);
            EXPECT_LE(e.caja.bottom(), abajo + TOLERANCIA);
            if (e.tipo != pdf::TipoElemento::Texto || e.bloque != bloque || e.fila != fila ||
                e.columna != columna)
                continue;
            EXPECT_LE(pdf::ancho_texto(e.texto, e.puntos, e.negrita), e.caja.width() + 0.5)
                << e.texto.toStdString();
            EXPECT_LE(e.caja.bottom(), e.celda.bottom() + TOLERANCIA);
            if (primero_de_pagina && p > 0) {
                EXPECT_NEAR(e.celda.top(), arriba, TOLERANCIA) << "page " << p;
            }
            primero_de_pagina = false;
            // A line never starts inside a character made of several code units.
            ASSERT_FALSE(e.texto.isEmpty());
            EXPECT_FALSE(e.texto.front().isLowSurrogate() || e.texto.front().isMark())
                << e.texto.toStdString();
            trozos << e.texto;
            paginas.insert(p);
        }
    }
    EXPECT_GE(paginas.size(), 3u);
    EXPECT_EQ(trozos.join(caso.forma == NombreLargo::Palabras ? " " : ""), nombre);
    // The rest of the document follows the name, on the last page.
    EXPECT_EQ(m.buscar_texto("TOTAL A PAGAR").front().first, static_cast<int>(m.paginas.size()) - 1);
    if (!caso.en_cliente) {
        EXPECT_EQ(unico(m, "Producto 1").fila, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, NombresLargos,
    ::testing::Values(NombreLargo{"boleta_producto_palabras", false, false, NombreLargo::Palabras},
                      NombreLargo{"boleta_producto_sin_espacios", false, false, NombreLargo::SinEspacios},
                      NombreLargo{"boleta_producto_emoji_y_acentos", false, false, NombreLargo::Grafemas},
                      NombreLargo{"boleta_cliente_sin_espacios", false, true, NombreLargo::SinEspacios},
                      NombreLargo{"factura_producto_palabras", true, false, NombreLargo::Palabras},
                      NombreLargo{"factura_cliente_palabras", true, true, NombreLargo::Palabras}),
    [](const ::testing::TestParamInfo<NombreLargo>& info) { return std::string(info.param.nombre); });

// The written file has the pages the layout made, and the end of the name on its last ones.
TEST_F(PruebaDocumentos, NombreLargoSeImprimeHastaSuFinEnElArchivo) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) GTEST_SKIP() << "pdftotext is not installed";
    LineasDocumento l = lineas(1);
    l[0].producto = texto_largo(NombreLargo::Palabras);
    const size_t paginas = maquetar(preparar_boleta("B001-00000001", "", l, 1)).paginas.size();
    ASSERT_GE(paginas, 3u);
    const QString archivo = generar_boleta_pdf("B001-00000001", "", l, 1);
    QProcess proceso;
    proceso.start(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"),
                              QString::number(paginas - 1), archivo, QStringLiteral("-")});
    ASSERT_TRUE(proceso.waitForFinished(60'000));
    const QString texto = QString::fromUtf8(proceso.readAllStandardOutput());
    EXPECT_TRUE(texto.contains(QStringLiteral("ULTIMAPALABRA")));
    EXPECT_TRUE(texto.contains(QStringLiteral("TOTAL A PAGAR")));
    // Pages are separated by form feeds.
    EXPECT_EQ(static_cast<size_t>(texto.count(QChar('\f'))), 2u);
}

// Output of a command-line tool of poppler or qpdf; nullopt when the tool is not installed.
std::optional<QString> salida_de(const QString& programa, const QStringList& argumentos,
                                 int* estado = nullptr) {
    const QString ejecutable = QStandardPaths::findExecutable(programa);
    if (ejecutable.isEmpty()) return std::nullopt;
    QProcess proceso;
    proceso.start(ejecutable, argumentos);
    if (!proceso.waitForFinished(60'000)) return QString();
    if (estado) *estado = proceso.exitCode();
    return QString::fromUtf8(proceso.readAllStandardOutput() + proceso.readAllStandardError());
}

// A document whose texts the standard fonts can show is written in them, not embedded; any other
// falls back to embedded fonts. Either way every text reads back as typed.
struct FuentesDocumento {
    const char* nombre;
    const char* producto;
    bool factura;
    bool con_logo;
    bool estandar;
};

void PrintTo(const FuentesDocumento& c, std::ostream* os) { *os << c.nombre; }

class FuentesDelArchivo : public PruebaDocumentos, public ::testing::WithParamInterface<FuentesDocumento> {};

TEST_P(FuentesDelArchivo, EstandarSinIncrustarOIncrustadasSiHaceFalta) {
    const FuentesDocumento& caso = GetParam();
    if (caso.con_logo) {
        QImage logo(600, 600, QImage::Format_ARGB32);
        logo.fill(QColor(255, 0, 0, 128));
        ASSERT_TRUE(logo.save(ruta("logo.png")));
        configurar("Almacén «Ñandú» — A&B", "Perú", ruta("logo.png"));
    }
    LineasDocumento l = lineas(2);
    l[0].producto = QString::fromUtf8(caso.producto);
    const QString archivo = caso.factura ? generar_factura_pdf("F001-00000007", "Comercial Peñalolén",
                                                               "20123456789", "Ñuñoa 1", l, 3)
                                         : generar_boleta_pdf("B001-00000007", "José Müller", l, 3);
    const auto fuentes = salida_de("pdffonts", {archivo});
    if (!fuentes) GTEST_SKIP() << "poppler-utils is not installed";
    // One line per font after the two heading lines: name, type, encoding, emb, sub, uni, object.
    QStringList lineas_fuentes = fuentes->split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(lineas_fuentes.isEmpty()) << fuentes->toStdString();
    std::set<QString> nombres;
    for (const QString& linea : lineas_fuentes) {
        const QStringList campos = linea.simplified().split(' ');
        ASSERT_GE(campos.size(), 7) << linea.toStdString();
        nombres.insert(campos[0]);
        const QString incrustada = campos[campos.size() - 5];
        EXPECT_EQ(incrustada, caso.estandar ? "no" : "yes") << linea.toStdString();
        if (caso.estandar) {
            EXPECT_TRUE(linea.contains("Type 1") && linea.contains("WinAnsi")) << linea.toStdString();
        }
    }
    if (caso.estandar) {
        EXPECT_EQ(nombres, (std::set<QString>{"Helvetica", "Helvetica-Bold"}));
    }
    const auto texto = salida_de("pdftotext", {"-enc", "UTF-8", archivo, "-"});
    ASSERT_TRUE(texto);
    for (const QString& esperado :
         {QString::fromUtf8(caso.producto),
          QStringLiteral("Gracias por su compra — ") +
              (caso.con_logo ? "Almacén «Ñandú» — A&B" : "La Esquina"),
          caso.factura ? QStringLiteral("Comercial Peñalolén") : QStringLiteral("José Müller")})
        if (caso.estandar) {
            EXPECT_TRUE(texto->contains(esperado)) << esperado.toStdString() << "\n" << texto->toStdString();
        } else {
            // Text in several fonts comes out in pieces, and the colour emoji font gives no text back:
            // each word of letters is looked for.
            for (const QString& palabra : esperado.split(' '))
                if (std::all_of(palabra.begin(), palabra.end(), [](QChar c) { return c.isLetter(); })) {
                    EXPECT_TRUE(texto->contains(palabra)) << palabra.toStdString() << "\n"
                                                          << texto->toStdString();
                }
        }
    if (caso.con_logo) {
        // The logo at its printed size, 3 cm at 300 dpi, once.
        const auto imagenes = salida_de("pdfimages", {"-list", archivo});
        ASSERT_TRUE(imagenes);
        const QStringList filas = imagenes->split('\n', Qt::SkipEmptyParts).mid(2);
        ASSERT_EQ(filas.size(), 1) << imagenes->toStdString();
        EXPECT_TRUE(filas[0].simplified().contains(" image 354 354 ")) << filas[0].toStdString();
    }
    int estado = -1;
    const auto revision = salida_de("qpdf", {"--check", archivo}, &estado);
    if (revision) {
        EXPECT_EQ(estado, 0) << revision->toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Casos, FuentesDelArchivo,
    ::testing::Values(FuentesDocumento{"boleta_espanol", "Café ñandú 10 € «oferta» – ½ kg", false, false,
                                       true},
                      FuentesDocumento{"factura_espanol_con_logo", "Pingüino Ÿ ™ … ‰", true, true, true},
                      FuentesDocumento{"boleta_emoji", "Manzana 🍎 roja", false, false, false},
                      FuentesDocumento{"factura_griego_con_logo", "Ελληνικά Ω", true, true, false}),
    [](const ::testing::TestParamInfo<FuentesDocumento>& info) { return std::string(info.param.nombre); });

TEST(FuentesEstandar, TextoEnWinAnsiSoloSiTodoCabe) {
    EXPECT_EQ(pdf::a_winansi(QStringLiteral("Añ€—ŸÀ ¡")), QByteArray("A\xF1\x80\x97\x9F\xC0 \xA1"));
    for (const QString& fuera :
         {QStringLiteral("a\u00ADb"), QStringLiteral("a\tb"), QStringLiteral("x\u0081"), QStringLiteral("Ω"),
          QStringLiteral("e\u0301"), QStringLiteral("🍎")}) {
        EXPECT_TRUE(pdf::a_winansi(fuera).isEmpty()) << fuera.toStdString();
        EXPECT_FALSE(pdf::cabe_en_fuentes_estandar(fuera)) << fuera.toStdString();
    }
    EXPECT_TRUE(pdf::cabe_en_fuentes_estandar(QString()));
}

// The layout measures with Helvetica's metric clone; the standard fonts must give every character
// they show the very same width, or centred and right-aligned texts would shift.
TEST(FuentesEstandar, AnchosDeLaMaquetacionSonLosDeLasFuentesEstandar) {
    for (bool negrita : {false, true})
        for (char16_t c = 0x20; c < 0x2200; ++c) {
            const QString texto(QChar{c});
            if (!pdf::cabe_en_fuentes_estandar(texto)) continue;
            EXPECT_NEAR(pdf::ancho_texto(texto, 1000, negrita), pdf::ancho_estandar(texto, 1000, negrita),
                        0.5)
                << "U+" << std::hex << static_cast<int>(c) << (negrita ? " bold" : "");
        }
}

// The logo is read and encoded once per version of its file, however close in time two versions are.
TEST_F(PruebaDocumentos, LogoSeReleeSoloCuandoCambiaSuArchivo) {
    auto escribir = [&](const QColor& color, const QDateTime& cuando) {
        QImage imagen(40, 40, QImage::Format_RGB32);
        imagen.fill(color);
        ASSERT_TRUE(imagen.save(ruta("logo.bmp")));  // same size in bytes whatever the colour
        QFile archivo(ruta("logo.bmp"));
        ASSERT_TRUE(archivo.open(QIODevice::ReadWrite));
        ASSERT_TRUE(archivo.setFileTime(cuando, QFileDevice::FileModificationTime));
    };
    const QDateTime segundo = QDateTime(QDate(2026, 3, 14), QTime(10, 30, 0, 100));
    escribir(Qt::red, segundo);
    const auto primero = logo_documento(ruta("logo.bmp"), cm(3), cm(3));
    EXPECT_EQ(logo_documento(ruta("logo.bmp"), cm(3), cm(3)), primero);
    EXPECT_EQ(primero->imagen.pixelColor(0, 0), QColor(Qt::red));
    // A small logo is not enlarged.
    ASSERT_TRUE(primero->codificada);
    EXPECT_EQ(primero->codificada->imagen.size(), QSize(40, 40));
    escribir(Qt::blue, segundo.addMSecs(400));
    const auto segundo_logo = logo_documento(ruta("logo.bmp"), cm(3), cm(3));
    EXPECT_NE(segundo_logo, primero);
    EXPECT_EQ(segundo_logo->imagen.pixelColor(0, 0), QColor(Qt::blue));
    // The logo is laid on white: a half-transparent black comes out mid grey. One flat colour
    // compresses far better losslessly than as JPEG.
    QImage transparente(600, 600, QImage::Format_ARGB32);
    transparente.fill(QColor(0, 0, 0, 128));
    ASSERT_TRUE(transparente.save(ruta("logo.png")));
    const auto grande = logo_documento(ruta("logo.png"), cm(3), cm(3));
    ASSERT_TRUE(grande->codificada);
    EXPECT_TRUE(grande->codificada->jpeg.isEmpty()) << grande->codificada->jpeg.size();
    ASSERT_FALSE(grande->codificada->flate.isEmpty());
    EXPECT_EQ(grande->codificada->imagen.size(), QSize(354, 354));
    EXPECT_NEAR(grande->codificada->imagen.pixelColor(177, 177).red(), 127, 1);
}

// A flat-colour logo (a disc with a letter, on transparency) against a photograph-like one.
QImage logo_de_prueba(bool foto) {
    QImage logo(600, 600, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter pintor(&logo);
    if (foto) {
        // Smooth shading with grain, as a photograph has.
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 600; ++x) {
                const int grano = static_cast<int>((x * 7919u + y * 104729u) * 2654435761u >> 28);
                logo.setPixelColor(x, y, QColor((x / 3 + grano) % 256, (y / 3 + grano) % 256, 150 + grano));
            }
    } else {
        pintor.setRenderHint(QPainter::Antialiasing);
        pintor.setPen(Qt::NoPen);
        pintor.setBrush(QColor(QStringLiteral("#1565c0")));
        pintor.drawEllipse(0, 0, 600, 600);
        // A white block letter of straight strokes, not a font's glyph: the same picture on every
        // platform (a font's glyph, and so the size, differs where the font does).
        pintor.setBrush(Qt::white);
        pintor.drawRect(180, 150, 240, 70);
        pintor.drawRect(265, 150, 70, 240);
    }
    return logo;
}

// Each logo is encoded both ways once and the smaller is kept; the printed picture is the logo
// on the white page either way.
TEST_F(PruebaDocumentos, LogoPlanoSinPerdidaYFotoEnJpeg) {
    ASSERT_TRUE(logo_de_prueba(true).save(ruta("foto.png")));
    ASSERT_TRUE(logo_de_prueba(false).save(ruta("plano.png")));
    const auto foto = logo_documento(ruta("foto.png"), cm(3), cm(3));
    EXPECT_FALSE(foto->codificada->jpeg.isEmpty());
    EXPECT_TRUE(foto->codificada->flate.isEmpty());
    const auto plano = logo_documento(ruta("plano.png"), cm(3), cm(3));
    EXPECT_TRUE(plano->codificada->jpeg.isEmpty());
    ASSERT_FALSE(plano->codificada->flate.isEmpty());

    configurar("La Esquina", "Perú", ruta("plano.png"));
    const QString archivo = generar_boleta_pdf("B001-00000009", "Ana", lineas(20), 9);
    // The receipt's size goal with a logo.
    EXPECT_LE(QFileInfo(archivo).size(), 12 * 1024);
    int estado = -1;
    const auto revision = salida_de("qpdf", {"--check", archivo}, &estado);
    if (revision) {
        EXPECT_EQ(estado, 0) << revision->toStdString();
    }
    // Read back as a viewer shows it: blue inside the disc, white paper around it, the white letter.
    if (!salida_de("pdftoppm", {"-v"})) GTEST_SKIP() << "poppler-utils is not installed";
    ASSERT_TRUE(salida_de("pdftoppm", {"-r", "150", "-png", "-f", "1", "-l", "1", archivo, ruta("pagina")}));
    const QImage pagina(ruta("pagina-1.png"));
    ASSERT_FALSE(pagina.isNull());
    // The logo's box: 3 cm square from the margin (2 cm), under the title band; found by its colour.
    QRect caja;
    for (int y = 0; y < pagina.height() / 3; ++y)
        for (int x = 0; x < pagina.width() / 2; ++x)
            if (pagina.pixelColor(x, y) == QColor(QStringLiteral("#1565c0"))) caja |= QRect(x, y, 1, 1);
    ASSERT_FALSE(caja.isEmpty());
    EXPECT_NEAR(caja.width(), 3 / 2.54 * 150, 4);
    EXPECT_NEAR(caja.height(), 3 / 2.54 * 150, 4);
    EXPECT_EQ(pagina.pixelColor(caja.topLeft() + QPoint(2, 2)), QColor(Qt::white));
    const QColor centro = pagina.pixelColor(caja.center() + QPoint(0, caja.height() / 4));
    EXPECT_EQ(centro, QColor(QStringLiteral("#1565c0")));
}

// Documents may be written from worker threads at once, sharing the logo.
TEST_F(PruebaDocumentos, DocumentosDesdeVariosHilos) {
    QImage logo(300, 300, QImage::Format_ARGB32);
    logo.fill(QColor(0, 128, 0, 200));
    ASSERT_TRUE(logo.save(ruta("logo.png")));
    configurar("La Esquina", "Chile", ruta("logo.png"));
    std::vector<std::thread> hilos;
    std::atomic<int> fallos = 0;
    for (int h = 0; h < 4; ++h)
        hilos.emplace_back([&, h] {
            for (int i = 0; i < 5; ++i) {
                try {
                    const QString numero = QStringLiteral("B%1-%2").arg(h).arg(i, 8, 10, QChar('0'));
                    if (i % 2)
                        generar_factura_pdf(numero, "Andes", "20123456789", "Moneda", lineas(20), 1);
                    else
                        generar_boleta_pdf(numero, "Ana", lineas(20), 1);
                } catch (const std::exception&) {
                    ++fallos;
                }
            }
        });
    for (std::thread& h : hilos) h.join();
    EXPECT_EQ(fallos, 0);
    EXPECT_EQ(QDir(ruta("boletas")).entryList(QDir::Files).size() +
                  QDir(ruta("facturas")).entryList(QDir::Files).size(),
              20);
    for (const QString& carpeta : {QStringLiteral("boletas"), QStringLiteral("facturas")})
        for (const QString& nombre : QDir(ruta(carpeta)).entryList(QDir::Files)) {
            QFile archivo(ruta(carpeta + "/" + nombre));
            ASSERT_TRUE(archivo.open(QIODevice::ReadOnly));
            const QByteArray bytes = archivo.readAll();
            EXPECT_TRUE(bytes.startsWith("%PDF") && bytes.trimmed().endsWith("%%EOF"))
                << nombre.toStdString();
        }
}

}  // namespace

// ---- the logo on a server ----
// Till A chooses and saves the logo; till B works in another folder, with no such file on its
// disk, and prints it all the same on a server (ventas.db keeps only the path, as before).
class LogoEntreCajas : public PruebaMotor {
protected:
    void SetUp() override {
        PruebaMotor::SetUp();
        asegurar_columnas_configuracion();
    }
    QString guardar(const QString& logo) {
        ConfiguracionNegocio datos;
        datos.nombre_negocio = "La Esquina";
        datos.ruc = "76543210";
        datos.direccion = "Av. 1";
        datos.telefono = "555";
        datos.pais = "Perú";
        datos.logo = logo;
        Conexion db = conectar();
        return guardar_datos_negocio(db, datos);
    }
    // The logo images of a receipt written by till B, as (width, height, colour at the centre).
    // With ventas.db there is one till: its own folder, whose file is gone.
    std::vector<std::pair<QSize, QColor>> imagenes_en_caja_b(const QString& numero) {
        return imagenes_en(motor() == Motor::PostgreSQL ? caja_b.path() : QDir::currentPath(), numero);
    }
    // The same for a receipt written by the till working in `carpeta`.
    std::vector<std::pair<QSize, QColor>> imagenes_en(const QString& carpeta, const QString& numero) {
        const QString antes = QDir::currentPath();
        const QDir carpeta_b(carpeta);
        EXPECT_TRUE(QDir::setCurrent(carpeta_b.path()));
        const QString archivo = generar_boleta_pdf(numero, "Ana", {{"Arroz", 1, 2, 2}}, 2);
        EXPECT_TRUE(QDir::setCurrent(antes));
        std::vector<std::pair<QSize, QColor>> encontradas;
        if (!salida_de("pdfimages", {"-v"})) return encontradas;
        EXPECT_TRUE(salida_de("pdfimages", {"-png", archivo, carpeta_b.filePath("img-" + numero)}));
        for (const QString& nombre : carpeta_b.entryList({"img-" + numero + "*.png"})) {
            const QImage imagen(carpeta_b.filePath(nombre));
            encontradas.emplace_back(imagen.size(),
                                     imagen.pixelColor(imagen.width() / 2, imagen.height() / 2));
        }
        return encontradas;
    }
    QTemporaryDir caja_b;
};

TEST_P(LogoEntreCajas, OtraCajaImprimeElLogoGuardado) {
    if (!salida_de("pdfimages", {"-v"})) GTEST_SKIP() << "poppler-utils is not installed";
    QDir().mkpath(ruta("logos"));
    const QString logo = ruta("logos/logo.png");
    auto pintar = [&](const QColor& color) {
        QImage imagen(600, 400, QImage::Format_ARGB32);
        imagen.fill(Qt::transparent);
        QPainter pintor(&imagen);
        pintor.fillRect(100, 50, 400, 300, color);
        pintor.end();
        ASSERT_TRUE(imagen.save(logo));
    };
    pintar(Qt::red);
    guardar(logo);
    // Till A's file is gone from every disk the test sees: only the store can carry the picture.
    ASSERT_TRUE(QFile::rename(logo, ruta("apartado.png")));
    const bool servidor = motor() == Motor::PostgreSQL;
    auto esperado = [&](const QColor& color) {
        return servidor ? std::vector<std::pair<QSize, QColor>>{{QSize(354, 354), color}}
                        : std::vector<std::pair<QSize, QColor>>{};
    };
    EXPECT_EQ(imagenes_en_caja_b("B001-00000001"), esperado(Qt::red));

    // A changed logo reaches the other till at its next document.
    pintar(Qt::green);
    guardar(logo);
    ASSERT_TRUE(QFile::remove(logo));
    EXPECT_EQ(imagenes_en_caja_b("B001-00000002"), esperado(Qt::green));

    // Saved again from a till without the file: the stored picture stays.
    guardar(logo);
    EXPECT_EQ(imagenes_en_caja_b("B001-00000003"), esperado(Qt::green));

    // No logo: none on the other till either.
    guardar(QString());
    EXPECT_TRUE(imagenes_en_caja_b("B001-00000004").empty());
    if (servidor) {
        EXPECT_EQ(entero(Sql("", "SELECT count(*) FROM logo_negocio")), 0);
    }
}

// However big the chosen file, the server keeps the picture at its printed size.
TEST_P(LogoEntreCajas, LogoGrandeSeGuardaATamanoImpreso) {
    if (motor() != Motor::PostgreSQL) GTEST_SKIP() << "ventas.db keeps only the path";
    QImage enorme(2000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < enorme.height(); ++y)
        for (int x = 0; x < enorme.width(); ++x)
            enorme.setPixel(x, y, (x * 2654435761u) ^ (y * 40503u));  // noise: no compression helps
    ASSERT_TRUE(enorme.save(ruta("enorme.png")));
    ASSERT_GT(QFileInfo(ruta("enorme.png")).size(), 5'000'000);
    guardar(ruta("enorme.png"));
    const long long bytes = entero(Sql("", "SELECT octet_length(imagen) FROM logo_negocio"));
    EXPECT_GT(bytes, 0);
    EXPECT_LT(bytes, 354LL * 354 * 4 + 4096);
    Conexion db = conectar();
    const auto guardado = logo_guardado(db);
    ASSERT_TRUE(guardado);
    const QImage leida = QImage::fromData(imagen_logo_guardado(db, guardado->huella), "png");
    EXPECT_EQ(leida.size(), QSize(354, 354));
    // A file that is not an image stores nothing, and the save still goes through.
    QFile roto(ruta("roto.png"));
    ASSERT_TRUE(roto.open(QIODevice::WriteOnly));
    roto.write("no soy una imagen");
    roto.close();
    guardar(ruta("roto.png"));
    EXPECT_EQ(texto(Sql("SELECT logo FROM configuracion WHERE id = 1")), ruta("roto.png"));
}

// A server database of the previous version gains the table at the next start of a till whose
// role may create it, by addition: what it held stays.
TEST_P(LogoEntreCajas, BaseAnteriorGanaLaTablaDelLogo) {
    if (motor() != Motor::PostgreSQL) GTEST_SKIP() << "the table is the server's alone";
    sql(Sql("", "DROP TABLE logo_negocio"));
    sql(Sql("", ("UPDATE version_esquema SET version = " + std::to_string(esquema::VERSION_ESQUEMA - 1)).c_str()));
    producto("Arroz", 2, 5);
    Conexion db = conectar();
    preparar_esquema_servidor(db);
    EXPECT_EQ(entero(Sql("", "SELECT count(*) FROM logo_negocio")), 0);
    EXPECT_EQ(entero(Sql("", "SELECT version FROM version_esquema")), esquema::VERSION_ESQUEMA);
    EXPECT_EQ(stocks(), std::vector<long long>{5});
    EXPECT_FALSE(logo_guardado(db));
}

// Without the table (its owner has not prepared the server again) the configuration is saved all
// the same, the user is told what to do, and each till prints the logo file it has.
TEST_P(LogoEntreCajas, SinLaTablaCadaCajaImprimeSuArchivo) {
    if (motor() != Motor::PostgreSQL) GTEST_SKIP() << "the table is the server's alone";
    if (!salida_de("pdfimages", {"-v"})) GTEST_SKIP() << "poppler-utils is not installed";
    sql(Sql("", "DROP TABLE logo_negocio"));
    QImage imagen(300, 300, QImage::Format_RGB32);
    imagen.fill(Qt::red);
    ASSERT_TRUE(imagen.save(ruta("logo.png")));
    EXPECT_EQ(guardar(ruta("logo.png")), texto_logo_no_compartido());
    EXPECT_EQ(texto(Sql("SELECT logo FROM configuracion WHERE id = 1")), ruta("logo.png"));
    Conexion db = conectar();
    EXPECT_FALSE(logo_guardado(db));
    EXPECT_EQ(imagenes_en(QDir::currentPath(), "B001-00000001"),
              (std::vector<std::pair<QSize, QColor>>{{QSize(300, 300), QColor(Qt::red)}}));
    // Another till, without that file, has none to print.
    ASSERT_TRUE(QFile::remove(ruta("logo.png")));
    EXPECT_TRUE(imagenes_en_caja_b("B001-00000002").empty());
    // Without the table there is no picture to remove.
    EXPECT_EQ(guardar(QString()), QString());
}

INSTANCIAR_EN_LOS_DOS_MOTORES(LogoEntreCajas);
