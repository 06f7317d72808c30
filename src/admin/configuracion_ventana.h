#pragma once

#include <QSize>
#include <QString>
#include <optional>
#include <vector>

#include "store/ajustes_caja.h"
#include "store/configuracion.h"
#include "store/impuestos.h"

class QWidget;

// The business configuration window, for the administrator only; nullptr when refused.
QWidget* ventana_configuracion(const QString& usuario_actual);

// Name of the logo copy: "logo" plus the chosen file's extension as written (".PNG" stays upper
// case); no extension when the name has no dot or its only dot leads the name.
QString nombre_copia_logo(const QString& ruta_origen);
// Copies the chosen image into the folder "logos" of `base` and returns the copy's full path.
// Throws when the source cannot be read, the folder cannot be written or the source is the copy.
QString guardar_logo_en_carpeta(const QString& ruta_origen, const QString& base);
// Size of the preview of an image: scaled down to fit 250 x 250 keeping its proportions, never enlarged.
QSize tamano_vista_previa(QSize original);
// Missing required values (trimmed name, tax number, address, telephone, country, logo; the country
// placeholder counts as missing).
bool faltan_datos_obligatorios(const ConfiguracionNegocio& datos);
// Writes row 1 of `configuracion` (inserting it when missing), all values as given; throws on failure.
// On the till's store, or on `db`. On a server the logo's picture goes with it; when the server
// refuses the picture alone the rest is saved and the text for the user is returned (else empty).
QString guardar_datos_negocio(const ConfiguracionNegocio& datos);
QString guardar_datos_negocio(Conexion& db, const ConfiguracionNegocio& datos);
// The same with the till's settings and the payment methods, when given, in the same transaction:
// all of it is stored or none. A list of methods validar_medios_pago refuses throws, storing nothing.
QString guardar_datos_negocio(Conexion& db, const ConfiguracionNegocio& datos,
                              const std::optional<AjustesCaja>& ajustes,
                              const std::optional<std::vector<MedioPago>>& medios,
                              const std::optional<AjustesImpuesto>& impuesto = std::nullopt);
