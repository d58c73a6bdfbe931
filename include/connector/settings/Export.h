// CONNECTOR_SETTINGS_API marks what libconnector-settings.so exports. The
// library is built with hidden visibility, so a declaration without it stays
// inside the library.
#ifndef CONNECTOR_SETTINGS_EXPORT_H
#define CONNECTOR_SETTINGS_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define CONNECTOR_SETTINGS_API __attribute__((visibility("default")))
#else
#define CONNECTOR_SETTINGS_API
#endif

#endif  // CONNECTOR_SETTINGS_EXPORT_H
