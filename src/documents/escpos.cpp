/*
 * Turns a sales document into the ESC/POS byte stream of a receipt printer with 80 mm or narrower
 * paper. Text is first wrapped or padded to the paper's column count, then converted to code page
 * 858, and a Codificador appends it among the printer commands in its byte buffer. Pictures go
 * through the same buffer as dithered one-bit raster bands. The printer keeps its state between
 * commands, so initialisation comes first, and bold or alignment holds until it is changed. The
 * rendered logo is the one result kept between calls, behind a mutex.
 */
#include "documents/escpos.h"

#include <QPainter>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include "store/configuracion.h"

namespace escpos {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
// PC858 in Epson's numbering of ESC t.
constexpr char TABLA_PC858 = 19;
// Keeps a band's row count within the low byte of the raster header.
constexpr int FILAS_POR_BANDA = 255;

// Code page 858's upper half, byte 0x80 onwards.
constexpr std::array<char16_t, 128> CP858_ALTA = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x20AC, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// Unicode to PC858, built once.
const std::array<unsigned char, 0x2600>& tabla_inversa() {
    // Zero marks a character the page lacks, which is unambiguous because mapped values start at
    // 0x80. The size must exceed the largest code point in CP858_ALTA, 0x25A0, as the fill indexes
    // without a check.
    static const std::array<unsigned char, 0x2600> tabla = [] {
        std::array<unsigned char, 0x2600> t{};
        for (int i = 0; i < 128; ++i) t[CP858_ALTA[i]] = static_cast<unsigned char>(0x80 + i);
        return t;
    }();
    return tabla;
}

// Gives exactly one byte per character, so a replaced dash, quote or ellipsis does not change the
// width a line was padded to.
char sustituto(char16_t c) {
    switch (c) {
        case 0x2013:
        case 0x2014:
        case 0x2212:
            return '-';
        case 0x2018:
        case 0x2019:
        case 0x201A:
            return '\'';
        case 0x201C:
        case 0x201D:
        case 0x201E:
            return '"';
        case 0x2026:
            return '.';
        default:
            return '?';
    }
}

// A negative count gives an empty string, so callers may subtract widths without checking.
QString repetir(QChar c, int n) { return QString(std::max(n, 0), c); }

}  // namespace

// Columns and dots must agree: a character is 12 dots wide, so 48 × 12 = 576 and 32 × 12 = 384.
int columnas(AnchoPapel papel) { return papel == AnchoPapel::Mm80 ? 48 : 32; }
int puntos_ancho(AnchoPapel papel) { return papel == AnchoPapel::Mm80 ? 576 : 384; }

// Looks up each character above ASCII in the inverse table and falls back to sustituto: É becomes
// 0x90, while a long dash becomes '-'.
QByteArray en_cp858(const QString& texto) {
    const auto& inversa = tabla_inversa();
    QByteArray salida;
    salida.reserve(texto.size());
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const char16_t c = texto[i].unicode();
        // Control characters become spaces, so a text cannot put a line feed or a command byte
        // into the stream. Line breaks have to be split off by partir beforehand.
        if (c < 0x20 || c == 0x7F) {
            salida.append(' ');
        } else if (c < 0x80) {
            salida.append(static_cast<char>(c));
        } else if (c < inversa.size() && inversa[c] != 0) {
            salida.append(static_cast<char>(inversa[c]));
        } else {
            // A surrogate pair is one character on paper.
            if (QChar::isHighSurrogate(c) && i + 1 < texto.size() && texto[i + 1].isLowSurrogate()) ++i;
            salida.append(sustituto(c));
        }
    }
    return salida;
}

// Fills lines greedily, counting the joining space: with width 8, "uno dos tres" gives "uno dos"
// (7) and "tres", since 7 + 1 + 4 exceeds 8. Runs of spaces collapse to one. The result holds at
// least one line, even for an empty text, and izquierda_derecha relies on that when it calls
// last().
QStringList partir(const QString& texto, int ancho) {
    QStringList lineas;
    ancho = std::max(ancho, 1);
    for (const QString& parte : texto.split(QLatin1Char('\n'))) {
        QString actual;
        for (QString palabra : parte.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // Strictly greater, so a word of exactly the width stays whole. The remainder of a cut
            // word goes on as an ordinary word and can share its line with the next one.
            while (palabra.size() > ancho) {
                // A word longer than the line: what fits of it goes on a line of its own.
                if (!actual.isEmpty()) lineas << actual, actual.clear();
                lineas << palabra.left(ancho);
                palabra = palabra.mid(ancho);
            }
            if (actual.isEmpty())
                actual = palabra;
            else if (actual.size() + 1 + palabra.size() <= ancho)
                actual += QLatin1Char(' ') + palabra;
            else
                lineas << actual, actual = palabra;
        }
        lineas << actual;
    }
    return lineas;
}

