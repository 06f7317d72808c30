/*
 * Writes laid-out pages as PDF content through libharu, and measures text with the same font
 * metrics. pintar_pdf_estandar opens the document, gives each page a fresh Pintor that turns its
 * elements into drawing operators, then saves to memory and from there to disk. Text passes
 * through a_winansi both when measured and when painted, so the two agree on the bytes. libharu's
 * errors gather in a Fallo that is checked between steps. The width table and the baseline cache
 * are shared by the whole process.
 */
#include "documents/pdf_estandar.h"

#include <hpdf.h>
#include <hpdf_objects.h>
#include <hpdf_streams.h>

#include <QFontMetricsF>
#include <QImage>
#include <QSaveFile>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace pdf {

namespace {

// Windows-1252 at 0x80–0x9F; the holes (0x81, 0x8D, 0x8F, 0x90, 0x9D) are 0.
constexpr char16_t WINANSI_80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Byte of a character in WinAnsi, or 0 when it has none. The soft hyphen is left out: Qt gives it
// no width in a line, the standard fonts a hyphen's.
unsigned char byte_winansi(char16_t c) {
    // These ranges have the same number in Unicode and WinAnsi, so é (U+00E9) is byte 0xE9. DEL
    // (0x7F) falls between them and is refused.
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF && c != 0xAD))
        return static_cast<unsigned char>(c);
    // Stops control characters and the soft hyphen here. It also keeps character 0 from matching
    // the holes in the table, which are stored as 0.
    if (c < 0x100) return 0;
    // The position gives the byte: the euro sign, U+20AC, is at index 0 and becomes 0x80.
    for (int i = 0; i < 32; ++i)
        if (WINANSI_80[i] == c) return static_cast<unsigned char>(0x80 + i);
    return 0;
}

// libharu reports failures through this handler; the first one is kept and thrown afterwards.
struct Fallo {
    HPDF_STATUS codigo = HPDF_OK;
    HPDF_STATUS detalle = 0;
};

void HPDF_STDCALL al_fallar(HPDF_STATUS codigo, HPDF_STATUS detalle, void* datos) {
    auto* fallo = static_cast<Fallo*>(datos);
    // Later calls on a failed document tend to fail as well, so keeping the first code preserves
    // the cause. Nothing is thrown here, since an exception would have to cross libharu's C
    // frames.
    if (fallo->codigo == HPDF_OK) *fallo = {codigo, detalle};
}

// Freeing the document also frees the pages, fonts and images made from it, so those handles are
// held as plain pointers and must not outlive it.
struct BorrarDocumento {
    void operator()(HPDF_Doc d) const { HPDF_Free(d); }
};
using Documento = std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, BorrarDocumento>;

// Widths of the 256 WinAnsi codes in thousandths of the size, from libharu's copy of the fonts'
// metrics.
struct AnchosEstandar {
    // Starts at zero, and codes below 0x20 stay there. If the document or a font cannot be had,
    // the widths stay zero too instead of the constructor throwing.
    int anchos[2][256] = {};
    AnchosEstandar() {
        Fallo fallo;
        Documento d(HPDF_New(al_fallar, &fallo));
        for (int negrita = 0; negrita < 2; ++negrita) {
            HPDF_Font fuente =
                d ? HPDF_GetFont(d.get(), negrita ? "Helvetica-Bold" : "Helvetica", "WinAnsiEncoding")
                  : nullptr;
            for (int c = 0x20; c < 256 && fuente; ++c) {
                // A one-character string with its terminator; the length passed below is 1, so the
                // result is the width of that single code.
                const HPDF_BYTE b[2] = {static_cast<HPDF_BYTE>(c), 0};
                anchos[negrita][c] = static_cast<int>(HPDF_Font_TextWidth(fuente, b, 1).width);
            }
        }
    }
};

const AnchosEstandar& anchos_estandar() {
    // Built on the first call and kept; C++ makes the initialisation of a local static safe
    // between threads, and the table is constant afterwards.
    static const AnchosEstandar anchos;
    return anchos;
}

