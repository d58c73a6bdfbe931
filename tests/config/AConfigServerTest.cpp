#include <gtest/gtest.h>

#include <algorithm>
#include <boost/function.hpp>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "ConfigClients.h"
#include "ServerProbes.h"
#include "TestConfigServer.h"
#include "connector/AConfigServer.h"
#include "connector/Connector.h"

using namespace connector_test;
using quenz::iface::IReference;
using quenz::soltra::tavi::AConfigServer;
using quenz::soltra::tavi::Connector;
using quenz::soltra::tavi::IConfigClient;
using quenz::soltra::tavi::IConfigServer;

static_assert(!std::is_copy_constructible<TestConfigServer>::value, "servers are not copied");
static_assert(!std::is_copy_assignable<TestConfigServer>::value, "servers are not assigned");
static_assert(!std::is_move_constructible<TestConfigServer>::value, "servers are not moved");

namespace {

// A server with three named clients a, b, c (the test holds one reference to
// each) and a small language of steps on its list: "+a" registers a, "-a"
// unregisters it, "~a" unregisters it through a handle with a control block of
// its own, and "0" in place of a name is an empty handle.
class WithClients {
 protected:
  WithClients() {
    log.name(a, "a");
    log.name(b, "b");
    log.name(c, "c");
  }

  std::shared_ptr<IConfigClient> handle(char name) const {
    switch (name) {
      case 'a':
        return a;
      case 'b':
        return b;
      case 'c':
        return c;
      default:
        return nullptr;
    }
  }

  void apply(const std::string& steps) {
    for (std::size_t i = 0; i + 1 < steps.size(); i += 3) {
      const char op = steps[i];
      const std::shared_ptr<IConfigClient> client = handle(steps[i + 1]);
      if (op == '+') server->registerConfigClient(client);
      if (op == '-') server->unregisterConfigClient(client);
      if (op == '~') server->unregisterConfigClient(client ? unownedHandle(client) : nullptr);
    }
  }

  std::string notified() { return log.notified(*server); }

  // The test's reference plus one per entry: the list holds one reference per
  // entry and nothing else holds any between operations.
  void expectOneReferencePerEntry(const std::string& entries) const {
    for (char name : {'a', 'b', 'c'}) {
      const long expected = 1 + static_cast<long>(std::count(entries.begin(), entries.end(), name));
      const std::shared_ptr<CountingClient>& held = name == 'a' ? a : name == 'b' ? b : c;
      EXPECT_EQ(held.use_count(), expected) << "client " << name;
    }
  }

