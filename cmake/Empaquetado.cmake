# Install rules and packages. The installed program is one folder: the executable with its shipped
# files beside it, which is where it looks for them and where it writes its key file and logos.
include(GNUInstallDirs)

install(TARGETS quentaro RUNTIME DESTINATION . COMPONENT programa)
install(FILES ${PROJECT_SOURCE_DIR}/resources/quentaro.png DESTINATION . COMPONENT programa)

if(WIN32)
  # Qt's libraries, plugins and translations beside the executable, the ZIP and the installer.
  include(${CMAKE_CURRENT_LIST_DIR}/Windows.cmake OPTIONAL)
endif()

set(CPACK_PACKAGE_NAME "quentaro")
set(CPACK_PACKAGE_VENDOR "Quentaro")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Punto de venta para una tienda pequeña")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Quentaro")
set(CPACK_PACKAGE_FILE_NAME "quentaro-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")

include(CPack)
