// StoredSetting compares member by member, as its header says.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "SettingsTables.h"

namespace settings_test {
namespace {

TEST(StoredSetting, ComparesMemberByMember) {
  const StoredSetting base = integer(5);
  EXPECT_TRUE(base == integer(5));
  EXPECT_FALSE(base != integer(5));
  // Each change touches one member only, so a comparison that skipped a member fails at that
  // member's index, which the trace prints.
  const std::vector<std::function<void(StoredSetting&)>> changes = {
      [](StoredSetting& s) { s.type = SettingType::Real; },
      [](StoredSetting& s) { s.boolean = true; },
      [](StoredSetting& s) { s.integer = 6; },
      [](StoredSetting& s) { s.real = 0.5; },
      [](StoredSetting& s) { s.text = "x"; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    // A fresh copy each time, so that changes do not add up and hide one another.
    StoredSetting other = base;
    changes[i](other);
    EXPECT_FALSE(base == other);
    EXPECT_TRUE(base != other);
  }
  // Both results are the opposite of sameSetting(), which matches NaNs and tells the zeros apart.
  EXPECT_FALSE(real(NAN) == real(NAN));  // as doubles compare
  EXPECT_TRUE(real(-0.0) == real(0.0));
}

}  // namespace
}  // namespace settings_test
