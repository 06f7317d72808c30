#pragma once
// The till's reports on paper: the X reading (figures at any moment) and the numbered Z report of
// a close. The figures are put in sections once (contenido_reporte_caja); the page and the screen
// text are both drawn from them, and the page's layout is a function of its width, so the same
// report can go to a narrow receipt printer.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

#include "documents/comprobante_comun.h"
#include "documents/ticket.h"
#include "sales/caja_sesion.h"

// Writes the X reading (cierre = false) or the Z report of a close (cierre = true) as a PDF in the
// folder `cierres` of the working folder, created when missing; returns the file's path. Throws on failure.
QString escribir_reporte_caja(const ReporteCaja& reporte, bool cierre);
// The same report on a receipt printer's roll, its page as tall as the report, in the same folder
// as "…_80mm.pdf" or "…_58mm.pdf"; returns the file's path. Throws on failure.
QString escribir_reporte_caja(const ReporteCaja& reporte, bool cierre, AnchoPapel papel);
// The same figures as plain text lines, for showing on screen.
QString texto_reporte_caja(const ReporteCaja& reporte, bool cierre);

// ---- the pieces both are made of ----

// One table of the report. Without headings it is a list of label and value.
struct SeccionReporteCaja {
    QString titulo;
    QStringList encabezados;
    std::vector<double> pesos;  // each column's share of the width
    int primera_derecha = 1;    // columns from here on are amounts, right-aligned
    std::vector<QStringList> filas;
    std::vector<int> filas_destacadas;  // printed in bold
};

struct ContenidoReporteCaja {
    QString titulo;  // "CIERRE DE CAJA" or "LECTURA X"
    QString negocio, ruc;
    std::vector<SeccionReporteCaja> secciones;
};

// The report's sections with the business data and amounts in `formato`; `emitido` is the moment
// an X is read. A Z (cierre = true) needs a closed session's figures: std::invalid_argument otherwise.
ContenidoReporteCaja contenido_reporte_caja(const ReporteCaja& reporte, bool cierre,
                                            const ConfiguracionNegocio& negocio, const FormatoMoneda& formato,
                                            const QDateTime& emitido);
// The blocks of a page `pagina.ancho` wide less its margins; sizes and columns follow that width.
DocumentoPreparado preparar_reporte_caja(const ContenidoReporteCaja& contenido,
                                         const pdf::FormatoPagina& pagina);
// On a roll of `papel`, the page's height set to the content's.
DocumentoPreparado preparar_reporte_caja_ticket(const ContenidoReporteCaja& contenido, AnchoPapel papel);
QString texto_reporte_caja(const ContenidoReporteCaja& contenido);

// "Z-00000001_Caja 1.pdf" or "X_Caja 1_20261219_183000.pdf"; characters a file name cannot hold
// are replaced by "_".
QString nombre_reporte_caja(const ReporteCaja& reporte, bool cierre, const QDateTime& momento);
