/*
 * Checks the exact bytes produced for receipt printers, then the ways those bytes reach a printer.
 * The first half builds commands, text, pictures and whole tickets in memory and compares them
 * with hand-written byte lists. The second half sends tickets or short strings through a TCP
 * listener, a plain file or pipe acting as a device, and a recording spooler. Two fixed builders
 * supply the business and the sale, so both halves work on the same ticket. Failed deliveries must
 * surface as ErrorImpresion, and several tests also check its wording.
 */
#include "documents/escpos.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "apoyo/oyente_tcp.h"
#include "documents/transporte_impresora.h"
#include "store/configuracion.h"

namespace {

// Takes ints so one list can mix letters with values above 127, which would not fit a signed char
// inside braces. Appending byte by byte keeps the zeros, where a plain C string would end.
QByteArray B(std::initializer_list<int> bytes) {
    QByteArray b;
    for (int x : bytes) b.append(static_cast<char>(x));
    return b;
}

DatosNegocio negocio_de_prueba() {
    DatosNegocio n;
    n.config.nombre_negocio = QStringLiteral("Bodega Doña Rosa");
    n.config.ruc = QStringLiteral("20123456789");
    n.config.direccion = QStringLiteral("Av. Perú 123");
    n.formato = obtener_formato_moneda(QStringLiteral("Perú"));
    return n;
}

// Line prices and the total are decimal amounts, while the payment and the change are in cents: 3
// × 4.5 = 13.5 is paid as 1350, and 2000 received leaves 650. The description has 54 characters,
// more than either paper width tested, so it has to wrap.
DatosTicket venta_en_efectivo() {
    DatosTicket d;
    d.numero = QStringLiteral("B001-00000012");
    d.fecha = QStringLiteral("14/03/2026 09:15");
    d.lineas = {{QStringLiteral("Arroz extra añejo de la sierra en bolsa de cinco kilos"), 3, 4.5, 13.5}};
    d.total = 13.5;
    d.pagos = {Pago{QStringLiteral("Efectivo"), true, 1350, 2000, 650, {}}};
    d.vuelto = 650;
    return d;
}

}  // namespace

TEST(Escpos, OrdenesConocidas) {
    escpos::Codificador c;
    c.inicializar()
        .negrita(true)
        .alinear(escpos::Alineacion::Centro)
        .linea(QStringLiteral("Año"))
        .negrita(false);
    c.avanzar(3).cortar().abrir_cajon();
    // Compares the entire buffer, so a stray or reordered command fails too. The ñ is the single
    // byte 0xA4, not its two UTF-8 bytes, because initialising also selects the code page with ESC
    // t 19.
    EXPECT_EQ(c.bytes(),
              B({0x1B, '@', 0x1B, 't',  19,  0x1B, 'E',  1,   0x1B, 'a', 1,    'A', 0xA4, 'o', '\n',
                 0x1B, 'E', 0,    0x1B, 'd', 3,    0x1D, 'V', 66,   0,   0x1B, 'p', 0,    25,  125}));
    EXPECT_EQ(escpos::solo_cajon(), B({0x1B, 'p', 0, 25, 125}));
}

TEST(Escpos, PaginaDeCodigos858) {
    // Accents, ñ, the euro sign (where 850 has a dotless i), ×; what it lacks, close or "?".
    EXPECT_EQ(escpos::en_cp858(QStringLiteral("áéíóúÁÉÍÓÚñÑüÜ¿¡€×°")),
              B({0xA0, 0x82, 0xA1, 0xA2, 0xA3, 0xB5, 0x90, 0xD6, 0xE0, 0xE9, 0xA4, 0xA5, 0x81, 0x9A, 0xA8,
                 0xAD, 0xD5, 0x9E, 0xF8}));
    // The dash and curly quotes fall back to plain ASCII and the tab becomes a space. The emoji
    // takes two QChars in a QString yet must give one "?", so surrogate pairs have to be handled
    // as a unit.
    EXPECT_EQ(escpos::en_cp858(QStringLiteral("a—b “c” 😀\t")), QByteArray("a-b \"c\" ? "));
}

