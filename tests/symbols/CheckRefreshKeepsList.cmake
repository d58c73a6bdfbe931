# Refreshing a list from the very library it describes must give the list
# back byte for byte, its leading comment (which architectures it is for)
# included: a refresh after a deliberate change then shows that change and
# nothing else. Runs CheckExportedSymbols.cmake with UPDATE=ON on a copy.
#
#   cmake -DLIBRARY=… -DEXPECTED=… -DNM=… -DREADELF=… -DCXXFILT=… -DWORK=DIR
#         -P CheckRefreshKeepsList.cmake
get_filename_component(name "${EXPECTED}" NAME)
set(copy "${WORK}/${name}")
file(MAKE_DIRECTORY "${WORK}")
configure_file("${EXPECTED}" "${copy}" COPYONLY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DLIBRARY=${LIBRARY} -DEXPECTED=${copy} -DNM=${NM} -DREADELF=${READELF}
          -DCXXFILT=${CXXFILT} -DUPDATE=ON -P ${CMAKE_CURRENT_LIST_DIR}/CheckExportedSymbols.cmake
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "refreshing a copy of ${EXPECTED} failed")
endif()
file(READ "${EXPECTED}" committed)
file(READ "${copy}" refreshed)
if(NOT committed STREQUAL refreshed)
  message(FATAL_ERROR "refreshing ${EXPECTED} from ${LIBRARY} changes it: compare with ${copy}")
endif()
