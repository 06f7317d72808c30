/*
 * Loads the shop's business data from the configuration row, maps countries to currency formats,
 * writes amounts as text, and keeps the logo picture in PostgreSQL. Settings flow from the row
 * with id 1 through the overload taking a connection; the other loaders and the completeness check
 * build on it. The logo is one row holding path, hash and picture. A reader can ask for path and
 * hash first and then fetch the larger picture by that hash, while the writer replaces all three
 * together inside the caller's transaction.
 */
#include "store/configuracion.h"

#include <QCryptographicHash>
#include <charconv>
#include <string>

#include "store/almacen.h"
#include "store/database.h"

const std::vector<PaisMoneda>& monedas_por_pais() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Each inner list follows FormatoMoneda's field order: name, code, symbol, thousands
    // separator, decimal separator, decimals. Swapping the two separators still compiles but
    // changes how amounts are written and read.
    static const std::vector<PaisMoneda> tabla = {
        {"Argentina", {"Peso argentino", "ARS", "$", ".", ",", 2}},
        {"Belice", {"Dólar beliceño", "BZD", "BZ$", ",", ".", 2}},
        {"Bolivia", {"Boliviano", "BOB", "Bs", ".", ",", 2}},
        {"Brasil", {"Real brasileño", "BRL", "R$", ".", ",", 2}},
        {"Chile", {"Peso chileno", "CLP", "$", ".", ",", 0}},
        {"Colombia", {"Peso colombiano", "COP", "$", ".", ",", 2}},
        {"Costa Rica", {"Colón costarricense", "CRC", "CRC$", ",", ".", 2}},
        {"Ecuador", {"Dólar estadounidense", "USD", "$", ",", ".", 2}},
        {"El Salvador", {"Dólar estadounidense", "USD", "$", ",", ".", 2}},
        {"Estados Unidos", {"Dólar estadounidense", "USD", "$", ",", ".", 2}},
        {"Guatemala", {"Quetzal guatemalteco", "GTQ", "Q", ",", ".", 2}},
        {"Guyana", {"Dólar guyanés", "GYD", "$", ",", ".", 2}},
        {"Haití", {"Gourde haitiano", "HTG", "G", ",", ".", 2}},
        {"Honduras", {"Lempira hondureño", "HNL", "L", ",", ".", 2}},
        {"Nicaragua", {"Córdoba nicaragüense", "NIO", "C$", ",", ".", 2}},
        {"Panamá", {"Balboa panameño", "PAB", "B/.", ",", ".", 2}},
        {"Paraguay", {"Guaraní", "PYG", "PYG$", ".", ",", 0}},
        {"Perú", {"Sol peruano", "PEN", "S/", ",", ".", 2}},
        {"República Dominicana", {"Peso dominicano", "DOP", "RD$", ",", ".", 2}},
        {"Surinam", {"Dólar surinamés", "SRD", "$", ",", ".", 2}},
        {"Uruguay", {"Peso uruguayo", "UYU", "$", ".", ",", 2}},
        {"Venezuela", {"Bolívar venezolano", "VES", "Bs.", ".", ",", 2}},
    };
    return tabla;
}

// Writes amounts like the Perú row, but leaves currency name and code empty, so a caller can tell
// that no country matched.
FormatoMoneda formato_moneda_por_defecto() { return {QString(), QString(), "S/", ",", ".", 2}; }

// Uses the caller's connection and adds no columns, so the table must already have all those
// selected here.
ConfiguracionNegocio cargar_configuracion(Conexion& db) {
    ConfiguracionNegocio config;
    Sentencia consulta = db.preparar(
        Sql("SELECT tipo_comprobante, nombre_negocio, ruc, direccion, telefono, email, logo, pais "
            "FROM configuracion WHERE id = 1"));
    // Without a row the struct's own defaults are returned: empty texts and "boleta".
    if (!consulta.paso()) return config;
    // Positions count from 0 in the order of the SELECT list; a column inserted there shifts every
    // index below.
    auto campo = [&](int posicion) { return consulta.qtexto(posicion); };
    config.tipo_comprobante = campo(0);
    // The assignment above has replaced the struct's default, so an empty stored value needs it
    // put back.
    if (config.tipo_comprobante.isEmpty()) config.tipo_comprobante = QStringLiteral("boleta");
    config.nombre_negocio = campo(1);
    config.ruc = campo(2);
    config.direccion = campo(3);
    config.telefono = campo(4);
    config.email = campo(5);
    config.logo = campo(6);
    config.pais = campo(7);
    return config;
}

