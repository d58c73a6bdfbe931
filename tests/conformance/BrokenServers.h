// Servers derived from FakeConfigServer, each breaking one promise of
// IConfigServer.h, for the tests of the conformance suite: the suite must
// fail each on the check of the promise it breaks. Each is written as the
// fault would be in a real server (one lock too many, a flag read without
// the lock, a commit that names what it wrote), and where the fault shows
// only when threads meet, the server yields at the moment that lets them
// meet, so that it shows on one processor too.
#ifndef CONNECTOR_TESTS_BROKENSERVERS_H
#define CONNECTOR_TESTS_BROKENSERVERS_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "connector/testkit/ConfigServerConformance.h"
#include "connector/testkit/FakeConfigServer.h"

namespace broken {

namespace tavi = quenz::soltra::tavi;
using quenz::soltra::tavi::IConfigClient;
using quenz::soltra::tavi::IConfigServer;
using quenz::soltra::tavi::SettingType;
using quenz::soltra::tavi::testkit::ConformanceTarget;
using quenz::soltra::tavi::testkit::FakeConfigServer;
using Keys = std::vector<std::string>;

// Settings of every kind: writable and read-only, persistent or not, with a
// full integer range, infinite real bounds and a single choice among them.
inline void defineSettings(FakeConfigServer& s) {
  const double inf = std::numeric_limits<double>::infinity();
  s.defineBool("panel.beep", true).description("Beep on key press").persistent();
  s.defineBool("device.hasFinisher", false).readOnly();
  s.defineInt("scan.resolution.dpi", 300, 75, 1200).unit("dpi").persistent();
  s.defineInt("power.sleepDelay", 60, std::numeric_limits<std::int64_t>::min(),
              std::numeric_limits<std::int64_t>::max()).unit("s");
  s.defineInt("print.copies.limit", 999, 1, 9999).readOnly();
  s.defineReal("print.margin.top", 4.2, 0.0, 25.0).unit("mm").persistent();
  s.defineReal("scan.gamma", 1.0, -inf, inf);
  s.defineText("network.hostName", "printer", 63).persistent();
  s.defineText("device.serial", "SN-0001", 16).readOnly();
  s.defineChoice("scan.colorMode", "color", {"color", "gray", "mono"}).persistent();
  s.defineChoice("panel.language", "en", {"en"});
  s.defineChoice("device.region", "eu", {"eu", "us"}).readOnly();
}

// A target for a fake or a server derived from it, with its settings, whose
// saves fail through the fake's own control.
template <class Server>
ConformanceTarget targetOf(const char* name, std::chrono::milliseconds hangBound =
                                                  std::chrono::milliseconds(0)) {
  ConformanceTarget target(name, [] {
    auto server = std::make_shared<Server>();
    defineSettings(*server);
    return std::shared_ptr<IConfigServer>(server);
  });
  target.failNextSave = [](IConfigServer& s) { dynamic_cast<FakeConfigServer&>(s).failNextSave(); };
  target.hangBound = hangBound;
  return target;
}

// A lock that a second lock() waits for, from the holding thread too.
class NonRecursiveLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    free_.wait(guard, [this] { return !held_; });
    held_ = true;
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      held_ = false;
    }
    free_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

