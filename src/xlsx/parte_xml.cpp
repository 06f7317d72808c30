#include "xlsx/parte_xml.h"

#include "xlsx/celdas.h"

namespace xlsx {

namespace {

// Input fed to the XML parser without it finishing a single token (one huge tag, comment or run of
// text) stops the reading: expat keeps an unfinished tag whole. A cell's text is at most 32,767 code
// units of up to 8 bytes each (as character references), so a real token never needs this much.
constexpr qint64 MAX_BYTES_SIN_TOKEN = 1024 * 1024;

}  // namespace

ParteXml::ParteXml(zip_t* zip, zip_int64_t indice, const QString& nombre, ConsumoLectura& consumo)
    : fuente_(zip, indice, nombre, consumo),
      xml_([this](char* destino, qint64 capacidad) { return fuente_.leer(destino, capacidad); },
           MAX_BYTES_SIN_TOKEN) {}

ParteXml::Token ParteXml::siguiente() {
    try {
        return xml_.siguiente();
    } catch (const LectorXml::Error& e) {
        if (e.token_grande)
            fallar(QStringLiteral("%1 tiene un texto de más de 32.767 caracteres, el máximo de una celda, "
                                  "o una etiqueta demasiado grande")
                       .arg(fuente_.nombre()));
        fallar(QStringLiteral("%1 no es XML válido (línea %2): %3")
                   .arg(fuente_.nombre())
                   .arg(e.linea)
                   .arg(e.motivo));
    }
}

QString ParteXml::texto_atributo(std::string_view nombre) const {
    return desde_utf8(xml_.atributo(nombre).value_or(std::string_view()));
}

void ParteXml::agregar_texto_elemento(std::string* texto, qint64& unidades) {
    int profundidad = 1;
    while (profundidad > 0) {
        switch (siguiente()) {
            case Token::Inicio:
                ++profundidad;
                break;
            case Token::Fin:
                --profundidad;
                break;
            case Token::Texto: {
                const std::string_view trozo = xml_.texto();
                unidades += unidades_utf16(trozo);
                if (unidades > MAX_TEXTO_CELDA) fallar_texto_largo();
                if (texto) texto->append(trozo);
                break;
            }
            case Token::FinDocumento:
                fallar(QStringLiteral("%1 termina antes de tiempo").arg(fuente_.nombre()));
        }
    }
}

void ParteXml::saltar_elemento() {
    qint64 unidades = 0;
    agregar_texto_elemento(nullptr, unidades);
}

}  // namespace xlsx
