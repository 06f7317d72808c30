/*
 * Turns one till's print settings into text rows of a key-value table and back, and refuses
 * combinations that cannot be kept. Loading starts from the struct's defaults and lays the till's
 * stored rows over them, so an absent key or an unknown word leaves its default standing. Saving
 * validates first, then opens a transaction and rewrites the full set of keys inside it. A caller
 * that uses the inner write function directly has to bring both the validation and the
 * transaction.
 */
#include "documents/ajustes_impresion.h"

#include <array>
#include <stdexcept>

#include "documents/transporte_impresora.h"
#include "sales/caja_sesion.h"
#include "store/almacen.h"

namespace {

const Sql SQL_LEER{"SELECT clave, valor FROM ajustes"};
const Sql SQL_BORRAR{"DELETE FROM ajustes WHERE clave = $1"};
const Sql SQL_PONER{"INSERT INTO ajustes (clave, valor) VALUES ($1, $2)"};

// Stored values: words, not positions, so a later choice never changes what an old one means.
template <class E>
struct Nombres {
    std::array<std::pair<E, const char*>, 4> pares;
    // Pairs in use: both searches stop here, so the filler fourth entry of a three-choice table is
    // never compared.
    int n;
    QString de(E valor) const {
        for (int i = 0; i < n; ++i)
            if (pares[i].first == valor) return QString::fromLatin1(pares[i].second);
        // A value with no pair is written as the first word, so the first entry doubles as the
        // fallback.
        return QString::fromLatin1(pares[0].second);
    }
    // The match is exact, case included; nullopt lets the loader keep the field's default.
    std::optional<E> leer(const QString& texto) const {
        for (int i = 0; i < n; ++i)
            if (texto == QLatin1String(pares[i].second)) return pares[i].first;
        return std::nullopt;
    }
};

// Rewording an entry orphans the rows stored with the old word: they would load as the default.
const Nombres<AlFinalizar> AL_FINALIZAR{{{{AlFinalizar::AbrirPdf, "abrir"},
                                          {AlFinalizar::Imprimir, "imprimir"},
                                          {AlFinalizar::ImprimirYAbrir, "imprimir_y_abrir"},
                                          {AlFinalizar::AbrirPdf, ""}}},
                                        3};
const Nombres<PapelImpresion> PAPELES{{{{PapelImpresion::A4, "a4"},
                                        {PapelImpresion::Mm80, "80mm"},
                                        {PapelImpresion::Mm58, "58mm"},
                                        {PapelImpresion::A4, ""}}},
                                      3};
const Nombres<ViaImpresora> VIAS{{{{ViaImpresora::Sistema, "sistema"},
                                   {ViaImpresora::Dispositivo, "dispositivo"},
                                   {ViaImpresora::Red, "red"},
                                   {ViaImpresora::ColaWindows, "cola_windows"}}},
                                 4};

// The closing dot keeps tills apart: "impresion.1." is not a prefix of "impresion.10.copias",
// while "impresion.1" would be.
QString prefijo(const QString& caja) { return QStringLiteral("impresion.") + caja + QLatin1Char('.'); }

}  // namespace

// The device and network ways are known by destino alone; the other two go by impresora, which may
// be empty.
QString AjustesImpresion::nombre_impresora() const {
    switch (via) {
        case ViaImpresora::Dispositivo:
        case ViaImpresora::Red:
            return destino;
        case ViaImpresora::Sistema:
        case ViaImpresora::ColaWindows:
            break;
    }
    return impresora.isEmpty() ? QStringLiteral("predeterminada") : impresora;
}

// A4 yields nullopt, so a caller must test the result before laying out a roll.
std::optional<AnchoPapel> ancho_de(PapelImpresion papel) {
    switch (papel) {
        case PapelImpresion::Mm80:
            return AnchoPapel::Mm80;
        case PapelImpresion::Mm58:
            return AnchoPapel::Mm58;
        case PapelImpresion::A4:
            break;
    }
    return std::nullopt;
}

