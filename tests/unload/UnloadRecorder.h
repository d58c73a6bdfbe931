// The test program's log of what dies during an unload. Its storage is
// trivially destructible, so it stays valid through every library's static
// destruction, and recording allocates nothing.
//
// The log also shows when the library's error-type conversion table is
// destroyed: the program replaces the global operator delete, forwarding to
// the next definition, and logs "conversion table entry" when one of the
// watched entries' nodes is freed. Each other event carries whether the table
// was still whole at that moment. The LED-state name table can be watched in
// the same way.
#ifndef CONNECTOR_TESTS_UNLOADRECORDER_H
#define CONNECTOR_TESTS_UNLOADRECORDER_H

#include <ostream>
#include <string>
#include <vector>

namespace unload_test {

constexpr const char* kTableEntryFreed = "conversion table entry";
constexpr const char* kLedTableEntryFreed = "LED-state table entry";

struct Event {
  std::string name;
  bool tableWhole;
  bool operator==(const Event& other) const {
    return name == other.name && tableWhole == other.tableWhole;
  }
};

inline void PrintTo(const Event& event, std::ostream* os) {
  *os << event.name << (event.tableWhole ? " (table whole)" : " (table freed)");
}

// `entries` are the addresses of the entries of the table, as its map holds
// them.
void watchConversionTable(const void* const* entries, int count);
// Also logs kLedTableEntryFreed when one of these entries' nodes is freed
// (entries of the LED-state name table's two maps, as they hold them).
void watchLedStateTable(const void* const* entries, int count);
// Appends an event; usable as the probe's RecordFn.
void record(const char* name);
// From now on each event is also written to `fd` as one line "name|whole".
void writeEventsTo(int fd);
std::vector<Event> events();
// Forgets the events recorded so far.
void clearEvents();
// Parses what writeEventsTo() wrote.
std::vector<Event> parseEvents(const std::string& lines);

}  // namespace unload_test

#endif  // CONNECTOR_TESTS_UNLOADRECORDER_H
