// Copies a caller's text into a fixed buffer with memcpy and a length known
// only at run time: with _FORTIFY_SOURCE the compiler must turn the copy into
// a checked __memcpy_chk call, since it knows the buffer's size.
#include <cstddef>
#include <cstring>

__attribute__((visibility("default"))) std::size_t connectorFortifyProbe(const char* text,
                                                                         std::size_t length) {
  char buffer[16];
  std::memcpy(buffer, text, length);
  std::size_t sum = 0;
  for (std::size_t i = 0; i < length && i < sizeof buffer; ++i)
    sum += static_cast<unsigned char>(buffer[i]);
  return sum;
}
