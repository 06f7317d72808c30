/*
 * Reads the shared strings part into one packed table that the cells look up by position.
 * leer_textos_compartidos() walks the tokens and hands each "si" element to leer_texto(), which
 * gathers its text in a reused buffer; agregar() then appends it to the table. ajustar() comes
 * last, once no more texts will be added.
 */
#include "xlsx/textos_compartidos.h"

#include <algorithm>

#include "xlsx/celdas.h"
#include "xlsx/parte_xml.h"

namespace xlsx {

void TablaTextos::agregar(std::string_view texto) {
    datos_ += texto;
    finales_.push_back(static_cast<quint32>(datos_.size()));
}

QString TablaTextos::texto(qint64 i) const {
    // Each entry of finales_ is where a text ends, and so where the next begins: "ab", "" and "c"
    // give 2, 2, 3, and text 1 spans 2 to 2, empty. The index is not checked here; it must lie in
    // 0 to size() - 1.
    const quint32 inicio = i == 0 ? 0 : finales_[static_cast<std::size_t>(i - 1)];
    const quint32 fin = finales_[static_cast<std::size_t>(i)];
    return QString::fromUtf8(datos_.data() + inicio, static_cast<qsizetype>(fin - inicio));
}

void TablaTextos::ajustar() {
    datos_.shrink_to_fit();
    finales_.shrink_to_fit();
}

namespace {

// The text of one <si>, its runs (t) added up; the reader is left on its end.
void leer_texto(ParteXml& xml, const QString& parte, std::string& texto) {
    texto.clear();
    qint64 unidades = 0;
    // The "si" tag is already open, hence 1. Elements "t" and "rPh" are read through their own end
    // by the calls below, so they never change the depth.
    int profundidad = 1;
    while (profundidad > 0) {
        const ParteXml::Token token = xml.siguiente();
        if (token == ParteXml::Token::Inicio) {
            if (xml.nombre() == "rPh")
                xml.saltar_elemento();
            else if (xml.nombre() == "t")
                xml.agregar_texto_elemento(&texto, unidades);
            else
                ++profundidad;
        } else if (token == ParteXml::Token::Fin) {
            --profundidad;
        } else if (token == ParteXml::Token::FinDocumento) {
            fallar(QStringLiteral("%1 termina antes de tiempo").arg(parte));
        }
    }
}

}  // namespace

TablaTextos leer_textos_compartidos(Paquete& paquete, const QString& parte) {
    TablaTextos textos;
    auto xml = paquete.abrir<ParteXml>(parte);
    if (!xml) return textos;
    std::string texto;
    while (!xml->fin()) {
        if (xml->siguiente() != ParteXml::Token::Inicio || xml->nombre() != "si") continue;
        leer_texto(*xml, parte, texto);
        textos.agregar(texto);
        paquete.consumo().bytes_retenidos_max =
            std::max(paquete.consumo().bytes_retenidos_max, textos.bytes());
        if (textos.size() > MAX_CELDAS) fallar(QStringLiteral("el archivo tiene demasiados textos"));
    }
    textos.ajustar();
    return textos;
}

}  // namespace xlsx
