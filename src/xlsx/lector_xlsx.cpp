#include "xlsx/lector_xlsx.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "xlsx/celdas.h"
#include "xlsx/estilos.h"
#include "xlsx/libro.h"
#include "xlsx/paquete.h"
#include "xlsx/parte_xml.h"
#include "xlsx/textos_compartidos.h"

namespace {

using xlsx::a_entero;
using xlsx::desde_utf8;
using xlsx::fallar;
using xlsx::MAX_CELDAS;
using xlsx::MAX_COLUMNA;
using xlsx::MAX_FILA;
using Token = xlsx::ParteXml::Token;

// Text held for the row being read (what the cells kept cost as QStrings).
constexpr qint64 MAX_TEXTO_FILA = 8LL * 1024 * 1024;

qint64 bytes_de(const CeldaXlsx& celda) { return celda.texto.size() * static_cast<qint64>(sizeof(QChar)); }

// What the children of one <c> gave, before the cell's type decides what it holds. The texts are kept
// from cell to cell for their room.
struct ContenidoCelda {
    std::string valor;
    std::string en_linea;
    std::string formula;
    qint64 unidades_en_linea = 0;
    qint64 unidades_formula = 0;
    bool hay_valor = false;
    bool hay_en_linea = false;
    bool hay_formula = false;

    void limpiar() {
        valor.clear();
        en_linea.clear();
        formula.clear();
        unidades_en_linea = unidades_formula = 0;
        hay_valor = hay_en_linea = hay_formula = false;
    }
};

}  // namespace

struct LectorHojaXlsx::Estado {
    ConsumoLectura propio;
    ConsumoLectura& consumo;
    xlsx::Paquete paquete;
    xlsx::TablaTextos textos;
    std::vector<bool> estilos_fecha;
    std::unique_ptr<xlsx::ParteXml> xml;
    std::unordered_map<std::string, std::string> formulas_compartidas;
    ContenidoCelda contenido;

    // Position in the sheet as the file gives it.
    qint64 celdas_leidas = 0;
    qint64 filas_leidas = 0;
    int fila = 0;
    int fila_numerada = 0;  // number of the last row element that carried one
    int columna = 0;
    bool en_datos = false;  // rows and cells count only inside sheetData
    bool terminado = false;

    // The row handed out, and the one being read (a row ends when a cell of a later row comes).
    int fila_actual = 0;
    CeldasFila actual;
    int fila_en_curso = 0;
    CeldasFila en_curso;
    qint64 bytes_en_curso = 0;
    std::vector<int> solo_columnas;  // empty: every column

    Estado(const QString& ruta, ConsumoLectura* externo)
        : consumo(externo ? *externo : propio), paquete(ruta, consumo) {
        consumo = ConsumoLectura();
    }

    bool conservar(int col) const {
        return solo_columnas.empty() ||
               std::find(solo_columnas.begin(), solo_columnas.end(), col) != solo_columnas.end();
    }

    void anotar_consumo() {
        consumo.bytes_retenidos_max = std::max(consumo.bytes_retenidos_max, textos.bytes() + bytes_en_curso);
    }

    // Puts a cell into the row being read; a cell written twice keeps the last value.
    void poner(int col, CeldaXlsx celda) {
        if (!conservar(col)) return;
        if (en_curso.empty() || en_curso.back().first < col) {
            bytes_en_curso += bytes_de(celda);
            en_curso.emplace_back(col, std::move(celda));
        } else {
            const auto it = std::lower_bound(en_curso.begin(), en_curso.end(), col,
                                             [](const auto& p, int c) { return p.first < c; });
            if (it->first == col) {
                bytes_en_curso += bytes_de(celda) - bytes_de(it->second);
                it->second = std::move(celda);
            } else {
                bytes_en_curso += bytes_de(celda);
                en_curso.emplace(it, col, std::move(celda));
            }
        }
        if (bytes_en_curso > MAX_TEXTO_FILA)
            fallar(QStringLiteral("la fila %1 tiene demasiado texto").arg(fila_en_curso));
    }

