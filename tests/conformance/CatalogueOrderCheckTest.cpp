// The conformance suite's catalogue check, run on two servers whose
// catalogue keeps every promise but order: one lists its keys in descending
// order, one lists a key twice; each answers listSettingsUnder() from that
// same list, so that the order alone is wrong. The check must report
// "listSettings() is not strictly ascending" on both, once, and nothing on
// the unbroken fake with the same settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConformanceChecks.h"
#include "connector/testkit/FakeConfigServer.h"

namespace {

namespace tavi = quenz::soltra::tavi;
namespace conformance = quenz::soltra::tavi::testkit::conformance;
using quenz::soltra::tavi::testkit::FakeConfigServer;
using Keys = std::vector<std::string>;

void defineSettings(FakeConfigServer& s) {
  s.defineBool("panel.beep", true);
  s.defineInt("scan.resolution.dpi", 300, 75, 1200).unit("dpi");
  s.defineText("network.hostName", "printer", 63);
  s.defineChoice("scan.colorMode", "color", {"color", "gray", "mono"});
}

// A catalogue built from the fake's, with listSettingsUnder() answered from
// it, so that the prefix rules still hold. (The fake's listSettings() asks
// listSettingsUnder(""), so the fake's own list is taken from the latter.)
struct CatalogueFrom : FakeConfigServer {
  virtual Keys reorder(Keys keys) const = 0;
  Keys catalogue() const { return reorder(FakeConfigServer::listSettingsUnder("")); }
  Keys listSettings() const override { return catalogue(); }
  Keys listSettingsUnder(const std::string& prefix) const override {
    Keys under;
    for (const std::string& key : catalogue())
      if (key.compare(0, prefix.size(), prefix) == 0) under.push_back(key);
    return under;
  }
};

struct CatalogueInDescendingOrder : CatalogueFrom {
  Keys reorder(Keys keys) const override {
    std::reverse(keys.begin(), keys.end());
    return keys;
  }
};

struct CatalogueListingAKeyTwice : CatalogueFrom {
  Keys reorder(Keys keys) const override {
    keys.insert(keys.begin(), keys.front());
    return keys;
  }
};

// What the catalogue check reports on a server of type `Server` with the
// settings above: nothing, or its one failure.
template <class Server>
std::vector<std::string> catalogueFailuresOn() {
  const conformance::Check* found =
      conformance::findCheck("CatalogueListsEachKeyOnceInAscendingOrder");
  if (found == nullptr) {
    ADD_FAILURE() << "no check named CatalogueListsEachKeyOnceInAscendingOrder";
    return {};
  }
  const quenz::soltra::tavi::testkit::ConformanceTarget target("catalogue", [] {
    auto server = std::make_shared<Server>();
    defineSettings(*server);
    return std::shared_ptr<tavi::IConfigServer>(server);
  });
  const conformance::Outcome outcome = conformance::runCheck(*found, target.factory(), target);
  if (outcome.kind == conformance::Outcome::Passed) return {};
  return {outcome.found};
}

bool allSayNotAscending(const std::vector<std::string>& failures) {
  return !failures.empty() &&
         std::all_of(failures.begin(), failures.end(), [](const std::string& message) {
           return message.find("listSettings() is not strictly ascending") != std::string::npos;
         });
}

TEST(CatalogueOrderCheck, PassesOnTheFake) {
  EXPECT_EQ(catalogueFailuresOn<FakeConfigServer>(), std::vector<std::string>{});
}

TEST(CatalogueOrderCheck, ReportsKeysInDescendingOrder) {
  const std::vector<std::string> failures = catalogueFailuresOn<CatalogueInDescendingOrder>();
  EXPECT_TRUE(allSayNotAscending(failures)) << ::testing::PrintToString(failures);
}

TEST(CatalogueOrderCheck, ReportsAKeyListedTwice) {
  const std::vector<std::string> failures = catalogueFailuresOn<CatalogueListingAKeyTwice>();
  EXPECT_TRUE(allSayNotAscending(failures)) << ::testing::PrintToString(failures);
}

}  // namespace
