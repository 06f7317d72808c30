#include "documents/comprobante_comun.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "store/funciones.h"
#include "ui/sistema.h"

DatosNegocio leer_datos_negocio() {
    DatosNegocio datos;
    datos.config = cargar_configuracion();
    datos.formato = obtener_formato_moneda(datos.config.pais);
    return datos;
}

namespace {

// Decoding the logo costs more than laying out a whole receipt, so the last one decoded is kept
// and read again only when its file changes (another path, size or modification time).
QImage logo_de(const QString& ruta) {
    struct Leido {
        QString ruta;
        qint64 tamano = -1;
        QDateTime modificado;
        QImage imagen;
    };
    thread_local Leido ultimo;
    const QFileInfo archivo(ruta);
    const QString absoluta = archivo.absoluteFilePath();
    if (ultimo.imagen.isNull() || ultimo.ruta != absoluta || ultimo.tamano != archivo.size() ||
        ultimo.modificado != archivo.lastModified()) {
        QImage imagen = cargar_imagen_logo(ruta);
        if (imagen.isNull())
            throw std::runtime_error(QStringLiteral("No se pudo leer el logo %1").arg(ruta).toStdString());
        ultimo = {absoluta, archivo.size(), archivo.lastModified(), std::move(imagen)};
    }
    return ultimo.imagen;
}

}  // namespace

QString fecha_hora_documento() { return sistema().ahora().toString(QStringLiteral("dd/MM/yyyy HH:mm")); }

pdf::Tabla bloque_negocio(const ConfiguracionNegocio& config, double ancho_logo, double ancho_datos) {
    pdf::ContenidoCelda logo;
    const QString ruta_logo = config.logo.trimmed();
    if (!ruta_logo.isEmpty() && QFileInfo(ruta_logo).isFile()) {
        logo = pdf::Imagen{logo_de(ruta_logo), pdf::cm(3), pdf::cm(3)};
    }
    pdf::Parrafo datos;
    datos.lineas = {{config.nombre_negocio, true},
                    {QStringLiteral("RUC: ") + config.ruc, false},
                    {config.direccion, false},
                    {QStringLiteral("Tel: ") + config.telefono, false}};
    pdf::Tabla tabla({ancho_logo, ancho_datos}, {{logo, datos}});
    tabla.estilo(0, 0, -1, -1, [](pdf::EstiloCelda& e) { e.vertical = Qt::AlignVCenter; });
    return tabla;
}

pdf::Parrafo linea_de_cierre(const ConfiguracionNegocio& config) {
    return pdf::parrafo(QStringLiteral("Gracias por su compra — ") + config.nombre_negocio,
                        pdf::estilo(9, false, GRIS_DOCUMENTO, Qt::AlignHCenter));
}

pdf::Tabla tabla_productos(const LineasDocumento& productos, const FormatoMoneda& formato,
                           std::vector<double> anchos) {
    std::vector<std::vector<pdf::ContenidoCelda>> filas;
    filas.reserve(productos.size() + 1);
    filas.push_back({QStringLiteral("Producto"), QStringLiteral("Cant."), QStringLiteral("Precio"),
                     QStringLiteral("Subtotal")});
    for (const LineaDocumento& linea : productos)
        filas.push_back({linea.producto, QString::number(linea.cantidad),
                         formatear_valor(linea.precio, formato), formatear_valor(linea.subtotal, formato)});
    return pdf::Tabla(std::move(anchos), std::move(filas));
}

QString ruta_documento(const QString& carpeta, const QString& prefijo, const QString& numero) {
    QDir trabajo = QDir::current();
    if (!crear_carpeta_propia(trabajo.absoluteFilePath(carpeta)))
        throw std::runtime_error(QStringLiteral("No se pudo crear la carpeta %1")
                                     .arg(trabajo.absoluteFilePath(carpeta))
                                     .toStdString());
    return QDir(trabajo.absoluteFilePath(carpeta))
        .absoluteFilePath(prefijo + QLatin1Char('_') + numero + QStringLiteral(".pdf"));
}

void escribir_documento(const DocumentoPreparado& documento, const QString& ruta) {
    pdf::pintar_pdf(pdf::maquetar(documento.bloques, documento.formato), documento.formato, ruta);
}
