// The checks of changes and their notifications: what a notification names,
// when and on which thread it comes, what a client may do from its callback,
// the revision, and registration.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConformanceChanges.h"
#include "ConformanceChecks.h"
#include "ConformanceClients.h"
#include "connector/ConfigSubscription.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

namespace {

// Each notification's keys, for a message.
std::string keysOf(const std::vector<Notification>& calls) {
  // The separator goes in front of an entry once `out` holds text, so two notifications of one key
  // each, a and b, give the joined keys of a, a comma, then those of b.
  std::string out;
  for (const Notification& call : calls) out += (out.empty() ? "" : ", ") + join(call.keys);
  // With no notification at all the text is "none", so that the parentheses in a failure message
  // are not left empty.
  return out.empty() ? "none" : out;
}

// Makes every change of `preparers` for which `wanted` holds (batches or
// not, or all), with the probe trying it; skips the check when none applied.
void eachChange(Context& c, const std::vector<Preparer>& preparers,
                const std::function<bool(const Change&)>& wanted,
                const std::function<void(const Change&)>& body) {
  // Set once `wanted` accepts a change. The lambda holds it by reference, and the skip is decided
  // after the walk, so a list whose changes are all refused counts the same as an empty one.
  bool any = false;
  forEachChange(c.server, preparers, [&](const Change& change) {
    // The filter comes before the probe is touched: a refused change neither counts as made nor
    // leaves its text behind for a later failure to quote.
    if (!wanted(change)) return;
    any = true;
    c.probe.atServer();
    c.probe.trying(change.what);
    body(change);
  });
  // skip() throws, so a check that made no change ends as skipped rather than passing without
  // having tested anything.
  if (!any) c.probe.skip("writable setting with a second value");
}

// Used where exactly one notification is required of a plain change; batches are held to the same
// rule, and to silence before the commit, by batchWritesReachClientsAsOneNotificationAtCommit.
bool notBatch(const Change& change) { return !change.batch; }
bool anyChange(const Change&) { return true; }

// Makes `change` with a listener registered; `changed` gets the keys whose
// value differs after it, and the result is what the listener received.
std::vector<Notification> notificationsOf(Context& c, const Change& change, Keys& changed,
                                          const std::function<void(const Listener&)>& beforeCommit =
                                              nullptr) {
  // One list of settings serves both snapshots, so they cover the same keys and a difference
  // between them can only be a difference of values.
  const std::vector<Setting> settings = catalogue(c.server);
  const Snapshot before = snapshot(c.server, settings);
  Listener listener(c.handle);
  // The hook is wrapped so that it sees the listener of this call. The explicit std::function type
  // gives both arms of the conditional a common type, and an empty function stands for no hook.
  makeChange(c.server, change, beforeCommit ? [&] { beforeCommit(listener); }
                                            : std::function<void()>());
  // What changed is measured on the server, not taken from the description of the change, so a
  // change that turns out to alter nothing leaves `changed` empty. Callers test for that before
  // they demand a notification.
  changed = differing(before, snapshot(c.server, settings));
  return listener.calls();
}

// The one notification of a change that changed `changed`, naming exactly
// those keys.
void requireOneExactNotification(const Probe& p, const std::vector<Notification>& calls,
                                 const Keys& changed) {
  // The count has to be settled first: fail() throws, and calls.front() below would be undefined
  // on an empty list.
  if (calls.size() != 1)
    p.fail("a registered client was notified " + times(calls.size()) + " (" + keysOf(calls) +
           "), not once, though the values of " + join(changed) + " changed");
  // differenceFrom() gives a text that is empty when the keys match, so the same string is both
  // the test and the explanation in the message.
  const std::string difference = differenceFrom(calls.front().keys, changed);
  if (!difference.empty())
    p.fail("the notification " + join(calls.front().keys) + " " + difference +
           "; the values of " + join(changed) + " changed");
}

void everyChangeNotifiesOnceNamingExactlyTheKeysItChanged(Context& c) {
  // The filter leaves batches out, and each accepted change gets a listener of its own from
  // notificationsOf(), so calls from one change cannot be counted for the next.
  eachChange(c, changingChanges(c.server), notBatch, [&](const Change& change) {
    Keys changed;
    const std::vector<Notification> calls = notificationsOf(c, change, changed);
    if (changed.empty()) return;  // the checks of values report a change that changes nothing
    requireOneExactNotification(c.probe, calls, changed);
  });
}

void clientsAreNotifiedBeforeTheChangeReturnsOnItsThread(Context& c) {
  eachChange(c, changingChanges(c.server), anyChange, [&](const Change& change) {
    Keys changed;
    const std::vector<Notification> calls = notificationsOf(c, change, changed);
    if (changed.empty()) return;
    // A server that hands its notifications to a worker thread fails in one of two ways: a call
    // that comes too late is missing from the list here, and one that comes in time carries
    // another thread's id below. The number of calls does not matter to this check.
    if (calls.empty())
      c.probe.fail("the change returned before any registered client was notified, though the "
                   "values of " + join(changed) + " changed");
    for (const Notification& call : calls)
      if (call.thread != std::this_thread::get_id())
        c.probe.fail("a registered client was notified of " + join(call.keys) +
                     " on another thread than the one that made the change");
  });
}

void clientsReadTheNewValueWhenNotified(Context& c) {
  eachChange(c, changingChanges(c.server), anyChange, [&](const Change& change) {
    const std::vector<Setting> settings = catalogue(c.server);
    // Shared between the callback that fills it and this body, so the readings outlive the
    // listener, which is gone before they are examined.
    const std::shared_ptr<Readings> readings = std::make_shared<Readings>();
    {
      // The last argument is false for reads made directly in the callback; the next check passes
      // true to have them made on another thread.
      Listener reader(c.handle, readNamedKeys(settings, readings, false));
      makeChange(c.server, change);
    }
    // The values to expect are read from the server once the change has returned. If a server
    // notified before storing, the callback would read the old 1 where this snapshot holds the new
    // 2, and the comparison below would fail. With no notification there are no readings and
    // nothing fails here; clientsAreNotifiedBeforeTheChangeReturnsOnItsThread covers that case.
    const Snapshot after = snapshot(c.server, settings);
    for (const Readings::Reading& r : readings->all()) {
      // Tested before the values are compared, because a read that threw has an error to report
      // instead of a value.
      if (r.threw)
        c.probe.fail("a client told of the change could not read " + r.key +
                     " in its callback: " + r.error);
      const SettingValue& now = after.at(r.key);
      if (r.value != now)
        c.probe.fail("a client told of the change read " + r.key + " = " + r.value.describe() +
                     " in its callback, but once the change had returned it reads " +
                     now.describe());
    }
  });
}

void clientsReadTheServerFromAnotherThreadWhileNotified(Context& c) {
  eachChange(c, changingChanges(c.server), anyChange, [&](const Change& change) {
    // This text matters most when the check hangs. A server that keeps a lock during its callbacks
    // blocks the other thread's read while the callback waits for that read, so neither ends and
    // the watcher reports what was set here.
    c.probe.trying(change.what + ", with a client whose callback waits for a read of each key " +
                   "it is told of, made on another thread");
    const std::shared_ptr<Readings> readings = std::make_shared<Readings>();
    {
      Listener reader(c.handle, readNamedKeys(catalogue(c.server), readings, true));
      makeChange(c.server, change);
    }
    // Only a thrown exception fails at this point. The values read are not compared, since the
    // promise is that such reads return, and the check before this one looks at values.
    for (const Readings::Reading& r : readings->all())
      if (r.threw)
        c.probe.fail("while a client's callback ran, a read of " + r.key +
                     " from another thread threw: " + r.error);
  });
}

// One operation a client calls from its callback.
struct CallbackCall {
  std::string what;
  // Takes the server as an argument, so that the operation runs on the server the callback was
  // handed and the closure needs no reference to one.
  std::function<void(IConfigServer&)> call;
};

std::vector<CallbackCall> callbackCalls(IConfigServer& s) {
  std::vector<CallbackCall> calls;
  for (const Setting& setting : writable(s)) {
    SettingValue alt;
    // A setting without a second value cannot be changed by a write, so it is passed over until
    // one is found that can.
    if (!alternative(s, setting, alt)) continue;
    // Another value than the current one: alternating, so that each call changes it.
    calls.push_back({"a write of " + setting.key, [setting](IConfigServer& x) {
                       // The second value is looked up when the call runs, not when the list is
                       // built: the change being notified may have given this very setting the
                       // value `alt`, and writing that again would change nothing.
                       SettingValue next;
                       if (alternative(x, setting, next)) write(x, setting.key, next);
                     }});
    calls.push_back({"resetToDefault(\"" + setting.key + "\")",
                     [setting](IConfigServer& x) { x.resetToDefault(setting.key); }});
    calls.push_back({"a batch writing " + setting.key + ", committed", [setting](IConfigServer& x) {
                       // If the change being notified is itself a commit, its batch must already
                       // be over here. A server that still counted it as open would refuse this
                       // call with std::logic_error, which the callback records as a failure.
                       x.beginChanges();
                       SettingValue next;
                       if (alternative(x, setting, next)) write(x, setting.key, next);
                       x.commitChanges();
                     }});
    calls.push_back({"a batch writing " + setting.key + ", discarded", [setting](IConfigServer& x) {
                       x.beginChanges();
                       SettingValue next;
                       if (alternative(x, setting, next)) write(x, setting.key, next);
                       // The write is undone, but the batch must still open and close while the
                       // outer notification is running.
                       x.discardChanges();
                     }});
    // One suitable setting is enough. Each entry is later run against every changing change, so
    // adding entries for more settings would multiply the work.
    break;
  }
  // The calls from here on need no particular setting and are added even when the loop above found
  // none.
  calls.push_back({"resetAllToDefaults()", [](IConfigServer& x) { x.resetAllToDefaults(); }});
  calls.push_back({"save()", [](IConfigServer& x) { x.save(); }});
  calls.push_back({"reload()", [](IConfigServer& x) { x.reload(); }});
  calls.push_back({"registerConfigClient() and unregisterConfigClient() of another client",
                   [](IConfigServer& x) {
                     // Adding and removing a client alters the server's registrations while it is
                     // going through them to notify, which a loop over the live list would not
                     // survive unharmed. The client is a new one, so the caller's own registration
                     // stays as it was.
                     const std::shared_ptr<RecordingClient> other = std::make_shared<RecordingClient>();
                     x.registerConfigClient(other);
                     x.unregisterConfigClient(other);
                   }});
  calls.push_back({"getRevision() and listSettings()", [](IConfigServer& x) {
                     x.getRevision();
                     x.listSettings();
                   }});
  return calls;
}

// What a callback's call did: whether it ran, and what it threw.
struct CallbackResult {
  // Set with exchange(), which returns the old value, so that just the first callback goes on to
  // make the call, whichever thread it comes on.
  std::atomic<bool> ran{false};
  std::mutex mutex;
  std::string error;  // guarded by mutex
};

void runRecorded(CallbackResult& result, const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    // The exception is caught inside the callback, so it does not pass through the server's
    // notifying code, which might swallow it or let the change fail in its place. It is kept as
    // text and judged after the change has returned.
    const std::lock_guard<std::mutex> lock(result.mutex);
    result.error = typeName(e) + " (\"" + e.what() + "\")";
  }
}

