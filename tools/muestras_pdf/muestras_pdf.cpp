// Writes a fixed set of receipts and invoices into a folder, for comparing the documents of two
// builds page by page (see tools/bench/README.md, "Receipts and invoices").
//   muestras_pdf <carpeta>
#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cstdio>

#include "documents/boletas.h"
#include "documents/facturas.h"
#include "store/database.h"
#include "ui/sistema.h"

namespace {

// Every document carries the same date.
class RelojFijo : public Sistema {
public:
    // The same instant on every call, whatever the machine's clock says, so the date can't cause a
    // difference between two runs.
    QDateTime ahora() override { return QDateTime(QDate(2026, 3, 14), QTime(10, 30)); }
};

// Rewrites row 1 of the configuration, which must exist. It is called before each group of
// documents to change the logo and country; an empty path stands for no logo.
void configurar(const QString& logo, const QString& pais) {
    SQLite::Database db = conectar_db();
    SQLite::Statement st(
        db,
        "UPDATE configuracion SET nombre_negocio = 'Almacén Banco & Hijos', ruc = '20601234567', "
        "direccion = 'Av. Grau 123, Lima', telefono = '01 555 1234', logo = ?, pais = ? "
        "WHERE id = 1");
    st.bind(1, logo.toStdString());
    st.bind(2, pais.toStdString());
    st.exec();
}

LineasDocumento lineas(int n) {
    LineasDocumento l;
    for (int i = 1; i <= n; ++i)
        l.push_back({QStringLiteral("Producto de prueba número %1").arg(i), i, 2.5 * i, 2.5 * i * i});
    return l;
}

}  // namespace

// Starts from an empty database inside the given folder and writes the same documents on each run.
// Without a folder argument it returns 2 and touches nothing.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "uso: muestras_pdf <carpeta>\n");
        return 2;
    }
    const QString carpeta = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(carpeta);
    // Relative names, such as the database file removed below, now resolve inside the output
    // folder.
    QDir::setCurrent(carpeta);
    // Done before the tables are created, so numbers and settings from an earlier run don't
    // remain; a missing file is no error.
    QFile::remove(QStringLiteral("ventas.db"));
    RelojFijo reloj;
    // Keeps a pointer to a local object, so it is withdrawn again before main returns.
    establecer_sistema(&reloj);
    inicializar_db();
    asegurar_columnas_configuracion();

    // The semi-transparent logo of the benchmarks.
    QImage imagen(600, 600, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so it is cleared before painting over it.
    imagen.fill(Qt::transparent);
    {
        QPainter pintor(&imagen);
        QLinearGradient degradado(0, 0, 600, 600);
        degradado.setColorAt(0, QColor(QStringLiteral("#1f4fd8")));
        // Alpha falls from 255 at one corner to 200 at the other, which makes the PDF carry real
        // transparency.
        degradado.setColorAt(1, QColor(255, 180, 0, 200));
        pintor.fillRect(imagen.rect(), degradado);
        pintor.setPen(QPen(Qt::white, 30));
        pintor.drawEllipse(QRect(120, 120, 360, 360));
    }
    const QString logo = QDir(carpeta).absoluteFilePath(QStringLiteral("logo.png"));
    imagen.save(logo);

    LineasDocumento largas = lineas(3);
    // One long name among short ones, to exercise wrapping in the product column.
    largas[1].producto =
        QStringLiteral("Café de grano tostado medio, origen Colombia, bolsa de un kilogramo");
    const LineasDocumento muchas = lineas(70);
    // The same content without and with the logo, numbered 1 and 2. The total is passed as a fixed
    // figure and isn't the sum of the lines, which is 2.5 + 10 + 22.5 = 35.
    for (const bool con_logo : {false, true}) {
        configurar(con_logo ? logo : QString(), QStringLiteral("Perú"));
        const QString sufijo = con_logo ? QStringLiteral("-00000002") : QStringLiteral("-00000001");
        generar_boleta_pdf(QStringLiteral("B001") + sufijo, QStringLiteral("Ana Pérez"), largas, 1234.5);
        generar_factura_pdf(QStringLiteral("F001") + sufijo, QStringLiteral("Andes SpA"),
                            QStringLiteral("20123456789"), QStringLiteral("Jr. Moneda 975"), largas, 1234.5);
    }
    configurar(logo, QStringLiteral("Chile"));
    // An empty customer name together with a table of seventy lines.
    generar_boleta_pdf(QStringLiteral("B001-00000003"), QString(), muchas, 98765.4);
    generar_factura_pdf(QStringLiteral("F001-00000003"), QStringLiteral("Comercial del Pacífico Limitada"),
                        QStringLiteral("76543210-K"), QStringLiteral("Moneda 975, oficina 12, Santiago"),
                        muchas, 98765.4);
    // A product name the standard fonts cannot show.
    LineasDocumento emoji = lineas(2);
    emoji[0].producto = QStringLiteral("Manzana 🍎 Ελληνικά");
    generar_boleta_pdf(QStringLiteral("B001-00000004"), QStringLiteral("Ana"), emoji, 10);
    establecer_sistema(nullptr);
    return 0;
}
