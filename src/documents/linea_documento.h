#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

// One product line of a finalised sale as printed on its document.
struct LineaDocumento {
    QString producto;
    qint64 cantidad = 0;
    double precio = 0;
    double subtotal = 0;
};

using LineasDocumento = std::vector<LineaDocumento>;
