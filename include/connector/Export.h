// CONNECTOR_API marks what libconnector.so exports. The library is built with
// hidden visibility, so a declaration without it stays inside the library.
#ifndef CONNECTOR_EXPORT_H
#define CONNECTOR_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define CONNECTOR_API __attribute__((visibility("default")))
#else
#define CONNECTOR_API
#endif

#endif  // CONNECTOR_EXPORT_H