ConfiguracionNegocio cargar_configuracion() {
    // A ventas.db from before the business data gets its columns here; the server's schema has them.
    if (!almacen_en_servidor()) asegurar_columnas_configuracion();
    // Opened after the column check, because the SELECT names columns that an older file may lack
    // until then.
    Conexion db = abrir_almacen();
    return cargar_configuracion(db);
}

ConfiguracionNegocio obtener_configuracion() { return cargar_configuracion(); }

// Loads the configuration afresh on each call, so a change just saved is seen. Email and receipt
// type are not required.
bool negocio_configurado() {
    const ConfiguracionNegocio config = obtener_configuracion();
    for (const QString* valor :
         {&config.nombre_negocio, &config.ruc, &config.telefono, &config.direccion, &config.logo}) {
        // A field of spaces alone counts as missing.
        if (valor->trimmed().isEmpty()) return false;
    }
    // The window's prompt text may have been stored as the country; it is not a choice.
    return !config.pais.isEmpty() && config.pais != PAIS_PLACEHOLDER;
}

// The match is exact, including case and accents: "Perú" finds its row, while "Peru" falls through
// to the default format.
FormatoMoneda obtener_formato_moneda(const QString& pais) {
    for (const PaisMoneda& fila : monedas_por_pais()) {
        if (fila.pais == pais) return fila.formato;
    }
    return formato_moneda_por_defecto();
}

QString formatear_valor(double valor, const QString& simbolo, int decimales, const QString& sep_miles,
                        const QString& sep_decimal) {
    // to_chars with a precision rounds the exact binary value, ties to even, and never uses
    // an exponent; 400 characters hold any finite double in fixed form.
    char buffer[400];
    // A negative number of decimals is treated as 0, since to_chars would otherwise read a
    // negative precision as 6.
    const auto resultado = std::to_chars(buffer, buffer + sizeof buffer, valor, std::chars_format::fixed,
                                         std::max(decimales, 0));
    // to_chars writes no terminating zero, so the end pointer marks where the text stops.
    std::string numero(buffer, resultado.ptr);

    std::string signo;
    // The sign is set aside so that the grouping below counts digits alone. It returns after the
    // symbol: -1234.5 with 2 decimals becomes "S/ -1,234.50".
    if (!numero.empty() && numero.front() == '-') {
        signo = "-";
        numero.erase(0, 1);
    }
    // With 0 decimals there is no point; find gives npos, and the substr below then takes the
    // whole number.
    const std::size_t punto = numero.find('.');
    const std::string entera = numero.substr(0, punto);
    const std::string fraccion = punto == std::string::npos ? std::string() : numero.substr(punto + 1);

    // Groups and separators are swapped in one pass, so neither replacement sees the other's result.
    QString texto = QString::fromStdString(signo);
    for (std::size_t i = 0; i < entera.size(); ++i) {
        // A separator goes before a digit when the digits left, this one included, are a multiple
        // of three. For 1234567 that is at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567; i
        // > 0 prevents a leading separator in 123456.
        if (i > 0 && (entera.size() - i) % 3 == 0) texto += sep_miles;
        texto += QChar::fromLatin1(entera[i]);
    }
    if (punto != std::string::npos) texto += sep_decimal + QString::fromStdString(fraccion);
    return simbolo + QLatin1Char(' ') + texto;
}

QString formatear_valor(double valor, const FormatoMoneda& formato) {
    return formatear_valor(valor, formato.simbolo, formato.decimales, formato.sep_miles, formato.sep_decimal);
}

namespace {

// No table (a server prepared by an older version whose owner has not run the preparation again)
// or no right to it: the picture is not shared yet.
bool sin_tabla_de_logo(const ErrorPostgres& e) { return e.estado() == "42P01" || e.estado() == "42501"; }

}  // namespace

