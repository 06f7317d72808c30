/*
 * Turns a list of button descriptions into a centred column, taking each button's size, colours,
 * spacing and click handler from its entry, in list order.
 */
#include "reports/botonera.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "ui/aplicacion.h"
#include "ui/estilo.h"

void agregar_columna_botones(QWidget* ventana, QWidget* padre, QVBoxLayout* disposicion,
                             const std::vector<BotonColumna>& botones) {
    for (const BotonColumna& b : botones) {
        QPushButton* boton = crear_boton(padre, b.texto, FONT_BOTON(), b.fondo, QStringLiteral("white"));
        boton->setObjectName(QLatin1String(b.nombre));
        boton->setFixedSize(tam_boton(FONT_BOTON(), 30, 2));
        disposicion->addSpacing(b.arriba);
        disposicion->addWidget(boton, 0, Qt::AlignHCenter);
        disposicion->addSpacing(b.abajo);
        // The handler keeps the bare pointer in nombre, so that text must outlive the button. With
        // ventana as context, the connection ends when the window is destroyed.
        if (b.accion)
            QObject::connect(boton, &QPushButton::clicked, ventana,
                             [accion = b.accion, nombre = b.nombre] { en_limite(nombre, accion); });
        else
            QObject::connect(boton, &QPushButton::clicked, ventana, &QWidget::close);
    }
}
