// PelkLedState: the states of an LED of the Pelk HID, and pelkLedStateNames,
// the table that turns a state into its name and back. Each unit that
// includes this header builds a copy of the table of its own, which any
// number of threads may read at once. The full rules are on the table.
#ifndef CONNECTOR_PELKLEDSTATE_H
#define CONNECTOR_PELKLEDSTATE_H

#include <map>
#include <string>

#include "connector/PelkLedStateValues.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// The two directions of the LED-state name table.
struct PelkLedStateNames {
  /// Ordered by the numeric value of the state.
  std::map<PelkLedState, std::string> stateToName;
  /// Ordered byte by byte, letter case significant.
  std::map<std::string, PelkLedState> nameToState;
};

/// The LED-state name table: each of the four states and its name
/// ("PELK_LED_OFF" for PELK_LED_OFF, and so on), in both directions.
///
/// **Linkage and lifetime.** Defined here with internal linkage: every
/// translation unit that includes this header builds a complete copy of its
/// own during that unit's static construction, so reading it needs no symbol
/// of the connector library. A failed allocation while a copy is built
/// throws out of static initialisation, and the language then calls
/// std::terminate: the process ends, so no code ever reads a half-built table.
///
/// **Threads.** Each copy is never changed after it is built; any number of
/// threads may read it at once.
///
/// **Lookups.** A state outside the four has no entry in stateToName, and a
/// name that differs from the four in any byte has none in nameToState: look
/// up with find() or count(), not operator[] (the maps are const).
// NOLINTNEXTLINE(cert-err58-cpp)
static const PelkLedStateNames pelkLedStateNames = [] {
  struct Row {
    PelkLedState state;
    const char* name;
  };
  const Row rows[] = {
      {PELK_LED_OFF, "PELK_LED_OFF"},
      {PELK_LED_BLINK, "PELK_LED_BLINK"},
      {PELK_LED_ON, "PELK_LED_ON"},
      {PELK_LED_UNKNOWN, "PELK_LED_UNKNOWN"},
  };
  // Each map is filled from the rows in their order; insert() keeps the first
  // row for a key, so an earlier row wins over a later duplicate.
  PelkLedStateNames table;
  for (const Row& row : rows)
    table.stateToName.insert(std::make_pair(row.state, std::string(row.name)));
  for (const Row& row : rows)
    table.nameToState.insert(std::make_pair(std::string(row.name), row.state));
  return table;
}();

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_PELKLEDSTATE_H
