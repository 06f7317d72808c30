#include "store/esquema.h"

namespace esquema {

namespace {

// The schema's history: 1, the first program (configuracion's business columns and ventas.fecha
// were appended to even older files); 2, the search indexes; 3, barcodes; 4, the logo's picture
// on the server; 5, the sale record, its payments and the till's sessions; 6, failed logins;
// 7, the operations log and credit notes.
//
// Adding to it: a new table is an entry with the next version; a new column goes at the end of
// its table with the next version (nullable or with a default, since older stores get it through
// ALTER TABLE … ADD COLUMN); then raise VERSION_ESQUEMA and regenerate the server's file
// (cmake --build build --target esquema_postgresql).
std::vector<Tabla> describir() {
    using enum Tipo;
    using enum Clave;
    return {
        {"productos",
         1,
         {{"id", Entero, NumeradaUnica},
          {"nombre", Texto, Ninguna, false, true},
          {"precio", Real, Ninguna, false, true},
          {"stock", Entero, Ninguna, false, true}},
         // Sales and stock changes find products by exact name.
         {{"idx_productos_nombre", "nombre", 2}}},
        {"ventas",
         1,
         {{"id", Entero, NumeradaUnica},
          {"producto", Texto, Ninguna, false, true},
          {"precio_venta", Real, Ninguna, false, true},
          {"cantidad", Entero, Ninguna, false, true},
          {"total", Real, Ninguna, false, true},
          {"fecha", Texto},
          {"usuario", Texto},
          {"tipo_comprobante", Texto},
          {"numero_comprobante", Texto},
          // The sale record; lines stored before there was one have none.
          {"venta_id", Entero, Ninguna, false, false, nullptr, 5}},
         // The sales list filters by day.
         {{"idx_ventas_fecha", "fecha", 2}, {"idx_ventas_venta", "venta_id", 5}}},
        {"usuarios",
         1,
         {{"id", Entero, NumeradaUnica},
          {"usuario", Texto, Ninguna, true, true},
          {"contrasena", Texto, Ninguna, false, true},
          {"rol", Texto, Ninguna, false, true},
          {"permisos", Texto}}},
        {"numeracion_comprobantes", 1, {{"tipo", Texto, Primaria}, {"serie", Texto}, {"ultimo_numero", Entero}}},
        {"config", 1, {{"id", Entero, Numerada}, {"clave_maestra_hash", Texto, Ninguna, false, true}}},
        // Barcodes in a table of their own, so the product rows keep the layout stored files and
        // other programs rely on; they follow the product's id, so a rename keeps them. An ordinary
        // table (no WITHOUT ROWID): older engines and other programs reading the file open it too.
        {"codigos_barras",
         3,
         {{"codigo", Texto, Primaria, false, true}, {"producto_id", Entero, Ninguna, false, true}},
         {{"idx_codigos_producto", "producto_id", 3}}},
        {"configuracion",
         1,
         {{"id", Entero, Numerada},
          {"tipo_comprobante", Texto, Ninguna, false, false, "'boleta'"},
          {"nombre_negocio", Texto},
          {"ruc", Texto},
          {"direccion", Texto},
          {"telefono", Texto},
          {"email", Texto},
          {"logo", Texto},
          {"pais", Texto}},
         {},
         // The single configuration row.
         "INSERT INTO configuracion (id, tipo_comprobante) SELECT 1, 'boleta' WHERE NOT EXISTS "
         "(SELECT 1 FROM configuracion)"},
        // The business logo's picture, on the server only: a till's logo file is on its own disk, so
        // the picture travels here (a PNG at its printed size) and every till prints it. `ruta` is the
        // configuracion.logo it was stored for; `huella` the SHA-256 of `imagen` in hex, which tills
        // compare to refresh their copy. ventas.db keeps only the path. Without it each till prints
        // its own file.
        {"logo_negocio",
         4,
         {{"id", Entero, Primaria},
          {"ruta", Texto, Ninguna, false, true},
          {"huella", Texto, Ninguna, false, true},
          {"imagen", Binario, Ninguna, false, true}},
         {},
         nullptr,
         Motores::SoloServidor,
         true},

        // ---- the shop's day: the sale as one record, its payments, the till's sessions ----
        // Money in these tables is a whole number of hundredths (store/dinero.h).
        // Settings of the till's control, a key and its text; a missing key reads as off, so the
        // business configuration's row keeps the layout stored files have.
        {"ajustes", 5, {{"clave", Texto, Primaria}, {"valor", Texto}}},
        // The payment methods the administrator keeps, in the order offered; none stored reads as
        // the default list.
        {"medios_pago",
         5,
         {{"orden", Entero, Primaria},
          {"nombre", Texto, Ninguna, true, true},
          {"efectivo", Entero, Ninguna, false, true, "0"}}},
        // One row per finalised sale, which its lines (ventas.venta_id) and payments point to.
        // `clave` is made by the till before it sends the sale, so a sale sent twice is stored once.
        {"ventas_cabecera",
         5,
         {{"id", Entero, NumeradaUnica},
          {"clave", Texto, Ninguna, true, true},
          {"fecha_hora", Texto, Ninguna, false, true},
          {"usuario", Texto},
          {"caja", Texto, Ninguna, false, true},
          {"tipo_comprobante", Texto, Ninguna, false, true},
          {"numero_comprobante", Texto},
          {"total", Entero, Ninguna, false, true},
          {"sesion_id", Entero},
          // 1 once the document was voided: its cash went back to the customer.
          {"anulada", Entero, Ninguna, false, true, "0", 7}},
         {{"idx_ventas_cabecera_sesion", "sesion_id", 5}, {"idx_ventas_cabecera_fecha", "fecha_hora", 5}}},
        // How a sale was paid. `efectivo` is copied from the method at the time, so a later change of
        // the list leaves past closes as they were; `monto` is what the line pays of the total.
        {"pagos",
         5,
         {{"id", Entero, NumeradaUnica},
          {"venta_id", Entero, Ninguna, false, true},
          {"medio", Texto, Ninguna, false, true},
          {"efectivo", Entero, Ninguna, false, true},
          {"monto", Entero, Ninguna, false, true},
          {"recibido", Entero, Ninguna, false, true},
          {"vuelto", Entero, Ninguna, false, true, "0"},
          {"referencia", Texto}},
         {{"idx_pagos_venta", "venta_id", 5}}},
        // A till's session from its opening to its close. `abierta` holds the till's name while the
        // session is open and NULL once closed: its unique key lets each till have one open session
        // at a time on both engines (NULLs never collide).
        {"sesiones_caja",
         5,
         {{"id", Entero, NumeradaUnica},
          {"caja", Texto, Ninguna, false, true},
          {"abierta", Texto, Ninguna, true},
          {"fondo", Entero, Ninguna, false, true},
          {"usuario_apertura", Texto, Ninguna, false, true},
          {"fecha_apertura", Texto, Ninguna, false, true},
          {"usuario_cierre", Texto},
          {"fecha_cierre", Texto},
          {"numero_z", Entero},
          {"nota", Texto}},
         {{"idx_sesiones_caja", "caja", 5}}},
        // Cash put into or taken out of the drawer during a session.
        {"movimientos_caja",
         5,
         {{"id", Entero, NumeradaUnica},
          {"sesion_id", Entero, Ninguna, false, true},
          {"tipo", Texto, Ninguna, false, true},
          {"monto", Entero, Ninguna, false, true},
          {"motivo", Texto, Ninguna, false, true},
          {"usuario", Texto},
          {"fecha_hora", Texto, Ninguna, false, true},
          {"autorizado_por", Texto}},
         {{"idx_movimientos_sesion", "sesion_id", 5}}},
        // A close's figures, one row per payment method.
        {"cierres_caja",
         5,
         {{"id", Entero, NumeradaUnica},
          {"sesion_id", Entero, Ninguna, false, true},
          {"medio", Texto, Ninguna, false, true},
          {"efectivo", Entero, Ninguna, false, true},
          {"esperado", Entero, Ninguna, false, true},
          {"contado", Entero, Ninguna, false, true},
          {"diferencia", Entero, Ninguna, false, true}},
         {{"idx_cierres_sesion", "sesion_id", 5}}},

        // ---- the login's failed attempts (store/intentos_login) ----
        // The count of failures in a row per typed name, which slows guessing on every till alike
        // (ultimo_fallo in seconds since 1970, UTC), and the record of each failed login.
        {"intentos_login",
         6,
         {{"usuario", Texto, Primaria, false, true},
          {"fallos", Entero, Ninguna, false, true},
          {"ultimo_fallo", Entero, Ninguna, false, true}}},
        {"accesos_fallidos",
         6,
         {{"id", Entero, NumeradaUnica},
          {"usuario", Texto, Ninguna, false, true},
          {"caja", Texto, Ninguna, false, true},
          {"fecha", Texto, Ninguna, false, true}}},

        // ---- the operations log (store/registro_operaciones) ----
        // Append-only. `valores` is JSON text with the full values of what was changed.
        {"registro_operaciones",
         7,
         {{"id", Entero, NumeradaUnica},
          {"fecha_hora", Texto, Ninguna, false, true},
          {"caja", Texto, Ninguna, false, true},
          {"usuario", Texto},
          {"accion", Texto, Ninguna, false, true},
          {"numero_comprobante", Texto},
          {"motivo", Texto},
          {"valores", Texto, Ninguna, false, true}},
         {{"idx_registro_fecha", "fecha_hora", 7}, {"idx_registro_comprobante", "numero_comprobante", 7}},
         nullptr,
         Motores::Ambos,
         false,
         true},

        // ---- returns: credit notes (sales/devoluciones) ----
        // A credit note names its document by number and date as printed, and the sale record when
        // there is one. `total` in hundredths; `efectivo` copied from the refund's method, and
        // `sesion_id` the till's session the cash came out of (NULL when none was open).
        {"notas_credito",
         7,
         {{"id", Entero, NumeradaUnica},
          {"numero", Texto, Ninguna, true, true},
          {"fecha_hora", Texto, Ninguna, false, true},
          {"usuario", Texto},
          {"caja", Texto, Ninguna, false, true},
          {"tipo_original", Texto, Ninguna, false, true},
          {"numero_original", Texto, Ninguna, false, true},
          {"fecha_original", Texto},
          {"venta_id", Entero},
          {"motivo", Texto, Ninguna, false, true},
          {"medio", Texto, Ninguna, false, true},
          {"efectivo", Entero, Ninguna, false, true},
          {"total", Entero, Ninguna, false, true},
          {"sesion_id", Entero}},
         {{"idx_notas_credito_original", "numero_original", 7},
          {"idx_notas_credito_sesion", "sesion_id", 7},
          {"idx_notas_credito_fecha", "fecha_hora", 7}}},
        // What each note gave back, line by line; `linea_id` is the sale line (ventas.id) returned.
        {"notas_credito_lineas",
         7,
         {{"id", Entero, NumeradaUnica},
          {"nota_id", Entero, Ninguna, false, true},
          {"linea_id", Entero, Ninguna, false, true},
          {"producto", Texto, Ninguna, false, true},
          {"precio", Real, Ninguna, false, true},
          {"cantidad", Entero, Ninguna, false, true},
          {"total", Real, Ninguna, false, true}},
         {{"idx_notas_lineas_nota", "nota_id", 7}, {"idx_notas_lineas_linea", "linea_id", 7}}},
    };
}

// SQLite's INTEGER is 64 bits and its REAL a double. Text compares, orders and groups byte by byte
// on SQLite; COLLATE "C" does the same on the server.
std::string nombre_tipo(Tipo tipo, bool postgresql) {
    switch (tipo) {
        case Tipo::Entero:
            return postgresql ? "BIGINT" : "INTEGER";
        case Tipo::Real:
            return postgresql ? "DOUBLE PRECISION" : "REAL";
        case Tipo::Texto:
            return postgresql ? "TEXT COLLATE \"C\"" : "TEXT";
        case Tipo::Binario:
            return postgresql ? "BYTEA" : "BLOB";
    }
    return {};
}

std::string restricciones(const Columna& c, bool postgresql) {
    std::string texto;
    switch (c.clave) {
        case Clave::Ninguna:
            break;
        case Clave::Primaria:
            texto += " PRIMARY KEY";
            break;
        case Clave::Numerada:
            texto += postgresql ? " GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" : " PRIMARY KEY";
            break;
        case Clave::NumeradaUnica:
            // An identity never gives a number twice.
            texto += postgresql ? " GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" : " PRIMARY KEY AUTOINCREMENT";
            break;
    }
    if (c.unica) texto += " UNIQUE";
    if (c.no_nula) texto += " NOT NULL";
    if (c.defecto) texto += std::string(" DEFAULT ") + c.defecto;
    return texto;
}

std::string definicion(const Columna& c, bool postgresql) {
    return c.nombre + (" " + nombre_tipo(c.tipo, postgresql)) + restricciones(c, postgresql);
}
std::string definicion_sqlite(const Columna& c) { return definicion(c, false); }
std::string definicion_postgresql(const Columna& c) { return definicion(c, true); }

}  // namespace

const std::vector<Tabla>& tablas() {
    static const std::vector<Tabla> descritas = describir();
    return descritas;
}

const Tabla* tabla(const std::string& nombre) {
    for (const Tabla& t : tablas())
        if (nombre == t.nombre) return &t;
    return nullptr;
}

bool en_sqlite(const Tabla& t) { return t.motores == Motores::Ambos; }
bool en_sqlite(const Columna& c) { return c.motores == Motores::Ambos; }

const Columna& clave(const Tabla& t) { return t.columnas.front(); }

std::vector<const Columna*> columnas_sqlite(const Tabla& t) {
    std::vector<const Columna*> columnas;
    for (const Columna& c : t.columnas)
        if (en_sqlite(c)) columnas.push_back(&c);
    return columnas;
}

std::string crear_tabla_sqlite(const Tabla& t) {
    std::string texto = std::string("CREATE TABLE IF NOT EXISTS ") + t.nombre + " (";
    const char* separador = "";
    for (const Columna* c : columnas_sqlite(t)) {
        texto += separador + definicion_sqlite(*c);
        separador = ", ";
    }
    return texto + ")";
}

std::string agregar_columna_sqlite(const Tabla& t, const Columna& c) {
    return std::string("ALTER TABLE ") + t.nombre + " ADD COLUMN " + definicion_sqlite(c);
}

std::string crear_indice(const Tabla& t, const Indice& i) {
    return std::string("CREATE INDEX IF NOT EXISTS ") + i.nombre + " ON " + t.nombre + " (" + i.columna + ")";
}

namespace {
const char* const MENSAJE_SOLO_AGREGAR = "El registro de operaciones no se puede modificar ni borrar.";
}  // namespace

std::vector<std::string> disparadores_sqlite(const Tabla& t) {
    if (!t.solo_agregar) return {};
    const std::string tabla = t.nombre;
    const std::string cuerpo = std::string(" BEGIN SELECT RAISE(ABORT, '") + MENSAJE_SOLO_AGREGAR + "'); END";
    return {"CREATE TRIGGER IF NOT EXISTS " + tabla + "_sin_cambios BEFORE UPDATE ON " + tabla + cuerpo,
            "CREATE TRIGGER IF NOT EXISTS " + tabla + "_sin_borrado BEFORE DELETE ON " + tabla + cuerpo};
}

namespace {
// The server writes the log rows nobody may skip: every sale line deleted, whoever deletes it and
// however. A till passes who, where and when through transaction-local settings (quentaro.usuario,
// quentaro.caja, quentaro.fecha_hora); a shop user's own login names the user instead, so that one
// cannot be forged. The lines of a document voided, or a whole shop restored, are already in the
// row this transaction wrote for that operation first: they are not logged again one by one.
const char* const SQL_REGISTRO_EN_SERVIDOR = R"sql(
-- Values as the program writes them: compact, keys in order.
CREATE OR REPLACE FUNCTION quentaro_json_compacto(v jsonb) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = public, pg_temp
AS $$
BEGIN
    IF jsonb_typeof(v) = 'object' THEN
        RETURN '{' || coalesce((SELECT string_agg(to_json(k)::text || ':' || quentaro_json_compacto(e), ','
                                                  ORDER BY k COLLATE "C")
                                FROM jsonb_each(v) AS x (k, e)), '') || '}';
    ELSIF jsonb_typeof(v) = 'array' THEN
        RETURN '[' || coalesce((SELECT string_agg(quentaro_json_compacto(e), ',' ORDER BY n)
                                FROM jsonb_array_elements(v) WITH ORDINALITY AS x (e, n)), '') || ']';
    END IF;
    RETURN coalesce(v::text, 'null');
END $$;

-- One row of the log, by the owner's functions and triggers only.
CREATE OR REPLACE FUNCTION quentaro_escribir_registro(accion text, usuario text, numero text, motivo text,
                                                      valores jsonb) RETURNS void
LANGUAGE plpgsql SET search_path = public, pg_temp
AS $$
DECLARE
    quien text;
BEGIN
    -- A shop user's own login names itself (where the server has per-user logins).
    IF usuario IS NULL AND to_regprocedure('quentaro_usuario_actual()') IS NOT NULL THEN
        EXECUTE 'SELECT quentaro_usuario_actual()' INTO quien;
    END IF;
    quien := coalesce(usuario, quien, nullif(current_setting('quentaro.usuario', true), ''), session_user::text);
    INSERT INTO registro_operaciones (fecha_hora, caja, usuario, accion, numero_comprobante, motivo, valores)
    VALUES (coalesce(nullif(current_setting('quentaro.fecha_hora', true), ''),
                     to_char(now(), 'YYYY-MM-DD HH24:MI:SS')),
            coalesce(nullif(current_setting('quentaro.caja', true), ''), host(inet_client_addr()), 'local'),
            quien, accion, nullif(numero, ''), nullif(motivo, ''), quentaro_json_compacto(valores));
END $$;
REVOKE ALL ON FUNCTION quentaro_escribir_registro(text, text, text, text, jsonb) FROM PUBLIC;

CREATE OR REPLACE FUNCTION quentaro_registrar_borrado_ventas() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp
AS $$
DECLARE
    xid_actual xid := (txid_current() % 4294967296)::text::xid;
    linea record;
BEGIN
    -- A restore written in this transaction stands for every line it replaces.
    IF EXISTS (SELECT 1 FROM registro_operaciones r
               WHERE r.xmin = xid_actual AND r.accion = 'restaurar_respaldo') THEN
        RETURN NULL;
    END IF;
    FOR linea IN
        SELECT b.* FROM borradas b
        WHERE NOT EXISTS (
            -- A void written in this transaction that lists the line with these very values.
            SELECT 1 FROM registro_operaciones r,
                          jsonb_array_elements(CASE WHEN jsonb_typeof(r.valores::jsonb -> 'lineas') = 'array'
                                                    THEN r.valores::jsonb -> 'lineas' ELSE '[]' END) AS e
            WHERE r.xmin = xid_actual AND r.accion = 'anular_comprobante'
              AND r.numero_comprobante = b.numero_comprobante
              AND e ->> 'id' = b.id::text
              AND e ->> 'producto' IS NOT DISTINCT FROM b.producto
              AND e ->> 'cantidad' IS NOT DISTINCT FROM b.cantidad::text
              AND (e ->> 'precio_venta')::double precision IS NOT DISTINCT FROM b.precio_venta
              AND (e ->> 'total')::double precision IS NOT DISTINCT FROM b.total
              AND e ->> 'fecha' IS NOT DISTINCT FROM b.fecha
              AND e ->> 'usuario' IS NOT DISTINCT FROM b.usuario
              AND e ->> 'tipo_comprobante' IS NOT DISTINCT FROM b.tipo_comprobante
              AND e ->> 'venta_id' IS NOT DISTINCT FROM b.venta_id::text)
        ORDER BY b.id
    LOOP
        PERFORM quentaro_escribir_registro(
            'eliminar_venta', NULL, linea.numero_comprobante, current_setting('quentaro.motivo', true),
            jsonb_build_object('id', linea.id, 'producto', linea.producto, 'cantidad', linea.cantidad,
                               'precio_venta', linea.precio_venta, 'total', linea.total, 'fecha', linea.fecha,
                               'usuario', linea.usuario, 'tipo_comprobante', linea.tipo_comprobante,
                               'numero_comprobante', linea.numero_comprobante, 'venta_id', linea.venta_id));
    END LOOP;
    RETURN NULL;
END $$;
DROP TRIGGER IF EXISTS registro_borrado_ventas ON ventas;
CREATE TRIGGER registro_borrado_ventas AFTER DELETE ON ventas REFERENCING OLD TABLE AS borradas
    FOR EACH STATEMENT EXECUTE PROCEDURE quentaro_registrar_borrado_ventas();
)sql";
}  // namespace

