// What the tests of SettingsServer share: a catalogue of every kind of
// setting, a server that keeps a handle on its store (for the store's test
// controls), a server over a file in a folder of its own, and a store that
// fails its next save when told to, over any other store.
#ifndef CONNECTOR_TESTS_SETTINGS_SERVERFIXTURES_H
#define CONNECTOR_TESTS_SETTINGS_SERVERFIXTURES_H

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "TempFolder.h"
#include "connector/settings/SettingsServer.h"

namespace settings_test {

using quenz::soltra::tavi::FileSettingsStore;
using quenz::soltra::tavi::ISettingsStore;
using quenz::soltra::tavi::MemorySettingsStore;
using quenz::soltra::tavi::SettingsServer;

// Settings of every kind: writable and read-only, persistent or not, with a
// full integer range, infinite real bounds and a single choice among them.
template <class Server>
void defineCatalogue(Server& s) {
  const double inf = std::numeric_limits<double>::infinity();
  s.defineBool("panel.beep", true).description("Beep on key press").persistent();
  s.defineBool("device.hasFinisher", false).readOnly();
  s.defineInt("scan.resolution.dpi", 300, 75, 1200).unit("dpi").persistent();
  s.defineInt("power.sleepDelay", 60, std::numeric_limits<std::int64_t>::min(),
              std::numeric_limits<std::int64_t>::max())
      .unit("s")
      .persistent();
  s.defineInt("print.copies.limit", 999, 1, 9999).readOnly().persistent();
  s.defineReal("print.margin.top", 4.2, 0.0, 25.0).unit("mm").persistent();
  s.defineReal("scan.gamma", 1.0, -inf, inf);
  s.defineText("network.hostName", "printer", 63).persistent();
  s.defineText("device.serial", "SN-0001", 16).readOnly();
  s.defineChoice("scan.colorMode", "color", {"color", "gray", "mono"}).persistent();
  s.defineChoice("panel.language", "en", {"en"});
  s.defineChoice("device.region", "eu", {"eu", "us"}).readOnly();
}

// A store over another that throws, once, at the next save() after
// failNextSave(), as a full disk would, and otherwise hands every call on.
class FailingOnceStore final : public ISettingsStore {
 public:
  explicit FailingOnceStore(std::shared_ptr<ISettingsStore> inner) : inner_(std::move(inner)) {}
  quenz::soltra::tavi::StoredSettings load() override { return inner_->load(); }
  void save(const quenz::soltra::tavi::StoredSettings& settings) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (fail_) {
        fail_ = false;
        throw std::runtime_error("the store cannot be written (FailingOnceStore)");
      }
    }
    inner_->save(settings);
  }
  void failNextSave() {
    const std::lock_guard<std::mutex> lock(mutex_);
    fail_ = true;
  }

 private:
  const std::shared_ptr<ISettingsStore> inner_;
  std::mutex mutex_;
  bool fail_ = false;  // guarded by mutex_
};

// A server with the handle of its store, and the catalogue above.
template <class Store>
class ServerOn : public SettingsServer {
 public:
  explicit ServerOn(std::shared_ptr<Store> s) : SettingsServer(s), store(std::move(s)) {}
  const std::shared_ptr<Store> store;
};

using MemoryServer = ServerOn<MemorySettingsStore>;

inline std::shared_ptr<MemoryServer> memoryServer() {
  auto server = std::make_shared<MemoryServer>(std::make_shared<MemorySettingsStore>());
  defineCatalogue(*server);
  return server;
}

// The folder comes first: made before the server, removed after it.
struct HasFolder {
  TempFolder folder;
};

// A server over the file settings.conf in a folder of its own, which goes
// with the server; saves fail on demand through the store in front.
class FileServer : private HasFolder, public ServerOn<FailingOnceStore> {
 public:
  FileServer()
      : ServerOn<FailingOnceStore>(std::make_shared<FailingOnceStore>(
            std::make_shared<FileSettingsStore>(folder.file("settings.conf")))) {}
  std::string path() const { return folder.file("settings.conf"); }
};

inline std::shared_ptr<FileServer> fileServer() {
  auto server = std::make_shared<FileServer>();
  defineCatalogue(*server);
  return server;
}

}  // namespace settings_test

#endif  // CONNECTOR_TESTS_SETTINGS_SERVERFIXTURES_H
