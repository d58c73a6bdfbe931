include(CMakePackageConfigHelpers)

set(CONNECTOR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/connector)

# The installed libconnector.so finds the two platform libraries installed
# beside it, wherever the prefix is: a program linked only against the
# connector (the linker drops the others when it needs none of their symbols)
# still loads without LD_LIBRARY_PATH. A system install (the Debian packages)
# turns this off: there all three are in the loader's own directory, where a
# RUNPATH is of no use and Debian discourages one. Built against the
# platform's libraries, nothing is installed beside it to be found that way:
# the device's loader path has them, so the default is off.
if(CONNECTOR_USE_PLATFORM_LIBS)
  set(connector_rpath_default OFF)
else()
  set(connector_rpath_default ON)
endif()
# The settings engine's RUNPATH (cmake/InstallSettings.cmake) follows this
# option where it is given; taken before option() caches it.
if(DEFINED CACHE{CONNECTOR_INSTALL_RPATH})
  set(connector_settings_rpath_default ${CONNECTOR_INSTALL_RPATH})
else()
  set(connector_settings_rpath_default ON)
endif()
option(CONNECTOR_INSTALL_RPATH "Give the installed libconnector.so the RUNPATH \$ORIGIN" ${connector_rpath_default})
if(CONNECTOR_INSTALL_RPATH)
  set_target_properties(connector PROPERTIES INSTALL_RPATH "\$ORIGIN")
endif()
# The stand-ins are installed only when they are what the library was built
# against; with CONNECTOR_USE_PLATFORM_LIBS the device's own libraries stay
# untouched, and connectorPlatform.cmake finds them for a consumer.
set(connector_install_targets connector)
set(connector_install_headers ${PROJECT_SOURCE_DIR}/include/connector)
if(NOT CONNECTOR_USE_PLATFORM_LIBS)
  list(APPEND connector_install_targets connector_timeservice connector_vexa)
  list(APPEND connector_install_headers ${PROJECT_SOURCE_DIR}/platform/timeservice/include/timeservice
                                        ${PROJECT_SOURCE_DIR}/platform/vexa/include/vexa)
