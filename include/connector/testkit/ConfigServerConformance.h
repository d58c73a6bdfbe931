// ConfigServerConformance: a GoogleTest suite that checks a configuration
// server against the promises of IConfigServer.h. The team of a server runs
// it on its own server by instantiating it with a factory:
//
//     using quenz::soltra::tavi::testkit::ConfigServerConformance;
//     using quenz::soltra::tavi::testkit::ConformanceTarget;
//     INSTANTIATE_TEST_SUITE_P(MyServer, ConfigServerConformance,
//                              ::testing::Values(ConformanceTarget(
//                                  "MyServer", [] { return std::make_shared<MyServer>(); })));
//
// (INSTANTIATE_TEST_SUITE_P takes the suite's name unqualified, hence the
// using-declaration.) A plain ConfigServerFactory is accepted too, and then
// printed as "server": the parameter prints as its name, so the tests' names
// are stable (no bytes of an object in them) without any flag.
//
// Each test checks one promise of IConfigServer.h, on a fresh server from
// the factory: it learns the server's settings from the catalogue
// (listSettings(), getSettingType(), isReadOnly(), ...) and tries every
// setting of each kind, and every kind of change (typed writes, resets,
// resetAllToDefaults(), committed batches of each, batches that mix a real
// change with writes that change nothing, reload()), with clients registered
// that record what they are told and act from their callbacks: read the
// server, on the notifying thread and from another thread, write it, open
// and commit batches, save, reload, register and unregister, end their own
// ConfigSubscription. It also reads while another thread writes, calls from
// several threads at once, and saves from several threads at once (run the
// suite under ThreadSanitizer to find races; docs/testkit.md says how with
// the installed kit). A test is skipped (GTEST_SKIP) when the server holds
// nothing it can check: a server without a writable persistent setting skips
// the persistence tests, and one whose target gives no failNextSave skips the
// test of a failed save. The suite checks promises only, never this kit's own
// choices where the header leaves one (reads inside a batch, say).
//
// Failures: a test stops at its first failing probe and reports one failure,
// at the line of IConfigServer.h that states the promise, naming the
// promise, the setting, what it tried and what the server did:
//
//     connector/IConfigServer.h:55: Failure
//     the server breaks the promise: each change notifies every registered
//     client once, naming each key whose value differs ...
//       setting: (none in particular)
//       tried:   a batch that changes panel.beep to false, ..., committed
//       found:   the commit's notification {network.hostName, panel.beep}
//                names keys whose value did not change: {network.hostName}
//
// The suite writes settings and saves, so give it a server whose store is
// the test's own: the factory is called once per test, so it may make a
// scratch store (a temporary directory) for each.
//
// Hangs: a test runs on a thread of its own and calls the server through a
// counter of the calls that return. It waits as long as calls keep
// returning, so a slow server passes; once no call has returned for the hang
// bound (20 s unless ConformanceTarget::hangBound or the environment
// variable CONNECTOR_CONFORMANCE_HANG_SECONDS says otherwise), the test fails
// with "a hang: no call of the server returned for ...", naming the calls in
// progress, and the next tests run. Its thread is left blocked inside the
// server, and that server is kept alive, unused, until the program ends; the
// program ends normally, its result file written.
//
// Linking: the tests are compiled into the test kit's library; including this
// header (testkit.h includes it) makes the linker keep them. A program that
// includes it and instantiates nothing gets no conformance tests and no
// complaint about an uninstantiated suite.
#ifndef CONNECTOR_TESTKIT_CONFIGSERVERCONFORMANCE_H
#define CONNECTOR_TESTKIT_CONFIGSERVERCONFORMANCE_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "connector/IConfigServer.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// Builds a fresh server, in its initial state, on each call.
typedef std::function<std::shared_ptr<IConfigServer>()> ConfigServerFactory;

/// What the suite is instantiated with: the factory, the name the suite
/// prints for it, and what the suite may do to the server beyond the
/// interface. Copyable; copies share nothing but the callables' own state.
struct ConformanceTarget {
  /// A target named "server" with no controls: what a factory handed to
  /// GoogleTest's Values() becomes, so that a factory alone instantiates the
  /// suite.
  ConformanceTarget(ConfigServerFactory makeServer);  // NOLINT: implicit on purpose
  /// A target named `targetName`, with no controls.
  ConformanceTarget(std::string targetName, ConfigServerFactory makeServer);

  /// Printed for the parameter (so in the tests' names as CTest lists them).
  std::string name;
  /// Called once per test.
  ConfigServerFactory factory;
  /// Optional: makes the next save() of the server it is given (one the
  /// factory built) throw std::runtime_error, as a store that cannot be
  /// written would. With it, the suite checks that reload() after a failed
  /// save gives the values of the last save that succeeded.
  std::function<void(IConfigServer&)> failNextSave;
  /// Optional: how long a test waits with no call of the server returning
  /// before it fails as a hang. Zero (the default) leaves it to the
  /// environment variable CONNECTOR_CONFORMANCE_HANG_SECONDS (a number of
  /// seconds, fractions allowed), or, without it, to 20 s.
  std::chrono::milliseconds hangBound{0};
};

/// Prints the target's name; GoogleTest finds it by argument-dependent lookup.
void PrintTo(const ConformanceTarget& target, std::ostream* os);

/// The suite's fixture: SetUp() asks the target's factory for the server
/// under test (an empty handle fails the test).
class ConfigServerConformance : public ::testing::TestWithParam<ConformanceTarget> {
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
