/*
 * Builds the window that shows the program's name, version, licence summary and two long legal
 * texts. The long texts come from files compiled into the program: crear_texto asks texto_recurso
 * for each one, which registers the resources before it opens the file. A text that cannot be read
 * leaves a short notice in its tab, so the window still opens.
 */
#include "menu/acerca.h"

#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// The resources are compiled into the static library; naming them here makes the linker keep them
// in every program that can open this window.
static void cargar_recursos_licencia() {
    // The initialiser of a local static runs once, so later calls cost nothing. The function stays
    // outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside one.
    static const bool cargados = [] {
        Q_INIT_RESOURCE(licencias);
        return true;
    }();
    Q_UNUSED(cargados);
}

// A missing file and an empty one give the same empty string, so a caller cannot tell them apart.
// The bytes are read as UTF-8, which the accents in the texts depend on.
QString texto_recurso(const QString& ruta) {
    cargar_recursos_licencia();
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(archivo.readAll());
}

// The text sends the reader to the tabs «Licencia» and «Avisos de terceros» by name, so those
// names must match the titles given in VentanaAcerca. It is plain text with its own line breaks
// and bullets.
QString resumen_licencia() {
    return QStringLiteral(
        "Quentaro es software libre: puede redistribuirlo y modificarlo según los términos de la "
        "Licencia Pública General de GNU (GPL) publicada por la Free Software Foundation, versión 3 "
        "de la licencia o, a su elección, cualquier versión posterior.\n\n"
        "Se distribuye con la esperanza de que sea útil, pero SIN NINGUNA GARANTÍA; ni siquiera la "
        "garantía implícita de COMERCIABILIDAD o de APTITUD PARA UN PROPÓSITO DETERMINADO. El texto "
        "completo de la licencia está en la pestaña «Licencia».\n\n"
        "Quentaro lleva o usa estos componentes, cada uno bajo su propia licencia (textos completos "
        "en la pestaña «Avisos de terceros»):\n"
        "• Qt 6: Qt Base y Qt SVG (LGPL-3), Qt Charts (GPL-3), las traducciones de Qt (GPL-3 con la "
        "excepción GPL 1.0 de The Qt Company) y el código de otros proyectos que Qt incluye, como "
        "HarfBuzz, FreeType, libpng, libjpeg-turbo y PCRE2 (cada uno con su licencia)\n"
        "• SQLite (dominio público) y SQLiteCpp (MIT)\n"
        "• libxlsxwriter (BSD de 2 cláusulas), libzip (BSD de 3 cláusulas) y zlib (licencia zlib)\n"
        "• libdeflate (MIT), para comprimir los logos de los documentos\n"
        "• expat (MIT) y libharu (licencia de libharu)\n"
        "• libsodium (ISC), para guardar las contraseñas de los usuarios\n"
        "• libpq, la biblioteca cliente de PostgreSQL (licencia PostgreSQL), y OpenSSL (Apache 2.0), "
        "para las conexiones cifradas con el servidor\n"
        "• En Windows, además, las bibliotecas de ejecución de MinGW-w64: las de GCC (GPL-3 con la "
        "excepción de bibliotecas de ejecución de GCC), winpthreads (MIT) y la de C (ZPL 2.1)");
}

namespace {

QPlainTextEdit* crear_texto(QWidget* padre, const QString& nombre, const QString& ruta) {
    auto* texto = new QPlainTextEdit(padre);
    texto->setObjectName(nombre);
    texto->setReadOnly(true);
    // The licence texts are laid out for a fixed-width font, lines under 80 columns.
    texto->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Wrapping would break the fixed layout of the texts in a narrow window, so long lines scroll
    // sideways instead.
    texto->setLineWrapMode(QPlainTextEdit::NoWrap);
    const QString contenido = texto_recurso(ruta);
    // An empty result is replaced by a visible notice, so that a missing resource is not taken for
    // a blank licence.
    texto->setPlainText(contenido.isEmpty() ? QStringLiteral("(texto no disponible)") : contenido);
    return texto;
}

}  // namespace

// The widgets are stacked in one column in the order they are created. The object names let code
// outside find each widget without a member for it.
VentanaAcerca::VentanaAcerca() : VentanaBase(QStringLiteral("Acerca de Quentaro"), 700, 600) {
    setObjectName(QStringLiteral("ventana_acerca"));
    auto* columna = new QVBoxLayout(cuerpo());
    columna->setContentsMargins(20, 15, 20, 15);
    columna->setSpacing(8);

    auto* nombre = new QLabel(QStringLiteral("Quentaro"), cuerpo());
    nombre->setObjectName(QStringLiteral("nombre_programa"));
    nombre->setFont(FONT_TITULO());
    columna->addWidget(nombre);

    // QUENTARO_VERSION has to be a string literal, since QStringLiteral works on the literal at
    // compile time and not on a variable.
    auto* version = new QLabel(QStringLiteral("Versión %1").arg(QStringLiteral(QUENTARO_VERSION)), cuerpo());
    version->setObjectName(QStringLiteral("version"));
    version->setFont(FONT_LABEL());
    columna->addWidget(version);

    auto* resumen = new QLabel(resumen_licencia(), cuerpo());
    resumen->setObjectName(QStringLiteral("resumen_licencia"));
    resumen->setFont(FONT_ENTRY());
    resumen->setWordWrap(true);
    // Without this QLabel guesses the format from the content. Plain text keeps the line breaks
    // and bullets of the summary as written.
    resumen->setTextFormat(Qt::PlainText);
    columna->addWidget(resumen);

    // Only the tabs and their two texts are kept in members, because the accessors hand them out;
    // the layout and the parent hold the rest.
    pestanas_ = new QTabWidget(cuerpo());
    pestanas_->setObjectName(QStringLiteral("pestanas"));
    texto_licencia_ = crear_texto(pestanas_, QStringLiteral("texto_licencia"), RECURSO_LICENCIA);
    texto_avisos_ = crear_texto(pestanas_, QStringLiteral("texto_avisos"), RECURSO_AVISOS);
    pestanas_->addTab(texto_licencia_, QStringLiteral("Licencia"));
    pestanas_->addTab(texto_avisos_, QStringLiteral("Avisos de terceros"));
    // The stretch of 1 gives the tabs the spare height when the window grows, while the labels and
    // the button keep theirs.
    columna->addWidget(pestanas_, 1);

    QPushButton* cerrar = crear_boton(cuerpo(), QStringLiteral("Cerrar"), FONT_BOTON(), COLOR_BOTON,
                                      COLOR_TEXTO, COLOR_BOTON_HOVER);
    cerrar->setObjectName(QStringLiteral("boton_cerrar"));
    cerrar->setFixedSize(tam_boton(FONT_BOTON(), 12));
    connect(cerrar, &QPushButton::clicked, this, &QWidget::close);
    columna->addWidget(cerrar, 0, Qt::AlignRight);
}

// Each call makes another window, even if one is already open. The pointer is returned for the
// caller to use.
VentanaAcerca* ventana_acerca() {
    auto* ventana = new VentanaAcerca();
    ventana->show();
    return ventana;
}
