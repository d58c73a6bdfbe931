# With CONNECTOR_USE_PLATFORM_LIBS: the library is built against the
# controller's real time-service and interface libraries instead of the
# stand-ins of platform/, which are then neither built nor installed. Each of
# the two is reached through the same name as the stand-in
# (connector::timeservice, connector::vexa), so nothing else of the build
# changes. For each, the first of these that applies is taken:
#
#  1. a target named connector::timeservice (connector::vexa) that the parent
#     project already defines;
#  2. CONNECTOR_TIMESERVICE_TARGET (CONNECTOR_VEXA_TARGET): the name of a
#     target of the parent project, or of the package
#     CONNECTOR_TIMESERVICE_PACKAGE (CONNECTOR_VEXA_PACKAGE), which is looked
#     for with find_package when the target does not exist yet;
#  3. the library file CONNECTOR_TIMESERVICE_LIBRARY and the include directory
#     CONNECTOR_TIMESERVICE_INCLUDE_DIR (likewise CONNECTOR_VEXA_…), found on
#     the usual search paths (CMAKE_PREFIX_PATH, the sysroot) unless given.
#
# It also writes connectorPlatform.cmake, which the installed package includes
# so that a consumer's find_package(connector) finds the same libraries again:
# the same package and target, or a library file of the same name and the
# same header, looked for on the consumer's own search paths (which the
# consumer may override through the same cache variables). It holds no path
# of the machine that built the package.

set(CONNECTOR_PLATFORM_CONFIG
  "# The platform libraries this package was built against.\nunset(_connector_platform_missing)\n")

