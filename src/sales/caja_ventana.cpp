// The till window: its groups of fields and buttons around the session functions of
// sales/caja_sesion, and the X and Z reports of documents/cierre_caja.
#include "sales/caja_ventana.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "documents/cierre_caja.h"
#include "store/ajustes_caja.h"
#include "store/almacen.h"
#include "store/errores.h"
#include "store/permisos.h"
#include "ui/aplicacion.h"
#include "ui/dialogos.h"
#include "ui/permiso_ventana.h"
#include "ui/sistema.h"

namespace {

// Stands in for an expected amount during a blind close, so the cashier counts without knowing the
// figure to reach.
const QString TEXTO_OCULTO = QStringLiteral("••••");
const QString TEXTO_CIERRE = QStringLiteral("Cierre de caja");
const QString TEXTO_CONFIRMAR = QStringLiteral("Confirmar cierre");
constexpr int SESIONES_LISTADAS = 20;
// Tills the administrator can choose: this one and those of the newest sessions.
constexpr int SESIONES_PARA_CAJAS = 1000;

// Each signal connected in this window runs its handler through here, so anything thrown inside a
// slot meets en_limite before it could reach Qt's event loop, which does not support exceptions
// passing through it.
void en_caja(const std::function<void()>& manejador) { en_limite("caja", manejador); }

// Takes the time from sistema() rather than from QDateTime directly, and gives it the stored text
// form that the session functions expect.
QString ahora_texto() { return fecha_hora_texto(sistema().ahora()); }

// Returns a new item that the caller must hand to a model; appendRow in listar_sesiones takes
// ownership of it.
QStandardItem* celda(const QString& texto) {
    auto* item = new QStandardItem(texto);
    item->setEditable(false);
    return item;
}

// Every action button as wide as the longest of their texts, "Confirmar cierre".
void medir_boton(QPushButton* boton) {
    // The 16 matches the 16 characters of "Confirmar cierre". The size is fixed, so the close
    // button keeps its place when its text switches between the two steps.
    boton->setFixedSize(tam_boton(FONT_BOTON(), 16, 1));
    boton->setAutoDefault(true);
}

// The object is named from a plain char literal, while the title is the Spanish text the user
// sees; changing one leaves the other alone.
QGroupBox* grupo(QWidget* padre, const QString& titulo, const char* nombre) {
    auto* g = new QGroupBox(titulo, padre);
    g->setObjectName(QString::fromLatin1(nombre));
    g->setFont(FONT_LABEL());
    return g;
}

}  // namespace

QWidget* permiso_caja(const QString& usuario) { return ventana_caja(usuario); }

// Returns nullptr when the user is refused or the window cannot be built, so callers must test the
// result. The unique_ptr owns the window until show() has returned; after release() this function
// no longer does.
QWidget* ventana_caja(const QString& usuario_actual) {
    // The administrator keeps every till; anyone else needs the flag that lets them sell.
    const bool administrador = es_admin(usuario_actual);
    // The short circuit matters: rechazar_sin_permiso is reached just for a user who is not the
    // administrator, and a true result from it ends here without a window.
    if (!administrador && rechazar_sin_permiso(nullptr, usuario_actual, QStringLiteral("ventas"))) return nullptr;
    std::unique_ptr<VentanaCaja> ventana;
    try {
        ventana = std::make_unique<VentanaCaja>(usuario_actual, administrador);
    } catch (const std::exception& e) {
        qWarning("caja: %s", e.what());
        // The general message is the fallback, shown when avisar_si_sin_servidor returns false for
        // the exception being handled.
        if (!avisar_si_sin_servidor(nullptr, std::current_exception()))
            mostrar_error(nullptr, QStringLiteral("Error"),
                          QStringLiteral("No se pudo leer la base de datos:\n") + texto_error(e));
        return nullptr;
    }
    ventana->show();
    return ventana.release();
}

