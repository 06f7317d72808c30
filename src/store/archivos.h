#pragma once
// Files and folders: free names, where the program's own files are, the logo picture, and finished
// files put in place in one step.

#include <QImage>
#include <QString>

// The path itself when free, else "{stem} ({n}){ext}" with the first free n = 1, 2, ...
QString generar_nombre_archivo_unico(const QString& ruta);

// Directory of the running executable.
QString ruta_base();
// A file shipped with the program: next to the executable when it is there, else the working directory.
QString resource_path(const QString& nombre);

// The business logo as a picture; for an icon file holding several sizes, the largest of them.
// Always in full colour (ARGB32), ready for smooth scaling. A null image when the file cannot be
// read as a picture.
QImage cargar_imagen_logo(const QString& ruta);

// Moves a finished file over its destination in one step, replacing what was there. Returns an
// empty text on success, else the system's reason.
QString reemplazar_archivo(const QString& origen, const QString& destino);

// Makes the folder `ruta` (and missing parents) as QDir::mkpath does; the folders it creates are
// its owner's alone (the shop's documents hold customers' data). Existing folders keep their
// permissions. False when it could not.
bool crear_carpeta_propia(const QString& ruta);
