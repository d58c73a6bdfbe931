/*
 * Checks ErrorInfo as a value type, first by compile-time assertions on its operations, field
 * types and size, then by running it. TextCase supplies one text, which is placed in each field in
 * turn and sent through both constructors. RecordCase supplies a whole record, which is copied,
 * moved and assigned to itself, and then compared with the case it was built from. A last test
 * grows a vector and follows the heap buffers of its records to show that they were moved.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "connector/ErrorInfo.h"

namespace {

using quenz::iface::vexa::Error;
using quenz::soltra::tavi::ErrorInfo;
namespace vexa = quenz::iface::vexa;

// A record always comes from an error or from its four fields.
static_assert(!std::is_default_constructible<ErrorInfo>::value, "no default constructor");
static_assert(std::is_constructible<ErrorInfo, Error>::value, "built from an error");
static_assert(
    std::is_constructible<ErrorInfo, WEV_ERR_TYPE, std::string, std::string, std::string>::value,
    "built from its four fields");
static_assert(std::is_copy_constructible<ErrorInfo>::value, "copyable");
// This trait also holds for a type that can only be copied, so the moved-from checks and the
// vector test below are what show a real move.
static_assert(std::is_move_constructible<ErrorInfo>::value, "movable");
static_assert(std::is_copy_assignable<ErrorInfo>::value, "copy-assignable");
static_assert(std::is_move_assignable<ErrorInfo>::value, "move-assignable");
// A move never throws, and says so: containers move records only then.
static_assert(std::is_nothrow_move_constructible<ErrorInfo>::value, "noexcept move");
static_assert(std::is_nothrow_move_assignable<ErrorInfo>::value, "noexcept move assignment");
static_assert(std::is_same<decltype(std::declval<ErrorInfo&>() = std::declval<const ErrorInfo&>()),
                           ErrorInfo&>::value,
              "copy assignment returns the assigned record");
static_assert(std::is_same<decltype(std::declval<ErrorInfo&>() = std::declval<ErrorInfo&&>()),
                           ErrorInfo&>::value,
              "move assignment returns the assigned record");

// A plain record: four public fields of these types, no base, nothing virtual.
static_assert(std::is_same<decltype(ErrorInfo::type), WEV_ERR_TYPE>::value, "type");
static_assert(std::is_same<decltype(ErrorInfo::code), std::string>::value, "code");
static_assert(std::is_same<decltype(ErrorInfo::message), std::string>::value, "message");
static_assert(std::is_same<decltype(ErrorInfo::mri), std::string>::value, "mri");
static_assert(!std::is_polymorphic<ErrorInfo>::value, "no virtual operations");
static_assert(!std::has_virtual_destructor<ErrorInfo>::value, "non-virtual destructor");
// Has the same member types in the same order, and so the same padding, which makes its size the
// one to expect of a record with just these fields.
struct FourFields {
  WEV_ERR_TYPE type;
  std::string code, message, mri;
};
static_assert(sizeof(ErrorInfo) == sizeof(FourFields), "no field beyond the four");

TEST(ErrorInfoLayout, FieldsAreInTheOrderTypeCodeMessageMri) {
  const ErrorInfo record(WEV_ERR_INFO, "c", "m", "r");
  const std::vector<const void*> addresses = {&record.type, &record.code, &record.message,
                                              &record.mri};
  for (std::size_t i = 1; i < addresses.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "field " << i);
    // std::less gives a total order over pointers, while the built-in < leaves the result
    // unspecified for unrelated objects.
    EXPECT_TRUE(std::less<const void*>()(addresses[i - 1], addresses[i]));
  }
}

// Compares texts byte for byte without printing a megabyte when they differ.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t firstDifference = 0;
  // The size checks come before the indexing, so neither text is read past its end. If one text is
  // a prefix of the other, the loop stops at the shorter length: "abc" against "abcd" reports
  // sizes 3 and 4 and a first difference at byte 3.
  while (firstDifference < actual.size() && firstDifference < expected.size() &&
         actual[firstDifference] == expected[firstDifference]) {
    ++firstDifference;
  }
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << firstDifference;
}

// Serves any case type with a `name` member, so both parameterized suites below share it.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& caseInfo) {
  return caseInfo.param.name;
}

// Every byte in turn, zeros included, over one MiB.
std::string mebibyteOfAllBytes() {
  std::string text(std::size_t{1} << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The values run from 0 to 250 and start again. Since 251 does not divide a power of two, a
    // block copied to the wrong place shifts the pattern: byte 256 holds 5, not 0.
    text[i] = static_cast<char>(static_cast<unsigned char>(i % 251));
  }
  return text;
}

struct TextCase {
  const char* name;
  std::string text;
};

// Failure messages name the case rather than dump its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ErrorInfoTexts : public ::testing::TestWithParam<TextCase> {
 protected:
  // The case's text in field `slot` (0 code, 1 message, 2 mri), a distinct
  // marker in each other field, so that a text in the wrong field shows.
  static std::vector<std::string> textsWithCaseIn(std::size_t slot) {
    std::vector<std::string> texts = {"other code", "other message", "other mri"};
    // `slot` must be 0, 1 or 2, as it indexes the three markers directly.
    texts[slot] = GetParam().text;
    return texts;
  }
  static void expectTexts(const ErrorInfo& record, const std::vector<std::string>& texts) {
    EXPECT_TRUE(sameBytes(record.code, texts[0])) << "code";
    EXPECT_TRUE(sameBytes(record.message, texts[1])) << "message";
    EXPECT_TRUE(sameBytes(record.mri, texts[2])) << "mri";
  }
};

TEST_P(ErrorInfoTexts, FromErrorTakesEachAccessorsTextWhole) {
  for (std::size_t slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(::testing::Message() << "case text in field " << slot);
    const std::vector<std::string> texts = textsWithCaseIn(slot);
    const Error error(vexa::ERROR_TYPE_WARNING, texts[0], texts[1], texts[2]);
    const ErrorInfo record(error);
    EXPECT_EQ(record.type, WEV_ERR_WARNING);
    // The record is compared first with what the accessors return, then with the texts the error
    // was built from. If only the second check fails, the text was already altered in the error
    // and not in the record.
    expectTexts(record, {error.getCode(), error.getMessage(), error.getMri()});
    expectTexts(record, texts);
  }
}

TEST_P(ErrorInfoTexts, FromFieldsStoresEachTextWhole) {
  for (std::size_t slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(::testing::Message() << "case text in field " << slot);
    const std::vector<std::string> texts = textsWithCaseIn(slot);
    const ErrorInfo record(WEV_ERR_FATAL, texts[0], texts[1], texts[2]);
    EXPECT_EQ(record.type, WEV_ERR_FATAL);
    expectTexts(record, texts);
  }
}

// The text with zero bytes is given an explicit length of 6, because construction from a bare
// literal would stop at its leading zero and repeat the empty case.
INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorInfoTexts,
    ::testing::Values(TextCase{"Empty", ""}, TextCase{"Short", "E-0042"},
                      TextCase{"EmbeddedZeroBytes", std::string("\0a\0\0b\0", 6)},
                      TextCase{"NonAsciiBytes", "\xC3\xA9\xE2\x82\xAC \xFF\x80\xFE\x01\x7F"},
                      TextCase{"OneMebibyte", mebibyteOfAllBytes()}),
    caseName<TextCase>);

// This constructor takes a WEV_ERR_TYPE and does not consult the conversion table: 3 stays 3,
// although error type 3 converts to 1 when a record is built from an Error.
TEST(ErrorInfoFromFields, KeepsAnyTypeValueUnconverted) {
  const int types[] = {0, 1, 2, 3, 4, -1, 7, INT_MIN, INT_MAX};
  for (int value : types) {
    SCOPED_TRACE(::testing::Message() << "type " << value);
    const ErrorInfo record(static_cast<WEV_ERR_TYPE>(value), "c", "m", "r");
    EXPECT_EQ(static_cast<int>(record.type), value);
  }
}

// Records to copy and move: texts that fit a string's inline buffer, texts
// that need the heap, empty texts, and a type outside the table's values.
struct RecordCase {
  const char* name;
  WEV_ERR_TYPE type;
  std::string code, message, mri;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// Compares with the case and not with another ErrorInfo, so a fault in the operation under test
// cannot change both sides alike.
void expectRecord(const ErrorInfo& record, const RecordCase& expected) {
  EXPECT_EQ(record.type, expected.type);
  EXPECT_EQ(record.code, expected.code);
  EXPECT_EQ(record.message, expected.message);
  EXPECT_EQ(record.mri, expected.mri);
}

// The standard leaves a moved-from std::string valid but with unspecified contents. ErrorInfo is
// held to more: its texts must be empty, including short ones that were held inline and had no
// heap buffer to hand over.
void expectMovedFrom(const ErrorInfo& record, WEV_ERR_TYPE type) {
  EXPECT_EQ(record.type, type) << "a moved-from record keeps its type";
  EXPECT_EQ(record.code, "");
  EXPECT_EQ(record.message, "");
  EXPECT_EQ(record.mri, "");
}

ErrorInfo recordOf(const RecordCase& c) { return ErrorInfo(c.type, c.code, c.message, c.mri); }

// Assignment targets that hold something else: inline texts and heap texts,
// since a string assignment may reuse or hand over the target's own buffer.
const RecordCase kTargets[] = {
    {"ShortTarget", WEV_ERR_INFO, "T1", "tmsg", "tr"},
    {"LongTarget", WEV_ERR_NONE, std::string(40, 'c'), std::string(50, 'm'), std::string(60, 'r')},
};

class ErrorInfoCopyMove : public ::testing::TestWithParam<RecordCase> {};

TEST_P(ErrorInfoCopyMove, CopyConstructionKeepsBothAndSharesNothing) {
  const RecordCase& c = GetParam();
  ErrorInfo source = recordOf(c);
  ErrorInfo copy(source);
  expectRecord(copy, c);
  expectRecord(source, c);
  // Appending changes even an empty text, so if the copy shared storage with the source, the check
  // that follows would show it.
  copy.code += "+";
  copy.message += "+";
  copy.mri += "+";
  expectRecord(source, c);
}

TEST_P(ErrorInfoCopyMove, CopyAssignmentKeepsBothAndSharesNothing) {
  const RecordCase& c = GetParam();
  for (const RecordCase& targetCase : kTargets) {
    SCOPED_TRACE(targetCase.name);
    const ErrorInfo source = recordOf(c);
    ErrorInfo target = recordOf(targetCase);
    // The assignment under test runs inside the check, and EXPECT_EQ evaluates its arguments once.
    // Comparing addresses shows that the result is the target itself, which the compile-time check
    // of the return type cannot.
    EXPECT_EQ(&(target = source), &target);
    expectRecord(target, c);
    expectRecord(source, c);
    target.code += "+";
    target.message += "+";
    target.mri += "+";
    expectRecord(source, c);
  }
}

TEST_P(ErrorInfoCopyMove, MoveConstructionLeavesSourceWithItsTypeAndEmptyTexts) {
  const RecordCase& c = GetParam();
  ErrorInfo source = recordOf(c);
  ErrorInfo target(std::move(source));
  expectRecord(target, c);
  expectMovedFrom(source, c.type);
}

TEST_P(ErrorInfoCopyMove, MoveAssignmentLeavesSourceWithItsTypeAndEmptyTexts) {
  const RecordCase& c = GetParam();
  for (const RecordCase& targetCase : kTargets) {
    SCOPED_TRACE(targetCase.name);
    // Built anew for each target, because the move below empties it.
    ErrorInfo source = recordOf(c);
    ErrorInfo target = recordOf(targetCase);
    EXPECT_EQ(&(target = std::move(source)), &target);
    expectRecord(target, c);
    expectMovedFrom(source, c.type);
  }
}

// Through a second name, so that the compiler does not flag the self-assignment.
TEST_P(ErrorInfoCopyMove, SelfCopyAssignmentKeepsTypeAndTexts) {
  const RecordCase& c = GetParam();
  ErrorInfo record = recordOf(c);
  const ErrorInfo& alias = record;
  // An assignment that cleared the target before reading the source would lose the texts here, as
  // both are the same object.
  EXPECT_EQ(&(record = alias), &record);
  expectRecord(record, c);
}

TEST_P(ErrorInfoCopyMove, SelfMoveAssignmentKeepsTypeAndTexts) {
  const RecordCase& c = GetParam();
  ErrorInfo record = recordOf(c);
  ErrorInfo& alias = record;
  // A self-move of a std::string leaves its contents unspecified, so moving member by member would
  // not guarantee this result. The rule for moved-from records does not apply: type and texts must
  // stay as they were.
  EXPECT_EQ(&(record = std::move(alias)), &record);
  expectRecord(record, c);
}

// The texts of 33, 100 and 1000 characters exceed the inline buffers of the common standard
// libraries, which hold 15 to 22. EmptyTexts covers the case where a source looks the same before
// and after a move.
INSTANTIATE_TEST_SUITE_P(
    Records, ErrorInfoCopyMove,
    ::testing::Values(RecordCase{"ShortTexts", WEV_ERR_FATAL, "E1", "disk full", "r/7"},
                      RecordCase{"LongTexts", WEV_ERR_WARNING, std::string(100, 'C'),
                                 std::string(1000, 'M'), std::string(33, 'R')},
                      RecordCase{"EmptyTexts", WEV_ERR_ERROR, "", "", ""},
                      RecordCase{"TypeOutsideTable", static_cast<WEV_ERR_TYPE>(7), "x",
                                 std::string(20, 'm'), ""}),
    caseName<RecordCase>);

// A growing vector moves its records into the new storage (it copies them if
// the move constructor may throw): every text longer than the inline buffer
// keeps its heap buffer, so none was copied, and nothing was lost.
TEST(ErrorInfoInAVector, GrowthMovesTheRecordsInsteadOfCopyingThem) {
  std::vector<ErrorInfo> records;
  // Reserving up front keeps the four records in place while they are added and makes the fifth
  // one force the growth.
  records.reserve(4);
  for (char c : {'a', 'b', 'c', 'd'})
    records.emplace_back(WEV_ERR_WARNING, std::string(40, c), std::string(50, c),
                         std::string(60, c));
  // Holds three pointers per record in the order code, message, mri, so record i occupies places 3
  // * i to 3 * i + 2; the message of record 2 is at 7.
  std::vector<const char*> buffers;
  for (const ErrorInfo& r : records) {
    buffers.push_back(r.code.data());
    buffers.push_back(r.message.data());
    buffers.push_back(r.mri.data());
  }
  const ErrorInfo* storage = records.data();

  records.emplace_back(WEV_ERR_INFO, "e", "e", "e");
  // Without new storage the records would never have moved, and the buffer comparisons below would
  // pass without proving anything.
  ASSERT_NE(records.data(), storage) << "the vector did not grow into new storage";
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(::testing::Message() << "record " << i);
    const char c = static_cast<char>('a' + static_cast<int>(i));
    EXPECT_EQ(records[i].code, std::string(40, c));
    EXPECT_EQ(records[i].message, std::string(50, c));
    EXPECT_EQ(records[i].mri, std::string(60, c));
    // A copy is made while the original still owns its buffer, so its text would have to be at
    // another address. An equal address means that the buffer was handed over.
    EXPECT_EQ(records[i].code.data(), buffers[3 * i]) << "the record was copied";
    EXPECT_EQ(records[i].message.data(), buffers[3 * i + 1]) << "the record was copied";
    EXPECT_EQ(records[i].mri.data(), buffers[3 * i + 2]) << "the record was copied";
  }
}

}  // namespace
