// How GoogleTest prints an error type wherever it meets one: on its own, in
// a matcher's description, and in the explanation of a mismatch. Each goes
// through GoogleTest's own printer, which finds the kit's PrintTo only by
// argument-dependent lookup, in WEV_ERR_TYPE's namespace: the global one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "connector/testkit/ErrorInfoMatchers.h"

namespace {

using quenz::soltra::tavi::ErrorInfo;
using quenz::soltra::tavi::testkit::ErrorInfoIs;

struct Named {
  WEV_ERR_TYPE type;
  const char* printed;
};

const Named everyType[] = {
    {WEV_ERR_NONE, "0 (WEV_ERR_NONE)"},       {WEV_ERR_INFO, "1 (WEV_ERR_INFO)"},
    {WEV_ERR_WARNING, "2 (WEV_ERR_WARNING)"}, {WEV_ERR_ERROR, "3 (WEV_ERR_ERROR)"},
    {WEV_ERR_FATAL, "4 (WEV_ERR_FATAL)"},
};

TEST(ErrorTypePrinting, EveryTypePrintsAsItsValueAndName) {
  for (const Named& n : everyType) EXPECT_EQ(::testing::PrintToString(n.type), n.printed);
  EXPECT_EQ(::testing::PrintToString(static_cast<WEV_ERR_TYPE>(9)), "9") << "a value without a name";
}

TEST(ErrorTypePrinting, AMatcherOfATypeDescribesItByName) {
  for (const Named& n : everyType) {
    std::ostringstream description;
    ::testing::Matcher<WEV_ERR_TYPE>(n.type).DescribeTo(&description);
    EXPECT_EQ(description.str(), std::string("is equal to ") + n.printed);
  }
}

TEST(ErrorTypePrinting, AMismatchOfTheTypeFieldNamesBothTypes) {
  const ErrorInfo error(WEV_ERR_WARNING, "W1", "low toner", "");
  const ::testing::Matcher<const ErrorInfo&> matcher =
      ErrorInfoIs(WEV_ERR_FATAL, ::testing::_, ::testing::_, ::testing::_);
  ::testing::StringMatchResultListener listener;
  EXPECT_FALSE(matcher.MatchAndExplain(error, &listener));
  std::ostringstream description;
  matcher.DescribeTo(&description);
  EXPECT_NE(description.str().find("is equal to 4 (WEV_ERR_FATAL)"), std::string::npos)
      << description.str();
  EXPECT_NE(listener.str().find("2 (WEV_ERR_WARNING)"), std::string::npos) << listener.str();
}

}  // namespace
