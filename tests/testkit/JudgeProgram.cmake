# Runs one test program and judges it by its exit status and by its output,
# both: CTest's PASS_REGULAR_EXPRESSION alone ignores the exit status, so a
# main() that always returns 0 would pass. Written by
# connector_add_program_test() (tests/testkit/CMakeLists.txt) as a file of
# settings, read here:
#
#   EMULATOR        the cross build's emulator (a list), or empty
#   PROGRAM, ARGS   the program and its arguments
#   STATUS          the exit status it must end with (a number)
#   OUTPUT_HAS      regular expressions the output (stdout and stderr) must match
#   OUTPUT_LACKS    regular expressions it must not match
#   OUTPUT_TIMES    pairs "REGEX" "N": REGEX must match exactly N times
#
#   cmake -DSETTINGS=<file> -P JudgeProgram.cmake
if(NOT SETTINGS OR NOT EXISTS "${SETTINGS}")
  message(FATAL_ERROR "JudgeProgram.cmake: no settings file '${SETTINGS}'")
endif()
include("${SETTINGS}")

execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${ARGS}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output
                TIMEOUT 50)
message("${output}")
set(wrong "")
if(NOT "${status}" STREQUAL "${STATUS}")
  string(APPEND wrong "\n  the exit status is '${status}', not ${STATUS}")
endif()
foreach(regex IN LISTS OUTPUT_HAS)
  if(NOT output MATCHES "${regex}")
    string(APPEND wrong "\n  the output does not match '${regex}'")
  endif()
endforeach()
foreach(regex IN LISTS OUTPUT_LACKS)
  if(output MATCHES "${regex}")
    string(APPEND wrong "\n  the output matches '${regex}'")
  endif()
endforeach()
list(LENGTH OUTPUT_TIMES pairs)
if(pairs GREATER 0)
  math(EXPR last "${pairs} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET OUTPUT_TIMES ${i} regex)
    list(GET OUTPUT_TIMES ${j} times)
    string(REGEX MATCHALL "${regex}" matches "${output}")
    list(LENGTH matches got)
    if(NOT got EQUAL times)
      string(APPEND wrong "\n  '${regex}' matches ${got} times, not ${times}")
    endif()
  endforeach()
endif()
if(wrong)
  message(FATAL_ERROR "${PROGRAM} ${ARGS}:${wrong}")
endif()
