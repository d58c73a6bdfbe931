#include "ConformanceChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

namespace {

using Keys = std::vector<std::string>;

bool contains(const Keys& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// --- Values of any type, read and written through the typed operations.

struct Value {
  SettingType type = SettingType::Boolean;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string text;  // text and choice settings
};

Value ofType(SettingType type) {
  Value v;
  v.type = type;
  return v;
}

std::string show(const Value& v) {
  std::ostringstream out;
  switch (v.type) {
    case SettingType::Boolean: out << (v.boolean ? "true" : "false"); break;
    case SettingType::Integer: out << v.integer; break;
    case SettingType::Real: out << v.real; break;
    case SettingType::Text:
    case SettingType::Choice:
      out << '"' << (v.text.size() > 40 ? v.text.substr(0, 40) + "..." : v.text) << '"'
          << " (" << v.text.size() << " bytes)";
      break;
  }
  return out.str();
}

bool same(const Value& a, const Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case SettingType::Boolean: return a.boolean == b.boolean;
    case SettingType::Integer: return a.integer == b.integer;
    case SettingType::Real: return a.real == b.real;
    case SettingType::Text:
    case SettingType::Choice: return a.text == b.text;
  }
  return false;
}

// The typed operations of one setting type, and the member of Value that holds
// its values (text and choice settings share `text`); `Arg` is how the setter
// takes a value.
template <class T, class Arg = T>
struct Operations {
  T Value::*member;
  T (IConfigServer::*get)(const std::string&) const;
  T (IConfigServer::*getDefault)(const std::string&) const;
  void (IConfigServer::*set)(const std::string&, Arg);
};

// Calls `f` with the operations of settings of type `type`.
template <class F>
void withOperations(SettingType type, F f) {
  switch (type) {
    case SettingType::Boolean:
      f(Operations<bool>{&Value::boolean, &IConfigServer::getBool, &IConfigServer::getDefaultBool,
                         &IConfigServer::setBool});
      break;
    case SettingType::Integer:
      f(Operations<std::int64_t>{&Value::integer, &IConfigServer::getInt,
                                 &IConfigServer::getDefaultInt, &IConfigServer::setInt});
      break;
    case SettingType::Real:
      f(Operations<double>{&Value::real, &IConfigServer::getReal, &IConfigServer::getDefaultReal,
                           &IConfigServer::setReal});
      break;
    case SettingType::Text:
      f(Operations<std::string, const std::string&>{&Value::text, &IConfigServer::getText,
                                                    &IConfigServer::getDefaultText,
                                                    &IConfigServer::setText});
      break;
    case SettingType::Choice:
      f(Operations<std::string, const std::string&>{&Value::text, &IConfigServer::getChoice,
                                                    &IConfigServer::getDefaultChoice,
                                                    &IConfigServer::setChoice});
      break;
  }
}

Value read(const IConfigServer& s, const std::string& key, SettingType type) {
  Value v = ofType(type);
  withOperations(type, [&](const auto& op) { v.*op.member = (s.*op.get)(key); });
  return v;
}

Value readDefault(const IConfigServer& s, const std::string& key, SettingType type) {
  Value v = ofType(type);
  withOperations(type, [&](const auto& op) { v.*op.member = (s.*op.getDefault)(key); });
  return v;
}

void write(IConfigServer& s, const std::string& key, const Value& v) {
  withOperations(v.type, [&](const auto& op) { (s.*op.set)(key, v.*op.member); });
}

// The bounds of an integer or a real setting, and the member of Value that
// holds its values: what the checks of ranges share between the two types.
template <class T>
struct Range {
  T Value::*member;
  T (IConfigServer::*minimum)(const std::string&) const;
  T (IConfigServer::*maximum)(const std::string&) const;
};

const Range<std::int64_t> integerRange = {&Value::integer, &IConfigServer::getIntMinimum,
                                          &IConfigServer::getIntMaximum};
const Range<double> realRange = {&Value::real, &IConfigServer::getRealMinimum,
                                 &IConfigServer::getRealMaximum};

// --- The server's settings, as its catalogue reports them.

struct Setting {
  std::string key;
  SettingType type;
  bool readOnly;
  bool persistent;
};

std::vector<Setting> catalogue(const IConfigServer& s) {
  std::vector<Setting> settings;
  for (const std::string& key : s.listSettings())
    settings.push_back({key, s.getSettingType(key), s.isReadOnly(key), s.isPersistent(key)});
  return settings;
}

std::vector<Setting> writable(const IConfigServer& s) {
  std::vector<Setting> result;
  for (const Setting& setting : catalogue(s))
    if (!setting.readOnly) result.push_back(setting);
  return result;
}

// The bound of setting `key` that `base` is not at (its maximum, unless
// `base` is there), as `out`'s value; false when both bounds are `base`.
template <class T>
bool otherBound(const IConfigServer& s, const std::string& key, const Range<T>& range,
                const Value& base, Value& out) {
  const T lo = (s.*range.minimum)(key), hi = (s.*range.maximum)(key);
  out.*range.member = base.*range.member != hi ? hi : lo;
  return out.*range.member != base.*range.member;
}

// A value that setting `setting` accepts and that differs from `base`; false
// when there is none (a range of one value, a single choice).
bool alternativeTo(const IConfigServer& s, const Setting& setting, const Value& base, Value& out) {
  out = ofType(setting.type);
  switch (setting.type) {
    case SettingType::Boolean:
      out.boolean = !base.boolean;
      return true;
    case SettingType::Integer: return otherBound(s, setting.key, integerRange, base, out);
    case SettingType::Real: return otherBound(s, setting.key, realRange, base, out);
    case SettingType::Text:
      if (!base.text.empty()) return true;  // the empty text always fits
      if (s.getTextMaxLength(setting.key) == 0) return false;
      out.text = "x";
      return true;
    case SettingType::Choice:
      for (const std::string& choice : s.getChoices(setting.key))
        if (choice != base.text) {
          out.text = choice;
          return true;
        }
      return false;
  }
  return false;
}

bool alternative(const IConfigServer& s, const Setting& setting, Value& out) {
  return alternativeTo(s, setting, read(s, setting.key, setting.type), out);
}

// The first writable setting that accepts a value other than its current one,
// as `target`, and that value, as `alt`; false when there is none.
bool firstWithAlternative(const IConfigServer& s, Setting& target, Value& alt) {
  for (const Setting& setting : writable(s))
    if (alternative(s, setting, alt)) {
      target = setting;
      return true;
    }
  return false;
}

struct Invalid {
  Value value;
  std::string why;
};

// Values that setting `setting` must refuse, each with what is wrong with it.
std::vector<Invalid> invalidValues(const IConfigServer& s, const Setting& setting) {
  std::vector<Invalid> result;
  Value v = ofType(setting.type);
  switch (setting.type) {
    case SettingType::Boolean:
      break;
    case SettingType::Integer: {
      const std::int64_t lo = s.getIntMinimum(setting.key), hi = s.getIntMaximum(setting.key);
      if (lo > std::numeric_limits<std::int64_t>::min()) {
        v.integer = lo - 1;
        result.push_back({v, "one below the minimum"});
      }
      if (hi < std::numeric_limits<std::int64_t>::max()) {
        v.integer = hi + 1;
        result.push_back({v, "one above the maximum"});
      }
      break;
    }
    case SettingType::Real: {
      const double lo = s.getRealMinimum(setting.key), hi = s.getRealMaximum(setting.key);
      const double inf = std::numeric_limits<double>::infinity();
      if (lo > -inf) {
        v.real = std::nextafter(lo, -inf);
        result.push_back({v, "just below the minimum"});
      }
      if (hi < inf) {
        v.real = std::nextafter(hi, inf);
        result.push_back({v, "just above the maximum"});
      }
      v.real = std::numeric_limits<double>::quiet_NaN();
      result.push_back({v, "NaN, which lies in no range"});
      break;
    }
    case SettingType::Text: {
      const std::size_t most = s.getTextMaxLength(setting.key);
      if (most < (std::size_t(1) << 16)) {
        v.text.assign(most + 1, 'x');
        result.push_back({v, "one byte longer than the maximum length"});
        // Two-byte characters, fewer than the maximum but more bytes: a server
        // that counts characters instead of bytes accepts it.
        if (most >= 1) {
          v.text.clear();
          while (v.text.size() <= most) v.text += "\xC3\xA9";  // U+00E9, two bytes
          result.push_back({v, "more bytes than the maximum length, in fewer two-byte characters"});
        }
      }
      break;
    }
    case SettingType::Choice: {
      const Keys choices = s.getChoices(setting.key);
      v.text = "not a choice";
      while (contains(choices, v.text)) v.text += "!";
      result.push_back({v, "a text that is not one of the choices"});
      // Near misses of the first choice, each refused unless it is a choice.
      const std::string first = choices.empty() ? std::string() : choices.front();
      std::string upper = first, lower = first;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const std::pair<std::string, const char*> misses[] = {
          {upper != first ? upper : lower, "a choice in other letter case"},
          {first + "x", "a choice with one character more"},
          {first.empty() ? std::string() : first.substr(0, first.size() - 1),
           "a choice with one character less"},
          {" " + first, "a choice with a leading space"},
      };
      for (const auto& miss : misses) {
        if (miss.first == first || contains(choices, miss.first) || first.empty()) continue;
        v.text = miss.first;
        result.push_back({v, miss.second});
      }
      break;
    }
  }
  return result;
}

// --- Notifications, as a registered client receives them.

class RecordingClient : public IConfigClient {
 public:
  void configurationChanged(const Keys& changedKeys) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(changedKeys);
  }
  std::vector<Keys> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Keys> calls_;
};

