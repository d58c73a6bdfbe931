// A plain model of a configuration server's client list, and a driver that
// runs a sequence of operations, encoded as bytes, on a real server and on the
// model side by side. After every step it compares which clients were called
// and in which order, the list as a further notification sees it, and how
// many references the list holds to each client.
//
// The same driver serves the seeded random sequences of the model test, the
// fuzzer and the replay of the fuzzer's corpus.
#ifndef CONNECTOR_TESTS_CONFIGSERVERMODEL_H
#define CONNECTOR_TESTS_CONFIGSERVERMODEL_H

#include <algorithm>
#include <boost/function.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ConfigClients.h"
#include "TestConfigServer.h"

namespace connector_test {
namespace model {

using quenz::soltra::tavi::IConfigClient;

// Reads the operations' bytes; past the end every byte reads as 0.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t next(std::size_t bound) {
    const std::uint8_t b = pos_ < size_ ? data_[pos_] : 0;
    ++pos_;
    return static_cast<std::size_t>(b) % bound;
  }
  bool done() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// What the throwing callback throws; it must reach the caller unchanged.
struct CallbackFailure {
  std::size_t at;
};

// The operations a byte selects.
enum Operation : std::size_t {
  kRegister,
  kRegisterAgain,  // a second code for registering, so that lists grow
  kUnregister,
  kUnregisterByAddress,  // through a handle with a reference count of its own
  kNotify,
  kNotifyEmptyCallback,
  kNotifyThrowing,
  kNotifyChanging,  // a callback that changes the list at one client
  kDropClient,      // the test lets go of one of its clients
  kOperationCount
};

class Driver {
 public:
  static constexpr std::size_t kPool = 3;         // clients the test holds; index kPool: empty
  static constexpr std::size_t kMaxEntries = 24;  // registrations beyond this are skipped
  static constexpr std::size_t kMaxSteps = 200;
  static constexpr int kEmpty = -1;  // the model's entry for an empty handle

  // Runs the operations that `data` encodes. Returns an empty string when
  // every step matched the model, or else a description of the first step
  // that did not.
  std::string run(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    TestConfigServer server;
    server_ = &server;
    for (std::size_t i = 0; i < kPool; ++i) pool_[i] = newClient();
    for (std::size_t step = 0; step < kMaxSteps && !in.done() && error_.empty(); ++step) {
      step_ = step;
      runOne(in);
      if (error_.empty()) checkState();
    }
    server_ = nullptr;
    return error_;
  }

 private:
  using Calls = std::vector<const IConfigClient*>;

  struct Recorder {
    Calls seen;
    TestConfigServer::Callback callback() {
      return [this](std::shared_ptr<IConfigClient> c) { seen.push_back(c.get()); };
    }
  };

  int newClient() {
    auto client = std::make_shared<CountingClient>();
    objects_.push_back(client);
    addresses_.push_back(client.get());
    held_.push_back(client);
    return static_cast<int>(objects_.size() - 1);
  }

  const std::shared_ptr<CountingClient>& clientOf(int id) {
    return held_[static_cast<std::size_t>(id)];
  }

  std::shared_ptr<IConfigClient> handleOf(std::size_t choice) {
    if (choice == kPool) return nullptr;
    return clientOf(pool_[choice]);
  }

  int idOf(std::size_t choice) const { return choice == kPool ? kEmpty : pool_[choice]; }

  Calls expectedCalls(const std::vector<int>& list, std::size_t count) const {
    Calls calls;
    for (std::size_t i = 0; i < count && i < list.size(); ++i)
      calls.push_back(list[i] == kEmpty ? nullptr : addresses_[static_cast<std::size_t>(list[i])]);
    return calls;
  }

  void modelRegister(int id) { list_.push_back(id); }
  void modelUnregister(int id) {
    const auto entry = std::find(list_.begin(), list_.end(), id);
    if (entry != list_.end()) list_.erase(entry);
  }

  // Applies one change that a callback (or the step itself) makes.
  void change(std::size_t kind, std::size_t a, std::size_t b) {
    if (kind != 1 && list_.size() < kMaxEntries) {
      server_->registerConfigClient(handleOf(a));
      modelRegister(idOf(a));
    }
    if (kind != 0) {
      server_->unregisterConfigClient(handleOf(kind == 1 ? a : b));
      modelUnregister(idOf(kind == 1 ? a : b));
    }
  }

