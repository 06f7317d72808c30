# Windows rules: the icon compiled into the executable, everything the program loads laid out beside
# it (the way windeployqt lays it out), and the ZIP and per-user installer packages.
#
# Two routes fill the folder:
#  - on a Windows machine with Qt's windeployqt (MSVC), the install runs windeployqt on the
#    installed executable;
#  - cross-building with MinGW (scripts/windows-build), or wherever windeployqt is missing, the
#    install rules copy Qt's plugins and translations themselves.
# Either way the other DLLs the executable and its plugins load (SQLite, libzip, libxlsxwriter,
# zlib, the compiler's runtime) are found by walking their imports.

# --- the icon inside quentaro.exe (Explorer, taskbar, shortcuts) ------------------------------------
target_sources(quentaro PRIVATE ${PROJECT_SOURCE_DIR}/resources/quentaro.rc)
# Source properties belong to a directory: these must reach the one that builds quentaro.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/resources/quentaro.rc TARGET_DIRECTORY quentaro APPEND PROPERTY COMPILE_DEFINITIONS
  QUENTARO_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} QUENTARO_VERSION_MINOR=${PROJECT_VERSION_MINOR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/quentaro.ico DESTINATION . COMPONENT programa)

# --- the licence and the third-party notices --------------------------------------------------------
# Beside quentaro.exe in the ZIP and the installed folder, with Windows line ends, and the licence on
# the installer's licence page (NSIS and WiX want a .txt file there).
set(_dir_licencia "${CMAKE_BINARY_DIR}/licencia")
foreach(_texto IN ITEMS "COPYING|COPYING.txt" "THIRD_PARTY_NOTICES.txt|THIRD_PARTY_NOTICES.txt")
  string(REPLACE "|" ";" _texto "${_texto}")
  list(GET _texto 0 _origen)
  list(GET _texto 1 _destino)
  file(READ "${PROJECT_SOURCE_DIR}/${_origen}" _contenido)
  string(REPLACE "\r\n" "\n" _contenido "${_contenido}")
  string(REPLACE "\n" "\r\n" _contenido "${_contenido}")
  file(WRITE "${_dir_licencia}/${_destino}" "${_contenido}")
  install(FILES "${_dir_licencia}/${_destino}" DESTINATION . COMPONENT programa)
endforeach()
set(CPACK_RESOURCE_FILE_LICENSE "${_dir_licencia}/COPYING.txt")

# --- SQLite by its bare name ----------------------------------------------------------------------
# The data library links "sqlite3" by name; on Windows its folder is on no linker path by itself.
find_package(SQLite3 QUIET)
if(SQLite3_FOUND)
  get_filename_component(_dir_sqlite "${SQLite3_LIBRARY}" DIRECTORY)
  target_link_directories(quentaro_datos PUBLIC "${_dir_sqlite}")
endif()