# connector_platform_lib(NAME HEADER): makes connector::NAME, and adds to
# CONNECTOR_PLATFORM_CONFIG the lines that make it again in a consumer.
function(connector_platform_lib name header)
  string(TOUPPER "${name}" upper)
  set(alias connector::${name})
  # A parent project may set these as plain variables; a cache entry made
  # beside one would hide it (policy CMP0126 is OLD under CMake 3.20).
  if(NOT DEFINED CONNECTOR_${upper}_TARGET)
    set(CONNECTOR_${upper}_TARGET "" CACHE STRING
        "A target of the parent project or of CONNECTOR_${upper}_PACKAGE: the platform's ${name} library")
  endif()
  if(NOT DEFINED CONNECTOR_${upper}_PACKAGE)
    set(CONNECTOR_${upper}_PACKAGE "" CACHE STRING
        "A package (find_package) that defines CONNECTOR_${upper}_TARGET")
  endif()
  set(config "${CONNECTOR_PLATFORM_CONFIG}")

  if(TARGET ${alias})
    message(STATUS "connector: ${name}: the parent project's target ${alias}")
    string(APPEND config
      "if(NOT TARGET ${alias})\n"
      "  set(_connector_platform_missing \"connector was built against the target ${alias} of its parent project; define it before find_package(connector)\")\n"
      "  return()\n"
      "endif()\n")
  elseif(CONNECTOR_${upper}_TARGET)
    set(target "${CONNECTOR_${upper}_TARGET}")
    set(package "${CONNECTOR_${upper}_PACKAGE}")
    if(NOT TARGET ${target} AND package)
      find_package(${package} REQUIRED)
    endif()
    if(NOT TARGET ${target})
      message(FATAL_ERROR "connector: CONNECTOR_${upper}_TARGET names '${target}', which is no target"
                          " (CONNECTOR_${upper}_PACKAGE: '${package}')")
    endif()
    message(STATUS "connector: ${name}: the target ${target}")
    add_library(${alias} INTERFACE IMPORTED)
    target_link_libraries(${alias} INTERFACE ${target})
    string(APPEND config "if(NOT TARGET ${alias})\n")
    if(package)
      string(APPEND config
        "  if(NOT TARGET ${target})\n"
        "    find_package(${package} QUIET)\n"
        "  endif()\n")
    endif()
    string(APPEND config
      "  if(NOT TARGET ${target})\n"
      "    set(_connector_platform_missing \"connector was built against the target ${target} (package: '${package}'), which does not exist here\")\n"
      "    return()\n"
      "  endif()\n"
      "  add_library(${alias} INTERFACE IMPORTED)\n"
      "  set_target_properties(${alias} PROPERTIES INTERFACE_LINK_LIBRARIES ${target})\n"
      "endif()\n")
  else()
    # The development link (libtimeservice.so) where there is one, else the
    # runtime file by the name the library records in its NEEDED entry
    # (libtimeservice.so.1): a device's root, or an SDK without the platform's
    # -dev package, holds only that one.
    find_library(CONNECTOR_${upper}_LIBRARY NAMES ${name} lib${name}.so.1
                 DOC "The platform's ${name} library file")
    find_path(CONNECTOR_${upper}_INCLUDE_DIR ${header}
              DOC "The directory that holds the platform's ${header}")
    if(NOT CONNECTOR_${upper}_LIBRARY OR NOT CONNECTOR_${upper}_INCLUDE_DIR)
      message(FATAL_ERROR
        "connector: CONNECTOR_USE_PLATFORM_LIBS is on, but the platform's ${name} library was not found."
        " Name a target (CONNECTOR_${upper}_TARGET, and CONNECTOR_${upper}_PACKAGE if a package defines it),"
        " or set CONNECTOR_${upper}_LIBRARY (the library file, now '${CONNECTOR_${upper}_LIBRARY}')"
        " and CONNECTOR_${upper}_INCLUDE_DIR (the directory holding ${header},"
        " now '${CONNECTOR_${upper}_INCLUDE_DIR}'), or put the folder that holds them on the search path:"
        " in a sysroot build (CMAKE_SYSROOT '${CMAKE_SYSROOT}') the sysroot and CMAKE_FIND_ROOT_PATH,"
        " where CMAKE_PREFIX_PATH is read below the sysroot; otherwise CMAKE_PREFIX_PATH.")
    endif()
    message(STATUS "connector: ${name}: ${CONNECTOR_${upper}_LIBRARY}, headers in ${CONNECTOR_${upper}_INCLUDE_DIR}")
    add_library(${alias} UNKNOWN IMPORTED)
    set_target_properties(${alias} PROPERTIES
      IMPORTED_LOCATION "${CONNECTOR_${upper}_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${CONNECTOR_${upper}_INCLUDE_DIR}")
    # The consumer looks for the library again on its own search paths (its
    # sysroot and CMAKE_FIND_ROOT_PATH, CMAKE_PREFIX_PATH, the system's
    # folders): by the file name found here, the development link's name and
    # the runtime name, whichever its root holds (a device's root holds only
    # the runtime file, libtimeservice.so.1). No path of this machine is
    # written down: the sysroot or the folder the library was found in here is
    # rarely where a consumer (a component's build in the device's SDK, the
    # device image itself) has it. The advice of the message fits the
    # consumer's build: in a sysroot build (or any that searches its roots
    # only) CMAKE_PREFIX_PATH is searched below the sysroot, so a folder
    # outside it goes on CMAKE_FIND_ROOT_PATH.
    get_filename_component(file_name "${CONNECTOR_${upper}_LIBRARY}" NAME)
    set(names ${file_name} ${name} lib${name}.so.1)
    list(REMOVE_DUPLICATES names)
    string(REPLACE ";" " " names "${names}")
    string(APPEND config
      "if(NOT TARGET ${alias})\n"
      "  find_library(CONNECTOR_${upper}_LIBRARY NAMES ${names} DOC \"The platform's ${name} library file\")\n"
      "  find_path(CONNECTOR_${upper}_INCLUDE_DIR ${header} DOC \"The directory that holds the platform's ${header}\")\n"
      "  if(NOT CONNECTOR_${upper}_LIBRARY OR NOT CONNECTOR_${upper}_INCLUDE_DIR)\n"
      "    if(CMAKE_SYSROOT OR CMAKE_FIND_ROOT_PATH_MODE_LIBRARY STREQUAL \"ONLY\")\n"
      "      set(_connector_platform_advice \"this build searches below its sysroot ('\${CMAKE_SYSROOT}') and CMAKE_FIND_ROOT_PATH only, CMAKE_PREFIX_PATH included: add the root that holds the library (the folder with its usr/lib or lib) to CMAKE_FIND_ROOT_PATH\")\n"
      "    else()\n"
      "      set(_connector_platform_advice \"add its prefix to CMAKE_PREFIX_PATH\")\n"
      "    endif()\n"
      "    set(_connector_platform_missing \"the platform's ${name} library (${names}) or its header ${header} is not on the search paths: \${_connector_platform_advice};"
      " or set CONNECTOR_${upper}_LIBRARY and CONNECTOR_${upper}_INCLUDE_DIR"
      " (now '\${CONNECTOR_${upper}_LIBRARY}' and '\${CONNECTOR_${upper}_INCLUDE_DIR}')\")\n"
      "    unset(_connector_platform_advice)\n"
      "    return()\n"
      "  endif()\n"
      "  add_library(${alias} UNKNOWN IMPORTED)\n"
      "  set_target_properties(${alias} PROPERTIES\n"
      "    IMPORTED_LOCATION \"\${CONNECTOR_${upper}_LIBRARY}\"\n"
      "    INTERFACE_INCLUDE_DIRECTORIES \"\${CONNECTOR_${upper}_INCLUDE_DIR}\")\n"
      "endif()\n")
  endif()
  set(CONNECTOR_PLATFORM_CONFIG "${config}" PARENT_SCOPE)
endfunction()

connector_platform_lib(timeservice timeservice/ITimeService.h)
connector_platform_lib(vexa vexa/Error.h)
