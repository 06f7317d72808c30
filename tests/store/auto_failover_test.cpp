// The shop's server dies and pg_auto_failover's monitor promotes its standby: three tills selling
// through the two-host connection lose no sale they reported done, none is stored twice, numbers
// stay contiguous per series, stock matches what was sold, and every till sells again.
#include <gtest/gtest.h>

#ifdef QUENTARO_PRUEBAS_POSTGRESQL
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "apoyo/apoyo.h"
#include "apoyo/auto_failover.h"
#include "sales/venta.h"
#include "store/almacen.h"
#include "store/conexion_servidor.h"
#include "store/errores.h"

namespace {

struct VentaHecha {
    QString clave;
    QString numero;
    TipoComprobante tipo;
    long long lineas;
    // When the attempt that stored it began, on the test's clock; -1 for a sale found by its key
    // (stored by a server that died before answering).
    qint64 enviada_ms;
};

const QStringList PRODUCTOS{"Arroz", "Azúcar", "Café"};
const long long STOCK_INICIAL = 1000000;

// A till as the sales window drives it: the sale goes through the till's store, which after a
// broken connection finds the server that now accepts writes and looks the sale's key up before
// sending it again; a failure whose outcome is unknown keeps the cart and its key for the next
// press.
class Caja {
public:
    Caja(int numero, const QElapsedTimer& reloj) : numero_(numero), reloj_(reloj), azar_(4321 + numero) {}

    void vender_hasta(const std::atomic<bool>& parar) {
        for (int i = 0; !parar && fallo.empty(); ++i) vender_una(i, parar);
    }
    const std::vector<VentaHecha>& hechas() const { return hechas_; }
    std::string fallo;
    int recuperadas = 0, reintentadas = 0;

private:
    void vender_una(int i, const std::atomic<bool>& parar) {
        Carrito carrito;
        const int lineas = 1 + static_cast<int>(azar_() % 3);
        for (int l = 0; l < lineas; ++l)
            carrito.push_back(item_carrito(PRODUCTOS[l], 2.5, 1 + static_cast<qint64>(azar_() % 3)));
        const TipoComprobante tipo = static_cast<TipoComprobante>((i + numero_) % 3);
        OpcionesVenta opciones;
        opciones.clave = nueva_clave_venta();
        opciones.caja = QStringLiteral("Caja %1").arg(numero_);
        qint64 limite = 0;
        for (;;) {
            const qint64 enviada = reloj_.elapsed();
            try {
                const VentaConfirmada v = registrar_venta_una_vez(carrito, tipo, QStringLiteral("caja%1").arg(numero_),
                                                                  QStringLiteral("2026-03-14"), opciones);
                if (v.desenlace == Desenlace::Recuperada) ++recuperadas;
                if (v.desenlace == Desenlace::Reintentada) ++reintentadas;
                hechas_.push_back({opciones.clave, v.venta.numero, tipo, lineas,
                                   v.desenlace == Desenlace::Recuperada ? -1 : enviada});
                return;
            } catch (const std::exception& e) {
                if (!es_fallo_de_conexion(e) && !es_clave_repetida(e)) {
                    fallo = "caja " + std::to_string(numero_) + ": " + texto_error(e).toStdString();
                    return;
                }
                // Once the test stops the rounds, a till still failing a minute later is stuck.
                if (parar && limite == 0) limite = reloj_.elapsed() + 60000;
                if (limite != 0 && reloj_.elapsed() > limite) {
                    fallo = "caja " + std::to_string(numero_) + " sin vender: " + texto_error(e).toStdString();
                    return;
                }
                QThread::msleep(30);
            }
        }
    }

