// The checks of calls from several threads, of batches and of the store.
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ConformanceChanges.h"
#include "ConformanceChecks.h"
#include "ConformanceClients.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

namespace {

// A writable setting with two values a check alternates between.
struct Target {
  Setting setting;
  // `original` is the value held when targets() was called, so the list has to be made before a
  // check starts writing.
  SettingValue original, other;
};

// With `persistentOnly` the list is limited to settings that a reload is promised to restore; the
// checks of the store use it, since other settings would prove nothing about a save.
std::vector<Target> targets(const IConfigServer& s, bool persistentOnly = false) {
  std::vector<Target> result;
  for (const Setting& setting : writable(s)) {
    SettingValue alt;
    // alternative() fills `alt` only as part of this test, so a setting that is not persistent is
    // dropped before a second value is looked for.
    if ((!persistentOnly || setting.persistent) && alternative(s, setting, alt))
      result.push_back({setting, read(s, setting), alt});
  }
  return result;
}

// Threads that are joined however the scope is left (a check that fails
// ends by an exception).
class Threads {
 public:
  Threads() = default;
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  // Destroying a std::thread that is still joinable ends the program, so joining here is what lets
  // a check leave by an exception. Whatever the threads refer to must be declared before this
  // object, so that it is destroyed after the join.
  ~Threads() { join(); }
  template <class F>
  void start(F f) {
    threads_.emplace_back(std::move(f));
  }
  // The joinable() test below makes a second call harmless, such as the destructor's after an
  // explicit join.
  void join() {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  std::vector<std::thread> threads_;
};

// What one thread of a check saw go wrong first ("" when nothing did).
struct FirstProblem {
  // Has no lock: each thread writes an entry of its own, and the check reads the entries after the
  // threads were joined.
  std::string text;
  void note(const std::string& problem) {
    // Later problems are dropped, as they are often consequences of the first.
    if (text.empty()) text = problem;
  }
};

std::string errorOf(const std::exception& e) {
  return typeName(e) + " (\"" + e.what() + "\")";
}

void readsMayOverlapWritesFromAnyThread(Context& c) {
  IConfigServer& s = c.server;
  const std::vector<Target> written = targets(s);
  if (written.empty()) c.probe.skip("writable setting with a second value");
  const std::vector<Setting> settings = catalogue(s);
  const Keys keys = s.listSettings();
  // The values, defaults and catalogue to compare with are all read before any thread starts,
  // while nothing is being written.
  const Snapshot initial = snapshot(s, settings);
  Snapshot defaults;
  for (const Setting& setting : settings) defaults[setting.key] = readDefault(s, setting);
  c.probe.atServer();
  c.probe.trying("reads of every setting, its default and limits, of the catalogue and of the "
                 "revision on three threads, "
                 "while another thread writes " + std::to_string(written.size()) +
                 " settings back and forth");
  const int readers = 3, rounds = 200;
  // Relaxed: the flags order nothing, so that only the server's own
  // synchronisation orders the threads' calls.
  std::atomic<int> ready{0};
  std::atomic<bool> writing{true};
  // One entry for each reader and a last one, at index `readers`, for the writer. The size is
  // fixed before the threads start, so the references they take stay valid.
  std::vector<FirstProblem> problems(readers + 1);
  {
    Threads threads;
    for (int r = 0; r < readers; ++r)
      threads.start([&, r] {
        FirstProblem& problem = problems[static_cast<std::size_t>(r)];
        std::uint64_t lastRevision = 0;
        // Counts this reader as started; the writer waits for all three, so that its writes do not
        // finish before the reads begin.
        ready.fetch_add(1, std::memory_order_relaxed);
        // Mostly the settings being written, and every so often everything.
        for (unsigned pass = 0; problem.text.empty(); ++pass) {
          try {
            for (const Target& t : written) {
              const SettingValue now = read(s, t.setting);
              // The writer uses just these two values, so a third one is a mix of both or comes
              // from elsewhere. Which of the two is read does not matter, as the write may fall
              // before or after the read.
              if (now != t.original && now != t.other)
                problem.note("a read of " + t.setting.key + " gave " + now.describe() +
                             ", a value no thread wrote (only " + t.original.describe() + " and " +
                             t.other.describe() + ")");
            }
            // Passes 0, 8, 16 and so on go on to the full look at the catalogue. The others skip
            // the stop test at the end of the loop as well, so a reader without a problem stops
            // only after a full pass, and has made at least one.
            if (pass % 8 != 0) continue;
            const std::uint64_t revision = s.getRevision();
            // An unchanged revision is fine, since no write need have happened between two looks;
            // only going back is a problem.
            if (revision < lastRevision)
              problem.note("getRevision() went back from " + std::to_string(lastRevision) +
                           " to " + std::to_string(revision));
            lastRevision = revision;
            if (s.listSettings() != keys) problem.note("listSettings() changed while values were written");
            for (const Setting& setting : settings) {
              const SettingValue now = read(s, setting);
              // A setting that is not being written must keep its first value. For a written one
              // the loop below replaces this answer with the choice between its two values.
              bool possible = now == initial.at(setting.key);
              for (const Target& t : written)
                if (t.setting.key == setting.key) possible = now == t.original || now == t.other;
              if (!possible)
                problem.note("a read of " + setting.key + " gave " + now.describe() +
                             ", a value no thread wrote");
              if (s.getSettingType(setting.key) != setting.type)
                problem.note("getSettingType(\"" + setting.key + "\") changed");
              if (readDefault(s, setting) != defaults.at(setting.key))
                problem.note("getDefault...(\"" + setting.key + "\") changed");
              // The result is dropped: the call has to return without throwing while the writes go
              // on.
              limitsOf(s, setting);
            }
          } catch (const std::exception& e) {
            problem.note("a read threw " + errorOf(e));
          }
          if (!writing.load(std::memory_order_relaxed)) break;
        }
      });
    // The writer waits for the readers, then makes 200 rounds, writing the other values in even
    // rounds and the originals in odd ones, so it ends on the originals.
    threads.start([&] {
      while (ready.load(std::memory_order_relaxed) < readers) std::this_thread::yield();
      try {
        for (int i = 0; i < rounds; ++i)
          for (const Target& t : written) write(s, t.setting.key, i % 2 == 0 ? t.other : t.original);
      } catch (const std::exception& e) {
        problems[readers].note("a write threw " + errorOf(e));
      }
      // Placed after the catch, so that it is reached when a write threw too; otherwise the
      // readers would go on reading for ever.
      writing.store(false, std::memory_order_relaxed);
    });
  }
  // The threads have been joined at the end of the block above, so the entries can be read without
  // a lock, and the failure is raised on the check's own thread, where fail() can end the check.
  for (const FirstProblem& problem : problems)
    if (!problem.text.empty()) c.probe.fail(problem.text);
}

void callsFromSeveralThreadsAtOnceEachTakeEffect(Context& c) {
  IConfigServer& s = c.server;
  const std::vector<Target> all = targets(s);
  if (all.empty()) c.probe.skip("writable setting with a second value");
  // Each thread writes a setting of its own where there are enough, so that
  // what it reads back is what it wrote; else two share the one there is.
  const bool own = all.size() >= 2;
  // Nine settings give four threads and three settings give three; a single setting is shared by
  // two threads, since one thread alone would test no overlap.
  const std::size_t threads = own ? std::min<std::size_t>(4, all.size()) : 2;
  const int rounds = 100;
  c.probe.atServer();
  c.probe.trying(std::to_string(threads) + " threads at once, each writing " +
                 (own ? "a setting of its own" : all.front().setting.key) + " " +
                 std::to_string(rounds) + " times, reading it back, the catalogue and the revision");
  std::vector<FirstProblem> problems(threads);
  std::size_t notifications = 0;
  {
    // Declared outside the block of the threads, so that it is still registered until all of them
    // are joined and its count covers all their writes.
    Listener listener(c.handle);
    {
      Threads running;
      for (std::size_t t = 0; t < threads; ++t)
        running.start([&, t] {
          const Target& target = all[own ? t : 0];
          FirstProblem& problem = problems[t];
          try {
            for (int i = 0; i < rounds; ++i) {
              // Starts with the other value and then alternates, so with a setting of its own each
              // write of a thread changes the value and ought to notify.
              const SettingValue& value = i % 2 == 0 ? target.other : target.original;
              write(s, target.setting.key, value);
              for (const std::string& key : s.listSettings()) s.getSettingType(key);
              const SettingValue back = read(s, target.setting);
              // Tested only when the thread has the setting to itself; with a shared one the other
              // thread may have written between this write and the read.
              if (own && back != value)
                problem.note(target.setting.key + " read " + back.describe() + " after its own write of " +
                             value.describe() + ", and no other thread writes it");
              s.getRevision();
            }
          } catch (const std::exception& e) {
            problem.note("a valid call threw " + errorOf(e) + " while other threads called too");
          }
        });
    }
    notifications = listener.count();
  }
  for (const FirstProblem& problem : problems)
    if (!problem.text.empty()) c.probe.fail(problem.text);
  // The final values are looked at from this thread, for each setting that was written: one per
  // thread, or the single shared one.
  for (std::size_t t = 0; t < (own ? threads : 1); ++t) {
    const Target& target = all[t];
    const SettingValue now = read(s, target.setting);
    if (now != target.original && now != target.other)
      c.probe.fail(target.setting.key + " holds " + now.describe() + ", a value no thread wrote");
  }
  // Four threads of 100 rounds make 400 writes and so 400 notifications. The count is compared
  // only when the settings are not shared: two threads can write the same value one after the
  // other, and the second write then changes nothing and notifies nobody.
  const std::size_t writes = threads * rounds;
  if (own && notifications != writes)
    c.probe.fail(std::to_string(writes) + " writes each changed a value, but a registered client "
                 "was notified " + times(notifications));
}

void batchWritesReachClientsAsOneNotificationAtCommit(Context& c) {
  IConfigServer& s = c.server;
  bool any = false;
  forEachChange(s, changingChanges(s), [&](const Change& change) {
    // Plain changes are passed over before `any` is set, so a server whose list holds no batch
    // leads to a skip.
    if (!change.batch) return;
    any = true;
    c.probe.atServer();
    c.probe.trying(change.what);
    const std::vector<Setting> settings = catalogue(s);
    const Snapshot before = snapshot(s, settings);
    std::vector<Notification> calls;
    std::size_t beforeCommit = 0;
    {
      Listener listener(c.handle);
      // The hook runs when the batch's writes are done and its commit is still to come, so a
      // server that notifies at each write shows a count above zero here.
      makeChange(s, change, [&] { beforeCommit = listener.count(); });
      calls = listener.calls();
    }
    if (beforeCommit != 0)
      c.probe.fail("a registered client was notified " + times(beforeCommit) +
                   " before commitChanges()");
    const Keys changed = differing(before, snapshot(s, settings));
    // A batch may write values and end where it began; then there is no commit notification to
    // demand.
    if (changed.empty()) return;
    // Compared with the values from before the batch, a batch that changed three settings must
    // give one call with three keys, not three calls. This test also guards calls.front() below.
    if (calls.size() != 1)
      c.probe.fail("the commit notified a registered client " + times(calls.size()) +
                   ", not once, though the values of " + join(changed) + " changed");
    const std::string difference = differenceFrom(calls.front().keys, changed);
    if (!difference.empty())
      c.probe.fail("the commit's notification " + join(calls.front().keys) + " " + difference +
                   "; the values of " + join(changed) + " changed");
  });
  if (!any) c.probe.skip("writable setting with a second value");
}

void discardUndoesTheBatchAndNotifiesNobody(Context& c) {
  IConfigServer& s = c.server;
  const std::vector<Target> all = targets(s);
  if (all.empty()) c.probe.skip("writable setting with a second value");
  c.probe.atServer();
  c.probe.trying("a batch that writes " + std::to_string(all.size()) + " settings, discarded");
  // Taken before beginChanges(), so it holds what the discard has to bring back.
  const Snapshot before = snapshot(s, catalogue(s));
  {
    Listener listener(c.handle);
    s.beginChanges();
    // All targets are written, not just one, so a discard that restores only the last write is
    // caught.
    for (const Target& t : all) write(s, t.setting.key, t.other);
    s.discardChanges();
    const Snapshot after = snapshot(s, catalogue(s));
    for (const Target& t : all)
      if (after.at(t.setting.key) != before.at(t.setting.key))
        c.probe.fail(t.setting.key + " holds " + after.at(t.setting.key).describe() +
                     " after the discard, not " + before.at(t.setting.key).describe() +
                     " from before the batch");
    // Looked at after the discard, so it covers notifications from the writes as well as from the
    // discard. The count being above zero is what makes front() valid in the message.
    if (listener.count() != 0)
      c.probe.fail("the discarded batch notified a registered client " + times(listener.count()) +
                   " (first of " + join(listener.calls().front().keys) + ")");
  }
  // The batch is over: a write notifies at once again.
  c.probe.at(all.front().setting);
  c.probe.trying(describeWrite(all.front().setting.key, all.front().other) +
                 " after the discarded batch");
  // A new listener, because the first one ended with its block; its count starts at zero and
  // belongs to the one write below.
  Listener listener(c.handle);
  // The discard gave back the original value, so writing the other one is a real change. If the
  // server still thought itself inside the batch, this write would stay silent and the count would
  // be 0.
  write(s, all.front().setting.key, all.front().other);
  if (listener.count() != 1)
    c.probe.fail("the write after the discarded batch notified a registered client " +
                 times(listener.count()) + ", not once");
}

void batchesDoNotNest(Context& c) {
  IConfigServer& s = c.server;
  Probe& p = c.probe;
  p.atServer();
  p.trying("commitChanges() outside a batch");
  requireThrows<std::logic_error>(p, [&] { s.commitChanges(); }, "commitChanges()", "std::logic_error");
  p.trying("discardChanges() outside a batch");
  requireThrows<std::logic_error>(p, [&] { s.discardChanges(); }, "discardChanges()", "std::logic_error");
  p.trying("beginChanges() inside a batch");
  // Opens the batch that the next call must refuse to nest.
  s.beginChanges();
  requireThrows<std::logic_error>(p, [&] { s.beginChanges(); }, "beginChanges()", "std::logic_error");
  p.trying("commitChanges() of the batch after the refused beginChanges()");
  // The refused beginChanges() must leave the first batch open, so this commit has to succeed. Had
  // the refusal closed the batch, this call would throw.
  s.commitChanges();
  p.trying("commitChanges() after the batch ended");
  requireThrows<std::logic_error>(p, [&] { s.commitChanges(); }, "commitChanges()", "std::logic_error");
  p.trying("discardChanges() of a batch, then again");
  s.beginChanges();
  s.discardChanges();
  // Shows that a discard ends a batch just as a commit does: the second call finds none open.
  requireThrows<std::logic_error>(p, [&] { s.discardChanges(); }, "discardChanges()", "std::logic_error");
}

// Writes each target's `value` (its other value, or its original).
void writeAll(IConfigServer& s, const std::vector<Target>& all, bool other) {
  for (const Target& t : all) write(s, t.setting.key, other ? t.other : t.original);
}

// Reloads, and fails unless each target then holds its original value
// (`other` false) or its other value; `after` says after what.
void requireReloadGives(Context& c, const std::vector<Target>& all, bool other,
                        const std::string& after) {
  c.probe.trying("reload() " + after);
  // Callers write the opposite values, or discard a batch, before coming here, so the values found
  // afterwards show what the store held.
  c.server.reload();
  for (const Target& t : all) {
    // `expected` is what the last successful save should have stored, which the caller states
    // through `other`.
    const SettingValue now = read(c.server, t.setting), expected = other ? t.other : t.original;
    if (now != expected)
      c.probe.fail(t.setting.key + " reads " + now.describe() + " after the reload, not " +
                   expected.describe() + ", the value saved");
  }
}

void reloadGivesBackTheLastSavedValues(Context& c) {
  IConfigServer& s = c.server;
  const std::vector<Target> all = targets(s, true);
  if (all.empty()) c.probe.skip("writable persistent setting with a second value");
  c.probe.atServer();
  c.probe.trying("a save of " + std::to_string(all.size()) + " settings");
  // The other values are saved and the originals written over them, so the reload must bring the
  // other values back. A reload that did nothing would leave the originals and fail.
  writeAll(s, all, true);
  s.save();
  writeAll(s, all, false);
  requireReloadGives(c, all, true, "after a save and writes since");
  c.probe.trying("a second save, of other values");
  // The second round swaps the roles: the originals are saved and the others written afterwards. A
  // store that kept its first save for good would pass the first round and fail this one.
  writeAll(s, all, false);
  s.save();
  writeAll(s, all, true);
  requireReloadGives(c, all, false, "after a second save and writes since");
}

void saveDuringABatchStoresTheCommittedValues(Context& c) {
  IConfigServer& s = c.server;
  const std::vector<Target> all = targets(s, true);
  if (all.empty()) c.probe.skip("writable persistent setting with a second value");
  c.probe.atServer();
  c.probe.trying("save() inside a batch that writes " + std::to_string(all.size()) +
                 " persistent settings, then discardChanges()");
  // Puts the original values in the store first, so that the reload at the end has a known state
  // to give back.
  s.save();
  s.beginChanges();
  writeAll(s, all, true);
  // Must store the originals, though the batch has already written the other values.
  s.save();
  // Brings the originals back in memory, so if the reload then gives the other values, they can
  // only have come from the save inside the batch.
  s.discardChanges();
  requireReloadGives(c, all, false, "after a save inside a batch that was then discarded");
}

void concurrentSavesAllSucceed(Context& c) {
  IConfigServer& s = c.server;
  const std::vector<Target> all = targets(s, true);
  if (all.empty()) c.probe.skip("writable persistent setting with a second value");
  const std::size_t threads = 4;
  const int rounds = 25;
  c.probe.atServer();
  c.probe.trying(std::to_string(threads) + " threads each calling save() " +
                 std::to_string(rounds) + " times at once");
  // Changes the values before the threads start, so that they all save the same state and the
  // reload has one right answer.
  writeAll(s, all, true);
  std::vector<FirstProblem> problems(threads);
  // One counter per thread, written without a lock because no two threads share an element.
  std::vector<int> failed(threads, 0);
  // The threads save together: each waits (a few seconds at most) until all
  // have started, so that on a loaded machine the first does not finish its
  // saves before the last begins.
  std::atomic<std::size_t> started{0};
  {
    Threads running;
    for (std::size_t t = 0; t < threads; ++t)
      running.start([&, t] {
        ++started;
        // The wait is bounded, so if a thread is late to start the others go on after five seconds
        // rather than spin until it comes.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (started.load() < threads && std::chrono::steady_clock::now() < giveUp)
          std::this_thread::yield();
        for (int i = 0; i < rounds; ++i) {
          // The try is inside the loop, so one failing save does not stop the thread; all 25 are
          // attempted and each failure is counted.
          try {
            s.save();
          } catch (const std::exception& e) {
            problems[t].note(errorOf(e));
            ++failed[t];
          }
        }
      });
  }
  int failures = 0;
  std::string first;
  for (std::size_t t = 0; t < threads; ++t) {
    failures += failed[t];
    // Takes the text of the lowest-numbered thread that had a problem, which need not be the
    // earliest failure in time.
    if (first.empty()) first = problems[t].text;
  }
  if (failures != 0)
    c.probe.fail(std::to_string(failures) + " of " + std::to_string(threads * rounds) +
                 " save() calls made at once threw; the first: " + first);
  // Writes the originals without saving them, so that the other values can come only from the
  // store.
  writeAll(s, all, false);
  requireReloadGives(c, all, true, "after saves from several threads at once");
}

void reloadAfterAFailedSaveGivesTheLastSavedValues(Context& c) {
  IConfigServer& s = c.server;
  // The target may offer no way to make a save fail; the check is then skipped, because it could
  // not tell a failed save from a good one.
  if (!c.target.failNextSave) c.probe.skip("way to make a save fail (ConformanceTarget::failNextSave)");
  const std::vector<Target> all = targets(s, true);
  if (all.empty()) c.probe.skip("writable persistent setting with a second value");
  c.probe.atServer();
  c.probe.trying("a save, writes, then a save that fails by failNextSave");
  writeAll(s, all, true);
  s.save();
  // Makes memory differ from the store, so that a failing save which still wrote something would
  // leave the originals there and show in the reload.
  writeAll(s, all, false);
  // Gets the server that the target's factory built, not the counting one in front of it, which
  // the target knows nothing of.
  c.target.failNextSave(c.real);
  // Any type derived from std::runtime_error is accepted too. A save that returns normally also
  // fails the check, since the reload after it would prove nothing.
  requireThrows<std::runtime_error>(c.probe, [&] { s.save(); }, "save() after failNextSave",
                                    "std::runtime_error");
  requireReloadGives(c, all, true, "after a failed save");
}

}  // namespace

// As in notificationChecks(), the number in each entry is a line of IConfigServer.h and has to
// follow that header when its lines move.
std::vector<Check> threadBatchAndStoreChecks() {
  return {
      {"ReadsMayOverlapWritesFromAnyThread",
       "reads may overlap writes from any other thread and return the value from before or after "
       "each write, never a mix",
       49, readsMayOverlapWritesFromAnyThread},
      {"CallsFromSeveralThreadsAtOnceEachTakeEffect",
       "every operation may be called from any thread at once, and each call takes effect", 48,
       callsFromSeveralThreadsAtOnceEachTakeEffect},
      {"BatchWritesReachClientsAsOneNotificationAtCommit",
       "a batch's writes notify nobody before the commit, which notifies once, naming the keys "
       "whose value differs from the one before the batch",
       181, batchWritesReachClientsAsOneNotificationAtCommit},
      {"DiscardUndoesTheBatchAndNotifiesNobody",
       "discardChanges() undoes the batch's writes, notifies nobody and ends the batch", 186,
       discardUndoesTheBatchAndNotifiesNobody},
      {"BatchesDoNotNest",
       "batches do not nest: beginChanges() inside a batch, and commitChanges() or "
       "discardChanges() outside one, throw std::logic_error",
       177, batchesDoNotNest},
      {"ReloadGivesBackTheLastSavedValues",
       "reload() gives the persistent settings the values of the last save that succeeded", 196,
       reloadGivesBackTheLastSavedValues},
      {"SaveDuringABatchStoresTheCommittedValues",
       "save() stores the committed values: during a batch, those from before it, never the "
       "batch's writes",
       192, saveDuringABatchStoresTheCommittedValues},
      {"ConcurrentSavesAllSucceed",
       "save() may be called from several threads at once, and each call succeeds", 48,
       concurrentSavesAllSucceed},
      {"ReloadAfterAFailedSaveGivesTheLastSavedValues",
       "a save that fails leaves the store as the last save that succeeded left it", 194,
       reloadAfterAFailedSaveGivesTheLastSavedValues},
  };
}

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