// A recording client, registered for the listener's lifetime.
class Listener {
 public:
  explicit Listener(IConfigServer& server)
      : server_(server), client_(std::make_shared<RecordingClient>()) {
    server_.registerConfigClient(client_);
  }
  ~Listener() { server_.unregisterConfigClient(client_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::vector<Keys> calls() const { return client_->calls(); }
  std::size_t count() const { return client_->calls().size(); }
  void clear() { client_->clear(); }

 private:
  IConfigServer& server_;
  std::shared_ptr<RecordingClient> client_;
};

std::string join(const Keys& keys) {
  std::string out = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + keys[i];
  return out + "}";
}

// How notification `call` differs from naming exactly `keys`, each once, in
// any order; "" when it does not.
std::string differenceFrom(const Keys& call, const Keys& keys) {
  Keys named = call, expected = keys, missing, extra;
  std::sort(named.begin(), named.end());
  std::sort(expected.begin(), expected.end());
  std::set_difference(expected.begin(), expected.end(), named.begin(), named.end(),
                      std::back_inserter(missing));
  std::set_difference(named.begin(), named.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  std::string out;
  if (!missing.empty()) out = "does not name " + join(missing);
  if (!extra.empty())
    out += (out.empty() ? "" : "; ") + std::string("names keys that did not change: ") +
           join(extra);
  if (std::adjacent_find(named.begin(), named.end()) != named.end())
    out += (out.empty() ? "" : "; ") + std::string("names a key twice");
  return out;
}

// `what` (one change, or one batch) notified the listener exactly once,
// naming exactly the keys of `keys`, and the revision grew past
// `revisionBefore`.
void expectOneNotification(const IConfigServer& s, const Listener& listener, const Keys& keys,
                           std::uint64_t revisionBefore, const std::string& what) {
  const std::vector<Keys> calls = listener.calls();
  EXPECT_EQ(calls.size(), 1u) << what << ": a registered client was notified " << calls.size()
                              << " times, not once";
  for (const Keys& call : calls) {
    const std::string difference = differenceFrom(call, keys);
    EXPECT_TRUE(difference.empty())
        << what << ": the notification " << join(call) << " " << difference;
  }
  EXPECT_GE(s.getRevision(), revisionBefore + calls.size())
      << what << ": the revision did not grow with the change that notified (before "
      << revisionBefore << ", " << calls.size() << " notifications)";
}

void expectNoNotification(const Listener& listener, const std::string& what) {
  const std::vector<Keys> calls = listener.calls();
  EXPECT_TRUE(calls.empty()) << what << ": a registered client was notified "
                             << calls.size() << " times, first of "
                             << (calls.empty() ? std::string() : join(calls.front()));
}

// The server's key that is no setting.
std::string unknownKey(const IConfigServer& s) {
  std::string key = "conformance.no.such.setting";
  while (s.hasSetting(key)) key += "x";
  return key;
}

#define SKIP_UNLESS(condition, what) \
  if (!(condition)) GTEST_SKIP() << "the server holds no " << what

// --- The checks

void catalogueListsEachKeyOnceInAscendingOrder(IConfigServer& s, const ConformanceTarget&) {
  const Keys keys = s.listSettings();
  for (std::size_t i = 1; i < keys.size(); ++i)
    EXPECT_LT(keys[i - 1], keys[i]) << "listSettings() is not strictly ascending";
  EXPECT_EQ(s.listSettingsUnder(""), keys) << "every key begins with the empty prefix";
  EXPECT_TRUE(s.listSettingsUnder(unknownKey(s) + ".").empty())
      << "listSettingsUnder() of a prefix that no key begins with";
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(s.hasSetting(key)) << "hasSetting() denies a listed key";
    EXPECT_NO_THROW(s.getSettingType(key));
    EXPECT_NO_THROW(s.getDescription(key));
    EXPECT_NO_THROW(s.getUnit(key));
    EXPECT_NO_THROW(s.isReadOnly(key));
    EXPECT_NO_THROW(s.isPersistent(key));
    // The key's first part ("scan." of "scan.resolution.dpi"), and the whole key.
    const std::size_t dot = key.find('.');
    for (const std::string& prefix :
         {dot == std::string::npos ? key : key.substr(0, dot + 1), key}) {
      Keys expected;
      for (const std::string& k : keys)
        if (k.compare(0, prefix.size(), prefix) == 0) expected.push_back(k);
      EXPECT_EQ(s.listSettingsUnder(prefix), expected)
          << "listSettingsUnder(\"" << prefix << "\")";
    }
  }
}

void unknownKeysAreOutOfRange(IConfigServer& s, const ConformanceTarget&) {
  const std::string k = unknownKey(s);
  EXPECT_NO_THROW(EXPECT_FALSE(s.hasSetting(k)));
  Listener listener(s);
  const std::uint64_t revision = s.getRevision();
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"getSettingType", [&] { s.getSettingType(k); }},
      {"getDescription", [&] { s.getDescription(k); }},
      {"getUnit", [&] { s.getUnit(k); }},
      {"isReadOnly", [&] { s.isReadOnly(k); }},
      {"isPersistent", [&] { s.isPersistent(k); }},
      {"getBool", [&] { s.getBool(k); }},
      {"setBool", [&] { s.setBool(k, true); }},
      {"getDefaultBool", [&] { s.getDefaultBool(k); }},
      {"getInt", [&] { s.getInt(k); }},
      {"setInt", [&] { s.setInt(k, 1); }},
      {"getDefaultInt", [&] { s.getDefaultInt(k); }},
      {"getIntMinimum", [&] { s.getIntMinimum(k); }},
      {"getIntMaximum", [&] { s.getIntMaximum(k); }},
      {"getReal", [&] { s.getReal(k); }},
      {"setReal", [&] { s.setReal(k, 1.0); }},
      {"getDefaultReal", [&] { s.getDefaultReal(k); }},
      {"getRealMinimum", [&] { s.getRealMinimum(k); }},
      {"getRealMaximum", [&] { s.getRealMaximum(k); }},
      {"getText", [&] { s.getText(k); }},
      {"setText", [&] { s.setText(k, "x"); }},
      {"getDefaultText", [&] { s.getDefaultText(k); }},
      {"getTextMaxLength", [&] { s.getTextMaxLength(k); }},
      {"getChoice", [&] { s.getChoice(k); }},
      {"setChoice", [&] { s.setChoice(k, "x"); }},
      {"getDefaultChoice", [&] { s.getDefaultChoice(k); }},
      {"getChoices", [&] { s.getChoices(k); }},
      {"resetToDefault", [&] { s.resetToDefault(k); }},
  };
  for (const auto& operation : operations)
    EXPECT_THROW(operation.second(), std::out_of_range)
        << operation.first << "(\"" << k << "\") of a key the server does not hold";
  EXPECT_FALSE(s.hasSetting(k)) << "a refused write defined the key";
  expectNoNotification(listener, "a refused write to an unknown key");
  EXPECT_GE(s.getRevision(), revision) << "the revision went back";
}

