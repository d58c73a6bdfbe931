// The setting-value model that SettingsServer (and so FakeConfigServer) and
// the conformance checks share: how two values compare, how one reads in a
// message, and what a setting's limits admit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "connector/settings/SettingValue.h"

namespace {

using quenz::soltra::tavi::SettingType;
using quenz::soltra::tavi::SettingLimits;
using quenz::soltra::tavi::SettingValue;

// Compares, reads, describes and swaps setting values and sets them against limits, mostly through
// tables whose rows pair an input with the expected outcome, so a new case is a new row. The tests
// build on one another: swap is judged with the == that the first test pins down, and a wrong
// refusal is reported through describe(). They share no state but the two constants here.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Type and value must both match. Reals follow the rules of double, so NaN differs even from
// itself, and a != between two NaNs reports a change where none was made.
TEST(SettingValue, ComparesTypeAndValue) {
  const struct {
    SettingValue a, b;
    bool equal;
    // Printed on a failure, since all rows fail at the same source line.
    const char* why;
  } cases[] = {
      {SettingValue::ofBool(true), SettingValue::ofBool(true), true, "the same Boolean"},
      {SettingValue::ofBool(true), SettingValue::ofBool(false), false, "another Boolean"},
      {SettingValue::ofInt(0), SettingValue::ofBool(false), false, "zero is no Boolean"},
      {SettingValue::ofInt(7), SettingValue::ofInt(7), true, "the same integer"},
      {SettingValue::ofReal(0.0), SettingValue::ofReal(-0.0), true, "reals compare as numbers"},
      {SettingValue::ofReal(nan), SettingValue::ofReal(nan), false, "NaN equals nothing"},
      {SettingValue::ofReal(1.0), SettingValue::ofInt(1), false, "a real is no integer"},
      {SettingValue::ofText("a"), SettingValue::ofText("a"), true, "the same text"},
      {SettingValue::ofText("a"), SettingValue::ofChoice("a"), false, "a text is no choice"},
      {SettingValue::ofText("\xC3\xA9"), SettingValue::ofText("e"), false, "bytes, not letters"},
      {SettingValue(), SettingValue::ofBool(false), true, "the default value is false"},
      {SettingValue::zeroOf(SettingType::Text), SettingValue::ofText(""), true, "the empty text"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.why;
    EXPECT_EQ(c.a != c.b, !c.equal) << c.why;
  }
}

// Reading converts nothing: integer 42 does not read as a real, nor real 1.0 as an integer, though
// neither would lose anything. A choice does read through text().
TEST(SettingValue, ReadsOnlyAsItsOwnType) {
  EXPECT_EQ(SettingValue::ofInt(42).integer(), 42);
  EXPECT_EQ(SettingValue::ofChoice("gray").text(), "gray");
  EXPECT_THROW(SettingValue::ofInt(42).real(), std::logic_error);
  EXPECT_THROW(SettingValue::ofText("x").boolean(), std::logic_error);
  EXPECT_THROW(SettingValue::ofBool(true).text(), std::logic_error);
  EXPECT_THROW(SettingValue::ofReal(1.0).integer(), std::logic_error);
}

// A real gets as many digits as tell it from its neighbours: 0.1 stays "0.1", the next double
// above 25 needs 17. The count is of the text's own bytes, before escaping and cutting, so the
// accented letter counts as two.
TEST(SettingValue, DescribesItselfForAMessage) {
  const struct {
    SettingValue value;
    const char* described;
  } cases[] = {
      {SettingValue::ofBool(false), "false"},
      {SettingValue::ofInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {SettingValue::ofReal(0.1), "0.1"},
      {SettingValue::ofReal(4.2), "4.2"},
      {SettingValue::ofReal(std::nextafter(25.0, inf)), "25.000000000000004"},
      {SettingValue::ofReal(-inf), "-inf"},
      {SettingValue::ofText(""), "\"\" (0 bytes)"},
      {SettingValue::ofText("x"), "\"x\" (1 byte)"},
      {SettingValue::ofChoice("caf\xC3\xA9"), "\"caf\\xC3\\xA9\" (5 bytes)"},
      {SettingValue::ofText("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\" (9 bytes)"},
      {SettingValue::ofText(std::string(64, 'y')),
       "\"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy...\" (64 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.describe(), c.described);
}

TEST(SettingValue, SwapExchangesTypeAndValue) {
  SettingValue a = SettingValue::ofText("a long text that lives on the heap, not inside");
  SettingValue b = SettingValue::ofInt(3);
  // One side holds a text and the other an integer, so moving the type without the text, or the
  // reverse, fails a check below.
  swap(a, b);
  EXPECT_EQ(a, SettingValue::ofInt(3));
  EXPECT_EQ(b, SettingValue::ofText("a long text that lives on the heap, not inside"));
}

// Both bounds are admitted: 75 and 1200 pass, 74 and 1201 do not. The text limit counts bytes: the
// accented letter and the e make 3, over the limit of 2; that literal is in two pieces because e
// is a hexadecimal digit and would join the escape before it.
TEST(SettingLimits, AdmitWhatLiesWithinAndSayWhyNot) {
  const struct {
    SettingLimits limits;
    SettingValue value;
    const char* refusal;  // "" when admitted
  } cases[] = {
      {SettingLimits::ofBool(), SettingValue::ofBool(true), ""},
      {SettingLimits::ofBool(), SettingValue::ofInt(1), "an integer value for a Boolean setting"},
      {SettingLimits::ofInt(75, 1200), SettingValue::ofInt(75), ""},
      {SettingLimits::ofInt(75, 1200), SettingValue::ofInt(1200), ""},
      {SettingLimits::ofInt(75, 1200), SettingValue::ofInt(74), "outside [75, 1200]"},
      {SettingLimits::ofInt(75, 1200), SettingValue::ofInt(1201), "outside [75, 1200]"},
      {SettingLimits::ofReal(0.0, 25.0), SettingValue::ofReal(25.0), ""},
      {SettingLimits::ofReal(0.0, 25.0), SettingValue::ofReal(nan), "outside [0, 25]"},
      {SettingLimits::ofReal(-inf, inf), SettingValue::ofReal(inf), ""},
      {SettingLimits::ofText(2), SettingValue::ofText("ab"), ""},
      {SettingLimits::ofText(2), SettingValue::ofText("\xC3\xA9" "e"), "longer than at most 2 bytes"},
      {SettingLimits::ofChoice({"color", "gray"}), SettingValue::ofChoice("gray"), ""},
      {SettingLimits::ofChoice({"color", "gray"}), SettingValue::ofChoice("Gray"),
       "not one of {\"color\", \"gray\"}"},
      {SettingLimits::ofChoice({"color"}), SettingValue::ofText("color"),
       "a text value for a choice setting"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.limits.refusal(c.value), c.refusal) << c.value.describe() << " for "
                                                     << c.limits.describe();
}

// inconsistency() judges the limits alone, without a value, and returns the empty string when some
// value can fit.
TEST(SettingLimits, SayWhenTheyAdmitNoValue) {
  EXPECT_EQ(SettingLimits::ofInt(5, 5).inconsistency(), "");
  EXPECT_EQ(SettingLimits::ofInt(6, 5).inconsistency(), "the minimum lies above the maximum");
  // A NaN bound compares false with every number, so a plain test for a minimum above the maximum
  // would let it through.
  EXPECT_EQ(SettingLimits::ofReal(nan, 1.0).inconsistency(),
            "the minimum lies above the maximum, or a bound is NaN");
  EXPECT_EQ(SettingLimits::ofChoice({}).inconsistency(), "a choice setting without choices");
  EXPECT_EQ(SettingLimits::ofText(0).inconsistency(), "") << "the empty text fits";
}

}  // namespace
