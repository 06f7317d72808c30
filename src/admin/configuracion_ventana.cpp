/*
 * Edits a business's details, logo, country, tax and till settings in one window and stores them
 * in a single transaction. ventana_configuracion lets administrators in, builds the window, has
 * cargar fill it and shows it only if that reading succeeds. Edits then stay in the widgets and in
 * a few members, among them pais_, ruta_logo_ and the optional till settings, until
 * guardar_configuracion checks them and hands them to guardar_datos_negocio. The picture is the
 * exception: its file is copied as soon as it is chosen, and only its path waits for the save. The
 * free functions before the window class do the file, size and database work without touching a
 * widget.
 */
#include "admin/configuracion_ventana.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "admin/ajustes_caja_ventana.h"
#include "documents/logo_documento.h"
#include "store/almacen.h"
#include "store/archivos.h"
#include "store/database.h"
#include "store/errores.h"
#include "store/permisos.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/estilo.h"

// Gives every copy the same base name and keeps just the last extension of the source:
// "foto.tienda.png" becomes "logo.png".
QString nombre_copia_logo(const QString& ruta_origen) {
    const QString nombre = QFileInfo(ruta_origen).fileName();
    // Dots that lead the name belong to it, not to an extension.
    qsizetype primero = 0;
    while (primero < nombre.size() && nombre.at(primero) == QLatin1Char('.')) ++primero;
    const qsizetype punto = nombre.lastIndexOf(QLatin1Char('.'));
    // Three kinds of name have no extension to keep: empty or all dots (primero reaches the end),
    // without a dot (punto is -1), and with leading dots only. ".png" is of the last kind: primero
    // is 1 and punto 0, so the copy is plain "logo".
    if (primero >= nombre.size() || punto <= primero) return QStringLiteral("logo");
    return QStringLiteral("logo") + nombre.mid(punto);
}

// Returns the path of the copy, or throws with the reason. A new picture with the same extension
// replaces the earlier copy; one with another extension is written beside it, since nothing here
// deletes the old file.
QString guardar_logo_en_carpeta(const QString& ruta_origen, const QString& base) {
    const QDir carpeta(QDir(base).filePath(QStringLiteral("logos")));
    if (!crear_carpeta_propia(carpeta.path()))
        throw std::runtime_error("no se pudo crear la carpeta de logos");
    const QString destino = carpeta.filePath(nombre_copia_logo(ruta_origen));
    const QFileInfo origen_info(ruta_origen);
    const QFileInfo destino_info(destino);
    // Canonical paths resolve links and "..", so one file reached by two spellings is still
    // recognised. They are empty for a file that does not exist, hence the exists() test first:
    // without it a missing source and a missing copy would compare as equal.
    if (destino_info.exists() && origen_info.canonicalFilePath() == destino_info.canonicalFilePath())
        throw std::runtime_error("el archivo elegido ya es la copia del logo");

    QFile origen(ruta_origen);
    if (!origen.open(QIODevice::ReadOnly)) throw std::runtime_error(origen.errorString().toStdString());
    const QByteArray bytes = origen.readAll();
    // readAll has no way to report a failure in its result: it returns the bytes it got. Only
    // error() tells a read cut short from a whole file, and a partial picture must not replace the
    // earlier copy.
    if (origen.error() != QFileDevice::NoError) throw std::runtime_error(origen.errorString().toStdString());

    // QSaveFile writes to a temporary file and puts it in place at commit. If the write falls
    // short or the commit fails, the previous copy stays whole.
    QSaveFile copia(destino);
    if (!copia.open(QIODevice::WriteOnly) || copia.write(bytes) != bytes.size() || !copia.commit())
        throw std::runtime_error(copia.errorString().toStdString());
    return destino;
}

// Fits a picture inside a 250 by 250 square, keeping its proportions as closely as whole pixels
// allow. Smaller pictures are not enlarged, and a size with a zero or negative side comes back
// unchanged, which also keeps the division below from meeting a zero height.
QSize tamano_vista_previa(QSize original) {
    constexpr int LADO = 250;
    const int ancho = original.width();
    const int alto = original.height();
    if (ancho <= 0 || alto <= 0 || (ancho <= LADO && alto <= LADO)) return original;
    const double proporcion = static_cast<double>(ancho) / alto;
    // Of the two whole sizes around the exact one, keep the one whose proportions come closer.
    auto redondear = [](double exacto, auto distancia) {
        // The caller's distancia says how far a whole size strays from the true proportion. On a
        // tie the lower size wins, and the result is at least 1 so that a very thin picture does
        // not lose a side.
        const double abajo = std::floor(exacto);
        const double arriba = std::ceil(exacto);
        return std::max(1, static_cast<int>(distancia(arriba) < distancia(abajo) ? arriba : abajo));
    };
    // Tall or square: the height takes the full 250 and the width follows. 300 by 600 has
    // proportion 0.5 and becomes 125 by 250.
    if (proporcion <= 1.0) {
        const int x = redondear(LADO * proporcion, [&](double n) { return std::abs(proporcion - n / LADO); });
        return {x, LADO};
    }
    // Wide: 1000 by 333 has proportion 3.003 and an exact height of 83.25. 250/83 is 3.012 and
    // 250/84 is 2.976, so 83 is kept. For 10000 by 10 the exact height is 0.25 and its floor 0,
    // which cannot divide; the distance 0.0 makes the floor win and redondear raises it to 1.
    const int y = redondear(LADO / proporcion,
                            [&](double n) { return n == 0 ? 0.0 : std::abs(proporcion - LADO / n); });
    return {LADO, y};
}

