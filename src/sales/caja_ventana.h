#pragma once
// The till window: the session of a till from its opening float to its close, cash put in or
// taken out, the X reading and the Z of each close, and the till's last sessions.

#include <QString>
#include <vector>

#include "sales/caja_sesion.h"
#include "store/configuracion.h"
#include "ui/estilo.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

// Opens the till window: the administrator for every till, anyone else with the "ventas" flag for
// this computer's till only (the "Permiso denegado" of Ventas otherwise). nullptr when refused.
QWidget* permiso_caja(const QString& usuario);
QWidget* ventana_caja(const QString& usuario_actual);

// By keyboard: Enter in "Fondo inicial" opens the till, in "Monto" or "Motivo" stores the movement,
// in a count or the note starts the close (and Enter again on "Confirmar cierre" closes); Enter on
// a focused button presses it, Enter on a line of the last sessions shows its Z again.
class VentanaCaja : public VentanaBase {
    Q_OBJECT
public:
    // `administrador` chooses among every till; anyone else works on caja_actual() only.
    VentanaCaja(const QString& usuario_actual, bool administrador);

    // The till the window works on.
    QString caja() const;
    // Reads the chosen till's session, its figures for the close and its last sessions again.
    void actualizar();

    void abrir_caja();
    void registrar_movimiento();
    void lectura_x();
    // First press: reads the counts and shows the expected figures and the differences (the blind
    // close shows them only now, and the counts can no longer be changed); second press closes.
    void cerrar_caja();
    // The stored Z of the session selected in the last sessions.
    void ver_z();

    bool confirmando_cierre() const { return confirmando_; }

private:
    void construir_estado(QWidget* columna);
    void construir_apertura(QWidget* columna);
    void construir_movimiento(QWidget* columna);
    void construir_cierre(QWidget* columna);
    void construir_reporte(QWidget* columna);
    void listar_sesiones(const std::vector<SesionCaja>& sesiones);
    void llenar_conteo(const std::optional<ReporteCaja>& figuras);
    // The expected and difference cells of the count, shown or hidden.
    void mostrar_esperados(bool visibles);
    void actualizar_diferencias();
    void cancelar_confirmacion();
    // Refusal of the till's data side: its message, and the field it names gets the focus.
    void rechazar(const FalloCaja& fallo);
    void mostrar_reporte(const ReporteCaja& reporte, bool cierre);
    void escribir_pdf(const ReporteCaja& reporte, bool cierre);
    void avisar(const QString& texto);
    // actualizar() after a stored change: a failed read says so and leaves the window as it is.
    void releer();

    QString usuario_actual_;
    bool administrador_;
    FormatoMoneda formato_;
    bool cierre_ciego_ = false;
    bool confirmando_ = false;
    std::optional<ReporteCaja> figuras_;  // the open session's X, for the count

    QComboBox* combo_caja_ = nullptr;
    QLabel* etiqueta_estado_ = nullptr;
    QLabel* etiqueta_aviso_ = nullptr;
    QLineEdit* entrada_fondo_ = nullptr;
    QPushButton* boton_abrir_ = nullptr;
    QComboBox* combo_tipo_movimiento_ = nullptr;
    QLineEdit* entrada_monto_ = nullptr;
    QLineEdit* entrada_motivo_ = nullptr;
    QPushButton* boton_movimiento_ = nullptr;
    QWidget* conteo_ = nullptr;
    QGridLayout* rejilla_conteo_ = nullptr;
    struct FilaConteo {
        QString medio;
        bool del_cajon = false;  // the drawer's cash: it must be counted
        Centimos esperado = 0;
        QLabel* nombre = nullptr;
        QLabel* esperado_etiqueta = nullptr;
        QLineEdit* contado = nullptr;
        QLabel* diferencia = nullptr;
    };
    std::vector<FilaConteo> filas_conteo_;
    QLineEdit* entrada_nota_ = nullptr;
    QPushButton* boton_cierre_ = nullptr;
    QPushButton* boton_lectura_x_ = nullptr;
    QLabel* titulo_reporte_ = nullptr;
    QPlainTextEdit* texto_reporte_ = nullptr;
    QTableView* tabla_sesiones_ = nullptr;
    QStandardItemModel* modelo_sesiones_ = nullptr;
    std::vector<qint64> ids_sesiones_;  // line of the list -> session id
    QPushButton* boton_ver_z_ = nullptr;
};
