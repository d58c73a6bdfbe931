# The install rules of the settings engine, libconnector-settings.so
# (connector::settings), included by cmake/Install.cmake. Everything of it is
# in an install component of its own, `settings`, so that it is packaged apart
# from the library (libconnector-settings1, libconnector-settings-dev):
#
#   - lib/libconnector-settings.so.1 (SONAME) and its links, stripped, its
#     debug information under lib/debug/.build-id/ as libconnector.so's;
#   - its headers, include/connector/settings/;
#   - an export set of its own, lib/cmake/connector/connectorSettingsTargets.cmake,
#     which the package configuration reads only when the component `settings`
#     (or the test kit, which is built on the engine) is asked for;
#   - connector-settings.pc (Requires: connector).
#
# It links libconnector.so, whose targets (connectorTargets.cmake) the package
# configuration reads first in any case.

# libconnector-settings.so needs libconnector.so, which is always installed
# beside it, whether or not the platform's libraries are: the RUNPATH $ORIGIN
# finds it there. A program's own RUNPATH does not serve the libraries it
# loads, and a program that calls nothing of libconnector.so itself does not
# name it (the linker drops it), so without this such a program would not
# start. Off where CONNECTOR_INSTALL_RPATH is given OFF (a system install,
# the Debian packages: both are in the loader's own directory), or with
# CONNECTOR_SETTINGS_INSTALL_RPATH=OFF.
option(CONNECTOR_SETTINGS_INSTALL_RPATH "Give the installed libconnector-settings.so the RUNPATH \$ORIGIN"
       ${connector_settings_rpath_default})
if(CONNECTOR_SETTINGS_INSTALL_RPATH)
  set_target_properties(connector_settings PROPERTIES INSTALL_RPATH "\$ORIGIN")
endif()
install(TARGETS connector_settings EXPORT connectorSettingsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT settings
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT settings
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT settings)
connector_install_split_debug(connector_settings settings)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/connector/settings
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/connector COMPONENT settings)
install(EXPORT connectorSettingsTargets NAMESPACE connector:: DESTINATION ${CONNECTOR_CMAKE_DIR}
        COMPONENT settings)
configure_file(${CMAKE_CURRENT_LIST_DIR}/connector-settings.pc.in
               ${PROJECT_BINARY_DIR}/connector-settings.pc @ONLY)
connector_install_pc(connector-settings settings)
