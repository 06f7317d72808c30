// The real message boxes behind the dialog seam.
#include "ui/dialogos.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Every question asked comes before deleting or replacing data: Enter, the hurried answer, says no.
TEST(DialogosReales, EnterEnUnaPreguntaEsNo) {
    establecer_dialogos(nullptr);
    QString por_defecto;
    bool vista = false;
    QTimer::singleShot(0, [&] {
        auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!caja) return;
        vista = true;
        if (caja->defaultButton()) por_defecto = caja->defaultButton()->text();
        EXPECT_EQ(caja->defaultButton(), caja->button(QMessageBox::No));
        QTest::keyClick(caja, Qt::Key_Return);
    });
    const bool si = preguntar_si_no(nullptr, QStringLiteral("Confirmar eliminación"),
                                    QStringLiteral("¿Está seguro de que desea eliminar esta venta?"));
    EXPECT_TRUE(vista);
    EXPECT_FALSE(si) << por_defecto.toStdString();

    // "Sí" still answers yes when chosen.
    QTimer::singleShot(0, [&] {
        if (auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            caja->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(preguntar_si_no(nullptr, QStringLiteral("Confirmar importación"),
                                QStringLiteral("¿Desea continuar?")));
}

}  // namespace