void requireRanCleanly(const Probe& p, CallbackResult& result, const std::string& what) {
  const std::lock_guard<std::mutex> lock(result.mutex);
  // An empty error means that the call returned or that the callback did not run at all; `ran` is
  // not consulted, because a missing notification is the concern of other checks. The lock is
  // released when fail() throws.
  if (!result.error.empty()) p.fail("the callback's " + what + " threw " + result.error);
}

void clientsMayCallEveryOperationFromTheirCallback(Context& c) {
  IConfigServer& s = c.server;
  bool any = false;
  // Each call on every kind of change, each change prepared afresh.
  for (const CallbackCall& call : callbackCalls(s))
    forEachChange(s, changingChanges(s), [&](const Change& change) {
      // Nine calls are listed when a suitable setting exists, so five kinds of change would make
      // 45 runs, each with a fresh result and a fresh listener.
      any = true;
      c.probe.atServer();
      c.probe.trying(change.what + ", with a client whose callback calls " + call.what);
      const std::shared_ptr<CallbackResult> result = std::make_shared<CallbackResult>();
      {
        // Copied so that the callback owns its operation and its result, and refers to nothing
        // local to this loop.
        const std::function<void(IConfigServer&)> op = call.call;
        Listener caller(c.handle, [result, op](IConfigServer& x, const Keys&) {
          // Without this guard a callback that writes would be notified of its own write, write
          // again, and go on without end, since the value alternates.
          if (result->ran.exchange(true)) return;  // once: not again for its own changes
          runRecorded(*result, [&] { op(x); });
        });
        makeChange(s, change);
      }
      requireRanCleanly(c.probe, *result, call.what);
    });
  // A subscription that ends itself from its own callback.
  forEachChange(s, changingChanges(s), [&](const Change& change) {
    c.probe.atServer();
    c.probe.trying(change.what + ", with a ConfigSubscription whose callback resets it");
    const std::shared_ptr<CallbackResult> result = std::make_shared<CallbackResult>();
    // Created empty first and assigned below, because the callback needs a pointer to the
    // subscription that will own it.
    const std::shared_ptr<ConfigSubscription> subscription = std::make_shared<ConfigSubscription>();
    // The callback holds the subscription weakly. A shared pointer would make a cycle, the
    // subscription owning its callback and the callback the subscription, and neither would be
    // released.
    const std::weak_ptr<ConfigSubscription> weak = subscription;
    *subscription = ConfigSubscription(c.handle, [result, weak](const Keys&) {
      if (result->ran.exchange(true)) return;
      const std::shared_ptr<ConfigSubscription> self = weak.lock();
      if (self) runRecorded(*result, [&] { self->reset(); });
    });
    makeChange(s, change);
    requireRanCleanly(c.probe, *result, "reset() of its own subscription");
    // The state is judged only if the callback ran, as otherwise nothing has reset the
    // subscription.
    if (result->ran && subscription->active())
      c.probe.fail("the subscription reset from its own callback is still active");
  });
  if (!any) c.probe.skip("writable setting with a second value");
}

