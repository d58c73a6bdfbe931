// The values of PelkLedState, the states of an LED of the Pelk HID, without
// the name table of connector/PelkLedState.h: a unit that includes only this
// header (through connector/IPelkHid.h) builds no copy of the table.
#ifndef CONNECTOR_PELKLEDSTATEVALUES_H
#define CONNECTOR_PELKLEDSTATEVALUES_H

namespace quenz {
namespace soltra {
namespace tavi {

/// The state of an LED of the Pelk HID. Blinking is 1 and on is 2. Their
/// names, in both directions, are the table of connector/PelkLedState.h.
enum PelkLedState : int {
  PELK_LED_OFF = 0,
  PELK_LED_BLINK = 1,
  PELK_LED_ON = 2,
  PELK_LED_UNKNOWN = 3,
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_PELKLEDSTATEVALUES_H
