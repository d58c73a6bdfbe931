#include "connector/ErrorInfo.h"

#include <utility>

// The conversion table itself is defined in LoadOrder.cpp, which fixes when it
// is built and destroyed relative to the library's other static objects.

namespace quenz {
namespace soltra {
namespace tavi {
namespace {

// find(), not operator[]: a lookup must never add an entry to the table.
WEV_ERR_TYPE convert(quenz::iface::vexa::ErrorType type) {
  const auto& table = ErrorInfo::convertVexaErrorTypeToWev;
  const auto entry = table.find(type);
  return entry == table.end() ? static_cast<WEV_ERR_TYPE>(0) : entry->second;
}

// The standard leaves a moved-from string valid but unspecified; a moved-from
// record promises empty strings, so say so rather than rely on one library.
void takeText(std::string& to, std::string& from) {
  to = std::move(from);
  from.clear();
}

}  // namespace

// Members are initialised in declaration order, so the accessors run in the
// order type, code, message, mri.
ErrorInfo::ErrorInfo(quenz::iface::vexa::Error error)
    : type(convert(error.getType())),
      code(error.getCode()),
      message(error.getMessage()),
      mri(error.getMri()) {}

ErrorInfo::ErrorInfo(WEV_ERR_TYPE type_, std::string code_, std::string message_, std::string mri_)
    : type(type_), code(std::move(code_)), message(std::move(message_)), mri(std::move(mri_)) {}

ErrorInfo::ErrorInfo(const ErrorInfo& other) = default;

ErrorInfo::ErrorInfo(ErrorInfo&& other) noexcept
    : type(other.type),
      code(std::move(other.code)),
      message(std::move(other.message)),
      mri(std::move(other.mri)) {
  other.code.clear();
  other.message.clear();
  other.mri.clear();
}

// Field by field, not copy-and-swap: a failed copy leaves the fields assigned
// before it with their new values, and each std::string assignment keeps its
// own old value when it fails. Assigning a record to itself assigns each
// string to itself, which std::string leaves unchanged.
// NOLINTNEXTLINE(cert-oop54-cpp)
ErrorInfo& ErrorInfo::operator=(const ErrorInfo& other) {
  type = other.type;
  code = other.code;
  message = other.message;
  mri = other.mri;
  return *this;
}

ErrorInfo& ErrorInfo::operator=(ErrorInfo&& other) noexcept {
  if (this != &other) {  // a self-move must keep the texts
    type = other.type;
    takeText(code, other.code);
    takeText(message, other.message);
    takeText(mri, other.mri);
  }
  return *this;
}

ErrorInfo::~ErrorInfo() = default;

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