// Sets `flag` for the scope.
struct Raised {
  explicit Raised(std::atomic<bool>& f) : flag(f) { flag = true; }
  ~Raised() { flag = false; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;
  std::atomic<bool>& flag;
};

// The fake with its batch state known and a way to change quietly: while a
// Hush lives on a thread, the notifications of that thread's changes go to
// `swallowed` instead of the clients.
struct Instrumented : FakeConfigServer {
  struct Hush {
    Hush() { ++depth(); }
    ~Hush() { --depth(); }
    Hush(const Hush&) = delete;
    Hush& operator=(const Hush&) = delete;
  };
  static int& depth() {
    static thread_local int hushed = 0;
    return hushed;
  }
  void beginChanges() override {
    FakeConfigServer::beginChanges();
    inBatch = true;
  }
  // The batch is over before the commit's notification: a client's
  // callback may save.
  void commitChanges() override {
    inBatch = false;
    FakeConfigServer::commitChanges();
  }
  void discardChanges() override {
    inBatch = false;
    FakeConfigServer::discardChanges();
  }
  void notifyChanged(const Keys& keys) override {
    if (depth() > 0) {
      const std::lock_guard<std::mutex> lock(mutex);
      swallowed.insert(swallowed.end(), keys.begin(), keys.end());
      return;
    }
    FakeConfigServer::notifyChanged(keys);
  }
  // The keys swallowed since the last call.
  Keys takeSwallowed() {
    const std::lock_guard<std::mutex> lock(mutex);
    Keys keys;
    keys.swap(swallowed);
    return keys;
  }
  std::atomic<bool> inBatch{false};
  std::mutex mutex;
  Keys swallowed;  // guarded by mutex
};

// --- The catalogue and the errors

// Lists its keys in descending order (listSettingsUnder() from the same list).
struct CatalogueInDescendingOrder : FakeConfigServer {
  Keys listSettings() const override {
    Keys keys = FakeConfigServer::listSettingsUnder("");
    std::reverse(keys.begin(), keys.end());
    return keys;
  }
};

// Describes any key, held or not, instead of throwing.
struct DescriptionOfAnyKey : FakeConfigServer {
  std::string getDescription(const std::string& key) const override {
    return hasSetting(key) ? FakeConfigServer::getDescription(key) : std::string();
  }
};

// A key it does not hold is refused by getUnit() with std::invalid_argument:
// a std::logic_error, as std::out_of_range is, but not the one the header
// promises, so a caller that catches std::out_of_range misses it.
struct UnknownKeyRefusedAsInvalidArgument : FakeConfigServer {
  std::string getUnit(const std::string& key) const override {
    if (!hasSetting(key)) throw std::invalid_argument("no setting " + key);
    return FakeConfigServer::getUnit(key);
  }
};

// A refused write of a key it does not hold leaves the key in the index that
// hasSetting() reads (a lookup that inserts what it does not find), though
// every other operation on the key still throws std::out_of_range.
struct UnknownKeyIndexedByItsWrite : FakeConfigServer {
  bool hasSetting(const std::string& key) const override {
    const std::lock_guard<std::mutex> lock(mutex);
    return indexed.count(key) != 0 || FakeConfigServer::hasSetting(key);
  }
  void setInt(const std::string& key, std::int64_t value) override {
    if (!FakeConfigServer::hasSetting(key)) {
      const std::lock_guard<std::mutex> lock(mutex);
      indexed.insert(key);
    }
    FakeConfigServer::setInt(key, value);
  }
  mutable std::mutex mutex;
  std::set<std::string> indexed;  // guarded by mutex
};

// Reads a real setting as an integer, truncated, instead of throwing.
struct IntegerReadsOfRealSettings : FakeConfigServer {
  std::int64_t getInt(const std::string& key) const override {
    if (hasSetting(key) && getSettingType(key) == SettingType::Real)
      return static_cast<std::int64_t>(getReal(key));
    return FakeConfigServer::getInt(key);
  }
};

// --- Values and defaults

// Lists the choices without the default.
struct ChoicesWithoutTheDefault : FakeConfigServer {
  Keys getChoices(const std::string& key) const override {
    Keys choices = FakeConfigServer::getChoices(key);
    choices.erase(std::remove(choices.begin(), choices.end(), getDefaultChoice(key)), choices.end());
    return choices;
  }
};

// Refuses a text of exactly the most bytes (a `>=` for a `>`).
struct TextOfTheMostBytesRefused : FakeConfigServer {
  void setText(const std::string& key, const std::string& value) override {
    if (!value.empty() && value.size() >= getTextMaxLength(key))
      throw std::invalid_argument("too long: " + key);
    FakeConfigServer::setText(key, value);
  }
};

// Counts a text's length in characters (UTF-8 code points), not bytes. It
// reports half the length its settings are defined with, so that the fake
// below it stores what it lets through.
struct TextLimitInCharacters : FakeConfigServer {
  std::size_t getTextMaxLength(const std::string& key) const override {
    return FakeConfigServer::getTextMaxLength(key) / 2;
  }
  void setText(const std::string& key, const std::string& value) override {
    std::size_t characters = 0;
    for (char c : value) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters > getTextMaxLength(key)) throw std::invalid_argument("too long");
    FakeConfigServer::setText(key, value);
  }
};

// Matches a choice ignoring letter case.
struct ChoiceIgnoringCase : FakeConfigServer {
  void setChoice(const std::string& key, const std::string& value) override {
    for (const std::string& choice : getChoices(key))
      if (equalIgnoringCase(choice, value)) return FakeConfigServer::setChoice(key, choice);
    FakeConfigServer::setChoice(key, value);
  }
  static bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) !=
          std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }
};

