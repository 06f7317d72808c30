/*
 * Writes the cash sessions opened within a range of days to a workbook, one row per session and
 * payment method. The sessions are listed first; each is then looked up again for its figures, so
 * the list only says which ones to visit and the state that counts is the one in the later report.
 * Rows are written in ascending order under the headings, and the workbook is saved once the last
 * one is in.
 */
#include "reports/reporte_caja.h"

#include <QDir>
#include <QStringList>
#include <map>
#include <vector>

#include "reports/reportes.h"
#include "sales/caja_sesion.h"
#include "store/almacen.h"
#include "ui/avance.h"
#include "xlsx/libro_xlsx.h"

namespace {

const Sql SQL_SESIONES_DEL_RANGO{
    "SELECT id, caja, abierta FROM sesiones_caja WHERE fecha_apertura >= $1 AND fecha_apertura < $2 "
    "ORDER BY fecha_apertura, id"};
// Sales paid (in part) by each method: a sale paid in two lines of one method counts once.
const Sql SQL_VENTAS_POR_MEDIO{
    "SELECT p.medio, COUNT(DISTINCT p.venta_id) FROM pagos p JOIN ventas_cabecera v ON v.id = p.venta_id "
    "WHERE v.sesion_id = $1 GROUP BY p.medio"};

// What the list knew of a session: abierta may be out of date by the time its figures are read,
// and caja is kept because the X is asked for by register.
struct SesionDelRango {
    qint64 id = 0;
    QString caja;
    bool abierta = false;
};

// Casting before dividing keeps the fraction that a whole-number division would cut off.
double unidades(Centimos importe) { return static_cast<double>(importe) / CENTIMOS_POR_UNIDAD; }

}  // namespace

QString generar_reporte_caja(const QString& carpeta, const QDateTime& momento, const QDate& desde,
                             const QDate& hasta, Avance* avance) {
    const QString nombre = nombre_reporte(QStringLiteral("reporte_caja"), momento);
    Conexion db = abrir_almacen();
    std::vector<SesionDelRango> sesiones;
    {
        Transaccion lectura(db, Transaccion::Modo::Lectura);
        Sentencia s = db.preparar(SQL_SESIONES_DEL_RANGO);
        // The end is exclusive: for 1 to 31 March the bounds are 1 March and 1 April at 00:00:00,
        // so a session opened on the 31st at 23:59:59 is still included.
        s.enlazar(1, desde.toString(Qt::ISODate) + QStringLiteral(" 00:00:00"))
            .enlazar(2, hasta.addDays(1).toString(Qt::ISODate) + QStringLiteral(" 00:00:00"));
        while (s.paso()) sesiones.push_back({s.entero(0), s.qtexto(1), !s.nulo(2)});
        lectura.confirmar();
    }

    LibroXlsx libro(QDir(carpeta).filePath(nombre), QStringLiteral("Reporte de Caja"));
    const QStringList encabezados = {
        QStringLiteral("Caja"),          QStringLiteral("Número Z"), QStringLiteral("Apertura"),
        QStringLiteral("Abierta por"),   QStringLiteral("Cierre"),   QStringLiteral("Cerrada por"),
        QStringLiteral("Medio de pago"), QStringLiteral("Esperado"), QStringLiteral("Contado"),
        QStringLiteral("Diferencia"),    QStringLiteral("Ventas")};
    for (int c = 0; c < encabezados.size(); ++c) libro.texto(0, c, encabezados[c]);

    int fila = 1;
    qint64 hechas = 0;
    for (const SesionDelRango& leida : sesiones) {
        if (avance) {
            avance->informar(hechas++, static_cast<qint64>(sesiones.size()));
            avance->comprobar_cancelacion();
        }
        // A closed session's figures never change; an open one is read as its X is now. A session
        // closed since the list was read is read as the Z it became.
        std::optional<ReporteCaja> reporte = reporte_z(db, leida.id);
        if (!reporte && leida.abierta) {
            ResultadoSesion<ReporteCaja> x = lectura_x(db, leida.caja);
            // The register may have closed this session and opened another since the list was
            // read; the id keeps the other one's figures out of this row.
            if (x.valor && x.valor->sesion.id == leida.id) reporte = std::move(x.valor);
        }
        if (!reporte) continue;
        std::map<QString, qint64> ventas;
        {
            Sentencia s = db.preparar(SQL_VENTAS_POR_MEDIO);
            s.enlazar(1, static_cast<int64_t>(leida.id));
            while (s.paso()) ventas[s.qtexto(0)] = s.entero(1);
        }
        const SesionCaja& sesion = reporte->sesion;
        // Each row repeats the session's data, so that it can be read, sorted or filtered by
        // itself.
        for (const FilaMedioCaja& m : reporte->medios) {
            // Methods the session never used and that expect nothing would only pad the sheet.
            const bool usado = m.medio == reporte->medio_caja || m.pagos != 0 || m.esperado != 0 ||
                               m.contado.value_or(0) != 0;
            if (!usado) continue;
            libro.texto(fila, 0, sesion.caja);
            if (!sesion.abierta) libro.texto(fila, 1, sesion.texto_z());
            libro.texto(fila, 2, sesion.fecha_apertura);
            libro.texto(fila, 3, sesion.usuario_apertura);
            if (!sesion.abierta) {
                libro.texto(fila, 4, sesion.fecha_cierre);
                libro.texto(fila, 5, sesion.usuario_cierre);
            }
            libro.texto(fila, 6, m.medio);
            libro.numero(fila, 7, unidades(m.esperado));
            // An amount that was not counted leaves its cell empty, which keeps it apart from a
            // counted zero.
            if (m.contado) libro.numero(fila, 8, unidades(*m.contado));
            if (m.diferencia) libro.numero(fila, 9, unidades(*m.diferencia));
            const auto v = ventas.find(m.medio);
            // A sale paid partly by each of two methods counts in both rows, so this column does
            // not add up to the session's number of sales.
            libro.numero(fila, 10, static_cast<double>(v == ventas.end() ? 0 : v->second));
            ++fila;
        }
    }
    // Still 1 when no session gave a row, whether the range had none or none produced a report.
    if (fila == 1) libro.texto(fila, 0, QStringLiteral("No hay sesiones de caja"));
    libro.guardar();
    return nombre;
}