// Where Qt put the baseline of a single line centred vertically in its box: the middle of the
// box, less half the line's height, plus its ascent, with the metrics of the font the layout
// measures with at the printed size on a 72 dpi device (one pixel per point, as the PDF writer
// paints). Kept per size and weight; documents use a handful.
double linea_base(const Elemento& e) {
    // Example: a box with top 100 and height 20, and a font with ascent 9 and descent 3, give 100
    // + (20 - 12) / 2 + 9 = 113, still measured downwards from the page's top.
    struct Vertical {
        double ascenso, descenso;
    };
    // Shared by every thread behind a lock, not thread_local: with MinGW a thread_local object's
    // destructor runs after its storage is freed.
    static std::mutex candado;
    static std::map<std::pair<double, bool>, Vertical> cache;
    Vertical v{};
    {
        // Held over both the search and the insertion, so two threads asking for the same new size
        // cannot change the map at once.
        std::lock_guard bloqueo(candado);
        auto hallado = cache.find({e.puntos, e.negrita});
        if (hallado == cache.end()) {
            QImage a_72_ppp(1, 1, QImage::Format_RGB32);
            // 72 dots per inch over 0.0254 metres is 2834.6, rounded to 2835. Without this the
            // metrics would follow the image's default resolution.
            a_72_ppp.setDotsPerMeterX(2835);
            a_72_ppp.setDotsPerMeterY(2835);
            const QFontMetricsF m(fuente_pdf(e.puntos, e.negrita), &a_72_ppp);
            hallado = cache.emplace(std::pair{e.puntos, e.negrita}, Vertical{m.ascent(), m.descent()}).first;
        }
        v = hallado->second;
    }
    return e.caja.top() + (e.caja.height() - (v.ascenso + v.descenso)) / 2 + v.ascenso;
}

// The page's state, so that a colour, width or font is written only when it changes.
class Pintor {
public:
    // Make one for each page: the remembered colours, line width and font describe a single page's
    // content stream, and a new page starts again from the PDF defaults. The handles are borrowed,
    // not owned.
    Pintor(HPDF_Doc doc, HPDF_Page pagina, double alto, HPDF_Font regular, HPDF_Font negrita)
        : doc_(doc), pagina_(pagina), alto_(alto), regular_(regular), negrita_(negrita) {}

    void pintar(const Elemento& e) {
        switch (e.tipo) {
            case TipoElemento::Relleno:
                // PDF does not allow path or image operators inside a text object, so an open one
                // is closed before fills, lines and pictures.
                fuera_de_texto();
                relleno(e.color);
                // A PDF rectangle is anchored at its lower-left corner, hence the box's bottom
                // edge: on a page 842 high, a bottom at 100 becomes y = 742.
                HPDF_Page_Rectangle(pagina_, x(e.caja.left()), y(e.caja.bottom()), e.caja.width(),
                                    e.caja.height());
                HPDF_Page_Fill(pagina_);
                break;
            case TipoElemento::Linea:
                fuera_de_texto();
                if (color_trazo_ != e.color.rgb()) {
                    color_trazo_ = e.color.rgb();
                    HPDF_Page_SetRGBStroke(pagina_, e.color.redF(), e.color.greenF(), e.color.blueF());
                }
                if (ancho_linea_ != e.puntos) {
                    ancho_linea_ = e.puntos;
                    HPDF_Page_SetLineWidth(pagina_, e.puntos);
                }
                HPDF_Page_MoveTo(pagina_, x(e.caja.left()), y(e.caja.top()));
                HPDF_Page_LineTo(pagina_, x(e.caja.right()), y(e.caja.bottom()));
                HPDF_Page_Stroke(pagina_);
                break;
            case TipoElemento::Texto: {
                // Must come before the conversion, whose empty result would otherwise be taken for
                // text the fonts cannot show.
                if (e.texto.isEmpty()) break;
                const QByteArray bytes = a_winansi(e.texto);
                if (bytes.isEmpty())
                    throw std::runtime_error("Texto fuera de las fuentes estándar: " + e.texto.toStdString());
                // Consecutive texts share one text object; setting the fill colour and the font is
                // allowed inside it.
                if (!en_texto_) {
                    HPDF_Page_BeginText(pagina_);
                    en_texto_ = true;
                }
                relleno(e.color);
                HPDF_Font fuente = e.negrita ? negrita_ : regular_;
                if (fuente_ != fuente || puntos_ != e.puntos) {
                    fuente_ = fuente;
                    puntos_ = e.puntos;
                    HPDF_Page_SetFontAndSize(pagina_, fuente, e.puntos);
                }
                // Placed as the layout measured it; the box's alignment, single line.
                const double ancho = ancho_texto(e.texto, e.puntos, e.negrita);
                double izquierda = e.caja.left();
                if (e.alineacion & Qt::AlignHCenter)
                    izquierda += (e.caja.width() - ancho) / 2;
                else if (e.alineacion & Qt::AlignRight)
                    izquierda = e.caja.right() - ancho;
                HPDF_Page_TextOut(pagina_, x(izquierda), y(linea_base(e)), bytes.constData());
                break;
            }
            case TipoElemento::Imagen: {
                fuera_de_texto();
                HPDF_Image imagen = imagen_de(e);
                HPDF_Page_DrawImage(pagina_, imagen, x(e.caja.left()), y(e.caja.bottom()), e.caja.width(),
                                    e.caja.height());
                break;
            }
        }
    }