// The catalogue calls a setting read-only, but writes to it succeed.
struct ReadOnlySettingThatAcceptsWrites : FakeConfigServer {
  bool isReadOnly(const std::string& key) const override {
    return key == "print.margin.top" || FakeConfigServer::isReadOnly(key);
  }
};

// The default it reports for Boolean settings is not the one reset gives.
struct DefaultThatResetDoesNotGive : FakeConfigServer {
  bool getDefaultBool(const std::string& key) const override {
    return !FakeConfigServer::getDefaultBool(key);
  }
};

// resetToDefault() of an integer setting gives it its minimum.
struct ResetOfIntegersGivesTheMinimum : FakeConfigServer {
  void resetToDefault(const std::string& key) override {
    if (getSettingType(key) == SettingType::Integer && !isReadOnly(key))
      return setInt(key, getIntMinimum(key));
    FakeConfigServer::resetToDefault(key);
  }
};

// resetAllToDefaults() leaves real settings as they are.
struct ResetAllLeavesRealSettings : Instrumented {
  void resetAllToDefaults() override {
    const bool outer = !inBatch;
    if (outer) FakeConfigServer::beginChanges();
    for (const std::string& key : listSettings())
      if (!isReadOnly(key) && getSettingType(key) != SettingType::Real)
        FakeConfigServer::resetToDefault(key);
    if (outer) FakeConfigServer::commitChanges();
  }
};

// --- Notifications

// Every notification names every key, changed or not.
struct NotificationNamingUnchangedKeys : FakeConfigServer {
  void notifyChanged(const Keys&) override { FakeConfigServer::notifyChanged(listSettings()); }
};

// resetAllToDefaults() outside a batch names every writable setting when it
// changed any.
struct ResetAllNamingEveryWritableSetting : Instrumented {
  void resetAllToDefaults() override {
    if (inBatch) return FakeConfigServer::resetAllToDefaults();
    {
      const Hush hush;
      FakeConfigServer::resetAllToDefaults();
    }
    if (takeSwallowed().empty()) return;
    Keys all;
    for (const std::string& key : listSettings())
      if (!isReadOnly(key)) all.push_back(key);
    FakeConfigServer::notifyChanged(all);
  }
};

// resetAllToDefaults() outside a batch gathers the keys it changed from the
// settings, then again from those the store keeps: a persistent setting is
// named twice.
struct ResetAllNamingPersistentKeysTwice : Instrumented {
  void resetAllToDefaults() override {
    if (inBatch) return FakeConfigServer::resetAllToDefaults();
    Keys changed;
    {
      const Hush hush;
      FakeConfigServer::resetAllToDefaults();
      changed = takeSwallowed();
    }
    if (changed.empty()) return;
    Keys named = changed;
    for (const std::string& key : changed)
      if (isPersistent(key)) named.push_back(key);
    FakeConfigServer::notifyChanged(named);
  }
};

// An integer write takes effect but notifies nobody.
struct WriteThatNotifiesNobody : Instrumented {
  void setInt(const std::string& key, std::int64_t value) override {
    const Hush hush;
    FakeConfigServer::setInt(key, value);
  }
};

// Calls its clients on a thread of its own, and waits for it.
struct NotifiesFromAHelperThread : FakeConfigServer {
  void notifyChanged(const Keys& keys) override {
    std::exception_ptr thrown;
    std::thread helper([&] {
      try {
        FakeConfigServer::notifyChanged(keys);
      } catch (...) {
        thrown = std::current_exception();
      }
    });
    helper.join();
    if (thrown) std::rethrow_exception(thrown);
  }
};

// An integer write tells the clients before the new value is stored (and
// before the revision grows).
struct NotificationBeforeTheWrite : Instrumented {
  void setInt(const std::string& key, std::int64_t value) override {
    FakeConfigServer::notifyChanged({key});
    const Hush hush;
    FakeConfigServer::setInt(key, value);
  }
};

