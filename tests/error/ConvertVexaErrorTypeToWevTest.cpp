/*
 * Exercises the process-wide map that gives an ErrorInfo its type when it is built from a vexa
 * Error. The fixture copies the table before each test and writes the copy back afterwards, so a
 * test may edit the live map without affecting the next one. Entries are read directly through
 * entriesOf, or by way of a constructed record through convertedType. The tests at the end compare
 * this program's view of the map with the view from other_component.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "OtherComponent.h"
#include "connector/ErrorInfo.h"

namespace {

using quenz::iface::vexa::Error;
using quenz::iface::vexa::ErrorType;
using quenz::soltra::tavi::ErrorInfo;
namespace vexa = quenz::iface::vexa;

using Table = std::map<ErrorType, WEV_ERR_TYPE>;

// The standard ordering and allocator, not const: components may change it.
static_assert(
    std::is_same<decltype(ErrorInfo::convertVexaErrorTypeToWev),
                 std::map<ErrorType, WEV_ERR_TYPE, std::less<ErrorType>,
                          std::allocator<std::pair<const ErrorType, WEV_ERR_TYPE>>>>::value,
    "the table is a plain, writable std::map");
// Keys as extreme as INT_MIN and INT_MAX pass through typeFromInt and are read back as int, which
// needs an underlying type of that width.
static_assert(std::is_same<std::underlying_type<ErrorType>::type, int>::value,
              "error types are ints");
static_assert(std::is_same<std::underlying_type<WEV_ERR_TYPE>::type, int>::value,
              "controller error types are ints");

ErrorType typeFromInt(int value) { return static_cast<ErrorType>(value); }

// The table as the library builds it at load, in key order.
const std::vector<std::pair<int, int>> kLoadedEntries = {{0, 3}, {1, 4}, {2, 2}, {3, 1}, {5, 0}};

// A std::map iterates in ascending key order, so the result can be compared with kLoadedEntries by
// plain vector equality, which also catches a missing or an extra entry.
std::vector<std::pair<int, int>> entriesOf(const Table& table) {
  std::vector<std::pair<int, int>> entries;
  for (const auto& entry : table) {
    entries.emplace_back(static_cast<int>(entry.first), static_cast<int>(entry.second));
  }
  return entries;
}

int convertedType(ErrorType type) {
  return static_cast<int>(ErrorInfo(Error(type, "code", "message", "mri")).type);
}

// Tests change the process-wide table; each one gets it back as it found it.
class ConversionTable : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = table(); }
  // Assigns the contents back into the same map object, so its address stays the one that the
  // other library sees.
  void TearDown() override { table() = saved_; }
  static Table& table() { return ErrorInfo::convertVexaErrorTypeToWev; }

 private:
  Table saved_;
};

TEST_F(ConversionTable, HoldsFiveEntriesInKeyOrderFromLoad) {
  EXPECT_EQ(entriesOf(table()), kLoadedEntries);
}

TEST_F(ConversionTable, RecordFromErrorTakesTheEntrysValue) {
  const struct {
    ErrorType from;
    int to;
  } rows[] = {{vexa::ERROR_TYPE_ERROR, 3},
              {vexa::ERROR_TYPE_FATAL, 4},
              {vexa::ERROR_TYPE_WARNING, 2},
              {vexa::ERROR_TYPE_INFO, 1},
              {vexa::ERROR_TYPE_NONE, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "error type " << static_cast<int>(row.from));
    EXPECT_EQ(convertedType(row.from), row.to);
  }
  EXPECT_EQ(entriesOf(table()), kLoadedEntries);
}

TEST_F(ConversionTable, TypeWithoutEntryConvertsToZeroAndAddsNoEntry) {
  const int keys[] = {vexa::ERROR_TYPE_DEBUG, -1, 6, 100, INT_MIN, INT_MAX};
  // A lookup by operator[] would also yield 0 here, but would leave a new entry behind; the size
  // and entry checks after the loops tell the two apart. The later rounds show that converting an
  // unknown type once does not change the next result.
  for (int round = 0; round < 3; ++round) {
    for (int key : keys) {
      SCOPED_TRACE(::testing::Message() << "error type " << key << ", round " << round);
      EXPECT_EQ(convertedType(typeFromInt(key)), 0);
    }
  }
  EXPECT_EQ(table().size(), 5u);
  EXPECT_EQ(entriesOf(table()), kLoadedEntries);
}

// A change to the table applies to the records built after it.
struct TableChange {
  const char* name;
  // Receives the live table by reference, so the edit lands in the map that the next record is
  // converted with.
  std::function<void(Table&)> apply;
  ErrorType key;
  int before;  // type of a record built from `key` before the change
  int after;   // and after it
};

class ConversionTableChange : public ConversionTable,
                              public ::testing::WithParamInterface<TableChange> {};

TEST_P(ConversionTableChange, AppliesToRecordsBuiltAfterIt) {
  const TableChange& change = GetParam();
  // Its type is checked only after the change, so a record that looked the table up late would
  // fail.
  const ErrorInfo builtBefore(Error(change.key, "code", "message", "mri"));
  change.apply(table());
  const ErrorInfo builtAfter(Error(change.key, "code", "message", "mri"));
  EXPECT_EQ(static_cast<int>(builtBefore.type), change.before);
  EXPECT_EQ(static_cast<int>(builtAfter.type), change.after);
}

// The last two numbers are WEV_ERR_TYPE values. In ChangeValue, ERROR starts at 3 and becomes
// WEV_ERR_INFO, which is 1; in EraseEntry, FATAL falls from 4 to 0, the result for a type without
// an entry.
const TableChange kChanges[] = {
    {"AddKey4", [](Table& table) { table[vexa::ERROR_TYPE_DEBUG] = WEV_ERR_WARNING; },
     vexa::ERROR_TYPE_DEBUG, 0, 2},
    {"AddNegativeKey", [](Table& table) { table[typeFromInt(-1)] = WEV_ERR_FATAL; },
     typeFromInt(-1), 0, 4},
    {"ChangeValue", [](Table& table) { table.at(vexa::ERROR_TYPE_ERROR) = WEV_ERR_INFO; },
     vexa::ERROR_TYPE_ERROR, 3, 1},
    {"EraseEntry", [](Table& table) { table.erase(vexa::ERROR_TYPE_FATAL); },
     vexa::ERROR_TYPE_FATAL, 4, 0},
    {"ClearTable", [](Table& table) { table.clear(); }, vexa::ERROR_TYPE_INFO, 1, 0},
};

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite.
std::string changeName(const ::testing::TestParamInfo<TableChange>& caseInfo) {
  return caseInfo.param.name;
}

INSTANTIATE_TEST_SUITE_P(Changes, ConversionTableChange, ::testing::ValuesIn(kChanges), changeName);

// The table is exported as data: a component in another shared library sees,
// and changes, the very object the test program and the library use.
using ConversionTableAcrossLibraries = ConversionTable;

TEST_F(ConversionTableAcrossLibraries, OtherComponentSeesTheSameTable) {
  // Compares addresses because two separate maps with equal entries would still pass the loop
  // below.
  EXPECT_EQ(other_component::tableAddress(), static_cast<const void*>(&table()));
  for (const auto& entry : kLoadedEntries) {
    SCOPED_TRACE(::testing::Message() << "error type " << entry.first);
    EXPECT_EQ(other_component::entryOrMinusOne(typeFromInt(entry.first)), entry.second);
    EXPECT_EQ(static_cast<int>(other_component::convert(typeFromInt(entry.first))), entry.second);
  }
  EXPECT_EQ(other_component::entryOrMinusOne(vexa::ERROR_TYPE_DEBUG), -1);
}

TEST_F(ConversionTableAcrossLibraries, ChangeMadeHereIsSeenByOtherComponent) {
  table()[vexa::ERROR_TYPE_DEBUG] = WEV_ERR_FATAL;
  EXPECT_EQ(other_component::entryOrMinusOne(vexa::ERROR_TYPE_DEBUG), 4);
  EXPECT_EQ(other_component::convert(vexa::ERROR_TYPE_DEBUG), WEV_ERR_FATAL);
}

TEST_F(ConversionTableAcrossLibraries, ChangeMadeByOtherComponentIsSeenHere) {
  other_component::setEntry(vexa::ERROR_TYPE_ERROR, WEV_ERR_WARNING);
  // Stops the test if the entry is gone, since at() would throw on a missing key.
  ASSERT_EQ(table().count(vexa::ERROR_TYPE_ERROR), 1u);
  EXPECT_EQ(table().at(vexa::ERROR_TYPE_ERROR), WEV_ERR_WARNING);
  EXPECT_EQ(convertedType(vexa::ERROR_TYPE_ERROR), 2);
  // ERROR already had an entry, so the other component overwrote it and the count stays at five.
  EXPECT_EQ(table().size(), 5u);
}

}  // namespace
