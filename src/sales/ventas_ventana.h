#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "sales/caja.h"
#include "sales/venta.h"
#include "store/ajustes_caja.h"
#include "store/configuracion.h"
#include "ui/estilo.h"

class QCalendarWidget;
class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStandardItemModel;
class QStringListModel;
class QTableView;
class ModeloVentas;
struct MedidasTexto;

// Opens the sales window when the user holds the "ventas" flag; nullptr when refused.
QWidget* permiso_ventas(const QString& usuario);
QWidget* ventana_ventas(const QString& usuario_actual);

// One sale at a time: the cart, its finalisation, and the list of stored sale lines.
//
// A cashier can run it by keyboard alone: Tab follows the sections top to bottom, Enter in
// "Producto" takes the suggestion the open list shows and moves to "Cantidad" (or, for a scanned
// barcode, puts the product in the cart at once), Enter in "Cantidad" adds the line, F12 finalises the sale, Escape clears "Producto" and
// Delete removes the selected cart line.
//
// With the till's control on, a sale is paid in the "Cobro" dialog before it is stored, and needs
// an open session on this till: without one the window says so and offers to open it.
class VentanaVentas : public VentanaBase {
    Q_OBJECT
public:
    explicit VentanaVentas(const QString& usuario_actual);

    void limpiar_campos();
    void cargar_productos();
    // `abrir_lista` false after the keys that close a list (Return, Escape, Tab): the value
    // list still follows the text, but the list is not opened again under the user.
    void autocompletar_producto(bool abrir_lista = true);
    void actualizar_campos_comprobante();
    void actualizar_carrito();
    void agregar_al_carrito();
    void quitar_del_carrito();
    void vaciar_carrito();
    void finalizar_venta();
    void listar_ventas(const QString& fecha_filtro = QString());
    void filtrar_por_fecha();
    void eliminar_venta();
    // With the control on: the notice and "Abrir caja" while this till has no open session.
    void actualizar_aviso_caja();
    void abrir_caja_desde_ventas();
    // Opens this till with the typed float; the refusal's text, or nothing once it is open.
    std::optional<QString> intentar_abrir_caja(const QString& fondo);

    // True from a listing's start until its last line is in the list.
    bool listando() const;

    const Carrito& carrito() const { return caja_.carrito(); }
    const QStringList& productos_lista() const { return caja_.productos_lista(); }

signals:
    // A listing has ended: every line is in the list, or the reading failed.
    void listado_terminado();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void changeEvent(QEvent* evento) override;

private:
    // The window is built section by section, top to bottom.
    void construir_documento_y_cliente();
    void construir_producto_y_carrito();
    void construir_botones_carrito();
    void construir_lista_y_calendario();
    void construir_lista();
    void construir_calendario();
    void conectar_teclado();
    QPushButton* boton(const char* nombre, const QString& texto, const QString& fondo, QSize tam, int x,
                       int y);

    void mostrar(const Aviso& aviso);
    // Enter in "Producto" and in "Cantidad".
    void enter_en_producto();
    // What Enter takes from the open suggestion list: the highlighted name, else the typed text when
    // it is one of the names offered, else the first.
    QString sugerencia_para_enter() const;
    void enter_en_cantidad();
    // After a refusal, the field it is about gets the focus with its text selected.
    void devolver_campo(CampoCaja campo);
    void enfocar_producto(bool vaciar);
    void construir_aviso_caja();
    void mostrar_aviso_caja(bool sin_sesion);
    // Stores the sale (with its payment when given); false when it was refused, after saying why.
    bool registrar(const Carrito& carrito, TipoComprobante tipo, const QString& fecha,
                   const std::optional<Cobro>& cobro, VentaRegistrada& venta);

    QString usuario_actual_;
    Caja caja_;
    QString simbolo_;
    FormatoMoneda formato_;
    bool control_caja_ = false;  // as last read from the settings
    AjustesCaja ajustes_caja_inicio_;  // as the window was built
    // The key the cart's sale is sent with; kept while its outcome is unknown (the connection
    // broke), so the next press cannot store it twice. A changed cart gets a new one.
    QString clave_venta_;
    Desenlace desenlace_ = Desenlace::Registrada;

    QComboBox* combo_tipo_ = nullptr;
    QComboBox* combo_producto_ = nullptr;
    QStringListModel* valores_producto_ = nullptr;  // the product field's value list
    QCompleter* sugerencias_ = nullptr;
    QStringListModel* modelo_sugerencias_ = nullptr;
    QLineEdit* entrada_cantidad_ = nullptr;
    QTableView* tabla_carrito_ = nullptr;
    QStandardItemModel* modelo_carrito_ = nullptr;
    QLabel* etiqueta_total_ = nullptr;
    QLabel* etiqueta_cliente_ = nullptr;
    QLineEdit* entrada_cliente_ = nullptr;
    QLabel* etiqueta_ruc_ = nullptr;
    QLineEdit* entrada_ruc_ = nullptr;
    QLabel* etiqueta_direccion_ = nullptr;
    QLineEdit* entrada_direccion_ = nullptr;
    QLabel* etiqueta_opcional_ = nullptr;
    QPushButton* boton_agregar_ = nullptr;
    QPushButton* boton_quitar_ = nullptr;
    QPushButton* boton_vaciar_ = nullptr;
    QPushButton* boton_finalizar_ = nullptr;
    QListView* lista_ventas_ = nullptr;
    ModeloVentas* modelo_ventas_ = nullptr;              // holds the line-to-id map of the list
    std::shared_ptr<const MedidasTexto> medidas_lista_;  // the list font's widths, for its reader
    QPushButton* boton_eliminar_ = nullptr;
    QPushButton* boton_reimprimir_ = nullptr;
    QPushButton* boton_anular_ = nullptr;
    QCalendarWidget* calendario_ = nullptr;
    QPushButton* boton_filtrar_ = nullptr;
    // Built only once the control is seen on: with it off the window is the described one.
    QLabel* aviso_caja_ = nullptr;
    QPushButton* boton_abrir_caja_ = nullptr;
};

// Places a row of controls at their designed rectangles when every one is at least as wide as
// its text needs and the row ends before `limite` (the window's inner width) without overlapping;
// otherwise (a font wider than the one the layout was drawn for) packs them from `izquierda` to
// `derecha` with `hueco` pixels between them, each as wide as its text needs plus a share of the
// room left in proportion to its designed width. Heights stay as designed.
struct ControlEnFila {
    QWidget* control;
    QRect diseno;
};
void colocar_fila(const std::vector<ControlEnFila>& fila, int izquierda, int derecha, int hueco, int limite);
