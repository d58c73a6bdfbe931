# Run by `cmake --install` after libconnector.so is installed: the installed
# copy becomes a stripped one (no debug information, no static symbol table;
# the dynamic symbols stay), and the debug information goes into a file of its
# own, named by the library's build-id as debuggers look for it:
#
#   <prefix>/lib/debug/.build-id/<first two hex digits>/<the rest>.debug
#
# gdb finds it through its debug-file-directory (/usr/lib/debug for a /usr
# install; `set debug-file-directory <prefix>/lib/debug` otherwise), as do
# eu-unstrip, perf and systemd-coredump. The debug file is made from the
# build tree's library, so that installing twice gives the same file; the
# installed copy is stripped where it is, after the install has set its run
# path.
#
#   cmake -DBUILT=… -DINSTALLED=… -DDEBUG_ROOT=… -DOBJCOPY=… -DSTRIP=… -DREADELF=… -P SplitDebug.cmake
foreach(var BUILT INSTALLED DEBUG_ROOT OBJCOPY STRIP READELF)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}): ${error}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

run(${READELF} -n ${BUILT})
if(NOT output MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${BUILT} has no build-id note: it must be linked with --build-id")
endif()
set(debug_file "${DEBUG_ROOT}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
# Written also for a build without debug information: the file then keeps the
# static symbol table, which the stripped copy loses and which a debugger
# needs to name the library's hidden symbols (the registry's slots).
get_filename_component(debug_dir "${debug_file}" DIRECTORY)
file(MAKE_DIRECTORY "${debug_dir}")
message(STATUS "Installing: ${debug_file}")
run(${OBJCOPY} --only-keep-debug --compress-debug-sections ${BUILT} ${debug_file})
file(CHMOD "${debug_file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
message(STATUS "Stripping: ${INSTALLED}")
run(${STRIP} --strip-debug --strip-unneeded ${INSTALLED})
