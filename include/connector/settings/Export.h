// CONNECTOR_SETTINGS_API marks what libconnector-settings.so exports. The
// library is built with hidden visibility, so a declaration without it stays
// inside the library. CONNECTOR_SETTINGS_LOCAL marks a private type nested in
// an exported class, which would otherwise take the class's visibility: the
// standard-library templates instantiated on it (a std::unique_ptr's
// helpers, which some compilers do not inline in a debug build) stay inside
// the library too.
#ifndef CONNECTOR_SETTINGS_EXPORT_H
#define CONNECTOR_SETTINGS_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define CONNECTOR_SETTINGS_API __attribute__((visibility("default")))
#define CONNECTOR_SETTINGS_LOCAL __attribute__((visibility("hidden")))
#else
#define CONNECTOR_SETTINGS_API
#define CONNECTOR_SETTINGS_LOCAL
#endif

#endif  // CONNECTOR_SETTINGS_EXPORT_H