// An integer write that changes the value grows the revision and tells the
// clients, then stores the value.
struct NotifiesBeforeItStores : Instrumented {
  void setInt(const std::string& key, std::int64_t value) override {
    // What the fake refuses, or a write that changes nothing, goes to it.
    if (!hasSetting(key) || getSettingType(key) != SettingType::Integer || isReadOnly(key) ||
        value < getIntMinimum(key) || value > getIntMaximum(key) || getInt(key) == value || inBatch)
      return FakeConfigServer::setInt(key, value);
    ++extra;
    FakeConfigServer::notifyChanged({key});
    const Hush hush;
    FakeConfigServer::setInt(key, value);
  }
  std::uint64_t getRevision() const override { return FakeConfigServer::getRevision() + extra; }
  std::atomic<std::uint64_t> extra{0};
};

// resetToDefault() tells the clients before the default is stored.
struct ResetThatNotifiesBeforeItStores : Instrumented {
  void resetToDefault(const std::string& key) override {
    FakeConfigServer::notifyChanged({key});
    const Hush hush;
    FakeConfigServer::resetToDefault(key);
  }
};

// Calls its clients holding `Lock`, which every read takes too.
template <class Lock>
struct HoldsWhileNotifying : FakeConfigServer {
  void notifyChanged(const Keys& keys) override {
    std::lock_guard<Lock> hold(lock);
    FakeConfigServer::notifyChanged(keys);
  }
#define CONNECTOR_LOCKED_GETTER(Type, name)          \
  Type name(const std::string& key) const override { \
    std::lock_guard<Lock> hold(lock);                \
    return FakeConfigServer::name(key);              \
  }
  CONNECTOR_LOCKED_GETTER(bool, getBool)
  CONNECTOR_LOCKED_GETTER(std::int64_t, getInt)
  CONNECTOR_LOCKED_GETTER(double, getReal)
  CONNECTOR_LOCKED_GETTER(std::string, getText)
  CONNECTOR_LOCKED_GETTER(std::string, getChoice)
#undef CONNECTOR_LOCKED_GETTER
  mutable Lock lock;
};

// Calls its clients holding its own recursive lock, which every read also
// takes: a read from the notifying thread gets in, one from another thread
// waits until the notification is over.
using RecursiveLockHeldWhileNotifying = HoldsWhileNotifying<std::recursive_mutex>;

// Calls its clients holding a lock that every read takes too: a client that
// reads the server from its callback waits for itself, forever.
using LockHeldWhileNotifying = HoldsWhileNotifying<NonRecursiveLock>;

// One plain lock held across every write, every registration and the
// notification a write sends; reads do not take it. A callback that writes,
// or ends its own registration, waits for itself.
struct OneLockForWritesAndNotifications : FakeConfigServer {
#define CONNECTOR_LOCKED(signature, call) \
  void signature override {               \
    std::lock_guard<NonRecursiveLock> hold(lock); \
    FakeConfigServer::call;               \
  }
  CONNECTOR_LOCKED(setBool(const std::string& k, bool v), setBool(k, v))
  CONNECTOR_LOCKED(setInt(const std::string& k, std::int64_t v), setInt(k, v))
  CONNECTOR_LOCKED(setReal(const std::string& k, double v), setReal(k, v))
  CONNECTOR_LOCKED(setText(const std::string& k, const std::string& v), setText(k, v))
  CONNECTOR_LOCKED(setChoice(const std::string& k, const std::string& v), setChoice(k, v))
  CONNECTOR_LOCKED(resetToDefault(const std::string& k), resetToDefault(k))
  CONNECTOR_LOCKED(resetAllToDefaults(), resetAllToDefaults())
  CONNECTOR_LOCKED(beginChanges(), beginChanges())
  CONNECTOR_LOCKED(commitChanges(), commitChanges())
  CONNECTOR_LOCKED(discardChanges(), discardChanges())
  CONNECTOR_LOCKED(reload(), reload())
  CONNECTOR_LOCKED(registerConfigClient(std::shared_ptr<IConfigClient> c), registerConfigClient(c))
  CONNECTOR_LOCKED(unregisterConfigClient(std::shared_ptr<IConfigClient> c),
                   unregisterConfigClient(c))
#undef CONNECTOR_LOCKED
  NonRecursiveLock lock;
};

// save() and reload() share a lock, and reload() notifies holding it: a
// client that saves from its callback waits for itself.
struct ReloadNotifiesUnderItsStoreLock : FakeConfigServer {
  void save() override {
    std::lock_guard<NonRecursiveLock> hold(storeLock);
    FakeConfigServer::save();
  }
  void reload() override {
    std::lock_guard<NonRecursiveLock> hold(storeLock);
    FakeConfigServer::reload();
  }
  NonRecursiveLock storeLock;
};