void changesThatChangeNoValueNotifyNobodyAndKeepTheRevision(Context& c) {
  IConfigServer& s = c.server;
  bool any = false;
  forEachChange(s, idleChanges(s), [&](const Change& change) {
    any = true;
    c.probe.atServer();
    c.probe.trying(change.what);
    const std::vector<Setting> settings = catalogue(s);
    const Snapshot before = snapshot(s, settings);
    // Read after the change was prepared and just before it is made, so that writes of the
    // preparation do not count as movement of the revision.
    const std::uint64_t revision = s.getRevision();
    std::vector<Notification> calls;
    {
      Listener listener(c.handle);
      makeChange(s, change);
      calls = listener.calls();
    }
    // The promise covers changes that leave every value as it was. If a value did differ, a
    // notification and a new revision are right, so this change says nothing about the promise.
    if (!differing(before, snapshot(s, settings)).empty()) return;  // values changed: not idle
    if (!calls.empty())
      c.probe.fail("no value changed, but a registered client was notified " +
                   times(calls.size()) + " (" + keysOf(calls) + ")");
    // Any movement fails, not just growth: from 7, both 8 and 6 are reported.
    if (s.getRevision() != revision)
      c.probe.fail("no value changed, but the revision moved from " + std::to_string(revision) +
                   " to " + std::to_string(s.getRevision()));
  });
  if (!any) c.probe.skip("change to make");
}

