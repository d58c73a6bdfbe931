#include "ConformanceChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

namespace {

using Keys = std::vector<std::string>;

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
      }
      break;
    }
    case SettingType::Choice: {
      const Keys choices = s.getChoices(setting.key);
      v.text = "not a choice";
      while (std::find(choices.begin(), choices.end(), v.text) != choices.end()) v.text += "!";
      result.push_back({v, "a text that is not one of the choices"});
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

bool contains(const Keys& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string join(const Keys& keys) {
  std::string out = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + keys[i];
  return out + "}";
}

// `what` (one change, or one batch) notified the listener exactly once,
// naming every key of `keys`, and the revision grew past `revisionBefore`.
void expectOneNotification(const IConfigServer& s, const Listener& listener, const Keys& keys,
                           std::uint64_t revisionBefore, const std::string& what) {
  const std::vector<Keys> calls = listener.calls();
  EXPECT_EQ(calls.size(), 1u) << what << ": a registered client was notified " << calls.size()
                              << " times, not once";
  for (const Keys& call : calls)
    for (const std::string& key : keys)
      EXPECT_TRUE(contains(call, key))
          << what << ": the notification " << join(call) << " does not name " << key;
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

void catalogueListsEachKeyOnceInAscendingOrder(IConfigServer& s) {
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

void unknownKeysAreOutOfRange(IConfigServer& s) {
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

void operationsOfAnotherTypeAreInvalidArguments(IConfigServer& s) {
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

void valuesAndDefaultsLieInTheirRanges(IConfigServer& s) {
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

void writesAreReadBackAndNotifyOnce(IConfigServer& s) {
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

// A client that reads the setting it is told of, from inside its callback.
class ReadingClient : public IConfigClient {
 public:
  ReadingClient(const IConfigServer& server, Setting setting)
      : server_(server), setting_(std::move(setting)) {}
  void configurationChanged(const Keys& changedKeys) override {
    if (!contains(changedKeys, setting_.key)) return;
    const Value v = read(server_, setting_.key, setting_.type);
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(v);
  }
  std::vector<Value> seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  const IConfigServer& server_;
  const Setting setting_;
  mutable std::mutex mutex_;
  std::vector<Value> seen_;
};

// A server that calls its clients under a lock that its getters take too
// hangs here instead of failing: run the suite under a timeout (CTest's).
void clientsReadTheNewValueWhenNotified(IConfigServer& s) {
  bool checked = false;
  for (const Setting& setting : writable(s)) {
    Value alt;
    if (!alternative(s, setting, alt)) continue;
    SCOPED_TRACE(setting.key + " := " + show(alt));
    auto reader = std::make_shared<ReadingClient>(s, setting);
    s.registerConfigClient(reader);
    write(s, setting.key, alt);
    s.unregisterConfigClient(reader);
    const std::vector<Value> seen = reader->seen();
    EXPECT_EQ(seen.size(), 1u) << "notifications naming the key";
    for (const Value& v : seen)
      EXPECT_TRUE(same(v, alt)) << "a client told of the change read " << show(v)
                                << " in its notification, not the new value";
    checked = true;
  }
  SKIP_UNLESS(checked, "writable setting with a second value");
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

void boundaryValuesAreAccepted(IConfigServer& s) {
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

void invalidValuesAreRefusedAndChangeNothing(IConfigServer& s) {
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

void readOnlySettingsRefuseEveryWrite(IConfigServer& s) {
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

void resetToDefaultGivesTheDefaultAndNotifies(IConfigServer& s) {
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

void resetAllGivesEveryWritableSettingItsDefaultInOneNotification(IConfigServer& s) {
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

void writingTheCurrentValueKeepsItAndTheRevisionAccounts(IConfigServer& s) {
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

void everyRegisteredClientIsNotifiedUntilUnregistered(IConfigServer& s) {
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

void revisionGrowsWithEveryNotifyingChange(IConfigServer& s) {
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
void callsFromSeveralThreadsAtOnceEachTakeEffect(IConfigServer& s) {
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
    if (task.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "calls from several threads did not end within a minute: a deadlock";
      std::fprintf(stderr, "conformance: the server deadlocked under threads; giving up\n");
      std::_Exit(EXIT_FAILURE);
    }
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

void batchWritesReachClientsAsOneNotificationAtCommit(IConfigServer& s) {
  std::vector<std::pair<Setting, Value>> writes;
  for (const Setting& setting : writable(s)) {
    Value alt;
    if (alternative(s, setting, alt)) writes.push_back(std::make_pair(setting, alt));
  }
  SKIP_UNLESS(!writes.empty(), "writable setting with a second value");
  Keys keys;
  Listener listener(s);
  const std::uint64_t revision = s.getRevision();
  s.beginChanges();
  for (const auto& w : writes) {
    write(s, w.first.key, w.second);
    keys.push_back(w.first.key);
  }
  EXPECT_EQ(listener.count(), 0u) << "a write inside a batch notified before commitChanges()";
  s.commitChanges();
  for (const auto& w : writes)
    EXPECT_TRUE(same(read(s, w.first.key, w.first.type), w.second))
        << w.first.key << ": the batch's write was not read back after commitChanges()";
  expectOneNotification(s, listener, keys, revision, "a batch of " + std::to_string(keys.size()) +
                                                         " writes, committed");
}

void discardUndoesTheBatchAndNotifiesNobody(IConfigServer& s) {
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

void batchesDoNotNest(IConfigServer& s) {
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

void reloadGivesBackTheSavedValues(IConfigServer& s) {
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

}  // namespace

const std::vector<Check>& checks() {
  static const std::vector<Check> all = {
      {"CatalogueListsEachKeyOnceInAscendingOrder", catalogueListsEachKeyOnceInAscendingOrder},
      {"UnknownKeysAreOutOfRange", unknownKeysAreOutOfRange},
      {"OperationsOfAnotherTypeAreInvalidArguments", operationsOfAnotherTypeAreInvalidArguments},
      {"ValuesAndDefaultsLieInTheirRanges", valuesAndDefaultsLieInTheirRanges},
      {"WritesAreReadBackAndNotifyOnce", writesAreReadBackAndNotifyOnce},
      {"ClientsReadTheNewValueWhenNotified", clientsReadTheNewValueWhenNotified},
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
  };
  return all;
}

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
