#pragma once
// "Anular comprobante" from the sales list: the required reason, the void, the PDF marked "ANULADO".

#include <QDialog>
#include <optional>

class QLineEdit;
class QWidget;

// Asks the reason for voiding `numero`; accepted only with a reason typed.
class DialogoAnulacion : public QDialog {
public:
    DialogoAnulacion(const QString& numero, QWidget* padre = nullptr);
    QString motivo() const;
    void confirmar();

private:
    QLineEdit* motivo_;
};

// The whole handler for the selected sale line `id_linea` (nullopt: nothing selected), for `usuario`:
// checks the right, asks the reason, voids the line's document and writes its PDF. Every outcome
// is told in a message; true when the document was voided (the list must be read again).
bool anular_comprobante_de_linea(QWidget* padre, const QString& usuario, std::optional<qint64> id_linea);
