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
// Each test asks the factory for a fresh server, learns its settings from
// the catalogue (listSettings(), getSettingType(), isReadOnly(), …) and checks
// every setting of each kind: the typed reads and writes and their exceptions,
// ranges and lengths (text lengths in bytes, multibyte text included; choices
// matched exactly, so a near miss in letter case or by one character is
// refused), defaults and resets, batches, save and reload, the revision,
// calls from several threads, and the notifications that a registered client
// receives. Every change the server makes (a typed write, resetToDefault(),
// resetAllToDefaults(), a batch's commit, with writes or resets in it, and
// reload()) is made with clients registered that check, for each
// notification: that it comes once (a batch's at commit, none before), that
// it names exactly the keys that changed, that a client reading the server
// from inside its callback sees the new values, and that a read from another
// thread returns while the callback runs (no lock of the server may be held
// while it calls its clients). Whether reload() notifies is the server's
// choice; if it does, the same holds. A test finds what it needs among the
// server's settings, and is skipped (GTEST_SKIP) when the server holds none: a
// server without a writable persistent setting skips the persistence tests,
// and one whose target gives no failNextSave skips the test of a failed save.
//
// The suite writes settings and saves, so give it a server whose store is
// the test's own: the factory is called once per test, so it may make a
// scratch store (a temporary directory) for each. It checks promises only,
// never this kit's own choices where the header leaves one (what a write of
// the current value does, say).
//
// Threads and deadlocks: every wait of the suite has a bound. The tests call
// the server from the test's thread, except that each change runs on a
// thread of its own, one test calls the server from four threads at once and
// another saves from four threads at once (run the suite under
// ThreadSanitizer to find races). A read from another thread that does not
// return within 5 s while a client's callback runs fails the test as a
// deadlock ("deadlock: … a lock held while calling clients"). A change, or the
// calls from several threads, that do not return within a minute are a
// deadlock too: the test reports it by name on stderr and ends the program
// (exit status 1), since a thread blocked inside the server cannot be
// abandoned. The suite's clients record from any thread.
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
