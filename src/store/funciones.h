#pragma once

#include <QImage>
#include <QString>
#include <optional>

// The path itself when free, else "{stem} ({n}){ext}" with the first free n = 1, 2, ...
QString generar_nombre_archivo_unico(const QString& ruta);

// Directory of the running executable.
QString ruta_base();
// A file shipped with the program: next to the executable when it is there, else the working directory.
QString resource_path(const QString& nombre);

// Shortest text that reads back to the same double, with at least one decimal;
// exponent form from 1e16 up and below 1e-4 (10.0, 0.1, 1e+16, 1e-05).
QString texto_real(double valor);

// Amounts computed from prices and quantities carry binary noise (4.2 * 3 is 12.600000000000001).
// These helpers round it away without touching a real value: an amount never keeps more decimals
// than the values it was made from had, so rounding to that many decimals changes only the noise.
//
// Decimals of the shortest text that reads back to `valor` (4.2 -> 1, 19.99 -> 2, 3.0 -> 0,
// 1e-05 -> 5); -1 where no rounding can help (not finite, or too large or too small for the
// noise to matter).
int decimales_de(double valor);
// `valor` rounded to `decimales` decimals as its exact binary value's decimal text is, read back
// as the nearest double. Negative `decimales` leave the value as it is.
double redondear_decimales(double valor, int decimales);
// Price times quantity, with no more decimals than the price has.
double importe(double precio, qint64 cantidad);
// A sum of amounts that keeps no more decimals than its widest addend.
class SumaImportes {
public:
    void sumar(double valor);
    double valor() const;

private:
    double suma_ = 0;
    int decimales_ = 0;
    bool sin_redondeo_ = false;  // an addend that cannot be rounded: the sum is left as it is
};
// A sum read from the database, where the addends are not at hand: taken to the 15 significant
// digits a double carries reliably, then to the decimals that text has (74.69999999999999 -> 74.7).
double sin_ruido(double valor);

// A decimal as typed by a user: blanks around, optional sign, point, exponent form.
// NaN and infinities are refused.
std::optional<double> leer_decimal(const QString& texto);
// An integer: optional sign, digits, blanks around, within 64 bits. "5.0" is refused.
std::optional<qint64> leer_entero(const QString& texto);

// The business logo as a picture; for an icon file holding several sizes, the largest of them.
// Always in full colour (ARGB32), ready for smooth scaling. A null image when the file cannot be
// read as a picture.
QImage cargar_imagen_logo(const QString& ruta);

// Moves a finished file over its destination in one step, replacing what was there. Returns an
// empty text on success, else the system's reason.
QString reemplazar_archivo(const QString& origen, const QString& destino);

// Makes the folder `ruta` (and missing parents) as QDir::mkpath does; the folders it creates are
// its owner's alone (the shop's documents hold customers' data). Existing folders keep their
// permissions. False when it could not.
bool crear_carpeta_propia(const QString& ruta);
