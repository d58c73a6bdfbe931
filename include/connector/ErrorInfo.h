// ErrorInfo: the record in which components hold and hand on an error. A
// record is a plain value with no shared state; the process-wide conversion
// table it is built through has no lock. The full rules are on the struct.
#ifndef CONNECTOR_ERRORINFO_H
#define CONNECTOR_ERRORINFO_H

#include <map>
#include <string>

#include "connector/Export.h"
#include "connector/WEV_ERR_TYPE.h"
#include "vexa/Error.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// The record in which components hold and hand on an error: a type in the
/// controller's vocabulary (WEV_ERR_TYPE) and three texts. A record is built
/// from an error of the interface library, whose type it converts through the
/// process-wide table convertVexaErrorTypeToWev, or from its four fields.
///
/// **Threads.** A record is a plain value with no shared state. The table has
/// no lock: records may be built from errors on any number of threads at once,
/// but a change to the table must not overlap any other use of it.
///
/// **Copies and moves.** Copies, moves, assigns and destroys field by field,
/// in the order of the fields. A moved-from record keeps its `type` and has
/// three empty strings. A record assigned to itself, by copy or by move, is
/// unchanged. The moves never throw and are noexcept. Texts are stored whole
/// and unchanged, embedded zero bytes included.
struct CONNECTOR_API ErrorInfo {
  WEV_ERR_TYPE type;    ///< the error's type in the controller's vocabulary
  std::string code;     ///< the error's code
  std::string message;  ///< the error's message
  std::string mri;      ///< the error's message reference

  /// Takes the type from `error.getType()` converted through the table as it
  /// stands now (0 for a type without an entry; the lookup never adds one), then
  /// the code, message and mri texts, in this order. Whatever an accessor
  /// throws, std::bad_alloc included, passes through unchanged; the fields built
  /// so far and the copy `error` are released and no record comes into being.
  explicit ErrorInfo(quenz::iface::vexa::Error error);
  /// Stores the four values as given; any WEV_ERR_TYPE value is kept. The
  /// table is not consulted. Throws std::bad_alloc only if the strings cannot
  /// be moved into place, which a move never does.
  ErrorInfo(WEV_ERR_TYPE type, std::string code, std::string message, std::string mri);

  /// Throws std::bad_alloc if a text cannot be copied; no record comes into
  /// being.
  ErrorInfo(const ErrorInfo& other);
  /// Never throws; `other` keeps its type and has three empty strings.
  /// noexcept, so a std::vector<ErrorInfo> moves its records when it grows.
  ErrorInfo(ErrorInfo&& other) noexcept;
  /// Throws std::bad_alloc if a text cannot be copied: the fields assigned
  /// before keep their new values, the rest their old ones, and the record
  /// stays valid.
  ErrorInfo& operator=(const ErrorInfo& other);
  /// Never throws; `other` keeps its type and has three empty strings, unless
  /// it is this record, which then stays unchanged.
  ErrorInfo& operator=(ErrorInfo&& other) noexcept;
  ~ErrorInfo();

  /// The conversion from the interface library's error types to the
  /// controller's, one table for the whole process. It holds, from load:
  ///   ERROR_TYPE_ERROR -> WEV_ERR_ERROR,   ERROR_TYPE_FATAL -> WEV_ERR_FATAL,
  ///   ERROR_TYPE_WARNING -> WEV_ERR_WARNING, ERROR_TYPE_INFO -> WEV_ERR_INFO,
  ///   ERROR_TYPE_NONE -> WEV_ERR_NONE;
  /// ERROR_TYPE_DEBUG has no entry, and a type without an entry converts to
  /// WEV_ERR_NONE. Components may change it; a change applies to records built
  /// afterwards and must not overlap any other use of the table.
  static std::map<quenz::iface::vexa::ErrorType, WEV_ERR_TYPE> convertVexaErrorTypeToWev;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_ERRORINFO_H