// Reads the settings, builds the widgets, fills the till list and then reads the till's state.
// That order is needed: actualizar asks the combo which till to read and fills widgets that the
// construir_ methods create. A database error here is left to travel up to ventana_caja, which
// catches it.
VentanaCaja::VentanaCaja(const QString& usuario_actual, bool administrador)
    : VentanaBase(QStringLiteral("🧾 CAJA"), 940, 680),
      usuario_actual_(usuario_actual),
      administrador_(administrador) {
    setObjectName(QStringLiteral("ventana_caja"));
    std::vector<SesionCaja> recientes;
    {
        // The inner block ends the connection's life before the widgets are built; the later reads
        // and writes open one of their own.
        Conexion db = abrir_almacen();
        formato_ = obtener_formato_moneda(cargar_configuracion(db).pais);
        // Currency format and blind close are read once, here. A change in the settings reaches a
        // window opened afterwards, not this one.
        cierre_ciego_ = cargar_ajustes_caja(db).cierre_ciego;
        // Without the administrator's rights the list stays empty, so the combo will hold this
        // computer's till alone.
        if (administrador_) recientes = ultimas_sesiones(db, QString(), SESIONES_PARA_CAJAS);
    }

    auto* filas = new QHBoxLayout(cuerpo());
    filas->setContentsMargins(20, 15, 20, 15);
    filas->setSpacing(20);
    auto* izquierda = new QWidget(cuerpo());
    izquierda->setObjectName(QStringLiteral("columna_operaciones"));
    izquierda->setFixedWidth(430);
    // The layout's constructor installs it on the widget. The construir_ methods fetch it back
    // with columna->layout(), and some cast it to QVBoxLayout, so a column must keep this layout
    // type.
    new QVBoxLayout(izquierda);
    izquierda->layout()->setContentsMargins(0, 0, 0, 0);
    auto* derecha = new QWidget(cuerpo());
    derecha->setObjectName(QStringLiteral("columna_reportes"));
    new QVBoxLayout(derecha);
    derecha->layout()->setContentsMargins(0, 0, 0, 0);
    filas->addWidget(izquierda);
    filas->addWidget(derecha, 1);

    // Creates combo_caja_ still empty; its entries come further down, and caja() has no useful
    // answer until then.
    construir_estado(izquierda);
    construir_apertura(izquierda);
    construir_movimiento(izquierda);
    construir_cierre(izquierda);
    static_cast<QVBoxLayout*>(izquierda->layout())->addStretch(1);
    construir_reporte(derecha);

    // This computer's till first; the administrator also finds every till that ever opened.
    combo_caja_->addItem(caja_actual());
    // Starting the set with this till keeps it from being listed twice. On "Caja 1" with sessions
    // of "Caja 2", "Caja 1" and "Caja 2", insert succeeds for the first alone, so "Caja 2" is
    // added once.
    std::set<QString> vistas{caja_actual()};
    std::vector<QString> otras;
    for (const SesionCaja& s : recientes)
        if (vistas.insert(s.caja).second) otras.push_back(s.caja);
    // Plain text order, so "Caja 10" comes before "Caja 2".
    std::sort(otras.begin(), otras.end());
    for (const QString& c : otras) combo_caja_->addItem(c);
    combo_caja_->setEnabled(administrador_);
    // Qt emits activated when the user picks an entry, not when code adds or selects one, so
    // filling the list above causes no extra read.
    connect(combo_caja_, &QComboBox::activated, this, [this] {
        en_caja([this] {
            // The notice and the report belong to the till just left; they go before the read so
            // that they cannot stand beside another till's state.
            etiqueta_aviso_->clear();
            texto_reporte_->clear();
            titulo_reporte_->clear();
            releer();
        });
    });

    // Called directly and not through releer: if this first read fails, the exception must leave
    // the constructor, so no half-filled window is shown.
    actualizar();
    // The cashier starts where the till's state says: the float of a closed till, else a movement.
    (figuras_ ? entrada_monto_ : entrada_fondo_)->setFocus();
}

// The single source of the till's name for the window's reads and writes. What the combo shows is
// what gets opened, moved or closed, also when the administrator has picked another till.
QString VentanaCaja::caja() const { return combo_caja_->currentText(); }

void VentanaCaja::construir_estado(QWidget* columna) {
    auto* fila = new QHBoxLayout;
    auto* etiqueta = crear_etiqueta(columna, QStringLiteral("Caja:"));
    etiqueta->setObjectName(QStringLiteral("etiqueta_caja"));
    combo_caja_ = new QComboBox(columna);
    combo_caja_->setObjectName(QStringLiteral("combo_caja"));
    combo_caja_->setFont(FONT_ENTRY());
    combo_caja_->setMinimumWidth(ancho_caracteres(FONT_ENTRY(), 24));
    fila->addWidget(etiqueta);
    fila->addWidget(combo_caja_);
    fila->addStretch(1);
    static_cast<QVBoxLayout*>(columna->layout())->addLayout(fila);

    etiqueta_estado_ = crear_etiqueta(columna, QString());
    etiqueta_estado_->setObjectName(QStringLiteral("etiqueta_estado"));
    etiqueta_estado_->setWordWrap(true);
    // The text carries a user's name; as plain text, a name with angle brackets is shown as it is
    // and not read as markup.
    etiqueta_estado_->setTextFormat(Qt::PlainText);
    columna->layout()->addWidget(etiqueta_estado_);
    etiqueta_aviso_ = crear_etiqueta(columna, QString(), FONT_ENTRY());
    etiqueta_aviso_->setObjectName(QStringLiteral("etiqueta_aviso"));
    etiqueta_aviso_->setWordWrap(true);
    // The notice repeats the reason typed for a movement, so it must not be read as rich text
    // either.
    etiqueta_aviso_->setTextFormat(Qt::PlainText);
    etiqueta_aviso_->setStyleSheet(QStringLiteral("color: #1B5E20;"));
    columna->layout()->addWidget(etiqueta_aviso_);
}