    // Hands out the row read so far.
    void entregar() {
        fila_actual = fila_en_curso;
        // Swapping keeps both buffers' room, so rows after the first cost no allocation.
        actual.swap(en_curso);
        en_curso.clear();
        fila_en_curso = 0;
        bytes_en_curso = 0;
    }

    // One <c>: its children read, then what its type makes of them.
    CeldaXlsx leer_celda(std::string_view tipo, bool ok_estilo, int estilo) {
        leer_contenido();
        return crear_celda(tipo, ok_estilo, estilo);
    }

    // Reads the children of the current <c> up to its end.
    void leer_contenido() {
        contenido.limpiar();
        int profundidad = 1;
        while (profundidad > 0) {
            const Token token = xml->siguiente();
            if (token == Token::FinDocumento) fallar(QStringLiteral("la hoja termina antes de tiempo"));
            if (token == Token::Fin) {
                --profundidad;
                continue;
            }
            if (token != Token::Inicio) continue;
            const std::string_view hijo = xml->nombre();
            if (hijo == "v")
                leer_valor();
            else if (hijo == "f")
                leer_formula();
            else if (hijo == "is")
                leer_texto_en_linea();
            else
                xml->saltar_elemento();
        }
    }

    void leer_valor() {
        contenido.valor.clear();
        qint64 unidades = 0;
        xml->agregar_texto_elemento(&contenido.valor, unidades);
        contenido.hay_valor = true;
    }

    void leer_formula() {
        const bool compartida = xml->atributo("t") == "shared";
        const std::string si(xml->atributo("si").value_or(std::string_view()));
        std::string& formula = contenido.formula;
        formula.clear();
        contenido.unidades_formula = 0;
        xml->agregar_texto_elemento(&formula, contenido.unidades_formula);
        contenido.hay_formula = true;
        if (!compartida || si.empty()) return;
        // Cells that share a formula store its text only in the first of them.
        const auto guardada = formulas_compartidas.find(si);
        if (formula.empty()) {
            if (guardada != formulas_compartidas.end()) formula = guardada->second;
            contenido.unidades_formula = xlsx::unidades_utf16(formula);
        } else if (guardada != formulas_compartidas.end()) {
            guardada->second = formula;
        } else if (static_cast<qint64>(formulas_compartidas.size()) < MAX_COLUMNA) {
            formulas_compartidas.emplace(si, formula);
        } else {
            fallar(QStringLiteral("la hoja tiene demasiadas fórmulas compartidas"));
        }
    }

    // <is>: its runs (t) make the text; phonetic hints (rPh) are not part of it.
    void leer_texto_en_linea() {
        contenido.hay_en_linea = true;
        int nivel = 1;
        while (nivel > 0) {
            const Token t = xml->siguiente();
            if (t == Token::FinDocumento) fallar(QStringLiteral("la hoja termina antes de tiempo"));
            if (t == Token::Fin) {
                --nivel;
            } else if (t == Token::Inicio) {
                if (xml->nombre() == "t")
                    xml->agregar_texto_elemento(&contenido.en_linea, contenido.unidades_en_linea);
                else if (xml->nombre() == "rPh")
                    xml->saltar_elemento();
                else
                    ++nivel;
            }
        }
    }

