#pragma once
// One XML part of the package read token by token: its bytes come through FuenteParte (with the
// package's limits) and are parsed by LectorXml; every failure becomes an ErrorXlsx that names the
// part.

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "xlsx/lector_xml.h"
#include "xlsx/paquete.h"

namespace xlsx {

class ParteXml {
public:
    using Token = LectorXml::Token;

    ParteXml(zip_t* zip, zip_int64_t indice, const QString& nombre, ConsumoLectura& consumo);
    ParteXml(const ParteXml&) = delete;
    ParteXml& operator=(const ParteXml&) = delete;

    // Next token; throws ErrorXlsx on malformed XML or a damaged entry.
    Token siguiente();
    bool fin() const { return xml_.fin(); }
    std::string_view nombre() const { return xml_.nombre(); }
    std::optional<std::string_view> atributo(std::string_view nombre) const { return xml_.atributo(nombre); }
    std::optional<std::string_view> atributo_con_espacio(std::string_view local) const {
        return xml_.atributo_con_espacio(local);
    }
    // The attribute as text; empty when it is absent.
    QString texto_atributo(std::string_view nombre) const;

    // Adds the text inside the current element, its children's text included, to `texto` (when
    // given) and its length to `unidades`; leaves the reader on its end. A text longer than a cell
    // may hold stops the reading at once.
    void agregar_texto_elemento(std::string* texto, qint64& unidades);
    // Reads past the current element, its text checked all the same.
    void saltar_elemento();

    const FuenteParte& fuente() const { return fuente_; }

private:
    FuenteParte fuente_;
    LectorXml xml_;
};

}  // namespace xlsx
