/*
 * Leads the user through the recovery: the master key is asked for and verified, then the new
 * password is asked for, and only then is anything changed. With per-user server logins one call
 * changes the password and renews the key; otherwise these are two steps, the password first.
 * Either way the path of the new key file reaches the closing message, and an exception on the way
 * skips that message.
 */
#include "access/recuperar_acceso_ventana.h"

#include <QDir>
#include <optional>

#include "access/recuperar_acceso.h"
#include "sales/caja_sesion.h"
#include "store/almacen.h"
#include "store/roles_servidor.h"
#include "ui/dialogos.h"

// The message comes after the renewal has succeeded; if it throws, nothing is shown and the caller
// handles the exception.
QString regenerar_clave_maestra(QWidget* padre) {
    const QString ruta = renovar_clave_maestra();
    mostrar_info(padre, QStringLiteral("Clave maestra renovada"),
                 QStringLiteral(
                     "Por seguridad, la clave maestra ha sido renovada.\n\nLa nueva clave se guardó en:\n%1")
                     .arg(QDir::toNativeSeparators(ruta)));
    return ruta;
}

void recuperar_admin(QWidget* root) {
    const std::optional<QString> clave =
        dialogos().pedir_texto_oculto(root, QStringLiteral("Recuperar contraseña"),
                                      QStringLiteral("Ingrese la clave maestra para recuperar el acceso:"));
    // Cancelling the first prompt ends the flow without a message, while an empty answer gets a
    // warning.
    if (!clave) return;
    if (clave->trimmed().isEmpty()) {
        mostrar_advertencia(root, QStringLiteral("Error"), QStringLiteral("Debe ingresar la clave maestra."));
        return;
    }
    QString ruta;
    try {
        // Checked as typed: a blank around the key makes it a different key.
        if (!verificar_clave_maestra(*clave)) {
            mostrar_error(root, QStringLiteral("Error"), QStringLiteral("Clave maestra incorrecta."));
            return;
        }
        const std::optional<QString> nueva = dialogos().pedir_texto_oculto(
            root, QStringLiteral("Nueva contraseña"),
            QStringLiteral("Ingrese la nueva contraseña para el admin principal:"));
        // Here cancelling and a blank answer are treated alike: both get the warning and leave
        // password and key as they were.
        if (!nueva || nueva->trimmed().isEmpty()) {
            mostrar_advertencia(root, QStringLiteral("Error"),
                                QStringLiteral("Debe ingresar una contraseña válida."));
            return;
        }
        // The password is trimmed in both branches because the login window trims what is typed;
        // one stored with outer blanks could not be entered there. This branch shows its own
        // message, since regenerar_clave_maestra would renew the key a second time.
        if (roles_servidor::por_usuario()) {
            ruta = recuperar_acceso_en_servidor(*clave, nueva->trimmed());
            mostrar_info(root, QStringLiteral("Clave maestra renovada"),
                         QStringLiteral("Por seguridad, la clave maestra ha sido renovada.\n\nLa nueva clave se "
                                        "guardó en:\n%1")
                             .arg(QDir::toNativeSeparators(ruta)));
        } else {
            // Committed on its own before the key is renewed: if the new key file cannot be
            // written, the new password already holds and the old key stays valid.
            cambiar_contrasena_admin(nueva->trimmed());
            ruta = regenerar_clave_maestra(root);
        }
    } catch (const std::exception&) {
        // Database and file failures end the flow quietly; what was committed stays.
        return;
    }
    mostrar_info(root, QStringLiteral("Éxito"), texto_recuperacion_exitosa(ruta));
}

QString texto_recuperacion_exitosa(const QString& ruta_clave) {
    // On a server the key file is on this till's disk, not on the others'.
    const QString donde = almacen_en_servidor()
                              ? QStringLiteral("La nueva clave maestra se guardó en esta caja (%1), en:\n%2")
                                    .arg(caja_actual(), QDir::toNativeSeparators(ruta_clave))
                              : QStringLiteral("La nueva clave maestra se guardó en:\n%1")
                                    .arg(QDir::toNativeSeparators(ruta_clave));
    return QStringLiteral("Contraseña del administrador actualizada correctamente.\n\nLa clave maestra anterior "
                          "ha sido invalidada.\n\n") +
           donde;
}