    CeldaXlsx crear_celda(std::string_view tipo, bool ok_estilo, int estilo) {
        // A cell of a column not kept is dropped by poner(): its text need not become a QString.
        const bool guardar = conservar(columna);
        CeldaXlsx celda;
        if (contenido.hay_formula) {
            if (contenido.unidades_formula + 1 > MAX_TEXTO_CELDA) xlsx::fallar_texto_largo();
            celda.tipo = TipoCelda::Texto;
            if (guardar) celda.texto = QLatin1Char('=') + desde_utf8(contenido.formula);
        } else if (tipo == "inlineStr") {
            celda.tipo = contenido.hay_en_linea ? TipoCelda::Texto : TipoCelda::Vacia;
            if (guardar) celda.texto = desde_utf8(contenido.en_linea);
        } else if (!contenido.hay_valor) {
            celda.tipo = TipoCelda::Vacia;
        } else if (tipo == "s") {
            const qint64 i = indice_texto_compartido();
            celda.tipo = TipoCelda::Texto;
            if (guardar) celda.texto = textos.texto(i);
        } else if (tipo == "str" || tipo == "e") {
            celda.tipo = TipoCelda::Texto;
            if (guardar) celda.texto = desde_utf8(contenido.valor);
        } else if (tipo == "b") {
            celda.tipo = TipoCelda::Booleano;
            const QString v = desde_utf8(contenido.valor).trimmed();
            celda.numero =
                (v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
            celda.texto = celda.numero != 0.0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (tipo == "d") {
            celda.tipo = TipoCelda::Fecha;
            if (guardar) celda.texto = desde_utf8(contenido.valor);
        } else {
            celda = xlsx::leer_numero(std::string_view(contenido.valor), fila, columna);
            if (estilo_de_fecha(ok_estilo, estilo)) celda.tipo = TipoCelda::Fecha;
        }
        return celda;
    }

    qint64 indice_texto_compartido() const {
        bool ok = false;
        qlonglong i = 0;
        if (const auto n = xlsx::digitos(contenido.valor, 18)) {
            ok = true;
            i = *n;
        } else {
            i = desde_utf8(contenido.valor).trimmed().toLongLong(&ok);
        }
        if (!ok || i < 0 || i >= textos.size())
            fallar(QStringLiteral("la celda %1 apunta a un texto que no existe")
                       .arg(xlsx::nombre_celda(fila, columna)));
        return i;
    }

    bool estilo_de_fecha(bool ok_estilo, int estilo) const {
        return ok_estilo && estilo >= 0 && static_cast<std::size_t>(estilo) < estilos_fecha.size() &&
               estilos_fecha[static_cast<std::size_t>(estilo)];
    }

    // A <row>: its number, or the one after the previous row's.
    void empezar_fila() {
        if (++filas_leidas > MAX_FILA) fallar(QStringLiteral("la hoja tiene demasiadas filas"));
        if (const auto r_fila = xml->atributo("r")) {
            bool ok = false;
            const int r = a_entero(*r_fila, &ok);
            if (!ok || r < 1 || r > MAX_FILA) fallar(QStringLiteral("número de fila no válido en la hoja"));
            // One number twice would keep one of the two rows without a word.
            if (r == fila_numerada) fallar(QStringLiteral("la fila %1 aparece dos veces en la hoja").arg(r));
            fila_numerada = r;
            fila = r;
        } else {
            // Rows without a number follow the previous one, and stop at the same last row.
            if (++fila > MAX_FILA) fallar(QStringLiteral("la hoja tiene demasiadas filas"));
        }
        columna = 0;
    }

    // A <c>: its place, from its reference or after the previous cell.
    void situar_celda() {
        if (const auto r_celda = xml->atributo("r")) {
            const auto ref = xlsx::leer_referencia(*r_celda);
            if (!ref)
                fallar(
                    QStringLiteral("referencia de celda no válida: %1").arg(desde_utf8(*r_celda).left(20)));
            fila = ref->first;
            columna = ref->second;
        } else {
            if (fila == 0) fila = 1;
            ++columna;
            if (columna > MAX_COLUMNA) fallar(QStringLiteral("demasiadas columnas en la hoja"));
        }
        if (++celdas_leidas > MAX_CELDAS) fallar(QStringLiteral("la hoja tiene demasiadas celdas"));
    }

    // Reads on until a row is complete; false at the end of the sheet.
    bool avanzar() {
        std::string tipo;
        while (!terminado) {
            if (xml->fin()) {
                terminado = true;
                break;
            }
            const Token token = xml->siguiente();
            if (token == Token::Fin && xml->nombre() == "sheetData") {
                terminado = true;
                break;
            }
            if (token != Token::Inicio) continue;
            const std::string_view nombre = xml->nombre();
            if (nombre == "sheetData") en_datos = true;
            if (!en_datos) continue;
            if (nombre == "row") {
                empezar_fila();
                continue;
            }
            if (nombre != "c") continue;

            situar_celda();
            bool ok_estilo = false;
            const int estilo = a_entero(xml->atributo("s").value_or(std::string_view()), &ok_estilo);
            // The attribute lives in the reader's buffer, which the cell's own tokens replace.
            tipo.assign(xml->atributo("t").value_or(std::string_view()));
            CeldaXlsx celda = leer_celda(tipo, ok_estilo, estilo);

            bool completa = false;
            if (fila != fila_en_curso && celdas_leidas > 1) {
                // Handing rows out as they come needs them in order, as spreadsheet programs write them.
                if (fila < fila_en_curso)
                    fallar(QStringLiteral("las filas de la hoja no están en orden (fila %1 tras la %2)")
                               .arg(fila)
                               .arg(fila_en_curso));
                entregar();
                completa = true;
            }
            fila_en_curso = fila;
            poner(columna, std::move(celda));
            anotar_consumo();
            if (completa) return true;
        }
        anotar_consumo();
        if (celdas_leidas == 0) fallar(QStringLiteral("la hoja activa está vacía"));
        if (fila_en_curso == 0) return false;
        entregar();
        return true;
    }
};

LectorHojaXlsx::LectorHojaXlsx(const QString& ruta, ConsumoLectura* consumo)
    : d_(std::make_unique<Estado>(ruta, consumo)) {
    const xlsx::Libro libro = xlsx::localizar_hoja_activa(d_->paquete);
    d_->textos = xlsx::leer_textos_compartidos(d_->paquete, libro.textos);
    d_->estilos_fecha = xlsx::leer_estilos_fecha(d_->paquete, libro.estilos);
    d_->xml = d_->paquete.abrir<xlsx::ParteXml>(libro.hoja);
    if (!d_->xml) fallar(QStringLiteral("falta la hoja %1 dentro del archivo").arg(libro.hoja));
    d_->anotar_consumo();
}

LectorHojaXlsx::~LectorHojaXlsx() = default;

bool LectorHojaXlsx::siguiente_fila() {
    d_->actual.clear();
    return d_->avanzar();
}

int LectorHojaXlsx::fila() const { return d_->fila_actual; }

qint64 LectorHojaXlsx::bytes_leidos() const { return d_->xml ? d_->xml->fuente().leidos() : 0; }

qint64 LectorHojaXlsx::bytes_totales() const {
    return d_->xml ? std::max<qint64>(0, d_->xml->fuente().declarado()) : 0;
}

const CeldasFila& LectorHojaXlsx::celdas() const { return d_->actual; }

void LectorHojaXlsx::conservar_solo(std::vector<int> columnas) {
    d_->solo_columnas = std::move(columnas);
    // The first cell of the next row may already be waiting.
    CeldasFila quedan;
    for (auto& c : d_->en_curso)
        if (d_->conservar(c.first)) quedan.push_back(std::move(c));
    d_->en_curso = std::move(quedan);
    d_->bytes_en_curso = 0;
    for (const auto& c : d_->en_curso) d_->bytes_en_curso += bytes_de(c.second);
}

const ConsumoLectura& LectorHojaXlsx::consumo() const { return d_->consumo; }

const CeldaXlsx& celda_en(const CeldasFila& celdas, int columna) {
    static const CeldaXlsx vacia;
    const auto it = std::lower_bound(celdas.begin(), celdas.end(), columna,
                                     [](const std::pair<int, CeldaXlsx>& p, int c) { return p.first < c; });
    return (it != celdas.end() && it->first == columna) ? it->second : vacia;
}

const CeldaXlsx& HojaXlsx::celda(int fila, int columna) const {
    static const CeldaXlsx vacia;
    if (fila < 1 || fila > filas()) return vacia;
    return celda_en(filas_[static_cast<std::size_t>(fila - 1)], columna);
}

void HojaXlsx::poner_fila(int fila, CeldasFila celdas) {
    if (static_cast<std::size_t>(fila) > filas_.size()) filas_.resize(static_cast<std::size_t>(fila));
    if (!celdas.empty()) columnas_ = std::max(columnas_, celdas.back().first);
    filas_[static_cast<std::size_t>(fila - 1)] = std::move(celdas);
}

HojaXlsx leer_hoja_activa(const QString& ruta) {
    LectorHojaXlsx lector(ruta);
    HojaXlsx hoja;
    while (lector.siguiente_fila()) hoja.poner_fila(lector.fila(), lector.celdas());
    return hoja;
}
