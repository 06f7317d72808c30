/*
 * Finds which part of the package holds the active sheet, and where its styles and shared strings
 * are. Control goes from the package's own relationships to the workbook part, then to the sheet
 * list and the workbook's relationships, which turn the chosen sheet's id into a path. Paths are
 * relative to the package root with no leading slash, and each relationship target is resolved
 * against the folder of the part that declares it.
 */
#include "xlsx/libro.h"

#include <QDir>
#include <QHash>
#include <QStringList>

#include "xlsx/celdas.h"
#include "xlsx/parte_xml.h"

namespace xlsx {

namespace {

// A relationship target resolved against the folder of the part that names it.
QString resolver(const QString& carpeta, const QString& destino) {
    // A leading slash means the package root, so the folder is ignored: from "xl", "/xl/a.xml"
    // gives "xl/a.xml", "a.xml" gives the same and "../b.xml" gives "b.xml".
    if (destino.startsWith(QLatin1Char('/'))) return QDir::cleanPath(destino.mid(1));
    return QDir::cleanPath(carpeta.isEmpty() ? destino : carpeta + QLatin1Char('/') + destino);
}

QString carpeta_de(const QString& parte) {
    const qsizetype barra = parte.lastIndexOf(QLatin1Char('/'));
    return barra < 0 ? QString() : parte.left(barra);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; an empty part gives "_rels/.rels", the
// relationships of the package itself.
QString rels_de(const QString& parte) {
    const QString carpeta = carpeta_de(parte);
    const QString nombre = parte.mid(carpeta.isEmpty() ? 0 : carpeta.size() + 1);
    return (carpeta.isEmpty() ? QString() : carpeta + QLatin1Char('/')) + QStringLiteral("_rels/") + nombre +
           QStringLiteral(".rels");
}

struct Relacion {
    QString tipo;
    QString destino;
};

// Id -> relationship of one part; missing .rels gives none.
QHash<QString, Relacion> leer_relaciones(Paquete& paquete, const QString& parte) {
    QHash<QString, Relacion> relaciones;
    auto xml = paquete.abrir<ParteXml>(rels_de(parte));
    if (!xml) return relaciones;
    while (!xml->fin()) {
        if (xml->siguiente() != ParteXml::Token::Inicio || xml->nombre() != "Relationship") continue;
        // An external target is not a path inside the package, so it must not reach resolver().
        // Without the attribute the relationship counts as internal.
        if (xml->atributo("TargetMode") == "External") continue;
        // A repeated Id replaces the earlier entry, so the limit below counts distinct ids.
        relaciones.insert(
            xml->texto_atributo("Id"),
            {xml->texto_atributo("Type"), resolver(carpeta_de(parte), xml->texto_atributo("Target"))});
        // As many as a sheet has columns is already far more than any workbook needs.
        if (relaciones.size() > MAX_COLUMNA) fallar(QStringLiteral("demasiadas relaciones en %1").arg(parte));
    }
    return relaciones;
}

QString buscar_por_tipo(const QHash<QString, Relacion>& relaciones, QLatin1String final_tipo,
                        const QString& defecto) {
    // Only the end of the type is compared, because the URI before it differs between the strict
    // and transitional forms of the format.
    for (const Relacion& r : relaciones)
        if (r.tipo.endsWith(final_tipo)) return r.destino;
    return defecto;
}

struct HojasDelLibro {
    int pestana_activa = -1;
    QStringList ids;  // relationship id of each sheet, in the workbook's order
};

HojasDelLibro leer_hojas(Paquete& paquete, const QString& parte_libro) {
    auto xml = paquete.abrir<ParteXml>(parte_libro);
    if (!xml) fallar(QStringLiteral("el archivo no es un libro de Excel .xlsx (falta %1)").arg(parte_libro));
    HojasDelLibro hojas;
    while (!xml->fin()) {
        if (xml->siguiente() != ParteXml::Token::Inicio) continue;
        // -1 means no view has been seen; once a tab from 0 up is set, later views are ignored. A
        // missing or non-numeric activeTab gives 0.
        if (xml->nombre() == "workbookView" && hojas.pestana_activa < 0) {
            hojas.pestana_activa = xml->atributo("activeTab") ? xml->texto_atributo("activeTab").toInt() : 0;
        } else if (xml->nombre() == "sheet") {
            // A sheet without an id still adds an empty entry, since activeTab counts positions in
            // this list.
            hojas.ids << desde_utf8(xml->atributo_con_espacio("id").value_or(std::string_view()));
            if (hojas.ids.size() > MAX_COLUMNA) fallar(QStringLiteral("el libro tiene demasiadas hojas"));
        }
    }
    return hojas;
}

}  // namespace

Libro localizar_hoja_activa(Paquete& paquete) {
    const QString parte_libro =
        buscar_por_tipo(leer_relaciones(paquete, QString()), QLatin1String("/officeDocument"),
                        QStringLiteral("xl/workbook.xml"));
    HojasDelLibro hojas = leer_hojas(paquete, parte_libro);
    if (hojas.ids.isEmpty()) fallar(QStringLiteral("el libro no tiene hojas"));
    // An active tab that does not exist falls back to the first sheet, as spreadsheet programs do.
    if (hojas.pestana_activa < 0 || hojas.pestana_activa >= hojas.ids.size()) hojas.pestana_activa = 0;

    const auto relaciones = leer_relaciones(paquete, parte_libro);
    const auto hoja = relaciones.constFind(hojas.ids[hojas.pestana_activa]);
    if (hoja == relaciones.cend()) fallar(QStringLiteral("no se encuentra la hoja activa dentro del libro"));
    if (!hoja->tipo.endsWith(QLatin1String("/worksheet")))
        fallar(QStringLiteral("la hoja activa no es una hoja de cálculo"));
    const QString carpeta = carpeta_de(parte_libro);
    // The styles and shared strings paths may be mere defaults, such as "xl/styles.xml" for a
    // workbook in "xl"; whether those parts exist is not checked here.
    return {hoja->destino,
            buscar_por_tipo(relaciones, QLatin1String("/styles"),
                            resolver(carpeta, QStringLiteral("styles.xml"))),
            buscar_por_tipo(relaciones, QLatin1String("/sharedStrings"),
                            resolver(carpeta, QStringLiteral("sharedStrings.xml")))};
}

}  // namespace xlsx