// save() waits for a reload() in progress, so as not to store half-read
// values; a reload() during a reload() on its thread is skipped. reload()
// notifies before it ends: a client that saves from its callback waits for
// itself, one that reloads does not.
struct SaveWaitsForTheReloadInProgress : FakeConfigServer {
  void save() override {
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [this] { return reloader == std::thread::id(); });
    }
    FakeConfigServer::save();
  }
  void reload() override {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (reloader == std::this_thread::get_id()) return;  // already reloading
      reloader = std::this_thread::get_id();
    }
    struct End {
      SaveWaitsForTheReloadInProgress& server;
      ~End() {
        {
          const std::lock_guard<std::mutex> lock(server.mutex);
          server.reloader = std::thread::id();
        }
        server.finished.notify_all();
      }
    } end{*this};
    FakeConfigServer::reload();
  }
  std::mutex mutex;
  std::condition_variable finished;
  std::thread::id reloader;  // guarded by mutex
};

// A write of the value a setting holds, outside a batch, notifies (and
// grows the revision) all the same.
struct WriteOfTheCurrentValueNotifies : FakeConfigServer {
  void setBool(const std::string& key, bool value) override {
    const bool same = hasSetting(key) && getSettingType(key) == SettingType::Boolean &&
                      !isReadOnly(key) && getBool(key) == value && !inBatch;
    FakeConfigServer::setBool(key, value);
    if (!same) return;
    ++extra;
    notifyChanged({key});
  }
  void beginChanges() override {
    FakeConfigServer::beginChanges();
    inBatch = true;
  }
  void commitChanges() override {
    FakeConfigServer::commitChanges();
    inBatch = false;
  }
  void discardChanges() override {
    FakeConfigServer::discardChanges();
    inBatch = false;
  }
  std::uint64_t getRevision() const override { return FakeConfigServer::getRevision() + extra; }
  std::atomic<bool> inBatch{false};
  std::atomic<std::uint64_t> extra{0};
};

// The keys of writable settings that `persistentOnly` picks.
inline Keys writableKeys(const FakeConfigServer& s, bool persistentOnly) {
  Keys keys;
  for (const std::string& key : s.listSettings())
    if (!s.isReadOnly(key) && (!persistentOnly || s.isPersistent(key))) keys.push_back(key);
  return keys;
}

// resetAllToDefaults() with every setting at its default still notifies,
// naming every writable setting.
struct ResetAllNotifiesWhenNothingChanged : Instrumented {
  void resetAllToDefaults() override {
    Keys changed;
    {
      const Hush hush;
      FakeConfigServer::resetAllToDefaults();
      changed = takeSwallowed();
    }
    if (!changed.empty())
      Instrumented::notifyChanged(changed);
    else if (!inBatch)
      Instrumented::notifyChanged(writableKeys(*this, false));
  }
};

// reload() of what the settings already hold still notifies, naming every
// writable persistent setting.
struct ReloadNotifiesWhenNothingChanged : Instrumented {
  void reload() override {
    Keys changed;
    {
      const Hush hush;
      FakeConfigServer::reload();
      changed = takeSwallowed();
    }
    Instrumented::notifyChanged(changed.empty() ? writableKeys(*this, true) : changed);
  }
};

// The revision never grows.
struct RevisionThatNeverGrows : FakeConfigServer {
  std::uint64_t getRevision() const override { return 0; }
};

// --- Registration

// Calls each client once per notification, however often it is registered.
struct NotifiesEachClientOnce : FakeConfigServer {
  void notifyChanged(const Keys& keys) override {
    std::set<IConfigClient*> told;
    notifyObservers([&](std::shared_ptr<IConfigClient> client) {
      if (client && told.insert(client.get()).second) client->configurationChanged(keys);
    });
  }
};

