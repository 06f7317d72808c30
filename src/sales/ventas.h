#pragma once

#include <QString>
#include <vector>

#include "sales/venta.h"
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

// Opens the sales window when the user holds the "ventas" flag; nullptr when refused.
QWidget* permiso_ventas(const QString& usuario);
QWidget* ventana_ventas(const QString& usuario_actual);

// One sale at a time: the cart, its finalisation, and the list of stored sale lines.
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

    // True from a listing's start until its last line is in the list.
    bool listando() const;

    const Carrito& carrito() const { return carrito_; }
    const QStringList& productos_lista() const { return productos_lista_.nombres; }

signals:
    // A listing has ended: every line is in the list, or the reading failed.
    void listado_terminado();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void mostrar(const Aviso& aviso);

    QString usuario_actual_;
    Carrito carrito_;
    ListaProductos productos_lista_;
    QString simbolo_;

    QComboBox* combo_tipo_;
    QComboBox* combo_producto_;
    QStringListModel* valores_producto_;  // the product field's value list
    QCompleter* sugerencias_;
    QStringListModel* modelo_sugerencias_;
    QLineEdit* entrada_cantidad_;
    QTableView* tabla_carrito_;
    QStandardItemModel* modelo_carrito_;
    QLabel* etiqueta_total_;
    QLabel* etiqueta_cliente_;
    QLineEdit* entrada_cliente_;
    QLabel* etiqueta_ruc_;
    QLineEdit* entrada_ruc_;
    QLabel* etiqueta_direccion_;
    QLineEdit* entrada_direccion_;
    QLabel* etiqueta_opcional_;
    QListView* lista_ventas_;
    ModeloVentas* modelo_ventas_;  // holds the line-to-id map of the list
    QCalendarWidget* calendario_;
};
