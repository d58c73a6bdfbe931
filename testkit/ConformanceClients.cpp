#include "ConformanceClients.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <utility>

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

RecordingClient::RecordingClient(std::weak_ptr<IConfigServer> server, Action action)
    : server_(std::move(server)), action_(std::move(action)) {}

void RecordingClient::configurationChanged(const Keys& changedKeys) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({changedKeys, std::this_thread::get_id()});
  }
  if (!action_) return;
  const std::shared_ptr<IConfigServer> server = server_.lock();
  if (server) action_(*server, changedKeys);
}

std::vector<Notification> RecordingClient::calls() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::size_t RecordingClient::count() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return calls_.size();
}

void RecordingClient::clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

Listener::Listener(const std::shared_ptr<IConfigServer>& server, RecordingClient::Action action)
    : server_(server), client_(std::make_shared<RecordingClient>(server, std::move(action))) {
  server_->registerConfigClient(client_);
}

Listener::~Listener() {
  // A removal that throws is dropped here, where the check is ending anyway
  // (and may be unwinding from a failure); the check of unregistering
  // reports what a removal does.
  try {
    server_->unregisterConfigClient(client_);
  } catch (...) {
  }
}

void Readings::add(Reading reading) {
  const std::lock_guard<std::mutex> lock(mutex_);
  readings_.push_back(std::move(reading));
}

std::vector<Readings::Reading> Readings::all() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return readings_;
}

namespace {

Readings::Reading readOne(const IConfigServer& server, const Setting& setting) {
  try {
    return {setting.key, false, read(server, setting), ""};
  } catch (const std::exception& e) {
    return {setting.key, true, SettingValue(), e.what()};
  }
}

}  // namespace

RecordingClient::Action readNamedKeys(std::vector<Setting> settings,
                                      std::shared_ptr<Readings> readings, bool fromAnotherThread) {
  return [settings = std::move(settings), readings = std::move(readings), fromAnotherThread](
             IConfigServer& server, const Keys& keys) {
    for (const Setting& setting : settings) {
      if (!contains(keys, setting.key)) continue;
      if (!fromAnotherThread) {
        readings->add(readOne(server, setting));
        continue;
      }
      // Waited for without a bound of its own: a read that never returns
      // stops every call of the server, and the watcher reports the hang.
      Readings::Reading reading;
      std::thread reader([&] { reading = readOne(server, setting); });
      reader.join();
      readings->add(std::move(reading));
    }
  };
}

std::string differenceFrom(const Keys& named, const Keys& keys) {
  Keys sortedNamed = named, expected = keys, missing, extra;
  std::sort(sortedNamed.begin(), sortedNamed.end());
  std::sort(expected.begin(), expected.end());
  // Compared once each: a key named twice is reported as that, not as a key
  // whose value did not change.
  Keys distinct = sortedNamed;
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::set_difference(expected.begin(), expected.end(), distinct.begin(), distinct.end(),
                      std::back_inserter(missing));
  std::set_difference(distinct.begin(), distinct.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  std::string out;
  if (!missing.empty()) out = "does not name " + join(missing);
  if (!extra.empty())
    out += (out.empty() ? "" : "; ") + std::string("names keys whose value did not change: ") +
           join(extra);
  if (std::adjacent_find(sortedNamed.begin(), sortedNamed.end()) != sortedNamed.end())
    out += (out.empty() ? "" : "; ") + std::string("names a key twice");
  return out;
}

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