    // Call it after the page's last element: a page ending in text still has its text object open.
    void terminar() { fuera_de_texto(); }

private:
    double x(double izquierda) const { return izquierda; }
    // The layout counts down from the top edge, PDF counts up from the bottom one.
    double y(double arriba) const { return alto_ - arriba; }

    void fuera_de_texto() {
        if (en_texto_) HPDF_Page_EndText(pagina_);
        en_texto_ = false;
    }
    void relleno(const QColor& color) {
        // Compared as packed 8-bit channels, so two colours that differ by less than that count as
        // the same.
        if (color_relleno_ == color.rgb()) return;
        color_relleno_ = color.rgb();
        HPDF_Page_SetRGBFill(pagina_, color.redF(), color.greenF(), color.blueF());
    }

    HPDF_Image imagen_de(const Elemento& e) {
        // Ready-made data wins: the deflated stream first, then the JPEG, and the pixels when
        // neither is there.
        if (e.codificada && !e.codificada->flate.isEmpty()) return imagen_flate(*e.codificada);
        if (e.codificada && !e.codificada->jpeg.isEmpty())
            return HPDF_LoadJpegImageFromMem(
                doc_, reinterpret_cast<const HPDF_BYTE*>(e.codificada->jpeg.constData()),
                static_cast<HPDF_UINT>(e.codificada->jpeg.size()));
        // Any other picture: its pixels, with its transparency as a soft mask.
        const QImage& origen = e.codificada ? e.codificada->imagen : e.imagen;
        if (origen.format() == QImage::Format_Mono) return imagen_1_bit(origen);
        const QImage rgb = origen.convertToFormat(QImage::Format_RGB888);
        QByteArray pixeles;
        pixeles.reserve(static_cast<qsizetype>(rgb.width()) * rgb.height() * 3);
        // Copied row by row because QImage pads its scan lines to four bytes: a row 3 pixels wide
        // has 9 bytes of colour but takes 12, and libharu expects the rows without gaps.
        for (int fila = 0; fila < rgb.height(); ++fila)
            pixeles.append(reinterpret_cast<const char*>(rgb.constScanLine(fila)), rgb.width() * 3);
        HPDF_Image imagen =
            HPDF_LoadRawImageFromMem(doc_, reinterpret_cast<const HPDF_BYTE*>(pixeles.constData()),
                                     rgb.width(), rgb.height(), HPDF_CS_DEVICE_RGB, 8);
        // RGB888 has no alpha, so transparency is read from the original picture and attached as a
        // grey mask of the same size.
        if (imagen && origen.hasAlphaChannel()) {
            const QImage alfa = origen.convertToFormat(QImage::Format_Alpha8);
            QByteArray mascara;
            for (int fila = 0; fila < alfa.height(); ++fila)
                mascara.append(reinterpret_cast<const char*>(alfa.constScanLine(fila)), alfa.width());
            HPDF_Image smask =
                HPDF_LoadRawImageFromMem(doc_, reinterpret_cast<const HPDF_BYTE*>(mascara.constData()),
                                         alfa.width(), alfa.height(), HPDF_CS_DEVICE_GRAY, 8);
            if (smask) HPDF_Image_AddSMask(imagen, smask);
        }
        return imagen;
    }

    // A black-and-white picture (a receipt's dithered logo) deflated here; libharu would write its
    // bits as CCITT, which a dithered picture makes larger, not smaller.
    HPDF_Image imagen_1_bit(const QImage& mono) {
        ImagenCodificada c;
        c.imagen = mono;
        // qCompress puts a four-byte length before the zlib data. FlateDecode expects the zlib
        // data alone, so those bytes are cut off.
        c.flate = qCompress(filas_1_bit(mono), 9).mid(4);
        return imagen_flate(c);
    }