// Blanks alone count as missing. The email is not in the list, so it may be left empty.
bool faltan_datos_obligatorios(const ConfiguracionNegocio& datos) {
    for (const QString* valor :
         {&datos.nombre_negocio, &datos.ruc, &datos.direccion, &datos.telefono, &datos.pais, &datos.logo}) {
        if (valor->trimmed().isEmpty()) return true;
    }
    // The entry that stands for "no country chosen" is a text like any other and passes the loop
    // above, so it needs a test of its own.
    return datos.pais.trimmed() == PAIS_PLACEHOLDER;
}

// For callers that hold only the business details: with no till settings or payment methods
// passed, the stored ones are left alone.
QString guardar_datos_negocio(Conexion& db, const ConfiguracionNegocio& datos) {
    return guardar_datos_negocio(db, datos, std::nullopt, std::nullopt);
}

// An absent optional means that part is not written. Returns an empty text when all went well, or
// a warning that the logo was not shared with the other tills; an invalid tax or payment list
// throws instead.
QString guardar_datos_negocio(Conexion& db, const ConfiguracionNegocio& datos,
                              const std::optional<AjustesCaja>& ajustes,
                              const std::optional<std::vector<MedioPago>>& medios,
                              const std::optional<AjustesImpuesto>& impuesto) {
    // Both checks come before the transaction starts, so a refused value throws without a lock
    // taken or a row written.
    if (impuesto) {
        if (const std::optional<QString> motivo = validar_ajustes_impuesto(*impuesto))
            throw std::runtime_error(motivo->toStdString());
    }
    if (medios) {
        if (const std::optional<QString> motivo = validar_medios_pago(*medios))
            throw std::runtime_error(motivo->toStdString());
    }
    // On a server the picture goes with the path, so that every till prints it; read before the
    // row is locked. A path whose file is not on this till leaves the stored picture as it is.
    const bool en_servidor = db.motor() == Motor::PostgreSQL;
    const bool sin_logo = datos.logo.trimmed().isEmpty();
    // Stays empty when the database is local, when there is no logo and when the path is not a
    // file on this till. The condition before guardar_logo_en_servidor tells these cases apart.
    QByteArray png;
    if (en_servidor && !sin_logo && QFileInfo(datos.logo.trimmed()).isFile())
        png = logo_para_servidor(datos.logo.trimmed());
    Transaccion transaccion(db);
    // FOR UPDATE: two tills saving at once write one after the other, never both an insert.
    Sentencia busqueda = db.preparar(Sql("SELECT id FROM configuracion WHERE id = 1",
                                         "SELECT id FROM configuracion WHERE id = 1 FOR UPDATE"));
    // Decides between update and insert. The transaction is already open, so on the server the row
    // found here stays locked until the end of it.
    const bool existe = busqueda.paso();
    busqueda.reiniciar();
    static const Sql ACTUALIZAR(
        "UPDATE configuracion SET nombre_negocio = $1, ruc = $2, direccion = $3, telefono = $4, email = $5, "
        "logo = $6, pais = $7 WHERE id = 1");
    // The row is missing only when someone deleted it; on the server a till inserting it at the same
    // moment turns this insert into the update.
    static const Sql INSERTAR(
        "INSERT INTO configuracion (nombre_negocio, ruc, direccion, telefono, email, logo, pais, id) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, 1)",
        "INSERT INTO configuracion (nombre_negocio, ruc, direccion, telefono, email, logo, pais, id) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, 1) ON CONFLICT (id) DO UPDATE SET "
        "nombre_negocio = EXCLUDED.nombre_negocio, ruc = EXCLUDED.ruc, direccion = EXCLUDED.direccion, "
        "telefono = EXCLUDED.telefono, email = EXCLUDED.email, logo = EXCLUDED.logo, pais = EXCLUDED.pais");
    Sentencia escritura = db.preparar(existe ? ACTUALIZAR : INSERTAR);
    int posicion = 1;
    // The order of this list is the order of $1 to $7. Both statements number their columns alike,
    // which is why one loop serves either; a new column has to go into both texts and into the
    // same place here.
    for (const QString* valor : {&datos.nombre_negocio, &datos.ruc, &datos.direccion, &datos.telefono,
                                 &datos.email, &datos.logo, &datos.pais})
        escritura.enlazar(posicion++, *valor);
    escritura.ejecutar();
    bool compartido = true;
    // Two cases reach the call: no logo, with png empty, and a picture that was read. A path that
    // gave no bytes skips it, and compartido stays true, so no warning is returned for it.
    if (en_servidor && (sin_logo || !png.isEmpty())) compartido = guardar_logo_en_servidor(db, datos.logo, png);
    if (ajustes) escribir_ajustes_caja(db, *ajustes);
    if (medios) escribir_medios_pago(db, *medios);
    if (impuesto) escribir_ajustes_impuesto(db, *impuesto);
    // Comes after every write, so details, picture, till settings, payment methods and tax become
    // visible together.
    transaccion.confirmar();
    // By now the data is stored: the text is a warning about the picture, not a failed save.
    return compartido ? QString() : texto_logo_no_compartido();
}

