// The crash harness: runs one save on a SimulatedDisk and, before its first
// call and after each call, loads every contents that a power cut at that
// moment could leave at the file's path. Each must load as the settings held
// before the save or as the new ones, and once the save has returned, as the
// new ones only: a save that returned is never lost.
#ifndef CONNECTOR_TESTS_SETTINGS_CRASHHARNESS_H
#define CONNECTOR_TESTS_SETTINGS_CRASHHARNESS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "SimulatedDisk.h"
#include "connector/settings/ISettingsStore.h"

namespace settings_test {

using Saver = std::function<void(quenz::soltra::tavi::settingsfile::FileSystem&,
                                 const std::string& path,
                                 const quenz::soltra::tavi::StoredSettings& settings)>;

struct CrashReport {
  std::size_t calls = 0;         // calls the save made
  std::size_t moments = 0;       // moments a power cut was tried at: before each call,
                                 // after the last, and once more after save() returned
  std::size_t states = 0;        // contents loaded, over all moments
  std::vector<std::string> problems;  // the first few, each with its moment and state
  std::size_t problemCount = 0;
};

// `disk` holds what is there before the save (the old settings at `path`,
// or no file for a first save). `before` are the settings a load gives now.
CrashReport crashAtEveryMoment(SimulatedDisk& disk, const std::string& path,
                               const quenz::soltra::tavi::StoredSettings& before,
                               const quenz::soltra::tavi::StoredSettings& after,
                               const Saver& save);

// One line per problem, for a failure message.
std::string describe(const CrashReport& report);

}  // namespace settings_test

#endif  // CONNECTOR_TESTS_SETTINGS_CRASHHARNESS_H
