/*
 * Writes log rows to a one-sheet workbook: headings in row 0, then the operations from row 1 in
 * the order given. An empty list yields the headings alone.
 */
#include "admin/registro_exportar.h"

#include "xlsx/libro_xlsx.h"

void exportar_registro_xlsx(const QString& ruta, const std::vector<FilaRegistro>& filas) {
    LibroXlsx libro(ruta, QStringLiteral("Registro"));
    // The cell numbers in the loop follow this order; move a heading and its cell together.
    const QStringList cabecera{QStringLiteral("N°"),      QStringLiteral("Fecha y hora"), QStringLiteral("Caja"),
                               QStringLiteral("Usuario"), QStringLiteral("Acción"),       QStringLiteral("Comprobante"),
                               QStringLiteral("Motivo"),  QStringLiteral("Valores")};
    for (int c = 0; c < cabecera.size(); ++c) libro.texto(0, c, cabecera[c]);
    int fila = 1;
    for (const FilaRegistro& f : filas) {
        // A number cell, so the column sorts numerically; a double holds ids exactly up to 2^53.
        libro.numero(fila, 0, static_cast<double>(f.id));
        libro.texto(fila, 1, f.fecha_hora);
        libro.texto(fila, 2, f.caja);
        libro.texto(fila, 3, f.usuario);
        libro.texto(fila, 4, texto_accion(f.accion));
        libro.texto(fila, 5, f.numero_comprobante);
        libro.texto(fila, 6, f.motivo);
        libro.texto(fila, 7, f.valores);
        ++fila;
    }
    libro.guardar();
}
