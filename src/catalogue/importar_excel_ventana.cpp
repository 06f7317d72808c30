// The import's dialogs: the file to read, the progress while it is stored, and the outcome.
#include "catalogue/importar_excel_ventana.h"

#include "catalogue/importar_excel.h"
#include "store/errores.h"
#include "ui/dialogos.h"
#include "ui/permiso_ventana.h"
#include "ui/trabajo_largo.h"

namespace {

const QString TITULO_ERROR = QStringLiteral("Error");

}  // namespace

bool importar_desde_excel(QWidget* padre, const QString& usuario) {
    if (rechazar_sin_permiso(padre, usuario, QStringLiteral("importar_excel"))) return false;
    // Only workbooks of the .xlsx format can be read: the old binary .xls is not offered.
    const QString ruta =
        dialogos().elegir_archivo_abrir(padre, QStringLiteral("Seleccionar archivo Excel"),
                                        {FiltroArchivo{QStringLiteral("Archivos Excel"), {QStringLiteral("*.xlsx")}}});
    if (ruta.isEmpty()) return false;

    ResultadoImportacion leido = ResultadoImportacion::Importado;
    const ResultadoTrabajo trabajo =
        ejecutar_con_progreso(padre, QStringLiteral("Importando productos…"), true,
                              [&](Avance& avance) { leido = importar_libro(ruta, nullptr, &avance); });
    if (trabajo.estado == ResultadoTrabajo::Estado::Fallido) {
        mostrar_error(padre, TITULO_ERROR,
                      QStringLiteral("No se pudo importar el Excel:\n%1").arg(texto_error(trabajo.fallo)));
        return false;
    }
    // Cancelled, nothing was stored; refused, the user was told why.
    if (trabajo.estado != ResultadoTrabajo::Estado::Terminado) return false;
    if (leido == ResultadoImportacion::FaltanColumnas) {
        mostrar_error(padre, TITULO_ERROR,
                      QStringLiteral("El archivo Excel debe contener las columnas: Producto, Precio, Stock"));
        return false;
    }
    mostrar_info(padre, QStringLiteral("Importar Excel"),
                 QStringLiteral("Productos importados correctamente"));
    return true;
}
