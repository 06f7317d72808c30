// The XML the parts of a workbook must read or refuse (expat's checks and the reader's own), each case
// a tiny workbook read through the public reader.

#include "xlsx/lector_xml.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "apoyo/apoyo.h"
#include "xlsx/lector_xlsx.h"
#include "xlsx/paquete_xlsx_prueba.h"

namespace {

// Starts with a space so that it can follow an element name directly, as in "<worksheet" + NS +
// ">".
const std::string NS = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";

std::string hoja_con_celda(const std::string& celda) {
    return std::string(XLSX_INICIO_HOJA) + "<row>" + celda + "</row>" + XLSX_FIN_HOJA;
}

// The value goes in unescaped, so broken references and invalid bytes reach the reader as the case
// wrote them. With t="str" the text sits in the cell itself and the shared table is not involved.
std::string celda_str(const std::string& valor) { return R"(<c r="A1" t="str"><v>)" + valor + "</v></c>"; }

// An inline text cell with `niveles` elements nested after its text: the cell's own element sits at
// depth 4 (worksheet, sheetData, row, c) and <is> at 5.
std::string celda_anidada(int niveles) {
    std::string celda = R"(<c r="A1" t="inlineStr"><is><t>n</t>)";
    // <t> is already closed, so the nth <x> sits at depth 5 + n: 251 levels end at depth 256,
    // which must read, and 252 at 257, which must be refused.
    for (int i = 0; i < niveles; ++i) celda += "<x>";
    for (int i = 0; i < niveles; ++i) celda += "</x>";
    return celda + "</is></c>";
}

// The shared-strings part is written for every workbook, even when no cell points to it; the cases
// with a broken table and a plain cell depend on that.
bool crear(const QString& ruta, const std::string& hoja, const std::string& textos) {
    return crear_paquete_zip(ruta, {{"_rels/.rels", {trozo(XLSX_RELS_RAIZ)}, true},
                                    {"xl/workbook.xml", {trozo(XLSX_LIBRO)}, true},
                                    {"xl/_rels/workbook.xml.rels", {trozo(XLSX_RELS_LIBRO)}, true},
                                    {"xl/sharedStrings.xml", {trozo(textos)}, true},
                                    {"xl/worksheets/sheet1.xml", {trozo(hoja)}, true}});
}

struct CasoXml {
    const char* nombre;
    std::string hoja;              // the whole sheet part
    // A std::string rather than a C string because the UTF-16 case contains NUL bytes. It is built
    // with an explicit length of 14: two bytes of byte order mark plus six characters of two bytes
    // each.
    std::string textos;            // the whole shared-strings part; empty: a table with one string, "x"
    const char* a1;                // text read in A1; nullptr: the file must be refused
    const char* motivo = nullptr;  // part of the refusal's reason, when it matters
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of dumping
// the bytes of the struct.
void PrintTo(const CasoXml& c, std::ostream* os) { *os << c.nombre; }

class XmlDeLaHoja : public PruebaBase, public ::testing::WithParamInterface<CasoXml> {};

// Builds the workbook and reads it through leer_hoja_activa. With a1 set, A1 must hold exactly
// that text and any exception fails the test. With a1 null, the read must throw ErrorXlsx; another
// type of exception is not caught here and also fails the test.
TEST_P(XmlDeLaHoja, SeLeeOSeRechaza) {
    const CasoXml& caso = GetParam();
    const QString archivo = ruta(QStringLiteral("caso.xlsx"));
    const std::string textos = caso.textos.empty()
                                   ? std::string(XLSX_INICIO_TEXTOS) + "<si><t>x</t></si>" + XLSX_FIN_TEXTOS
                                   : caso.textos;
    ASSERT_TRUE(crear(archivo, caso.hoja, textos));
    if (caso.a1) {
        const HojaXlsx hoja = leer_hoja_activa(archivo);
        EXPECT_EQ(hoja.celda(1, 1).tipo, TipoCelda::Texto);
        EXPECT_EQ(hoja.celda(1, 1).texto, QString::fromUtf8(caso.a1));
    } else {
        try {
            leer_hoja_activa(archivo);
            // Reached only when the read did not throw. The failure it records is not an
            // exception, so the catch below does not swallow it.
            ADD_FAILURE() << "se leyó sin error";
        } catch (const ErrorXlsx& e) {
            // Every refusal must carry this general message; motivo then pins the cause for cases
            // that could otherwise pass by being refused for a different reason.
            EXPECT_NE(std::string(e.what()).find("no es XML válido"), std::string::npos) << e.what();
            if (caso.motivo) {
                EXPECT_NE(std::string(e.what()).find(caso.motivo), std::string::npos) << e.what();
            }
        }
    }
}

// In "cdata" the section ends at the first "]]>", so "]]]>" leaves one "]" in the text and "&amp;"
// stays as five literal characters. In "finales_de_linea_y_blancos" both "\r\n" and a lone "\r"
// become "\n", while "&#13;" stays a carriage return and the outer spaces survive. Runs are joined
// ("u" + "no" gives "uno"), but text under rPh is left out. Tables broken after their root must be
// refused although A1 never uses them. The names become test name suffixes: keep them unique, with
// only ASCII letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lector, XmlDeLaHoja,
    ::testing::Values(
        // Read as written, once references, sections and line ends are resolved.
        CasoXml{"entidades_y_referencias",
                hoja_con_celda(celda_str("&lt;&gt;&amp;&apos;&quot;&#65;&#x20AC;&#x1F600;")),
                {},
                "<>&'\"A\u20AC\U0001F600"},
        CasoXml{"cdata",
                hoja_con_celda(R"(<c r="A1" t="inlineStr"><is><t>a<![CDATA[<b>&amp;]]]>c</t></is></c>)"),
                {},
                "a<b>&amp;]c"},
        CasoXml{
            "comentarios_e_instrucciones",
            R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?><!-- a --><?otra cosa?><worksheet)" +
                NS +
                R"(><!--b--><sheetData><row><c r="A1" t="str"><v>x<!-- - -->y<?pi z?></v></c></row></sheetData></worksheet>)",
            {},
            "xy"},
        CasoXml{
            "prefijos",
            R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
            R"(<x:row><x:c r="A1" t="inlineStr"><x:is><x:t>p</x:t><x:rPh><x:t>no</x:t></x:rPh></x:is></x:c></x:row>)"
            R"(</x:sheetData></x:worksheet>)",
            {},
            "p"},
        CasoXml{"comillas_simples_y_blancos",
                hoja_con_celda("<c r = 'A1'\n\tt= 'str' ><v >q</v ></c >"),
                {},
                "q"},
        CasoXml{"finales_de_linea_y_blancos",
                hoja_con_celda(celda_str("  a\r\nb\rc&#13;  ")),
                {},
                "  a\nb\nc\r  "},
        CasoXml{"texto_compartido_con_prefijo_y_bom", hoja_con_celda(R"(<c r="A1" t="s"><v>0</v></c>)"),
                "\xEF\xBB\xBF<s:sst "
                "xmlns:s=\"u\"><s:si><s:r><s:t>u</s:t></s:r><s:r><s:t>no</s:t></s:r></s:si></s:sst>",
                "uno"},
        CasoXml{"textos_declarados_en_latin1_solo_ascii", hoja_con_celda(R"(<c r="A1" t="s"><v>0</v></c>)"),
                R"(<?xml version="1.0" encoding="ISO-8859-1"?><sst)" + NS + "><si><t>abc</t></si></sst>",
                "abc"},
        CasoXml{"anidada_hasta_256_niveles", hoja_con_celda(celda_anidada(251)), {}, "n"},
        // Refused.
        CasoXml{"anidada_a_257_niveles", hoja_con_celda(celda_anidada(252)), {}, nullptr, "256 niveles"},
        CasoXml{"textos_en_codificacion_desconocida", hoja_con_celda(R"(<c r="A1" t="s"><v>0</v></c>)"),
                R"(<?xml version="1.0" encoding="no-existe"?><sst)" + NS + "><si><t>abc</t></si></sst>",
                nullptr},
        CasoXml{"doctype",
                R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY e "x">]><worksheet)" + NS +
                    R"(><sheetData><row><c r="A1" t="str"><v>&e;</v></c></row></sheetData></worksheet>)",
                {},
                nullptr,
                "DOCTYPE"},
        CasoXml{
            "entidad_desconocida", hoja_con_celda(celda_str("&nbsp;")), {}, nullptr, "entidad desconocida"},
        CasoXml{"referencia_a_cero", hoja_con_celda(celda_str("&#0;")), {}, nullptr},
        CasoXml{"referencia_a_sustituto", hoja_con_celda(celda_str("&#xD800;")), {}, nullptr},
        CasoXml{"referencia_fuera_de_unicode", hoja_con_celda(celda_str("&#x110000;")), {}, nullptr},
        CasoXml{"referencia_sin_punto_y_coma", hoja_con_celda(celda_str("&#65")), {}, nullptr},
        CasoXml{"ampersand_suelto", hoja_con_celda(celda_str("a & b")), {}, nullptr},
        CasoXml{"utf8_cortado", hoja_con_celda(celda_str("\xC3(")), {}, nullptr},
        CasoXml{"utf8_demasiado_largo", hoja_con_celda(celda_str("\xC0\xAF")), {}, nullptr},
        CasoXml{"utf8_sustituto", hoja_con_celda(celda_str("\xED\xA0\x80")), {}, nullptr},
        CasoXml{"caracter_de_control", hoja_con_celda(celda_str("\x01")), {}, nullptr},
        CasoXml{"fin_de_cdata_en_el_texto", hoja_con_celda(celda_str("a]]>b")), {}, nullptr},
        CasoXml{"etiquetas_cruzadas", hoja_con_celda(R"(<c r="A1" t="str"><v>a</c></v>)"), {}, nullptr},
        CasoXml{"prefijo_sin_declarar",
                hoja_con_celda(R"(<y:c r="A1" t="str"><y:v>a</y:v></y:c>)"),
                {},
                nullptr,
                "prefijo"},
        CasoXml{"atributo_repetido", hoja_con_celda(R"(<c r="A1" t="str" r="A1"><v>a</v></c>)"), {}, nullptr},
        CasoXml{"valor_sin_comillas", hoja_con_celda(R"(<c r=A1 t="str"><v>a</v></c>)"), {}, nullptr},
        CasoXml{"hoja_cortada_dentro_de_una_etiqueta",
                std::string(XLSX_INICIO_HOJA) + R"(<row><c r="A1" t="str"><v>a</v></c></row></sheetDa)",
                {},
                nullptr},
        CasoXml{"textos_cortados_antes_de_cerrar_la_raiz", hoja_con_celda(celda_str("a")),
                std::string(XLSX_INICIO_TEXTOS) + "<si><t>x</t></si>", nullptr},
        CasoXml{"textos_con_dos_raices", hoja_con_celda(celda_str("a")),
                std::string(XLSX_INICIO_TEXTOS) + XLSX_FIN_TEXTOS + "<sst/>", nullptr},
        CasoXml{"textos_con_texto_tras_la_raiz", hoja_con_celda(celda_str("a")),
                std::string(XLSX_INICIO_TEXTOS) + XLSX_FIN_TEXTOS + "x", nullptr},
        CasoXml{"declaracion_fuera_del_comienzo", hoja_con_celda(celda_str("a")),
                std::string(" ") + XLSX_INICIO_TEXTOS + XLSX_FIN_TEXTOS, nullptr},
        CasoXml{"textos_en_utf16", hoja_con_celda(celda_str("a")),
                std::string("\xFF\xFE<\0s\0s\0t\0/\0>\0", 14), nullptr, "UTF-16"}),
    [](const ::testing::TestParamInfo<CasoXml>& info) { return std::string(info.param.nombre); });