std::optional<LogoGuardado> logo_guardado(Conexion& db) {
    // Other engines have no such table, so the query is not even tried there.
    if (db.motor() != Motor::PostgreSQL) return std::nullopt;
    try {
        Sentencia consulta = db.preparar(Sql("", "SELECT ruta, huella FROM logo_negocio WHERE id = 1"));
        if (!consulta.paso()) return std::nullopt;
        return LogoGuardado{consulta.qtexto(0), consulta.qtexto(1)};
    } catch (const ErrorPostgres& e) {
        // A missing table or right reads as "no logo stored"; any other server error still reaches
        // the caller.
        if (sin_tabla_de_logo(e)) return std::nullopt;
        throw;
    }
}

// Asking for the hash in the WHERE clause guards against a picture replaced since the caller read
// it: no row matches then and the result is empty, rather than a picture that disagrees with the
// hash. Server errors are not caught here.
QByteArray imagen_logo_guardado(Conexion& db, const QString& huella) {
    // Base64 lets the binary column travel as plain text.
    Sentencia consulta = db.preparar(
        Sql("", "SELECT encode(imagen, 'base64') FROM logo_negocio WHERE id = 1 AND huella = $1"));
    consulta.enlazar(1, huella);
    if (!consulta.paso()) return {};
    // The server breaks base64 into lines; the decoder skips them.
    const std::string_view texto = consulta.vista(0);
    return QByteArray::fromBase64(QByteArray(texto.data(), static_cast<qsizetype>(texto.size())));
}

// Needs an open transaction, because PostgreSQL refuses SAVEPOINT outside one. A missing table
// counts as success when removing, but a missing right returns false for both storing and
// removing.
bool guardar_logo_en_servidor(Conexion& db, const QString& ruta, const QByteArray& png) {
    // A savepoint: a server without the table (or without this till's rights to it) refuses the
    // picture alone, and the configuration around it is still saved.
    db.ejecutar(Sql("", "SAVEPOINT logo_negocio"));
    try {
        if (png.isEmpty()) {
            db.preparar(Sql("", "DELETE FROM logo_negocio")).ejecutar();
        } else {
            // The fixed id 1 keeps a single row: the first save inserts it, and later ones
            // overwrite path, hash and picture in one statement, so they cannot drift apart.
            Sentencia escritura = db.preparar(
                Sql("",
                    "INSERT INTO logo_negocio (id, ruta, huella, imagen) VALUES (1, $1, $2, decode($3, 'base64')) "
                    "ON CONFLICT (id) DO UPDATE SET ruta = EXCLUDED.ruta, huella = EXCLUDED.huella, "
                    "imagen = EXCLUDED.imagen"));
            escritura.enlazar(1, ruta);
            // The hash covers the raw picture bytes, not their base64 form.
            escritura.enlazar(
                2, QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex()));
            // Kept in a named variable so the bytes behind the bound view still exist when the
            // statement runs.
            const QByteArray base64 = png.toBase64();
            escritura.enlazar(3, std::string_view(base64.constData(), static_cast<std::size_t>(base64.size())));
            escritura.ejecutar();
        }
    } catch (const ErrorPostgres& e) {
        // Other errors leave without touching the savepoint; the caller has to roll its
        // transaction back.
        if (!sin_tabla_de_logo(e)) throw;
        // After a failed statement PostgreSQL rejects further commands until a rollback; going
        // back to the savepoint revives the transaction and keeps the caller's earlier writes.
        db.ejecutar(Sql("", "ROLLBACK TO SAVEPOINT logo_negocio"));
        // Without the table there is no picture to remove.
        return png.isEmpty() && e.estado() == "42P01";
    }
    // Releasing only drops the savepoint; the logo becomes permanent when the caller commits.
    db.ejecutar(Sql("", "RELEASE SAVEPOINT logo_negocio"));
    return true;
}

QString texto_logo_no_compartido() {
    return QStringLiteral(
        "La configuración se guardó, pero la imagen del logo no se pudo guardar en el servidor: la base de "
        "datos no tiene la tabla del logo o esta caja no tiene permiso para usarla. Las demás cajas imprimirán "
        "sus documentos sin este logo. El administrador del servidor debe ejecutar de nuevo "
        "scripts/servidor-preparar; después, vuelva a guardar la configuración.");
}
