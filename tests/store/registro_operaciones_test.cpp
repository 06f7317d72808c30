// The operations log on both engines: each deleted sale line leaves exactly one row with its values,
// nothing rewrites the log, the filters of its window, and the other events that write to it.
#include "store/registro_operaciones.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "access/recuperar_acceso.h"
#include "admin/usuarios_admin.h"
#include "apoyo/motores.h"
#include "sales/caja_sesion.h"
#include "sales/venta.h"
#include "store/configuracion.h"
#include "store/intentos_login.h"

namespace {

class RegistroOperacionesEnMotor : public PruebaMotor {
protected:
    // Reads through a connection of its own, apart from the one a test writes with. The default
    // filter returns the whole log.
    std::vector<FilaRegistro> registro(const FiltroRegistro& filtro = {}) {
        Conexion db = conectar();
        return leer_registro(db, filtro);
    }
    // Text that does not parse gives an empty object instead of an error, so a broken row shows up
    // as failed value checks.
    QJsonObject valores(const FilaRegistro& fila) {
        return QJsonDocument::fromJson(fila.valores.toUtf8()).object();
    }
};

// A line as it must reach the log, whatever happened to its product since.
struct CasoBorrado {
    const char* nombre;
    TipoComprobante tipo;
    // Also picks the product: true sells Té and deletes it before the line is removed, false sells
    // Café, which must survive for the stock check.
    bool producto_borrado;
    const char* numero;  // the document number the line carries, "" for none
};

TEST_P(RegistroOperacionesEnMotor, CadaLineaBorradaDejaUnaFilaConSusValores) {
    const CasoBorrado casos[] = {
        {"linea de boleta", TipoComprobante::Boleta, false, "B001-00000001"},
        {"linea de venta NINGUNO", TipoComprobante::Ninguno, false, ""},
        {"linea de un producto ya borrado", TipoComprobante::Factura, true, "F001-00000001"},
    };
    producto("Café ☕", 2.25, 10);
    producto("Té", 1.5, 10);
    Conexion db = conectar();
    // The log cannot be emptied between cases, so the rows pile up: the expected count is 1, 2 and
    // then 3.
    int filas_antes = 0;
    for (const CasoBorrado& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const QString nombre = caso.producto_borrado ? QStringLiteral("Té") : QString::fromUtf8("Café ☕");
        // The sale is dated a day before the test clock and made by another user than the one who
        // deletes it. A log row that mixed up the sale's date or seller with the deletion's would
        // therefore fail below.
        registrar_venta(db, {item_carrito(nombre, nombre == "Té" ? 1.5 : 2.25, 3)}, caso.tipo, "cajero",
                        "2026-03-13");
        // The sale has a single item, so the highest id is the line just written.
        const qint64 id = entero(Sql("SELECT MAX(id) FROM ventas"));
        // With the product gone, the name and price in the log can only come from the sale line
        // itself.
        if (caso.producto_borrado) sql(Sql("DELETE FROM productos WHERE nombre = 'Té'"));
        // Taken after the sale, so the deletion must add exactly the 3 units sold. SUM with
        // COALESCE still yields a number, -1, if the product has no row.
        const long long stock_antes =
            entero(Sql("SELECT COALESCE(SUM(stock), -1) FROM productos WHERE nombre = 'Café ☕'"));

        ASSERT_TRUE(eliminar_venta_por_id(db, id, "jefa"));
        EXPECT_FALSE(eliminar_venta_por_id(db, id, "jefa"));  // gone: no second row

        // Filtering by action keeps out rows of other kinds, so the count depends on deletions
        // alone. The newest row is last, which is why back() is the one from this case.
        const std::vector<FilaRegistro> filas = registro({{}, {}, {}, accion::ELIMINAR_VENTA});
        ASSERT_EQ(filas.size(), static_cast<size_t>(filas_antes + 1));
        filas_antes = static_cast<int>(filas.size());
        const FilaRegistro& fila = filas.back();
        EXPECT_EQ(fila.usuario, "jefa");
        EXPECT_EQ(fila.caja, caja_actual());
        EXPECT_EQ(fila.fecha_hora, "2026-03-14 10:30:00");  // the clock's time, with seconds
        EXPECT_EQ(fila.numero_comprobante, QString::fromUtf8(caso.numero));
        const QJsonObject v = valores(fila);
        EXPECT_EQ(v["id"].toInteger(), id);
        EXPECT_EQ(v["producto"].toString(), nombre);
        EXPECT_EQ(v["cantidad"].toInteger(), 3);
        EXPECT_EQ(v["precio_venta"].toDouble(), nombre == "Té" ? 1.5 : 2.25);
        // 3 × 1.5 = 4.5 and 3 × 2.25 = 6.75. These values are exact in binary, so comparing
        // doubles for equality holds.
        EXPECT_EQ(v["total"].toDouble(), nombre == "Té" ? 4.5 : 6.75);
        EXPECT_EQ(v["fecha"].toString(), "2026-03-13");
        EXPECT_EQ(v["usuario"].toString(), "cajero");
        EXPECT_EQ(v["tipo_comprobante"].toString(), tipo_almacenado(caso.tipo));
        // A sale without a document has an empty number in the row's own column, but a JSON null
        // among the values.
        EXPECT_EQ(v["numero_comprobante"].isNull(), caso.tipo == TipoComprobante::Ninguno);
        if (!caso.producto_borrado) {
            EXPECT_EQ(entero(Sql("SELECT stock FROM productos WHERE nombre = 'Café ☕'")), stock_antes + 3);
        }
    }
}

TEST_P(RegistroOperacionesEnMotor, NadieReescribeNiBorraElRegistro) {
    Conexion db = conectar();
    {
        Transaccion t(db);
        // Gives both statements below a row to hit; neither has a WHERE clause.
        registrar_operacion(db, {accion::LOGIN_FALLIDO, "alguien"});
        t.confirmar();
    }
    for (const char* sentencia :
         {"UPDATE registro_operaciones SET usuario = 'otro'", "DELETE FROM registro_operaciones"}) {
        SCOPED_TRACE(sentencia);
        try {
            db.ejecutar(Sql(sentencia));
            ADD_FAILURE() << "the log was rewritten";
        } catch (const std::exception& e) {
            // The message is checked because any error would throw, a mistyped table name
            // included; only this text shows that the log itself refused.
            EXPECT_NE(
                std::string(e.what()).find("El registro de operaciones no se puede modificar ni borrar."),
                std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM registro_operaciones WHERE usuario = 'alguien'")), 1);
}

// A row written inside a transaction that rolls back is not kept: the log holds what was committed.
TEST_P(RegistroOperacionesEnMotor, UnaFilaSeVaConSuTransaccion) {
    Conexion db = conectar();
    {
        // Never confirmed, so leaving the block rolls it back; the count below must come after
        // that.
        Transaccion t(db);
        registrar_operacion(db, {accion::LOGIN_FALLIDO, "alguien"});
    }
    EXPECT_EQ(entero(Sql("SELECT COUNT(*) FROM registro_operaciones")), 0);
}

TEST_P(RegistroOperacionesEnMotor, ElFiltroPorDiasUsuarioYAccion) {
    Conexion db = conectar();
    {
        Transaccion t(db);
        // The times sit on the edges of days: the last second of the 12th, the first of the 13th
        // and the first of the 15th. A limit that is off by one second, or that compares only the
        // start of the last day, changes the results.
        registrar_operacion(db, {accion::APERTURA_CAJA, "ana", {}, {}, {}, "2026-03-12 23:59:59"});
        registrar_operacion(db,
                            {accion::ELIMINAR_VENTA, "ana", "B001-00000001", {}, {}, "2026-03-13 00:00:00"});
        registrar_operacion(db, {accion::ELIMINAR_VENTA, "beto", {}, {}, {}, "2026-03-14 12:00:00"});
        registrar_operacion(db, {accion::CIERRE_CAJA, "beto", {}, {}, {}, "2026-03-15 00:00:00"});
        t.confirmar();
    }
    // Joins the rows in the order they are returned, so each expectation checks the order as well
    // as the selection.
    const auto acciones = [&](const FiltroRegistro& f) {
        QStringList texto;
        for (const FilaRegistro& fila : leer_registro(db, f)) texto << fila.usuario + ":" + fila.accion;
        return texto.join(' ');
    };
    EXPECT_EQ(acciones({}), "ana:apertura_caja ana:eliminar_venta beto:eliminar_venta beto:cierre_caja");
    // Both ends are whole days.
    EXPECT_EQ(acciones({QDate(2026, 3, 13), QDate(2026, 3, 14)}), "ana:eliminar_venta beto:eliminar_venta");
    EXPECT_EQ(acciones({{}, QDate(2026, 3, 12)}), "ana:apertura_caja");
    // The row at midnight belongs to the 15th: it is found here, and the range ending on the 14th
    // leaves it out.
    EXPECT_EQ(acciones({QDate(2026, 3, 15), {}}), "beto:cierre_caja");
    EXPECT_EQ(acciones({{}, {}, "beto"}), "beto:eliminar_venta beto:cierre_caja");
    EXPECT_EQ(acciones({{}, {}, "ana", accion::ELIMINAR_VENTA}), "ana:eliminar_venta");
    EXPECT_EQ(acciones({QDate(2026, 3, 16), {}}), "");
    // Four rows but two names: each user is listed once.
    EXPECT_EQ(usuarios_en_registro(db), (QStringList{"ana", "beto"}));
}

// The till's day, users and their rights, the master key and a failed login, each one row.
TEST_P(RegistroOperacionesEnMotor, LosDemasEventosDejanSuFila) {
    // Inserted directly, so it leaves no crear_usuario row. Being the first user, jefa has the
    // lowest id and is the administrator whose name the recovery row carries.
    sql(Sql("INSERT INTO usuarios (usuario, contrasena, rol) VALUES ('jefa', 'x', 'Administrador')"));
    Conexion db = conectar();
    const FormatoMoneda formato = obtener_formato_moneda(QString::fromUtf8("Perú"));
    const QString hora = "2026-03-14 09:00:00";
    ASSERT_TRUE(abrir_caja(db, "Caja 1", "cajero", "100.00", formato, hora).ok());
    ASSERT_TRUE(
        registrar_movimiento(db, "Caja 1", "cajero", TipoMovimiento::Retiro, "20.00", "Cambio", formato, hora)
            .ok());
    // The count matches what the till should hold: 100.00 at opening less the 20.00 withdrawn.
    ASSERT_TRUE(cerrar_caja(db, "Caja 1", "cajero", {{"Efectivo", "80.00"}}, "", formato, hora).ok());
    ASSERT_EQ(registrar_usuario(db, "ana", "clave1", "Cajera", {{"ventas", true}}, "jefa"),
              ResultadoAlta::Creado);
    // An empty password with the same role and rights still succeeds but must add no row; the list
    // below has a single cambiar_permisos, from the next call.
    ASSERT_TRUE(actualizar_usuario(db, "ana", "", "Cajera", {{"ventas", true}}, "jefa"));  // nothing changed
    ASSERT_TRUE(actualizar_usuario(db, "ana", "", "Cajera", {{"ventas", true}, {"anular", true}}, "jefa"));
    const qint64 id_ana = entero(Sql("SELECT id FROM usuarios WHERE usuario = 'ana'"));
    borrar_usuario(db, id_ana, "jefa");
    cambiar_contrasena_admin(db, "nueva clave");
    // beto has no row in usuarios, yet the failed attempt is logged under the typed name. The
    // password contains "secreto" so that the search below can prove it was not written.
    EXPECT_EQ(comprobar_login(db, "beto", "secreto que no va al registro").estado,
              ResultadoLogin::Estado::Rechazado);

    QStringList vistos;
    QString todo;
    for (const FilaRegistro& f : leer_registro(db, {})) {
        vistos << f.usuario + ":" + f.accion;
        todo += f.motivo + f.valores;
    }
    // The exact list also rules out extra rows: one for each event, in the order they happened.
    EXPECT_EQ(vistos, (QStringList{"cajero:apertura_caja", "cajero:movimiento_caja", "cajero:cierre_caja",
                                   "jefa:crear_usuario", "jefa:cambiar_permisos", "jefa:eliminar_usuario",
                                   "jefa:recuperar_acceso", "beto:login_fallido"}));
    EXPECT_FALSE(todo.contains("secreto")) << todo.toStdString();
    EXPECT_FALSE(todo.contains("clave1")) << todo.toStdString();
    const std::vector<FilaRegistro> permisos = leer_registro(db, {{}, {}, {}, accion::CAMBIAR_PERMISOS});
    ASSERT_EQ(permisos.size(), 1u);
    EXPECT_EQ(valores(permisos[0])["permisos"].toObject()["anular"], true);
    // ana was created with ventas alone, so the earlier map has no anular key at all, rather than
    // one set to false.
    EXPECT_EQ(valores(permisos[0])["permisos_anteriores"].toObject().contains("anular"), false);
    const std::vector<FilaRegistro> retiro = leer_registro(db, {{}, {}, {}, accion::MOVIMIENTO_CAJA});
    ASSERT_EQ(retiro.size(), 1u);
    EXPECT_EQ(retiro[0].motivo, "Cambio");
    // The amount typed as "20.00" is logged as a whole number of cents: 2000.
    EXPECT_EQ(valores(retiro[0])["monto"].toInteger(), 2000);
}

INSTANCIAR_EN_LOS_DOS_MOTORES(RegistroOperacionesEnMotor);

}  // namespace