void VentanaCaja::construir_apertura(QWidget* columna) {
    QGroupBox* g = grupo(columna, QStringLiteral("Apertura"), "grupo_apertura");
    auto* fila = new QHBoxLayout(g);
    auto* etiqueta = crear_etiqueta(g, QStringLiteral("Fondo inicial:"));
    etiqueta->setObjectName(QStringLiteral("etiqueta_fondo"));
    entrada_fondo_ = crear_entrada(g, 12);
    entrada_fondo_->setObjectName(QStringLiteral("entrada_fondo"));
    boton_abrir_ = crear_boton(g, QStringLiteral("Abrir caja"), FONT_BOTON(), COLOR_CONFIRMAR, COLOR_TEXTO);
    boton_abrir_->setObjectName(QStringLiteral("boton_abrir"));
    medir_boton(boton_abrir_);
    fila->addWidget(etiqueta);
    fila->addWidget(entrada_fondo_);
    fila->addStretch(1);
    fila->addWidget(boton_abrir_);
    columna->layout()->addWidget(g);
    // One action for Enter in the field and for the button, so both ways run the same checks.
    const auto accion = [this] { en_caja([this] { abrir_caja(); }); };
    connect(entrada_fondo_, &QLineEdit::returnPressed, this, accion);
    connect(boton_abrir_, &QPushButton::clicked, this, accion);
}

void VentanaCaja::construir_movimiento(QWidget* columna) {
    QGroupBox* g = grupo(columna, QStringLiteral("Ingreso / retiro de efectivo"), "grupo_movimiento");
    auto* rejilla = new QGridLayout(g);
    combo_tipo_movimiento_ = new QComboBox(g);
    combo_tipo_movimiento_->setObjectName(QStringLiteral("combo_tipo_movimiento"));
    combo_tipo_movimiento_->setFont(FONT_ENTRY());
    // The order is relied on: registrar_movimiento takes index 1 as a withdrawal and any other as
    // cash put in.
    combo_tipo_movimiento_->addItems({QStringLiteral("Ingreso"), QStringLiteral("Retiro")});
    auto* etiqueta_monto = crear_etiqueta(g, QStringLiteral("Monto:"));
    etiqueta_monto->setObjectName(QStringLiteral("etiqueta_monto"));
    entrada_monto_ = crear_entrada(g, 12);
    entrada_monto_->setObjectName(QStringLiteral("entrada_monto"));
    auto* etiqueta_motivo = crear_etiqueta(g, QStringLiteral("Motivo:"));
    etiqueta_motivo->setObjectName(QStringLiteral("etiqueta_motivo"));
    entrada_motivo_ = crear_entrada(g, 24);
    entrada_motivo_->setObjectName(QStringLiteral("entrada_motivo"));
    // The field stops at the same constant the header declares for the data side, so the two
    // limits cannot drift apart.
    entrada_motivo_->setMaxLength(LARGO_MAXIMO_MOTIVO);
    boton_movimiento_ = crear_boton(g, QStringLiteral("Registrar"), FONT_BOTON(), COLOR_BOTON, COLOR_TEXTO);
    boton_movimiento_->setObjectName(QStringLiteral("boton_movimiento"));
    medir_boton(boton_movimiento_);
    rejilla->addWidget(combo_tipo_movimiento_, 0, 0);
    rejilla->addWidget(etiqueta_monto, 0, 1, Qt::AlignRight);
    rejilla->addWidget(entrada_monto_, 0, 2);
    rejilla->addWidget(etiqueta_motivo, 1, 0);
    rejilla->addWidget(entrada_motivo_, 1, 1, 1, 2);
    rejilla->addWidget(boton_movimiento_, 1, 3);
    columna->layout()->addWidget(g);
    const auto accion = [this] { en_caja([this] { registrar_movimiento(); }); };
    connect(entrada_monto_, &QLineEdit::returnPressed, this, accion);
    connect(entrada_motivo_, &QLineEdit::returnPressed, this, accion);
    connect(boton_movimiento_, &QPushButton::clicked, this, accion);
}

void VentanaCaja::construir_cierre(QWidget* columna) {
    QGroupBox* g = grupo(columna, TEXTO_CIERRE, "grupo_cierre");
    auto* disposicion = new QVBoxLayout(g);
    // Holds the counting grid on its own. The titles fill row 0 once; the rows below are destroyed
    // and created again by llenar_conteo at each read.
    conteo_ = new QWidget(g);
    conteo_->setObjectName(QStringLiteral("conteo"));
    rejilla_conteo_ = new QGridLayout(conteo_);
    rejilla_conteo_->setContentsMargins(0, 0, 0, 0);
    const QStringList titulos = {QStringLiteral("Medio"), QStringLiteral("Esperado"), QStringLiteral("Contado"),
                                 QStringLiteral("Diferencia")};
    for (int i = 0; i < titulos.size(); ++i) {
        QLabel* t = crear_etiqueta(conteo_, titulos[i]);
        t->setObjectName(QStringLiteral("titulo_conteo_%1").arg(i));
        rejilla_conteo_->addWidget(t, 0, i, i == 0 ? Qt::AlignLeft : Qt::AlignRight);
    }
    disposicion->addWidget(conteo_);

    auto* fila_nota = new QHBoxLayout;
    auto* etiqueta_nota = crear_etiqueta(g, QStringLiteral("Nota:"));
    etiqueta_nota->setObjectName(QStringLiteral("etiqueta_nota"));
    entrada_nota_ = crear_entrada(g, 30);
    entrada_nota_->setObjectName(QStringLiteral("entrada_nota"));
    entrada_nota_->setMaxLength(LARGO_MAXIMO_NOTA);
    fila_nota->addWidget(etiqueta_nota);
    fila_nota->addWidget(entrada_nota_, 1);
    disposicion->addLayout(fila_nota);

    boton_cierre_ = crear_boton(g, TEXTO_CIERRE, FONT_BOTON(), COLOR_PELIGRO, COLOR_TEXTO);
    boton_cierre_->setObjectName(QStringLiteral("boton_cierre"));
    medir_boton(boton_cierre_);
    disposicion->addWidget(boton_cierre_, 0, Qt::AlignRight);
    columna->layout()->addWidget(g);
    // Enter in the note and the button lead to the same method, which tells the first press from
    // the confirming one by confirmando_.
    connect(entrada_nota_, &QLineEdit::returnPressed, this, [this] { en_caja([this] { cerrar_caja(); }); });
    connect(boton_cierre_, &QPushButton::clicked, this, [this] { en_caja([this] { cerrar_caja(); }); });
}

