#pragma once
// Fixture of the start-up and access tests: key files go to a "programa" folder of their own,
// apart from the working directory where ventas.db lives.

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QWidget>

#include "access/clave_maestra.h"
#include "apoyo/apoyo.h"

class PruebaAcceso : public PruebaBase {
protected:
    void SetUp() override {
        PruebaBase::SetUp();
        QDir(carpeta.path()).mkdir(QStringLiteral("programa"));
        carpeta_programa = ruta(QStringLiteral("programa"));
        establecer_carpeta_clave_maestra(carpeta_programa);
        raiz = new QWidget;
    }
    void TearDown() override {
        procesar_borrados();
        delete raiz.data();
        // Key files are made read-only; the temporary folder must still go away.
        for (const QString& nombre : QDir(carpeta_programa).entryList(QDir::Files))
            QFile::setPermissions(QDir(carpeta_programa).filePath(nombre),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        establecer_carpeta_clave_maestra(QString());
        PruebaBase::TearDown();
    }

    static void procesar_borrados() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Top-level windows of a type still alive and visible under the root.
    template <typename T>
    QList<T*> ventanas_abiertas() const {
        QList<T*> abiertas;
        if (!raiz) return abiertas;
        for (T* ventana : raiz->findChildren<T*>(QString(), Qt::FindDirectChildrenOnly))
            if (ventana->isVisible()) abiertas << ventana;
        return abiertas;
    }

    QStringList archivos_clave() const {
        return QDir(carpeta_programa)
            .entryList({QStringLiteral("CLAVE_MAESTRA*.txt")}, QDir::Files, QDir::Name);
    }
    QStringList lineas_archivo(const QString& nombre) const {
        QFile archivo(QDir(carpeta_programa).filePath(nombre));
        if (!archivo.open(QIODevice::ReadOnly)) return {};
        QStringList lineas = QString::fromUtf8(archivo.readAll()).split(QLatin1Char('\n'));
        if (!lineas.isEmpty() && lineas.last().isEmpty()) lineas.removeLast();
#ifdef Q_OS_WIN
        // Windows line ends: a line without its CR keeps it missing, and fails the comparison.
        for (QString& linea : lineas)
            if (linea.endsWith(QLatin1Char('\r')))
                linea.chop(1);
            else
                linea += QStringLiteral("<sin CR>");
#endif
        return lineas;
    }

    QString carpeta_programa;
    QPointer<QWidget> raiz;
};
