# The test kit's two archives, built from its sources: by this project
# (testkit/CMakeLists.txt), and, installed beside the sources, by a component
# team's project that asks the package for the kit with
# CONNECTOR_TESTKIT_FROM_SOURCE=ON, to build it with its own compiler flags
# (under a sanitizer, say). One list of sources for both.
set(CONNECTOR_TESTKIT_SOURCES
  FakeConfigServer.cpp
  RegistrySnapshot.cpp
  RegistryGuard.cpp
  ConformanceValues.cpp
  ConformanceClients.cpp
  ConformanceChanges.cpp
  ConformanceWaits.cpp
  ConformanceChecks.cpp
  ConformanceChecksValues.cpp
  ConformanceChecksNotifications.cpp
  ConformanceChecksThreadsAndStore.cpp
  ConfigServerConformance.cpp)
set(CONNECTOR_TESTKIT_MAIN_SOURCES TestkitMain.cpp)
set(CONNECTOR_TESTKIT_PRIVATE_HEADERS
  ConformanceValues.h
  ConformanceClients.h
  ConformanceChanges.h
  ConformanceWaits.h
  ConformanceChecks.h)

# connector_testkit_targets(SOURCE_DIR): the targets connector_testkit and
# connector_testkit_main, with their aliases connector::testkit and
# connector::testkit_main, from the sources in SOURCE_DIR. The kit's public
# headers come with connector::connector; its fake server and conformance
# checks are built on the settings engine, connector::settings. That target
# and GTest::gmock and GTest::gtest must be targets already.
function(connector_testkit_targets dir)
  list(TRANSFORM CONNECTOR_TESTKIT_SOURCES PREPEND "${dir}/" OUTPUT_VARIABLE kit_sources)
  list(TRANSFORM CONNECTOR_TESTKIT_MAIN_SOURCES PREPEND "${dir}/" OUTPUT_VARIABLE main_sources)
  add_library(connector_testkit STATIC ${kit_sources})
  add_library(connector::testkit ALIAS connector_testkit)
  target_compile_features(connector_testkit PRIVATE cxx_std_17 INTERFACE cxx_std_11)
  target_include_directories(connector_testkit PRIVATE "${dir}")
  target_link_libraries(connector_testkit PUBLIC connector::connector connector::settings
                                                GTest::gmock GTest::gtest)
  # A component's test program may be position-independent; so the archive is.
  set_target_properties(connector_testkit PROPERTIES
    OUTPUT_NAME connector-testkit EXPORT_NAME testkit POSITION_INDEPENDENT_CODE ON)

  # connector::testkit_main: a main() that installs the RegistryGuard and runs
  # the tests, for a component's test program to link in place of writing one
  # (as GTest::gtest_main does). An archive of its own, so that a program with
  # a main() of its own still links connector::testkit without a second one.
  add_library(connector_testkit_main STATIC ${main_sources})
  add_library(connector::testkit_main ALIAS connector_testkit_main)
  target_compile_features(connector_testkit_main PRIVATE cxx_std_17)
  target_link_libraries(connector_testkit_main PUBLIC connector::testkit)
  set_target_properties(connector_testkit_main PROPERTIES
    OUTPUT_NAME connector-testkit-main EXPORT_NAME testkit_main POSITION_INDEPENDENT_CODE ON)
endfunction()
