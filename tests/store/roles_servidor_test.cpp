// A shop's server with one login role per user: what a cashier's own credentials may not do outside
// the program (each refused by the server), and what the program's paths still do.
#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "access/clave_maestra.h"
#include "access/recuperar_acceso.h"
#include "access/registro.h"
#include "admin/respaldo.h"
#include "admin/usuarios_admin.h"
#include "apoyo/apoyo.h"
#include "apoyo/servidor_pg.h"
#include "sales/venta.h"
#include "store/almacen.h"
#include "store/contrasenas.h"
#include "store/database.h"
#include "store/intentos_login.h"
#include "store/permisos.h"
#include "store/roles_servidor.h"

namespace {

namespace rs = roles_servidor;

const QString CLAVE_ADMIN = QStringLiteral("llave del dueño");
const QString CLAVE_CAJERO = QStringLiteral("cajero-1234");
const QString PERMISOS_CAJERO = QStringLiteral("{\"productos\": false, \"ventas\": true, \"reportes\": true}");

std::string uno(Conexion& db, const std::string& sql) {
    Sentencia s = db.preparar(Sql(sql.c_str()));
    return s.paso() ? s.texto(0) : std::string();
}

// A shop's database on a cluster of its own, prepared as scripts/servidor-preparar does, reached over
// TCP with SCRAM passwords only.
class ServidorConRoles : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        if (HasFatalFailure()) return;
        if (!qEnvironmentVariableIsEmpty("QUENTARO_PRUEBAS_SERVIDOR"))
            GTEST_SKIP() << "the test sets the cluster's authentication: a server of its own only";
        servidor = std::make_unique<ServidorPg>();
        base = servidor->base_nueva();
        {
            Conexion dueno = conectar_postgresql(servidor->conexion(base));
            crear_esquema_postgresql(dueno);
            rs::preparar(dueno);
            // Running it again changes nothing.
            rs::preparar(dueno);
        }
        servidor->autenticacion("host all all 127.0.0.1/32 scram-sha-256");
        tcp = "host=127.0.0.1 port=" + std::to_string(servidor->puerto()) + " dbname=" + base + " sslmode=disable";
    }
    void TearDown() override {
        rs::dejar_puerta();
        usar_ventas_db();
        PruebaConBase::TearDown();
    }
    Conexion dueno() { return conectar_postgresql(servidor->conexion(base)); }
    Conexion como(const QString& nombre, const QString& clave) {
        Conexion portero = conectar_postgresql(rs::cadena_portero(tcp));
        return conectar_postgresql(rs::cadena_como(tcp, rs::rol_de(portero, nombre), clave));
    }
    std::unique_ptr<ServidorPg> servidor;
    std::string base, tcp;
};

// The same with an administrator made at the door, as a new server's first start makes one, and a
// cashier made by that administrator.
class TiendaConRoles : public ServidorConRoles {
protected:
    void SetUp() override {
        ServidorConRoles::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        {
            Conexion portero = conectar_postgresql(rs::cadena_portero(tcp));
            admin_id = rs::alta_usuario(portero, "admin", CLAVE_ADMIN, "Administrador",
                                        escribir_permisos(permisos_administrador_inicial()));
        }
        Conexion admin = como("admin", CLAVE_ADMIN);
        admin.ejecutar(Sql("SELECT quentaro_fijar_clave_maestra(encode(sha256('clave maestra'), 'hex'))"));
        cajero_id = rs::alta_usuario(admin, "cajero", CLAVE_CAJERO, "Cajero", PERMISOS_CAJERO);
        Conexion d = dueno();
        d.ejecutar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ('Arroz', 2.5, 40), ('Azúcar', 4, 10);"
                       "INSERT INTO numeracion_comprobantes (tipo, serie, ultimo_numero) VALUES "
                       "('boleta', 'B001', 7) ON CONFLICT (tipo) DO UPDATE SET ultimo_numero = 7;"
                       "INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario) VALUES "
                       "('Arroz', 2.5, 1, 2.5, '2026-01-02', 'cajero'), ('Azúcar', 4, 1, 4, '2026-01-02', 'cajero')"));
    }
    qint64 admin_id = 0, cajero_id = 0;
};

struct Sondeo {
    const char* nombre;  // the case's name in the test list
    const char* que;     // what the cashier tries
    const char* sql;     // {ADMIN_ROL}, {ADMIN_ID}, {CAJERO_ID}, {GRUPO_ADMIN}, {PID_ADMIN}, ... filled in
};
void PrintTo(const Sondeo& s, std::ostream* os) { *os << s.que; }

