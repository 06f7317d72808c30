#include "ui/aplicacion.h"

#include "store/errores.h"
#include "ui/dialogos.h"

bool avisar_si_sin_servidor(QWidget* ventana, std::exception_ptr fallo) noexcept {
    try {
        if (!es_fallo_de_conexion(fallo)) return false;
        if (!ventana) ventana = QApplication::activeWindow();
        mostrar_error(ventana, QStringLiteral("Error"), texto_error(fallo));
        return true;
    } catch (...) {
        // A message box that cannot be shown leaves the failure in the log only.
        return false;
    }
}

void en_limite(const char* donde, const std::function<void()>& manejador) noexcept {
    try {
        manejador();
    } catch (...) {
        const std::exception_ptr fallo = std::current_exception();
        try {
            registrar_fallo(donde, fallo);
        } catch (...) {
            // Nothing more can be done about a failure that cannot even be written down.
        }
        avisar_si_sin_servidor(nullptr, fallo);
    }
}

bool escribir_o_avisar(QWidget* ventana, const QString& texto_fallo, const std::function<void()>& escritura) {
    try {
        escritura();
        return true;
    } catch (...) {
        const QString descripcion = texto_error(std::current_exception());
        mostrar_error(ventana, QStringLiteral("Error"), texto_fallo + QLatin1Char('\n') + descripcion);
        return false;
    }
}

bool leer_o_avisar(QWidget* ventana, const std::function<void()>& lectura) {
    try {
        lectura();
        return true;
    } catch (...) {
        try {
            registrar_fallo("lectura", std::current_exception());
            // A server out of reach says only that: there was nothing to read from.
            if (avisar_si_sin_servidor(ventana, std::current_exception())) return false;
            mostrar_error(ventana, QStringLiteral("Error"),
                          QStringLiteral("No se pudo leer la base de datos:\n") + texto_error(std::current_exception()));
        } catch (...) {
            // A message box that cannot be shown leaves the failure in the log only.
        }
        return false;
    }
}

AplicacionQuentaro::AplicacionQuentaro(int& argc, char** argv) : QApplication(argc, argv) {}

namespace {

// The user hears of a failure that reached the last guard too, once the event it broke has been
// left: a message box opened in the middle of another event's delivery could meet the same fault
// again. Failures that come while one message waits are told by that one.
void avisar_fallo_sin_atender(const QString& descripcion) {
    static bool pendiente = false;
    if (pendiente || !QCoreApplication::instance()) return;
    pendiente = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [descripcion] {
            en_limite("aviso de fallo", [&] {
                mostrar_error(nullptr, QStringLiteral("Error"),
                              QStringLiteral("Ocurrió un error inesperado y la acción se detuvo. El programa "
                                             "sigue funcionando.") +
                                  (descripcion.isEmpty() ? QString() : QStringLiteral("\n\n") + descripcion));
            });
            pendiente = false;
        },
        Qt::QueuedConnection);
}

}  // namespace

bool notificar_con_guardia(QObject* receptor, QEvent* evento) {
    auto* aplicacion = qobject_cast<QApplication*>(QCoreApplication::instance());
    try {
        return aplicacion ? aplicacion->QApplication::notify(receptor, evento)
                          : QCoreApplication::instance()->QCoreApplication::notify(receptor, evento);
    } catch (...) {
        const std::exception_ptr fallo = std::current_exception();
        try {
            registrar_fallo("evento sin atender", fallo);
            avisar_fallo_sin_atender(texto_error(fallo));
        } catch (...) {
            // Nothing more can be done about a failure that cannot even be written down.
        }
        return false;
    }
}

bool AplicacionQuentaro::notify(QObject* receptor, QEvent* evento) {
    return notificar_con_guardia(receptor, evento);
}
