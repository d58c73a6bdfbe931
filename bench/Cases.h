// The measured operations, one class per operation and implementation. Each
// class sets up in its constructor, performs the operation once per call of
// operator(), and check() says afterwards whether every call did its work
// (an empty text) or what went wrong. The same classes run under Google
// Benchmark and under callgrind, so both measure the same code.
#ifndef CONNECTOR_BENCH_CASES_H
#define CONNECTOR_BENCH_CASES_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchConfigServer.h"
#include "connector/connector.h"
#include "peers/Peers.h"

namespace bench {

using quenz::soltra::tavi::Connector;
using quenz::soltra::tavi::ErrorInfo;

// The objects the fetch benchmarks find in their slots; stored once by main()
// before anything is measured.
struct PowerServer final : IPowerServer {
  quenz::soltra::tavi::PowerMode getPowerMode() const override {
    return quenz::soltra::tavi::PowerMode::Ready;
  }
  void requestPowerMode(quenz::soltra::tavi::PowerMode) override {}
  void resetIdleTimer() override {}
};
const std::shared_ptr<IPowerServer>& storedPowerServer();
const std::shared_ptr<quenz::proglibs::timeservice::ITimeService>& storedTimer();

inline std::string countMismatch(const char* what, std::uint64_t got, std::uint64_t expected) {
  if (got == expected) return std::string();
  return std::string(what) + ": " + std::to_string(got) + " instead of " + std::to_string(expected);
}

// --- fetch ------------------------------------------------------------------

struct LibraryFetch {
  static std::shared_ptr<IPowerServer> fetch() { return Connector::getPowerServer(); }
  static const void* expected() { return storedPowerServer().get(); }
};
struct LimitFetch {
  static std::shared_ptr<IPowerServer> fetch() { return limitFetch(); }
  static const void* expected() { return storedPowerServer().get(); }
};
struct FloorFetch {
  static const std::shared_ptr<IPowerServer>& fetch() { return floorFetch(); }
  static const void* expected() { return storedPowerServer().get(); }
};
struct AtomicFetch {
  static std::shared_ptr<IPowerServer> fetch() { return atomicFetch(); }
  static const void* expected() { return storedPowerServer().get(); }
};
struct LocatorFetch {
  static std::shared_ptr<IPowerServer> fetch() { return locator().get<IPowerServer>(); }
  static const void* expected() { return storedPowerServer().get(); }
};
struct TimerFetch {
  static std::shared_ptr<quenz::proglibs::timeservice::ITimeService> fetch() {
    return Connector::getTimer();
  }
  static const void* expected() { return storedTimer().get(); }
};

// One fetch, the handle's object compared with the one stored, the handle
// dropped: a fetch as a component makes it.
template <class Source>
class Fetch {
 public:
  explicit Fetch(std::int64_t) : expected_(Source::expected()) {}
  void operator()() {
    decltype(auto) handle = Source::fetch();
    const void* object = handle.get();
    benchmark::DoNotOptimize(object);
    if (object != expected_) ++mismatches_;
  }
  std::string check() const { return countMismatch("wrong handles fetched", mismatches_, 0); }

 private:
  const void* expected_;
  std::uint64_t mismatches_ = 0;
};

// --- notification -----------------------------------------------------------

class CountingClient final : public IConfigClient {
 public:
  void configurationChanged(const std::vector<std::string>& changedKeys) override {
    calls_ += changedKeys.size();
  }
  std::uint64_t calls() const { return calls_; }
  void reset() { calls_ = 0; }

 private:
  std::uint64_t calls_ = 0;
};

class Clients {
 public:
  explicit Clients(std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
      clients_.push_back(std::make_shared<CountingClient>());
      handles_.push_back(clients_.back());
    }
  }
  // The same clients as the interface's handles, as components register them.
  const std::vector<ClientHandle>& all() const { return handles_; }
  std::uint64_t size() const { return clients_.size(); }
  std::uint64_t totalCalls() const {
    std::uint64_t total = 0;
    for (const auto& client : clients_) total += client->calls();
    return total;
  }
  // Every client called exactly `times` times.
  bool eachCalled(std::uint64_t times) const {
    for (const auto& client : clients_)
      if (client->calls() != times) return false;
    return true;
  }
  void reset() {
    for (const auto& client : clients_) client->reset();
  }

 private:
  std::vector<std::shared_ptr<CountingClient>> clients_;
  std::vector<ClientHandle> handles_;
};

// What each notification does per client: tell it which setting changed.
class NotifyBase {
 public:
  explicit NotifyBase(std::int64_t count) : clients_(count) {}
  std::string check() const {
    if (!clients_.eachCalled(notifications_))
      return countMismatch("client calls", clients_.totalCalls(), notifications_ * clients_.size());
    return std::string();
  }

 protected:
  // The callback built in place, as a server builds it.
  Callback callback() const {
    const std::vector<std::string>& keys = keys_;
    return [&keys](ClientHandle client) { client->configurationChanged(keys); };
  }
  Clients clients_;
  std::vector<std::string> keys_{"power.sleepDelay"};
  std::uint64_t notifications_ = 0;
};

class NotifyLibrary : public NotifyBase {
 public:
  explicit NotifyLibrary(std::int64_t count) : NotifyBase(count) {
    for (const auto& client : clients_.all()) server_.registerConfigClient(client);
  }
  void operator()() {
    server_.notifyChanged(keys_);
    ++notifications_;
  }

 private:
  BenchConfigServer server_;
};