const Sondeo SONDEOS[] = {
    {"LeerHashesDeContrasenas", "leer los hashes de las contraseñas",
     "SELECT contrasena FROM usuarios"},
    {"LeerTodoUsuarios", "leer todas las columnas de usuarios",
     "SELECT * FROM usuarios"},
    {"LeerHashClaveMaestra", "leer el hash de la clave maestra",
     "SELECT clave_maestra_hash FROM config"},
    {"LeerPgAuthid", "leer las contraseñas que guarda el servidor",
     "SELECT rolpassword FROM pg_authid"},
    {"SobrescribirHashAdmin", "sobrescribir el hash del administrador",
     "UPDATE usuarios SET contrasena = encode(sha256('mia'), 'hex') WHERE id = {ADMIN_ID}"},
    {"HacerseAdminConElId", "hacerse administrador con el id",
     "UPDATE usuarios SET id = 0 WHERE id = {CAJERO_ID}"},
    {"DarsePermisosEnElMapa", "darse permisos en el mapa",
     "UPDATE usuarios SET permisos = '{\"usuarios\": true}' WHERE id = {CAJERO_ID}"},
    {"DarseGrupoAdmin", "darse el grupo del administrador",
     "GRANT \"{GRUPO_ADMIN}\" TO CURRENT_USER"},
    {"DarseGrupoProductos", "darse el grupo de productos",
     "GRANT \"{GRUPO_PRODUCTOS}\" TO CURRENT_USER"},
    {"SetRoleAdmin", "tomar el rol del administrador",
     "SET ROLE \"{ADMIN_ROL}\""},
    {"DarsePermisosPorFuncion", "darse permisos por la función",
     "SELECT quentaro_cambio_usuario({CAJERO_ID}, NULL, 'Administrador', '{\"usuarios\": true}', NULL)"},
    {"ClaveAdminPorFuncion", "cambiar la contraseña del administrador por la función",
     "SELECT quentaro_cambio_usuario({ADMIN_ID}, 'x', 'Administrador', '{}', '{SCRAM}')"},
    {"CrearUsuario", "crear un usuario",
     "SELECT quentaro_alta_usuario('intruso', 'x', 'Administrador', '{}', '{SCRAM}')"},
    {"BorrarAdmin", "borrar al administrador",
     "DELETE FROM usuarios WHERE id = {ADMIN_ID}"},
    {"BajaPorFuncion", "dar de baja a otro por la función",
     "SELECT quentaro_baja_usuario({ADMIN_ID})"},
    {"ReemplazarClaveMaestra", "reemplazar el hash de la clave maestra",
     "UPDATE config SET clave_maestra_hash = encode(sha256('mia'), 'hex')"},
    {"ClaveMaestraPorFuncion", "reemplazar la clave maestra por la función",
     "SELECT quentaro_fijar_clave_maestra(encode(sha256('mia'), 'hex'))"},
    {"SerieACero", "volver a empezar una serie",
     "UPDATE numeracion_comprobantes SET ultimo_numero = 0"},
    {"SerieUnoAtras", "retroceder una serie un número",
     "UPDATE numeracion_comprobantes SET ultimo_numero = ultimo_numero - 1"},
    {"CambiarTextoSerie", "cambiar el texto de una serie",
     "UPDATE numeracion_comprobantes SET serie = 'X999'"},
    {"BorrarSerie", "borrar una serie",
     "DELETE FROM numeracion_comprobantes"},
    {"BorrarTodasLasVentas", "borrar todas las ventas",
     "DELETE FROM ventas"},
    {"MarcarVentaAnuladaSinPermiso", "marcar una venta como anulada sin el permiso de anular",
     "UPDATE ventas_cabecera SET anulada = 1"},
    {"BorrarNotaDeCredito", "borrar o cambiar las notas de crédito",
     "DELETE FROM notas_credito; UPDATE notas_credito_lineas SET cantidad = 0"},
    {"CambiarTotalVenta", "cambiar el total de una venta",
     "UPDATE ventas SET total = 0"},
    {"PreciosSinProductos", "precios a 0.01 sin Productos",
     "UPDATE productos SET precio = 0.01"},
    {"AgregarProductoSinProductos", "agregar un producto sin Productos",
     "INSERT INTO productos (nombre, precio, stock) VALUES ('x', 0.01, 1)"},
    {"DatosDelNegocio", "cambiar los datos del negocio",
     "UPDATE configuracion SET ruc = '00000000000'"},
    {"BorrarIntentosLogin", "borrar los intentos de login",
     "DELETE FROM intentos_login"},
    {"TerminarOtraSesion", "terminar la sesión de otro",
     "SELECT pg_terminate_backend({PID_ADMIN})"},
    {"CancelarOtraConsulta", "cancelar la consulta de otro",
     "SELECT pg_cancel_backend({PID_ADMIN})"},
    {"DarsePgSignalBackend", "darse pg_signal_backend",
     "GRANT pg_signal_backend TO CURRENT_USER"},
    {"ClaveDeOtroLogin", "cambiar la contraseña de otro login",
     "ALTER ROLE \"{ADMIN_ROL}\" PASSWORD 'mia-1234'"},
    {"CrearRol", "crear un rol",
     "CREATE ROLE intruso LOGIN PASSWORD 'mia-1234'"},
    {"CrearFuncion", "crear una función en el esquema",
     "CREATE FUNCTION public.f() RETURNS int LANGUAGE sql AS 'SELECT 1'"},
    {"CambiarRegistro", "cambiar una fila del registro de operaciones",
     "UPDATE registro_operaciones SET usuario = 'otro'"},
    {"BorrarRegistro", "borrar el registro de operaciones",
     "DELETE FROM registro_operaciones"},
    {"VaciarRegistro", "vaciar el registro de operaciones",
     "TRUNCATE registro_operaciones"},
    {"LeerRegistro", "leer el registro de operaciones (solo el administrador)",
     "SELECT * FROM registro_operaciones"},
    {"BorrarSinRegistroPorFuncion", "escribir en el registro por la función interna del dueño",
     "SELECT quentaro_escribir_registro('eliminar_venta', 'admin', NULL, NULL, '{}')"},
    {"QuitarDisparadorDelRegistro", "quitar el disparador que registra los borrados",
     "ALTER TABLE ventas DISABLE TRIGGER registro_borrado_ventas"},
};

