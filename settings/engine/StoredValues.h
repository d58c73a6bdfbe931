// The conversions between the server's values (SettingValue) and the records
// a store holds (StoredSetting), in both directions, exactly: every value of
// every type goes to the store and comes back unchanged.
#ifndef CONNECTOR_SETTINGS_ENGINE_STOREDVALUES_H
#define CONNECTOR_SETTINGS_ENGINE_STOREDVALUES_H

#include "connector/settings/ISettingsStore.h"
#include "connector/settings/SettingValue.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// `value` as a store holds it: its type, and its value in the field of that
/// type, the other fields at their defaults. Throws std::bad_alloc.
StoredSetting toStored(const SettingValue& value);

/// The value `stored` holds, of the type it names. A type outside the
/// enumeration gives a value of that type, which no setting's limits admit.
/// Throws std::bad_alloc.
SettingValue fromStored(const StoredSetting& stored);

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_SETTINGS_ENGINE_STOREDVALUES_H
