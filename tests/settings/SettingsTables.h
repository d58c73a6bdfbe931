// What the settings tests compare and save: an exact comparison of stored
// settings, and tables of settings of every type with their extreme values.
#ifndef CONNECTOR_TESTS_SETTINGS_SETTINGSTABLES_H
#define CONNECTOR_TESTS_SETTINGS_SETTINGSTABLES_H

#include <cstdint>
#include <string>

#include "connector/settings/ISettingsStore.h"

namespace settings_test {

using quenz::soltra::tavi::SettingType;
using quenz::soltra::tavi::StoredSetting;
using quenz::soltra::tavi::StoredSettings;

StoredSetting boolean(bool value);
StoredSetting integer(std::int64_t value);
StoredSetting real(double value);
StoredSetting text(const std::string& value);
StoredSetting choice(const std::string& value);

// Whether `a` and `b` hold the same: the same keys, types and fields, reals
// bit for bit (any two NaNs alike: the file keeps no NaN's sign or payload).
bool sameSettings(const StoredSettings& a, const StoredSettings& b);
bool sameSetting(const StoredSetting& a, const StoredSetting& b);

// Settings of every type, each with a value that is hard to write and read
// back: extreme integers, reals at and beyond the limits, texts and keys with
// every kind of byte.
StoredSettings extremeSettings();

// A small set of ordinary settings, and the same keys with other values.
StoredSettings deviceSettings();
StoredSettings changedDeviceSettings();

}  // namespace settings_test

#endif  // CONNECTOR_TESTS_SETTINGS_SETTINGSTABLES_H