// The plain algorithm, under the lock of `Notifier`.
template <class Notifier>
class NotifyPlainWith : public NotifyBase {
 public:
  explicit NotifyPlainWith(std::int64_t count) : NotifyBase(count) {
    for (const auto& client : clients_.all()) notifier_.add(client);
  }
  void operator()() {
    notifier_.notify(callback());
    ++notifications_;
  }

 private:
  Notifier notifier_;
};

using NotifyPlain = NotifyPlainWith<PlainNotifier>;
using NotifyPlainRecursive = NotifyPlainWith<PlainRecursiveNotifier>;

class NotifyLimit : public NotifyBase {
 public:
  explicit NotifyLimit(std::int64_t count) : NotifyBase(count) {
    for (const auto& client : clients_.all()) notifier_.add(client);
  }
  void operator()() {
    notifier_.notifyUnguarded(callback());
    ++notifications_;
  }

 private:
  PlainNotifier notifier_;
};

class NotifySignals2 : public NotifyBase {
 public:
  explicit NotifySignals2(std::int64_t count) : NotifyBase(count) {
    for (const auto& client : clients_.all()) signal_.connect(client);
  }
  void operator()() {
    signal_.notify(keys_);
    ++notifications_;
  }

 private:
  TrackedSignal signal_;
};

// --- registration -----------------------------------------------------------

// One unregistration and one registration of the same client. The client
// taken out is always the first of the list and goes back at its end, so the
// list keeps its size and every call finds its client at the front and
// shifts all the others: the dearest place to remove from.
template <class List>
class Reregister {
 public:
  explicit Reregister(std::int64_t count) : clients_(count) {
    for (const auto& client : clients_.all()) list_.add(client);
  }
  void operator()() {
    const ClientHandle& client = clients_.all()[next_];
    list_.remove(client);
    list_.add(client);
    if (++next_ == clients_.size()) next_ = 0;
  }
  // The list still holds every client exactly once.
  std::string check() {
    clients_.reset();
    list_.notifyOnce(keys_);
    if (!clients_.eachCalled(1)) return "the list lost or doubled clients";
    return std::string();
  }

 private:
  Clients clients_;
  List list_;
  std::vector<std::string> keys_{"power.sleepDelay"};
  std::size_t next_ = 0;
};

struct LibraryList {
  BenchConfigServer server;
  void add(const ClientHandle& client) { server.registerConfigClient(client); }
  void remove(const ClientHandle& client) { server.unregisterConfigClient(client); }
  void notifyOnce(const std::vector<std::string>& keys) {
    server.notify([&keys](ClientHandle client) { client->configurationChanged(keys); });
  }
};
template <class Notifier>
struct BasicPlainList {
  Notifier notifier;
  void add(const ClientHandle& client) { notifier.add(client); }
  void remove(const ClientHandle& client) { notifier.remove(client); }
  void notifyOnce(const std::vector<std::string>& keys) {
    notifier.notify([&keys](ClientHandle client) { client->configurationChanged(keys); });
  }
};

using PlainList = BasicPlainList<PlainNotifier>;
using PlainRecursiveList = BasicPlainList<PlainRecursiveNotifier>;

// --- error record -----------------------------------------------------------

// Texts of typical lengths: a code short enough for the strings' inline
// buffer, a message and a reference that need memory of their own.
inline quenz::iface::vexa::Error sampleError() {
  return quenz::iface::vexa::Error(quenz::iface::vexa::ERROR_TYPE_WARNING, "PJ-0042",
                                   "Paper jam in the duplex unit: open cover B, remove the sheet",
                                   "https://support.invalid/mri/PJ-0042");
}
constexpr int kSampleType = 2;  // what the table makes of ERROR_TYPE_WARNING

template <class Record>
bool holdsSample(const Record& record) {
  const quenz::iface::vexa::Error error = sampleError();
  return static_cast<int>(record.type) == kSampleType && record.code == error.getCode() &&
         record.message == error.getMessage() && record.mri == error.getMri();
}

template <class Record>
class BuildRecord {
 public:
  explicit BuildRecord(std::int64_t) : error_(sampleError()) {}
  void operator()() {
    Record record(error_);
    benchmark::DoNotOptimize(record.message.data());
    if (static_cast<int>(record.type) != kSampleType || record.mri.size() != mriSize_) ++bad_;
  }
  std::string check() const { return countMismatch("records built wrong", bad_, 0); }

 private:
  quenz::iface::vexa::Error error_;
  std::size_t mriSize_ = sampleError().getMri().size();
  std::uint64_t bad_ = 0;
};

template <class Record>
class CopyRecord {
 public:
  explicit CopyRecord(std::int64_t) : source_(sampleError()) {}
  void operator()() {
    Record copy(source_);
    benchmark::DoNotOptimize(copy.message.data());
    if (copy.message.size() != source_.message.size()) ++bad_;
  }
  std::string check() const {
    if (!holdsSample(source_)) return "the source changed";
    return countMismatch("copies made wrong", bad_, 0);
  }

 private:
  Record source_;
  std::uint64_t bad_ = 0;
};

// A move out of the record and a move back into it: one move construction
// and one move assignment per operation.
template <class Record>
class MoveRecord {
 public:
  explicit MoveRecord(std::int64_t) : source_(sampleError()) {}
  void operator()() {
    Record moved(std::move(source_));
    if (!source_.message.empty()) ++bad_;
    source_ = std::move(moved);
    benchmark::DoNotOptimize(source_.message.data());
  }
  std::string check() const {
    if (!holdsSample(source_)) return "the record lost its contents";
    return countMismatch("moves that left text behind", bad_, 0);
  }

 private:
  Record source_;
  std::uint64_t bad_ = 0;
};

}  // namespace bench

#endif  // CONNECTOR_BENCH_CASES_H
