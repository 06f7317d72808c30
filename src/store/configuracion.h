#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The business data printed on documents; every field as stored, missing ones empty.
struct ConfiguracionNegocio {
    QString nombre_negocio;
    QString ruc;
    QString direccion;
    QString telefono;
    QString email;
    QString logo;
    QString tipo_comprobante = QStringLiteral("boleta");
    QString pais;
};

struct FormatoMoneda {
    QString moneda;
    QString codigo;
    QString simbolo;
    QString sep_miles;
    QString sep_decimal;
    int decimales = 2;
};

struct PaisMoneda {
    QString pais;
    FormatoMoneda formato;
};

// Placeholder of the configuration window's country list.
inline const QString PAIS_PLACEHOLDER = QStringLiteral("Seleccione un país");

// The 22 countries in display order.
const std::vector<PaisMoneda>& monedas_por_pais();
FormatoMoneda formato_moneda_por_defecto();

class Conexion;

// The till's store (adding the business columns to an older ventas.db first), or `db` as it is.
ConfiguracionNegocio cargar_configuracion();
ConfiguracionNegocio cargar_configuracion(Conexion& db);
ConfiguracionNegocio obtener_configuracion();
bool negocio_configurado();

FormatoMoneda obtener_formato_moneda(const QString& pais);

// ---- the logo's picture on a server ----
// A till's logo file is on its own disk; on a server the picture travels in the table logo_negocio
// so that every till prints it. ventas.db keeps only the path.
struct LogoGuardado {
    QString ruta;    // the configured logo path it was stored for
    QString huella;  // SHA-256 of the picture, hex
};
// The stored logo's path and fingerprint; nothing when none is stored or the server has no such
// table yet, or does not let this till read it (the till then prints its own file, as before).
std::optional<LogoGuardado> logo_guardado(Conexion& db);
// The stored picture when its fingerprint is still `huella`, else empty.
QByteArray imagen_logo_guardado(Conexion& db, const QString& huella);
// Within the caller's transaction: stores `png` as the logo of `ruta`, or removes the stored one
// when `png` is empty. False, with nothing changed and the transaction still usable, when the server
// does not let this till write the table, or has none to store a picture in.
bool guardar_logo_en_servidor(Conexion& db, const QString& ruta, const QByteArray& png);
// What the user is told then.
QString texto_logo_no_compartido();
// ---- end of the logo on a server ----

// Amount as "{simbolo} {number}" with grouping and separators of a country.
QString formatear_valor(double valor, const QString& simbolo, int decimales, const QString& sep_miles,
                        const QString& sep_decimal);
QString formatear_valor(double valor, const FormatoMoneda& formato);