void VentanaCaja::construir_reporte(QWidget* columna) {
    auto* disposicion = static_cast<QVBoxLayout*>(columna->layout());
    auto* fila = new QHBoxLayout;
    boton_lectura_x_ = crear_boton(columna, QStringLiteral("Lectura X"), FONT_BOTON(), COLOR_BOTON, COLOR_TEXTO);
    boton_lectura_x_->setObjectName(QStringLiteral("boton_lectura_x"));
    medir_boton(boton_lectura_x_);
    titulo_reporte_ = crear_etiqueta(columna, QString());
    titulo_reporte_->setObjectName(QStringLiteral("titulo_reporte"));
    fila->addWidget(boton_lectura_x_);
    fila->addSpacing(10);
    fila->addWidget(titulo_reporte_, 1);
    disposicion->addLayout(fila);
    connect(boton_lectura_x_, &QPushButton::clicked, this, [this] { en_caja([this] { lectura_x(); }); });

    texto_reporte_ = new QPlainTextEdit(columna);
    texto_reporte_->setObjectName(QStringLiteral("texto_reporte"));
    // Read-only still lets the user select and copy the report's text.
    texto_reporte_->setReadOnly(true);
    QFont fija = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fija.setPointSize(9);
    texto_reporte_->setFont(fija);
    // The report is laid out in columns of a fixed-width font; wrapping a long line would break
    // their alignment, so it scrolls sideways instead.
    texto_reporte_->setLineWrapMode(QPlainTextEdit::NoWrap);
    disposicion->addWidget(texto_reporte_, 3);

    auto* titulo_sesiones = crear_etiqueta(columna, QStringLiteral("Últimas sesiones"));
    titulo_sesiones->setObjectName(QStringLiteral("titulo_sesiones"));
    disposicion->addWidget(titulo_sesiones);
    // The six columns must match, in number and order, the six cells listar_sesiones appends.
    modelo_sesiones_ = new QStandardItemModel(0, 6, this);
    modelo_sesiones_->setHorizontalHeaderLabels({QStringLiteral("Z"), QStringLiteral("Apertura"),
                                                 QStringLiteral("Abrió"), QStringLiteral("Fondo"),
                                                 QStringLiteral("Cierre"), QStringLiteral("Cerró")});
    tabla_sesiones_ = new QTableView(columna);
    tabla_sesiones_->setObjectName(QStringLiteral("tabla_sesiones"));
    tabla_sesiones_->setModel(modelo_sesiones_);
    tabla_sesiones_->setFont(FONT_ENTRY());
    tabla_sesiones_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabla_sesiones_->setSelectionMode(QAbstractItemView::SingleSelection);
    tabla_sesiones_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next widget instead of walking through its cells.
    tabla_sesiones_->setTabKeyNavigation(false);
    tabla_sesiones_->verticalHeader()->hide();
    tabla_sesiones_->horizontalHeader()->setStretchLastSection(true);
    disposicion->addWidget(tabla_sesiones_, 2);
    connect(tabla_sesiones_, &QTableView::activated, this, [this] { en_caja([this] { ver_z(); }); });

    boton_ver_z_ = crear_boton(columna, QStringLiteral("Ver Z"), FONT_BOTON(), COLOR_BOTON, COLOR_TEXTO);
    boton_ver_z_->setObjectName(QStringLiteral("boton_ver_z"));
    medir_boton(boton_ver_z_);
    disposicion->addWidget(boton_ver_z_, 0, Qt::AlignRight);
    connect(boton_ver_z_, &QPushButton::clicked, this, [this] { en_caja([this] { ver_z(); }); });
}