std::string rellenar(std::string sql, const std::vector<std::pair<std::string, std::string>>& valores) {
    for (const auto& [marca, valor] : valores) {
        for (size_t donde; (donde = sql.find(marca)) != std::string::npos;) sql.replace(donde, marca.size(), valor);
    }
    return sql;
}

// What the shop's tables and the cluster's roles hold, read by the owner: any change shows here.
std::string huella(Conexion& d) {
    return uno(d, "SELECT md5(string_agg(t, '|' ORDER BY t)) FROM ("
                  "SELECT u::text AS t FROM usuarios u UNION ALL SELECT c::text FROM config c "
                  "UNION ALL SELECT n::text FROM numeracion_comprobantes n UNION ALL SELECT v::text FROM ventas v "
                  "UNION ALL SELECT p::text FROM productos p UNION ALL SELECT k::text FROM configuracion k "
                  "UNION ALL SELECT i::text FROM intentos_login i "
                  "UNION ALL SELECT r::text FROM registro_operaciones r) todo") +
           uno(d, "SELECT string_agg(r.rolname || ':' || coalesce(r.rolpassword, ''), ',' ORDER BY r.rolname) "
                  "FROM pg_authid r WHERE r.rolname LIKE 'q%'") +
           uno(d, "SELECT string_agg(roleid::regrole || '>' || member::regrole, ',' ORDER BY 1) FROM pg_auth_members") +
           uno(d, "SELECT count(*) FROM pg_proc WHERE pronamespace = 'public'::regnamespace");
}

class SondeoCajero : public TiendaConRoles, public ::testing::WithParamInterface<Sondeo> {};

// With the cashier's own credentials, over libpq and plain SQL: refused, and nothing changed.
TEST_P(SondeoCajero, ElServidorLoRechaza) {
    const Sondeo& s = GetParam();
    Conexion d = dueno();
    const std::string prefijo = uno(d, "SELECT quentaro_prefijo()");
    Conexion admin = como("admin", CLAVE_ADMIN);
    const std::string pid_admin = uno(admin, "SELECT pg_backend_pid()");
    const std::vector<std::pair<std::string, std::string>> valores = {
        {"{ADMIN_ROL}", rs::rol_de(d, "admin")},
        {"{ADMIN_ID}", std::to_string(admin_id)},
        {"{CAJERO_ID}", std::to_string(cajero_id)},
        {"{GRUPO_ADMIN}", prefijo + "_admin"},
        {"{GRUPO_PRODUCTOS}", prefijo + "_productos"},
        {"{PID_ADMIN}", pid_admin},
        {"{SCRAM}", admin.verificador_scram(QStringLiteral("otra-clave-9"))},
    };
    const std::string antes = huella(d);
    ASSERT_FALSE(antes.empty());
    Conexion cajero = como("cajero", CLAVE_CAJERO);
    try {
        cajero.ejecutar(Sql(rellenar(s.sql, valores).c_str()));
        ADD_FAILURE() << "the server let it through";
    } catch (const ErrorPostgres& e) {
        // Refused for want of a right (42501), or by a trigger or function saying why.
        EXPECT_TRUE(e.estado() == "42501" || e.estado() == "P0001") << e.estado() << " " << e.what();
    }
    EXPECT_EQ(huella(d), antes);
    // The administrator's session was not ended.
    EXPECT_EQ(uno(admin, "SELECT 1"), "1");
}

INSTANTIATE_TEST_SUITE_P(Cajero, SondeoCajero, ::testing::ValuesIn(SONDEOS),
                         [](const ::testing::TestParamInfo<Sondeo>& i) { return std::string(i.param.nombre); });