void operationsOfAnotherTypeAreInvalidArguments(IConfigServer& s, const ConformanceTarget&) {
  const std::vector<Setting> settings = catalogue(s);
  SKIP_UNLESS(!settings.empty(), "setting");
  const SettingType types[] = {SettingType::Boolean, SettingType::Integer, SettingType::Real,
                               SettingType::Text, SettingType::Choice};
  Listener listener(s);
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.key);
    const Value before = read(s, setting.key, setting.type);
    for (SettingType other : types) {
      if (other == setting.type) continue;
      const std::string& k = setting.key;
      std::vector<std::pair<const char*, std::function<void()>>> ops;
      switch (other) {
        case SettingType::Boolean:
          ops = {{"getBool", [&] { s.getBool(k); }},
                 {"setBool", [&] { s.setBool(k, !before.boolean); }},
                 {"getDefaultBool", [&] { s.getDefaultBool(k); }}};
          break;
        case SettingType::Integer:
          ops = {{"getInt", [&] { s.getInt(k); }},
                 {"setInt", [&] { s.setInt(k, 0); }},
                 {"getDefaultInt", [&] { s.getDefaultInt(k); }},
                 {"getIntMinimum", [&] { s.getIntMinimum(k); }},
                 {"getIntMaximum", [&] { s.getIntMaximum(k); }}};
          break;
        case SettingType::Real:
          ops = {{"getReal", [&] { s.getReal(k); }},
                 {"setReal", [&] { s.setReal(k, 0.0); }},
                 {"getDefaultReal", [&] { s.getDefaultReal(k); }},
                 {"getRealMinimum", [&] { s.getRealMinimum(k); }},
                 {"getRealMaximum", [&] { s.getRealMaximum(k); }}};
          break;
        case SettingType::Text:
          ops = {{"getText", [&] { s.getText(k); }},
                 {"setText", [&] { s.setText(k, before.text.empty() ? "x" : ""); }},
                 {"getDefaultText", [&] { s.getDefaultText(k); }},
                 {"getTextMaxLength", [&] { s.getTextMaxLength(k); }}};
          break;
        case SettingType::Choice:
          ops = {{"getChoice", [&] { s.getChoice(k); }},
                 {"setChoice", [&] { s.setChoice(k, before.text.empty() ? "x" : ""); }},
                 {"getDefaultChoice", [&] { s.getDefaultChoice(k); }},
                 {"getChoices", [&] { s.getChoices(k); }}};
          break;
      }
      for (const auto& op : ops)
        EXPECT_THROW(op.second(), std::invalid_argument)
            << op.first << "() on a setting of another type";
    }
    EXPECT_TRUE(same(read(s, setting.key, setting.type), before))
        << "a write of the wrong type changed the value";
  }
  expectNoNotification(listener, "writes of the wrong type");
}

// The bounds of setting `key` are in order (else the failure says `disorder`),
// and every value of `values` lies within them.
template <class T>
void expectWithinBounds(const IConfigServer& s, const std::string& key, const Range<T>& range,
                        const std::vector<Value>& values, const char* disorder) {
  const T lo = (s.*range.minimum)(key), hi = (s.*range.maximum)(key);
  EXPECT_LE(lo, hi) << disorder;
  for (const Value& v : values) {
    const T x = v.*range.member;
    EXPECT_TRUE(lo <= x && x <= hi) << show(v) << " lies outside [" << lo << ", " << hi << "]";
  }
}

void valuesAndDefaultsLieInTheirRanges(IConfigServer& s, const ConformanceTarget&) {
  const std::vector<Setting> settings = catalogue(s);
  SKIP_UNLESS(!settings.empty(), "setting");
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.key);
    const std::string& k = setting.key;
    const Value value = read(s, k, setting.type), def = readDefault(s, k, setting.type);
    switch (setting.type) {
      case SettingType::Boolean:
        break;
      case SettingType::Integer:
        expectWithinBounds(s, k, integerRange, {value, def}, "the minimum lies above the maximum");
        break;
      case SettingType::Real:
        expectWithinBounds(s, k, realRange, {value, def},
                           "the minimum lies above the maximum, or a bound is NaN");
        break;
      case SettingType::Text: {
        const std::size_t most = s.getTextMaxLength(k);
        for (const Value& v : {value, def})
          EXPECT_LE(v.text.size(), most) << show(v) << " is longer than the maximum length";
        break;
      }
      case SettingType::Choice: {
        const Keys choices = s.getChoices(k);
        EXPECT_FALSE(choices.empty()) << "a choice setting without choices";
        for (const Value& v : {value, def})
          EXPECT_TRUE(contains(choices, v.text)) << show(v) << " is not one of the choices";
        break;
      }
    }
  }
}

