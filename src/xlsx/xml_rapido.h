#pragma once
// A small pull reader for the big parts of an xlsx workbook (the sheet and its shared strings). It
// works on UTF-8 bytes as they are decompressed, a piece at a time, and hands out text as bytes, so
// only what the caller keeps becomes a QString. It checks what makes a document well formed (one
// root, matching tags, declared namespace prefixes, valid characters, entities and character
// references, UTF-8), refuses any DOCTYPE and elements nested more than 256 deep, and never holds
// more than one unfinished token plus a piece of input.

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class LectorXmlRapido {
public:
    enum class Token { Inicio, Fin, Texto, FinDocumento };

    // What stopped the reading: malformed XML, or a single token (a text, a tag, a comment) that
    // took more input than the limit without ending.
    struct Error {
        bool token_grande = false;
        QString motivo;
        qint64 linea = 0;
    };

    // Copies up to `capacidad` bytes of the document into `destino` and says how many; 0 at its end.
    // It may throw: the exception leaves the reader as it is.
    using Fuente = std::function<qint64(char* destino, qint64 capacidad)>;

    LectorXmlRapido(Fuente fuente, qint64 max_bytes_token, qint64 bloque = 64 * 1024);

    // Next token; throws Error. Comments and processing instructions are skipped, text outside the
    // root is only checked, and a self-closing element gives Inicio and then Fin. After the end of
    // the document it keeps giving FinDocumento.
    Token siguiente();
    bool fin() const { return fin_; }

    // What these give points into the reader's buffers: it is valid until the next siguiente().
    // For Inicio and Fin: the element's local name (without its prefix).
    std::string_view nombre() const { return nombre_; }
    // For Inicio: an attribute by its qualified name, with references resolved and blanks
    // normalised.
    std::optional<std::string_view> atributo(std::string_view nombre) const;
    // For Texto: the text, with references resolved and line ends normalised.
    std::string_view texto() const { return texto_; }
    // Line of the place being read, from 1.
    qint64 linea() const;

private:
    enum class Paso { Incompleto, Consumido, Emitido };
    struct Atributo {
        std::string_view nombre;
        std::string_view crudo;            // when the value needed no change
        std::size_t desde = 0, largo = 0;  // otherwise, in valores_
        bool decodificado = false;
    };

    bool rellenar();
    void validar_utf8();
    Paso paso();
    Paso etiqueta_inicio(const char* p, const char* e);
    Paso etiqueta_fin(const char* p, const char* e);
    Paso texto_contenido(const char* p, const char* e);
    Paso espacio_fuera(const char* p, const char* e);
    Paso comentario(const char* p, const char* e);
    Paso cdata(const char* p, const char* e);
    Paso instruccion(const char* p, const char* e);
    void declaracion(const char* p, const char* fin_contenido);
    void cerrar_elemento();
    // The text from `inicio` to `fin` becomes the token's: in place, or, once something in it had to
    // change, what was decoded so far plus the unchanged run from `tramo`.
    void fijar_texto(bool cambiado, const char* inicio, const char* tramo, const char* fin);
    void comprobar_espacios_de_nombres(std::string_view elemento);
    void comprobar_repetidos();
    Token fin_documento();

    // Helpers that scan from `p`; nullptr means the data ran out before the end of what they read.
    const char* nombre_xml(const char* p, const char* e);
    const char* caracter(const char* p, const char* e);
    const char* referencia(const char* p, const char* e, std::string& salida);
    const char* valor_atributo(const char* p, const char* e, Atributo& atributo);

    [[noreturn]] void fallar(const QString& motivo) const;
    [[noreturn]] void fallar_en(const char* p, const QString& motivo) const;

    Fuente fuente_;
    qint64 max_token_;
    qint64 bloque_;
    std::vector<char> buf_;
    std::size_t ini_ = 0;       // first byte not consumed
    std::size_t lim_ = 0;       // end of the bytes read
    std::size_t validado_ = 0;  // end of the bytes known to be UTF-8
    qint64 lineas_descartadas_ = 0;
    bool agotado_ = false;
    bool al_comienzo_ = true;  // nothing consumed yet but a byte order mark
    bool bom_revisado_ = false;
    bool solo_ascii_ = false;  // declared in an encoding other than UTF-8: only ASCII is accepted
    bool fin_ = false;
    bool raiz_cerrada_ = false;
    bool fin_pendiente_ = false;  // a self-closing element still owes its Fin
    bool dos_puntos_ = false;     // a name read since the tag began has a colon

    // Open elements' qualified names, one after another, and where each starts.
    std::string pila_;
    std::vector<std::size_t> inicios_pila_;
    // Namespace prefixes declared, with the depth of the element that declared them.
    std::vector<std::pair<std::string, std::size_t>> prefijos_;

    // The current token.
    Token emitido_ = Token::FinDocumento;
    std::string_view nombre_;
    std::string_view texto_;
    std::vector<Atributo> atributos_;
    std::string valores_;       // attribute values that needed changes
    std::string decodificado_;  // text that needed changes
};