// Rereads the chosen till and redraws what depends on it. Everything is read before a widget is
// touched, so a failed read leaves the window showing its earlier state whole. An unsuccessful X
// reading is taken as a closed till: figuras stays empty, and llenar_conteo then removes the
// counting rows.
void VentanaCaja::actualizar() {
    std::optional<SesionCaja> sesion;
    std::optional<ReporteCaja> figuras;
    std::vector<SesionCaja> sesiones;
    {
        Conexion db = abrir_almacen();
        // One session's figures: a short read whatever the size of the shop's history.
        ResultadoSesion<ReporteCaja> x = ::lectura_x(db, caja());
        if (x.ok()) {
            // The report is moved out of x and the session is then copied from figuras, not from
            // x, whose value has been moved from.
            figuras = std::move(x.valor);
            sesion = figuras->sesion;
        }
        sesiones = ultimas_sesiones(db, caja(), SESIONES_LISTADAS);
    }
    if (sesion)
        etiqueta_estado_->setText(QStringLiteral("Caja abierta desde %1 por %2.\nFondo inicial: %3")
                                      .arg(sesion->fecha_apertura, sesion->usuario_apertura,
                                           formatear_importe(sesion->fondo, formato_)));
    else
        etiqueta_estado_->setText(QStringLiteral("Caja cerrada.\nÁbrala con el fondo inicial contado."));
    // Also updates figuras_, which the constructor and cerrar_caja use to tell an open till from a
    // closed one.
    llenar_conteo(figuras);
    listar_sesiones(sesiones);
}

// Rebuilds the counting rows from fresh figures, or leaves none when the till is closed. The typed
// texts are saved by method name and not by row, so they find their method again even if the list
// has changed its order.
void VentanaCaja::llenar_conteo(const std::optional<ReporteCaja>& figuras) {
    // A count already typed for a method stays when the figures are read again.
    std::map<QString, QString> tecleado;
    for (const FilaConteo& f : filas_conteo_) {
        tecleado[f.medio] = f.contado->text();
        delete f.nombre;
        delete f.esperado_etiqueta;
        delete f.contado;
        delete f.diferencia;
    }
    filas_conteo_.clear();
    // New figures may differ from the ones the user was confirming, so the close goes back to its
    // first step.
    confirmando_ = false;
    boton_cierre_->setText(TEXTO_CIERRE);
    // Set before the early return, so a closed till also overwrites the figures of the session
    // that was open before.
    figuras_ = figuras;
    if (!figuras) return;

    int fila = 1;
    // Tab goes from the movement on to the counts, the note and the close.
    QWidget* anterior = boton_movimiento_;
    for (const FilaMedioCaja& m : figuras->medios) {
        FilaConteo f;
        f.medio = m.medio;
        // Marks the one method whose count cannot be left empty in cerrar_caja.
        f.del_cajon = m.medio == figuras->medio_caja;
        // The drawer also answers for the float, the movements and cash refunds. With a float of
        // 100.00, cash received 50.00, change 10.00, put in 20.00, taken out 30.00 and refunds
        // 5.00, it expects 125.00, held as 12500.
        f.esperado = m.medio == figuras->medio_caja ? figuras->efectivo_esperado : m.esperado;
        // Object names count from 0 while grid rows start at 1 under the titles: the first method
        // sits in row 1 and its field is "entrada_contado_0".
        const int i = fila - 1;
        f.nombre = crear_etiqueta(conteo_, m.medio, FONT_ENTRY());
        f.nombre->setObjectName(QStringLiteral("medio_%1").arg(i));
        f.esperado_etiqueta = crear_etiqueta(conteo_, QString(), FONT_ENTRY());
        f.esperado_etiqueta->setObjectName(QStringLiteral("esperado_%1").arg(i));
        f.contado = crear_entrada(conteo_, 10);
        f.contado->setObjectName(QStringLiteral("entrada_contado_%1").arg(i));
        f.contado->setAlignment(Qt::AlignRight);
        // A method not seen before gets an empty text from the map. The line runs before the
        // signals are connected, so restoring a count triggers nothing.
        f.contado->setText(tecleado[m.medio]);
        f.diferencia = crear_etiqueta(conteo_, QString(), FONT_ENTRY());
        f.diferencia->setObjectName(QStringLiteral("diferencia_%1").arg(i));
        rejilla_conteo_->addWidget(f.nombre, fila, 0);
        rejilla_conteo_->addWidget(f.esperado_etiqueta, fila, 1, Qt::AlignRight);
        rejilla_conteo_->addWidget(f.contado, fila, 2, Qt::AlignRight);
        rejilla_conteo_->addWidget(f.diferencia, fila, 3, Qt::AlignRight);
        connect(f.contado, &QLineEdit::returnPressed, this, [this] { en_caja([this] { cerrar_caja(); }); });
        // textEdited fires for the user's typing and not for setText or clear. A changed count
        // undoes a pending confirmation, because the differences the user was shown no longer
        // hold.
        connect(f.contado, &QLineEdit::textEdited, this, [this] {
            en_caja([this] {
                cancelar_confirmacion();
                actualizar_diferencias();
            });
        });
        // Links each field to the one before it; the new rows would otherwise come after the
        // widgets created earlier.
        setTabOrder(anterior, f.contado);
        anterior = f.contado;
        filas_conteo_.push_back(f);
        ++fila;
    }
    setTabOrder(anterior, entrada_nota_);
    setTabOrder(entrada_nota_, boton_cierre_);
    // In a blind close the expected amounts start hidden; cerrar_caja shows them once the counts
    // have been read without error.
    mostrar_esperados(!cierre_ciego_);
}