std::string texto_postgresql() {
    const std::string version = std::to_string(VERSION_ESQUEMA);
    std::string texto =
        "-- Quentaro's tables on a PostgreSQL server (10 or newer): the same tables, columns and column order\n"
        "-- as ventas.db, so every statement reads the same names on both engines and a backup file carries\n"
        "-- them over, and a few tables that the server alone keeps.\n"
        "-- SQLite's INTEGER is 64 bits and its REAL a double: BIGINT and DOUBLE PRECISION here.\n"
        "-- Text compares, orders and groups byte by byte on SQLite; COLLATE \"C\" does the same here.\n"
        "--\n"
        "-- Run inside one transaction by its owner (scripts/servidor-preparar runs it with psql -1; the\n"
        "-- program runs it when its start-up check finds something missing). Every statement may run again.\n"
        "--\n"
        "-- Written by tools/esquema_sql from src/store/esquema.cpp: change that file, then\n"
        "-- cmake --build build --target esquema_postgresql\n"
        "\n"
        "-- Two tills starting at once against a new database must not both create the tables.\n"
        "SELECT pg_advisory_xact_lock(7317001);\n"
        "SET LOCAL client_min_messages = warning;\n"
        "\n"
        "-- The schema version this database was brought to; a newer one is left untouched.\n"
        "CREATE TABLE IF NOT EXISTS " +
        std::string(TABLA_VERSION) +
        " (\n"
        "    version BIGINT NOT NULL\n"
        ");\n"
        "DO $$\n"
        "DECLARE encontrada BIGINT := (SELECT max(version) FROM " +
        TABLA_VERSION +
        ");\n"
        "BEGIN\n"
        "    IF encontrada > " +
        version +
        " THEN\n"
        "        RAISE EXCEPTION 'La base de datos es de una versión más nueva de Quentaro (versión de datos %); "
        "este esquema es la versión de datos " +
        version +
        ". No se modificó ningún dato.', encontrada;\n"
        "    END IF;\n"
        "END $$;\n";
    for (const Tabla& t : tablas()) {
        texto += "\nCREATE TABLE IF NOT EXISTS " + std::string(t.nombre) + " (\n";
        for (size_t i = 0; i < t.columnas.size(); ++i)
            texto += "    " + definicion_postgresql(t.columnas[i]) + (i + 1 < t.columnas.size() ? ",\n" : "\n");
        texto += ");\n";
        // A database made before a column was added gets it at the end.
        for (const Columna& c : t.columnas)
            if (c.version > t.version)
                texto += "ALTER TABLE " + std::string(t.nombre) + " ADD COLUMN IF NOT EXISTS " +
                         definicion_postgresql(c) + ";\n";
        for (const Indice& i : t.indices) texto += crear_indice(t, i) + ";\n";
        if (t.filas_iniciales) texto += std::string(t.filas_iniciales) + ";\n";
        if (t.solo_agregar) {
            // Whatever rights a role holds, rows are never changed or deleted (TRUNCATE is never
            // granted to the tills). CREATE OR REPLACE TRIGGER needs 14; this runs on 10.
            const std::string n = t.nombre;
            texto += "CREATE OR REPLACE FUNCTION " + n +
                     "_solo_agregar() RETURNS trigger LANGUAGE plpgsql AS $$\n"
                     "BEGIN\n"
                     "    RAISE EXCEPTION '" +
                     MENSAJE_SOLO_AGREGAR +
                     "' USING ERRCODE = '42501';\n"
                     "END $$;\n"
                     "DROP TRIGGER IF EXISTS " +
                     n + "_sin_cambios ON " + n +
                     ";\n"
                     "CREATE TRIGGER " +
                     n + "_sin_cambios BEFORE UPDATE OR DELETE ON " + n + " FOR EACH ROW EXECUTE PROCEDURE " + n +
                     "_solo_agregar();\n";
        }
    }
    texto += SQL_REGISTRO_EN_SERVIDOR;
    texto += "\nUPDATE " + std::string(TABLA_VERSION) + " SET version = " + version + ";\n";
    texto += "INSERT INTO " + std::string(TABLA_VERSION) + " (version) SELECT " + version +
             " WHERE NOT EXISTS (SELECT 1 FROM " + TABLA_VERSION + ");\n";
    return texto;
}

EsquemaMasNuevo::EsquemaMasNuevo(const std::string& que, int version_encontrada)
    : std::runtime_error(que + " es de una versión más nueva de Quentaro (versión de datos " +
                         std::to_string(version_encontrada) + "); este programa usa la versión de datos " +
                         std::to_string(VERSION_ESQUEMA) +
                         ". Actualice Quentaro para usarlo. No se modificó ningún dato."),
      version_encontrada_(version_encontrada) {}

}  // namespace esquema
