#include "access/arranque.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcessEnvironment>
#include <QTextStream>
#include <QTranslator>
#include <algorithm>
#include <clocale>
#include <optional>
#include <typeinfo>
#include <vector>

#ifndef Q_OS_WIN
#include <langinfo.h>
#include <locale.h>
#endif

#if defined(__GNUG__)
#include <cxxabi.h>

#include <cstdlib>
#endif
#if __has_include(<execinfo.h>)
#include <execinfo.h>
#define QUENTARO_PILA_NATIVA 1
#endif

#include "store/archivos.h"
#include "store/errores.h"
#include "ui/sistema.h"

namespace {

std::vector<const char*>& pila_pasos() {
    static std::vector<const char*> pila;
    return pila;
}

// Native frames taken by the innermost step while a failure unwinds through it.
QString& pila_nativa_del_fallo() {
    static QString pila;
    return pila;
}

// "modulo(simbolo+0x1f) [0x...]" from backtrace_symbols, as "función  [modulo]".
[[maybe_unused]] QString marco_legible(const char* simbolo) {
    const QString texto = QString::fromLocal8Bit(simbolo);
    const qsizetype abre = texto.indexOf(QLatin1Char('('));
    const qsizetype cierra = texto.indexOf(QLatin1Char(')'), abre + 1);
    if (abre < 0 || cierra < 0) return texto;
    const QString modulo = QFileInfo(texto.left(abre)).fileName();
    const QString dentro = texto.mid(abre + 1, cierra - abre - 1);
    const QString nombre = dentro.section(QLatin1Char('+'), 0, 0);
    if (nombre.isEmpty()) return QStringLiteral("?? (%1)  [%2]").arg(dentro, modulo);
    return QStringLiteral("%1  [%2]").arg(nombre_legible(nombre.toLatin1().constData()), modulo);
}

// The calls that led here, outermost first, without this function's own frame.
QString pila_nativa() {
#ifdef QUENTARO_PILA_NATIVA
    void* marcos[64];
    const int cuantos = backtrace(marcos, 64);
    char** simbolos = backtrace_symbols(marcos, cuantos);
    if (!simbolos) return {};
    QString texto;
    for (int i = cuantos - 1; i >= 1; --i) texto += QStringLiteral("  %1\n").arg(marco_legible(simbolos[i]));
    std::free(simbolos);
    return texto;
#else
    return {};
#endif
}

}  // namespace

PasoArranque::PasoArranque(const char* nombre) : excepciones_al_entrar_(std::uncaught_exceptions()) {
    pila_pasos().push_back(nombre);
}

PasoArranque::~PasoArranque() {
    // While a failure unwinds, the step stays on the chain for the report.
    if (std::uncaught_exceptions() > excepciones_al_entrar_) {
        // The innermost step is the first to see the failure: its frames are the closest to it.
        if (pila_nativa_del_fallo().isEmpty()) pila_nativa_del_fallo() = pila_nativa();
        return;
    }
    if (!pila_pasos().empty()) pila_pasos().pop_back();
}

QStringList PasoArranque::cadena() {
    QStringList pasos;
    for (const char* paso : pila_pasos()) pasos << QString::fromLatin1(paso);
    return pasos;
}

void PasoArranque::reiniciar() {
    pila_pasos().clear();
    pila_nativa_del_fallo().clear();
}

