/*
 * Covers the business configuration window and the logo it copies and previews. The first tests
 * call the functions for the copy's name, the preview's size and the copy itself; the rest open
 * the window as an administrator, work its fields by object name and compare the messages with
 * what cargar_configuracion returns. A chosen logo is copied and shown at once, but its path is
 * stored only by a save that succeeds. The window takes its values from the stored row when it
 * opens, so a test prepares that row before abrir().
 */
#include "admin/configuracion_ventana.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "apoyo/apoyo.h"
#include "store/archivos.h"
#include "store/configuracion.h"
#include "store/database.h"

namespace {

// The warning names every obligatory field whichever one is missing, so the same text serves when
// the country alone was not chosen. The email is not in it, being optional.
const QString FALTAN = QStringLiteral(
    "Debe completar los campos obligatorios:\n\n• Nombre del negocio\n• RUC\n• Dirección\n• Teléfono\n• "
    "País\n• Logo");

// Returns void because the fatal assertions of GoogleTest need it. A failure leaves this helper,
// not the test that called it.
void crear_imagen(const QString& ruta, int ancho, int alto, const char* formato = "PNG") {
    QImage imagen(ancho, alto, QImage::Format_RGB32);
    imagen.fill(Qt::darkCyan);
    ASSERT_TRUE(imagen.save(ruta, formato)) << ruta.toStdString();
}

// An icon file holding one square picture per given side, in that order.
void crear_icono(const QString& ruta, const std::vector<int>& lados) {
    QByteArray entradas;
    QByteArray datos;
    // Where the first picture starts: after the 6-byte header and one 16-byte entry per picture.
    // With three sides that is 6 + 48 = 54.
    const int inicio_datos = 6 + 16 * static_cast<int>(lados.size());
    for (int lado : lados) {
        QImage imagen(lado, lado, QImage::Format_ARGB32);
        imagen.fill(Qt::darkCyan);
        QByteArray uno;
        QBuffer buffer(&uno);
        buffer.open(QIODevice::WriteOnly);
        // Qt writes an icon of one picture here, and its entry and its data are then taken apart
        // and joined with the others.
        ASSERT_TRUE(QImageWriter(&buffer, "ico").write(imagen));
        // A one-picture icon: 6-byte header, one 16-byte entry, then the picture.
        QByteArray entrada = uno.mid(6, 16);
        // Counted from the start of the file. The first of three pictures is at 54, the second at
        // 54 plus the size of the first, so this must be computed before datos grows.
        const quint32 desplazamiento = inicio_datos + datos.size();
        // The copied entry still holds the offset of its own small file. It is overwritten with
        // the new one, lowest byte first: 54 becomes 36 00 00 00 in hexadecimal.
        for (int i = 0; i < 4; ++i) entrada[12 + i] = static_cast<char>((desplazamiento >> (8 * i)) & 0xff);
        entradas += entrada;
        // The picture starts at byte 22 of the small file, after its header of 6 and its single
        // entry of 16.
        datos += uno.mid(22);
    }
    QFile archivo(ruta);
    ASSERT_TRUE(archivo.open(QIODevice::WriteOnly));
    // The length 4 is given because the text starts with a zero byte, where a plain conversion
    // would end it. The number of pictures goes in one byte followed by a zero, so it can be 255
    // at most.
    archivo.write(QByteArray("\0\0\1\0", 4) + QByteArray(1, static_cast<char>(lados.size())) +
                  QByteArray(1, '\0') + entradas + datos);
}

// A file that cannot be opened reads as empty.
QByteArray contenido(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The extension runs from the last dot and keeps its case. Dots at the start belong to the name,
// so ".png" and "..png" have no extension while ".oculto.ico" has one. A final dot alone is kept,
// giving "logo.".
TEST(CopiaLogo, NombreConLaExtensionTalComoSeEscribio) {
    for (const auto& [origen, copia] :
         std::vector<std::pair<const char*, const char*>>{{"/fotos/Mi Logo.PNG", "logo.PNG"},
                                                          {"C:/x/marca.jpg", "logo.jpg"},
                                                          {"a.b.JpEg", "logo.JpEg"},
                                                          {"/fotos/sin_extension", "logo"},
                                                          {"/fotos/.png", "logo"},
                                                          {"/fotos/..png", "logo"},
                                                          {"/fotos/.oculto.ico", "logo.ico"},
                                                          {"/fotos/punto.", "logo."}})
        EXPECT_EQ(nombre_copia_logo(origen), copia) << origen;
}

// The longer side is brought down to 250 and the other is rounded: 300x100 gives 83.3, so 83, and
// 240x260 gives 230.8, so 231. 5000x1 would round to 0 and is held at 1, since a picture without
// height could not be shown.
TEST(CopiaLogo, VistaPreviaReduceSinAgrandar) {
    for (const auto& [original, vista] : std::vector<std::pair<QSize, QSize>>{{{1000, 500}, {250, 125}},
                                                                              {{100, 100}, {100, 100}},
                                                                              {{250, 250}, {250, 250}},
                                                                              {{500, 1000}, {125, 250}},
                                                                              {{300, 100}, {250, 83}},
                                                                              {{240, 260}, {231, 250}},
                                                                              {{251, 250}, {250, 249}},
                                                                              {{5000, 1}, {250, 1}}})
        EXPECT_EQ(tamano_vista_previa(original), vista) << original.width() << "x" << original.height();
}

class CopiaLogoEnCarpeta : public PruebaBase {};

TEST_F(CopiaLogoEnCarpeta, OtraExtensionDejaLaCopiaAnterior) {
    crear_imagen(ruta("marca.PNG"), 20, 10);
    crear_imagen(ruta("otra.jpg"), 30, 30, "JPG");
    const QString base = ruta("programa");
    // The test makes neither the base folder nor logos inside it, so the function has to create
    // both.
    const QString primera = guardar_logo_en_carpeta(ruta("marca.PNG"), base);
    EXPECT_EQ(primera, QDir(base).filePath("logos/logo.PNG"));
    const QString segunda = guardar_logo_en_carpeta(ruta("otra.jpg"), base);
    EXPECT_EQ(segunda, QDir(base).filePath("logos/logo.jpg"));
    // The bytes must match, so the picture is copied and not encoded again. The first copy is
    // compared after the second was made, which shows that another extension does not remove it.
    EXPECT_EQ(contenido(primera), contenido(ruta("marca.PNG")));
    EXPECT_EQ(contenido(segunda), contenido(ruta("otra.jpg")));

    // Choosing again replaces the copy of the same name; the copy itself as source fails.
    crear_imagen(ruta("nueva.PNG"), 40, 40);
    EXPECT_EQ(guardar_logo_en_carpeta(ruta("nueva.PNG"), base), primera);
    EXPECT_EQ(contenido(primera), contenido(ruta("nueva.PNG")));
    // Here source and destination are the same file. Replacing it by deleting the destination
    // first would lose the logo, so the call must fail and the content stay as it was.
    EXPECT_THROW(guardar_logo_en_carpeta(primera, base), std::exception);
    EXPECT_EQ(contenido(primera), contenido(ruta("nueva.PNG")));
    EXPECT_THROW(guardar_logo_en_carpeta(ruta("no_existe.png"), base), std::exception);
}

class VentanaConfiguracionPrueba : public PruebaConBase {
protected:
    void SetUp() override {
        PruebaConBase::SetUp();
        asegurar_columnas_configuracion();
        insertar_usuario("admin", "x", "Administrador", std::nullopt);
        insertar_usuario("cajero", "x", "Cajero", std::nullopt);
    }
    void abrir() {
        // The new window is built before reset destroys the old one. A test can therefore call
        // this again to see how a changed row is shown.
        ventana.reset(ventana_configuracion("admin"));
        ASSERT_TRUE(ventana);
    }
    QLineEdit* entrada(const char* nombre) { return ventana->findChild<QLineEdit*>(nombre); }
    QComboBox* pais() { return ventana->findChild<QComboBox*>("combo_pais"); }
    QLabel* vista() { return ventana->findChild<QLabel*>("vista_logo"); }
    void pulsar(const char* boton) {
        QTest::mouseClick(hijo<QPushButton>(ventana, boton), Qt::LeftButton);
    }
    // Fills the text fields with blanks around the values, to see which are trimmed on saving.
    // Country and logo are left out on purpose, as a test sets them when it needs a save to pass.
    void llenar() {
        entrada("entrada_nombre_negocio")->setText("  Bodega Sur ");
        entrada("entrada_ruc")->setText(" 20123 ");
        entrada("entrada_direccion")->setText("Calle 1 ");
        entrada("entrada_telefono")->setText(" 555");
        entrada("entrada_email")->setText("  a@b.pe  ");
    }
    // Qt emits activated when the user picks an entry, not when setCurrentIndex is called, so the
    // signal is sent by hand. An unknown name gives -1 and stops at the assertion.
    void elegir_pais(const QString& nombre) {
        const int indice = pais()->findText(nombre);
        ASSERT_GE(indice, 0);
        pais()->setCurrentIndex(indice);
        emit pais()->activated(indice);
    }

    std::unique_ptr<QWidget> ventana;
};

TEST_F(VentanaConfiguracionPrueba, SoloElAdministrador) {
    // The refusal gives a null window and one message, so callers must check the pointer before
    // they use it.
    EXPECT_EQ(ventana_configuracion("cajero"), nullptr);
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Acceso denegado",
                                 "No tienes permisos para acceder a la configuración del negocio");
}

TEST_F(VentanaConfiguracionPrueba, PrimeraAperturaVaciaYGuardarAvisa) {
    abrir();
    EXPECT_EQ(ventana->size(), QSize(392, 680));
    EXPECT_EQ(entrada("entrada_nombre_negocio")->text(), "");
    EXPECT_EQ(pais()->currentText(), "Seleccione un país");
    // The invitation to choose at index 0 plus 22 countries, so the last one is at index 22. The
    // count is fatal because the lines below read by index.
    ASSERT_EQ(pais()->count(), 23);
    EXPECT_EQ(pais()->itemText(1), "Argentina");
    EXPECT_EQ(pais()->itemText(13), "Haití");
    EXPECT_EQ(pais()->itemText(22), "Venezuela");
    EXPECT_EQ(vista()->text(), "Sin logo");
    // The frame is larger than the biggest preview, 250 by 250, so a logo never has to be cut.
    EXPECT_EQ(vista()->size(), QSize(260, 260));
    // Field labels show their whole text, whatever the font's width.
    for (const char* texto :
         {"Nombre del negocio:", "RUC / DNI:", "Dirección:", "Teléfono:", "Email:", "País:"}) {
        QLabel* etiqueta = nullptr;
        for (QLabel* l : ventana->findChildren<QLabel*>())
            if (l->text() == QString::fromUtf8(texto)) etiqueta = l;
        // Stops here if no label has the text, since the next lines use the pointer.
        ASSERT_TRUE(etiqueta) << texto;
        EXPECT_GE(etiqueta->width(), etiqueta->fontMetrics().horizontalAdvance(etiqueta->text())) << texto;
        // The entries stand in one column.
        EXPECT_EQ(etiqueta->width(), entrada("entrada_ruc")->parentWidget()->findChild<QLabel*>()->width());
    }
    pulsar("boton_guardar");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", FALTAN);
}

TEST_F(VentanaConfiguracionPrueba, GuardarConLogoRealConfiguraElNegocio) {
    crear_imagen(ruta("marca.png"), 1000, 500);
    abrir();
    llenar();
    // Everything but the country: refused, nothing stored.
    dialogos_guion.responder_archivo(ruta("marca.png"));
    pulsar("boton_seleccionar_logo");
    dialogos_guion.esperar_unico(TipoMensaje::AbrirArchivo, "Seleccionar logo", QString());
    // The copy is made as soon as the file is chosen, before any save.
    const QString copia = QDir(ruta_base()).filePath("logos/logo.png");
    ASSERT_TRUE(QFile::exists(copia));
    // 1000x500 is reduced by four to fit in 250.
    EXPECT_EQ(vista()->pixmap().size(), QSize(250, 125));
    EXPECT_EQ(dialogos_guion.ultimos_filtros.size(), 1);
    EXPECT_EQ(dialogos_guion.ultimos_filtros[0].nombre, "Imágenes");
    EXPECT_EQ(dialogos_guion.ultimos_filtros[0].patrones, (QStringList{"*.png", "*.jpg", "*.jpeg", "*.ico"}));
    // Drops the record of the file dialog, so that the warning is the single message expected
    // next.
    dialogos_guion.limpiar();
    pulsar("boton_guardar");
    dialogos_guion.esperar_unico(TipoMensaje::Advertencia, "Error", FALTAN);
    // The refused save must not leave part of the data behind: the business still counts as not
    // configured.
    EXPECT_FALSE(negocio_configurado());
    EXPECT_EQ(cargar_configuracion().logo, "");  // the copy exists, the stored value is unchanged

    elegir_pais("Perú");
    dialogos_guion.limpiar();
    pulsar("boton_guardar");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Guardado",
                                 "Configuración guardada correctamente");
    const ConfiguracionNegocio guardada = cargar_configuracion();
    EXPECT_EQ(guardada.nombre_negocio, "Bodega Sur");
    EXPECT_EQ(guardada.ruc, "20123");
    EXPECT_EQ(guardada.direccion, "Calle 1");
    EXPECT_EQ(guardada.telefono, "555");
    // The email is stored as typed, blanks included, while the fields above are trimmed.
    EXPECT_EQ(guardada.email, "  a@b.pe  ");
    EXPECT_EQ(guardada.pais, "Perú");
    // What is stored is the path of the copy, so the logo does not depend on the file that was
    // chosen.
    EXPECT_EQ(guardada.logo, copia);
    EXPECT_EQ(guardada.tipo_comprobante, "boleta");
    EXPECT_TRUE(negocio_configurado());
    // The copy lies under ruta_base(), not among the files the test made with ruta(), so it is
    // removed here and not left for other tests.
    QFile::remove(copia);
}