void revisionGrowsBeforeClientsAreNotified(Context& c) {
  IConfigServer& s = c.server;
  eachChange(c, changingChanges(s), anyChange, [&](const Change& change) {
    const std::uint64_t revision = s.getRevision();
    struct Seen {
      std::mutex mutex;
      std::vector<std::uint64_t> revisions;  // guarded by mutex
    };
    const std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    {
      Listener listener(c.handle, [seen](IConfigServer& x, const Keys&) {
        // The server is called before the lock is taken, so the check does not hold its own mutex
        // during a call of the server.
        const std::uint64_t now = x.getRevision();
        const std::lock_guard<std::mutex> lock(seen->mutex);
        seen->revisions.push_back(now);
      });
      makeChange(s, change);
    }
    const std::lock_guard<std::mutex> lock(seen->mutex);
    // The comparison is strict: with 7 before the change a callback must read at least 8, and
    // reading 7 means that the clients were told first and the revision raised afterwards.
    for (std::uint64_t inCallback : seen->revisions)
      if (inCallback <= revision)
        c.probe.fail("a client reading getRevision() in its callback read " +
                     std::to_string(inCallback) + ", not more than the " +
                     std::to_string(revision) + " from before the change");
    // Looks again once the change has returned, so a revision that had grown in the callback and
    // then fell back is caught too. Without a notification there is no growth to demand.
    if (!seen->revisions.empty() && s.getRevision() <= revision)
      c.probe.fail("the change notified, but the revision stayed at " + std::to_string(revision));
  });
}