  std::shared_ptr<TestConfigServer> server = std::make_shared<TestConfigServer>();
  std::shared_ptr<CountingClient> a = std::make_shared<CountingClient>();
  std::shared_ptr<CountingClient> b = std::make_shared<CountingClient>();
  std::shared_ptr<CountingClient> c = std::make_shared<CountingClient>();
  NotificationLog log;
};

// Registers a fresh client from another thread; fails if that blocks.
::testing::AssertionResult registersFromAnotherThread(std::shared_ptr<TestConfigServer> server,
                                                      std::shared_ptr<IConfigClient> client) {
  return finishesInTime([server, client] { server->registerConfigClient(client); });
}

// Names each instance of a table test after its row.
struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// The list: order, duplicates, removal by address, empty handles, absent
// clients.

struct ListCase {
  const char* name;
  const char* steps;
  const char* reached;  // whom a notification reaches afterwards, in order
  friend std::ostream& operator<<(std::ostream& os, const ListCase& row) { return os << row.name; }
};

class AConfigServerClientList : public WithClients, public ::testing::TestWithParam<ListCase> {};

TEST_P(AConfigServerClientList, NotificationReachesTheEntriesTheStepsLeaveInOrder) {
  apply(GetParam().steps);
  EXPECT_EQ(notified(), GetParam().reached);
  EXPECT_EQ(notified(), GetParam().reached) << "a notification changed the list";
  expectOneReferencePerEntry(GetParam().reached);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AConfigServerClientList,
    ::testing::Values(ListCase{"RegistrationOrder", "+a +b +c", "a b c"},
                      ListCase{"DuplicateAtBothPlaces", "+a +b +a", "a b a"},
                      ListCase{"RemovalTakesTheEarlierDuplicate", "+a +b +a -a", "b a"},
                      ListCase{"DuplicateNeedsTwoRemovals", "+a +b +a -a -a", "b"},
                      ListCase{"MiddleRemovalKeepsTheOthersInOrder", "+a +b +c -b", "a c"},
                      ListCase{"RemovalByAddressWithAnotherControlBlock", "+a +b +a ~a", "b a"},
                      ListCase{"EmptyHandleIsNotifiedAtItsPlace", "+a +0 +b", "a 0 b"},
                      ListCase{"EmptyHandleRemovesTheFirstEmptyEntry", "+0 +a +0 -0", "a 0"},
                      ListCase{"EmptyHandleMatchesNoClient", "+a +b -0", "a b"},
                      ListCase{"AbsentClientChangesNothing", "+a +b -c", "a b"},
                      ListCase{"AbsentClientLeavesEmptyEntries", "+0 -a ~b", "0"},
                      ListCase{"RemovalFromAnEmptyList", "-a ~b -0", ""},
                      ListCase{"ListWorksAfterRemovalsFromAnEmptyList", "-a -0 +b +a", "b a"},
                      ListCase{"EverythingRemoved", "+a +b +0 -b -0 -a", ""}),
    RowName());

// ---------------------------------------------------------------------------
// An empty callback fails when the first entry is due, not before.

struct EmptyCallbackCase {
  const char* name;
  const char* steps;
  bool throws;
  const char* reachedAfter;  // after c has been registered from another thread
  friend std::ostream& operator<<(std::ostream& os, const EmptyCallbackCase& row) {
    return os << row.name;
  }
};

class AConfigServerEmptyCallback : public WithClients,
                                   public ::testing::TestWithParam<EmptyCallbackCase> {};

TEST_P(AConfigServerEmptyCallback, ThrowsBadFunctionCallOnlyWhenAnEntryIsDue) {
  apply(GetParam().steps);
  bool threw = false;
  try {
    server->notify(TestConfigServer::Callback());
  } catch (const boost::bad_function_call& e) {
    threw = true;
    EXPECT_STREQ(e.what(), "call to empty boost::function");
  }
  EXPECT_EQ(threw, GetParam().throws);

  // The list is intact, the snapshot released and the lock free.
  expectOneReferencePerEntry(GetParam().steps);
  ASSERT_TRUE(registersFromAnotherThread(server, c));
  EXPECT_EQ(notified(), GetParam().reachedAfter);
}

INSTANTIATE_TEST_SUITE_P(Entries, AConfigServerEmptyCallback,
                         ::testing::Values(EmptyCallbackCase{"NoEntries", "", false, "c"},
                                           EmptyCallbackCase{"OnlyAnEmptyHandle", "+0", true,
                                                             "0 c"},
                                           EmptyCallbackCase{"TwoClients", "+a +b", true, "a b c"}),
                         RowName());

// ---------------------------------------------------------------------------
// A callback that throws.

namespace {

struct CallbackFailure : std::runtime_error {
  explicit CallbackFailure(int c) : std::runtime_error("callback failed"), code(c) {}
  int code;
};

}  // namespace

class AConfigServerThrowingCallback : public WithClients, public ::testing::Test {};

TEST_F(AConfigServerThrowingCallback, StopsAtTheFailingClientAndPassesItsExceptionUnchanged) {
  apply("+a +b +c");
  log.onCall(b, [] { throw CallbackFailure(42); });

  bool caught = false;
  try {
    server->notify(log.callback());
  } catch (const CallbackFailure& e) {
    caught = true;
    EXPECT_EQ(e.code, 42);
    EXPECT_STREQ(e.what(), "callback failed");
  }
  EXPECT_TRUE(caught);
  EXPECT_EQ(log.take(), "a b") << "c must not be called after b threw";

  // The list still holds all three, the snapshot is gone, the lock is free.
  expectOneReferencePerEntry("a b c");
  auto d = std::make_shared<CountingClient>();
  log.name(d, "d");
  ASSERT_TRUE(registersFromAnotherThread(server, d));
  log.onCall(b, nullptr);
  EXPECT_EQ(notified(), "a b c d");
}

// ---------------------------------------------------------------------------
// Callbacks that call back into the same server on the same thread. Each
// scenario runs on a thread of its own, so that a lock that does not let its
// holder in again fails the test instead of hanging it.

TEST(AConfigServerReentry, ClientRegisteredDuringANotificationIsFirstCalledInTheNext) {
  EXPECT_TRUE(finishesInTime([] {
    auto server = std::make_shared<TestConfigServer>();
    auto late = std::make_shared<CountingClient>();
    auto a = std::make_shared<ReactingClient>([&] { server->registerConfigClient(late); });
    auto b = std::make_shared<CountingClient>();
    server->registerConfigClient(a);
    server->registerConfigClient(b);

    server->notify(forwardTo());
    EXPECT_EQ(late->calls(), 0);
    EXPECT_EQ(b->calls(), 1);

    server->notify(forwardTo());  // a registers late a second time
    EXPECT_EQ(late->calls(), 1);
    EXPECT_EQ(a->calls(), 2);
    EXPECT_EQ(late.use_count(), 3);
  }));
}

TEST(AConfigServerReentry, ClientUnregisteredBeforeItsTurnIsStillCalledAndLivesToTheEnd) {
  EXPECT_TRUE(finishesInTime([] {
    bool destroyed = false;  // declared first: it outlives the server and the victim
    auto server = std::make_shared<TestConfigServer>();
    auto a = std::make_shared<CountingClient>();
    auto victim = std::make_shared<CountingClient>([&destroyed] { destroyed = true; });
    auto c = std::make_shared<CountingClient>();
    std::weak_ptr<CountingClient> watch = victim;
    NotificationLog log;
    log.name(a, "a");
    log.name(victim, "v");
    log.name(c, "c");
    server->registerConfigClient(a);
    server->registerConfigClient(victim);
    server->registerConfigClient(c);
    victim.reset();  // from here on the server holds the victim's only references

    bool aliveAtC = false;
    log.onCall(a, [&] { server->unregisterConfigClient(watch.lock()); });
    log.onCall(c, [&] { aliveAtC = !destroyed; });
    server->notify(log.callback());
    EXPECT_EQ(log.take(), "a v c");
    EXPECT_TRUE(aliveAtC) << "the notification under way holds the removed client";
    EXPECT_TRUE(destroyed) << "the notification released the removed client when it ended";

    log.onCall(a, nullptr);
    EXPECT_EQ(log.notified(*server), "a c");
  }));
}

TEST(AConfigServerReentry, SelfRemovingClientFinishesItsNotificationAndIsGoneAfter) {
  EXPECT_TRUE(finishesInTime([] {
    auto server = std::make_shared<TestConfigServer>();
    auto self = std::make_shared<SelfRemovingClient>(*server);
    auto next = std::make_shared<CountingClient>();
    std::weak_ptr<SelfRemovingClient> watch = self;
    server->registerConfigClient(self);
    server->registerConfigClient(next);
    self.reset();

    server->notify([&](std::shared_ptr<IConfigClient> client) {
      client->configurationChanged({});
      EXPECT_FALSE(watch.expired());
    });
    EXPECT_EQ(next->calls(), 1);
    EXPECT_TRUE(watch.expired());

    server->notify(forwardTo());
    EXPECT_EQ(next->calls(), 2);
    EXPECT_EQ(next.use_count(), 2);
  }));
}

TEST(AConfigServerReentry, NestedNotificationSeesTheListOfItsOwnStart) {
  EXPECT_TRUE(finishesInTime([] {
    auto server = std::make_shared<TestConfigServer>();
    auto a = std::make_shared<CountingClient>();
    auto b = std::make_shared<CountingClient>();
    auto c = std::make_shared<CountingClient>();
    NotificationLog log;
    log.name(a, "a");
    log.name(b, "b");
    log.name(c, "c");
    server->registerConfigClient(a);
    server->registerConfigClient(b);

    bool nested = false;
    log.onCall(a, [&] {
      if (nested) return;
      nested = true;
      server->registerConfigClient(c);
      server->notify(log.callback());
    });
    server->notify(log.callback());
    // outer a, then the nested notification (a b c), then outer b; the outer
    // notification does not reach c.
    EXPECT_EQ(log.take(), "a a b c b");
  }));
}

// ---------------------------------------------------------------------------
// A client destroyed inside unregisterConfigClient (the list held its last
// reference) that calls back into the server from its destructor. The list
// must be whole while the destructor runs: the removed entry is out, the
// others are in place and none is duplicated or empty.

struct DestructorCase {
  const char* name;
  // What the destructor does: "+d" registers d, "-b" unregisters b, "n"
  // notifies (and the test keeps whom that reached).
  const char* action;
  const char* reachedAfter;
  friend std::ostream& operator<<(std::ostream& os, const DestructorCase& row) {
    return os << row.name;
  }
};

class AConfigServerDestroyedOnRemoval : public WithClients,
                                        public ::testing::TestWithParam<DestructorCase> {
 protected:
  std::shared_ptr<CountingClient> d = std::make_shared<CountingClient>();
};

TEST_P(AConfigServerDestroyedOnRemoval, DestructorCallingBackSeesAConsistentList) {
  log.name(d, "d");
  const std::string action = GetParam().action;
  std::string seenByDestructor = "(destructor did not notify)";
  bool destroyed = false;
  // The destructor calls back only while the removal runs: should the removal
  // miss, the client dies with the server, when the test's objects are gone.
  auto armed = std::make_shared<bool>(false);
  auto doomed = std::make_shared<CountingClient>([&, armed] {
    if (!*armed) return;
    destroyed = true;
    if (action == "+d") server->registerConfigClient(d);
    if (action == "-b") server->unregisterConfigClient(b);
    if (action == "n") seenByDestructor = log.notified(*server);
  });
  log.name(doomed, "x");
  // x first, so that removing it moves every other entry.
  server->registerConfigClient(doomed);
  apply("+b +c");
  std::shared_ptr<IConfigClient> byAddress = unownedHandle(doomed);
  doomed.reset();

  *armed = true;
  server->unregisterConfigClient(byAddress);
  *armed = false;
  ASSERT_TRUE(destroyed) << "the removed entry held the client's last reference";
  if (action == "n") {
    EXPECT_EQ(seenByDestructor, "b c");
  }

  EXPECT_EQ(notified(), GetParam().reachedAfter);
  const std::string after = GetParam().reachedAfter;
  expectOneReferencePerEntry(after);
  EXPECT_EQ(d.use_count(), after.find('d') == std::string::npos ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Actions, AConfigServerDestroyedOnRemoval,
                         ::testing::Values(DestructorCase{"Registers", "+d", "b c d"},
                                           DestructorCase{"Unregisters", "-b", "c"},
                                           DestructorCase{"Notifies", "n", "b c"}),
                         RowName());

// The removal tests' client: its destructor records that it ran and whether
// another thread could then take the server's lock (by registering `other`).
class AConfigServerRemoval : public ::testing::Test {
 protected:
  std::shared_ptr<TestConfigServer> server = std::make_shared<TestConfigServer>();
  std::shared_ptr<CountingClient> other = std::make_shared<CountingClient>();
  bool destroyed = false;
  bool lockFree = false;
  std::shared_ptr<CountingClient> client = std::make_shared<CountingClient>([this] {
    destroyed = true;
    lockFree = registersFromAnotherThread(server, other);
  });
};

// When the handle passed to unregisterConfigClient shares the client's count,
// the client outlives the removal and dies with that handle, after the call
// has let the lock go: another thread can take it from the destructor.
TEST_F(AConfigServerRemoval, ClientDyingWithTheArgumentHandleDiesWithTheLockFree) {
  server->registerConfigClient(client);
  server->unregisterConfigClient(std::move(client));
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(lockFree);
  EXPECT_EQ(other.use_count(), 2);
}

// When the list's entry holds the client's last reference (the argument
// handle points to the client without sharing its count), the client dies
// with the entry, inside the call but after the lock is dropped: another
// thread can take it from the destructor.
TEST_F(AConfigServerRemoval, ClientDyingWithTheListsEntryDiesWithTheLockFree) {
  IConfigClient* const raw = client.get();
  server->registerConfigClient(std::move(client));
  server->unregisterConfigClient(std::shared_ptr<IConfigClient>(std::shared_ptr<void>(), raw));
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(lockFree) << "the removed entry was released under the lock";
  EXPECT_EQ(other.use_count(), 2);
}

// A client removed during a notification whose last reference is then the
// notification's copy dies when that call lets the copy go, and by then the
// lock is free: another thread can take it from the destructor.
TEST_F(AConfigServerRemoval, ClientDyingWithTheNotificationsCopyDiesWithTheLockFree) {
  server->registerConfigClient(client);
  std::weak_ptr<CountingClient> watch = client;
  client.reset();
  server->notify([&](std::shared_ptr<IConfigClient> c) {
    server->unregisterConfigClient(c);  // the list's reference goes; the copy's stays
    EXPECT_FALSE(destroyed);
  });
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(lockFree) << "the notification released its copy under the lock";
  EXPECT_EQ(other.use_count(), 2);
}

// ---------------------------------------------------------------------------
// Destruction.

TEST(AConfigServerDestruction, ReleasesEveryEntryWithoutCallingAnyClient) {
  auto held = std::make_shared<CountingClient>();
  auto onlyListed = std::make_shared<CountingClient>();
  std::weak_ptr<CountingClient> watch = onlyListed;
  {
    TestConfigServer server;
    server.registerConfigClient(held);
    server.registerConfigClient(nullptr);
    server.registerConfigClient(held);
    server.registerConfigClient(onlyListed);
    server.registerConfigClient(onlyListed);
    onlyListed.reset();
    ASSERT_FALSE(watch.expired());
    ASSERT_EQ(held.use_count(), 3);
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(held->calls(), 0);
}

// A client whose last reference the list holds dies inside the server's
// destructor and calls the server back from its own destructor. It meets an
// empty list that is whole (its siblings are already out of it), and whatever
// it registers there is released by the destructor too, once each.

struct DyingWithServerCase {
  const char* name;
  // What x's destructor does with the server; `deaths` counts destructions
  // by name, and `sibling` is the address of s, registered after x.
  void (*action)(AConfigServer& server, std::map<std::string, int>& deaths, IConfigClient* sibling);
  const char* expectedDeaths;  // "name:count ..." in name order
  friend std::ostream& operator<<(std::ostream& os, const DyingWithServerCase& row) {
    return os << row.name;
  }
};

std::shared_ptr<IConfigClient> countedClient(std::map<std::string, int>& deaths, std::string name,
                                             std::function<void()> then = nullptr) {
  return std::make_shared<CountingClient>([&deaths, name, then] {
    ++deaths[name];
    if (then) then();
  });
}

class AConfigServerDestroyedWithClients : public ::testing::TestWithParam<DyingWithServerCase> {};

TEST_P(AConfigServerDestroyedWithClients, ADyingClientMeetsAWholeEmptyListAndWhatItAddsIsReleased) {
  std::map<std::string, int> deaths;
  auto* server = new TestConfigServer();
  AConfigServer* base = server;  // the part still alive while ~AConfigServer runs
  IConfigClient* siblingAddress = nullptr;
  {
    std::shared_ptr<IConfigClient> x =
        countedClient(deaths, "x", [&] { GetParam().action(*base, deaths, siblingAddress); });
    std::shared_ptr<IConfigClient> sibling = countedClient(deaths, "s");
    siblingAddress = sibling.get();
    server->registerConfigClient(x);
    server->registerConfigClient(sibling);
  }
  ASSERT_TRUE(deaths.empty());
  delete server;

  std::string seen;
  for (const auto& death : deaths)
    seen += (seen.empty() ? "" : " ") + death.first + ":" + std::to_string(death.second);
  EXPECT_EQ(seen, GetParam().expectedDeaths);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, AConfigServerDestroyedWithClients,
    ::testing::Values(
        DyingWithServerCase{
            "RegistersANewcomer",
            [](AConfigServer& server, std::map<std::string, int>& deaths, IConfigClient*) {
              server.registerConfigClient(countedClient(deaths, "n"));
            },
            "n:1 s:1 x:1"},
        DyingWithServerCase{
            "RegistersANewcomerThatRegistersAnother",
            [](AConfigServer& server, std::map<std::string, int>& deaths, IConfigClient*) {
              AConfigServer* again = &server;
              std::map<std::string, int>* counts = &deaths;
              server.registerConfigClient(countedClient(deaths, "n", [again, counts] {
                again->registerConfigClient(countedClient(*counts, "m"));
              }));
            },
            "m:1 n:1 s:1 x:1"},
        DyingWithServerCase{
            "RegistersAndUnregistersANewcomer",
            [](AConfigServer& server, std::map<std::string, int>& deaths, IConfigClient*) {
              std::shared_ptr<IConfigClient> n = countedClient(deaths, "n");
              server.registerConfigClient(n);
              server.unregisterConfigClient(n);
            },
            "n:1 s:1 x:1"},
        DyingWithServerCase{
            "UnregistersItsSibling",
            [](AConfigServer& server, std::map<std::string, int>& deaths, IConfigClient* sibling) {
              // Out of the list already: nothing is removed,
              // and s dies with the rest, not here.
              server.unregisterConfigClient(
                  std::shared_ptr<IConfigClient>(sibling, [](IConfigClient*) {}));
              if (deaths.count("s") == 0) ++deaths["kept s"];
            },
            "kept s:1 s:1 x:1"}),
    RowName());

struct DeleteCase {
  const char* name;
  void (*destroy)(TestConfigServer*);
  friend std::ostream& operator<<(std::ostream& os, const DeleteCase& row) {
    return os << row.name;
  }
};

class AConfigServerDeleteThrough : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(AConfigServerDeleteThrough, RunsTheDerivedDestructorAndReleasesTheClients) {
  bool derivedDestroyed = false;
  auto client = std::make_shared<CountingClient>();
  auto* server = new TestConfigServer([&derivedDestroyed] { derivedDestroyed = true; });
  server->registerConfigClient(client);
  GetParam().destroy(server);
  EXPECT_TRUE(derivedDestroyed);
  EXPECT_EQ(client.use_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Bases, AConfigServerDeleteThrough,
    ::testing::Values(
        DeleteCase{"IConfigServer",
                   [](TestConfigServer* s) { delete static_cast<IConfigServer*>(s); }},
        DeleteCase{"IReference", [](TestConfigServer* s) { delete static_cast<IReference*>(s); }},
        DeleteCase{"AConfigServer",
                   [](TestConfigServer* s) { delete static_cast<AConfigServer*>(s); }},
        DeleteCase{"SharedHandleToIConfigServer",
                   [](TestConfigServer* s) { std::shared_ptr<IConfigServer> h(s); }}),
    RowName());

// ---------------------------------------------------------------------------
// A server derived outside the library: the test program's own class
// overrides nothing of the list and reaches the library's implementation
// through the tables of IConfigServer, and can stand in the registry's slot.

TEST(AConfigServerDerived, WorksThroughIConfigServerAndTheRegistrySlot) {
  auto concrete = std::make_shared<TestConfigServer>();
  std::shared_ptr<IConfigServer> server = concrete;
  EXPECT_EQ(dynamic_cast<AConfigServer*>(server.get()), concrete.get());

  Connector::setConfigServer(server);
  auto client = std::make_shared<CountingClient>();
  Connector::getConfigServer()->registerConfigClient(client);
  concrete->notify(forwardTo({"scan.resolution.dpi"}));
  EXPECT_EQ(client->calls(), 1);
  Connector::getConfigServer()->unregisterConfigClient(client);
  Connector::clearConfigServer();
  EXPECT_EQ(client.use_count(), 1);
  EXPECT_EQ(concrete.use_count(), 2);  // ours and `server`: the slot let go
}