// Shows or masks the expected amounts and makes the counts editable again. A caller that wants
// them locked must do so after this call, as cerrar_caja does.
void VentanaCaja::mostrar_esperados(bool visibles) {
    for (FilaConteo& f : filas_conteo_) {
        f.esperado_etiqueta->setText(visibles ? formatear_importe(f.esperado, formato_) : TEXTO_OCULTO);
        f.contado->setReadOnly(false);
    }
    actualizar_diferencias();
}

void VentanaCaja::actualizar_diferencias() {
    // In a blind close the difference would give away the expected amount, so it stays hidden
    // until the confirmation step.
    const bool visibles = !cierre_ciego_ || confirmando_;
    for (FilaConteo& f : filas_conteo_) {
        const ImporteLeido contado = leer_importe(f.contado->text(), formato_);
        // An empty or unreadable count shows no difference and raises no message while the user is
        // still typing; cerrar_caja is where it gets refused.
        if (!visibles || !contado.valor) {
            f.diferencia->clear();
            continue;
        }
        // Negative means money is missing: 124.50 counted against 125.00 expected is 12450 − 12500
        // = −50, shown as an amount of −0.50. A surplus is coloured just like a shortage.
        const Centimos d = *contado.valor - f.esperado;
        f.diferencia->setText(formatear_importe(d, formato_));
        f.diferencia->setStyleSheet(d == 0 ? QString() : QStringLiteral("color: %1;").arg(COLOR_PELIGRO));
    }
}

// Takes the close back to its first step, so the next press checks the counts again instead of
// writing. Does nothing when no confirmation is pending.
void VentanaCaja::cancelar_confirmacion() {
    if (!confirmando_) return;
    confirmando_ = false;
    boton_cierre_->setText(TEXTO_CIERRE);
}

void VentanaCaja::listar_sesiones(const std::vector<SesionCaja>& sesiones) {
    modelo_sesiones_->removeRows(0, modelo_sesiones_->rowCount());
    // ids_sesiones_ runs parallel to the table's rows, and ver_z finds the session by row number.
    // Both must be emptied and filled together and in the same order.
    ids_sesiones_.clear();
    for (const SesionCaja& s : sesiones) {
        // An open session has no Z number yet, so it is marked in words; its closing columns come
        // out empty.
        modelo_sesiones_->appendRow({celda(s.abierta ? QStringLiteral("(abierta)") : s.texto_z()),
                                     celda(s.fecha_apertura), celda(s.usuario_apertura),
                                     celda(formatear_importe(s.fondo, formato_)), celda(s.fecha_cierre),
                                     celda(s.usuario_cierre)});
        ids_sesiones_.push_back(s.id);
    }
    tabla_sesiones_->resizeColumnsToContents();
}

// Shows the refusal and then puts the cursor in the field at fault. The field is found by
// comparing fallo.campo with fixed texts, such as "Monto" or "Contado (Efectivo)", so renaming a
// field on the data side must be repeated here. A refusal that names no known field just shows its
// message.
void VentanaCaja::rechazar(const FalloCaja& fallo) {
    mostrar_advertencia(this, QStringLiteral("Error"), fallo.texto);
    QLineEdit* campo = nullptr;
    if (fallo.campo == QLatin1String("Fondo inicial"))
        campo = entrada_fondo_;
    else if (fallo.campo == QLatin1String("Monto"))
        campo = entrada_monto_;
    else if (fallo.campo == QLatin1String("Motivo"))
        campo = entrada_motivo_;
    else if (fallo.campo == QLatin1String("Nota"))
        campo = entrada_nota_;
    else
        for (const FilaConteo& f : filas_conteo_)
            if (fallo.campo == QStringLiteral("Contado (%1)").arg(f.medio)) campo = f.contado;
    if (campo) {
        campo->setFocus();
        // The wrong text is selected, so typing replaces it.
        campo->selectAll();
    }
}

void VentanaCaja::avisar(const QString& texto) { etiqueta_aviso_->setText(texto); }

// The reread used once the window is up. Its outcome is not returned, so callers carry on either
// way.
void VentanaCaja::releer() {
    leer_o_avisar(this, [this] { actualizar(); });
}

void VentanaCaja::abrir_caja() {
    // Two kinds of failure are kept apart here and in the other actions: escribir_o_avisar
    // returning false means the work did not go through, while r.fallo is a refusal with its
    // reason.
    ResultadoSesion<SesionCaja> r;
    if (!escribir_o_avisar(this, QStringLiteral("No se pudo abrir la caja:"), [&] {
            Conexion db = abrir_almacen();
            // The leading :: picks the session function; without it the name would mean this
            // method.
            r = ::abrir_caja(db, caja(), usuario_actual_, entrada_fondo_->text(), formato_, ahora_texto());
        }))
        return;
    if (r.fallo) {
        rechazar(*r.fallo);
        return;
    }
    // Cleared once the opening is stored; after a refusal the typed float stays to be corrected.
    entrada_fondo_->clear();
    texto_reporte_->clear();
    titulo_reporte_->clear();
    avisar(QStringLiteral("Caja abierta con un fondo de %1.").arg(formatear_importe(r.valor->fondo, formato_)));
    releer();
    entrada_monto_->setFocus();
}

