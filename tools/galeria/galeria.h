#pragma once
// The gallery renders every window over a small seeded database and saves each as a PNG.
// Each area registers its windows from its own file with a static registrar:
//   static const bool registrado = registrar_ventana("ventana_productos", 20, [] { return ...; });

#include <QString>
#include <QWidget>
#include <functional>

// `orden` sorts the renderings (lower first); the builder returns the window, not yet shown.
bool registrar_ventana(const QString& nombre, int orden, std::function<QWidget*()> construir);

// Folder where the PNGs go; builders that write files (sample PDFs) put them here too.
QString carpeta_galeria();

// Seeded data shared by every window: users "admin" (administrator, every flag) and "cajero",
// a configured business in Chile, and a few products.
inline const QString USUARIO_ADMIN_GALERIA = QStringLiteral("admin");
inline const QString USUARIO_CAJERO_GALERIA = QStringLiteral("cajero");

// The next save dialogs answer these paths, in order (then nothing: the dialog was cancelled).
void responder_guardar_con(const QStringList& rutas);

// Prints the sample ticket (80 mm) on the system's printer `cola`; false, said on stderr, when it fails.
bool imprimir_ticket_muestra(const QString& cola);
