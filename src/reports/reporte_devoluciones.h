#pragma once
// "Reporte de devoluciones": every credit note as a workbook, one row per returned line. The sales
// reports keep reading the sales as they were sold.

#include <QDateTime>
#include <QString>

class Avance;

// True when any credit note is stored (the reports window offers the workbook then).
bool hay_notas_credito();

// Writes "reporte_devoluciones_{momento}.xlsx" into `carpeta`, replacing a file of that name, and
// returns the name without folder; throws on any database or file failure. A cancel in `avance`
// stops it with nothing written.
QString generar_reporte_devoluciones(const QString& carpeta, const QDateTime& momento,
                                     Avance* avance = nullptr);