TEST_F(TiendaConRoles, LosCaminosDelProgramaSiguenAndando) {
    // A cashier sells (numbering advances, stock goes down), deletes one line of it, and reads the
    // rights the menu reads.
    {
        Conexion cajero = como("cajero", CLAVE_CAJERO);
        const VentaRegistrada venta = registrar_venta(cajero, {{"Arroz", 2.5, 2, 5.0}}, TipoComprobante::Boleta,
                                                      "cajero", "2026-01-03");
        EXPECT_EQ(venta.numero, "B001-00000008");
        EXPECT_EQ(uno(cajero, "SELECT stock FROM productos WHERE nombre = 'Arroz'"), "38");
        EXPECT_TRUE(eliminar_venta_por_id(cajero, cajero.entero(Sql("SELECT max(id) FROM ventas")), "cajero"));
        EXPECT_EQ(uno(cajero, "SELECT stock FROM productos WHERE nombre = 'Arroz'"), "40");
        // Logged once, by the server, with the line's values, written as the program writes them.
        Conexion propietario = dueno();
        EXPECT_EQ(uno(propietario, "SELECT string_agg(usuario || ' ' || numero_comprobante || ' ' || valores, ';') "
                               "FROM registro_operaciones WHERE accion = 'eliminar_venta'"),
                  "cajero B001-00000008 {\"cantidad\":2,\"fecha\":\"2026-01-03\",\"id\":3,"
                  "\"numero_comprobante\":\"B001-00000008\",\"precio_venta\":2.5,\"producto\":\"Arroz\","
                  "\"tipo_comprobante\":\"BOLETA\",\"total\":5,\"usuario\":\"cajero\",\"venta_id\":1}");
        EXPECT_TRUE(permiso_habilitado(cajero, "cajero", "ventas"));
        EXPECT_FALSE(es_admin(cajero, "cajero"));
        EXPECT_TRUE(es_admin(cajero, "admin"));
        // One's own password, then the old one no longer signs in.
        rs::cambiar_mi_clave(cajero, QStringLiteral("nueva-clave-5"));
    }
    EXPECT_THROW(como("cajero", CLAVE_CAJERO), ErrorPostgres);
    Conexion cajero = como("cajero", QStringLiteral("nueva-clave-5"));

    // The users window gives Productos: the cashier may change prices at once; taken away, not.
    Conexion admin = como("admin", CLAVE_ADMIN);
    ASSERT_TRUE(rs::cambio_usuario(admin, cajero_id, {}, "Cajero", "{\"productos\": true, \"ventas\": true}"));
    EXPECT_NO_THROW(cajero.ejecutar(Sql("UPDATE productos SET precio = 3 WHERE nombre = 'Arroz'")));
    ASSERT_TRUE(rs::cambio_usuario(admin, cajero_id, {}, "Cajero", "{\"productos\": false, \"ventas\": true}"));
    EXPECT_THROW(cajero.ejecutar(Sql("UPDATE productos SET precio = 4 WHERE nombre = 'Arroz'")), ErrorPostgres);
    // A password set by the administrator, and the user's removal with its role.
    ASSERT_TRUE(rs::cambio_usuario(admin, cajero_id, QStringLiteral("puesta-por-admin"), "Cajero", PERMISOS_CAJERO));
    EXPECT_NO_THROW(como("cajero", QStringLiteral("puesta-por-admin")));
    ASSERT_TRUE(rs::baja_usuario(admin, cajero_id));
    Conexion d = dueno();
    EXPECT_EQ(uno(d, "SELECT count(*) FROM pg_roles WHERE rolname = '" + rs::rol_de(d, "cajero") + "'"), "0");
    EXPECT_THROW(rs::baja_usuario(admin, admin_id), ErrorPostgres);
}

// With Anular the lines of one document go in one statement; lines of two documents, or without a
// number, still one at a time.
TEST_F(TiendaConRoles, AnularBorraLasLineasDeUnSoloComprobante) {
    Conexion admin = como("admin", CLAVE_ADMIN);
    rs::alta_usuario(admin, "supervisora", "clave-sup-1", "Cajero", "{\"ventas\": true, \"anular\": true}");
    Conexion d = dueno();
    d.ejecutar(Sql("INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, numero_comprobante) "
                   "VALUES ('Arroz', 2.5, 1, 2.5, '2026-01-02', 'cajero', 'B001-00000001'), "
                   "('Azúcar', 4, 1, 4, '2026-01-02', 'cajero', 'B001-00000001'), "
                   "('Arroz', 2.5, 1, 2.5, '2026-01-02', 'cajero', 'B001-00000002')"));
    Conexion supervisora = como("supervisora", QStringLiteral("clave-sup-1"));
    EXPECT_THROW(supervisora.ejecutar(Sql("DELETE FROM ventas WHERE numero_comprobante IS NOT NULL")), ErrorPostgres);
    EXPECT_THROW(supervisora.ejecutar(Sql("DELETE FROM ventas WHERE numero_comprobante IS NULL")), ErrorPostgres);
    EXPECT_NO_THROW(supervisora.ejecutar(Sql("DELETE FROM ventas WHERE numero_comprobante = 'B001-00000001'")));
    EXPECT_EQ(uno(d, "SELECT count(*) FROM ventas"), "3");
    // Without Anular, not even one document's lines at once.
    Conexion cajero = como("cajero", CLAVE_CAJERO);
    EXPECT_THROW(cajero.ejecutar(Sql("DELETE FROM ventas WHERE numero_comprobante IS NULL")), ErrorPostgres);
}

