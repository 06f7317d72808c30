#pragma once

#include <QDateTime>
#include <QString>

class Avance;
class QWidget;

// Opens the reports window when the user holds the "reportes" flag; nullptr when refused.
QWidget* permiso_reportes(const QString& usuario);
QWidget* ventana_reportes(const QString& usuario_actual);

// "reporte_resumido_20260314_103000.xlsx" for the prefix "reporte_resumido".
QString nombre_reporte(const QString& prefijo, const QDateTime& momento);

// Read the sales and write the workbook into `carpeta`, replacing a file of the same name.
// Return the file name without folder; throw on any database or file failure. With `avance`, the
// rows written are reported to it and a cancel there stops the report with nothing written.
QString generar_reporte_resumido(const QString& carpeta, const QDateTime& momento, Avance* avance = nullptr);
QString generar_reporte_detallado(const QString& carpeta, const QDateTime& momento, Avance* avance = nullptr);