// Wraps the left text and sets the right one flush against the margin of its last line. With 32
// columns, "TOTAL" leaves 32 - 5 - 1 = 26 free, so an 8-character amount fits after 19 spaces. If
// it does not fit, it goes right-aligned on a line of its own, keeping only its last `ancho`
// characters.
QStringList izquierda_derecha(const QString& izquierda, const QString& derecha, int ancho) {
    QStringList lineas = partir(izquierda, ancho);
    const int libre = ancho - static_cast<int>(lineas.last().size()) - 1;
    if (derecha.size() <= libre)
        lineas.last() += repetir(QLatin1Char(' '), ancho - lineas.last().size() - derecha.size()) + derecha;
    else
        lineas << repetir(QLatin1Char(' '), ancho - derecha.size()) + derecha.right(ancho);
    return lineas;
}

// ESC @ resets the printer's settings, so the code page has to be selected after it.
Codificador& Codificador::inicializar() {
    bytes_.append(ESC).append('@');
    bytes_.append(ESC).append('t').append(TABLA_PC858);
    return *this;
}

Codificador& Codificador::negrita(bool activa) {
    bytes_.append(ESC).append('E').append(activa ? '\1' : '\0');
    return *this;
}

// The enum's number is sent as the command's argument, so its values must remain those of ESC a: 0
// left, 1 centre, 2 right.
Codificador& Codificador::alinear(Alineacion a) {
    bytes_.append(ESC).append('a').append(static_cast<char>(a));
    return *this;
}

Codificador& Codificador::texto(const QString& t) {
    bytes_.append(en_cp858(t));
    return *this;
}

Codificador& Codificador::linea(const QString& t) {
    texto(t);
    bytes_.append('\n');
    return *this;
}

// Shrinks the picture if it is too wide, never enlarging it, flattens it on white, dithers it to
// one bit per dot and sends it in bands. A null picture or a width of zero or less appends
// nothing.
Codificador& Codificador::imagen(const QImage& original, int ancho_max) {
    if (original.isNull() || ancho_max <= 0) return *this;
    QImage imagen = original;
    if (imagen.width() > ancho_max) imagen = imagen.scaledToWidth(ancho_max, Qt::SmoothTransformation);
    // Transparent parts print as paper.
    QImage blanca(imagen.size(), QImage::Format_RGB32);
    blanca.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter pintor(&blanca);
        pintor.drawImage(0, 0, imagen);
    }
    const int ancho = blanca.width();
    const int alto = blanca.height();
    // Floyd–Steinberg on the grey levels, two rows of error at a time.
    std::vector<float> fila(ancho + 2), siguiente(ancho + 2);
    // Rows are padded to whole bytes: 10 dots take 2 bytes, and the unused bits stay 0, which
    // prints white.
    const int bytes_fila = (ancho + 7) / 8;
    QByteArray puntos(qsizetype(bytes_fila) * alto, '\0');
    for (int y = 0; y < alto; ++y) {
        const QRgb* origen = reinterpret_cast<const QRgb*>(blanca.constScanLine(y));
        // Column x lives at index x + 1, so the error spread left of the first column or right of
        // the last lands in spare slots and needs no bounds test. What `fila` already holds is the
        // error from the row above.
        for (int x = 0; x < ancho; ++x) fila[x + 1] += static_cast<float>(qGray(origen[x]));
        // After the swap this buffer still holds the row before, so it must be cleared before it
        // collects new error.
        std::fill(siguiente.begin(), siguiente.end(), 0.0f);
        for (int x = 0; x < ancho; ++x) {
            const float valor = fila[x + 1];
            const bool negro = valor < 128;
            const float error = valor - (negro ? 0.0f : 255.0f);
            // The leftmost dot is the highest bit: x = 10 sets 0x20 in the row's second byte.
            if (negro) puntos[qsizetype(y) * bytes_fila + x / 8] |= static_cast<char>(0x80 >> (x % 8));
            // The four shares add up to the whole error. A grey of 100 prints black and passes on
            // 43.75 to the right, then 18.75, 31.25 and 6.25 to the row below.
            fila[x + 2] += error * 7 / 16;
            siguiente[x] += error * 3 / 16;
            siguiente[x + 1] += error * 5 / 16;
            siguiente[x + 2] += error * 1 / 16;
        }
        std::swap(fila, siguiente);
    }
    // A height of 600 goes out as bands of 255, 255 and 90 rows. Each has its own header with the
    // width in bytes and the height in rows, low byte first.
    for (int y0 = 0; y0 < alto; y0 += FILAS_POR_BANDA) {
        const int filas = std::min(FILAS_POR_BANDA, alto - y0);
        bytes_.append(GS).append('v').append('0').append('\0');
        bytes_.append(static_cast<char>(bytes_fila & 0xFF)).append(static_cast<char>(bytes_fila >> 8));
        bytes_.append(static_cast<char>(filas & 0xFF)).append(static_cast<char>(filas >> 8));
        bytes_.append(puntos.mid(qsizetype(y0) * bytes_fila, qsizetype(filas) * bytes_fila));
    }
    return *this;
}

