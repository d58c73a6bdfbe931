// ConfigServerConformance: a GoogleTest suite that checks a configuration
// server against the promises of IConfigServer.h. The team of a server runs
// it on its own server by instantiating it with a factory:
//
//     using quenz::soltra::tavi::testkit::ConfigServerConformance;
//     INSTANTIATE_TEST_SUITE_P(MyServer, ConfigServerConformance,
//                              ::testing::Values(ConfigServerFactory(
//                                  [] { return std::make_shared<MyServer>(); })));
//
// (INSTANTIATE_TEST_SUITE_P takes the suite's name unqualified, hence the
// using-declaration.) Each test asks the factory for a fresh server, learns
// its settings from the catalogue (listSettings(), getSettingType(),
// isReadOnly(), …) and checks every setting of each kind: the typed reads and
// writes and their exceptions, ranges and lengths, defaults and resets,
// batches, save and reload, the revision, calls from several threads, and the
// notifications that a registered client receives (and what it reads then).
// A test finds what it needs among the server's settings, and is skipped
// (GTEST_SKIP) when the server holds none: a server without a writable
// persistent setting skips the persistence tests.
//
// The suite writes settings and saves, so give it a server whose store is
// the test's own. It checks promises only, never this kit's own choices
// where the header leaves one (what a write of the current value does, say).
//
// Threads: the tests call the server from the test's thread, except one
// that calls it from four threads at once (run the suite under
// ThreadSanitizer to find races); if those calls do not end within a minute,
// that test reports a deadlock and ends the program, since a thread blocked
// inside the server cannot be abandoned. A server that calls its clients
// under a lock its getters also take hangs in the notification tests: run the
// suite under a timeout. The suite's clients record from any thread.
//
// Linking: the tests are compiled into the test kit's library; including this
// header (testkit.h includes it) makes the linker keep them. A program that
// includes it and instantiates nothing gets no conformance tests and no
// complaint about an uninstantiated suite.
#ifndef CONNECTOR_TESTKIT_CONFIGSERVERCONFORMANCE_H
#define CONNECTOR_TESTKIT_CONFIGSERVERCONFORMANCE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "connector/IConfigServer.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// Builds a fresh server, in its initial state, on each call.
typedef std::function<std::shared_ptr<IConfigServer>()> ConfigServerFactory;

/// The suite's fixture: SetUp() asks the factory for the server under test
/// (an empty handle fails the test).
class ConfigServerConformance : public ::testing::TestWithParam<ConfigServerFactory> {
 protected:
  /// Builds the server under test with the test's factory.
  void SetUp() override;
  /// The server under test, fresh for each test.
  std::shared_ptr<IConfigServer> server_;
};

/// Defined beside the tests; referring to it keeps them in the program.
/// Returns 0 and does nothing else.
int configServerConformanceTests() noexcept;

// One per unit that includes this header (internal linkage), so that the
// member of the static library that holds the tests is always linked in.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((unused))
#endif
static const int configServerConformanceAnchor = configServerConformanceTests();

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_CONFIGSERVERCONFORMANCE_H