// A sale line deleted past the program is logged all the same, by the server, naming the login that
// deleted it whatever the session claims; a void's own row spares only the lines it lists as they are.
TEST_F(TiendaConRoles, UnBorradoCrudoDejaSuFilaEnElRegistro) {
    Conexion d = dueno();
    const auto filas = [&](const std::string& accion) {
        return uno(d, "SELECT count(*) || ' ' || coalesce(string_agg(usuario || '/' || coalesce(valores::jsonb ->> 'producto', ''), "
                      "',' ORDER BY id), '') FROM registro_operaciones WHERE accion = '" + accion + "'");
    };
    Conexion cajero = como("cajero", CLAVE_CAJERO);
    cajero.ejecutar(Sql("SELECT set_config('quentaro.usuario', 'admin', false)"));
    cajero.ejecutar(Sql("DELETE FROM ventas WHERE producto = 'Azúcar'"));
    EXPECT_EQ(filas("eliminar_venta"), "1 cajero/Azúcar");
    EXPECT_EQ(uno(d, "SELECT valores::jsonb ->> 'precio_venta' FROM registro_operaciones WHERE accion = 'eliminar_venta'"), "4");

    Conexion admin = como("admin", CLAVE_ADMIN);
    rs::alta_usuario(admin, "supervisora", "clave-sup-1", "Cajero", "{\"ventas\": true, \"anular\": true}");
    d.ejecutar(Sql("INSERT INTO ventas (producto, precio_venta, cantidad, total, fecha, usuario, numero_comprobante) "
                   "VALUES ('Arroz', 2.5, 2, 5, '2026-01-02', 'cajero', 'B001-00000001'), "
                   "('Azúcar', 4, 1, 4, '2026-01-02', 'cajero', 'B001-00000001')"));
    Conexion supervisora = como("supervisora", QStringLiteral("clave-sup-1"));
    // A void's row that names the document but not its lines as they are spares none of them.
    {
        Transaccion t(supervisora);
        supervisora.ejecutar(Sql("INSERT INTO registro_operaciones (fecha_hora, caja, usuario, accion, "
                                 "numero_comprobante, valores) VALUES ('2026-01-02 10:00:00', 'c', 'supervisora', "
                                 "'anular_comprobante', 'B001-00000001', '{\"lineas\":[]}')"));
        supervisora.ejecutar(Sql("DELETE FROM ventas WHERE numero_comprobante = 'B001-00000001'"));
        t.confirmar();
    }
    EXPECT_EQ(filas("eliminar_venta"), "3 cajero/Azúcar,supervisora/Arroz,supervisora/Azúcar");
    EXPECT_EQ(filas("anular_comprobante"), "1 supervisora/");
}

TEST_F(TiendaConRoles, NombresQueNoSonIdentificadoresEntranIgual) {
    Conexion admin = como("admin", CLAVE_ADMIN);
    for (const QString& nombre : {QStringLiteral("Ñandú O'Brien \"el 2º\" 😀"), QStringLiteral("  a;DROP ROLE x--"),
                                  QString(200, QChar(0x00E9))}) {
        SCOPED_TRACE(nombre.toStdString());
        rs::alta_usuario(admin, nombre, QStringLiteral("clave-unicode"), "Cajero", PERMISOS_CAJERO);
        Conexion usuario = como(nombre, QStringLiteral("clave-unicode"));
        Sentencia yo = usuario.preparar(Sql("SELECT quentaro_usuario_actual()"));
        ASSERT_TRUE(yo.paso());
        EXPECT_EQ(yo.qtexto(0), nombre);
    }
}

