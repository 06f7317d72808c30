# Install rules and packages. The installed program is one folder: the executable with its shipped
# files beside it, which is where it looks for them and where it writes its key file and logos.
# Component "programa" is that folder (what ./scripts/run installs and the portable archive holds);
# component "escritorio" adds the Debian package's per-user launcher and menu entry.

install(TARGETS quentaro RUNTIME DESTINATION . COMPONENT programa)
install(FILES ${PROJECT_SOURCE_DIR}/resources/quentaro.png DESTINATION . COMPONENT programa)

if(WIN32)
  # Qt's libraries, plugins and translations beside the executable, the ZIP and the installer.
  include(${CMAKE_CURRENT_LIST_DIR}/Windows.cmake OPTIONAL)
else()
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/resources/linux/quentaro-lanzador
    DESTINATION lanzador RENAME quentaro COMPONENT escritorio)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/quentaro.desktop
    DESTINATION escritorio COMPONENT escritorio)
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
  # The Debian package: the program folder in /opt/quentaro, run through the launcher, which gives
  # every user a writable copy of it (see resources/linux/quentaro-lanzador).
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Loaded at run time rather than linked: fonts for the windows and documents, Qt's Spanish texts,
  # and the launcher that opens receipts and the maker's page.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-noto-color-emoji, fonts-urw-base35, fonts-liberation2, fonts-dejavu-core, qt6-translations-l10n, xdg-utils")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/resources/linux/postinst ${PROJECT_SOURCE_DIR}/resources/linux/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackPorGenerador.cmake)
endif()

include(CPack)