TEST_F(VentanaConfiguracionPrueba, ValoresGuardadosAlAbrir) {
    crear_imagen(ruta("chico.png"), 100, 100);
    // "Atlántida" is deliberately not one of the 22 countries in the list.
    ejecutar_sql(
        "UPDATE configuracion SET nombre_negocio = 'N', ruc = 'R', direccion = 'D', telefono = 'T', "
        "pais = 'Atlántida', logo = '" +
        ruta("chico.png") + "' WHERE id = 1");
    abrir();
    EXPECT_EQ(entrada("entrada_ruc")->text(), "R");
    // A country outside the list shows as stored and is saved again unchanged.
    EXPECT_EQ(pais()->currentIndex(), -1);
    EXPECT_EQ(pais()->placeholderText(), "Atlántida");
    EXPECT_EQ(vista()->pixmap().size(), QSize(100, 100));
    // Saved without touching the country: index -1 must not be taken for a missing choice, nor the
    // stored name be lost.
    pulsar("boton_guardar");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Guardado",
                                 "Configuración guardada correctamente");
    EXPECT_EQ(cargar_configuracion().pais, "Atlántida");
}

TEST_F(VentanaConfiguracionPrueba, IconoConVariosTamanosMuestraElMayor) {
    // The largest picture is in the middle, so that taking the first or the last of the file would
    // give 16 or 32 and fail.
    crear_icono(ruta("marca.ico"), {16, 64, 32});
    abrir();
    dialogos_guion.responder_archivo(ruta("marca.ico"));
    pulsar("boton_seleccionar_logo");
    EXPECT_EQ(vista()->pixmap().size(), QSize(64, 64));
    QFile::remove(QDir(ruta_base()).filePath("logos/logo.ico"));
}

