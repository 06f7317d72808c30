# Install rules and packages. The installed program is one folder: the executable with its shipped
# files beside it, which is where it looks for them and where it writes its key file and logos.
# Component "programa" is that folder (what ./scripts/run installs); the portable archive adds
# component "archivo" (the licence, the notices and a README that names the libraries it needs);
# component "escritorio" is the rest of the Debian package: the command, the menu entry, the icons
# and the documentation in their system places.

install(TARGETS quentaro RUNTIME DESTINATION . COMPONENT programa)
install(FILES ${PROJECT_SOURCE_DIR}/resources/quentaro.png DESTINATION . COMPONENT programa)

if(WIN32)
  # Qt's libraries, plugins and translations beside the executable, the ZIP and the installer.
  include(${CMAKE_CURRENT_LIST_DIR}/Windows.cmake OPTIONAL)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/COPYING DESTINATION . RENAME COPYING.txt COMPONENT archivo)
  install(FILES ${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES.txt ${PROJECT_SOURCE_DIR}/resources/linux/README.txt
    DESTINATION . COMPONENT archivo)

  # The Debian package owns every file it puts on the system; no maintainer script makes any. These
  # destinations are absolute: only the package installs this component (with DESTDIR set).
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/resources/linux/quentaro-lanzador
    DESTINATION /usr/bin RENAME quentaro COMPONENT escritorio)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/quentaro.desktop
    DESTINATION /usr/share/applications COMPONENT escritorio)
  # The icon in the theme's sizes: 64 is the drawing itself, the others were scaled from it with Qt for
  # resources/quentaro.ico and taken out of it with icotool.
  foreach(_tam 16 24 32 48 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/iconos/quentaro-${_tam}.png
      DESTINATION /usr/share/icons/hicolor/${_tam}x${_tam}/apps RENAME quentaro.png COMPONENT escritorio)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/resources/quentaro.png
    DESTINATION /usr/share/icons/hicolor/64x64/apps COMPONENT escritorio)
  # Debian wants the changelog, the manual page and long documents compressed, reproducibly (no name, no time stamp).
  set(_doc_deb "${CMAKE_BINARY_DIR}/debian")
  file(MAKE_DIRECTORY "${_doc_deb}")
  configure_file(${PROJECT_SOURCE_DIR}/resources/linux/changelog.in "${_doc_deb}/changelog" @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/linux/quentaro.1 "${_doc_deb}/quentaro.1" COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/THIRD_PARTY_NOTICES.txt "${_doc_deb}/THIRD_PARTY_NOTICES.txt" COPYONLY)
  foreach(_doc changelog quentaro.1 THIRD_PARTY_NOTICES.txt)
    execute_process(COMMAND gzip -9 -n -f -k "${_doc_deb}/${_doc}" RESULT_VARIABLE _gzip)
    if(NOT _gzip EQUAL 0)
      message(FATAL_ERROR "gzip could not compress ${_doc_deb}/${_doc}")
    endif()
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/copyright "${_doc_deb}/changelog.gz"
    "${_doc_deb}/THIRD_PARTY_NOTICES.txt.gz" DESTINATION /usr/share/doc/quentaro COMPONENT escritorio)
  install(FILES "${_doc_deb}/quentaro.1.gz" DESTINATION /usr/share/man/man1 COMPONENT escritorio)
endif()

set(CPACK_PACKAGE_NAME "quentaro")
set(CPACK_PACKAGE_VENDOR "Quentaro")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Punto de venta para una tienda pequeña")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quentaro")
set(CPACK_PACKAGE_FILE_NAME "quentaro-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")
set(CPACK_PACKAGE_CONTACT "Quentaro <soporte@quentaro.invalid>")
set(CPACK_STRIP_FILES ON)

if(NOT WIN32)
  set(CPACK_GENERATOR "TGZ;DEB")
  # The portable archive is the program folder alone, under one top folder.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # The Debian package: the program folder in /usr/lib/quentaro, run through the launcher, which gives
  # every user a writable copy of it (see resources/linux/quentaro-lanzador).
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The long description under the summary; CPack indents it and marks the blank line between the
  # paragraphs as Debian wants.
  set(CPACK_PACKAGE_DESCRIPTION "Quentaro lleva las ventas de una tienda pequeña: un catálogo de productos
con precios y stock, ventas con carrito que emiten una boleta o una factura
en PDF con número correlativo, reportes de ventas en hojas de cálculo (xlsx),
gráficos de ventas, usuarios con permisos por función y respaldos de la base
de datos. Todos los datos están en un archivo SQLite.

Cada usuario del sistema tiene su propia tienda en ~/Quentaro; la orden
quentaro prepara allí, en ~/Quentaro/programa, la copia del programa que
guarda el archivo de la clave maestra de recuperación.")
  # Loaded at run time rather than linked: fonts for the windows and documents, Qt's Spanish texts,
  # and the launcher that opens receipts and the maker's page.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-color-emoji, fonts-urw-base35, fonts-liberation2, fonts-dejavu-core, qt6-translations-l10n, xdg-utils")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackPorGenerador.cmake)
endif()

include(CPack)
