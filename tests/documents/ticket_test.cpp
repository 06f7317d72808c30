// Tickets for 80 and 58 mm rolls, checked on their laid-out boxes and on the files they write; and the
// tax on the A4 invoice.
#include "documents/ticket.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>
#include <optional>

#include "apoyo/apoyo.h"
#include "documents/facturas.h"
#include "documents/pdf_estandar.h"
#include "store/almacen.h"
#include "store/configuracion.h"
#include "store/database.h"
#include "store/impuestos.h"
#include "store/numeros.h"

// Found by argument lookup: beside the type's own namespace.
void PrintTo(AnchoPapel papel, std::ostream* os) { *os << (papel == AnchoPapel::Mm58 ? "58mm" : "80mm"); }

namespace {

constexpr double TOLERANCIA = 0.01;

// Output of a poppler tool; nullopt when it is not installed.
std::optional<QString> salida_de(const QString& programa, const QStringList& argumentos) {
    const QString ejecutable = QStandardPaths::findExecutable(programa);
    if (ejecutable.isEmpty()) return std::nullopt;
    QProcess proceso;
    proceso.start(ejecutable, argumentos);
    if (!proceso.waitForFinished(60'000)) return QString();
    return QString::fromUtf8(proceso.readAllStandardOutput() + proceso.readAllStandardError());
}

QByteArray bytes_de(const QString& archivo) {
    QFile f(archivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Width and height of the first page in points, as pdfinfo reads them.
std::optional<QSizeF> tamano_pagina(const QString& archivo) {
    const auto info = salida_de(QStringLiteral("pdfinfo"), {archivo});
    if (!info) return std::nullopt;
    const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts")).match(*info);
    if (!m.hasMatch()) return QSizeF();
    return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

DatosNegocio negocio_peru() {
    DatosNegocio n;
    n.config.nombre_negocio = QStringLiteral("Bodega Doña Rosa");
    n.config.ruc = QStringLiteral("20123456789");
    n.config.direccion = QStringLiteral("Jr. Puno 456, Arequipa");
    n.config.telefono = QStringLiteral("054 222 333");
    n.config.pais = QStringLiteral("Perú");
    n.formato = obtener_formato_moneda(n.config.pais);
    return n;
}

const QString NOMBRE_LARGO = QStringLiteral(
    "Café de grano tostado medio, origen Chanchamayo, bolsa de un kilogramo con válvula desgasificadora");
// Wider than 72 mm on its own.
const QString PALABRA_LARGA =
    QStringLiteral("Supercalifragilisticoespialidosoextraordinariamentelargoyaunmaslargoquelarollodepapel");

DatosTicket venta_de(int lineas) {
    DatosTicket d;
    d.numero = QStringLiteral("B001-00000012");
    d.fecha = QStringLiteral("14/03/2026 10:30");
    d.cliente = QStringLiteral("María Quispe");
    for (int i = 1; i <= lineas; ++i)
        d.lineas.push_back({QStringLiteral("Producto %1").arg(i), i, 2.5, 2.5 * i});
    SumaImportes suma;
    for (const LineaDocumento& l : d.lineas) suma.sumar(l.subtotal);
    d.total = suma.valor();
    return d;
}

std::vector<const pdf::Elemento*> textos(const pdf::Maquetacion& m) {
    std::vector<const pdf::Elemento*> r;
    for (const pdf::Pagina& p : m.paginas)
        for (const pdf::Elemento& e : p.elementos)
            if (e.tipo == pdf::TipoElemento::Texto) r.push_back(&e);
    return r;
}

// The texts of one block, in order.
QStringList textos_del_bloque(const pdf::Maquetacion& m, int bloque) {
    QStringList r;
    for (const pdf::Elemento* e : textos(m))
        if (e->bloque == bloque) r << e->texto;
    return r;
}

// The block whose first text starts `inicio`.
int bloque_que_empieza(const pdf::Maquetacion& m, const QString& inicio) {
    for (const pdf::Elemento* e : textos(m))
        if (e->texto.startsWith(inicio)) return e->bloque;
    return -1;
}

std::string nombre_papel(const ::testing::TestParamInfo<AnchoPapel>& info) {
    return info.param == AnchoPapel::Mm58 ? "58mm" : "80mm";
}

class TicketEnPapel : public PruebaBase, public ::testing::WithParamInterface<AnchoPapel> {};

// The page is the paper's width and exactly as tall as what is on it; every text lies inside the
// printable band and is no wider than its box; laying the prepared page out again gives the same.
TEST_P(TicketEnPapel, PaginaDelAnchoDelPapelYAltaComoSuContenido) {
    const AnchoPapel papel = GetParam();
    DatosTicket d = venta_de(20);
    d.lineas[3].producto = NOMBRE_LARGO;
    d.lineas[7].producto = PALABRA_LARGA;
    d.pagos = {{QStringLiteral("Efectivo"), true, 40000, 50000, 10000, {}},
               {QStringLiteral("Tarjeta"), false, 12500, 12500, 0, QStringLiteral("000412")}};
    d.vuelto = 10000;
    d.impuesto = ImpuestoDocumento{QStringLiteral("IGV"), 18, 44492, 8008};
    const DocumentoPreparado doc = preparar_ticket(d, negocio_peru(), papel);

    const double mm = PUNTOS_POR_MM;
    EXPECT_NEAR(doc.formato.ancho, ancho_papel_mm(papel) * mm, TOLERANCIA);
    EXPECT_NEAR(doc.formato.ancho - 2 * doc.formato.margen, ancho_imprimible_mm(papel) * mm, TOLERANCIA);
    const pdf::Maquetacion m = pdf::maquetar(doc.bloques, doc.formato);
    ASSERT_EQ(m.paginas.size(), 1u);
    double abajo = 0;
    for (const pdf::Elemento& e : m.paginas[0].elementos)
        abajo = std::max({abajo, e.caja.bottom(), e.celda.isNull() ? 0.0 : e.celda.bottom()});
    EXPECT_NEAR(doc.formato.alto, abajo + doc.formato.margen, 1e-6);
    EXPECT_LT(doc.formato.alto, ALTO_MAXIMO_PAGINA);

    const double izquierda = doc.formato.margen, derecha = doc.formato.ancho - doc.formato.margen;
    for (const pdf::Elemento* e : textos(m)) {
        EXPECT_GE(e->caja.left(), izquierda - TOLERANCIA) << e->texto.toStdString();
        EXPECT_LE(e->caja.right(), derecha + TOLERANCIA) << e->texto.toStdString();
        EXPECT_LE(pdf::ancho_texto(e->texto, e->puntos, e->negrita), e->caja.width() + TOLERANCIA)
            << e->texto.toStdString();
        EXPECT_EQ(e->color, QColor(Qt::black)) << e->texto.toStdString();
    }
    // Images and rules too: a thermal head has nothing outside its band.
    for (const pdf::Elemento& e : m.paginas[0].elementos) {
        EXPECT_GE(e.caja.left(), izquierda - TOLERANCIA);
        EXPECT_LE(e.caja.right(), derecha + TOLERANCIA);
    }
}

// A long name goes on as many rows as it needs, every word whole and in order; a word wider than the
// roll is broken between letters, none lost. The amounts of that line follow its last row.
TEST_P(TicketEnPapel, NombreLargoPartidoSinCortarNada) {
    const AnchoPapel papel = GetParam();
    DatosTicket d = venta_de(3);
    d.lineas[0].producto = NOMBRE_LARGO;
    d.lineas[1].producto = PALABRA_LARGA;
    const DocumentoPreparado doc = preparar_ticket(d, negocio_peru(), papel);
    const pdf::Maquetacion m = pdf::maquetar(doc.bloques, doc.formato);

    const int bloque = bloque_que_empieza(m, QStringLiteral("Café"));
    const QStringList filas = textos_del_bloque(m, bloque);
    EXPECT_GE(filas.size(), 2) << filas.join('|').toStdString();
    EXPECT_EQ(filas.join(' '), NOMBRE_LARGO);
    const QStringList trozos = textos_del_bloque(m, bloque_que_empieza(m, QStringLiteral("Supercali")));
    EXPECT_GE(trozos.size(), 2);
    EXPECT_EQ(trozos.join(QString()), PALABRA_LARGA);

    // "1 × S/ 2.50" and the subtotal on one row below the name, the subtotal flush right.
    const auto cantidad = m.buscar_texto(QStringLiteral("1 × S/ 2.50"));
    ASSERT_EQ(cantidad.size(), 1u);
    EXPECT_EQ(cantidad[0].second->bloque, bloque + 1);
    const pdf::Elemento* ultima_fila = nullptr;
    for (const pdf::Elemento* e : textos(m))
        if (e->bloque == bloque) ultima_fila = e;
    ASSERT_TRUE(ultima_fila);
    EXPECT_GE(cantidad[0].second->caja.top(), ultima_fila->caja.bottom() - TOLERANCIA);
    for (const auto& [pagina, e] : m.buscar_texto(QStringLiteral("S/ 2.50"))) {
        if (e->bloque != bloque + 1) continue;
        EXPECT_EQ(e->alineacion & Qt::AlignRight, Qt::AlignRight);
        EXPECT_NEAR(e->caja.right(), doc.formato.ancho - doc.formato.margen, TOLERANCIA);
    }

    // In the file, in the standard fonts (not embedded), every word of the name comes back.
    const QString archivo = QDir::current().absoluteFilePath(QStringLiteral("ticket.pdf"));
    escribir_ticket(d, negocio_peru(), papel, archivo);
    const auto tamano = tamano_pagina(archivo);
    if (!tamano) GTEST_SKIP() << "poppler-utils is not installed";
    EXPECT_NEAR(tamano->width(), doc.formato.ancho, 0.01);
    EXPECT_NEAR(tamano->height(), doc.formato.alto, 0.01);
    const auto fuentes = salida_de(QStringLiteral("pdffonts"), {archivo});
    const QStringList lineas_fuentes = fuentes->split('\n', Qt::SkipEmptyParts).mid(2);
    EXPECT_EQ(lineas_fuentes.size(), 2) << fuentes->toStdString();
    for (const QString& linea : lineas_fuentes) {
        const QStringList campos = linea.simplified().split(' ');
        EXPECT_TRUE(campos[0] == "Helvetica" || campos[0] == "Helvetica-Bold") << linea.toStdString();
        EXPECT_EQ(campos.value(campos.size() - 5), "no") << linea.toStdString();
    }
    const auto texto = salida_de(QStringLiteral("pdftotext"), {"-enc", "UTF-8", archivo, "-"});
    for (const QString& palabra : NOMBRE_LARGO.split(' '))
        EXPECT_TRUE(texto->contains(palabra)) << palabra.toStdString() << "\n" << texto->toStdString();
    EXPECT_TRUE(texto->contains(QStringLiteral("TOTAL A PAGAR")));
}

INSTANTIATE_TEST_SUITE_P(Papeles, TicketEnPapel, ::testing::Values(AnchoPapel::Mm80, AnchoPapel::Mm58),
                         nombre_papel);

class TicketContenido : public PruebaBase {
protected:
    static pdf::Maquetacion maquetar(const DatosTicket& d, AnchoPapel papel = AnchoPapel::Mm80) {
        const DocumentoPreparado doc = preparar_ticket(d, negocio_peru(), papel);
        return pdf::maquetar(doc.bloques, doc.formato);
    }
    static bool hay(const pdf::Maquetacion& m, const QString& texto) {
        return !m.buscar_texto(texto).empty();
    }
    // The amount on the row of `etiqueta` (the cell to its right).
    static QString importe_de(const pdf::Maquetacion& m, const QString& etiqueta) {
        const auto hallados = m.buscar_texto(etiqueta);
        if (hallados.size() != 1) return QStringLiteral("(%1 veces)").arg(hallados.size());
        const pdf::Elemento* e = hallados[0].second;
        for (const pdf::Elemento* otro : textos(m))
            if (otro->bloque == e->bloque && otro->fila == e->fila && otro->columna == 1) return otro->texto;
        return QStringLiteral("(sin importe)");
    }
};

TEST_F(TicketContenido, ClasesDeDocumentoConSusDatos) {
    DatosTicket boleta = venta_de(2);
    boleta.cliente = QString();
    const pdf::Maquetacion b = maquetar(boleta);
    for (const QString& t :
         {QStringLiteral("BOLETA DE VENTA"), QStringLiteral("Nº B001-00000012"),
          QStringLiteral("Fecha: 14/03/2026 10:30"), QStringLiteral("Bodega Doña Rosa"),
          QStringLiteral("RUC: 20123456789"), QStringLiteral("Jr. Puno 456, Arequipa"),
          QStringLiteral("Tel: 054 222 333"), QStringLiteral("Gracias por su compra — Bodega Doña Rosa")})
        EXPECT_TRUE(hay(b, t)) << t.toStdString();
    EXPECT_EQ(importe_de(b, QStringLiteral("TOTAL A PAGAR")), QStringLiteral("S/ 7.50"));
    EXPECT_EQ(importe_de(b, QStringLiteral("2 × S/ 2.50")), QStringLiteral("S/ 5.00"));
    // No customer, no payments, no tax, no marks: none of their rows.
    for (const char* ausente : {"Cliente:", "Recibido", "Vuelto", "Base imponible", "COPIA", "ANULADO"})
        for (const pdf::Elemento* e : textos(b)) EXPECT_FALSE(e->texto.startsWith(ausente)) << ausente;

    DatosTicket factura = venta_de(1);
    factura.clase = ClaseDocumento::Factura;
    factura.numero = QStringLiteral("F001-00000003");
    factura.cliente = QStringLiteral("Comercial Andina SAC");
    factura.ruc = QStringLiteral("20456789012");
    factura.direccion = QStringLiteral("Av. Ejército 101");
    factura.copia = true;
    const pdf::Maquetacion f = maquetar(factura);
    for (const QString& t :
         {QStringLiteral("FACTURA DE VENTA"), QStringLiteral("Nº F001-00000003"),
          QStringLiteral("Razón Social: Comercial Andina SAC"), QStringLiteral("RUC: 20456789012"),
          QStringLiteral("Dirección: Av. Ejército 101"), QStringLiteral("COPIA")})
        EXPECT_TRUE(hay(f, t)) << t.toStdString();
    EXPECT_FALSE(hay(f, QStringLiteral("ANULADO")));

    DatosTicket nota = venta_de(1);
    nota.clase = ClaseDocumento::NotaCredito;
    nota.numero = QStringLiteral("BC01-00000001");
    nota.numero_referido = QStringLiteral("B001-00000012");
    nota.fecha_referida = QStringLiteral("10/03/2026 09:00");
    nota.motivo = QStringLiteral("Devolución por producto vencido");
    nota.anulado = true;
    const pdf::Maquetacion n = maquetar(nota);
    for (const QString& t :
         {QStringLiteral("NOTA DE CRÉDITO"), QStringLiteral("Nº BC01-00000001"),
          QStringLiteral("Cliente: María Quispe"), QStringLiteral("Documento que modifica: B001-00000012"),
          QStringLiteral("Fecha de emisión: 10/03/2026 09:00"),
          QStringLiteral("Motivo: Devolución por producto vencido"), QStringLiteral("ANULADO")})
        EXPECT_TRUE(hay(n, t)) << t.toStdString();
}

// Each method with what it paid, what the customer handed over in all and the change; amounts in
// the country's format (Chile: no decimals, points for thousands).
TEST_F(TicketContenido, PagosRecibidoYVueltoEnElFormatoDelPais) {
    DatosTicket d = venta_de(1);
    d.lineas = {{QStringLiteral("Arroz grado 1 bolsa 5 kg"), 2, 6990, 13980}};
    d.total = 13980;
    d.pagos = {{QStringLiteral("Efectivo"), true, 8980 * 100, 15000 * 100, 6020 * 100, {}},
               {QStringLiteral("Tarjeta"), false, 5000 * 100, 5000 * 100, 0, QStringLiteral("000412")}};
    d.vuelto = 6020 * 100;
    DatosNegocio chile = negocio_peru();
    chile.formato = obtener_formato_moneda(QStringLiteral("Chile"));
    const DocumentoPreparado doc = preparar_ticket(d, chile, AnchoPapel::Mm58);
    const pdf::Maquetacion m = pdf::maquetar(doc.bloques, doc.formato);
    EXPECT_EQ(importe_de(m, QStringLiteral("2 × $ 6.990")), QStringLiteral("$ 13.980"));
    EXPECT_EQ(importe_de(m, QStringLiteral("TOTAL A PAGAR")), QStringLiteral("$ 13.980"));
    EXPECT_EQ(importe_de(m, QStringLiteral("Efectivo")), QStringLiteral("$ 8.980"));
    EXPECT_EQ(importe_de(m, QStringLiteral("Tarjeta (ref. 000412)")), QStringLiteral("$ 5.000"));
    EXPECT_EQ(importe_de(m, QStringLiteral("Recibido")), QStringLiteral("$ 20.000"));
    EXPECT_EQ(importe_de(m, QStringLiteral("Vuelto")), QStringLiteral("$ 6.020"));
}

// A sale too long for one PDF page goes on to more pages of the roll's width, nothing lost.
TEST_F(TicketContenido, VentaMasLargaQueUnaPaginaSigueEnOtras) {
    const DatosTicket d = venta_de(1200);
    const DocumentoPreparado doc = preparar_ticket(d, negocio_peru(), AnchoPapel::Mm80);
    const pdf::Maquetacion m = pdf::maquetar(doc.bloques, doc.formato);
    EXPECT_GT(m.paginas.size(), 1u);
    EXPECT_EQ(doc.formato.alto, ALTO_MAXIMO_PAGINA);
    EXPECT_TRUE(hay(m, QStringLiteral("Producto 1200")));
    EXPECT_TRUE(hay(m, QStringLiteral("TOTAL A PAGAR")));
}

// Text the standard fonts cannot show is written with embedded fonts, on the same narrow page.
TEST_F(TicketContenido, OtrasEscriturasConFuentesIncrustadasEnElMismoPapel) {
    DatosTicket d = venta_de(2);
    d.lineas[0].producto = QStringLiteral("Ελληνικός καφές Ω");
    const QString archivo = QDir::current().absoluteFilePath(QStringLiteral("griego.pdf"));
    escribir_ticket(d, negocio_peru(), AnchoPapel::Mm58, archivo);
    EXPECT_TRUE(bytes_de(archivo).contains("/FontFile2"));
    const auto tamano = tamano_pagina(archivo);
    if (!tamano) GTEST_SKIP() << "poppler-utils is not installed";
    // Qt's PDF writer sizes its pages in whole points.
    EXPECT_NEAR(tamano->width(), 58 * PUNTOS_POR_MM, 1);
    const auto texto = salida_de(QStringLiteral("pdftotext"), {"-enc", "UTF-8", archivo, "-"});
    EXPECT_TRUE(texto->contains(QStringLiteral("Ελληνικός"))) << texto->toStdString();
}

// ---- the logo for a thermal head ----

struct CasoLogo {
    const char* nombre;
    QSize tamano;
    AnchoPapel papel;
    QSize esperado;  // in printer dots
};
void PrintTo(const CasoLogo& c, std::ostream* os) { *os << c.nombre; }

class LogoTicket : public PruebaBase, public ::testing::WithParamInterface<CasoLogo> {};

// Scaled to fit the printable width and 30 mm at 8 dots a millimetre, one bit a dot, rows of whole
// bytes; a mid grey comes out as a mix of dots (dithered, not cut at a threshold), transparency as white.
TEST_P(LogoTicket, EscaladoYTramadoABlancoYNegro) {
    const CasoLogo& c = GetParam();
    QImage imagen(c.tamano, QImage::Format_ARGB32);
    imagen.fill(QColor(128, 128, 128));
    // The right half transparent.
    for (int y = 0; y < imagen.height(); ++y)
        for (int x = imagen.width() / 2; x < imagen.width(); ++x) imagen.setPixelColor(x, y, Qt::transparent);
    const QImage logo = logo_ticket(imagen, c.papel);
    EXPECT_EQ(logo.format(), QImage::Format_Mono);
    EXPECT_EQ(logo.size(), c.esperado);
    EXPECT_EQ(logo.width() % 8, 0);
    long negros_izq = 0, negros_der = 0;
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x)
            if (qGray(logo.pixel(x, y)) < 128) ++(x < logo.width() / 2 - 2 ? negros_izq : negros_der);
    const double mitad = (logo.width() / 2 - 2) * static_cast<double>(logo.height());
    EXPECT_GT(negros_izq / mitad, 0.35);
    EXPECT_LT(negros_izq / mitad, 0.65);
    EXPECT_LT(negros_der, logo.height() * 4);  // the edge's anti-aliased column at most
}

INSTANTIATE_TEST_SUITE_P(
    Casos, LogoTicket,
    ::testing::Values(CasoLogo{"cuadrado_80mm", {600, 600}, AnchoPapel::Mm80, {240, 240}},
                      CasoLogo{"ancho_80mm", {1000, 100}, AnchoPapel::Mm80, {576, 58}},
                      CasoLogo{"ancho_58mm", {1000, 100}, AnchoPapel::Mm58, {384, 38}},
                      // Enlarged to the width, padded with white to a whole byte.
                      CasoLogo{"pequeno_58mm", {60, 30}, AnchoPapel::Mm58, {384, 192}},
                      CasoLogo{"impar_80mm", {301, 300}, AnchoPapel::Mm80, {248, 240}}),
    [](const ::testing::TestParamInfo<CasoLogo>& info) { return std::string(info.param.nombre); });

class LogoEnArchivo : public PruebaConBase {};

// In the file the logo is one black-and-white picture at the printer's dots.
TEST_F(LogoEnArchivo, TicketConLogoEnUnBit) {
    QImage imagen(400, 200, QImage::Format_RGB32);
    imagen.fill(QColor(90, 140, 200));
    const QString ruta_logo = QDir::current().absoluteFilePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(imagen.save(ruta_logo));
    DatosNegocio negocio = negocio_peru();
    negocio.config.logo = ruta_logo;
    const DocumentoPreparado doc = preparar_ticket(venta_de(2), negocio, AnchoPapel::Mm80);
    const pdf::Maquetacion m = pdf::maquetar(doc.bloques, doc.formato);
    int imagenes = 0;
    for (const pdf::Elemento& e : m.paginas.at(0).elementos)
        if (e.tipo == pdf::TipoElemento::Imagen) {
            ++imagenes;
            EXPECT_NEAR(e.caja.width(), 60 * PUNTOS_POR_MM, TOLERANCIA);  // 480 dots
            EXPECT_NEAR(e.caja.height(), 30 * PUNTOS_POR_MM, TOLERANCIA);
        }
    EXPECT_EQ(imagenes, 1);
    const QString archivo = QDir::current().absoluteFilePath(QStringLiteral("logo.pdf"));
    escribir_ticket(venta_de(2), negocio, AnchoPapel::Mm80, archivo);
    const auto lista = salida_de(QStringLiteral("pdfimages"), {"-list", archivo});
    if (!lista) GTEST_SKIP() << "poppler-utils is not installed";
    const QStringList filas = lista->split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(filas.size(), 1) << lista->toStdString();
    // page num type width height color comp bpc
    const QStringList campos = filas[0].simplified().split(' ');
    EXPECT_EQ(campos.mid(2, 7), (QStringList{"image", "480", "240", "gray", "1", "1", "image"}))
        << filas[0].toStdString();
    // Deflated (enc "image"), well under the picture's 14 400 bytes of bits.
    EXPECT_LT(QFileInfo(archivo).size(), 10000);
}

// ---- the tax on the A4 invoice ----

class ImpuestoFactura : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        asegurar_columnas_configuracion();
        ejecutar_sql(QStringLiteral(
            "UPDATE configuracion SET nombre_negocio = 'Bodega', ruc = '2012', pais = 'Perú' WHERE id = 1"));
    }
    static void guardar(const AjustesImpuesto& a) {
        Conexion db = abrir_almacen();
        Transaccion t(db);
        escribir_ajustes_impuesto(db, a);
        t.confirmar();
    }
    static QByteArray factura(const QString& numero) {
        const LineasDocumento l{{QStringLiteral("Aceite 1 L"), 2, 9.5, 19},
                                {QStringLiteral("Arroz"), 1, 99, 99}};
        return bytes_de(generar_factura_pdf(numero, QStringLiteral("Comercial Andina"),
                                            QStringLiteral("2045"), QStringLiteral("Av. 1"), l, 118));
    }
};

// Off (whatever rate is kept) the invoice is the same file as in a store that never had the
// setting; on, it shows the base and the tax that make up the total.
TEST_F(ImpuestoFactura, SoloConElAjusteEncendidoYSumandoElTotal) {
    const QByteArray sin_ajuste = factura(QStringLiteral("F001-00000001"));
    ASSERT_FALSE(sin_ajuste.isEmpty());
    guardar({false, QStringLiteral("IGV"), 18});
    EXPECT_EQ(factura(QStringLiteral("F001-00000001")), sin_ajuste);

    guardar({true, QStringLiteral("IGV"), 18});
    EXPECT_NE(factura(QStringLiteral("F001-00000001")), sin_ajuste);
    const DocumentoPreparado doc = preparar_factura(QStringLiteral("F001-00000001"), QStringLiteral("C"),
                                                    QStringLiteral("1"), QStringLiteral("D"), {}, 118);
    const pdf::Maquetacion m = pdf::maquetar(doc.bloques, doc.formato);
    auto derecha_de = [&](const QString& etiqueta) {
        const auto h = m.buscar_texto(etiqueta);
        if (h.size() != 1) return QString();
        for (const pdf::Elemento& e : m.paginas[0].elementos)
            if (e.tipo == pdf::TipoElemento::Texto && e.bloque == h[0].second->bloque &&
                e.fila == h[0].second->fila && e.columna == 1)
                return e.texto;
        return QString();
    };
    EXPECT_EQ(derecha_de(QStringLiteral("Base imponible")), QStringLiteral("S/ 100.00"));
    EXPECT_EQ(derecha_de(QStringLiteral("IGV (18 %)")), QStringLiteral("S/ 18.00"));
    EXPECT_EQ(derecha_de(QStringLiteral("TOTAL A PAGAR")), QStringLiteral("S/ 118.00"));
    // Above the total.
    EXPECT_LT(m.buscar_texto(QStringLiteral("IGV (18 %)"))[0].second->caja.top(),
              m.buscar_texto(QStringLiteral("TOTAL A PAGAR"))[0].second->caja.top());
}

TEST(ImpuestoDocumento, DelTotalEnLosDecimalesDelPais) {
    const AjustesImpuesto iva{true, QStringLiteral("IVA"), 19};
    const auto chile = impuesto_documento(iva, 13980, obtener_formato_moneda(QStringLiteral("Chile")));
    ASSERT_TRUE(chile);
    EXPECT_EQ(chile->base, 1174800);  // 13 980 / 1.19 = 11 747.9 -> 11 748
    EXPECT_EQ(chile->impuesto, 223200);
    EXPECT_EQ(etiqueta_impuesto(*chile, obtener_formato_moneda(QStringLiteral("Chile"))),
              QStringLiteral("IVA (19 %)"));
    const ImpuestoDocumento medio{QStringLiteral("IVA"), 10.5, 0, 0};
    EXPECT_EQ(etiqueta_impuesto(medio, obtener_formato_moneda(QStringLiteral("Argentina"))),
              QStringLiteral("IVA (10,5 %)"));
    EXPECT_FALSE(impuesto_documento({false, QStringLiteral("IVA"), 19}, 100, {}));
    // A setting that cannot be shown right shows nothing.
    EXPECT_FALSE(impuesto_documento({true, QString(), 19}, 100, {}));
}

}  // namespace
