#pragma once
// The till's reports on paper: the X reading (figures at any moment) and the numbered Z report of
// a close, laid out once as a function of the page's width so the same figures can later go to a
// narrow receipt printer.

#include <QString>
#include <QStringList>

#include "sales/caja_sesion.h"

// Writes the X reading (cierre = false) or the Z report of a close (cierre = true) as a PDF in the
// folder `cierres` of the working folder, created when missing; returns the file's path. Throws on failure.
QString escribir_reporte_caja(const ReporteCaja& reporte, bool cierre);
// The same figures as plain text lines, for showing on screen.
QString texto_reporte_caja(const ReporteCaja& reporte, bool cierre);
