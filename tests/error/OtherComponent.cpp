/*
 * Gives a test program a view of ErrorInfo's conversion table from inside another shared library,
 * with direct reads and writes and conversion through a record.
 */
#include "OtherComponent.h"

namespace other_component {

using quenz::soltra::tavi::ErrorInfo;

const void* tableAddress() { return &ErrorInfo::convertVexaErrorTypeToWev; }

void setEntry(quenz::iface::vexa::ErrorType key, WEV_ERR_TYPE value) {
  // Overwrites an existing entry and adds a missing one.
  ErrorInfo::convertVexaErrorTypeToWev[key] = value;
}

int entryOrMinusOne(quenz::iface::vexa::ErrorType key) {
  const auto& table = ErrorInfo::convertVexaErrorTypeToWev;
  const auto entry = table.find(key);
  return entry == table.end() ? -1 : static_cast<int>(entry->second);
}

WEV_ERR_TYPE convert(quenz::iface::vexa::ErrorType key) {
  return ErrorInfo(quenz::iface::vexa::Error(key, "code", "message", "mri")).type;
}

}  // namespace other_component
