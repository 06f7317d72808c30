/*
 * Paints one laid-out page into PDFs at several resolutions and checks that its words stay where
 * the layout put them. The layout is made once, in points, and each pass paints it through a
 * QPdfWriter set to another dpi. pdftotext then reads the word boxes back, also in points, so the
 * same expected values serve for each resolution. The file has to be finished before it is read.
 */
#include "documents/pintar_impresora.h"

#include <gtest/gtest.h>

#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

struct Palabra {
    QString texto;
    QRectF caja;
};

// Words and their boxes in points as pdftotext -bbox reads them; nullopt without the tool.
std::optional<std::vector<Palabra>> palabras_pdf(const QString& archivo) {
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty()) return std::nullopt;
    QProcess p;
    p.start(pdftotext, {QStringLiteral("-bbox"), archivo, QStringLiteral("-")});
    // A timeout gives an empty list, not nullopt, so it fails the word count instead of skipping
    // the test.
    if (!p.waitForFinished(60'000)) return std::vector<Palabra>{};
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression palabra(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    std::vector<Palabra> palabras;
    for (const auto& m : palabra.globalMatch(html)) {
        // The tool gives two corners while QRectF takes a size: xMin 10 and xMax 35 become a width
        // of 25.
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        palabras.push_back(
            {m.captured(5), QRectF(x0, y0, m.captured(3).toDouble() - x0, m.captured(4).toDouble() - y0)});
    }
    return palabras;
}

}  // namespace

// The same boxes at a printer's resolution land where the 72 dpi PDF puts them, text at its size.
TEST(PintarImpresora, PuntoPorPuntoACualquierResolucion) {
    // The two words differ in size, weight and alignment, so a scale applied to only one of these
    // shows up.
    const pdf::FormatoPagina formato{pdf::cm(8), pdf::cm(10), pdf::cm(0.4)};
    const pdf::Maquetacion m = pdf::maquetar(
        {pdf::parrafo(QStringLiteral("Arriba")), pdf::Espacio{100},
         pdf::parrafo(QStringLiteral("Abajo"), pdf::estilo(20, true, Qt::black, Qt::AlignRight))},
        formato);
    QTemporaryDir carpeta;
    // At 72 dpi a dot is a point; at 203 the 8 cm width, about 226.8 points, is some 639 dots.
    for (int dpi : {72, 203, 600}) {
        SCOPED_TRACE(dpi);
        const QString ruta = carpeta.filePath(QStringLiteral("p%1.pdf").arg(dpi));
        {
            QPdfWriter escritor(ruta);
            escritor.setResolution(dpi);
            escritor.setPageLayout(
                QPageLayout(QPageSize(QSizeF(formato.ancho, formato.alto), QPageSize::Point),
                            QPageLayout::Portrait, QMarginsF()));
            // Declared after the writer, so destroyed first: closing the block ends the painting
            // and completes the PDF before pdftotext opens it.
            QPainter pintor(&escritor);
            pdf::pintar_en_dispositivo(m, pintor, escritor);
        }
        const auto palabras = palabras_pdf(ruta);
        if (!palabras) GTEST_SKIP() << "pdftotext is not installed";
        ASSERT_EQ(palabras->size(), 2u);
        for (const Palabra& p : *palabras) {
            const auto hallados = m.buscar_texto(p.texto);
            ASSERT_EQ(hallados.size(), 1u) << p.texto.toStdString();
            const pdf::Elemento& e = *hallados.front().second;
            // The word sits inside its line box, as tall as its font.
            EXPECT_NEAR(p.caja.center().y(), e.caja.center().y(), 3.0) << p.texto.toStdString();
            // For the 20 point word this accepts heights from 18 to 28 points.
            EXPECT_NEAR(p.caja.height(), e.puntos * 1.15, e.puntos * 0.25) << p.texto.toStdString();
            EXPECT_NEAR(p.caja.width(), pdf::ancho_texto(p.texto, e.puntos, e.negrita), 2.0)
                << p.texto.toStdString();
            // Only the edge the text is aligned to is compared, as the line box may be wider than
            // the word.
            if (e.alineacion & Qt::AlignRight)
                EXPECT_NEAR(p.caja.right(), e.caja.right(), 2.0);
            else
                EXPECT_NEAR(p.caja.left(), e.caja.left(), 2.0);
        }
    }
}
