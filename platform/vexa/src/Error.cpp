/*
 * Keeps an error's type and three texts as built, and returns each text by copy, so it outlives
 * the Error.
 */
#include "vexa/Error.h"

#include <utility>

namespace quenz {
namespace iface {
namespace vexa {

// Texts come by value: a copy that throws does so before any member exists, and the moves cannot
// throw.
Error::Error(ErrorType type, std::string code, std::string message, std::string mri)
    : type_(type), code_(std::move(code)), message_(std::move(message)), mri_(std::move(mri)) {}

ErrorType Error::getType() const { return type_; }
std::string Error::getCode() const { return code_; }
std::string Error::getMessage() const { return message_; }
std::string Error::getMri() const { return mri_; }

}  // namespace vexa
}  // namespace iface
}  // namespace quenz