void VentanaCaja::registrar_movimiento() {
    const TipoMovimiento tipo =
        combo_tipo_movimiento_->currentIndex() == 1 ? TipoMovimiento::Retiro : TipoMovimiento::Ingreso;
    // Used for both attempts. Each opens its own connection and reads the fields and the time
    // again; nullopt means the write failed, while a refusal comes back inside the result.
    const auto registrar = [&](const QString& autoriza) {
        ResultadoSesion<MovimientoCaja> r;
        const bool escrito = escribir_o_avisar(this, QStringLiteral("No se pudo registrar el movimiento:"), [&] {
            Conexion db = abrir_almacen();
            r = ::registrar_movimiento(db, caja(), usuario_actual_, tipo, entrada_monto_->text(),
                                       entrada_motivo_->text(), formato_, ahora_texto(), autoriza);
        });
        return escrito ? std::optional(r) : std::nullopt;
    };
    // The first attempt names nobody, even for the administrator, so the data side decides whether
    // the drawer's cash is enough and a confirmation is asked for just when needed. With 80.00 in
    // the drawer, taking out 100.00 is refused here; confirmed by the administrator, the second
    // attempt stores it with that name and the expected cash becomes −20.00.
    std::optional<ResultadoSesion<MovimientoCaja>> r = registrar(QString());
    if (!r) return;
    if (r->fallo && r->fallo->motivo == MotivoFalloCaja::SuperaEfectivo) {
        // Only the administrator lets the drawer go below zero; a cashier learns why and stores nothing.
        if (!administrador_) {
            mostrar_advertencia(this, QStringLiteral("Retiro mayor que el efectivo"), r->fallo->texto);
            entrada_monto_->setFocus();
            entrada_monto_->selectAll();
            return;
        }
        if (!preguntar_si_no(this, QStringLiteral("Retiro mayor que el efectivo"),
                             r->fallo->texto + QStringLiteral("\n\n¿Confirma el retiro como administrador?")))
            return;
        r = registrar(usuario_actual_);
        // The second attempt is a new transaction and may be refused as well; the common check
        // below handles that case too.
        if (!r) return;
    }
    if (r->fallo) {
        rechazar(*r->fallo);
        return;
    }
    const MovimientoCaja& m = *r->valor;
    // The notice is built from the stored movement, not from the fields, so the user sees the
    // amount as it was understood.
    avisar(QStringLiteral("%1 de %2 registrado: %3")
               .arg(m.tipo == TipoMovimiento::Retiro ? QStringLiteral("Retiro") : QStringLiteral("Ingreso"),
                    formatear_importe(m.monto, formato_), m.motivo));
    entrada_monto_->clear();
    entrada_motivo_->clear();
    releer();
    entrada_monto_->setFocus();
}

void VentanaCaja::mostrar_reporte(const ReporteCaja& reporte, bool cierre) {
    titulo_reporte_->setText(cierre ? QStringLiteral("Cierre %1").arg(reporte.sesion.texto_z())
                                    : QStringLiteral("Lectura X de %1").arg(reporte.sesion.caja));
    texto_reporte_->setPlainText(texto_reporte_caja(reporte, cierre));
}

// Writes the report to a file and opens it. Errors stop here on purpose: by this point the close
// is already stored, so the message says so, and cerrar_caja can go on to reread the till.
void VentanaCaja::escribir_pdf(const ReporteCaja& reporte, bool cierre) {
    try {
        const QString ruta = escribir_reporte_caja(reporte, cierre);
        // A file that cannot be opened is turned into an exception, so it ends in the same message
        // as one that could not be written.
        if (!sistema().abrir_archivo(ruta))
            throw std::runtime_error(
                QStringLiteral("No hay una aplicación que pueda abrir %1").arg(ruta).toStdString());
    } catch (const std::exception& e) {
        mostrar_error(this, QStringLiteral("Error PDF"),
                      (cierre ? QStringLiteral("La caja se cerró pero no se pudo generar el reporte:\n")
                              : QStringLiteral("No se pudo generar la lectura X:\n")) +
                          texto_error(e));
    }
}

void VentanaCaja::lectura_x() {
    ResultadoSesion<ReporteCaja> r;
    if (!leer_o_avisar(this, [&] {
            Conexion db = abrir_almacen();
            // Reads the figures anew instead of using figuras_, since sales may have come in after
            // the window last read them.
            r = ::lectura_x(db, caja());
        }))
        return;
    if (r.fallo) {
        rechazar(*r.fallo);
        return;
    }
    mostrar_reporte(*r.valor, false);
    escribir_pdf(*r.valor, false);
}

