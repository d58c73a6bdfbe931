/*
 * Keeps integer settings in a map and tells the registered clients which keys changed. A changing
 * write outside a batch notifies at once, while those between beginChanges and commitChanges are
 * reported together at the commit. Both paths release mutex_ before calling the clients, so a
 * client can read or write settings from its callback.
 */
#include <stdexcept>

#include "peers/Peers.h"

namespace bench {

PlainSettings::PlainSettings() = default;

PlainSettings::~PlainSettings() = default;

void PlainSettings::defineInt(const std::string& key, std::int64_t value, std::int64_t,
                              std::int64_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[key] = value;
}

void PlainSettings::registerConfigClient(ClientHandle client) { clients_.add(std::move(client)); }

std::int64_t PlainSettings::getInt(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) throw std::out_of_range("no setting " + key);
  return found->second;
}

void PlainSettings::setInt(const std::string& key, std::int64_t value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end()) throw std::out_of_range("no setting " + key);
    if (found->second == value) return;
    // emplace keeps the first origin: writes taking 5 to 7 to 9 leave 5 here, so a final write
    // back to 5 reports nothing.
    if (inBatch_) batchOrigin_.emplace(key, found->second);
    found->second = value;
    if (inBatch_) return;
  }
  const std::vector<std::string> changed(1, key);
  clients_.notify([&changed](ClientHandle client) { client->configurationChanged(changed); });
}

// A flag, not a depth: a second call changes nothing, and the first commit ends the batch.
void PlainSettings::beginChanges() {
  std::lock_guard<std::mutex> lock(mutex_);
  inBatch_ = true;
}

void PlainSettings::commitChanges() {
  std::vector<std::string> changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lookup cannot miss, since setInt records only existing keys and nothing erases from
    // values_.
    for (const auto& origin : batchOrigin_)
      if (values_.find(origin.first)->second != origin.second) changed.push_back(origin.first);
    batchOrigin_.clear();
    inBatch_ = false;
  }
  if (changed.empty()) return;
  clients_.notify([&changed](ClientHandle client) { client->configurationChanged(changed); });
}

}  // namespace bench