// For callers without a connection at hand; this one lasts for the single save.
QString guardar_datos_negocio(const ConfiguracionNegocio& datos) {
    Conexion db = abrir_almacen();
    return guardar_datos_negocio(db, datos);
}

namespace {

// Names the same six fields that faltan_datos_obligatorios checks, so the two have to change
// together.
const QString TEXTO_FALTAN_DATOS = QStringLiteral(
    "Debe completar los campos obligatorios:\n\n• Nombre del negocio\n• RUC\n• Dirección\n• Teléfono\n• "
    "País\n• Logo");

// The field area scrolls with its scrollbar only, never with the wheel.
class SinRueda : public QObject {
public:
    using QObject::QObject;
    // Returning true stops the event before the watched widget sees it; every other kind goes on
    // as usual.
    bool eventFilter(QObject*, QEvent* evento) override { return evento->type() == QEvent::Wheel; }
};

// The values to save do not all live in widgets. The combo can be without a current item and the
// preview holds a scaled picture or a text, so the country and the logo path are kept in members
// of their own.
class VentanaConfiguracion : public VentanaBase {
public:
    VentanaConfiguracion();

    QLineEdit* crear_campo(const QString& label_text, const QString& nombre);
    void cargar();
    void mostrar_logo(const QString& ruta);
    void seleccionar_logo();
    void guardar_configuracion();
    // "⚙ Caja y cobro…": the values stay in the window until they are saved with the rest.
    void editar_caja_y_cobro();
    // The tax fields as saved; the reason when they cannot be.
    std::optional<AjustesImpuesto> leer_impuesto(QString& motivo) const;

private:
    QLayout* crear_area_campos();
    QLayout* crear_botones();
    void crear_campos_de_texto();
    void crear_campo_pais();
    void crear_seccion_logo();
    void crear_grupo_impuesto();
    // The country's usual tax in the fields, unless the shop wrote its own.
    void sugerir_impuesto();
    void igualar_etiquetas();
    QWidget* fila_con_etiqueta(const QString& texto, QWidget* control);

