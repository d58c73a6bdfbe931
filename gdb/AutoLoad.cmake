# Installs the GDB extension where GDB loads it by itself for the installed
# library: <datadir>/gdb/auto-load/<absolute libdir>/<library's file name>-gdb.py,
# e.g. /usr/share/gdb/auto-load/usr/lib/x86_64-linux-gnu/libconnector.so.1.0.0-gdb.py.
# The path is worked out when installing, so that it follows the prefix that
# `cmake --install --prefix` is given (file(INSTALL) adds DESTDIR itself). Its
# install component, `debugger`, is part of a plain install.
install(CODE "
  set(_connector_libdir \"${CMAKE_INSTALL_LIBDIR}\")
  if(NOT IS_ABSOLUTE \"\${_connector_libdir}\")
    set(_connector_libdir \"\${CMAKE_INSTALL_PREFIX}/\${_connector_libdir}\")
  endif()
  set(_connector_datadir \"${CMAKE_INSTALL_DATADIR}\")
  if(NOT IS_ABSOLUTE \"\${_connector_datadir}\")
    set(_connector_datadir \"\${CMAKE_INSTALL_PREFIX}/\${_connector_datadir}\")
  endif()
  file(INSTALL DESTINATION \"\${_connector_datadir}/gdb/auto-load\${_connector_libdir}\"
       TYPE FILE RENAME \"$<TARGET_FILE_NAME:connector>-gdb.py\"
       FILES \"${CMAKE_CURRENT_LIST_DIR}/connector_gdb.py\")
" COMPONENT debugger)
