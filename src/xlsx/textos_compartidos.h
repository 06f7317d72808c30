#pragma once
// The shared strings part: every text a sheet's cells point to by number.

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/paquete.h"

namespace xlsx {

// The texts packed as UTF-8 one after another: a million names cost their bytes and one offset each,
// not a QString apiece.
class TablaTextos {
public:
    qint64 size() const { return static_cast<qint64>(finales_.size()); }
    qint64 bytes() const {
        return static_cast<qint64>(datos_.capacity() + finales_.capacity() * sizeof(quint32));
    }
    void agregar(std::string_view texto);
    QString texto(qint64 i) const;
    void ajustar();

private:
    std::string datos_;  // at most the package's limit of XML makes it, so 32-bit offsets suffice
    std::vector<quint32> finales_;
};

// No part gives an empty table. Rich text runs make up a text; phonetic hints are left out.
TablaTextos leer_textos_compartidos(Paquete& paquete, const QString& parte);

}  // namespace xlsx