// A change of `target` from whatever it holds to another value.
void change(IConfigServer& s, const Setting& target, const Probe& p) {
  // The other value is chosen against what the server holds now, so repeated calls go on changing
  // the target and each one has something to notify.
  SettingValue alt;
  if (!alternative(s, target, alt)) p.fail(target.key + " has no second value any more");
  write(s, target.key, alt);
}

void everyRegisteredClientIsNotifiedUntilUnregistered(Context& c) {
  IConfigServer& s = c.server;
  Probe& p = c.probe;
  Setting target{};
  SettingValue alt;
  bool found = false;
  // The loop runs on after a match, but `found` keeps the first one.
  for (const Setting& setting : writable(s))
    if (!found && alternative(s, setting, alt)) {
      target = setting;
      found = true;
    }
  if (!found) p.skip("writable setting with a second value");
  p.at(target);
  const std::shared_ptr<RecordingClient> a = std::make_shared<RecordingClient>();
  const std::shared_ptr<RecordingClient> b = std::make_shared<RecordingClient>();
  // Each step: what the clients' registrations are, then how often a change
  // of the target notifies each.
  const struct {
    const char* registrations;
    // The steps build on each other's registrations and must run in this order: A goes through 1,
    // 2, 1, 0 and again 0 registrations, while B keeps its one until the last step. The fifth step
    // shows that a removal with nothing to remove does not take B's registration instead.
    std::function<void()> step;
    std::size_t callsOfA, callsOfB;
  } steps[] = {
      {"A and B registered once each",
       [&] {
         s.registerConfigClient(a);
         s.registerConfigClient(b);
       },
       1, 1},
      {"A registered twice, B once", [&] { s.registerConfigClient(a); }, 2, 1},
      {"A registered twice and unregistered once, B registered once",
       [&] { s.unregisterConfigClient(a); }, 1, 1},
      {"A registered twice and unregistered twice, B registered once",
       [&] { s.unregisterConfigClient(a); }, 0, 1},
      {"A unregistered a third time, with no registration left", [&] { s.unregisterConfigClient(a); },
       0, 1},
      {"B unregistered as well", [&] { s.unregisterConfigClient(b); }, 0, 0},
  };
  for (const auto& step : steps) {
    p.trying(std::string("a change of ") + target.key + ", with " + step.registrations);
    step.step();
    // Cleared after the step and before the change, so that the counts hold the calls of this one
    // change and not those of earlier steps.
    a->clear();
    b->clear();
    change(s, target, p);
    if (a->count() != step.callsOfA || b->count() != step.callsOfB)
      p.fail("client A was notified " + times(a->count()) + " and client B " + times(b->count()) +
             ", where A must be notified " + times(step.callsOfA) + " and B " +
             times(step.callsOfB));
  }
}