void writesAreReadBackAndNotifyOnce(IConfigServer& s, const ConformanceTarget&) {
  bool checked = false;
  for (const Setting& setting : writable(s)) {
    Value alt;
    if (!alternative(s, setting, alt)) continue;
    SCOPED_TRACE(setting.key + " := " + show(alt));
    Listener listener(s);
    const std::uint64_t revision = s.getRevision();
    write(s, setting.key, alt);
    EXPECT_TRUE(same(read(s, setting.key, setting.type), alt)) << "the write was not read back";
    expectOneNotification(s, listener, {setting.key}, revision, "a write");
    checked = true;
  }
  SKIP_UNLESS(checked, "writable setting with a second value");
}

// --- Every kind of change, and what it must do.

// How long a read from another thread may take while a client's callback
// runs, and how long one change may take, before the check calls it a
// deadlock. Neither is a measure of speed: a server that keeps its lock free
// while it calls its clients answers in microseconds.
const std::chrono::seconds probeBound(5), changeBound(20);

// A deadlock the check cannot recover from (a thread blocked inside the
// server cannot be abandoned): report it by name and end the program.
[[noreturn]] void giveUp(const std::string& deadlock) {
  ADD_FAILURE() << deadlock;
  std::fprintf(stderr, "conformance: deadlock: %s; giving up\n", deadlock.c_str());
  std::_Exit(EXIT_FAILURE);
}

// Runs `change` on a thread of its own and waits for it, at most changeBound;
// rethrows what it throws.
void runBounded(const std::string& what, const std::function<void()>& change) {
  std::packaged_task<void()> task(change);
  std::future<void> done = task.get_future();
  std::thread worker(std::move(task));
  if (done.wait_for(changeBound) != std::future_status::ready)
    giveUp(what + " did not return within " + std::to_string(changeBound.count()) +
           " s (the server waits for itself: a lock held while calling clients?)");
  worker.join();
  done.get();
}

// One change of the server's settings: what it is, how it is made, and the
// values it gives (its keys are the ones its notification must name).
struct Change {
  std::string what;
  bool batch = false;        // made between beginChanges() and commitChanges()
  bool mayBeSilent = false;  // reload(): notifying is the server's choice
  std::function<void()> make;
  std::vector<std::pair<Setting, Value>> after;
};

Keys keysOf(const Change& c) {
  Keys keys;
  for (const auto& a : c.after) keys.push_back(a.first.key);
  return keys;
}

// Moves the server to the state a change starts from and describes the
// change; false when the server holds nothing it applies to.
using Preparer = std::function<bool(IConfigServer&, Change&)>;

// Writes every writable setting that has a value other than its default to
// that value; returns those settings with their defaults.
std::vector<std::pair<Setting, Value>> moveOffDefaults(IConfigServer& s) {
  std::vector<std::pair<Setting, Value>> moved;
  for (const Setting& setting : writable(s)) {
    const Value def = readDefault(s, setting.key, setting.type);
    Value alt;
    if (!alternativeTo(s, setting, def, alt)) continue;
    write(s, setting.key, alt);
    moved.push_back(std::make_pair(setting, def));
  }
  return moved;
}

std::vector<Preparer> preparers(const IConfigServer& server) {
  std::vector<Preparer> all;
  for (const Setting& setting : writable(server)) {
    all.push_back([setting](IConfigServer& s, Change& c) {
      Value alt;
      if (!alternative(s, setting, alt)) return false;
      c.what = "a write of " + setting.key;
      c.make = [&s, setting, alt] { write(s, setting.key, alt); };
      c.after = {std::make_pair(setting, alt)};
      return true;
    });
    all.push_back([setting](IConfigServer& s, Change& c) {
      const Value def = readDefault(s, setting.key, setting.type);
      Value alt;
      if (!alternativeTo(s, setting, def, alt)) return false;
      write(s, setting.key, alt);
      c.what = "resetToDefault(\"" + setting.key + "\")";
      c.make = [&s, setting] { s.resetToDefault(setting.key); };
      c.after = {std::make_pair(setting, def)};
      return true;
    });
  }
  all.push_back([](IConfigServer& s, Change& c) {
    c.after = moveOffDefaults(s);
    c.what = "resetAllToDefaults()";
    c.make = [&s] { s.resetAllToDefaults(); };
    return !c.after.empty();
  });
  all.push_back([](IConfigServer& s, Change& c) {
    for (const Setting& setting : writable(s)) {
      Value alt;
      if (alternative(s, setting, alt)) c.after.push_back(std::make_pair(setting, alt));
    }
    c.what = "a batch of " + std::to_string(c.after.size()) + " writes, committed";
    c.batch = true;
    const auto writes = c.after;
    c.make = [&s, writes] {
      for (const auto& w : writes) write(s, w.first.key, w.second);
    };
    return !c.after.empty();
  });
  all.push_back([](IConfigServer& s, Change& c) {
    c.after = moveOffDefaults(s);
    c.what = "a batch of " + std::to_string(c.after.size()) + " resetToDefault() calls, committed";
    c.batch = true;
    const Keys keys = keysOf(c);
    c.make = [&s, keys] {
      for (const std::string& key : keys) s.resetToDefault(key);
    };
    return !c.after.empty();
  });
  all.push_back([](IConfigServer& s, Change& c) {
    c.after = moveOffDefaults(s);
    c.what = "a batch of resetAllToDefaults(), committed";
    c.batch = true;
    c.make = [&s] { s.resetAllToDefaults(); };
    return !c.after.empty();
  });
  all.push_back([](IConfigServer& s, Change& c) {
    std::vector<std::pair<Setting, Value>> unsaved;
    for (const Setting& setting : writable(s)) {
      Value alt;
      if (!setting.persistent || !alternative(s, setting, alt)) continue;
      unsaved.push_back(std::make_pair(setting, read(s, setting.key, setting.type)));
      write(s, setting.key, alt);
      c.after.push_back(std::make_pair(setting, alt));
    }
    if (c.after.empty()) return false;
    s.save();
    for (const auto& u : unsaved) write(s, u.first.key, u.second);
    c.what = "reload() of " + std::to_string(c.after.size()) + " saved settings";
    c.mayBeSilent = true;
    c.make = [&s] { s.reload(); };
    return true;
  });
  return all;
}

