/*
 * Checks the two lookup maps of pelkLedStateNames, from LED state to name and back, against a
 * table of expected rows written out by hand. The tests cover the pairs, the iteration order, and
 * lookups of states and names that must be missing. Those lookups use find() and count(), which
 * insert nothing, and the map sizes are compared again afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "connector/PelkLedState.h"

namespace {

namespace tavi = quenz::soltra::tavi;
using tavi::pelkLedStateNames;

static_assert(std::is_same<std::underlying_type<tavi::PelkLedState>::type, int>::value,
              "LED states are signed four-byte values");

// The number and the enumerator are stated separately, so a renumbered enumerator shows up as a
// mismatch between them.
struct Row {
  int value;
  tavi::PelkLedState state;
  const char* name;
};

// Blinking is 1 and on is 2; each name reads exactly as its enumerator.
const Row kRows[] = {
    {0, tavi::PELK_LED_OFF, "PELK_LED_OFF"},
    {1, tavi::PELK_LED_BLINK, "PELK_LED_BLINK"},
    {2, tavi::PELK_LED_ON, "PELK_LED_ON"},
    {3, tavi::PELK_LED_UNKNOWN, "PELK_LED_UNKNOWN"},
};

TEST(PelkLedStateNames, BothMapsHoldTheFourPairsAndMirrorEachOther) {
  // With exactly four entries in each map, finding the four distinct rows below also rules out
  // extra ones.
  ASSERT_EQ(pelkLedStateNames.stateToName.size(), 4u);
  ASSERT_EQ(pelkLedStateNames.nameToState.size(), 4u);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<int>(row.state), row.value);
    auto name = pelkLedStateNames.stateToName.find(static_cast<tavi::PelkLedState>(row.value));
    // Fatal, because the next check dereferences the iterator.
    ASSERT_NE(name, pelkLedStateNames.stateToName.end());
    EXPECT_EQ(name->second, row.name);
    auto state = pelkLedStateNames.nameToState.find(row.name);
    ASSERT_NE(state, pelkLedStateNames.nameToState.end());
    EXPECT_EQ(static_cast<int>(state->second), row.value);
  }
  // Walks the map itself rather than the rows; at() throws for a name without a reverse entry,
  // which fails the test.
  for (const auto& pair : pelkLedStateNames.stateToName)
    EXPECT_EQ(pelkLedStateNames.nameToState.at(pair.second), pair.first) << pair.second;
}

TEST(PelkLedStateNames, StatesWalkInNumericOrderAndNamesInByteOrder) {
  std::vector<int> states;
  for (const auto& pair : pelkLedStateNames.stateToName) states.push_back(pair.first);
  EXPECT_EQ(states, (std::vector<int>{0, 1, 2, 3}));

  std::vector<std::string> names;
  for (const auto& pair : pelkLedStateNames.nameToState) names.push_back(pair.first);
  // Byte order differs from numeric order: B sorts before O, so BLINK precedes OFF, and F before N
  // puts OFF ahead of ON.
  EXPECT_EQ(names, (std::vector<std::string>{"PELK_LED_BLINK", "PELK_LED_OFF", "PELK_LED_ON",
                                             "PELK_LED_UNKNOWN"}));
}

TEST(PelkLedStateNames, AStateOutsideTheFourHasNoName) {
  // -1 and 4 are the values right next to the valid range of 0 to 3.
  for (int value : {-1, 4, 5, 255, 1 << 30}) {
    const auto state = static_cast<tavi::PelkLedState>(value);
    EXPECT_EQ(pelkLedStateNames.stateToName.find(state), pelkLedStateNames.stateToName.end())
        << value;
    EXPECT_EQ(pelkLedStateNames.stateToName.count(state), 0u) << value;
  }
  EXPECT_EQ(pelkLedStateNames.stateToName.size(), 4u);
}

TEST(PelkLedStateNames, ANameThatDiffersInAnyByteHasNoState) {
  // The explicit length 12 keeps a zero byte after the 11 characters of PELK_LED_ON, a difference
  // that a C string would lose.
  const std::string names[] = {
      "",
      "pelk_led_on",
      "Pelk_Led_On",
      "PELK_LED_ON ",
      " PELK_LED_ON",
      "PELK_LED_ONN",
      "PELK_LED_",
      "PELK_LED_O",
      std::string("PELK_LED_ON\0", 12),
      "PELK_LED_BLINKING",
      "PELK-LED-OFF",
  };
  for (const std::string& name : names) {
    EXPECT_EQ(pelkLedStateNames.nameToState.find(name), pelkLedStateNames.nameToState.end())
        << '"' << name << '"';
    EXPECT_EQ(pelkLedStateNames.nameToState.count(name), 0u) << '"' << name << '"';
  }
  EXPECT_EQ(pelkLedStateNames.nameToState.size(), 4u);
}

}  // namespace
