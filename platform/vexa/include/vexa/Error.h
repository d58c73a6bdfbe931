// Error: an error as the in-house interface library reports it: a type, a
// code, a message and a reference text (mri). A plain value: copy it freely,
// read it from any thread.
#ifndef VEXA_ERROR_H
#define VEXA_ERROR_H

#include <string>

#if defined(__GNUC__) || defined(__clang__)
#define VEXA_API __attribute__((visibility("default")))
#else
#define VEXA_API
#endif

namespace quenz {
namespace iface {
namespace vexa {

enum ErrorType : int {
  ERROR_TYPE_ERROR = 0,    // an operation failed; the component goes on
  ERROR_TYPE_FATAL = 1,    // the component cannot go on
  ERROR_TYPE_WARNING = 2,  // the operation succeeded with a reservation
  ERROR_TYPE_INFO = 3,     // a notable event, no failure
  ERROR_TYPE_DEBUG = 4,    // a trace for developers
  ERROR_TYPE_NONE = 5,     // no error
};

class VEXA_API Error {
 public:
  Error(ErrorType type, std::string code, std::string message, std::string mri);

  ErrorType getType() const;
  // Each text is returned as a copy; std::bad_alloc if it cannot be made.
  std::string getCode() const;
  std::string getMessage() const;
  // The message reference: where the error's documentation is found.
  std::string getMri() const;

 private:
  ErrorType type_;
  std::string code_;
  std::string message_;
  std::string mri_;
};

}  // namespace vexa
}  // namespace iface
}  // namespace quenz

#endif  // VEXA_ERROR_H