TEST_F(TiendaConRoles, LaRecuperacionSeCompruebaEnElServidor) {
    Conexion portero = conectar_postgresql(rs::cadena_portero(tcp));
    EXPECT_TRUE(rs::recuperar_acceso(portero, "no es la clave", "recuperada-1", "x").isNull());
    EXPECT_THROW(como("admin", QStringLiteral("recuperada-1")), ErrorPostgres);
    EXPECT_EQ(rs::recuperar_acceso(portero, "clave maestra", "recuperada-1",
                                   QString::fromLatin1(QCryptographicHash::hash("renovada", QCryptographicHash::Sha256).toHex())),
              "admin");
    EXPECT_NO_THROW(como("admin", QStringLiteral("recuperada-1")));
    // The recovery that worked is logged by the server, once; the wrong key left nothing.
    Conexion d = dueno();
    EXPECT_EQ(uno(d, "SELECT string_agg(accion || ' ' || usuario || ' ' || valores, ';') FROM registro_operaciones "
                     "WHERE accion <> 'crear_usuario'"),
              "recuperar_acceso admin {\"usuario\":\"admin\"}");
    // The door itself reads nothing of the shop.
    EXPECT_THROW(portero.ejecutar(Sql("SELECT usuario FROM usuarios")), ErrorPostgres);
    EXPECT_THROW(portero.ejecutar(Sql("SELECT quentaro_sincronizar_roles()")), ErrorPostgres);
}

// A shop that gave its door a password of its own (servidor-preparar --clave-portero): the tills
// knock with the one their file names, the built-in one no longer opens.
TEST_F(TiendaConRoles, LaClaveDelPorteroEsUnAjusteDeLaTienda) {
    dueno().ejecutar(Sql("ALTER ROLE quentaro_portero PASSWORD 'puerta-propia-7'"));
    // The role is the cluster's: the others find it as it was.
    struct Restaurar {
        std::string dueno;
        ~Restaurar() {
            rs::dejar_puerta();
            try {
                conectar_postgresql(dueno).ejecutar(Sql("ALTER ROLE quentaro_portero PASSWORD 'quentaro_portero'"));
            } catch (...) {
            }
        }
    } restaurar{servidor->conexion(base)};
    rs::usar_puerta(tcp, QStringLiteral("tienda"));
    EXPECT_THROW(conectar_postgresql(rs::cadena_portero(tcp)), ErrorPostgres);
    rs::usar_puerta(tcp, QStringLiteral("tienda"), QStringLiteral("puerta-propia-7"));
    EXPECT_NO_THROW(conectar_postgresql(rs::cadena_portero(tcp)));
    EXPECT_EQ(comprobar_login(QStringLiteral("cajero"), CLAVE_CAJERO).estado, ResultadoLogin::Estado::Aceptado);
}

