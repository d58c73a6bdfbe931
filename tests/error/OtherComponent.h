// A second component of the process: a shared library of its own that links
// the connector library and reaches the conversion table only through what it
// sees of ErrorInfo. Tests compare its view of the table with theirs.
#ifndef CONNECTOR_TESTS_OTHERCOMPONENT_H
#define CONNECTOR_TESTS_OTHERCOMPONENT_H

#include "connector/ErrorInfo.h"

#if defined(__GNUC__) || defined(__clang__)
#define OTHER_COMPONENT_API __attribute__((visibility("default")))
#else
#define OTHER_COMPONENT_API
#endif

namespace other_component {

// The address of ErrorInfo::convertVexaErrorTypeToWev as this library sees it.
OTHER_COMPONENT_API const void* tableAddress();

// Sets the entry for `key` in this library's view of the table.
OTHER_COMPONENT_API void setEntry(quenz::iface::vexa::ErrorType key, WEV_ERR_TYPE value);

// The value of the entry for `key` in this library's view of the table, or -1
// if there is none. Never adds an entry.
OTHER_COMPONENT_API int entryOrMinusOne(quenz::iface::vexa::ErrorType key);

// The type of a record that this library builds from an error of type `key`.
OTHER_COMPONENT_API WEV_ERR_TYPE convert(quenz::iface::vexa::ErrorType key);

}  // namespace other_component

#endif  // CONNECTOR_TESTS_OTHERCOMPONENT_H