// Prepares each change the server can make and calls `body` with it; false
// when there was none.
template <class Body>
bool forEachChange(IConfigServer& s, Body body) {
  bool any = false;
  for (const Preparer& prepare : preparers(s)) {
    Change c;
    if (!prepare(s, c)) continue;
    SCOPED_TRACE(c.what);
    any = true;
    body(c);
  }
  return any;
}

// Makes change `c` on a thread of its own, bounded; for a batch, returns how
// often `listener` was notified between the batch's writes and its commit.
std::size_t makeChange(IConfigServer& s, const Change& c, const Listener* listener) {
  std::size_t beforeCommit = 0;
  runBounded(c.what, [&] {
    if (!c.batch) return c.make();
    s.beginChanges();
    c.make();
    if (listener) beforeCommit = listener->count();
    s.commitChanges();
  });
  return beforeCommit;
}

// Change `c` notified once (reload: at most once), at its commit if it is a
// batch, naming exactly its keys; every key holds its new value after it.
void expectNotifiedOnceExactly(IConfigServer& s, const Change& c) {
  Listener listener(s);
  const std::uint64_t revision = s.getRevision();
  const std::size_t beforeCommit = makeChange(s, c, &listener);
  if (c.batch) {
    EXPECT_EQ(beforeCommit, 0u) << c.what << ": a registered client was notified before "
                                << "commitChanges(), " << beforeCommit << " times";
  }
  for (const auto& a : c.after) {
    const Value now = read(s, a.first.key, a.first.type);
    EXPECT_TRUE(same(now, a.second)) << c.what << ": " << a.first.key << " holds " << show(now)
                                     << ", not " << show(a.second);
  }
  if (c.mayBeSilent && listener.count() == 0) return;
  expectOneNotification(s, listener, keysOf(c), revision, c.what);
}

// What a client read of the server while it was notified: the key, the
// value, and whether the read came back at all (a read from another thread
// may not, if the server holds a lock while it calls its clients).
struct Reading {
  std::string key;
  bool returned;
  Value value;
  std::string error;  // what the read threw, if it did
};

// A client that reads each key of `after` that a notification names, from
// inside its callback: on the notifying thread itself, or, `probing`, from a
// thread of its own, waiting for that read at most probeBound. Once a probe
// has not come back the client stops probing, so a broken server costs one
// bound per check. finish() collects the probing threads.
class ReadingClient : public IConfigClient {
 public:
  ReadingClient(const IConfigServer& server, std::vector<std::pair<Setting, Value>> after,
                bool probing)
      : server_(server), after_(std::move(after)), probing_(probing) {}
  ~ReadingClient() override { finish(); }

  void configurationChanged(const Keys& changedKeys) override {
    for (const auto& a : after_) {
      if (!contains(changedKeys, a.first.key)) continue;
      if (!probing_) {
        record({a.first.key, true, read(server_, a.first.key, a.first.type), ""});
        continue;
      }
      if (stopped_) return;
      auto result = std::make_shared<std::promise<Value>>();
      std::shared_future<Value> answer = result->get_future().share();
      const IConfigServer& server = server_;
      const Setting setting = a.first;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        probes_.push_back(std::make_pair(std::thread([&server, setting, result] {
          try {
            result->set_value(read(server, setting.key, setting.type));
          } catch (...) {
            result->set_exception(std::current_exception());
          }
        }), answer));
      }
      if (answer.wait_for(probeBound) != std::future_status::ready) {
        stopped_ = true;
        record({a.first.key, false, Value(), ""});
        return;
      }
      try {
        record({a.first.key, true, answer.get(), ""});
      } catch (const std::exception& e) {
        record({a.first.key, true, Value(), e.what()});
      }
    }
  }

  std::vector<Reading> readings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return readings_;
  }

  // Joins the probing threads, once the change has returned and the server
  // should have let them in; one that still does not return is a deadlock.
  void finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& probe : probes_) {
      if (probe.second.wait_for(changeBound) != std::future_status::ready)
        giveUp("a read from another thread did not return after the change did");
      probe.first.join();
    }
    probes_.clear();
  }

 private:
  void record(Reading r) {
    std::lock_guard<std::mutex> lock(mutex_);
    readings_.push_back(std::move(r));
  }

  const IConfigServer& server_;
  const std::vector<std::pair<Setting, Value>> after_;
  const bool probing_;
  std::atomic<bool> stopped_{false};
  mutable std::mutex mutex_;
  std::vector<Reading> readings_;  // guarded by mutex_
  std::vector<std::pair<std::thread, std::shared_future<Value>>> probes_;  // guarded by mutex_
};

// Makes change `c` with a reading client registered, and checks what it read.
// Returns false when a read from another thread did not come back.
bool expectClientsReadTheNewValues(IConfigServer& s, const Change& c, bool probing) {
  auto reader = std::make_shared<ReadingClient>(s, c.after, probing);
  s.registerConfigClient(reader);
  makeChange(s, c, nullptr);
  s.unregisterConfigClient(reader);
  reader->finish();
  const std::vector<Reading> readings = reader->readings();
  bool returned = true;
  if (!c.mayBeSilent) {
    EXPECT_FALSE(readings.empty()) << c.what << ": the client was told of none of its keys";
  }
  for (const Reading& r : readings) {
    if (!r.returned) {
      returned = false;
      ADD_FAILURE() << "deadlock: while a client's callback ran for " << c.what << ", a read of "
                    << r.key << " from another thread did not return within "
                    << probeBound.count()
                    << " s: the server holds a lock while it calls its clients, so a client "
                       "that waits for another thread deadlocks";
      continue;
    }
    if (!r.error.empty()) {
      ADD_FAILURE() << "a client told of " << c.what << " could not read " << r.key
                    << " from another thread: " << r.error;
      continue;
    }
    for (const auto& a : c.after) {
      if (a.first.key != r.key) continue;
      EXPECT_TRUE(same(r.value, a.second))
          << "a client told of " << c.what << " read " << r.key << " = " << show(r.value)
          << (probing ? " from another thread" : "") << " in its notification, not the new value "
          << show(a.second);
    }
  }
  return returned;
}

void clientsReadTheNewValueWhenNotified(IConfigServer& s, const ConformanceTarget&) {
  const bool any =
      forEachChange(s, [&](const Change& c) { expectClientsReadTheNewValues(s, c, false); });
  SKIP_UNLESS(any, "writable setting with a second value");
}

void clientsReadTheServerFromAnotherThreadWhileNotified(IConfigServer& s,
                                                        const ConformanceTarget&) {
  // One deadlock is enough: each further one would cost another bound.
  bool deadlocked = false;
  const bool any = forEachChange(s, [&](const Change& c) {
    if (!deadlocked) deadlocked = !expectClientsReadTheNewValues(s, c, true);
  });
  SKIP_UNLESS(any, "writable setting with a second value");
}

void everyChangeNotifiesOnceNamingExactlyTheKeysItChanged(IConfigServer& s,
                                                          const ConformanceTarget&) {
  const bool any = forEachChange(s, [&](const Change& c) {
    if (!c.batch) expectNotifiedOnceExactly(s, c);
  });
  SKIP_UNLESS(any, "writable setting with a second value");
}

