/*
 * Checks that windows opened directly, without going through the menu, still obey the user's
 * stored permissions. The parameterised test stores one user without the flag and one with it,
 * then calls the same opening function for both. A separate test calls abrir_con_permiso itself
 * with factories that throw or return null. Messages go to the scripted dialogs, which must be
 * cleared between two openings.
 */
#include "ui/permiso_ventana.h"

#include <QWidget>
#include <functional>
#include <memory>

#include "apoyo/apoyo.h"
#include "catalogue/productos.h"
#include "catalogue/stock.h"
#include "reports/graficos.h"
#include "reports/reportes.h"
#include "store/permisos.h"

namespace {

// The key serves three times: as the stored permission, in the expected refusal text and as the
// test's name.
struct CasoPuerta {
    const char* clave;
    std::function<QWidget*(const QString&)> abrir;
};
void PrintTo(const CasoPuerta& c, std::ostream* os) { *os << c.clave; }

class PuertaDeVentana : public PruebaConBase, public ::testing::WithParamInterface<CasoPuerta> {};

// A direct opening is checked as the menu's gate is: refused with the standard warning, nothing opens;
// with the flag on, the window opens shown.
TEST_P(PuertaDeVentana, AbreSoloConElPermiso) {
    const QString clave = QString::fromLatin1(GetParam().clave);
    // Both users have the same role, so the flag is the only difference that can decide the
    // outcome.
    insertar_usuario("ana", "x", "Cajero", escribir_permisos({{clave, false}}));
    insertar_usuario("beto", "x", "Cajero", escribir_permisos({{clave, true}}));

    EXPECT_EQ(GetParam().abrir("ana"), nullptr);
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, TITULO_PERMISO_DENEGADO, texto_permiso_denegado(clave));
    // Without this the refusal given to "ana" would still be there when the opening for "beto" is
    // checked for silence.
    dialogos_guion.mensajes.clear();

    std::unique_ptr<QWidget> ventana(GetParam().abrir("beto"));
    ASSERT_TRUE(ventana);
    EXPECT_TRUE(ventana->isVisible());
    EXPECT_TRUE(dialogos_guion.mensajes.empty());
}

INSTANTIATE_TEST_SUITE_P(Ventanas, PuertaDeVentana,
                         ::testing::Values(CasoPuerta{"productos", ventana_productos},
                                           CasoPuerta{"stock", ventana_stock},
                                           CasoPuerta{"reportes", ventana_reportes},
                                           CasoPuerta{"graficos", ventana_graficos}),
                         [](const auto& info) { return std::string(info.param.clave); });

// A window that cannot be built leaves nothing behind and its failure reaches the caller.
TEST_F(PruebaConBase, PuertaDejaPasarElFalloDeConstruccion) {
    insertar_usuario("beto", "x", "Cajero", escribir_permisos({{QStringLiteral("stock"), true}}));
    // The flag is granted above so that the gate lets the factory run. The lambda spells out its
    // return type because a body that only throws would be deduced as void.
    EXPECT_THROW(abrir_con_permiso("beto", QStringLiteral("stock"),
                                   []() -> QWidget* { throw std::runtime_error("sin base"); }),
                 std::runtime_error);
    EXPECT_EQ(abrir_con_permiso("beto", QStringLiteral("stock"), [] { return nullptr; }), nullptr);
}

}  // namespace