// A new server's first start at the door: the master key, the first administrator, the login that
// makes the till's store that user's, and the users window's changes through the server's functions.
TEST_F(ServidorConRoles, PrimerArranqueYVentanaDeUsuarios) {
    rs::usar_puerta(tcp, QStringLiteral("tienda"));
    ASSERT_TRUE(rs::por_usuario());
    EXPECT_NO_THROW({
        Conexion db = abrir_almacen();
        preparar_esquema_servidor(db);
    });
    EXPECT_FALSE(hay_usuarios());
    const std::optional<QString> archivo_clave = crear_clave_maestra_inicial();
    ASSERT_TRUE(archivo_clave);
    EXPECT_FALSE(crear_clave_maestra_inicial());
    registrar_administrador(QStringLiteral("Jefa Núñez"), QStringLiteral("clave-jefa-1"));
    EXPECT_TRUE(hay_usuarios());
    // The door makes no second administrator.
    EXPECT_THROW(registrar_administrador(QStringLiteral("otra"), QStringLiteral("clave-otra-1")), ErrorPostgres);

    EXPECT_EQ(comprobar_login(QStringLiteral("Jefa Núñez"), QStringLiteral("mala-clave")).estado,
              ResultadoLogin::Estado::Rechazado);
    EXPECT_EQ(comprobar_login(QStringLiteral("nadie"), QStringLiteral("mala-clave")).estado,
              ResultadoLogin::Estado::Rechazado);
    ASSERT_EQ(comprobar_login(QStringLiteral("Jefa Núñez"), QStringLiteral("clave-jefa-1")).estado,
              ResultadoLogin::Estado::Aceptado);
    {
        Conexion db = abrir_almacen();
        EXPECT_EQ(uno(db, "SELECT quentaro_usuario_actual()"), "Jefa Núñez");
    }
    Conexion d = dueno();
    // The success reset its own count; the unknown name keeps its one.
    EXPECT_EQ(uno(d, "SELECT string_agg(usuario, ',' ORDER BY usuario) FROM intentos_login"), "nadie");
    EXPECT_EQ(uno(d, "SELECT string_agg(usuario, ',' ORDER BY id) FROM accesos_fallidos"), "Jefa Núñez,nadie");
    EXPECT_TRUE(es_admin(QStringLiteral("Jefa Núñez")));

    const MapaPermisos ventas = {{"ventas", true}, {"productos", false}};
    EXPECT_EQ(registrar_usuario(QStringLiteral("Cajera"), QStringLiteral("clave-caja-1"), "Cajero", ventas),
              ResultadoAlta::Creado);
    EXPECT_EQ(registrar_usuario(QStringLiteral("CAJERA"), QStringLiteral("clave-caja-1"), "Cajero", ventas),
              ResultadoAlta::NombreRepetido);
    const std::string rol_cajera = rs::rol_de(d, "Cajera");
    const auto tiene = [&](const char* permiso) {
        return uno(d, "SELECT pg_has_role('" + rol_cajera + "', quentaro_grupo('" + permiso + "'), 'USAGE')") == "t";
    };
    EXPECT_TRUE(tiene("ventas"));
    EXPECT_FALSE(tiene("productos"));
    ASSERT_TRUE(actualizar_usuario(QStringLiteral("Cajera"), QString(), "Cajero",
                                   {{"ventas", true}, {"productos", true}}));
    EXPECT_TRUE(tiene("productos"));
    ASSERT_TRUE(actualizar_usuario(QStringLiteral("Cajera"), QStringLiteral("nueva-caja-2"), "Cajero", ventas));
    EXPECT_FALSE(tiene("productos"));
    EXPECT_NO_THROW(como("Cajera", QStringLiteral("nueva-caja-2")));

    // The cashier signs in on this till: the store is hers now, and the users window's functions refuse her.
    ASSERT_EQ(comprobar_login(QStringLiteral("Cajera"), QStringLiteral("nueva-caja-2")).estado,
              ResultadoLogin::Estado::Aceptado);
    EXPECT_THROW(registrar_usuario(QStringLiteral("intrusa"), QStringLiteral("clave-intr-1"), "Cajero", ventas),
                 ErrorPostgres);
    const qint64 id_cajera = std::stoll(uno(d, "SELECT id FROM usuarios WHERE usuario = 'Cajera'"));
    EXPECT_THROW(borrar_usuario(id_cajera), ErrorPostgres);
    ASSERT_EQ(comprobar_login(QStringLiteral("Jefa Núñez"), QStringLiteral("clave-jefa-1")).estado,
              ResultadoLogin::Estado::Aceptado);
    borrar_usuario(id_cajera);
    EXPECT_EQ(uno(d, "SELECT count(*) FROM pg_roles WHERE rolname = '" + rol_cajera + "'"), "0");

    // Each of these logged once by the server's functions, naming who did it; the refused ones left
    // nothing, and no typed password is anywhere in the log.
    EXPECT_EQ(uno(d, "SELECT string_agg(accion || ' ' || usuario || ' ' || (valores::jsonb ->> 'usuario'), ';' "
                     "ORDER BY id) FROM registro_operaciones"),
              "crear_usuario Jefa Núñez Jefa Núñez;login_fallido Jefa Núñez Jefa Núñez;login_fallido nadie nadie;"
              "crear_usuario Jefa Núñez Cajera;cambiar_permisos Jefa Núñez Cajera;cambiar_permisos Jefa Núñez Cajera;"
              "eliminar_usuario Jefa Núñez Cajera");
    EXPECT_EQ(uno(d, "SELECT string_agg((valores::jsonb ->> 'contrasena_cambiada') || ' ' || "
                     "(valores::jsonb -> 'permisos' ->> 'productos'), ',' ORDER BY id) FROM registro_operaciones "
                     "WHERE accion = 'cambiar_permisos'"),
              "false true,true false");
    EXPECT_EQ(uno(d, "SELECT count(*) FROM registro_operaciones WHERE valores ~ 'clave-|mala-clave' OR "
                     "coalesce(motivo, '') ~ 'clave-'"),
              "0");
}

// Failed logins for one name are counted on the server, whichever till (connection) tries: the sixth
// attempt waits, even with the right password; another name is not held up.
TEST_F(TiendaConRoles, LaEsperaTrasFallosLaLlevaElServidor) {
    rs::usar_puerta(tcp, QStringLiteral("tienda"));
    for (int i = 0; i < INTENTOS_SIN_ESPERA; ++i)
        EXPECT_EQ(comprobar_login(QStringLiteral("cajero"), QStringLiteral("adivino-") + QString::number(i)).estado,
                  ResultadoLogin::Estado::Rechazado);
    const ResultadoLogin espera = comprobar_login(QStringLiteral("cajero"), CLAVE_CAJERO);
    EXPECT_EQ(espera.estado, ResultadoLogin::Estado::Esperar);
    EXPECT_GE(espera.segundos, 1);
    EXPECT_LE(espera.segundos, ESPERA_INICIAL_S);
    EXPECT_EQ(comprobar_login(QStringLiteral("admin"), CLAVE_ADMIN).estado, ResultadoLogin::Estado::Aceptado);
    Conexion d = dueno();
    EXPECT_EQ(uno(d, "SELECT fallos FROM intentos_login WHERE usuario = 'cajero'"), "5");
    // A wait that is over lets the right password in and resets the count.
    d.ejecutar(Sql("UPDATE intentos_login SET ultimo_fallo = ultimo_fallo - 60"));
    EXPECT_EQ(comprobar_login(QStringLiteral("cajero"), CLAVE_CAJERO).estado, ResultadoLogin::Estado::Aceptado);
    EXPECT_EQ(uno(d, "SELECT count(*) FROM intentos_login"), "0");
}

