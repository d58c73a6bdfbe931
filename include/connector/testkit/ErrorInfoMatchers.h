// Matchers and a printer for ErrorInfo, which has no operator== and which
// GoogleTest would otherwise print as the bytes of the record.
//
//     EXPECT_THAT(lamp.lastError(), ErrorInfoIs(WEV_ERR_ERROR, "E42", HasSubstr("LED"), _));
//     EXPECT_THAT(errors, ElementsAre(ErrorInfoEq(expected)));
//
// A failure names each field and what it held ("whose type is 3 (WEV_ERR_ERROR)").
// Threads: a matcher reads only the record it is given.
#ifndef CONNECTOR_TESTKIT_ERRORINFOMATCHERS_H
#define CONNECTOR_TESTKIT_ERRORINFOMATCHERS_H

#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "connector/ErrorInfo.h"
#include "connector/WEV_ERR_TYPE.h"

/// Prints `type` as its value and name ("3 (WEV_ERR_ERROR)"); a value without
/// a name prints as the number alone. In the global namespace, the
/// enumeration's own, so that GoogleTest finds it by argument-dependent
/// lookup wherever it prints a WEV_ERR_TYPE (a matcher's "is equal to ...").
inline void PrintTo(WEV_ERR_TYPE type, std::ostream* os) {
  *os << static_cast<int>(type);
  switch (type) {
    case WEV_ERR_NONE: *os << " (WEV_ERR_NONE)"; break;
    case WEV_ERR_INFO: *os << " (WEV_ERR_INFO)"; break;
    case WEV_ERR_WARNING: *os << " (WEV_ERR_WARNING)"; break;
    case WEV_ERR_ERROR: *os << " (WEV_ERR_ERROR)"; break;
    case WEV_ERR_FATAL: *os << " (WEV_ERR_FATAL)"; break;
  }
}

namespace quenz {
namespace soltra {
namespace tavi {

/// Prints the four fields: {type 3 (WEV_ERR_ERROR), code "E42", message "…",
/// mri "…"}. Found by GoogleTest through argument-dependent lookup, so it
/// must live in ErrorInfo's own namespace.
inline void PrintTo(const ErrorInfo& error, std::ostream* os) {
  *os << "{type ";
  ::PrintTo(error.type, os);
  *os << ", code " << ::testing::PrintToString(error.code) << ", message "
      << ::testing::PrintToString(error.message) << ", mri "
      << ::testing::PrintToString(error.mri) << "}";
}

namespace testkit {

/// Matches an ErrorInfo whose four fields match the four matchers (or
/// values) in turn; `::testing::_` leaves a field unchecked.
template <class Type, class Code, class Message, class Mri>
::testing::Matcher<const ErrorInfo&> ErrorInfoIs(Type type, Code code, Message message, Mri mri) {
  return ::testing::AllOf(
      ::testing::Field("type", &ErrorInfo::type, ::testing::Matcher<WEV_ERR_TYPE>(type)),
      ::testing::Field("code", &ErrorInfo::code, ::testing::Matcher<const std::string&>(code)),
      ::testing::Field("message", &ErrorInfo::message,
                       ::testing::Matcher<const std::string&>(message)),
      ::testing::Field("mri", &ErrorInfo::mri, ::testing::Matcher<const std::string&>(mri)));
}

/// Matches an ErrorInfo equal to `expected` field by field.
inline ::testing::Matcher<const ErrorInfo&> ErrorInfoEq(const ErrorInfo& expected) {
  return ErrorInfoIs(expected.type, expected.code, expected.message, expected.mri);
}

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_ERRORINFOMATCHERS_H
