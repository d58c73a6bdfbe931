// The checks of ConfigServerConformance, one function per test, so that the
// kit's own tests can run each of them on a server outside the suite (on the
// broken servers that the suite must fail) and read the failures it reports.
// Each check reports through GoogleTest's assertions on the calling thread
// and skips (GTEST_SKIP) when the server holds no setting it can check.
#ifndef CONNECTOR_TESTKIT_CONFORMANCECHECKS_H
#define CONNECTOR_TESTKIT_CONFORMANCECHECKS_H

#include <vector>

#include "connector/IConfigServer.h"
#include "connector/testkit/ConfigServerConformance.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

struct Check {
  const char* name;  // the test's name in ConfigServerConformance
  // `target` is the one `server` was built with; checks use its controls.
  void (*run)(IConfigServer& server, const ConformanceTarget& target);
};

// Every check, in the order of the suite's tests.
const std::vector<Check>& checks();

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_CONFORMANCECHECKS_H
