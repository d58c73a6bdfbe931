/*
 * Copies one setting between a value object and a flat record by switching on its type; Text and
 * Choice share the record's text field, so the type alone tells them apart on the way back.
 */
#include "engine/StoredValues.h"

namespace quenz {
namespace soltra {
namespace tavi {

StoredSetting toStored(const SettingValue& value) {
  StoredSetting stored;
  stored.type = value.type();
  switch (value.type()) {
    case SettingType::Boolean: stored.boolean = value.boolean(); break;
    case SettingType::Integer: stored.integer = value.integer(); break;
    case SettingType::Real: stored.real = value.real(); break;
    case SettingType::Text:
    case SettingType::Choice: stored.text = value.text(); break;
  }
  return stored;
}

SettingValue fromStored(const StoredSetting& stored) {
  switch (stored.type) {
    case SettingType::Boolean: return SettingValue::ofBool(stored.boolean);
    case SettingType::Integer: return SettingValue::ofInt(stored.integer);
    case SettingType::Real: return SettingValue::ofReal(stored.real);
    case SettingType::Text: return SettingValue::ofText(stored.text);
    case SettingType::Choice: return SettingValue::ofChoice(stored.text);
  }
  // Reached only when the type matches no case above, since each of those returns.
  return SettingValue::zeroOf(stored.type);
}

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