// Closes in two presses. The first checks the counts, shows expected amounts and differences and
// stores nothing; the second, with confirmando_ set, writes the close. Typing in a count, a reread
// or a refusal brings it back to the first.
void VentanaCaja::cerrar_caja() {
    if (!figuras_) {
        // Nothing to count: the data side says so in its own words.
        ResultadoSesion<ReporteCaja> r;
        if (!escribir_o_avisar(this, QStringLiteral("No se pudo cerrar la caja:"), [&] {
                Conexion db = abrir_almacen();
                r = ::cerrar_caja(db, caja(), usuario_actual_, {}, entrada_nota_->text(), formato_,
                                  ahora_texto());
            }))
            return;
        if (r.fallo) {
            rechazar(*r.fallo);
            return;
        }
        // Another window opened the session since this one read it: count it first.
        releer();
        return;
    }
    std::vector<ConteoMedio> conteo;
    for (const FilaConteo& f : filas_conteo_) {
        const QString texto = f.contado->text();
        // A blank card count, for example, is simply not sent. A blank drawer count goes on, so
        // that it fails below with a message of its own.
        if (texto.trimmed().isEmpty() && !f.del_cajon) continue;  // counts as what is expected
        const QString campo = QStringLiteral("Contado (%1)").arg(f.medio);
        const ImporteLeido leido = leer_importe(texto, formato_);
        // Checked before the first step shows anything, so in a blind close an unreadable count is
        // refused while the expected amounts are still hidden.
        if (!leido.valor) {
            rechazar({MotivoFalloCaja::CampoInvalido, campo,
                      f.del_cajon && leido.fallo == FalloImporte::Vacio
                          ? QStringLiteral("Cuente el efectivo de la caja y escríbalo en «%1».").arg(campo)
                          : texto_fallo_importe(leido.fallo, campo, formato_)});
            cancelar_confirmacion();
            return;
        }
        // The text goes on as typed; the amount read here serves just for the check, and the data
        // side reads it again by its own rules.
        conteo.push_back({f.medio, texto});
    }
    if (!confirmando_) {
        // The counts are in: now the expected figures may show, and a blind count stays as typed.
        confirmando_ = true;
        // confirmando_ must already be true when mostrar_esperados runs, because
        // actualizar_diferencias looks at it to decide whether a blind close may show the
        // differences.
        boton_cierre_->setText(TEXTO_CONFIRMAR);
        mostrar_esperados(true);
        if (cierre_ciego_)
            for (FilaConteo& f : filas_conteo_) f.contado->setReadOnly(true);
        avisar(QStringLiteral("Revise las diferencias y pulse «%1» para cerrar la caja.").arg(TEXTO_CONFIRMAR));
        // Puts the keyboard on the confirming button, so the user can finish without the mouse.
        boton_cierre_->setFocus();
        return;
    }

    ResultadoSesion<ReporteCaja> r;
    if (!escribir_o_avisar(this, QStringLiteral("No se pudo cerrar la caja:"), [&] {
            Conexion db = abrir_almacen();
            // The counts were collected again on this press. No expected amounts are passed: the
            // data side works them out itself, so a sale made since the first press can make the
            // stored difference other than the one shown.
            r = ::cerrar_caja(db, caja(), usuario_actual_, conteo, entrada_nota_->text(), formato_,
                              ahora_texto());
        }))
        return;
    if (r.fallo) {
        cancelar_confirmacion();
        rechazar(*r.fallo);
        return;
    }
    const ReporteCaja& z = *r.valor;
    // Emptied before the reread, since llenar_conteo carries typed counts over and would offer
    // them again if it found a new session open on this till.
    for (FilaConteo& f : filas_conteo_) f.contado->clear();
    entrada_nota_->clear();
    // The report is on screen before the PDF is tried, so the Z can be read even if the file
    // fails.
    mostrar_reporte(z, true);
    avisar(QStringLiteral("Caja cerrada: %1.").arg(z.sesion.texto_z()));
    escribir_pdf(z, true);
    // The close is stored; a failure to read the till again must not hide its report.
    releer();
    entrada_fondo_->setFocus();
}

void VentanaCaja::ver_z() {
    const QModelIndexList filas = tabla_sesiones_->selectionModel()->selectedRows();
    // Uses the selected row, or else the current cell. With neither, the row is −1, which the
    // range check below catches along with a row beyond the list.
    const int fila = filas.isEmpty() ? tabla_sesiones_->currentIndex().row() : filas.first().row();
    if (fila < 0 || fila >= static_cast<int>(ids_sesiones_.size())) {
        mostrar_advertencia(this, QStringLiteral("Error"), QStringLiteral("Seleccione una sesión cerrada"));
        return;
    }
    std::optional<ReporteCaja> z;
    if (!leer_o_avisar(this, [&] {
            Conexion db = abrir_almacen();
            z = reporte_z(db, ids_sesiones_[fila]);
        }))
        return;
    // An empty result is the normal answer for an open session, so the user is pointed to the X
    // reading.
    if (!z) {
        mostrar_advertencia(this, QStringLiteral("Error"),
                            QStringLiteral("La sesión sigue abierta: su cierre aún no existe. Use «Lectura X»."));
        return;
    }
    mostrar_reporte(*z, true);
    // Each viewing writes and opens the PDF again, from the figures stored at the close.
    escribir_pdf(*z, true);
}
