#pragma once
// A pull reader over expat for the parts of an xlsx workbook. Expat checks that the document is well
// formed (one root, matching tags, declared namespace prefixes, valid characters, entities and
// character references, the encoding); on top of it this reader refuses any DOCTYPE, documents in
// UTF-16, elements nested more than 256 deep, and a single token (a tag, a comment, a run of text)
// that takes more input than its limit. Text is handed out as UTF-8 bytes, so only what the caller
// keeps becomes a QString; it never holds more than one piece of input and what expat made of it.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class LectorXml {
public:
    enum class Token { Inicio, Fin, Texto, FinDocumento };

    // What stopped the reading: malformed XML, or a single token that took more input than the
    // limit without ending.
    struct Error {
        bool token_grande = false;
        QString motivo;
        qint64 linea = 0;
    };

    // Copies up to `capacidad` bytes of the document into `destino` and says how many; 0 at its end.
    // It may throw: the exception leaves the reader as it is.
    using Fuente = std::function<qint64(char* destino, qint64 capacidad)>;

    LectorXml(Fuente fuente, qint64 max_bytes_token, qint64 bloque = 64 * 1024);
    ~LectorXml();
    LectorXml(const LectorXml&) = delete;
    LectorXml& operator=(const LectorXml&) = delete;

    // Next token; throws Error. Comments and processing instructions are skipped, a self-closing
    // element gives Inicio and then Fin, and a text may come in several Texto tokens in a row. After
    // the end of the document it keeps giving FinDocumento.
    Token siguiente();
    bool fin() const;

    // What these give points into the reader's buffers: it is valid until the next siguiente().
    // For Inicio and Fin: the element's local name (without its prefix).
    std::string_view nombre() const;
    // For Inicio: an attribute by its qualified name ("r", "r:id"), with references resolved and
    // blanks normalised.
    std::optional<std::string_view> atributo(std::string_view nombre) const;
    // For Inicio: an attribute in any namespace by its local name ("id" of "r:id").
    std::optional<std::string_view> atributo_con_espacio(std::string_view local) const;
    // For Texto: the text, with references resolved and line ends normalised.
    std::string_view texto() const;
    // Line of the place being read, from 1.
    qint64 linea() const;

private:
    struct Estado;
    std::unique_ptr<Estado> d_;
};