Codificador& Codificador::avanzar(int lineas) {
    // The count is a single byte, so it is clamped rather than left to wrap round.
    bytes_.append(ESC).append('d').append(static_cast<char>(std::clamp(lineas, 0, 255)));
    return *this;
}

Codificador& Codificador::cortar() {
    // This form of the command feeds the paper to the cutter before cutting, so the ticket needs
    // no avanzar first.
    bytes_.append(GS).append('V').append('B').append('\0');
    return *this;
}

// Sends the pulse to the first drawer output: 50 ms on, then 250 ms off.
Codificador& Codificador::abrir_cajon() {
    // t1 = 25 and t2 = 125, in units of 2 ms.
    bytes_.append(ESC).append('p').append('\0').append('\x19').append('\x7D');
    return *this;
}

// Appends without conversion, for bytes that are already commands; en_cp858 would blank out their
// control codes.
Codificador& Codificador::crudo(const QByteArray& bytes) {
    bytes_.append(bytes);
    return *this;
}

QByteArray logo_en_raster(const QImage& logo, int ancho_max) {
    // The same logo prints on every ticket: dithered once per picture and width.
    static std::mutex cerrojo;
    static qint64 clave = 0;
    static int ancho = 0;
    static QByteArray guardado;
    const std::lock_guard<std::mutex> bloqueo(cerrojo);
    // The key changes when the picture's pixels do, so an edited logo is dithered again. Only one
    // result is kept, and alternating between two logos or widths recomputes it each time.
    if (clave != logo.cacheKey() || ancho != ancho_max || guardado.isEmpty()) {
        Codificador c;
        c.imagen(logo, ancho_max);
        // Holds raster commands alone, with no reset or alignment, so the logo takes the alignment
        // in force where it is inserted.
        guardado = c.bytes();
        clave = logo.cacheKey();
        ancho = ancho_max;
    }
    return guardado;
}

QByteArray solo_cajon() {
    Codificador c;
    c.abrir_cajon();
    return c.bytes();
}