TEST_F(VentanaConfiguracionPrueba, LogoAusenteOIlegible) {
    // A stored path whose file is gone: "Sin logo", yet the path counts as filled.
    ejecutar_sql(
        "UPDATE configuracion SET nombre_negocio = 'N', ruc = 'R', direccion = 'D', telefono = 'T', "
        "pais = 'Chile', logo = '" +
        ruta("borrado.png") + "' WHERE id = 1");
    abrir();
    EXPECT_EQ(vista()->text(), "Sin logo");
    pulsar("boton_guardar");
    dialogos_guion.esperar_unico(TipoMensaje::Informacion, "Guardado",
                                 "Configuración guardada correctamente");

    QFile falso(ruta("falso.png"));
    ASSERT_TRUE(falso.open(QIODevice::WriteOnly));
    falso.write("no es una imagen");
    falso.close();
    // The file exists but is not a picture, which must be told apart from a missing file: the
    // label shows another text and no image.
    ejecutar_sql("UPDATE configuracion SET logo = '" + ruta("falso.png") + "' WHERE id = 1");
    abrir();
    EXPECT_EQ(vista()->text(), "Logo inválido");
    EXPECT_TRUE(vista()->pixmap().isNull());
}

TEST_F(VentanaConfiguracionPrueba, FalloAlGuardarSeInforma) {
    // Any path that is not empty counts as a chosen logo, even if no such file exists, so the save
    // gets past the check of the obligatory fields.
    ejecutar_sql("UPDATE configuracion SET logo = 'x' WHERE id = 1");
    abrir();
    llenar();
    elegir_pais("Chile");
    // Created after the row was prepared, because it would block that update as well. It makes the
    // save fail inside the database, and its text must reach the user as the detail.
    ejecutar_sql(
        "CREATE TRIGGER no_cambiar BEFORE UPDATE ON configuracion BEGIN SELECT RAISE(ABORT, 'bloqueado'); "
        "END");
    pulsar("boton_guardar");
    dialogos_guion.esperar_unico(TipoMensaje::Error, "Error",
                                 "No se pudo guardar la configuración:\nLos datos no cumplen una regla de la base de datos.\nDetalle: bloqueado");
    // Nothing of the failed save is stored, and the fields keep what was typed so that the user
    // can try again.
    EXPECT_EQ(cargar_configuracion().nombre_negocio, "");
    EXPECT_EQ(entrada("entrada_nombre_negocio")->text(), "  Bodega Sur ");  // the window keeps its values
}

}  // namespace

