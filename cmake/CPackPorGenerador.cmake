# Read by cpack once per generator: which parts go into which package.
if(CPACK_GENERATOR STREQUAL "DEB")
  # One package of the program folder, in /usr/lib/quentaro, and the desktop component, whose absolute
  # paths land in the package's own tree through DESTDIR.
  set(CPACK_INSTALL_PREFIX "/usr/lib/quentaro")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr/lib/quentaro")
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_COMPONENTS_ALL programa escritorio)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_COMPONENTS_ALL programa archivo)
endif()