// Appends `v` set to the minimum of setting `key`, then to its maximum.
template <class T>
void appendBounds(const IConfigServer& s, const std::string& key, const Range<T>& range, Value v,
                  std::vector<Value>& values) {
  v.*range.member = (s.*range.minimum)(key);
  values.push_back(v);
  v.*range.member = (s.*range.maximum)(key);
  values.push_back(v);
}

void boundaryValuesAreAccepted(IConfigServer& s, const ConformanceTarget&) {
  const std::vector<Setting> settings = writable(s);
  SKIP_UNLESS(!settings.empty(), "writable setting");
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.key);
    const std::string& k = setting.key;
    std::vector<Value> values;
    Value v = ofType(setting.type);
    switch (setting.type) {
      case SettingType::Boolean:
        v.boolean = true;
        values.push_back(v);
        v.boolean = false;
        values.push_back(v);
        break;
      case SettingType::Integer:
        appendBounds(s, k, integerRange, v, values);
        break;
      case SettingType::Real:
        appendBounds(s, k, realRange, v, values);
        break;
      case SettingType::Text: {
        values.push_back(v);  // the empty text
        const std::size_t most = s.getTextMaxLength(k);
        if (most <= (std::size_t(1) << 16)) {
          v.text.assign(most, 'y');
          values.push_back(v);
          // The same number of bytes, in two-byte characters where they fit.
          v.text.assign(most % 2, 'y');
          while (v.text.size() < most) v.text += "\xC3\xA9";
          values.push_back(v);
        }
        break;
      }
      case SettingType::Choice:
        for (const std::string& choice : s.getChoices(k)) {
          v.text = choice;
          values.push_back(v);
        }
        break;
    }
    for (const Value& value : values) {
      EXPECT_NO_THROW(write(s, k, value)) << show(value) << " lies within the limits";
      EXPECT_TRUE(same(read(s, k, setting.type), value)) << show(value) << " was not read back";
    }
  }
}

void invalidValuesAreRefusedAndChangeNothing(IConfigServer& s, const ConformanceTarget&) {
  bool checked = false;
  for (const Setting& setting : writable(s)) {
    for (const Invalid& invalid : invalidValues(s, setting)) {
      SCOPED_TRACE(setting.key + " := " + show(invalid.value) + ", " + invalid.why);
      const Value before = read(s, setting.key, setting.type);
      Listener listener(s);
      EXPECT_THROW(write(s, setting.key, invalid.value), std::invalid_argument);
      EXPECT_TRUE(same(read(s, setting.key, setting.type), before))
          << "a refused write changed the value to " << show(read(s, setting.key, setting.type));
      expectNoNotification(listener, "a refused write");
      checked = true;
    }
  }
  SKIP_UNLESS(checked, "writable setting with a value to refuse");
}

void readOnlySettingsRefuseEveryWrite(IConfigServer& s, const ConformanceTarget&) {
  bool checked = false;
  for (const Setting& setting : catalogue(s)) {
    if (!setting.readOnly) continue;
    SCOPED_TRACE(setting.key + " (read-only)");
    checked = true;
    const Value before = read(s, setting.key, setting.type);
    std::vector<Value> attempts = {before};
    Value alt;
    if (alternative(s, setting, alt)) attempts.push_back(alt);
    Listener listener(s);
    for (const Value& attempt : attempts) {
      EXPECT_THROW(write(s, setting.key, attempt), std::invalid_argument)
          << "the read-only setting accepted the write of " << show(attempt);
      EXPECT_TRUE(same(read(s, setting.key, setting.type), before))
          << "a write changed the read-only setting";
    }
    // A reset is a write: refused, or (where the value is its default) a no-op.
    try {
      s.resetToDefault(setting.key);
    } catch (const std::invalid_argument&) {
    }
    EXPECT_TRUE(same(read(s, setting.key, setting.type), before))
        << "resetToDefault() changed the read-only setting";
    s.resetAllToDefaults();
    EXPECT_TRUE(same(read(s, setting.key, setting.type), before))
        << "resetAllToDefaults() changed the read-only setting";
    for (const Keys& call : listener.calls())
      EXPECT_FALSE(contains(call, setting.key))
          << "a notification " << join(call) << " names the read-only setting";
  }
  SKIP_UNLESS(checked, "read-only setting");
}

void resetToDefaultGivesTheDefaultAndNotifies(IConfigServer& s, const ConformanceTarget&) {
  bool checked = false;
  for (const Setting& setting : writable(s)) {
    const Value def = readDefault(s, setting.key, setting.type);
    Value alt;
    if (!alternativeTo(s, setting, def, alt)) continue;
    SCOPED_TRACE(setting.key);
    write(s, setting.key, alt);
    Listener listener(s);
    const std::uint64_t revision = s.getRevision();
    s.resetToDefault(setting.key);
    EXPECT_TRUE(same(read(s, setting.key, setting.type), def))
        << "resetToDefault() gave " << show(read(s, setting.key, setting.type))
        << ", not the default " << show(def);
    expectOneNotification(s, listener, {setting.key}, revision, "resetToDefault()");
    checked = true;
  }
  SKIP_UNLESS(checked, "writable setting with a value other than its default");
}

void resetAllGivesEveryWritableSettingItsDefaultInOneNotification(IConfigServer& s, const ConformanceTarget&) {
  Keys changed;
  for (const Setting& setting : writable(s)) {
    Value alt;
    if (!alternativeTo(s, setting, readDefault(s, setting.key, setting.type), alt)) continue;
    write(s, setting.key, alt);
    changed.push_back(setting.key);
  }
  SKIP_UNLESS(!changed.empty(), "writable setting with a value other than its default");
  Listener listener(s);
  const std::uint64_t revision = s.getRevision();
  s.resetAllToDefaults();
  for (const Setting& setting : writable(s)) {
    SCOPED_TRACE(setting.key);
    const Value def = readDefault(s, setting.key, setting.type);
    EXPECT_TRUE(same(read(s, setting.key, setting.type), def))
        << "resetAllToDefaults() gave " << show(read(s, setting.key, setting.type))
        << ", not the default " << show(def);
  }
  expectOneNotification(s, listener, changed, revision, "resetAllToDefaults()");
}

void writingTheCurrentValueKeepsItAndTheRevisionAccounts(IConfigServer& s, const ConformanceTarget&) {
  const std::vector<Setting> settings = writable(s);
  SKIP_UNLESS(!settings.empty(), "writable setting");
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.key);
    const Value current = read(s, setting.key, setting.type);
    Listener listener(s);
    const std::uint64_t revision = s.getRevision();
    EXPECT_NO_THROW(write(s, setting.key, current));
    EXPECT_TRUE(same(read(s, setting.key, setting.type), current));
    // Notifying here or not is the server's choice; a notification counts.
    EXPECT_GE(s.getRevision(), revision + listener.count())
        << "the write of the current value notified, but the revision did not grow";
  }
}

