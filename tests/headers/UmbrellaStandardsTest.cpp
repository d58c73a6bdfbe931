// connector/connector.h, compiled once per language standard (see
// CMakeLists.txt): each unit reports the standard it was compiled under and
// the size of its own copy of the LED-state name table.
#include <gtest/gtest.h>

long umbrellaStandard11();
long umbrellaStandard14();
long umbrellaStandard17();
long umbrellaStandard20();
unsigned long umbrellaLedNames11();
unsigned long umbrellaLedNames14();
unsigned long umbrellaLedNames17();
unsigned long umbrellaLedNames20();

namespace {

struct Unit {
  const char* name;
  long (*standard)();
  unsigned long (*ledNames)();
  long expected;
};

const Unit units[] = {
    {"C++11", umbrellaStandard11, umbrellaLedNames11, 201103L},
    {"C++14", umbrellaStandard14, umbrellaLedNames14, 201402L},
    {"C++17", umbrellaStandard17, umbrellaLedNames17, 201703L},
    {"C++20", umbrellaStandard20, umbrellaLedNames20, 202002L},
};

// A unit built under a later standard than asked would hide a header that
// needs it; the table's four states and four names must be there in each.
TEST(UmbrellaHeader, CompilesUnderEachStandardWithAWholeLedTable) {
  for (const Unit& unit : units) {
    SCOPED_TRACE(unit.name);
    EXPECT_EQ(unit.standard(), unit.expected);
    EXPECT_EQ(unit.ledNames(), 8u);
  }
}

}  // namespace
