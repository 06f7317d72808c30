# Read by cpack once per generator: which parts go into which package.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/opt/quentaro")
  set(CPACK_COMPONENTS_ALL programa escritorio)
  set(CPACK_DEB_COMPONENT_INSTALL OFF)
else()
  set(CPACK_COMPONENTS_ALL programa)
endif()