    // The stream goes in as it was compressed once: libharu would deflate it again for every file.
    // A raw image of one pixel gives the object; its size, its data and its filter are then the
    // picture's. libharu leaves out a /Filter of an uncompressed stream, so it is written last.
    HPDF_Image imagen_flate(const ImagenCodificada& c) {
        // Three bytes serve either colour space: the grey image reads one of them, the RGB image
        // all three.
        const HPDF_BYTE pixel[3] = {255, 255, 255};
        const bool mono = c.imagen.format() == QImage::Format_Mono;
        HPDF_Image imagen =
            HPDF_LoadRawImageFromMem(doc_, pixel, 1, 1, mono ? HPDF_CS_DEVICE_GRAY : HPDF_CS_DEVICE_RGB, 8);
        if (!imagen) return imagen;
        // Adding a key that exists replaces its value, so the 1 × 1 size gives way to the real
        // one.
        HPDF_Dict_AddNumber(imagen, "Width", c.imagen.width());
        HPDF_Dict_AddNumber(imagen, "Height", c.imagen.height());
        if (mono) HPDF_Dict_AddNumber(imagen, "BitsPerComponent", 1);
        // Predictor 15 tells the reader that the rows were filtered as in PNG before compression.
        // Columns must be the width in pixels, or the rows would be undone at the wrong offsets.
        if (c.predictores) {
            HPDF_Dict parametros = HPDF_Dict_New(imagen->mmgr);
            if (!parametros) return nullptr;
            HPDF_Dict_AddNumber(parametros, "Predictor", 15);
            HPDF_Dict_AddNumber(parametros, "Colors", 3);
            HPDF_Dict_AddNumber(parametros, "BitsPerComponent", 8);
            HPDF_Dict_AddNumber(parametros, "Columns", c.imagen.width());
            HPDF_Dict_Add(imagen, "DecodeParms", parametros);
        }
        // Drops the placeholder pixel first; otherwise it would stand before the compressed data
        // and spoil the stream.
        HPDF_MemStream_FreeData(imagen->stream);
        HPDF_Stream_Write(imagen->stream, reinterpret_cast<const HPDF_BYTE*>(c.flate.constData()),
                          static_cast<HPDF_UINT>(c.flate.size()));
        imagen->filter = HPDF_STREAM_FILTER_NONE;
        // libharu takes a plain function pointer here, so the lambda may not capture anything.
        imagen->write_fn = [](HPDF_Dict, HPDF_Stream destino) -> HPDF_STATUS {
            return HPDF_Stream_WriteStr(destino, "/Filter /FlateDecode\012");
        };
        return imagen;
    }

    HPDF_Doc doc_;
    HPDF_Page pagina_;
    double alto_;
    HPDF_Font regular_, negrita_;
    bool en_texto_ = false;
    HPDF_Font fuente_ = nullptr;
    // No real size matches -1, so the first text on a page sets its font.
    double puntos_ = -1;
    QRgb color_relleno_ = qRgb(0, 0, 0);  // the page starts black
    QRgb color_trazo_ = qRgb(0, 0, 0);
    double ancho_linea_ = 1;
};

}  // namespace

QByteArray a_winansi(const QString& texto) {
    QByteArray bytes(texto.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < texto.size(); ++i) {
        const unsigned char b = byte_winansi(texto[i].unicode());
        // One character without a place discards the whole text, so nothing is printed with
        // letters missing. A character outside the basic plane arrives as two surrogates and fails
        // here too. An empty text also gives an empty array, so callers must tell the two cases
        // apart.
        if (b == 0) return {};
        bytes[i] = static_cast<char>(b);
    }
    return bytes;
}

// Unlike an empty result from a_winansi, this is unambiguous: an empty text fits.
bool cabe_en_fuentes_estandar(const QString& texto) {
    for (QChar c : texto)
        if (byte_winansi(c.unicode()) == 0) return false;
    return true;
}

bool cabe_en_fuentes_estandar(const Maquetacion& maquetacion) {
    for (const Pagina& p : maquetacion.paginas)
        for (const Elemento& e : p.elementos)
            if (e.tipo == TipoElemento::Texto && !cabe_en_fuentes_estandar(e.texto)) return false;
    return true;
}