# --- Qt beside the executable -----------------------------------------------------------------------
set(_qt_bin "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
set(_qt_traducciones "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}")
find_program(QUENTARO_WINDEPLOYQT windeployqt HINTS "${_qt_bin}" NO_CMAKE_FIND_ROOT_PATH)
if(CMAKE_CROSSCOMPILING OR NOT QUENTARO_WINDEPLOYQT)
  set(_windeployqt_por_defecto OFF)
else()
  set(_windeployqt_por_defecto ON)
endif()
option(QUENTARO_USE_WINDEPLOYQT "Lay out Qt beside the installed program with windeployqt"
  ${_windeployqt_por_defecto})

# Plugins the program loads: the platform, the native style, image formats (the logos, the icon).
# (Qt 6 prints on Windows from Qt6PrintSupport.dll itself: no printer plugin.)
set(QUENTARO_QT_PLUGINS
  Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin
  Qt6::QGifPlugin Qt6::QICOPlugin Qt6::QJpegPlugin Qt6::QSvgPlugin Qt6::QSvgIconPlugin)
set(_plugins_presentes)
foreach(_plugin IN LISTS QUENTARO_QT_PLUGINS)
  if(TARGET ${_plugin})
    list(APPEND _plugins_presentes ${_plugin})
  endif()
endforeach()

if(QUENTARO_USE_WINDEPLOYQT)
  # windeployqt merges the Spanish catalogues of the modules it deploys into translations/qt_es.qm.
  # The compiler's runtime comes from InstallRequiredSystemLibraries below, OpenGL is not needed.
  install(CODE "
    execute_process(
      COMMAND \"${QUENTARO_WINDEPLOYQT}\" --no-compiler-runtime --no-opengl-sw
              --no-system-d3d-compiler --translations es
              --dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\"
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:quentaro>\"
      COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT programa)
else()
  foreach(_plugin IN LISTS _plugins_presentes)
    get_target_property(_tipo ${_plugin} QT_PLUGIN_TYPE)
    install(FILES $<TARGET_FILE:${_plugin}> DESTINATION ${_tipo} COMPONENT programa)
  endforeach()
  # The merged catalogue windeployqt would write: the program uses only qtbase's texts, so that
  # catalogue is qtbase's own.
  if(EXISTS "${_qt_traducciones}/qtbase_es.qm")
    install(FILES "${_qt_traducciones}/qtbase_es.qm" DESTINATION translations RENAME qt_es.qm
      COMPONENT programa)
  else()
    message(WARNING "No ${_qt_traducciones}/qtbase_es.qm: the package will carry no Qt texts in Spanish")
  endif()
endif()

if(MSVC)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_COMPONENT programa)
  include(InstallRequiredSystemLibraries)
endif()

# --- the other DLLs, found by walking the imports of the executable and the plugins ----------------
set(_carpetas_dll "${_qt_bin}")
foreach(_p IN LISTS CMAKE_PREFIX_PATH CMAKE_FIND_ROOT_PATH)
  list(APPEND _carpetas_dll "${_p}/bin")
endforeach()
foreach(_p IN ITEMS "${XLSXWRITER_PREFIX}" "${LIBZIP_PREFIX}")
  if(_p)
    list(APPEND _carpetas_dll "${_p}/bin")
  endif()
endforeach()
if(DEFINED VCPKG_INSTALLED_DIR AND DEFINED VCPKG_TARGET_TRIPLET)
  list(APPEND _carpetas_dll "${VCPKG_INSTALLED_DIR}/${VCPKG_TARGET_TRIPLET}/bin")
endif()
set(_herramienta_dependencias)
if(MINGW)
  # The compiler's runtime DLLs live among its libraries (cross) or beside it (native MinGW).
  get_filename_component(_dir_compilador "${CMAKE_CXX_COMPILER}" DIRECTORY)
  list(APPEND _carpetas_dll "${_dir_compilador}")
  foreach(_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
      OUTPUT_VARIABLE _ruta OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${_ruta}" AND EXISTS "${_ruta}")
      get_filename_component(_ruta "${_ruta}" DIRECTORY)
      list(APPEND _carpetas_dll "${_ruta}")
    endif()
  endforeach()
  # objdump for the target reads the imports; the compiler's name gives its prefix.
  get_filename_component(_nombre_compilador "${CMAKE_CXX_COMPILER}" NAME)
  string(REGEX REPLACE "g\\+\\+.*$" "" _prefijo "${_nombre_compilador}")
  find_program(QUENTARO_OBJDUMP NAMES ${_prefijo}objdump objdump HINTS "${_dir_compilador}")
  set(_herramienta_dependencias "
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${QUENTARO_OBJDUMP}\")")
endif()
list(REMOVE_DUPLICATES _carpetas_dll)
# MinGW's runtime DLLs come with their debugging symbols (libstdc++ alone is over 20 MB).
set(_quitar_simbolos)
if(MINGW AND CMAKE_STRIP)
  set(_quitar_simbolos "
  foreach(_dll IN LISTS _resueltas)
    get_filename_component(_nombre \"\${_dll}\" NAME)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${_nombre}\")
  endforeach()")
endif()
set(_carpetas_dll_citadas)
foreach(_c IN LISTS _carpetas_dll)
  string(APPEND _carpetas_dll_citadas " \"${_c}\"")
endforeach()

set(_modulos)
foreach(_plugin IN LISTS _plugins_presentes)
  string(APPEND _modulos " \"$<TARGET_FILE:${_plugin}>\"")
endforeach()

# CMake looks Windows DLL names up in lower case. On a build machine whose file names are case
# sensitive (cross-building), Qt6Core.dll would not be found as qt6core.dll: a folder of lower-case
# links to every DLL is searched first, and what is found there is installed under its own name.
set(_minusculas)
set(_nombres_originales)
if(NOT CMAKE_HOST_WIN32)
  set(_dir_minusculas "${CMAKE_BINARY_DIR}/dll-minusculas")
  set(_minusculas "
  file(REMOVE_RECURSE \"${_dir_minusculas}\")
  file(MAKE_DIRECTORY \"${_dir_minusculas}\")
  foreach(_c IN ITEMS ${_carpetas_dll_citadas})
    file(GLOB _dlls \"\${_c}/*.dll\" \"\${_c}/*.DLL\")
    foreach(_d IN LISTS _dlls)
      get_filename_component(_n \"\${_d}\" NAME)
      string(TOLOWER \"\${_n}\" _n)
      if(NOT EXISTS \"${_dir_minusculas}/\${_n}\")
        file(CREATE_LINK \"\${_d}\" \"${_dir_minusculas}/\${_n}\" SYMBOLIC)
      endif()
    endforeach()
  endforeach()")
  set(_nombres_originales "
  set(_originales)
  foreach(_dll IN LISTS _resueltas)
    file(REAL_PATH \"\${_dll}\" _real)
    list(APPEND _originales \"\${_real}\")
  endforeach()
  set(_resueltas \${_originales})")
  set(_carpetas_dll_citadas "\"${_dir_minusculas}\"${_carpetas_dll_citadas}")
endif()

install(CODE "
  ${_herramienta_dependencias}
  ${_minusculas}
  file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES \"$<TARGET_FILE:quentaro>\"
    MODULES ${_modulos}
    DIRECTORIES ${_carpetas_dll_citadas}
    RESOLVED_DEPENDENCIES_VAR _resueltas
    UNRESOLVED_DEPENDENCIES_VAR _sin_resolver
    PRE_EXCLUDE_REGEXES \"^[Aa][Pp][Ii]-[Mm][Ss]-.*\" \"^[Ee][Xx][Tt]-[Mm][Ss]-.*\"
    POST_EXCLUDE_REGEXES \".*[Ww][Ii][Nn][Dd][Oo][Ww][Ss].[Ss][Yy][Ss][Tt][Ee][Mm]32.*\"
      \".*[Ww][Ii][Nn][Dd][Oo][Ww][Ss].[Ss][Yy][Ss][Ww][Oo][Ww]64.*\")
  ${_nombres_originales}
  file(INSTALL \${_resueltas} DESTINATION \"\${CMAKE_INSTALL_PREFIX}\" FOLLOW_SYMLINK_CHAIN)
  ${_quitar_simbolos}
  # What stays unresolved is Windows' own (KERNEL32.dll, USER32.dll...), found on the target.
  list(LENGTH _sin_resolver _n)
  message(STATUS \"DLLs left to Windows itself: \${_n}\")"
  COMPONENT programa)

# --- packages -----------------------------------------------------------------------------------------
# The program writes its key file and logos in its own folder, so the installer installs for the
# current user only, under %LOCALAPPDATA%\Programs, where that folder is the user's to write.
# CPack's NSIS script asks for administrator rights and registers the program machine-wide; a
# per-user copy of CMake's own script is derived from it here.
find_program(QUENTARO_MAKENSIS makensis)
set(CPACK_GENERATOR ZIP)
if(QUENTARO_MAKENSIS)
  list(APPEND CPACK_GENERATOR NSIS)
endif()
set(_plantilla_nsis "${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in")
if(EXISTS "${_plantilla_nsis}")
  file(READ "${_plantilla_nsis}" _nsis)
  set(_nsis_original "${_nsis}")
  string(REPLACE "RequestExecutionLevel admin" "RequestExecutionLevel user" _nsis "${_nsis}")
  string(REPLACE "SetShellVarContext all" "SetShellVarContext current" _nsis "${_nsis}")
  string(REPLACE "HKLM \"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
    "HKCU \"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" _nsis "${_nsis}")
  if(_nsis STREQUAL _nsis_original OR _nsis MATCHES "RequestExecutionLevel admin")
    message(WARNING "CMake's NSIS script has changed shape; the installer may ask for administrator rights")
  endif()
  file(WRITE "${CMAKE_BINARY_DIR}/cpack-nsis/NSIS.template.in" "${_nsis}")
  list(PREPEND CPACK_MODULE_PATH "${CMAKE_BINARY_DIR}/cpack-nsis")
endif()
set(CPACK_NSIS_INSTALL_ROOT "$LOCALAPPDATA\\\\Programs")
set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/resources/quentaro.ico")
set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/resources/quentaro.ico")
set(CPACK_NSIS_INSTALLED_ICON_NAME "quentaro.exe")
set(CPACK_NSIS_DISPLAY_NAME "Quentaro")
set(CPACK_NSIS_PACKAGE_NAME "Quentaro")
set(CPACK_NSIS_MODIFY_PATH OFF)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_PACKAGE_EXECUTABLES "quentaro" "Quentaro")
# WiX, where chosen instead (cpack -G WIX, CMake 3.29 or newer for the scope), also per user.
set(CPACK_WIX_INSTALL_SCOPE perUser)
set(CPACK_WIX_PRODUCT_ICON "${PROJECT_SOURCE_DIR}/resources/quentaro.ico")
