#pragma once
// A stored sale read back for its copy: its lines, its record's time and its payments, as the
// document of the sale printed them, marked "COPIA".

#include <optional>

#include "documents/ticket.h"
#include "sales/venta.h"

class Conexion;

struct VentaParaReimprimir {
    TipoComprobante tipo = TipoComprobante::Boleta;
    DatosTicket datos;
};

// The sale whose document is `numero`; nullopt when no stored line carries that number. The
// customer is not stored with a sale: the copy carries none.
std::optional<VentaParaReimprimir> leer_venta_para_reimprimir(Conexion& db, const QString& numero);
// The sale a line of the sales list belongs to; nullopt when the line is gone or had no document.
std::optional<VentaParaReimprimir> leer_venta_de_linea(Conexion& db, qint64 id_linea);
