// Fuzz target: the fuzzer's input is a sequence of operations on a
// configuration server, checked step by step against the model of its list.
// A mismatch ends the run with the step that went wrong.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ConfigServerModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string mismatch = connector_test::model::runOperations(data, size);
  if (!mismatch.empty()) {
    std::fprintf(stderr, "model mismatch: %s\n", mismatch.c_str());
    std::abort();
  }
  return 0;
}
