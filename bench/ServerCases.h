// The cost of the settings server's own work: a read of a setting, a write
// of one (no client registered), and a commit of a batch of 64 writes that
// notifies 8 clients, each on a catalogue of 64 integer settings. Each runs
// on three servers:
//   engine  SettingsServer over a MemorySettingsStore, as a device runs it
//           (libconnector-settings.so)
//   before  the test kit's FakeConfigServer as it was before it became the
//           engine over a memory store (a frozen copy, bench/before/, built
//           into the program as the kit's archive was)
//   plain   a std::map of integers under a std::mutex, no catalogue, no
//           checks (peers/PlainSettings.cpp)
// check() fails unless every read read the value written, every write took
// effect, and every client heard every commit with all 64 keys.
#ifndef CONNECTOR_BENCH_SERVERCASES_H
#define CONNECTOR_BENCH_SERVERCASES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Cases.h"
#include "before/FakeConfigServerBefore.h"
#include "connector/settings/SettingsServer.h"
#include "peers/Peers.h"

namespace bench {

// The server of each kind, built in place.
struct EngineServer {
  quenz::soltra::tavi::SettingsServer server{
      std::make_shared<quenz::soltra::tavi::MemorySettingsStore>()};
};
struct BeforeServer {
  before::FakeConfigServerBefore server;
};
struct PlainServer {
  PlainSettings server;
};

constexpr int kBatchWrites = 64;
constexpr std::int64_t kBatchClients = 8;

// 64 integer settings, named as a device's are, too long for a string's
// inline buffer.
template <class Holder>
class SettingsCatalogue {
 protected:
  SettingsCatalogue() {
    for (int i = 0; i < kBatchWrites; ++i) {
      keys_.push_back("device.unit" + std::to_string(i / 8) + ".setting" + std::to_string(i));
      held_.server.defineInt(keys_.back(), 1, 0, 1000000);
    }
  }
  Holder held_;
  std::vector<std::string> keys_;
};

template <class Holder>
class SettingRead : SettingsCatalogue<Holder> {
 public:
  explicit SettingRead(std::int64_t) {}
  void operator()() {
    sum_ += static_cast<std::uint64_t>(this->held_.server.getInt(this->keys_[17]));
    ++reads_;
  }
  std::string check() const { return countMismatch("the sum of the values read", sum_, reads_); }

 private:
  std::uint64_t sum_ = 0, reads_ = 0;
};

template <class Holder>
class SettingWrite : SettingsCatalogue<Holder> {
 public:
  explicit SettingWrite(std::int64_t) {}
  // Each write changes the value, so each is a change (that no client hears).
  void operator()() {
    value_ = value_ == 600 ? 1200 : 600;
    this->held_.server.setInt(this->keys_[17], value_);
    ++writes_;
  }
  std::string check() const {
    if (writes_ == 0) return "no write ran";
    return countMismatch("the value read back", static_cast<std::uint64_t>(
                                                    this->held_.server.getInt(this->keys_[17])),
                         static_cast<std::uint64_t>(value_));
  }

 private:
  std::int64_t value_ = 1;
  std::uint64_t writes_ = 0;
};

template <class Holder>
class BatchCommit : SettingsCatalogue<Holder> {
 public:
  explicit BatchCommit(std::int64_t) : clients_(kBatchClients) {
    for (const auto& client : clients_.all()) this->held_.server.registerConfigClient(client);
  }
  // Every key changes in every batch, so each commit names all 64.
  void operator()() {
    value_ = value_ == 2 ? 3 : 2;
    this->held_.server.beginChanges();
    for (const std::string& key : this->keys_) this->held_.server.setInt(key, value_);
    this->held_.server.commitChanges();
    ++commits_;
  }
  std::string check() const {
    if (!clients_.eachCalled(commits_ * kBatchWrites))
      return countMismatch("keys the clients heard of", clients_.totalCalls(),
                           commits_ * kBatchWrites * clients_.size());
    return std::string();
  }

 private:
  Clients clients_;
  std::int64_t value_ = 1;
  std::uint64_t commits_ = 0;
};

}  // namespace bench

#endif  // CONNECTOR_BENCH_SERVERCASES_H