TEST(Escpos, PartirSinCortarPalabras) {
    struct Caso {
        QString texto;
        int ancho;
        QStringList lineas;
    };
    // "uno dos" fills the 7 columns exactly and the space at the break is dropped. A word longer
    // than the width is split, and its tail "ij" stays alone because "ij xy" needs 5 of 4 columns.
    // Blank lines survive, and empty text still gives one empty line rather than an empty list.
    const Caso casos[] = {
        {QStringLiteral("uno dos tres"), 7, {QStringLiteral("uno dos"), QStringLiteral("tres")}},
        {QStringLiteral("abcdefghij xy"),
         4,
         {QStringLiteral("abcd"), QStringLiteral("efgh"), QStringLiteral("ij"), QStringLiteral("xy")}},
        {QStringLiteral("a\n\nb"), 10, {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QString(), 10, {QString()}},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(escpos::partir(c.texto, c.ancho), c.lineas) << c.texto.toStdString();
        for (const QString& l : escpos::partir(c.texto, c.ancho)) EXPECT_LE(l.size(), c.ancho);
    }
    // 5 + 8 characters leave 7 spaces of padding to reach 20. In the next case 16 + 4 exceeds 18,
    // so the amount moves down behind 14 spaces.
    EXPECT_EQ(escpos::izquierda_derecha(QStringLiteral("TOTAL"), QStringLiteral("S/ 13.50"), 20),
              QStringList{QStringLiteral("TOTAL       S/ 13.50")});
    // No room beside the left text: the amount goes flush right on a line of its own.
    EXPECT_EQ(escpos::izquierda_derecha(QStringLiteral("abcdefghijklmnop"), QStringLiteral("9.99"), 18),
              (QStringList{QStringLiteral("abcdefghijklmnop"), QStringLiteral("              9.99")}));
}

TEST(Escpos, ImagenRaster) {
    // 10 × 2: black on the left half, white on the right, one transparent pixel.
    QImage img(10, 2, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the background must be painted before the black
    // half.
    img.fill(Qt::white);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) img.setPixel(x, y, qRgb(0, 0, 0));
    // The colour is black but the alpha is zero, so code that looked only at RGB would print this
    // pixel.
    img.setPixel(0, 1, qRgba(0, 0, 0, 0));
    escpos::Codificador c;
    c.imagen(img, 576);
    // Ten pixels round up to 2 bytes per row, sent low byte first, followed by the 2 rows. The
    // first row's five black pixels give 11111000 = 0xF8; the second loses its transparent first
    // pixel and gives 01111000 = 0x78. The picture is narrower than 576 and is not enlarged.
    EXPECT_EQ(c.bytes(), B({0x1D, 'v', '0', 0, 2, 0, 2, 0, 0xF8, 0x00, 0x78, 0x00}));
    // Wider than the paper: scaled to it, never beyond; tall pictures go in bands of 255 rows.
    escpos::Codificador ancho;
    QImage grande(1000, 1000, QImage::Format_RGB32);
    grande.fill(Qt::white);
    ancho.imagen(grande, 384);
    const QByteArray& b = ancho.bytes();
    ASSERT_GE(b.size(), 8);
    // Scaled to 384 × 384, a row takes 384 / 8 = 48 bytes. The first band holds 255 rows and the
    // remaining 129 need a second one, hence two headers. The all-white data is zeros, so it
    // cannot be mistaken for a header.
    EXPECT_EQ(b.mid(4, 4), B({48, 0, 255, 0}));
    EXPECT_EQ(b.count(B({0x1D, 'v', '0', 0, 48, 0})), 2);
}

TEST(Escpos, TicketEnColumnasConCorteYCajon) {
    for (const auto& [papel, columnas] : {std::pair{AnchoPapel::Mm80, 48}, std::pair{AnchoPapel::Mm58, 32}}) {
        SCOPED_TRACE(columnas);
        escpos::OpcionesTicket opciones;
        opciones.abrir_cajon = true;
        const QByteArray bytes =
            escpos::codificar_ticket(venta_en_efectivo(), negocio_de_prueba(), papel, opciones);
        EXPECT_TRUE(bytes.startsWith(B({0x1B, '@', 0x1B, 't', 19})));
        EXPECT_TRUE(bytes.endsWith(B({0x1D, 'V', 66, 0, 0x1B, 'p', 0, 25, 125})));
        // Every printed line fits the paper; none is cut off.
        const QList<QByteArray> lineas = bytes.split('\n');
        // Stops before the last piece, which follows the final newline and holds the cut and
        // drawer commands instead of text.
        for (qsizetype i = 0; i + 1 < lineas.size(); ++i) {
            QByteArray l = lineas[i];
            // Drop the commands ahead of the text (ESC x n).
            while (l.size() >= 3 && l[0] == 0x1B) l = l.mid(3);
            // Counting bytes counts columns here, since the code page uses one byte per character.
            EXPECT_LE(l.size(), columnas) << l.toStdString();
        }
        // "kilos" ends the long description, so finding it shows that wrapping lost nothing. 0x9E
        // is × in the code page.
        for (const char* texto : {"BOLETA DE VENTA", "B001-00000012", "Recibido", "Vuelto", "Efectivo",
                                  "kilos", "3 \x9E S/ 4.50"})
            EXPECT_TRUE(bytes.contains(texto)) << texto;
        EXPECT_TRUE(bytes.contains(escpos::en_cp858(QStringLiteral("Bodega Doña Rosa"))));
    }
    escpos::OpcionesTicket sin_cajon;
    DatosTicket copia = venta_en_efectivo();
    copia.copia = true;
    const QByteArray b = escpos::codificar_ticket(copia, negocio_de_prueba(), AnchoPapel::Mm80, sin_cajon);
    // With default options the drawer pulse must be absent from the whole ticket, not just from
    // its end.
    EXPECT_FALSE(b.contains(escpos::solo_cajon()));
    EXPECT_TRUE(b.contains("COPIA"));
}

// ---- transports ----

namespace {

// Records the spooler calls; `falla` names the call that fails.
class ColaGrabadora : public ApiCola {
public:
    QStringList llamadas;
    // Matched as a prefix of the recorded text, so "escribir" also catches "escribir 5". Left
    // empty, every call succeeds.
    QString falla;
    QByteArray datos;

    // The handle only has to be non-null; the other methods ignore it.
    bool abrir(const QString& impresora, void** h) override {
        *h = this;
        return registrar(QStringLiteral("abrir ") + impresora);
    }
    bool empezar_documento(void*, const QString& nombre, const QString& tipo) override {
        return registrar(QStringLiteral("empezar_documento %1 %2").arg(nombre, tipo));
    }
    bool empezar_pagina(void*) override { return registrar(QStringLiteral("empezar_pagina")); }
    // Reports the full size even when told to fail, so the failure shows only in the return value.
    bool escribir(void*, const QByteArray& b, qint64* n) override {
        datos = b;
        *n = b.size();
        return registrar(QStringLiteral("escribir %1").arg(b.size()));
    }
    bool terminar_pagina(void*) override { return registrar(QStringLiteral("terminar_pagina")); }
    bool terminar_documento(void*) override { return registrar(QStringLiteral("terminar_documento")); }
    bool cerrar(void*) override { return registrar(QStringLiteral("cerrar")); }
    QString ultimo_error() override { return QStringLiteral("La impresora no tiene papel."); }

private:
    bool registrar(const QString& llamada) {
        llamadas << llamada;
        // Every string starts with the empty string, so without the second test an unset `falla`
        // would fail all calls. The call is logged first, so failed ones appear in the list too.
        return !llamada.startsWith(falla) || falla.isEmpty();
    }
};

}  // namespace

TEST(TransporteImpresora, Puerto9100RecibeElTicketConCorteYCajon) {
    OyenteTcp oyente;
    const quint16 puerto = oyente.puerto();
    ASSERT_NE(puerto, 0);
    escpos::OpcionesTicket opciones;
    opciones.abrir_cajon = true;
    const QByteArray ticket =
        escpos::codificar_ticket(venta_en_efectivo(), negocio_de_prueba(), AnchoPapel::Mm80, opciones);
    enviar_a_red(QStringLiteral("127.0.0.1:%1").arg(puerto), ticket);
    const QByteArray recibido = oyente.bytes();
    EXPECT_EQ(recibido, ticket);
    const qsizetype corte = recibido.lastIndexOf(B({0x1D, 'V', 66, 0}));
    const qsizetype cajon = recibido.lastIndexOf(escpos::solo_cajon());
    ASSERT_GE(corte, 0);
    // A missing drawer command gives -1 and fails here as well, because the cut position was
    // already checked to be at least 0.
    EXPECT_GT(cajon, corte);  // the drawer opens once the ticket is cut
}

TEST(TransporteImpresora, ImpresoraApagadaDiceCualYPorque) {
    const QString destino = destino_sin_impresora();
    try {
        enviar_a_red(destino, "x", 2000);
        FAIL() << "sent to a closed port";
    } catch (const ErrorImpresion& e) {
        EXPECT_EQ(e.impresora, destino);
        EXPECT_TRUE(e.texto().startsWith(QStringLiteral("No se pudo imprimir en «") + destino +
                                         QStringLiteral("»: no responde")))
            << e.texto().toStdString();
    }
    // 99999 does not fit a 16-bit port, whose maximum is 65535.
    EXPECT_THROW(enviar_a_red(QStringLiteral("impresora:99999"), "x"), ErrorImpresion);
}

TEST(TransporteImpresora, DestinosDeRed) {
    struct Caso {
        const char* texto;
        bool valido;
        const char* host;
        quint16 puerto;
    };
    // Without a port, 9100 is assumed. IPv6 brackets separate the address from the port and are
    // not part of the host. Port 0, a non-numeric port and empty text are refused.
    for (const Caso& c :
         {Caso{"192.168.1.50:9100", true, "192.168.1.50", 9100}, Caso{"ticketera", true, "ticketera", 9100},
          Caso{"[::1]:9101", true, "::1", 9101}, Caso{"host:0", false, "", 0}, Caso{"host:abc", false, "", 0},
          Caso{"", false, "", 0}}) {
        QString host;
        quint16 puerto = 0;
        EXPECT_EQ(leer_destino_red(QString::fromLatin1(c.texto), host, puerto), c.valido) << c.texto;
        if (c.valido) {
            EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.texto;
            EXPECT_EQ(puerto, c.puerto) << c.texto;
        }
    }
}

TEST(TransporteImpresora, ArchivoDeDispositivo) {
    QTemporaryDir carpeta;
    const QString ruta = carpeta.filePath(QStringLiteral("lp0"));
    // A missing device is a disconnected printer, never a file created in its place.
    EXPECT_THROW(enviar_a_dispositivo(ruta, "abc"), ErrorImpresion);
    EXPECT_FALSE(QFile::exists(ruta));
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    enviar_a_dispositivo(ruta, "abc");
    enviar_a_dispositivo(ruta, "def");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The second send must add to the first; truncating on open would leave only "def".
    EXPECT_EQ(f.readAll(), QByteArray("abcdef"));
}

#ifndef Q_OS_WIN
// A printer that stops taking bytes (out of paper) is given up on, not waited for forever: a pipe
// whose reader never reads stands in for it.
TEST(TransporteImpresora, DispositivoQueNoRecibeNoCuelgaLaCaja) {
    QTemporaryDir carpeta;
    const QByteArray ruta = QFile::encodeName(carpeta.filePath(QStringLiteral("lp0")));
    ASSERT_EQ(::mkfifo(ruta.constData(), 0600), 0);
    // No reader yet: the printer is not there.
    EXPECT_THROW(enviar_a_dispositivo(QString::fromLocal8Bit(ruta), "x", 300), ErrorImpresion);
    // O_NONBLOCK lets the read end open at once; otherwise open would wait for a writer and hang
    // the test. It stays open during the send, since a pipe without a reader breaks instead of
    // filling up.
    const int lector = ::open(ruta.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(lector, 0);
    try {
        enviar_a_dispositivo(QString::fromLocal8Bit(ruta), QByteArray(4 << 20, 'x'), 300);
        // Unlike FAIL, this does not return, so the descriptor below is still closed.
        ADD_FAILURE() << "four MiB fitted in a pipe nobody reads";
    } catch (const ErrorImpresion& e) {
        EXPECT_TRUE(e.motivo.startsWith(QStringLiteral("la impresora no recibe los datos")))
            << e.texto().toStdString();
    }
    ::close(lector);
}
#endif

TEST(TransporteImpresora, ColaDeWindowsEnCrudo) {
    ColaGrabadora cola;
    // The data type RAW asks the spooler to pass the bytes on unchanged, and the ticket number
    // becomes the job name.
    enviar_a_cola(QStringLiteral("POS-80"), QStringLiteral("B001-00000012"), "datos", cola);
    EXPECT_EQ(cola.llamadas, (QStringList{QStringLiteral("abrir POS-80"),
                                          QStringLiteral("empezar_documento B001-00000012 RAW"),
                                          QStringLiteral("empezar_pagina"), QStringLiteral("escribir 5"),
                                          QStringLiteral("terminar_pagina"),
                                          QStringLiteral("terminar_documento"), QStringLiteral("cerrar")}));
    EXPECT_EQ(cola.datos, QByteArray("datos"));

    // A failed write still ends the page and the job and closes the printer, and says why.
    ColaGrabadora sin_papel;
    sin_papel.falla = QStringLiteral("escribir");
    try {
        enviar_a_cola(QStringLiteral("POS-80"), QStringLiteral("x"), "datos", sin_papel);
        FAIL() << "a failed write was not reported";
    } catch (const ErrorImpresion& e) {
        EXPECT_EQ(e.texto(), QStringLiteral("No se pudo imprimir en «POS-80»: La impresora no tiene papel."));
    }
    // Skips the four calls up to and including the failed write, leaving just the cleanup, in
    // reverse order of opening.
    EXPECT_EQ(sin_papel.llamadas.mid(4),
              (QStringList{QStringLiteral("terminar_pagina"), QStringLiteral("terminar_documento"),
                           QStringLiteral("cerrar")}));
    // A printer that does not open has nothing to close.
    ColaGrabadora ausente;
    ausente.falla = QStringLiteral("abrir");
    EXPECT_THROW(enviar_a_cola(QStringLiteral("X"), QStringLiteral("x"), "d", ausente), ErrorImpresion);
    EXPECT_EQ(ausente.llamadas, QStringList{QStringLiteral("abrir X")});
}