// Writes the ticket from top to bottom: centred heading, left-aligned customer data, items and
// totals, then centred thanks, the cut and, if asked for, the drawer pulse. Optional fields that
// are empty take no line.
QByteArray codificar_ticket(const DatosTicket& datos, const DatosNegocio& negocio, AnchoPapel papel,
                            const OpcionesTicket& opciones) {
    const int ancho = columnas(papel);
    const ConfiguracionNegocio& config = negocio.config;
    const FormatoMoneda& formato = negocio.formato;
    Codificador c;
    auto lineas = [&c](const QStringList& ls) {
        for (const QString& l : ls) c.linea(l);
    };
    const QString raya = repetir(QLatin1Char('-'), ancho);

    c.inicializar().alinear(Alineacion::Centro);
    if (!opciones.logo.isNull()) c.crudo(logo_en_raster(opciones.logo, puntos_ancho(papel)));
    c.negrita(true);
    lineas(partir(config.nombre_negocio, ancho));
    c.negrita(false);
    if (!config.ruc.isEmpty()) lineas(partir(QStringLiteral("RUC: ") + config.ruc, ancho));
    if (!config.direccion.isEmpty()) lineas(partir(config.direccion, ancho));
    if (!config.telefono.isEmpty()) lineas(partir(QStringLiteral("Tel.: ") + config.telefono, ancho));
    c.linea(QString());

    c.negrita(true);
    switch (datos.clase) {
        case ClaseDocumento::Boleta:
            c.linea(QStringLiteral("BOLETA DE VENTA"));
            break;
        case ClaseDocumento::Factura:
            c.linea(QStringLiteral("FACTURA DE VENTA"));
            break;
        case ClaseDocumento::NotaCredito:
            c.linea(QStringLiteral("NOTA DE CRÉDITO"));
            break;
    }
    c.linea(datos.numero);
    c.negrita(false);
    c.linea(datos.fecha);
    if (datos.copia || datos.anulado) {
        c.negrita(true);
        if (datos.copia) c.linea(QStringLiteral("*** COPIA ***"));
        if (datos.anulado) c.linea(QStringLiteral("*** ANULADO ***"));
        c.negrita(false);
    }

    // The printer accepts an alignment change only at the start of a line, so it follows a
    // finished line here and in the footer.
    c.alinear(Alineacion::Izquierda).linea(raya);
    if (!datos.cliente.isEmpty()) lineas(partir(QStringLiteral("Cliente: ") + datos.cliente, ancho));
    // A boleta shows the customer's name but leaves out RUC and address even when they are
    // present.
    if (datos.clase != ClaseDocumento::Boleta) {
        if (!datos.ruc.isEmpty()) lineas(partir(QStringLiteral("RUC: ") + datos.ruc, ancho));
        if (!datos.direccion.isEmpty())
            lineas(partir(QStringLiteral("Dirección: ") + datos.direccion, ancho));
    }
    if (!datos.numero_referido.isEmpty())
        lineas(partir(
            QStringLiteral("Referencia: ") + datos.numero_referido + QLatin1Char(' ') + datos.fecha_referida,
            ancho));
    if (!datos.motivo.isEmpty()) lineas(partir(QStringLiteral("Motivo: ") + datos.motivo, ancho));
    c.linea(raya);

    for (const LineaDocumento& l : datos.lineas) {
        lineas(partir(l.producto, ancho));
        lineas(izquierda_derecha(
            QStringLiteral("  %1 × %2").arg(l.cantidad).arg(formatear_valor(l.precio, formato)),
            formatear_valor(l.subtotal, formato), ancho));
    }
    c.linea(raya);
    if (datos.impuesto) {
        lineas(izquierda_derecha(QStringLiteral("Base imponible"),
                                 formatear_importe(datos.impuesto->base, formato), ancho));
        // The last % has no digit after it, so arg leaves it in the text as a percent sign.
        lineas(
            izquierda_derecha(QStringLiteral("%1 %2 %").arg(datos.impuesto->nombre).arg(datos.impuesto->tasa),
                              formatear_importe(datos.impuesto->impuesto, formato), ancho));
    }
    c.negrita(true);
    lineas(izquierda_derecha(QStringLiteral("TOTAL"), formatear_valor(datos.total, formato), ancho));
    c.negrita(false);
    if (!datos.pagos.empty()) {
        Centimos recibido = 0;
        for (const Pago& p : datos.pagos) {
            lineas(izquierda_derecha(p.medio, formatear_importe(p.monto, formato), ancho));
            // Cash counts as the amount handed over, other means as the amount charged. Paying
            // 30.00 with 10.00 by card and a 50.00 note for the rest gives 60.00 received. The
            // change is taken from `datos`, not computed here.
            recibido += p.efectivo ? p.recibido : p.monto;
        }
        lineas(izquierda_derecha(QStringLiteral("Recibido"), formatear_importe(recibido, formato), ancho));
        lineas(izquierda_derecha(QStringLiteral("Vuelto"), formatear_importe(datos.vuelto, formato), ancho));
    }
    c.linea(QString()).alinear(Alineacion::Centro);
    lineas(partir(QStringLiteral("Gracias por su compra — ") + config.nombre_negocio, ancho));
    c.cortar();
    if (opciones.abrir_cajon) c.abrir_cajon();
    return c.bytes();
}

}  // namespace escpos
