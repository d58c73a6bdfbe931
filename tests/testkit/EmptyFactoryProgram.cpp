// The conformance suite instantiated as a server's team might get it wrong:
// with a factory that builds no server (an empty handle) and with no factory
// at all. CTest runs it (tests/testkit/CMakeLists.txt): each test must fail
// with the fixture's message, and the program must end normally, its exit
// status 1, rather than call through an empty handle.
#include <gtest/gtest.h>

#include <memory>

#include "connector/IConfigServer.h"
#include "connector/testkit/ConfigServerConformance.h"

namespace {

using quenz::soltra::tavi::IConfigServer;
using quenz::soltra::tavi::testkit::ConfigServerConformance;
using quenz::soltra::tavi::testkit::ConfigServerFactory;
using quenz::soltra::tavi::testkit::ConformanceTarget;

INSTANTIATE_TEST_SUITE_P(
    NoServer, ConfigServerConformance,
    ::testing::Values(ConformanceTarget("EmptyHandle", [] { return std::shared_ptr<IConfigServer>(); }),
                      ConformanceTarget("NoFactory", ConfigServerFactory())));

}  // namespace