// Keeps its own list of registrations; `removeAt` picks which entries of the
// client one unregisterConfigClient() removes.
struct OwnRegistrations : FakeConfigServer {
  enum Removal { Earliest, Latest, Every };
  explicit OwnRegistrations(Removal r) : removal(r) {}
  void registerConfigClient(std::shared_ptr<IConfigClient> client) override {
    const std::lock_guard<std::mutex> lock(mutex);
    clients.push_back(std::move(client));
  }
  void unregisterConfigClient(std::shared_ptr<IConfigClient> client) override {
    std::vector<std::shared_ptr<IConfigClient>> removed;  // released after the lock
    const std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < clients.size(); ++i)
      if (clients[i].get() == client.get()) matches.push_back(i);
    if (matches.empty()) return;
    if (removal == Earliest) matches.resize(1);
    if (removal == Latest) matches.erase(matches.begin(), matches.end() - 1);
    for (std::size_t n = matches.size(); n-- > 0;) {
      removed.push_back(clients[matches[n]]);
      clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(matches[n]));
    }
  }
  void notifyChanged(const Keys& keys) override {
    std::vector<std::shared_ptr<IConfigClient>> copy;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      copy = clients;
    }
    for (const auto& client : copy)
      if (client) client->configurationChanged(keys);
  }
  const Removal removal;
  std::mutex mutex;
  std::vector<std::shared_ptr<IConfigClient>> clients;  // guarded by mutex
};

struct RemovesTheLatestRegistration : OwnRegistrations {
  RemovesTheLatestRegistration() : OwnRegistrations(Latest) {}
};

struct RemovesEveryRegistration : OwnRegistrations {
  RemovesEveryRegistration() : OwnRegistrations(Every) {}
};

// unregisterConfigClient() waits until no call of the client it removes is
// in progress, to make the removal final: a client that ends its own
// registration from its callback waits for itself. Unregistering another
// client from a callback works.
struct UnregisterWaitsForTheClientsCalls : FakeConfigServer {
  void registerConfigClient(std::shared_ptr<IConfigClient> client) override {
    const std::lock_guard<std::mutex> lock(mutex);
    clients.push_back(std::move(client));
  }
  void unregisterConfigClient(std::shared_ptr<IConfigClient> client) override {
    std::shared_ptr<IConfigClient> removed;  // released after the lock
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [&] { return calling.count(client.get()) == 0; });
    for (auto it = clients.begin(); it != clients.end(); ++it)
      if (it->get() == client.get()) {
        removed = *it;
        clients.erase(it);
        break;
      }
  }
  void notifyChanged(const Keys& keys) override {
    std::vector<std::shared_ptr<IConfigClient>> copy;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      copy = clients;
    }
    for (const auto& client : copy) {
      if (!client) continue;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        calling.insert(client.get());
      }
      struct Done {
        UnregisterWaitsForTheClientsCalls& server;
        IConfigClient* client;
        ~Done() {
          {
            const std::lock_guard<std::mutex> lock(server.mutex);
            server.calling.erase(server.calling.find(client));
          }
          server.idle.notify_all();
        }
      } done{*this, client.get()};
      client->configurationChanged(keys);
    }
  }
  std::mutex mutex;
  std::condition_variable idle;
  std::vector<std::shared_ptr<IConfigClient>> clients;  // guarded by mutex
  std::multiset<IConfigClient*> calling;                // guarded by mutex
};

// --- Threads

// Stores scan.resolution.dpi a byte at a time, and reads it without the lock:
// a read during a write sees a value nobody wrote. Atomics, so no data race
// for ThreadSanitizer: the fault is what the read returns.
struct IntegerStoredAByteAtATime : FakeConfigServer {
  std::int64_t getInt(const std::string& key) const override {
    if (key == dpi && tearing.load(std::memory_order_relaxed))
      return torn.load(std::memory_order_relaxed);
    return FakeConfigServer::getInt(key);
  }
  void setInt(const std::string& key, std::int64_t value) override {
    if (key == dpi && value >= getIntMinimum(key) && value <= getIntMaximum(key)) {
      const std::int64_t old = FakeConfigServer::getInt(key);
      torn.store((old & ~std::int64_t(0xFF)) | (value & 0xFF), std::memory_order_relaxed);
      tearing.store(true, std::memory_order_relaxed);
      // Half written for a while, as a store that writes through to a device
      // would be: the other threads run meanwhile, on this processor too.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      tearing.store(false, std::memory_order_relaxed);
    }
    FakeConfigServer::setInt(key, value);
  }
  const std::string dpi = "scan.resolution.dpi";
  std::atomic<bool> tearing{false};
  std::atomic<std::int64_t> torn{0};
};

