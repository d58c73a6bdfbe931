# Compares the dynamic symbols that LIBRARY defines with the committed list
# EXPECTED (demangled names, one a line; '#' starts a comment), and
# fails on any difference, printing it. Also fails if the library holds a
# unique symbol (it could then never be unloaded), and, with
# LED_TABLE_COPIES=N (libconnector.so: 1), if it does not hold exactly N
# copies of the LED-state name table.
#
#   cmake -DLIBRARY=… -DEXPECTED=… -DNM=nm -DREADELF=readelf -DCXXFILT=c++filt
#         [-DLED_TABLE_COPIES=N] [-DUPDATE=ON] -P CheckExportedSymbols.cmake
#
# With UPDATE=ON the list is rewritten from the library instead.
foreach(var LIBRARY EXPECTED NM READELF CXXFILT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run out)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}): ${error}")
  endif()
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" output "${output}")
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# Names only, each once: the symbol types, the addresses and which variants of
# a constructor or destructor are emitted (complete, base, deleting) differ
# between compilers and build types; the names may not. Each name keeps its
# version ("…@@CONNECTOR_1"), and the version node is a symbol of its own
# ("CONNECTOR_1"), so a symbol outside the node, or a node renamed, is a
# difference too.
# GNU nm shows the versions when asked (--with-symbol-versions, its default
# from binutils 2.37); llvm-nm always does, but its -C leaves a name with a
# version mangled. So the names are demangled by CXXFILT, which keeps the
# version after the name; llvm-nm's "CONNECTOR_1@@CONNECTOR_1" for the node
# becomes GNU nm's "CONNECTOR_1".
execute_process(COMMAND ${NM} --help OUTPUT_VARIABLE nm_help ERROR_VARIABLE nm_help)
set(version_flag "")
if(nm_help MATCHES "--with-symbol-versions")
  set(version_flag --with-symbol-versions)
endif()
execute_process(COMMAND ${NM} -D --defined-only ${version_flag} ${LIBRARY}
                COMMAND ${CXXFILT}
                OUTPUT_VARIABLE output ERROR_VARIABLE error RESULTS_VARIABLE results)
if(NOT results MATCHES "^0;0$")
  message(FATAL_ERROR "${NM} -D --defined-only ${version_flag} ${LIBRARY} | ${CXXFILT} failed (${results}): ${error}")
endif()
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" dynamic_lines "${output}")
set(actual "")
foreach(line IN LISTS dynamic_lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "^([^@]+)@@([^@]+)$" AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
      set(name "${CMAKE_MATCH_1}")
    endif()
    list(APPEND actual "${name}")
  endif()
endforeach()
list(REMOVE_DUPLICATES actual)
list(SORT actual)

get_filename_component(library_name "${LIBRARY}" NAME_WE)
set(library_name "${library_name}.so")
if(UPDATE)
  string(REPLACE ";" "\n" text "${actual}")
  # A list keeps its own leading comment (which architectures it is for);
  # a new one gets the general one.
  set(header
      "# The dynamic symbols that ${library_name} defines, demangled and sorted,\n"
      "# each with its version node (@@ marks the default version), and the node.\n")
  string(CONCAT header ${header})
  if(EXISTS ${EXPECTED})
    file(STRINGS ${EXPECTED} old_lines)
    set(kept "")
    foreach(line IN LISTS old_lines)
      if(NOT line MATCHES "^#")
        break()
      endif()
      string(APPEND kept "${line}\n")
    endforeach()
    if(NOT kept STREQUAL "")
      set(header "${kept}")
    endif()
  endif()
  file(WRITE ${EXPECTED} "${header}${text}\n")
  list(LENGTH actual count)
  message(STATUS "wrote ${count} symbols to ${EXPECTED}")
  return()
endif()

file(STRINGS ${EXPECTED} expected_lines)
set(expected "")
foreach(line IN LISTS expected_lines)
  if(NOT line STREQUAL "" AND NOT line MATCHES "^#")
    list(APPEND expected "${line}")
  endif()
endforeach()
list(REMOVE_DUPLICATES expected)
list(SORT expected)

set(failures "")
if(NOT actual STREQUAL expected)
  set(leaked ${actual})
  set(missing ${expected})
  if(expected)
    list(REMOVE_ITEM leaked ${expected})
  endif()
  if(actual)
    list(REMOVE_ITEM missing ${actual})
  endif()
  string(APPEND failures "the exported symbols differ from ${EXPECTED}\n")
  foreach(name IN LISTS leaked)
    string(APPEND failures "  + ${name}\n")
  endforeach()
  foreach(name IN LISTS missing)
    string(APPEND failures "  - ${name}\n")
  endforeach()
endif()

# Every symbol table, dynamic and static.
run(all_symbols ${READELF} -W -s ${LIBRARY})
foreach(line IN LISTS all_symbols)
  if(line MATCHES "^ *[0-9]+: [0-9a-fA-F]+ +[0-9]+ [A-Z_]+ +UNIQUE ")
    string(APPEND failures "unique symbol: ${line}\n")
  endif()
endforeach()

# The name table is a local object of the unit that orders the library's
# statics; a second unit that included its header would add a second copy.
set(table_verdict "")
if(DEFINED LED_TABLE_COPIES)
  run(static_lines ${NM} -C ${LIBRARY})
  set(copies 0)
  foreach(line IN LISTS static_lines)
    if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) quenz::soltra::tavi::pelkLedStateNames$")
      math(EXPR copies "${copies} + 1")
      if(NOT CMAKE_MATCH_1 MATCHES "^[bdr]$")
        string(APPEND failures "the LED-state name table is not a local data object: ${line}\n")
      endif()
    endif()
  endforeach()
  if(NOT copies EQUAL LED_TABLE_COPIES)
    string(APPEND failures "${copies} copies of the LED-state name table instead of ${LED_TABLE_COPIES}\n")
  endif()
  set(table_verdict "; ${LED_TABLE_COPIES} LED-state name table(s)")
endif()

if(failures)
  message(FATAL_ERROR "${library_name}: ${failures}")
endif()
list(LENGTH actual count)
message(STATUS "${library_name}: ${count} exported symbols as listed in ${EXPECTED}; no unique symbol${table_verdict}")
