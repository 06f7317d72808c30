#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

class QWidget;

// Opens the stock window when the user holds the "stock" flag; nullptr when refused.
QWidget* permiso_stock(const QString& usuario);
QWidget* ventana_stock(const QString& usuario_actual);

// Below this a product counts as low on stock.
inline constexpr qint64 MIN_STOCK = 5;

inline const QString ESTADO_TODOS = QStringLiteral("Todos");
inline const QString ESTADO_NORMAL = QStringLiteral("Normal");
inline const QString ESTADO_BAJO = QStringLiteral("Stock bajo");
inline const QString ESTADO_AGOTADO = QStringLiteral("Agotado");

struct FilaStock {
    QString nombre;
    qint64 stock = 0;
    QString estado;
};

// "Agotado" at 0, "Stock bajo" below MIN_STOCK (negatives included), else "Normal".
QString estado_stock(qint64 stock);
// Colour name of a state: red, orange or green.
QString color_estado(const QString& estado);
// Name and stock of every product, in ascending id order; throws on a database failure.
std::vector<FilaStock> leer_stock();
// The rows to show: both filters together; the name filter compares full Unicode lower case.
std::vector<FilaStock> filtrar_stock(const std::vector<FilaStock>& filas, const QString& filtro_texto,
                                     const QString& filtro_estado);
// Characters of a name as the width rule counts them (code points).
int largo_nombre(const QString& nombre);
// max(300, min(L * 8 + 220, 900)) for the longest shown name of L characters.
int ancho_ventana_stock(int largo_maximo);