// getRevision() reads a copy of the revision that an integer write clears
// while it runs, until its notification: a reader on another thread sees the
// revision drop to 0 and grow again. The write takes a while with the copy
// cleared, and a while after it is right again, so that readers see both on
// one processor too.
struct RevisionClearedWhileAnIntegerIsWritten : FakeConfigServer {
  std::uint64_t getRevision() const override {
    return cleared.load(std::memory_order_relaxed) ? 0 : FakeConfigServer::getRevision();
  }
  void setInt(const std::string& key, std::int64_t value) override {
    cleared.store(true, std::memory_order_relaxed);
    // Cleared for a while, as a copy kept in a device's memory would be: the
    // other threads run meanwhile, on this processor too.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    try {
      FakeConfigServer::setInt(key, value);
    } catch (...) {
      cleared.store(false, std::memory_order_relaxed);
      throw;
    }
    cleared.store(false, std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The copy is right again before any client hears of the write.
  void notifyChanged(const Keys& keys) override {
    cleared.store(false, std::memory_order_relaxed);
    FakeConfigServer::notifyChanged(keys);
  }
  std::atomic<bool> cleared{false};
};

// Refuses a write while another thread's write is in progress, as a server
// that takes its lock with try_lock() would.
struct WritesThatRefuseToOverlap : FakeConfigServer {
  struct Writing {
    explicit Writing(WritesThatRefuseToOverlap& s) : server(s) {
      const std::thread::id self = std::this_thread::get_id();
      std::thread::id none;
      owned = server.writer.compare_exchange_strong(none, self);
      if (!owned && none != self) throw std::runtime_error("another write is in progress");
      std::this_thread::yield();  // the other threads run while the write is under way
    }
    ~Writing() {
      if (owned) server.writer.store(std::thread::id());
    }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
    WritesThatRefuseToOverlap& server;
    bool owned;
  };
  void setBool(const std::string& k, bool v) override {
    const Writing w(*this);
    FakeConfigServer::setBool(k, v);
  }
  void setInt(const std::string& k, std::int64_t v) override {
    const Writing w(*this);
    FakeConfigServer::setInt(k, v);
  }
  void setReal(const std::string& k, double v) override {
    const Writing w(*this);
    FakeConfigServer::setReal(k, v);
  }
  void setText(const std::string& k, const std::string& v) override {
    const Writing w(*this);
    FakeConfigServer::setText(k, v);
  }
  void setChoice(const std::string& k, const std::string& v) override {
    const Writing w(*this);
    FakeConfigServer::setChoice(k, v);
  }
  std::atomic<std::thread::id> writer{std::thread::id()};
};

// --- Batches

// Batches only check their nesting: every write notifies at once, and a
// discard undoes nothing.
struct BatchThatNotifiesPerWrite : FakeConfigServer {
  void beginChanges() override {
    if (open) throw std::logic_error("nested");
    open = true;
  }
  void commitChanges() override { end(); }
  void discardChanges() override { end(); }
  void end() {
    if (!open) throw std::logic_error("no batch");
    open = false;
  }
  std::atomic<bool> open{false};
};

// Inside a batch, resetToDefault() notifies at once, and the commit again.
struct ResetInBatchThatNotifiesAtOnce : Instrumented {
  void resetToDefault(const std::string& key) override {
    FakeConfigServer::resetToDefault(key);
    if (inBatch) notifyChanged({key});
  }
};

// A commit names, besides the keys whose value changed, the keys the batch
// wrote that `named` picks; nobody is notified when no value changed.
struct CommitNamingWrittenKeys : Instrumented {
  enum Named { CurrentValueWrites, WrittenBack };
  explicit CommitNamingWrittenKeys(Named n) : named(n) {}
#define CONNECTOR_RECORDED(Type, name, get)                     \
  void name(const std::string& k, Type v) override {            \
    if (inBatch && hasSetting(k)) note(k, get(k) == v);          \
    FakeConfigServer::name(k, v);                                \
  }
  CONNECTOR_RECORDED(bool, setBool, getBool)
  CONNECTOR_RECORDED(std::int64_t, setInt, getInt)
  CONNECTOR_RECORDED(double, setReal, getReal)
  CONNECTOR_RECORDED(const std::string&, setText, getText)
  CONNECTOR_RECORDED(const std::string&, setChoice, getChoice)
#undef CONNECTOR_RECORDED
  void note(const std::string& key, bool sameValue) {
    if (sameValue != (named == CurrentValueWrites)) return;
    const std::lock_guard<std::mutex> lock(mutex);
    written.insert(key);
  }
  void beginChanges() override {
    Instrumented::beginChanges();
    const std::lock_guard<std::mutex> lock(mutex);
    written.clear();
  }
  void commitChanges() override {
    const Raised committing(inCommit);
    Instrumented::commitChanges();
  }
  void notifyChanged(const Keys& keys) override {
    if (!inCommit) return Instrumented::notifyChanged(keys);
    std::set<std::string> all(keys.begin(), keys.end());
    {
      const std::lock_guard<std::mutex> lock(mutex);
      all.insert(written.begin(), written.end());
    }
    Instrumented::notifyChanged(Keys(all.begin(), all.end()));
  }
  const Named named;
  std::atomic<bool> inCommit{false};
  std::set<std::string> written;  // guarded by mutex
};

struct CommitNamingCurrentValueWrites : CommitNamingWrittenKeys {
  CommitNamingCurrentValueWrites() : CommitNamingWrittenKeys(CurrentValueWrites) {}
};

struct CommitNamingKeysWrittenBack : CommitNamingWrittenKeys {
  CommitNamingKeysWrittenBack() : CommitNamingWrittenKeys(WrittenBack) {}
};

// discardChanges() keeps the batch's writes, quietly.
struct DiscardThatKeepsTheWrites : Instrumented {
  void discardChanges() override {
    const Hush hush;
    Instrumented::commitChanges();
  }
};

// beginChanges() inside a batch opens a nested one instead of throwing.
struct NestedBatchesAccepted : FakeConfigServer {
  void beginChanges() override {
    if (depth++ == 0) FakeConfigServer::beginChanges();
  }
  void commitChanges() override { end(true); }
  void discardChanges() override { end(false); }
  void end(bool commit) {
    if (depth > 0 && --depth > 0) return;
    if (commit)
      FakeConfigServer::commitChanges();
    else
      FakeConfigServer::discardChanges();
  }
  std::atomic<int> depth{0};
};

// --- The store

// reload() gives the values of the first save, not of the last: the store
// appends each save and reads back the first.
struct StoreThatKeepsItsFirstSave : FakeConfigServer {
  void save() override {
    FakeConfigServer::save();
    const std::lock_guard<std::mutex> lock(mutex);
    if (!first.empty()) return;
    for (const std::string& key : listSettings())
      if (isPersistent(key) && !isReadOnly(key) && getSettingType(key) == SettingType::Integer)
        first[key] = getInt(key);
  }
  void reload() override {
    FakeConfigServer::reload();
    std::map<std::string, std::int64_t> values;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      values = first;
    }
    for (const auto& v : values) setInt(v.first, v.second);
  }
  std::mutex mutex;
  std::map<std::string, std::int64_t> first;  // guarded by mutex
};