    int numero_;
    const QElapsedTimer& reloj_;
    std::mt19937 azar_;
    std::vector<VentaHecha> hechas_;
};

class AutoFailover : public PruebaBase {
protected:
    void TearDown() override {
        usar_ventas_db();
        PruebaBase::TearDown();
    }
};

TEST_F(AutoFailover, ElMonitorPromueveAlRespaldoSinPerderNiRepetirVentas) {
    const std::string motivo = FormacionAutoFailover::por_que_no();
    if (!motivo.empty()) GTEST_SKIP() << motivo;
    FormacionAutoFailover formacion;
    // The monitor's own connection string names both nodes and asks for the writable one.
    const std::string uri = formacion.uri_formacion();
    EXPECT_NE(uri.find("target_session_attrs=read-write"), std::string::npos) << uri;
    EXPECT_NE(uri.find(','), std::string::npos) << uri;
    {
        Conexion db = conectar_postgresql(formacion.cadena());
        crear_esquema_postgresql(db);
        Sentencia alta = db.preparar(Sql("INSERT INTO productos (nombre, precio, stock) VALUES ($1, 2.5, $2)"));
        for (const QString& nombre : PRODUCTOS) {
            alta.enlazar(1, nombre).enlazar(2, static_cast<int64_t>(STOCK_INICIAL));
            alta.ejecutar();
        }
        // Synchronous replication is on: a sale confirmed to a till is on both nodes.
        EXPECT_NE(db.entero(Sql("SELECT COUNT(*) FROM pg_stat_replication WHERE sync_state IN ('sync', 'quorum')")), 0);
    }

    const int CAJAS = 3, RONDAS = 3;
    QElapsedTimer reloj;
    reloj.start();
    std::atomic<bool> parar{false};
    // The tills' connection file, as a technician writes it from `pg_autoctl show uri`.
    usar_servidor(interpretar_configuracion_servidor(formacion.archivo_cajas()).cadena_conexion());
    std::vector<std::unique_ptr<Caja>> cajas;
    std::vector<std::thread> hilos;
    for (int c = 0; c < CAJAS; ++c) {
        cajas.push_back(std::make_unique<Caja>(c + 1, reloj));
        hilos.emplace_back([&parar, caja = cajas.back().get()] { caja->vender_hasta(parar); });
    }
    // The tills' vectors are read only once their threads end; meanwhile the server says how far
    // they got.
    const auto ventas_en_servidor = [&formacion]() -> long long {
        try {
            Conexion db = conectar_postgresql(formacion.cadena());
            return db.entero(Sql("SELECT COUNT(*) FROM ventas_cabecera"));
        } catch (const std::exception&) {
            return -1;
        }
    };

    std::mt19937 azar(99);
    std::vector<qint64> cortes;
    for (int ronda = 0; ronda < RONDAS; ++ronda) {
        SCOPED_TRACE("ronda " + std::to_string(ronda));
        const int primario = formacion.esperar_estable(90);
        // At no particular point of a sale.
        QThread::msleep(300 + azar() % 700);
        const long long antes = ventas_en_servidor();
        formacion.matar(primario);
        cortes.push_back(reloj.elapsed());
        // Sold again on the new primary.
        long long despues = -1;
        while (reloj.elapsed() - cortes.back() < 60000) {
            despues = ventas_en_servidor();
            if (despues > antes + 3 * CAJAS) break;
            QThread::msleep(100);
        }
        ASSERT_GT(despues, antes + 3 * CAJAS) << formacion.estado();
        EXPECT_NE(formacion.primario(), primario);
        // The old primary comes back as the standby of the new one.
        formacion.arrancar(primario);
    }
    formacion.esperar_estable(90);
    QThread::msleep(300);
    parar = true;
    for (std::thread& h : hilos) h.join();

    std::vector<VentaHecha> todas;
    for (const auto& caja : cajas) {
        ASSERT_TRUE(caja->fallo.empty()) << caja->fallo;
        RecordProperty("caja" + std::to_string(&caja - &cajas.front() + 1),
                       std::to_string(caja->hechas().size()) + " ventas, " + std::to_string(caja->recuperadas) +
                           " halladas por su clave, " + std::to_string(caja->reintentadas) + " reenviadas");
        // Every till sold again after every cut: a sale sent once the old primary was gone.
        for (qint64 corte : cortes)
            EXPECT_TRUE(std::any_of(caja->hechas().begin(), caja->hechas().end(),
                                    [corte](const VentaHecha& v) { return v.enviada_ms > corte; }));
        todas.insert(todas.end(), caja->hechas().begin(), caja->hechas().end());
    }

    Conexion db = conectar_postgresql(formacion.cadena());
    // Each sale a till reported done is stored once, under the number it was told.
    std::map<QString, const VentaHecha*> por_clave;
    for (const VentaHecha& v : todas) EXPECT_TRUE(por_clave.emplace(v.clave, &v).second) << v.clave.toStdString();
    Sentencia guardadas = db.preparar(Sql("SELECT clave, COALESCE(numero_comprobante, '') FROM ventas_cabecera"));
    long long filas = 0;
    while (guardadas.paso()) {
        ++filas;
        const auto v = por_clave.find(guardadas.qtexto(0));
        ASSERT_NE(v, por_clave.end()) << "a sale stored that no till reported: " << guardadas.texto(0);
        EXPECT_EQ(guardadas.qtexto(1), v->second->numero);
    }
    EXPECT_EQ(filas, static_cast<long long>(todas.size()));
    long long lineas = 0;
    for (const VentaHecha& v : todas) lineas += v.lineas;
    EXPECT_EQ(db.entero(Sql("SELECT COUNT(*) FROM ventas")), lineas);

    // Numbers contiguous per series, none given twice.
    for (const auto& [tipo, serie] : {std::pair{TipoComprobante::Boleta, QStringLiteral("B001")},
                                      std::pair{TipoComprobante::Factura, QStringLiteral("F001")}}) {
        SCOPED_TRACE(serie.toStdString());
        QStringList numeros;
        for (const VentaHecha& v : todas)
            if (v.tipo == tipo) numeros << v.numero;
        std::sort(numeros.begin(), numeros.end());
        EXPECT_EQ(numeros, numeros_seguidos(serie, numeros.size()));
        Sentencia ultimo = db.preparar(Sql("SELECT ultimo_numero FROM numeracion_comprobantes WHERE tipo = $1"));
        ultimo.enlazar(1, tipo == TipoComprobante::Boleta ? "boleta" : "factura");
        ASSERT_TRUE(ultimo.paso());
        EXPECT_EQ(ultimo.entero(0), numeros.size());
    }
    for (const QString& nombre : PRODUCTOS) {
        SCOPED_TRACE(nombre.toStdString());
        Sentencia s = db.preparar(Sql("SELECT stock, (SELECT COALESCE(SUM(cantidad), 0) FROM ventas WHERE producto = $1) "
                                      "FROM productos WHERE nombre = $1"));
        s.enlazar(1, nombre);
        ASSERT_TRUE(s.paso());
        EXPECT_EQ(s.entero(0), STOCK_INICIAL - s.entero(1));
    }
}

}  // namespace
#endif