// A shop moved from ventas.db: its users arrive without a server password; each signs in the first
// time with the old one, checked against the imported hash (an older SHA-256 or today's Argon2id),
// and then holds an Argon2id hash and a login of its own. A wrong old password activates nothing.
TEST_F(TiendaConRoles, ElTrasladoDesdeVentasDbActivaCadaUsuarioAlEntrar) {
    insertar_usuario("dueña", "vieja-123", "Administrador", escribir_permisos(permisos_administrador_inicial()));
    insertar_usuario("cajero antiguo", "caja-456", "Cajero", QStringLiteral("{\"ventas\": true}"));
    ejecutar_sql(QStringLiteral("INSERT INTO usuarios (usuario, contrasena, rol, permisos) VALUES ('moderna', '%1', "
                                "'Cajero', '{\"ventas\": true}')")
                     .arg(hash_contrasena_argon2id(QStringLiteral("moderna-789"))));
    ejecutar_sql(QStringLiteral("INSERT INTO config (clave_maestra_hash) VALUES ('%1')")
                     .arg(QString::fromLatin1(QCryptographicHash::hash("clave vieja", QCryptographicHash::Sha256).toHex())));
    rs::usar_puerta(tcp, QStringLiteral("tienda"));
    ASSERT_EQ(comprobar_login(QStringLiteral("admin"), CLAVE_ADMIN).estado, ResultadoLogin::Estado::Aceptado);
    restaurar_respaldo(ruta(QStringLiteral("ventas.db")));

    Conexion d = dueno();
    // The importer's own login left the shop with the rows that named it; the server's cashier too.
    EXPECT_THROW(como("admin", CLAVE_ADMIN), ErrorPostgres);
    EXPECT_EQ(uno(d, "SELECT count(*) FROM pg_roles WHERE rolname = '" + rs::rol_de(d, "cajero") + "'"), "0");

    EXPECT_EQ(comprobar_login(QStringLiteral("dueña"), QStringLiteral("no-es-esta")).estado,
              ResultadoLogin::Estado::Rechazado);
    EXPECT_EQ(uno(d, "SELECT contrasena ~ '^[0-9a-f]{64}$' FROM usuarios WHERE usuario = 'dueña'"), "t");
    // Guessing the old password at the door, past the program, is counted and slowed all the same.
    {
        Conexion portero = conectar_postgresql(rs::cadena_portero(tcp));
        for (int i = 0; i < INTENTOS_SIN_ESPERA; ++i)
            EXPECT_FALSE(rs::activar_importado(portero, QStringLiteral("cajero antiguo"), QStringLiteral("adivino")));
        EXPECT_FALSE(rs::activar_importado(portero, QStringLiteral("cajero antiguo"), QStringLiteral("caja-456")));
        EXPECT_EQ(comprobar_login(QStringLiteral("cajero antiguo"), QStringLiteral("caja-456")).estado,
                  ResultadoLogin::Estado::Esperar);
        d.ejecutar(Sql("UPDATE intentos_login SET ultimo_fallo = ultimo_fallo - 60"));
    }
    for (const auto& [nombre, clave] : {std::pair{"dueña", "vieja-123"}, std::pair{"cajero antiguo", "caja-456"},
                                        std::pair{"moderna", "moderna-789"}}) {
        SCOPED_TRACE(nombre);
        ASSERT_EQ(comprobar_login(QString::fromUtf8(nombre), QString::fromUtf8(clave)).estado,
                  ResultadoLogin::Estado::Aceptado);
        Sentencia guardado = d.preparar(Sql("SELECT contrasena FROM usuarios WHERE usuario = $1"));
        guardado.enlazar(1, nombre);
        ASSERT_TRUE(guardado.paso());
        EXPECT_TRUE(es_argon2id_de(guardado.qtexto(0), QString::fromUtf8(clave)));
        EXPECT_NO_THROW(como(QString::fromUtf8(nombre), QString::fromUtf8(clave)));
    }
    // The file's administrator is the shop's, with the file's master key.
    ASSERT_EQ(comprobar_login(QStringLiteral("dueña"), QStringLiteral("vieja-123")).estado,
              ResultadoLogin::Estado::Aceptado);
    EXPECT_TRUE(es_admin(QStringLiteral("dueña")));
    Conexion portero = conectar_postgresql(rs::cadena_portero(tcp));
    rs::usar_puerta(tcp, QStringLiteral("tienda"));
    EXPECT_TRUE(verificar_clave_maestra(portero, QStringLiteral("clave vieja")));
}

}  // namespace
#endif
