// A small program on the installed settings engine: it keeps a device's
// settings in a file of the folder it is given, reads them back exactly
// (through a second store of the same file too), replaces them, sees a
// damaged file refused and a save into a missing folder fail, and uses the
// memory store's test controls. It prints what went wrong and exits with 1 if
// anything did not behave (2 for a wrong call).
//
//   connector_settings_consumer FOLDER
#include <connector/settings/FileSettingsStore.h>
#include <connector/settings/MemorySettingsStore.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavi = quenz::soltra::tavi;

namespace {

int failures = 0;

void expect(bool condition, const char* what) {
  if (!condition) {
    std::cerr << "settings consumer: FAILED: " << what << "\n";
    ++failures;
  }
}

tavi::StoredSetting stored(tavi::SettingType type) {
  tavi::StoredSetting setting;
  setting.type = type;
  return setting;
}

// One setting of each type, with values that a careless format would not
// bring back: the smallest integer, a real without an exact decimal form, a
// text with a line break, quotes, a backslash and a tab.
tavi::StoredSettings deviceSettings() {
  tavi::StoredSettings settings;
  settings["copy.duplex"] = stored(tavi::SettingType::Boolean);
  settings["copy.duplex"].boolean = true;
  settings["job.copies"] = stored(tavi::SettingType::Integer);
  settings["job.copies"].integer = std::numeric_limits<std::int64_t>::min();
  settings["scan.gamma"] = stored(tavi::SettingType::Real);
  settings["scan.gamma"].real = 0.1;
  settings["device.name"] = stored(tavi::SettingType::Text);
  settings["device.name"].text = "second floor\n\"east\" \\ wing\t2";
  settings["paper.size"] = stored(tavi::SettingType::Choice);
  settings["paper.size"].text = "A4";
  return settings;
}

// Runs `call`, which must throw E; returns its text, or "" if it did not.
template <typename E, typename Call>
std::string thrown(Call call) {
  try {
    call();
  } catch (const E& e) {
    return e.what();
  }
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: connector_settings_consumer FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  const std::string path = folder + "/device.settings";

  // The file store, through the interface a server holds it by.
  const std::shared_ptr<tavi::ISettingsStore> store = std::make_shared<tavi::FileSettingsStore>(path);
  expect(store->load().empty(), "a missing file reads as no stored settings (a first start)");
  const tavi::StoredSettings settings = deviceSettings();
  store->save(settings);
  expect(store->load() == settings, "every value reads back exactly");
  expect(tavi::FileSettingsStore(path).load() == settings, "a second store of the file reads the same");
  tavi::StoredSettings fewer = settings;
  fewer.erase("scan.gamma");
  fewer["job.copies"].integer = 3;
  store->save(fewer);
  expect(store->load() == fewer, "a save replaces the file whole");

  // A damaged file is never read as values, and nothing of it is returned.
  {
    std::ofstream file(path.c_str(), std::ios::app);
    file << "job.copies integer 5\n";
  }
  const std::string damaged = thrown<tavi::SettingsStoreDamaged>([&store] { store->load(); });
  expect(!damaged.empty(), "a file with a line after its checksum throws SettingsStoreDamaged");
  expect(damaged.find(path) != std::string::npos, "the damage is reported with the file's path");

  // A save that cannot be written throws, naming the path.
  const std::string nowhere = folder + "/no such folder/device.settings";
  const std::string failed =
      thrown<std::runtime_error>([&nowhere, &settings] { tavi::FileSettingsStore(nowhere).save(settings); });
  expect(failed.find(nowhere) != std::string::npos, "a save into a missing folder throws, naming the path");

  // The memory store and its test controls.
  tavi::MemorySettingsStore memory;
  memory.save(settings);
  memory.failNextSave("disk full");
  expect(thrown<std::runtime_error>([&memory, &fewer] { memory.save(fewer); }) == "disk full",
         "an armed failure throws its message");
  expect(memory.contents() == settings && memory.load() == settings,
         "a failed save leaves what the store held");
  expect(memory.saveCount() == 2 && memory.loadCount() == 1, "the store counts its saves and loads");

  if (failures != 0) return 1;
  std::cout << "settings consumer: the installed settings engine behaves\n";
  return 0;
}