// save() during a batch stores the batch's writes, by committing them
// quietly and opening the batch again.
struct SaveDuringABatchStoresItsWrites : Instrumented {
  void save() override {
    if (!inBatch) return FakeConfigServer::save();
    {
      const Hush hush;
      FakeConfigServer::commitChanges();
    }
    FakeConfigServer::save();
    FakeConfigServer::beginChanges();
  }
};

// Saves through one temporary file: a save that starts while another is
// writing it fails. Writing takes a while, so that the check's threads meet
// inside a save even when the machine is loaded and they start far apart.
struct SavesThatCollide : FakeConfigServer {
  void save() override {
    if (saving.exchange(true)) throw std::runtime_error("the temporary file is in use");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    FakeConfigServer::save();
    saving = false;
  }
  std::atomic<bool> saving{false};
};

// A failed save leaves the store unreadable, and reload() of an unreadable
// store silently gives the defaults.
struct FailedSaveThatLosesTheStore : FakeConfigServer {
  void save() override {
    try {
      FakeConfigServer::save();
    } catch (const std::runtime_error&) {
      storeLost = true;
      throw;
    }
  }
  void reload() override {
    if (storeLost) return resetAllToDefaults();
    FakeConfigServer::reload();
  }
  std::atomic<bool> storeLost{false};
};

// A correct server whose first saves are slow, each shorter than `step`,
// all of them together longer: the suite must wait as long as saves return.
struct SlowFirstSaves : FakeConfigServer {
  void save() override {
    const std::lock_guard<std::mutex> serialised(mutex);
    if (slowLeft > 0) {
      --slowLeft;
      std::this_thread::sleep_for(step);
    }
    FakeConfigServer::save();
  }
  std::mutex mutex;
  int slowLeft = 5;  // guarded by mutex
  std::chrono::milliseconds step{500};
};

}  // namespace broken

#endif  // CONNECTOR_TESTS_BROKENSERVERS_H