// Checks run in order and stop at the first failure, so the user gets one reason at a time.
std::optional<QString> validar_ajustes_impresion(const AjustesImpresion& a) {
    if (a.copias < 1 || a.copias > COPIAS_MAXIMAS)
        return QStringLiteral("Copias: entre 1 y %1").arg(COPIAS_MAXIMAS);
    // es_crudo holds for every way but Sistema: A4 with Red is refused, Mm80 with Sistema passes.
    if (a.es_crudo() && a.papel == PapelImpresion::A4)
        return QStringLiteral("Papel: la impresora de tickets (ESC/POS) necesita papel de 80 mm o 58 mm");
    if (a.via == ViaImpresora::Dispositivo && a.destino.trimmed().isEmpty())
        return QStringLiteral("Dispositivo: indique el archivo del dispositivo (por ejemplo /dev/usb/lp0)");
    if (a.via == ViaImpresora::Red) {
        // Parsed only to see whether destino is well formed; both results are dropped and the text
        // itself is what gets stored.
        QString host;
        quint16 puerto = 0;
        if (!leer_destino_red(a.destino, host, puerto))
            return QStringLiteral("Dirección: escriba host:puerto (por ejemplo 192.168.1.50:9100)");
    }
    // Only here is an empty name refused: with Sistema it means the default printer.
    if (a.via == ViaImpresora::ColaWindows && a.impresora.isEmpty())
        return QStringLiteral("Impresora: elija la impresora de Windows que recibe los datos RAW");
    return std::nullopt;
}

AjustesImpresion cargar_ajustes_impresion(Conexion& db, const QString& caja) {
    AjustesImpresion a;
    const QString p = prefijo(caja);
    Sentencia consulta = db.preparar(SQL_LEER);
    // The table holds a few dozen keys: this till's are picked here, free of any collation.
    while (consulta.paso()) {
        const QString completa = QString::fromStdString(consulta.texto(0));
        if (!completa.startsWith(p)) continue;
        const QString clave = completa.mid(p.size());
        const QString valor = QString::fromStdString(consulta.texto(1));
        if (clave == QLatin1String("al_finalizar"))
            a.al_finalizar = AL_FINALIZAR.leer(valor).value_or(a.al_finalizar);
        if (clave == QLatin1String("impresora")) a.impresora = valor;
        if (clave == QLatin1String("papel")) a.papel = PAPELES.leer(valor).value_or(a.papel);
        // toInt gives 0 for text that is no number and the clamp lifts it to 1; a stored 25 comes
        // down to 9.
        if (clave == QLatin1String("copias")) a.copias = std::clamp(valor.toInt(), 1, COPIAS_MAXIMAS);
        if (clave == QLatin1String("via")) a.via = VIAS.leer(valor).value_or(a.via);
        if (clave == QLatin1String("destino")) a.destino = valor;
        if (clave == QLatin1String("abrir_cajon")) a.abrir_cajon = valor == QLatin1String("1");
    }
    return a;
}

AjustesImpresion cargar_ajustes_impresion() {
    Conexion db = abrir_almacen();
    return cargar_ajustes_impresion(db, caja_actual());
}

// Each key is deleted and then inserted, which works whether or not it existed. Outside a
// transaction, a failure between the two steps would lose the old value.
void escribir_ajustes_impresion(Conexion& db, const QString& caja, const AjustesImpresion& a) {
    const QString p = prefijo(caja);
    Sentencia borrar = db.preparar(SQL_BORRAR);
    Sentencia poner = db.preparar(SQL_PONER);
    // These names must match the ones cargar_ajustes_impresion compares, or a setting is stored
    // and never read back.
    const std::pair<const char*, QString> valores[] = {
        {"al_finalizar", AL_FINALIZAR.de(a.al_finalizar)},
        {"impresora", a.impresora},
        {"papel", PAPELES.de(a.papel)},
        {"copias", QString::number(a.copias)},
        {"via", VIAS.de(a.via)},
        {"destino", a.destino.trimmed()},
        {"abrir_cajon", a.abrir_cajon ? QStringLiteral("1") : QStringLiteral("0")},
    };
    for (const auto& [nombre, valor] : valores) {
        const std::string clave = (p + QLatin1String(nombre)).toStdString();
        borrar.enlazar(1, clave);
        borrar.ejecutar();
        poner.enlazar(1, clave).enlazar(2, valor.toStdString());
        poner.ejecutar();
    }
}

void guardar_ajustes_impresion(Conexion& db, const QString& caja, const AjustesImpresion& ajustes) {
    if (const auto motivo = validar_ajustes_impresion(ajustes))
        throw std::invalid_argument(motivo->toStdString());
    // Opened after validation, and confirmed only once every key has been written.
    Transaccion transaccion(db);
    escribir_ajustes_impresion(db, caja, ajustes);
    transaccion.confirmar();
}