    // The widget that scrolls; filas_ is its layout, and rows appear in it in the order they are
    // added.
    QWidget* marco_;
    QVBoxLayout* filas_;
    QLineEdit* entrada_nombre_;
    QLineEdit* entrada_ruc_;
    QLineEdit* entrada_direccion_;
    QLineEdit* entrada_telefono_;
    QLineEdit* entrada_email_;
    QComboBox* combo_pais_;
    QLabel* vista_logo_;
    // What gets saved as the country, even when the combo has no item for it.
    QString pais_;
    // What gets saved as the logo; it changes only after a chosen picture has been copied.
    QString ruta_logo_;
    // Filled by fila_con_etiqueta so that igualar_etiquetas can give all these labels one width.
    std::vector<QLabel*> etiquetas_campos_;
    // Read when first edited; stored by "Guardar configuración" only once edited.
    std::optional<AjustesCaja> ajustes_caja_;
    // Set together with ajustes_caja_; editar_caja_y_cobro tests that one alone to know whether
    // both are there.
    std::optional<std::vector<MedioPago>> medios_pago_;
    QCheckBox* casilla_impuesto_ = nullptr;
    QLineEdit* entrada_impuesto_ = nullptr;
    QLineEdit* entrada_tasa_ = nullptr;
    // The tax as last read or accepted by a save. It supplies the rate when the typed one does not
    // read, and it is what a save compares against to see whether the tax changed.
    AjustesImpuesto impuesto_cargado_;
    QString pais_sugerido_;  // the country whose suggestion the fields hold
};

// The order matters. crear_area_campos makes marco_ and filas_, which the later steps add to;
// crear_grupo_impuesto connects to the combo made by crear_campo_pais; and igualar_etiquetas needs
// all the labelled rows to exist. The fields stay empty until cargar runs.
VentanaConfiguracion::VentanaConfiguracion()
    : VentanaBase(QStringLiteral("⚙️ CONFIGURACIÓN DEL NEGOCIO"), 392, 680) {
    setObjectName(QStringLiteral("ventana_configuracion"));
    auto* disposicion = new QVBoxLayout(cuerpo());
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->setSpacing(0);
    disposicion->addLayout(crear_area_campos(), 1);
    disposicion->addLayout(crear_botones());

    crear_campos_de_texto();
    crear_campo_pais();
    crear_seccion_logo();
    crear_grupo_impuesto();
    filas_->addStretch(1);
    igualar_etiquetas();
}

// The field area scrolls between the header and the button row, which keeps its place.
QLayout* VentanaConfiguracion::crear_area_campos() {
    auto* area = new QScrollArea(cuerpo());
    area->setObjectName(QStringLiteral("area_campos"));
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lets the area stretch marco_ to the width there is; otherwise the rows would not spread
    // across it.
    area->setWidgetResizable(true);
    pintar_fondo(area, COLOR_FONDO);
    pintar_fondo(area->viewport(), COLOR_FONDO);

    marco_ = new QWidget;
    marco_->setObjectName(QStringLiteral("marco_campos"));
    pintar_fondo(marco_, COLOR_FONDO);
    filas_ = new QVBoxLayout(marco_);
    filas_->setContentsMargins(0, 0, 0, 0);
    filas_->setSpacing(0);
    area->setWidget(marco_);

    // A wheel turn over a row climbs up to the viewport, while one over the bar goes straight to
    // the bar, so both need the filter. The area is its parent and deletes it.
    auto* sin_rueda = new SinRueda(area);
    area->viewport()->installEventFilter(sin_rueda);
    area->verticalScrollBar()->installEventFilter(sin_rueda);

    auto* contenedor_area = new QHBoxLayout;
    contenedor_area->setContentsMargins(10, 10, 10, 0);
    contenedor_area->addWidget(area);
    return contenedor_area;
}

QLayout* VentanaConfiguracion::crear_botones() {
    auto* botones = new QHBoxLayout;
    botones->setContentsMargins(0, 10, 0, 10);
    botones->setSpacing(0);
    const QString blanco = QStringLiteral("white");
    QPushButton* guardar =
        crear_boton(cuerpo(), QStringLiteral("Guardar configuración"), FONT_BOTON(), COLOR_CONFIRMAR, blanco);
    guardar->setObjectName(QStringLiteral("boton_guardar"));
    // Both buttons and their margins fit the width even with a font wider than the usual one;
    // the save button keeps room for its whole text.
    const QSize tam = tam_boton(FONT_BOTON(), 20);
    // The window's width less the two outer margins and the two gaps: 392 - 36 - 16 = 340.
    constexpr int LIBRE = 392 - 2 * 18 - 2 * 8;
    // The save button takes the usual width up to half of the free room, 170, but never less than
    // its text needs; the close button gets at most what is left. With a usual width of 200 and a
    // text needing 190, they measure 190 and 150, which add up to 340.
    const int ancho_guardar = std::max(std::min(tam.width(), LIBRE / 2), guardar->sizeHint().width());
    guardar->setFixedSize(ancho_guardar, tam.height());
    QPushButton* cerrar =
        crear_boton(cuerpo(), QStringLiteral("Cerrar"), FONT_BOTON(), COLOR_PELIGRO, blanco);
    cerrar->setObjectName(QStringLiteral("boton_cerrar"));
    cerrar->setFixedSize(std::min(tam.width(), LIBRE - ancho_guardar), tam.height());
    botones->addSpacing(18);
    botones->addWidget(guardar);
    botones->addSpacing(8);
    botones->addStretch(1);
    botones->addSpacing(8);
    botones->addWidget(cerrar);
    botones->addSpacing(18);

    connect(guardar, &QPushButton::clicked, this,
            [this] { en_limite("configuracion", [this] { guardar_configuracion(); }); });
    connect(cerrar, &QPushButton::clicked, this, &QWidget::close);
    return botones;
}

void VentanaConfiguracion::crear_campos_de_texto() {
    entrada_nombre_ =
        crear_campo(QStringLiteral("Nombre del negocio:"), QStringLiteral("entrada_nombre_negocio"));
    entrada_ruc_ = crear_campo(QStringLiteral("RUC / DNI:"), QStringLiteral("entrada_ruc"));
    entrada_direccion_ = crear_campo(QStringLiteral("Dirección:"), QStringLiteral("entrada_direccion"));
    entrada_telefono_ = crear_campo(QStringLiteral("Teléfono:"), QStringLiteral("entrada_telefono"));
    entrada_email_ = crear_campo(QStringLiteral("Email:"), QStringLiteral("entrada_email"));
}

// The "nothing chosen" entry goes first and can be picked again, but faltan_datos_obligatorios
// refuses to save it.
void VentanaConfiguracion::crear_campo_pais() {
    combo_pais_ = new QComboBox;
    combo_pais_->setObjectName(QStringLiteral("combo_pais"));
    combo_pais_->addItem(PAIS_PLACEHOLDER);
    for (const PaisMoneda& fila : monedas_por_pais()) combo_pais_->addItem(fila.pais);
    combo_pais_->setMinimumWidth(ancho_caracteres(combo_pais_->font(), 12));
    combo_pais_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A stored country outside the list shows through the placeholder, in the normal text colour.
    QPalette paleta_combo = combo_pais_->palette();
    paleta_combo.setColor(QPalette::PlaceholderText, paleta_combo.color(QPalette::Text));
    combo_pais_->setPalette(paleta_combo);
    filas_->addWidget(fila_con_etiqueta(QStringLiteral("País:"), combo_pais_));
    // activated fires when the user picks an entry, not when code sets the index. That lets cargar
    // select an entry, or none, without overwriting the stored country in pais_.
    connect(combo_pais_, &QComboBox::activated, this,
            [this](int indice) { pais_ = combo_pais_->itemText(indice); });
}

// Title, preview and the button that picks the picture, centred under the fields.
void VentanaConfiguracion::crear_seccion_logo() {
    filas_->addSpacing(15);
    QLabel* titulo_logo = crear_etiqueta(marco_, QStringLiteral("Logo del negocio"),
                                         fuente(QStringLiteral("Segoe UI"), 12, true));
    titulo_logo->setObjectName(QStringLiteral("etiqueta_logo"));
    filas_->addWidget(titulo_logo, 0, Qt::AlignHCenter);
    filas_->addSpacing(5);

    filas_->addSpacing(5);
    vista_logo_ = new QLabel(QStringLiteral("Sin logo"), marco_);
    vista_logo_->setObjectName(QStringLiteral("vista_logo"));
    // Ten more than the 250 that tamano_vista_previa allows, so a full-size preview keeps 5 pixels
    // free on each side. The fixed size also keeps the rows below from moving when the picture
    // changes.
    vista_logo_->setFixedSize(260, 260);
    vista_logo_->setAlignment(Qt::AlignCenter);
    filas_->addWidget(vista_logo_, 0, Qt::AlignHCenter);
    filas_->addSpacing(5);

    filas_->addSpacing(5);
    auto* boton_logo = new QPushButton(QStringLiteral("Seleccionar logo"), marco_);
    boton_logo->setObjectName(QStringLiteral("boton_seleccionar_logo"));
    filas_->addWidget(boton_logo, 0, Qt::AlignHCenter);
    filas_->addSpacing(5);
    connect(boton_logo, &QPushButton::clicked, this,
            [this] { en_limite("configuracion", [this] { seleccionar_logo(); }); });

    // The till's settings open in a dialog of their own: the fields above keep their places.
    filas_->addSpacing(5);
    auto* boton_caja = new QPushButton(QStringLiteral("⚙ Caja y cobro…"), marco_);
    boton_caja->setObjectName(QStringLiteral("boton_caja_y_cobro"));
    filas_->addWidget(boton_caja, 0, Qt::AlignHCenter);
    filas_->addSpacing(5);
    connect(boton_caja, &QPushButton::clicked, this,
            [this] { en_limite("configuracion", [this] { editar_caja_y_cobro(); }); });
}

// Last in the scrolling area, so every field above keeps its place.
void VentanaConfiguracion::crear_grupo_impuesto() {
    filas_->addSpacing(5);
    auto* grupo = new QGroupBox(QStringLiteral("Impuestos"), marco_);
    grupo->setObjectName(QStringLiteral("grupo_impuestos"));
    auto* disposicion = new QVBoxLayout(grupo);
    casilla_impuesto_ = new QCheckBox(QStringLiteral("Precios incluyen impuesto"), grupo);
    casilla_impuesto_->setObjectName(QStringLiteral("casilla_precios_incluyen_impuesto"));
    disposicion->addWidget(casilla_impuesto_);
    // Adds one labelled row to the group and returns its entry. These labels are not put in
    // etiquetas_campos_, so igualar_etiquetas leaves their width alone.
    auto fila = [&](const QString& texto, const QString& nombre) {
        auto* contenedor = new QHBoxLayout;
        QLabel* etiqueta = crear_etiqueta(grupo, texto);
        auto* entrada = new QLineEdit(grupo);
        entrada->setObjectName(nombre);
        entrada->setFont(FONT_ENTRY());
        entrada->setMinimumWidth(ancho_caracteres(FONT_ENTRY(), 6));
        contenedor->addWidget(etiqueta);
        contenedor->addWidget(entrada, 1);
        disposicion->addLayout(contenedor);
        return entrada;
    };
    entrada_impuesto_ = fila(QStringLiteral("Impuesto:"), QStringLiteral("entrada_nombre_impuesto"));
    entrada_tasa_ = fila(QStringLiteral("Tasa (%):"), QStringLiteral("entrada_tasa_impuesto"));
    filas_->addWidget(grupo);
    filas_->addSpacing(5);
    // Qt runs slots in the order they were connected. The one in crear_campo_pais came first, so
    // pais_ already holds the new country when sugerir_impuesto reads it.
    connect(combo_pais_, &QComboBox::activated, this,
            [this] { en_limite("configuracion", [this] { sugerir_impuesto(); }); });
}

// Replaces the fields only while they are empty or still hold the suggestion for pais_sugerido_. A
// country without a suggestion empties them, which leaves room for the next one.
void VentanaConfiguracion::sugerir_impuesto() {
    const std::optional<ImpuestoSugerido> anterior = impuesto_sugerido(pais_sugerido_);
    const QString nombre = entrada_impuesto_->text().trimmed();
    const std::optional<double> tasa = leer_tasa(entrada_tasa_->text());
    // If the earlier suggestion had a rate of 18 and the field still reads 18 under the same name,
    // it may be replaced; once the shop types 10, it is the shop's own. A rate that does not read,
    // with no name, counts as empty. The exact comparison relies on leer_tasa getting back the
    // number texto_tasa wrote.
    const bool propio = !(nombre.isEmpty() && !tasa) &&
                        !(anterior && nombre == anterior->nombre && tasa && *tasa == anterior->tasa);
    // Leaves before pais_sugerido_ changes, so the fields are still compared with the suggestion
    // that was last put in them.
    if (propio) return;
    pais_sugerido_ = pais_;
    const std::optional<ImpuestoSugerido> nuevo = impuesto_sugerido(pais_);
    entrada_impuesto_->setText(nuevo ? nuevo->nombre : QString());
    entrada_tasa_->setText(nuevo ? texto_tasa(nuevo->tasa, obtener_formato_moneda(pais_)) : QString());
}

// Empty means the tax cannot be saved, with the reason in motivo; on success motivo is not
// touched.
std::optional<AjustesImpuesto> VentanaConfiguracion::leer_impuesto(QString& motivo) const {
    AjustesImpuesto a;
    a.precios_incluyen = casilla_impuesto_->isChecked();
    a.nombre = entrada_impuesto_->text().trimmed();
    const std::optional<double> tasa = leer_tasa(entrada_tasa_->text());
    // An unreadable rate stops the save only while prices include the tax.
    if (!tasa && a.precios_incluyen) {
        motivo = QStringLiteral("La tasa del impuesto debe ser un número, por ejemplo 18.");
        return std::nullopt;
    }
    // Off, a rate that does not read keeps the one stored.
    a.tasa = tasa.value_or(impuesto_cargado_.tasa);
    // Runs with the box off too, so a rate that reads but is not accepted stops the save either
    // way.
    if (auto fallo = validar_ajustes_impuesto(a)) {
        motivo = *fallo;
        return std::nullopt;
    }
    return a;
}

// The dialog works on local copies, which reach the members only when it is accepted. Cancelling
// keeps the earlier edits, or leaves the members empty so that the next opening reads the store
// again.
void VentanaConfiguracion::editar_caja_y_cobro() {
    // What was edited before and not saved yet, else what is stored.
    AjustesCaja ajustes = ajustes_caja_.value_or(AjustesCaja{});
    std::vector<MedioPago> medios = medios_pago_.value_or(std::vector<MedioPago>{});
    // The store is read only the first time. If that reading fails the dialog does not open, so
    // default values cannot be taken for the stored ones and saved over them.
    if (!ajustes_caja_ && !leer_o_avisar(this, [&] {
            Conexion db = abrir_almacen();
            ajustes = cargar_ajustes_caja(db);
            medios = cargar_medios_pago(db);
        }))
        return;
    if (!editar_ajustes_caja(this, ajustes, medios)) return;
    ajustes_caja_ = ajustes;
    medios_pago_ = std::move(medios);
}

// Never so narrow that a wider substitute font cuts a label's text, and one width for all so the
// entries stay in one column.
void VentanaConfiguracion::igualar_etiquetas() {
    int ancho_etiquetas = 0;
    // setFixedWidth resizes a label at once, so width() already holds the eighteen characters set
    // in fila_con_etiqueta and acts as the minimum; sizeHint() raises it when some text needs
    // more.
    for (QLabel* e : etiquetas_campos_)
        ancho_etiquetas = std::max({ancho_etiquetas, e->width(), e->sizeHint().width()});
    for (QLabel* e : etiquetas_campos_) e->setFixedWidth(ancho_etiquetas);
}

// Builds the row without placing it: the caller adds it to filas_. The control may come without a
// parent, since the row becomes its parent and deletes it.
QWidget* VentanaConfiguracion::fila_con_etiqueta(const QString& texto, QWidget* control) {
    auto* fila = new QWidget(marco_);
    auto* disposicion = new QHBoxLayout(fila);
    disposicion->setContentsMargins(0, 5, 0, 5);
    disposicion->setSpacing(0);
    QLabel* etiqueta = crear_etiqueta(fila, texto);
    // Eighteen characters; the width is settled once every row exists (see igualar_etiquetas).
    etiqueta->setFixedWidth(ancho_caracteres(etiqueta->font(), 18));
    etiquetas_campos_.push_back(etiqueta);
    etiqueta->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    disposicion->addWidget(etiqueta);
    disposicion->addSpacing(5);
    control->setParent(fila);
    disposicion->addWidget(control, 1);
    disposicion->addSpacing(5);
    return fila;
}

// Creates the entry and adds its row at once, so the order of the calls is the order on screen.
QLineEdit* VentanaConfiguracion::crear_campo(const QString& label_text, const QString& nombre) {
    auto* entrada = new QLineEdit;
    entrada->setObjectName(nombre);
    entrada->setFont(FONT_ENTRY());
    entrada->setFrame(false);
    // Thirty characters when there is room; the row stretches it across and may narrow it.
    entrada->setMinimumWidth(ancho_caracteres(FONT_ENTRY(), 12));
    entrada->setFixedHeight(tam_entrada(FONT_ENTRY(), 30).height());
    entrada->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    filas_->addWidget(fila_con_etiqueta(label_text, entrada));
    return entrada;
}

// A failed reading is not caught here; it reaches ventana_configuracion, which then shows no
// window. The country is set before the tax because both the suggestion and the format of the rate
// depend on pais_.
void VentanaConfiguracion::cargar() {
    const ConfiguracionNegocio config = cargar_configuracion();
    entrada_nombre_->setText(config.nombre_negocio);
    entrada_ruc_->setText(config.ruc);
    entrada_direccion_->setText(config.direccion);
    entrada_telefono_->setText(config.telefono);
    entrada_email_->setText(config.email);
    // Long values show from their start.
    for (QLineEdit* e :
         {entrada_nombre_, entrada_ruc_, entrada_direccion_, entrada_telefono_, entrada_email_})
        e->setCursorPosition(0);
    ruta_logo_ = config.logo;
    pais_ = config.pais.isEmpty() ? PAIS_PLACEHOLDER : config.pais;
    // Case counts: a stored country that differs from the list only in capitals is treated as one
    // outside it.
    const int indice = combo_pais_->findText(pais_, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (indice >= 0) {
        combo_pais_->setCurrentIndex(indice);
    } else {
        // With index -1 the combo shows its placeholder text. pais_ still holds the stored
        // country, so saving without touching the combo keeps it.
        combo_pais_->setPlaceholderText(pais_);
        combo_pais_->setCurrentIndex(-1);
    }
    if (!ruta_logo_.isEmpty()) mostrar_logo(ruta_logo_);

    impuesto_cargado_ = cargar_ajustes_impuesto();
    casilla_impuesto_->setChecked(impuesto_cargado_.precios_incluyen);
    // No name and a rate of 0 are taken as no tax stored yet, and the country's usual one is
    // offered. It is only in the fields: nothing is written until the user saves.
    if (impuesto_cargado_.nombre.isEmpty() && impuesto_cargado_.tasa == 0) {
        sugerir_impuesto();
    } else {
        entrada_impuesto_->setText(impuesto_cargado_.nombre);
        entrada_tasa_->setText(texto_tasa(impuesto_cargado_.tasa, obtener_formato_moneda(pais_)));
        // Lets a stored tax that equals this country's suggestion follow a change of country,
        // while a different one counts as the shop's own.
        pais_sugerido_ = pais_;
    }
}

// A file that is not on this till leaves the preview as it was, and ruta_logo_ is not touched; one
// that exists but cannot be read as a picture is reported in the preview itself.
void VentanaConfiguracion::mostrar_logo(const QString& ruta) {
    if (!QFileInfo::exists(ruta)) return;
    QImage imagen = cargar_imagen_logo(ruta);
    if (imagen.isNull()) {
        vista_logo_->setPixmap(QPixmap());
        vista_logo_->setText(QStringLiteral("Logo inválido"));
        return;
    }
    const QSize tamano = tamano_vista_previa(imagen.size());
    // tamano already carries the proportions, so Qt is told to ignore them: keeping the ratio
    // itself, it could round a side to another whole number.
    if (tamano != imagen.size())
        imagen = imagen.scaled(tamano, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    vista_logo_->setPixmap(QPixmap::fromImage(imagen));
}

void VentanaConfiguracion::seleccionar_logo() {
    const QString origen =
        dialogos().elegir_archivo_abrir(this, QStringLiteral("Seleccionar logo"),
                                        {{QStringLiteral("Imágenes"),
                                          {QStringLiteral("*.png"), QStringLiteral("*.jpg"),
                                           QStringLiteral("*.jpeg"), QStringLiteral("*.ico")}}});
    if (origen.isEmpty()) return;
    QString destino;
    try {
        destino = guardar_logo_en_carpeta(origen, ruta_base());
    } catch (const std::exception&) {
        // A failed copy changes nothing and says nothing.
        return;
    }
    // Reached only after a complete copy, so a failed one keeps both the earlier path and its
    // preview.
    ruta_logo_ = destino;
    mostrar_logo(destino);
}

// Required fields, then the tax, then the write: the first that fails shows its message and
// returns with the window open and the fields as typed, so the user can correct them and try
// again.
void VentanaConfiguracion::guardar_configuracion() {
    ConfiguracionNegocio datos;
    datos.nombre_negocio = entrada_nombre_->text().trimmed();
    datos.ruc = entrada_ruc_->text().trimmed();
    datos.direccion = entrada_direccion_->text().trimmed();
    datos.telefono = entrada_telefono_->text().trimmed();
    datos.email = entrada_email_->text();  // stored as typed
    datos.pais = pais_.trimmed();
    datos.logo = ruta_logo_;
    if (faltan_datos_obligatorios(datos)) {
        mostrar_advertencia(this, QStringLiteral("Error"), TEXTO_FALTAN_DATOS);
        return;
    }
    QString motivo;
    const std::optional<AjustesImpuesto> impuesto = leer_impuesto(motivo);
    if (!impuesto) {
        mostrar_advertencia(this, QStringLiteral("Error"), motivo);
        return;
    }
    QString aviso;
    try {
        Conexion db = abrir_almacen();
        // Stored only when it changes what the documents print: a shop that never turns it on keeps
        // no tax keys.
        const bool cambia = impuesto->precios_incluyen != impuesto_cargado_.precios_incluyen ||
                            (impuesto->precios_incluyen && *impuesto != impuesto_cargado_);
        // With the box on before and after, a rate going from 18 to 10 is written; with it off
        // both times, the same edit is not. Turning the box on or off is written in either
        // direction.
        aviso =
            guardar_datos_negocio(db, datos, ajustes_caja_, medios_pago_, cambia ? impuesto : std::nullopt);
        // Set only once the save has returned: if it throws, the next try still compares with the
        // earlier values and does not miss the change.
        impuesto_cargado_ = *impuesto;
    } catch (const std::exception& e) {
        mostrar_error(this, QStringLiteral("Error"),
                      QStringLiteral("No se pudo guardar la configuración:\n") + texto_error(e));
        return;
    }
    // The details are stored even so; this warning takes the place of the "Guardado" message.
    if (!aviso.isEmpty()) {
        mostrar_advertencia(this, QStringLiteral("Logo no compartido"), aviso);
        return;
    }
    mostrar_info(this, QStringLiteral("Guardado"), QStringLiteral("Configuración guardada correctamente"));
}

}  // namespace

// Returns the window already shown, or null when the user is not an administrator or the
// configuration cannot be read. The permission is checked before anything is built or read.
QWidget* ventana_configuracion(const QString& usuario_actual) {
    if (!es_admin(usuario_actual)) {
        mostrar_error(nullptr, QStringLiteral("Acceso denegado"),
                      QStringLiteral("No tienes permisos para acceder a la configuración del negocio"));
        return nullptr;
    }
    // Held by a unique_ptr while it loads, so a failure in cargar deletes the half-filled window;
    // release() gives it up once it is on screen.
    auto ventana = std::make_unique<VentanaConfiguracion>();
    try {
        ventana->cargar();
    } catch (const std::exception&) {
        // The configuration could not be read: no window, like any query that fails.
        return nullptr;
    }
    ventana->show();
    return ventana.release();
}