namespace {

// Qt 6 asks for the file dialog's kinds ("Folder", "File", "Drive") in a context of their own that
// Qt's Spanish catalogue of this version lacks; the same words are translated there under the file
// dialog's context.
class TraduccionesQtFaltantes : public QTranslator {
public:
    explicit TraduccionesQtFaltantes(const QTranslator* catalogo, QObject* padre)
        : QTranslator(padre), catalogo_(catalogo) {}
    QString translate(const char* contexto, const char* texto, const char* desambiguacion,
                      int n) const override {
        if (qstrcmp(contexto, "QAbstractFileIconProvider") != 0) return {};
        return catalogo_->translate("QFileDialog", texto, desambiguacion, n);
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator* catalogo_;
};

}  // namespace

namespace {

// The locale categories a variable can name, each read before LANG.
constexpr const char* CATEGORIAS[] = {"LC_CTYPE",    "LC_NUMERIC",   "LC_TIME",        "LC_COLLATE",
                                      "LC_MONETARY", "LC_MESSAGES",  "LC_PAPER",       "LC_NAME",
                                      "LC_ADDRESS",  "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

// Spanish locales for the dates: Spain's first, as always asked for, then the shops' countries.
constexpr const char* CASTELLANO[] = {"es_ES.UTF-8", "es_PE.UTF-8", "es_CL.UTF-8", "es_MX.UTF-8",
                                      "es_AR.UTF-8", "es_CO.UTF-8", "es_EC.UTF-8", "es_BO.UTF-8",
                                      "es_VE.UTF-8", "es_UY.UTF-8", "es_PY.UTF-8", "es_US.UTF-8"};

bool es_utf8(const std::optional<QByteArray>& juego) {
    return juego && (qstricmp(juego->constData(), "UTF-8") == 0 || qstricmp(juego->constData(), "utf8") == 0);
}

QByteArray valor(const QProcessEnvironment& entorno, const char* variable) {
    return entorno.value(QString::fromLatin1(variable)).toLocal8Bit();
}

// What a category reads, as the C library looks for it: LC_ALL, its own variable, LANG, else "C".
QByteArray vigente(const QProcessEnvironment& entorno, const char* categoria) {
    for (const char* variable : {"LC_ALL", categoria, "LANG"})
        if (QByteArray v = valor(entorno, variable); !v.isEmpty()) return v;
    return QByteArrayLiteral("C");
}

// Gives one category its own locale. An LC_ALL would hide it: its value moves to the categories
// that read it and have nothing of their own.
void establecer(QProcessEnvironment& entorno, const char* categoria, const QByteArray& nombre) {
    if (const QByteArray todas = valor(entorno, "LC_ALL"); !todas.isEmpty()) {
        entorno.remove(QStringLiteral("LC_ALL"));
        for (const char* otra : CATEGORIAS)
            if (qstrcmp(otra, categoria) != 0 && valor(entorno, otra).isEmpty())
                entorno.insert(QString::fromLatin1(otra), QString::fromLocal8Bit(todas));
    }
    entorno.insert(QString::fromLatin1(categoria), QString::fromLocal8Bit(nombre));
}

// "es_PE.ISO-8859-1@euro" -> "es_PE".
QByteArray sin_juego(const QByteArray& nombre) {
    qsizetype fin = nombre.size();
    for (char corte : {'.', '@'})
        if (const qsizetype i = nombre.indexOf(corte); i >= 0) fin = std::min(fin, i);
    return nombre.left(fin);
}

}  // namespace

std::optional<QByteArray> juego_caracteres_locale(const QByteArray& nombre) {
#ifdef Q_OS_WIN
    Q_UNUSED(nombre);
    return std::nullopt;  // the environment names no locales there
#else
    const locale_t l = newlocale(LC_ALL_MASK, nombre.constData(), locale_t(nullptr));
    if (!l) return std::nullopt;
    QByteArray juego(nl_langinfo_l(CODESET, l));
    freelocale(l);
    return juego;
#endif
}

QList<QPair<QByteArray, QByteArray>> variables_idioma(const QProcessEnvironment& entorno,
                                                      const JuegoDeCaracteres& juego) {
    QProcessEnvironment nuevo = entorno;
    std::vector<const char*> variables = {"LC_ALL"};
    variables.insert(variables.end(), std::begin(CATEGORIAS), std::end(CATEGORIAS));
    variables.push_back("LANG");
    for (const char* variable : variables) {
        const QByteArray nombre = valor(nuevo, variable);
        if (!nombre.isEmpty() && !juego(nombre)) nuevo.remove(QString::fromLatin1(variable));
    }

    if (const QByteArray tipo = vigente(nuevo, "LC_CTYPE"); !es_utf8(juego(tipo))) {
        // The same language in UTF-8, else the C locale's UTF-8 form.
        const QByteArray idioma = sin_juego(tipo);
        QList<QByteArray> opciones;
        if (idioma != "C" && idioma != "POSIX") opciones << idioma + ".UTF-8";
        opciones << QByteArrayLiteral("C.UTF-8");
        for (const QByteArray& opcion : opciones) {
            if (es_utf8(juego(opcion))) {
                establecer(nuevo, "LC_CTYPE", opcion);
                break;
            }
        }
    }

    const QByteArray fechas = sin_juego(vigente(nuevo, "LC_TIME"));
    if (fechas != "es" && !fechas.startsWith("es_")) {
        for (const char* castellano : CASTELLANO) {
            if (juego(castellano)) {
                establecer(nuevo, "LC_TIME", castellano);
                break;
            }
        }
    }

    QList<QPair<QByteArray, QByteArray>> cambios;
    for (const char* variable : variables)
        if (valor(entorno, variable) != valor(nuevo, variable))
            cambios.append(qMakePair(QByteArray(variable), valor(nuevo, variable)));
    return cambios;
}

void preparar_idioma() {
#ifndef Q_OS_WIN
    for (const auto& [variable, valor] : variables_idioma(QProcessEnvironment::systemEnvironment())) {
        if (valor.isEmpty())
            qunsetenv(variable.constData());
        else
            qputenv(variable.constData(), valor);
    }
    std::setlocale(LC_ALL, "");
#endif
}

bool cargar_traducciones() {
    // Qt's own texts in Spanish. qt_es is the catalogue that pulls in every module's texts (on
    // Windows, the one windeployqt merges them into); qtbase_es is the one this program needs when
    // qt_es is missing or cannot be loaded whole. The folder shipped beside the executable comes
    // first, so a deployed program uses its own copy.
    auto* traductor = new QTranslator(QCoreApplication::instance());
    const QStringList carpetas = {QDir(ruta_base()).filePath(QStringLiteral("translations")),
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& catalogo : {QStringLiteral("qt_es"), QStringLiteral("qtbase_es")}) {
        for (const QString& carpeta : carpetas) {
            if (traductor->load(catalogo, carpeta)) {
                const bool instalado = QCoreApplication::installTranslator(traductor);
                // Asked after the catalogue (the last installed is asked first).
                QCoreApplication::installTranslator(
                    new TraduccionesQtFaltantes(traductor, QCoreApplication::instance()));
                return instalado;
            }
        }
    }
    delete traductor;
    return false;
}

QIcon icono_programa() {
    // Every size of the .ico (16 to 256 pixels), so title bars, the taskbar and Alt+Tab each get a
    // drawn size rather than a scaled one; the PNG where the ICO reader is missing.
    QIcon icono(QStringLiteral(":/quentaro.ico"));
    if (icono.availableSizes().isEmpty()) icono = QIcon(resource_path(QStringLiteral("quentaro.png")));
    if (icono.availableSizes().isEmpty()) icono = QIcon(QStringLiteral(":/quentaro.png"));
    return icono;
}

QString informe_fallo(std::exception_ptr fallo) {
    QString tipo = QStringLiteral("desconocido");
    QString descripcion;
    try {
        if (fallo) std::rethrow_exception(fallo);
    } catch (const std::exception& e) {
        tipo = nombre_legible(typeid(e).name());
        descripcion = QString::fromUtf8(e.what());
    } catch (...) {
#if defined(__GNUG__)
        if (const std::type_info* info = abi::__cxa_current_exception_type())
            tipo = nombre_legible(info->name());
#endif
    }
    QString texto;
    QTextStream salida(&texto);
    salida << "Fallo al iniciar Quentaro (" << sistema().ahora().toString(Qt::ISODate) << ")\n\n";
    salida << "Pasos en curso, del inicio al fallo:\n";
    for (const QString& paso : PasoArranque::cadena()) salida << "  " << paso << "\n";
    salida << "\n" << tipo << ": " << descripcion << "\n";
    const QString nativa = pila_nativa_del_fallo();
    if (!nativa.isEmpty()) salida << "\nPila nativa, de la llamada más externa a la más interna:\n" << nativa;
    return texto;
}