QByteArray filas_1_bit(const QImage& mono) {
    const QList<QRgb> tabla = mono.colorTable();
    // Format_Mono lets either index be the light one. When index 1 is the darker, the bits are
    // inverted below so that 1 still means white; without a full colour table they are taken as
    // they are.
    const bool uno_blanco = tabla.size() < 2 || qGray(tabla[1]) >= qGray(tabla[0]);
    // Rounds up to whole bytes: 10 pixels take (10 + 7) / 8 = 2. The padding QImage adds beyond
    // them is not copied.
    const int bytes_fila = (mono.width() + 7) / 8;
    QByteArray bits;
    bits.reserve(static_cast<qsizetype>(bytes_fila) * mono.height());
    for (int fila = 0; fila < mono.height(); ++fila) {
        const uchar* linea = mono.constScanLine(fila);
        for (int i = 0; i < bytes_fila; ++i)
            bits.append(static_cast<char>(uno_blanco ? linea[i] : static_cast<uchar>(~linea[i])));
    }
    return bits;
}

// Example: a Helvetica digit is 556 wide, so "10" at 9 points measures 1112 × 9 / 1000, about 10
// points. Text that cannot be encoded measures 0, so check it with cabe_en_fuentes_estandar first.
double ancho_estandar(const QString& texto, double puntos, bool negrita) {
    const auto& tabla = anchos_estandar().anchos[negrita ? 1 : 0];
    double total = 0;
    for (unsigned char b : a_winansi(texto)) total += tabla[b];
    return total * puntos / 1000;
}

void pintar_pdf_estandar(const Maquetacion& maquetacion, const FormatoPagina& formato, const QString& ruta) {
    Fallo fallo;
    Documento doc(HPDF_New(al_fallar, &fallo));
    // libharu's return values are not tested one by one; this turns the first recorded failure
    // into an exception at the end of a stage, naming the stage and the file.
    auto comprobar = [&](const char* paso) {
        if (fallo.codigo != HPDF_OK)
            throw std::runtime_error(QStringLiteral("No se pudo preparar el PDF %1 (%2: error 0x%3, %4)")
                                         .arg(ruta, QString::fromLatin1(paso))
                                         .arg(fallo.codigo, 4, 16, QLatin1Char('0'))
                                         .arg(fallo.detalle)
                                         .toStdString());
    };
    if (!doc)
        throw std::runtime_error(QStringLiteral("No se pudo preparar el PDF %1").arg(ruta).toStdString());
    HPDF_SetCompressionMode(doc.get(), HPDF_COMP_ALL);
    HPDF_SetInfoAttr(doc.get(), HPDF_INFO_CREATOR, "Quentaro");
    HPDF_Font regular = HPDF_GetFont(doc.get(), "Helvetica", "WinAnsiEncoding");
    HPDF_Font negrita = HPDF_GetFont(doc.get(), "Helvetica-Bold", "WinAnsiEncoding");
    comprobar("fuentes");
    for (const Pagina& p : maquetacion.paginas) {
        HPDF_Page pagina = HPDF_AddPage(doc.get());
        HPDF_Page_SetWidth(pagina, formato.ancho);
        HPDF_Page_SetHeight(pagina, formato.alto);
        // Projecting ends reach half a line width past each end, so rules that meet at a corner
        // leave no notch.
        HPDF_Page_SetLineCap(pagina, HPDF_PROJECTING_SCUARE_END);
        Pintor pintor(doc.get(), pagina, formato.alto, regular, negrita);
        for (const Elemento& e : p.elementos) pintor.pintar(e);
        pintor.terminar();
        comprobar("página");
    }
    HPDF_SaveToStream(doc.get());
    comprobar("guardar");
    QByteArray contenido(HPDF_GetStreamSize(doc.get()), Qt::Uninitialized);
    // Goes in as the room available and comes back as the bytes read, to which the buffer is then
    // cut.
    HPDF_UINT32 leido = static_cast<HPDF_UINT32>(contenido.size());
    HPDF_ResetStream(doc.get());
    HPDF_ReadFromStream(doc.get(), reinterpret_cast<HPDF_BYTE*>(contenido.data()), &leido);
    contenido.truncate(leido);
    if (leido == 0)
        throw std::runtime_error(QStringLiteral("No se pudo preparar el PDF %1").arg(ruta).toStdString());

    // The bytes go to a temporary file that replaces `ruta` on commit. A failure before that
    // leaves an existing document at that path as it was.
    QSaveFile archivo(ruta);
    if (!archivo.open(QIODevice::WriteOnly) || archivo.write(contenido) != contenido.size() ||
        !archivo.commit())
        throw std::runtime_error(
            QStringLiteral("No se pudo escribir %1: %2").arg(ruta, archivo.errorString()).toStdString());
}

}  // namespace pdf