void unregisteringRemovesOneRegistrationTheEarliest(Context& c) {
  IConfigServer& s = c.server;
  Probe& p = c.probe;
  p.atServer();
  const std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
  // Handles to the one client, each with a reference count of its own, which
  // only the server's registration keeps once the check lets go of it.
  struct Owner {};
  // Weak pointers show from outside whether the server still holds a registration's handle,
  // without keeping that handle alive themselves.
  std::weak_ptr<Owner> first, second;
  {
    const std::shared_ptr<Owner> owner1 = std::make_shared<Owner>();
    const std::shared_ptr<Owner> owner2 = std::make_shared<Owner>();
    first = owner1;
    second = owner2;
    p.trying("two registrations of one client, through handles with reference counts of "
             "their own");
    // The aliasing constructor makes a pointer to `client` that shares ownership of `owner1`. Both
    // registrations thus name the same object, but each keeps a different owner alive. The client
    // itself stays alive through the check's own pointer.
    s.registerConfigClient(std::shared_ptr<IConfigClient>(owner1, client.get()));
    s.registerConfigClient(std::shared_ptr<IConfigClient>(owner2, client.get()));
  }
  // The local owners are gone, so an owner that is still alive is held by the server. One that
  // expired was registered without a counted reference.
  if (first.expired() || second.expired())
    p.fail("the server holds no counted reference for each registration: the " +
           std::string(first.expired() ? "first" : "second") + " handle was released");
  p.trying("unregisterConfigClient() of the client, through a third handle");
  // This handle has neither owner's reference count, so the server has to recognise the client by
  // the object it points to, not by the handle used to register it.
  s.unregisterConfigClient(client);
  // The tests narrow the result down: not none released, then not both, so exactly one remains in
  // question, and it must be the first.
  if (!first.expired() && !second.expired())
    p.fail("after the removal the server still holds both registrations");
  if (first.expired() && second.expired())
    p.fail("the removal released both registrations, not one");
  if (!first.expired())
    p.fail("the removal released the later registration; it must remove the earliest");
  p.trying("unregisterConfigClient() of the client a second time");
  s.unregisterConfigClient(client);
  // With the earliest registration gone, a second removal must take the later one and let go of
  // its owner.
  if (!second.expired()) p.fail("the second removal did not release the remaining registration");
}

}  // namespace

// The number in each entry is the line of IConfigServer.h at which report() places a failure, so
// it has to be adjusted whenever lines move in that header. The names must stay equal to the test
// names in ConfigServerConformance.
std::vector<Check> notificationChecks() {
  return {
      {"EveryChangeNotifiesOnceNamingExactlyTheKeysItChanged",
       "each change notifies every registered client once, naming each key whose value differs "
       "from the one before it, and no other",
       55, everyChangeNotifiesOnceNamingExactlyTheKeysItChanged},
      {"ClientsAreNotifiedBeforeTheChangeReturnsOnItsThread",
       "the clients hear of a change before the operation that made it returns, on the thread "
       "that called it",
       62, clientsAreNotifiedBeforeTheChangeReturnsOnItsThread},
      {"ClientsReadTheNewValueWhenNotified",
       "a client that reads the server in its callback reads the new values", 64,
       clientsReadTheNewValueWhenNotified},
      {"ClientsReadTheServerFromAnotherThreadWhileNotified",
       "reads from other threads return while a client's callback runs", 75,
       clientsReadTheServerFromAnotherThreadWhileNotified},
      {"ClientsMayCallEveryOperationFromTheirCallback",
       "a callback may call any operation of the server on the notifying thread, and none waits "
       "for the notification in progress",
       70, clientsMayCallEveryOperationFromTheirCallback},
      {"ChangesThatChangeNoValueNotifyNobodyAndKeepTheRevision",
       "a change after which no value differs notifies nobody and leaves the revision as it is",
       57, changesThatChangeNoValueNotifyNobodyAndKeepTheRevision},
      {"RevisionGrowsBeforeClientsAreNotified",
       "the revision grows with every change that notifies, before the clients are notified",
       199, revisionGrowsBeforeClientsAreNotified},
      {"EveryRegisteredClientIsNotifiedUntilUnregistered",
       "every registration is notified of every change until it is removed; a client registered "
       "twice is notified twice",
       87, everyRegisteredClientIsNotifiedUntilUnregistered},
      {"UnregisteringRemovesOneRegistrationTheEarliest",
       "unregisterConfigClient() removes one registration of the client, the earliest, and "
       "releases its reference",
       92, unregisteringRemovesOneRegistrationTheEarliest},
  };
}

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