class XmlEnTrozos : public PruebaBase {};

// The part arrives in pieces of 64 KiB: every construct must read the same wherever a piece ends
// inside it. A comment pushes the cell across the first boundary one byte further each time.
TEST_F(XmlEnTrozos, UnaCeldaPartidaEnCualquierByte) {
    // Gathers what a boundary could cut: tags, both kinds of quotes, named and numeric references,
    // characters of two and four bytes, a CDATA section and a "\r\n" that must still give a single
    // "\n" when its halves arrive in different pieces.
    const std::string celda =
        "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space='preserve'>x&amp;y&#x20AC;\xC3\xB1\r\nz"
        "<![CDATA[w]]>\xF0\x9F\x98\x80</t></is></c>";
    const std::string inicio = std::string(XLSX_INICIO_HOJA) + "<row>";
    const QString esperado = QString::fromUtf8("x&y\u20AC\u00F1\nzw\U0001F600");
    const QString archivo = ruta(QStringLiteral("trozos.xlsx"));
    // The upper bound is inclusive: 0 puts the boundary just before the cell's first byte and
    // celda.size() just after its last.
    for (std::size_t corte = 0; corte <= celda.size(); ++corte) {
        SCOPED_TRACE(corte);
        // The 7 counts "<!--" and "-->". The cell therefore starts at byte 65536 - corte, and
        // exactly corte of its bytes fall in the first piece. The subtraction is unsigned, so the
        // opening and the cell together must stay well below 64 KiB.
        const std::size_t relleno = 64 * 1024 - inicio.size() - 7 - corte;
        const std::string hoja =
            inicio + "<!--" + std::string(relleno, 'p') + "-->" + celda + "</row>" + XLSX_FIN_HOJA;
        // The same file is written again on each turn. The table can be empty because the cell
        // carries its text inline.
        ASSERT_TRUE(crear(archivo, hoja, std::string(XLSX_INICIO_TEXTOS) + XLSX_FIN_TEXTOS));
        EXPECT_EQ(leer_hoja_activa(archivo).celda(1, 1).texto, esperado);
    }
}