namespace {

// A 1-bit palette picture larger than the preview, a checkerboard of single pixels: scaled
// smoothly it is an even grey, while scaled in its own format it stays black and white dots.
TEST_F(VentanaConfiguracionPrueba, LogoDeUnBitSeReduceSinRuido) {
    QImage mono(1000, 600, QImage::Format_Mono);
    mono.setColor(0, qRgb(0, 0, 0));
    mono.setColor(1, qRgb(255, 255, 255));
    // Neighbouring pixels always differ, as x + y changes parity with each step.
    for (int y = 0; y < mono.height(); ++y)
        for (int x = 0; x < mono.width(); ++x) mono.setPixel(x, y, (x + y) % 2);
    ASSERT_TRUE(mono.save(ruta("mono.png"), "PNG"));
    // Makes sure the file is read back with one bit per pixel; in another format the test would
    // pass without proving anything.
    ASSERT_EQ(QImage(ruta("mono.png")).format(), QImage::Format_Mono);
    ejecutar_sql("UPDATE configuracion SET logo = '" + ruta("mono.png") + "' WHERE id = 1");
    abrir();
    const QImage vista_previa = vista()->pixmap().toImage();
    // Both sides are divided by four, so each preview pixel stands for a block of 4 by 4 with
    // eight black and eight white pixels. Their average is about 127.
    ASSERT_EQ(vista_previa.size(), QSize(250, 150));
    int puntos_sueltos = 0;
    for (int y = 0; y < vista_previa.height(); ++y)
        for (int x = 0; x < vista_previa.width(); ++x) {
            const int gris = qGray(vista_previa.pixel(x, y));
            // The limits leave wide room around the average of 127 for the scaling method. A pixel
            // outside them is one that was picked instead of averaged.
            if (gris < 64 || gris > 192) ++puntos_sueltos;
        }
    EXPECT_EQ(puntos_sueltos, 0);
    // The documents read the logo through the same loader.
    EXPECT_EQ(cargar_imagen_logo(ruta("mono.png")).format(), QImage::Format_ARGB32);
}

}  // namespace
