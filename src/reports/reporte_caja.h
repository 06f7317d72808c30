#pragma once
// "Reporte de caja": the till's sessions of a range of days as a workbook, one row per session and
// payment method, beside the two sales reports (which it leaves as they are).

#include <QDate>
#include <QDateTime>
#include <QString>

class Avance;

// Sessions opened from `desde` to `hasta` (both days included, every till), oldest first: a closed
// one with what its close stored, an open one with what is expected so far and nothing counted.
// Writes "reporte_caja_{momento}.xlsx" into `carpeta`, replacing a file of that name, and returns
// the name without folder; throws on any database or file failure. A cancel in `avance` stops it
// with nothing written.
QString generar_reporte_caja(const QString& carpeta, const QDateTime& momento, const QDate& desde,
                             const QDate& hasta, Avance* avance = nullptr);