endif()
install(TARGETS ${connector_install_targets} EXPORT connectorTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# A stripped libconnector.so (and libconnector-settings.so,
# cmake/InstallSettings.cmake), with its debug information in a file of its
# own under lib/debug/.build-id/ (cmake/SplitDebug.cmake). Off for the build
# type None, which distributions' package builds use: their own tools strip
# and split (dh_strip into a -dbgsym package), and would find nothing left.
if(CMAKE_BUILD_TYPE STREQUAL "None")
  set(connector_split_default OFF)
else()
  set(connector_split_default ON)
endif()
option(CONNECTOR_SPLIT_DEBUG "Install the shared libraries stripped, their debug information in lib/debug/.build-id/" ${connector_split_default})
if(CONNECTOR_SPLIT_DEBUG)
  foreach(tool OBJCOPY STRIP READELF)
    if(NOT CMAKE_${tool})
      message(FATAL_ERROR "CONNECTOR_SPLIT_DEBUG needs ${tool} (CMAKE_${tool}); set it, or CONNECTOR_SPLIT_DEBUG=OFF")
    endif()
  endforeach()
endif()
# connector_install_split_debug(TARGET [COMPONENT]): with CONNECTOR_SPLIT_DEBUG,
# the installed library of TARGET is stripped after its install rule (so call
# this after install(TARGETS TARGET …)), in the same install component, and
# its debug file written under <prefix>/lib/debug (below DESTDIR, when set).
function(connector_install_split_debug target)
  if(NOT CONNECTOR_SPLIT_DEBUG)
    return()
  endif()
  set(component "")
  if(ARGC GREATER 1)
    set(component COMPONENT ${ARGV1})
  endif()
  # The debug file is named by the build-id, so there must be one whatever
  # the toolchain's default.
  target_link_options(${target} PRIVATE LINKER:--build-id)
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
    -DBUILT=$<TARGET_FILE:${target}>
    \"-DINSTALLED=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${target}>\"
    \"-DDEBUG_ROOT=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug\"
    \"-DOBJCOPY=${CMAKE_OBJCOPY}\" \"-DSTRIP=${CMAKE_STRIP}\" \"-DREADELF=${CMAKE_READELF}\"
    -P \"${PROJECT_SOURCE_DIR}/cmake/SplitDebug.cmake\"
    RESULT_VARIABLE connector_split_result)
  if(NOT connector_split_result EQUAL 0)
    message(FATAL_ERROR \"splitting the debug information of $<TARGET_FILE_NAME:${target}> failed\")
  endif()" ${component})
endfunction()
connector_install_split_debug(connector)
# The settings engine's headers are installed with its own component
# (cmake/InstallSettings.cmake), the test kit's with the kit's.
install(DIRECTORY ${connector_install_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        PATTERN testkit EXCLUDE PATTERN settings EXCLUDE)
install(EXPORT connectorTargets NAMESPACE connector:: DESTINATION ${CONNECTOR_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/connectorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/connectorConfig.cmake INSTALL_DESTINATION ${CONNECTOR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/connectorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
file(WRITE ${PROJECT_BINARY_DIR}/connectorPlatform.cmake "${CONNECTOR_PLATFORM_CONFIG}")
install(FILES ${PROJECT_BINARY_DIR}/connectorConfig.cmake ${PROJECT_BINARY_DIR}/connectorConfigVersion.cmake
              ${PROJECT_BINARY_DIR}/connectorPlatform.cmake
  DESTINATION ${CONNECTOR_CMAKE_DIR})

# The .pc files: installed into a prefix of its own (`cmake --install
# --prefix DIR`), a file names its prefix relative to its own place, so that
# it stays right for whatever prefix is given and wherever the tree is moved.
# Staged for another root (DESTDIR set: `DESTDIR=stage cmake --install …
# --prefix /usr`), it names the prefix it has in that root (prefix=/usr), as
# the root's own .pc files do: pkg-config then prepends the root named by
# PKG_CONFIG_SYSROOT_DIR to every -I and -L, which pkg-config of
# freedesktop.org does even to a path that already lies in the root.
file(RELATIVE_PATH CONNECTOR_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
set(CONNECTOR_PC_TO_PREFIX "\${pcfiledir}/${CONNECTOR_PC_TO_PREFIX}")
# connector_install_pc(NAME [COMPONENT]): installs NAME.pc from the build
# tree's, its prefix line chosen when installing.
function(connector_install_pc name)
  set(component "")
  if(ARGC GREATER 1)
    set(component COMPONENT ${ARGV1})
  endif()
  install(CODE "
    set(_connector_pc \"${PROJECT_BINARY_DIR}/${name}.pc\")
    if(NOT \"\$ENV{DESTDIR}\" STREQUAL \"\")
      file(READ \"\${_connector_pc}\" _connector_pc_text)
      string(REGEX REPLACE \"(^|\\n)prefix=[^\\n]*\" \"\\\\1prefix=\${CMAKE_INSTALL_PREFIX}\" _connector_pc_text \"\${_connector_pc_text}\")
      set(_connector_pc \"${PROJECT_BINARY_DIR}/staged/${name}.pc\")
      file(WRITE \"\${_connector_pc}\" \"\${_connector_pc_text}\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\" TYPE FILE
         FILES \"\${_connector_pc}\")
  " ${component})
endfunction()
configure_file(${CMAKE_CURRENT_LIST_DIR}/connector.pc.in ${PROJECT_BINARY_DIR}/connector.pc @ONLY)
connector_install_pc(connector)

# The test kit, in an install component of its own (`testkit`), so that it can
# be packaged apart from the library: its headers, libconnector-testkit.a, an
# export set of its own (connectorTestkitTargets.cmake, read by the package
# configuration only when the `testkit` component is asked for, since it
# needs GoogleTest and gMock) and connector-testkit.pc.
if(TARGET connector_testkit AND CONNECTOR_TESTKIT)
  install(TARGETS connector_testkit connector_testkit_main EXPORT connectorTestkitTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT testkit
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/connector/testkit
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/connector COMPONENT testkit)
  install(EXPORT connectorTestkitTargets NAMESPACE connector:: DESTINATION ${CONNECTOR_CMAKE_DIR}
          COMPONENT testkit)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/connector-testkit.pc.in
                 ${PROJECT_BINARY_DIR}/connector-testkit.pc @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/connector-testkit-main.pc.in
                 ${PROJECT_BINARY_DIR}/connector-testkit-main.pc @ONLY)
  connector_install_pc(connector-testkit testkit)
  connector_install_pc(connector-testkit-main testkit)
endif()

# The settings engine, libconnector-settings.so, in an install component of
# its own (`settings`).
include(${CMAKE_CURRENT_LIST_DIR}/InstallSettings.cmake)