// A text longer than a piece (73 KB, 32,200 code units), of characters of every UTF-8 length, reads
// whole.
TEST_F(XmlEnTrozos, TextoMasLargoQueUnTrozo) {
    std::string largo;
    QString esperado;
    // Each turn adds 16 bytes (1 + 2 + 3 × 3 + 4) and 7 UTF-16 units, as the last character takes
    // a surrogate pair: 4600 turns give 73,600 bytes and 32,200 units. That exceeds one 64 KiB
    // piece yet stays under the 32,767 characters an Excel cell can hold.
    for (int i = 0; i < 4600; ++i) {
        largo += "a\xC3\xB1\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xF0\x9F\x98\x80";
        esperado += QString::fromUtf8("a\u00F1\u20AC\u20AC\u20AC\U0001F600");
    }
    const QString archivo = ruta(QStringLiteral("largo.xlsx"));
    ASSERT_TRUE(crear(archivo, hoja_con_celda(R"(<c r="A1" t="s"><v>0</v></c>)"),
                      std::string(XLSX_INICIO_TEXTOS) + "<si><t>" + largo + "</t></si>" + XLSX_FIN_TEXTOS));
    EXPECT_EQ(leer_hoja_activa(archivo).celda(1, 1).texto, esperado);
}

// The tokens of a document with names in and out of namespaces, fed in pieces of every size from one
// byte: an end tag's name, an attribute's prefix and local name come out the same wherever a piece
// ends.
TEST(LectorXmlNombres, IgualesEnPiezasDeCualquierTamano) {
    // Far longer than the smallest pieces, so with them both the start and the end tag of this
    // name are spread over many reads.
    const std::string largo(100, 'l');
    // xmlns="" removes the default namespace inside otro, while the pre prefix declared on the
    // root still holds there.
    const std::string documento =
        R"(<?xml version="1.0"?><raiz xmlns="urn:a" xmlns:pre="urn:b"><pre:hoja pre:id="7" r="A1">)"
        R"(<hijo/>texto</pre:hoja><otro xmlns="" n="1"><pre:hoja/></otro><pre:)" +
        largo + "><hijo/></pre:" + largo + "></raiz>";
    // The trace that the loop below writes: "<name>" for a start, "/name" for an end, quotes
    // around text. Names come without their prefix, and <hijo/> gives both a start and an end. The
    // id is found as "pre:id" and, through atributo_con_espacio, as "id"; plain atributo("id")
    // finds nothing, hence "x=-".
    const std::string esperado =
        "<raiz><hoja pre:id=7 id=7 r=A1 x=-><hijo>/hijo'texto'/hoja<otro n=1><hoja>/hoja/otro<" + largo +
        "><hijo>/hijo/" + largo + "/raiz";
    for (const qint64 pieza : {1, 2, 3, 7, 64 * 1024}) {
        SCOPED_TRACE(pieza);
        // Declared inside the loop so that every piece size reads the document from its beginning;
        // the callback advances it by reference.
        std::size_t leidos = 0;
        LectorXml xml(
            [&](char* destino, qint64 capacidad) {
                // Hands over no more than the reader asks for or than remains, and returns 0 once
                // the document is used up.
                const std::size_t n =
                    std::min<std::size_t>(static_cast<std::size_t>(capacidad), documento.size() - leidos);
                std::memcpy(destino, documento.data() + leidos, n);
                leidos += n;
                return static_cast<qint64>(n);
            },
            1024, pieza);
        std::string visto;
        bool texto_abierto = false;
        for (auto t = xml.siguiente(); t != LectorXml::Token::FinDocumento; t = xml.siguiente()) {
            // The closing quote is written before the token that ends the text. No text can be
            // left open at FinDocumento, because the root's end tag comes after it.
            if (t != LectorXml::Token::Texto && texto_abierto) {
                visto += '\'';
                texto_abierto = false;
            }
            if (t == LectorXml::Token::Inicio) {
                visto += "<" + std::string(xml.nombre());
                // Only the first hoja has an r, so the empty one inside otro is traced as a bare
                // "<hoja>".
                if (xml.nombre() == "hoja" && xml.atributo("r")) {
                    visto += " pre:id=" + std::string(xml.atributo("pre:id").value_or("-"));
                    visto += " id=" + std::string(xml.atributo_con_espacio("id").value_or("-"));
                    visto += " r=" + std::string(xml.atributo("r").value_or("-"));
                    visto += " x=" + std::string(xml.atributo("id").value_or("-"));
                }
                if (const auto n = xml.atributo("n")) visto += " n=" + std::string(*n);
                visto += ">";
            } else if (t == LectorXml::Token::Fin) {
                visto += "/" + std::string(xml.nombre());
            } else {
                // A text may come in several tokens: only its whole matters.
                if (!texto_abierto) visto += '\'';
                visto += std::string(xml.texto());
                texto_abierto = true;
            }
        }
        EXPECT_EQ(visto, esperado);
    }
}

}  // namespace
