#include "UnloadRecorder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <sstream>
#include <type_traits>

namespace unload_test {
namespace {

constexpr int kMaxEvents = 64;
constexpr std::size_t kMaxName = 48;
constexpr int kMaxWatched = 16;

struct RawEvent {
  char name[kMaxName];
  bool tableWhole;
};

RawEvent rawEvents[kMaxEvents];
int eventCount = 0;
// The allocations that hold a watched table's entries; an entry is set to
// nullptr once its allocation is freed.
struct WatchedNodes {
  const void* nodes[kMaxWatched];
  int count;
};

WatchedNodes conversionNodes{};
WatchedNodes ledStateNodes{};
int freedCount = 0;  // of the conversion table's nodes
int outputFd = -1;

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Watches the nodes of the standard library's map that hold `entries`. Such
// a node holds its links first, then the value: the allocation that holds an
// entry begins that far before it.
void watchNodes(WatchedNodes& watched, const void* const* entries, int count) {
  const std::size_t linkSize = sizeof(std::_Rb_tree_node_base);
  watched.count = 0;
  for (int i = 0; i < count && i < kMaxWatched; ++i)
    watched.nodes[watched.count++] = static_cast<const char*>(entries[i]) - linkSize;
}

// Whether `pointer` is a watched node not freed before; it is freed now.
bool freesWatchedNode(WatchedNodes& watched, const void* pointer) {
  for (int i = 0; i < watched.count; ++i) {
    if (watched.nodes[i] != nullptr && watched.nodes[i] == pointer) {
      watched.nodes[i] = nullptr;
      return true;
    }
  }
  return false;
}

void noteFree(void* pointer) {
  if (freesWatchedNode(ledStateNodes, pointer)) record(kLedTableEntryFreed);
  if (freesWatchedNode(conversionNodes, pointer)) {
    ++freedCount;
    record(kTableEntryFreed);
  }
}

using DeleteFn = void (*)(void*);
using SizedDeleteFn = void (*)(void*, std::size_t);
DeleteFn nextDelete = nullptr;
SizedDeleteFn nextSizedDelete = nullptr;

template <class Fn>
Fn next(const char* symbol) {
  void* found = ::dlsym(RTLD_NEXT, symbol);
  if (found == nullptr) std::abort();
  return reinterpret_cast<Fn>(found);
}

}  // namespace

void watchConversionTable(const void* const* entries, int count) {
  watchNodes(conversionNodes, entries, count);
  freedCount = 0;
}

void watchLedStateTable(const void* const* entries, int count) {
  watchNodes(ledStateNodes, entries, count);
}

void record(const char* name) {
  const bool whole = freedCount == 0;
  if (eventCount < kMaxEvents) {
    RawEvent& event = rawEvents[eventCount++];
    std::strncpy(event.name, name, kMaxName - 1);
    event.name[kMaxName - 1] = '\0';
    event.tableWhole = whole;
  }
  if (outputFd >= 0) {
    writeAll(outputFd, name, std::strlen(name));
    writeAll(outputFd, whole ? "|1\n" : "|0\n", 3);
  }
}

void writeEventsTo(int fd) { outputFd = fd; }

void clearEvents() { eventCount = 0; }

std::vector<Event> events() {
  std::vector<Event> result;
  for (int i = 0; i < eventCount; ++i)
    result.push_back({rawEvents[i].name, rawEvents[i].tableWhole});
  return result;
}

std::vector<Event> parseEvents(const std::string& lines) {
  std::vector<Event> result;
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t bar = line.rfind('|');
    if (bar == std::string::npos)
      result.push_back({line, false});
    else
      result.push_back({line.substr(0, bar), line.substr(bar + 1) == "1"});
  }
  return result;
}

}  // namespace unload_test

// Replacements of the global operator delete, so that every library's frees
// pass through here; each forwards to the definition it replaces.
void operator delete(void* pointer) noexcept {
  unload_test::noteFree(pointer);
  if (unload_test::nextDelete == nullptr)
    unload_test::nextDelete = unload_test::next<unload_test::DeleteFn>("_ZdlPv");
  unload_test::nextDelete(pointer);
}

static_assert(std::is_same<std::size_t, unsigned long>::value ||
                  std::is_same<std::size_t, unsigned int>::value,
              "the sized operator delete is looked up as _ZdlPvm or _ZdlPvj");
void operator delete(void* pointer, std::size_t size) noexcept {
  unload_test::noteFree(pointer);
  if (unload_test::nextSizedDelete == nullptr)
    unload_test::nextSizedDelete = unload_test::next<unload_test::SizedDeleteFn>(
        // The size's type is in the mangled name: unsigned long (m) where
        // std::size_t has 64 bits, unsigned int (j) where it has 32.
        std::is_same<std::size_t, unsigned long>::value ? "_ZdlPvm" : "_ZdlPvj");
  unload_test::nextSizedDelete(pointer, size);
}

// Under AddressSanitizer the replacements above forward past the sanitizer's
// own operator delete to the standard library's, which frees with free(): a
// statically linked sanitizer runtime then reports its operator new matched by
// free() as a mismatch. That pairing is these programs' doing, not the
// library's, so they alone turn the check off.
#if defined(__SANITIZE_ADDRESS__)
#define CONNECTOR_UNLOAD_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONNECTOR_UNLOAD_TEST_ASAN 1
#endif
#endif
#ifdef CONNECTOR_UNLOAD_TEST_ASAN
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
#endif
