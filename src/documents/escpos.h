#pragma once
// The ticket as raw ESC/POS bytes for a receipt printer without a driver: initialise, the PC858
// code page (ñ, accents and €), bold, alignment, the logo as a raster image, text wrapped to the
// paper's columns in font A, feed and cut, and the cash drawer's kick. Our own small encoder.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include "documents/ticket.h"

namespace escpos {

enum class Alineacion : char { Izquierda = 0, Centro = 1, Derecha = 2 };

// Characters per line in font A: 48 on 80 mm paper, 32 on 58 mm.
int columnas(AnchoPapel papel);
// Dots across the printable width at 203 dpi: 576 on 80 mm, 384 on 58 mm.
int puntos_ancho(AnchoPapel papel);

// The text in code page 858. Characters it lacks become their closest plain form (— as -, “ as ")
// or "?"; control characters become blanks.
QByteArray en_cp858(const QString& texto);
// Lines of at most `ancho` characters, broken at blanks; a word longer than a line is split, never
// cut off. Forced breaks ("\n") are kept.
QStringList partir(const QString& texto, int ancho);
// `izquierda` and `derecha` on one line of `ancho` columns, the right one flush right; when both do
// not fit, the left one is wrapped and the right one goes on its last line or one of its own.
QStringList izquierda_derecha(const QString& izquierda, const QString& derecha, int ancho);

class Codificador {
public:
    Codificador& inicializar();                // ESC @ and the code page (ESC t 19)
    Codificador& negrita(bool activa);         // ESC E n
    Codificador& alinear(Alineacion a);        // ESC a n
    Codificador& texto(const QString& texto);  // as is, in PC858
    Codificador& linea(const QString& texto);  // the text and LF
    // Black where the picture is dark after Floyd–Steinberg dithering, at most `ancho_max` dots wide
    // (never enlarged); GS v 0 in bands of at most 255 rows.
    Codificador& imagen(const QImage& imagen, int ancho_max);
    Codificador& crudo(const QByteArray& bytes);  // bytes already encoded
    Codificador& avanzar(int lineas);             // ESC d n
    Codificador& cortar();                        // GS V 66 0: feed to the cutter and cut, leaving a tab
    // ESC p 0 t1 t2: pulse on the drawer's pin 2 for 50 ms on, 250 ms off.
    Codificador& abrir_cajon();
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

// imagen() of the logo, kept for the next ticket while the picture and the width stay the same.
QByteArray logo_en_raster(const QImage& logo, int ancho_max);

// Only the drawer's kick, for a printer that printed the ticket through its driver.
QByteArray solo_cajon();

struct OpcionesTicket {
    QImage logo;               // none when null
    bool abrir_cajon = false;  // the kick after the cut
};

// The ticket's bytes, the same facts as its PDF.
QByteArray codificar_ticket(const DatosTicket& datos, const DatosNegocio& negocio, AnchoPapel papel,
                            const OpcionesTicket& opciones);

}  // namespace escpos