  void runOne(ByteReader& in) {
    switch (in.next(kOperationCount)) {
      case kRegister:
      case kRegisterAgain: {
        const std::size_t c = in.next(kPool + 1);
        if (list_.size() >= kMaxEntries) return;
        server_->registerConfigClient(handleOf(c));
        modelRegister(idOf(c));
        return;
      }
      case kUnregister: {
        const std::size_t c = in.next(kPool + 1);
        server_->unregisterConfigClient(handleOf(c));
        modelUnregister(idOf(c));
        return;
      }
      case kUnregisterByAddress: {
        const std::size_t c = in.next(kPool);
        server_->unregisterConfigClient(unownedHandle(clientOf(pool_[c])));
        modelUnregister(idOf(c));
        return;
      }
      case kNotify: {
        Recorder r;
        if (!notifyCatching(r.callback(), "notify")) return;
        expectCalls("notify", r.seen, expectedCalls(list_, list_.size()));
        return;
      }
      case kNotifyEmptyCallback: {
        bool threw = false;
        try {
          server_->notify(TestConfigServer::Callback());
        } catch (const boost::bad_function_call&) {
          threw = true;
        } catch (...) {
          return fail("an empty callback raised something other than bad_function_call");
        }
        if (threw != !list_.empty())
          fail(threw ? "an empty callback raised with no client registered"
                     : "an empty callback did not raise with clients registered");
        return;
      }
      case kNotifyThrowing: {
        const std::size_t at = in.next(kMaxEntries + 1);
        Recorder r;
        bool threw = false;
        try {
          std::size_t n = 0;
          server_->notify([&r, &n, at](std::shared_ptr<IConfigClient> c) {
            r.seen.push_back(c.get());
            if (n++ == at) throw CallbackFailure{at};
          });
        } catch (const CallbackFailure& failure) {
          threw = true;
          if (failure.at != at) return fail("the callback's exception was changed");
        } catch (...) {
          return fail("a throwing callback's exception was replaced");
        }
        if (threw != (at < list_.size())) return fail("the callback's exception was lost");
        expectCalls("throwing notify", r.seen, expectedCalls(list_, at + 1));
        return;
      }
      case kNotifyChanging: {
        const std::size_t at = in.next(kMaxEntries);
        const std::size_t kind = in.next(3);  // 0 register a, 1 remove a, 2 both
        const std::size_t a = in.next(kPool + 1);
        const std::size_t b = in.next(kPool + 1);
        const std::vector<int> before = list_;
        Recorder outer;
        Recorder nested;
        std::vector<int> afterChange;
        std::size_t n = 0;
        if (!notifyCatching(
                [&](std::shared_ptr<IConfigClient> c) {
                  outer.seen.push_back(c.get());
                  if (n++ != at) return;
                  change(kind, a, b);
                  afterChange = list_;
                  server_->notify(nested.callback());
                },
                "changing notify"))
          return;
        // The change applies from the next notification: this one calls the
        // clients it started with, the nested one sees the changed list.
        expectCalls("changing notify", outer.seen, expectedCalls(before, before.size()));
        if (at < before.size())
          expectCalls("notify inside a callback", nested.seen,
                      expectedCalls(afterChange, afterChange.size()));
        return;
      }
      case kDropClient: {
        const std::size_t c = in.next(kPool);
        held_[static_cast<std::size_t>(pool_[c])].reset();
        pool_[c] = newClient();
        return;
      }
      default:
        return;
    }
  }

  bool notifyCatching(TestConfigServer::Callback callback, const char* what) {
    try {
      server_->notify(std::move(callback));
      return true;
    } catch (...) {
      fail(std::string(what) + " raised");
      return false;
    }
  }

  std::string describe(const Calls& calls) const {
    std::ostringstream out;
    out << "[";
    for (const IConfigClient* c : calls) {
      const auto at = std::find(addresses_.begin(), addresses_.end(), c);
      if (c == nullptr)
        out << " empty";
      else if (at == addresses_.end())
        out << " unknown";
      else
        out << " " << (at - addresses_.begin());
    }
    out << " ]";
    return out.str();
  }

  void expectCalls(const char* what, const Calls& seen, const Calls& expected) {
    if (seen != expected)
      fail(std::string(what) + " called " + describe(seen) + ", expected " + describe(expected));
  }

  void checkState() {
    Recorder r;
    if (!notifyCatching(r.callback(), "observing notify")) return;
    expectCalls("the list", r.seen, expectedCalls(list_, list_.size()));
    for (std::size_t id = 0; id < objects_.size() && error_.empty(); ++id) {
      const long entries =
          static_cast<long>(std::count(list_.begin(), list_.end(), static_cast<int>(id)));
      const long expected = entries + (held_[id] ? 1 : 0);
      if (objects_[id].use_count() != expected) {
        std::ostringstream out;
        out << "client " << id << " has " << objects_[id].use_count() << " references, expected "
            << expected;
        fail(out.str());
      }
    }
  }

  void fail(const std::string& what) {
    if (!error_.empty()) return;
    std::ostringstream out;
    out << "step " << step_ << ": " << what;
    error_ = out.str();
  }

  TestConfigServer* server_ = nullptr;
  int pool_[kPool] = {};
  std::vector<std::weak_ptr<CountingClient>> objects_;  // by id
  std::vector<const IConfigClient*> addresses_;         // by id
  std::vector<std::shared_ptr<CountingClient>> held_;   // the test's own handles, by id
  std::vector<int> list_;                               // the model: ids, kEmpty for empty
  std::size_t step_ = 0;
  std::string error_;
};

// Runs `size` bytes of operations from scratch; empty when all matched.
inline std::string runOperations(const std::uint8_t* data, std::size_t size) {
  Driver driver;
  return driver.run(data, size);
}

}  // namespace model
}  // namespace connector_test

#endif  // CONNECTOR_TESTS_CONFIGSERVERMODEL_H
