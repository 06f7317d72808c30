#pragma once

#include <QString>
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

// Amount as "{simbolo} {number}" with grouping and separators of a country.
QString formatear_valor(double valor, const QString& simbolo, int decimales, const QString& sep_miles,
                        const QString& sep_decimal);
QString formatear_valor(double valor, const FormatoMoneda& formato);
