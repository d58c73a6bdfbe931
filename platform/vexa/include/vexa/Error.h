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

/// The kinds of error of the interface library. ErrorInfo converts them to the
/// controller's vocabulary (WEV_ERR_TYPE) through
/// the table quenz::soltra::tavi::ErrorInfo::convertVexaErrorTypeToWev.
enum ErrorType : int {
  ERROR_TYPE_ERROR = 0,    ///< an operation failed; the component goes on
  ERROR_TYPE_FATAL = 1,    ///< the component cannot go on
  ERROR_TYPE_WARNING = 2,  ///< the operation succeeded with a reservation
  ERROR_TYPE_INFO = 3,     ///< a notable event, no failure
  ERROR_TYPE_DEBUG = 4,    ///< a trace for developers
  ERROR_TYPE_NONE = 5,     ///< no error
};

/// An error as the in-house interface library reports it: a type, a code, a
/// message and a reference text (mri).
///
/// This is the development stand-in (libvexa.so of platform/): it has the
/// platform library's interface, and is built and installed only when the
/// connector is not built against the real library (CONNECTOR_USE_PLATFORM_LIBS).
///
/// Threads: a plain value; copy it freely, and read one object from any number
/// of threads at once.
class VEXA_API Error {
 public:
  /// An error of @p type with the given texts, moved in.
  Error(ErrorType type, std::string code, std::string message, std::string mri);

  /// The kind of error.
  ErrorType getType() const;
  /// The error's code, as a copy.
  /// @throws std::bad_alloc if the copy cannot be made (likewise the other texts).
  std::string getCode() const;
  /// The error's message, as a copy.
  std::string getMessage() const;
  /// The message reference: where the error's documentation is found, as a copy.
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