void everyRegisteredClientIsNotifiedUntilUnregistered(IConfigServer& s, const ConformanceTarget&) {
  Setting target{};
  Value alt;
  const bool found = firstWithAlternative(s, target, alt);
  SKIP_UNLESS(found, "writable setting with a second value");
  SCOPED_TRACE(target.key);
  Listener stays(s);
  auto leaves = std::make_shared<RecordingClient>();
  s.registerConfigClient(leaves);
  write(s, target.key, alt);
  EXPECT_EQ(stays.count(), 1u) << "the first client's notification";
  EXPECT_EQ(leaves->calls().size(), 1u) << "the second client's notification";
  s.unregisterConfigClient(leaves);
  leaves->clear();
  stays.clear();
  ASSERT_TRUE(alternative(s, target, alt));
  write(s, target.key, alt);
  EXPECT_EQ(stays.count(), 1u) << "the client still registered was not notified";
  EXPECT_TRUE(leaves->calls().empty()) << "an unregistered client was notified";
}

void revisionGrowsWithEveryNotifyingChange(IConfigServer& s, const ConformanceTarget&) {
  Setting target{};
  Value alt;
  const bool found = firstWithAlternative(s, target, alt);
  SKIP_UNLESS(found, "writable setting with a second value");
  SCOPED_TRACE(target.key);
  const Value original = read(s, target.key, target.type);
  Listener listener(s);
  std::uint64_t previous = s.getRevision();
  for (int i = 0; i < 4; ++i) {
    write(s, target.key, i % 2 == 0 ? alt : original);
    const std::uint64_t now = s.getRevision();
    EXPECT_GE(now, previous + 1) << "the revision did not grow with write " << i + 1;
    previous = now;
  }
  EXPECT_EQ(listener.count(), 4u) << "four changing writes, each notifies";
}

