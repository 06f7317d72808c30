/*
 * Turns the styles part into one flag per xf of cellXfs, in file order, so a cell's style index
 * finds its flag directly. A single pass gathers the numFmt codes by id and judges each xf against
 * those gathered so far, so a code counts only when it stands before the xf that uses it. An
 * absent part yields an empty vector.
 */
#include "xlsx/estilos.h"

#include <QHash>
#include <algorithm>

#include "xlsx/celdas.h"
#include "xlsx/parte_xml.h"

namespace xlsx {

bool formato_de_fecha(int id, const QString& codigo) {
    // These ids settle the answer alone, whatever code comes with them.
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return true;
    if (codigo.isEmpty()) return false;
    // Quoted text, escaped characters, padding and fill characters and [colour] sections say nothing
    // about dates; what is left is a date or time format when it uses day, month, year, hour or second.
    bool entre_comillas = false;
    for (qsizetype i = 0; i < codigo.size(); ++i) {
        const QChar c = codigo[i];
        if (c == QLatin1Char('"')) {
            entre_comillas = !entre_comillas;
        } else if (entre_comillas) {
            continue;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // Skips the character the marker applies to: in 0\d the d is literal and makes no
            // date.
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype cierre = codigo.indexOf(QLatin1Char(']'), i);
            if (cierre < 0) break;
            const QString dentro = codigo.mid(i + 1, cierre - i - 1).toLower();
            // [h], [mm], [ss]: elapsed time
            if (!dentro.isEmpty() && std::all_of(dentro.begin(), dentro.end(), [](QChar x) {
                    return x == QLatin1Char('h') || x == QLatin1Char('m') || x == QLatin1Char('s');
                }))
                return true;
            // Resuming after the bracket keeps its letters out: [Red]0.00 has a d inside, yet
            // gives false.
            i = cierre;
        } else if (QStringLiteral("dDmMyYhHsS").contains(c)) {
            return true;
        }
    }
    return false;
}

std::vector<bool> leer_estilos_fecha(Paquete& paquete, const QString& parte) {
    std::vector<bool> fechas;
    auto xml = paquete.abrir<ParteXml>(parte);
    if (!xml) return fechas;
    QHash<int, QString> formatos;
    bool en_cell_xfs = false;
    while (!xml->fin()) {
        const ParteXml::Token token = xml->siguiente();
        if (token == ParteXml::Token::Inicio) {
            if (xml->nombre() == "numFmt") {
                formatos.insert(xml->texto_atributo("numFmtId").toInt(), xml->texto_atributo("formatCode"));
            } else if (xml->nombre() == "cellXfs") {
                // xf elements also occur in cellStyleXfs; counting those would shift the indices
                // that cells refer to.
                en_cell_xfs = true;
            } else if (en_cell_xfs && xml->nombre() == "xf") {
                const int id = xml->texto_atributo("numFmtId").toInt();
                // An id with no gathered code gives an empty string here, so the built-in ranges
                // alone decide.
                fechas.push_back(formato_de_fecha(id, formatos.value(id)));
                if (static_cast<qint64>(fechas.size()) > MAX_CELDAS)
                    fallar(QStringLiteral("demasiados estilos"));
            }
        } else if (token == ParteXml::Token::Fin && xml->nombre() == "cellXfs") {
            en_cell_xfs = false;
        }
    }
    return fechas;
}

}  // namespace xlsx