// Writes and reads from several threads at once. A task that does not end
// within a minute means a deadlock: the check reports it and ends the program,
// since a thread blocked inside the server cannot be abandoned safely.
void callsFromSeveralThreadsAtOnceEachTakeEffect(IConfigServer& s, const ConformanceTarget&) {
  std::vector<std::pair<Setting, std::pair<Value, Value>>> targets;  // original, alternative
  for (const Setting& setting : writable(s)) {
    Value alt;
    if (alternative(s, setting, alt))
      targets.push_back(std::make_pair(
          setting, std::make_pair(read(s, setting.key, setting.type), alt)));
  }
  SKIP_UNLESS(!targets.empty(), "writable setting with a second value");
  Listener listener(s);
  const std::uint64_t revision = s.getRevision();
  const int threads = 4, rounds = 100;
  std::vector<std::future<void>> running;
  for (int t = 0; t < threads; ++t) {
    const auto& target = targets[static_cast<std::size_t>(t) % targets.size()];
    running.push_back(std::async(std::launch::async, [&s, &target] {
      for (int i = 0; i < rounds; ++i) {
        write(s, target.first.key, i % 2 == 0 ? target.second.second : target.second.first);
        for (const std::string& key : s.listSettings()) s.getSettingType(key);
        static_cast<void>(read(s, target.first.key, target.first.type));
        static_cast<void>(s.getRevision());
      }
    }));
  }
  for (std::future<void>& task : running) {
    if (task.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      giveUp("calls from several threads did not end within a minute");
    EXPECT_NO_THROW(task.get()) << "a valid call failed while other threads called too";
  }
  for (const auto& target : targets) {
    const Value now = read(s, target.first.key, target.first.type);
    EXPECT_TRUE(same(now, target.second.first) || same(now, target.second.second))
        << target.first.key << " holds " << show(now) << ", a value no thread wrote";
  }
  EXPECT_GE(s.getRevision(), revision + listener.count())
      << "the revision did not grow with every change that notified";
}

// Batches of writes, of resets, and of resetAllToDefaults().
void batchWritesReachClientsAsOneNotificationAtCommit(IConfigServer& s,
                                                      const ConformanceTarget&) {
  const bool any = forEachChange(s, [&](const Change& c) {
    if (c.batch) expectNotifiedOnceExactly(s, c);
  });
  SKIP_UNLESS(any, "writable setting with a second value");
}

void discardUndoesTheBatchAndNotifiesNobody(IConfigServer& s, const ConformanceTarget&) {
  std::vector<std::pair<Setting, Value>> before;
  for (const Setting& setting : writable(s)) {
    Value alt;
    if (alternative(s, setting, alt))
      before.push_back(std::make_pair(setting, read(s, setting.key, setting.type)));
  }
  SKIP_UNLESS(!before.empty(), "writable setting with a second value");
  Listener listener(s);
  s.beginChanges();
  for (const auto& b : before) {
    Value alt;
    ASSERT_TRUE(alternative(s, b.first, alt));
    write(s, b.first.key, alt);
  }
  s.discardChanges();
  for (const auto& b : before)
    EXPECT_TRUE(same(read(s, b.first.key, b.first.type), b.second))
        << b.first.key << ": discardChanges() did not undo the batch's write";
  expectNoNotification(listener, "a discarded batch");
  // The batch is over: a write notifies at once again.
  Value alt;
  ASSERT_TRUE(alternative(s, before.front().first, alt));
  const std::uint64_t revision = s.getRevision();
  write(s, before.front().first.key, alt);
  expectOneNotification(s, listener, {before.front().first.key}, revision,
                        "a write after a discarded batch");
}

void batchesDoNotNest(IConfigServer& s, const ConformanceTarget&) {
  EXPECT_THROW(s.commitChanges(), std::logic_error) << "commitChanges() outside a batch";
  EXPECT_THROW(s.discardChanges(), std::logic_error) << "discardChanges() outside a batch";
  s.beginChanges();
  EXPECT_THROW(s.beginChanges(), std::logic_error) << "beginChanges() inside a batch";
  EXPECT_NO_THROW(s.commitChanges()) << "the refused beginChanges() ended the open batch";
  EXPECT_THROW(s.commitChanges(), std::logic_error) << "commitChanges() after the batch ended";
  s.beginChanges();
  EXPECT_NO_THROW(s.discardChanges());
  EXPECT_THROW(s.discardChanges(), std::logic_error) << "discardChanges() after the batch ended";
}

void reloadGivesBackTheSavedValues(IConfigServer& s, const ConformanceTarget&) {
  std::vector<std::pair<Setting, Value>> saved;
  for (const Setting& setting : writable(s)) {
    Value alt;
    if (setting.persistent && alternative(s, setting, alt)) {
      write(s, setting.key, alt);
      saved.push_back(std::make_pair(setting, alt));
    }
  }
  SKIP_UNLESS(!saved.empty(), "writable persistent setting with a second value");
  s.save();
  for (const auto& entry : saved) {
    Value unsaved;
    ASSERT_TRUE(alternative(s, entry.first, unsaved));
    write(s, entry.first.key, unsaved);
  }
  Listener listener(s);
  const std::uint64_t revision = s.getRevision();
  s.reload();
  for (const auto& entry : saved)
    EXPECT_TRUE(same(read(s, entry.first.key, entry.first.type), entry.second))
        << entry.first.key << ": reload() gave " << show(read(s, entry.first.key, entry.first.type))
        << ", not the saved " << show(entry.second);
  // Whether reload() notifies is not promised; if it does, the revision grows.
  EXPECT_GE(s.getRevision(), revision + listener.count())
      << "reload() notified, but the revision did not grow";
}

// The writable persistent settings that have a second value, each with it.
std::vector<std::pair<Setting, Value>> persistentAlternatives(const IConfigServer& s) {
  std::vector<std::pair<Setting, Value>> result;
  for (const Setting& setting : writable(s)) {
    Value alt;
    if (setting.persistent && alternative(s, setting, alt))
      result.push_back(std::make_pair(setting, alt));
  }
  return result;
}

// Writes other values than the saved ones, reloads, and checks that every
// setting of `saved` holds its saved value again; `after` says after what.
void expectReloadGives(IConfigServer& s, const std::vector<std::pair<Setting, Value>>& saved,
                       const std::string& after) {
  for (const auto& entry : saved) {
    Value unsaved;
    if (alternativeTo(s, entry.first, entry.second, unsaved))
      write(s, entry.first.key, unsaved);
  }
  runBounded("reload() " + after, [&] { s.reload(); });
  for (const auto& entry : saved) {
    const Value now = read(s, entry.first.key, entry.first.type);
    EXPECT_TRUE(same(now, entry.second))
        << entry.first.key << ": reload() " << after << " gave " << show(now)
        << ", not the saved " << show(entry.second);
  }
}

// Saves from four threads at once, with nothing changing: each save() must
// succeed, and a reload give the values saved (a server whose saves share one
// temporary file fails here).
void concurrentSavesAllSucceed(IConfigServer& s, const ConformanceTarget&) {
  const std::vector<std::pair<Setting, Value>> saved = persistentAlternatives(s);
  SKIP_UNLESS(!saved.empty(), "writable persistent setting with a second value");
  for (const auto& entry : saved) write(s, entry.first.key, entry.second);
  const int threads = 4, rounds = 25;
  std::mutex mutex;
  std::vector<std::string> failures;  // guarded by mutex
  std::vector<std::future<void>> running;
  for (int t = 0; t < threads; ++t)
    running.push_back(std::async(std::launch::async, [&] {
      for (int i = 0; i < rounds; ++i) {
        try {
          s.save();
        } catch (const std::exception& e) {
          std::lock_guard<std::mutex> lock(mutex);
          failures.push_back(e.what());
        }
      }
    }));
  for (std::future<void>& task : running) {
    if (task.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      giveUp("save() calls from several threads did not end within a minute");
    task.get();
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << threads * rounds
                                << " save() calls made at once failed, the first: "
                                << (failures.empty() ? std::string() : failures.front());
  expectReloadGives(s, saved, "after saves from several threads at once");
}

// A save that fails keeps the store as the last save that succeeded left it.
void reloadAfterAFailedSaveGivesTheLastSavedValues(IConfigServer& s,
                                                   const ConformanceTarget& target) {
  SKIP_UNLESS(target.failNextSave, "way to make a save fail (ConformanceTarget::failNextSave)");
  const std::vector<std::pair<Setting, Value>> saved = persistentAlternatives(s);
  SKIP_UNLESS(!saved.empty(), "writable persistent setting with a second value");
  for (const auto& entry : saved) write(s, entry.first.key, entry.second);
  s.save();
  for (const auto& entry : saved) {
    Value unsaved;
    ASSERT_TRUE(alternativeTo(s, entry.first, entry.second, unsaved));
    write(s, entry.first.key, unsaved);
  }
  target.failNextSave(s);
  EXPECT_THROW(s.save(), std::runtime_error) << "save() did not fail as failNextSave asked";
  expectReloadGives(s, saved, "after a failed save");
}

}  // namespace

const std::vector<Check>& checks() {
  static const std::vector<Check> all = {
      {"CatalogueListsEachKeyOnceInAscendingOrder", catalogueListsEachKeyOnceInAscendingOrder},
      {"UnknownKeysAreOutOfRange", unknownKeysAreOutOfRange},
      {"OperationsOfAnotherTypeAreInvalidArguments", operationsOfAnotherTypeAreInvalidArguments},
      {"ValuesAndDefaultsLieInTheirRanges", valuesAndDefaultsLieInTheirRanges},
      {"WritesAreReadBackAndNotifyOnce", writesAreReadBackAndNotifyOnce},
      {"ClientsReadTheNewValueWhenNotified", clientsReadTheNewValueWhenNotified},
      {"ClientsReadTheServerFromAnotherThreadWhileNotified",
       clientsReadTheServerFromAnotherThreadWhileNotified},
      {"EveryChangeNotifiesOnceNamingExactlyTheKeysItChanged",
       everyChangeNotifiesOnceNamingExactlyTheKeysItChanged},
      {"BoundaryValuesAreAccepted", boundaryValuesAreAccepted},
      {"InvalidValuesAreRefusedAndChangeNothing", invalidValuesAreRefusedAndChangeNothing},
      {"ReadOnlySettingsRefuseEveryWrite", readOnlySettingsRefuseEveryWrite},
      {"ResetToDefaultGivesTheDefaultAndNotifies", resetToDefaultGivesTheDefaultAndNotifies},
      {"ResetAllGivesEveryWritableSettingItsDefaultInOneNotification",
       resetAllGivesEveryWritableSettingItsDefaultInOneNotification},
      {"WritingTheCurrentValueKeepsItAndTheRevisionAccounts",
       writingTheCurrentValueKeepsItAndTheRevisionAccounts},
      {"EveryRegisteredClientIsNotifiedUntilUnregistered",
       everyRegisteredClientIsNotifiedUntilUnregistered},
      {"RevisionGrowsWithEveryNotifyingChange", revisionGrowsWithEveryNotifyingChange},
      {"CallsFromSeveralThreadsAtOnceEachTakeEffect", callsFromSeveralThreadsAtOnceEachTakeEffect},
      {"BatchWritesReachClientsAsOneNotificationAtCommit",
       batchWritesReachClientsAsOneNotificationAtCommit},
      {"DiscardUndoesTheBatchAndNotifiesNobody", discardUndoesTheBatchAndNotifiesNobody},
      {"BatchesDoNotNest", batchesDoNotNest},
      {"ReloadGivesBackTheSavedValues", reloadGivesBackTheSavedValues},
      {"ConcurrentSavesAllSucceed", concurrentSavesAllSucceed},
      {"ReloadAfterAFailedSaveGivesTheLastSavedValues",
       reloadAfterAFailedSaveGivesTheLastSavedValues},
  };
  return all;
}

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
