#include "connector/settings/SettingsServer.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "engine/StoredValues.h"
#include "schedule/SchedulePoint.h"

namespace quenz {
namespace soltra {
namespace tavi {

using Keys = std::vector<std::string>;

namespace {

struct Setting {
  SettingLimits limits;  // its type is the setting's
  SettingValue value, defaultValue;
  std::string description, unit;
  bool readOnly = false, persistent = false;

  // Whether save() writes it and reload() restores it.
  bool stored() const { return persistent && !readOnly; }
};

using Settings = std::map<std::string, Setting>;

// A scoped lock with a schedule point before the lock and after the unlock,
// where a test build pauses at random to meet the interleavings of a loaded
// device.
class Locked {
 public:
  explicit Locked(std::mutex& mutex) : mutex_(mutex) {
    CONNECTOR_SCHEDULE_POINT();
    mutex_.lock();
  }
  ~Locked() {
    mutex_.unlock();
    CONNECTOR_SCHEDULE_POINT();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  std::mutex& mutex_;
};

}  // namespace

namespace detail {

struct SettingsServerState {
  explicit SettingsServerState(std::shared_ptr<ISettingsStore> s) : store(std::move(s)) {}

  // The store lock: held by save() and reload() around their calls of the
  // store, so that the store is called from one thread at a time and the
  // snapshots reach it in the order they were taken. Taken before `mutex`,
  // never after it, and never held while a client is called.
  std::mutex storeMutex;
  const std::shared_ptr<ISettingsStore> store;

  // The settings' lock, held only to read, copy or swap what it guards; no
  // code of a client or of the store runs under it.
  mutable std::mutex mutex;
  // Every member below is guarded by mutex.
  Settings settings;
  bool inBatch = false;
  // The value each key had before the batch first wrote it.
  std::map<std::string, SettingValue> batchOrigin;
  std::uint64_t revision = 0;
  // What the last reload() that returned found.
  std::vector<DroppedSetting> dropped;
  std::string damage;
};

}  // namespace detail

namespace {

using State = detail::SettingsServerState;

const Setting& findLocked(const State& st, const std::string& key) {
  const Settings::const_iterator it = st.settings.find(key);
  if (it == st.settings.end()) throw std::out_of_range("no setting " + key);
  return it->second;
}

const Setting& findLocked(const State& st, const std::string& key, SettingType type) {
  const Setting& s = findLocked(st, key);
  if (s.limits.type != type)
    throw std::invalid_argument(key + " is " + settingTypeWithArticle(s.limits.type) +
                                " setting, not " + settingTypeWithArticle(type) + " one");
  return s;
}

void validate(const std::string& key, const Setting& s, const SettingValue& value) {
  const std::string refusal = s.limits.refusal(value);
  if (!refusal.empty()) throw std::invalid_argument(key + ": " + value.describe() + " is " + refusal);
}

// Stores `value` in `key` (already checked). Returns whether the caller must
// notify, after releasing the lock: true when the value changed outside a
// batch, and then the revision has grown. Inside a batch it records the key's
// value from before the batch and returns false.
bool assignLocked(State& st, const std::string& key, const SettingValue& value) {
  Setting& s = st.settings.find(key)->second;
  if (s.value == value) return false;
  // Every copy that may throw comes before the first change: the new value,
  // then the batch's record of the value before it, inserted whole (an entry
  // built first and assigned after would stay behind, with a default value,
  // when the copy throws). A record equal to the current value is no change
  // to commit, discard, save and reload, so one left by a later throw is
  // harmless; nothing below it throws.
  SettingValue next(value);
  if (st.inBatch && st.batchOrigin.count(key) == 0)
    st.batchOrigin.insert(std::make_pair(key, s.value));
  s.value.swap(next);
  if (st.inBatch) return false;
  ++st.revision;
  return true;
}

// Grows the revision when `keys` is not empty; the caller notifies after
// releasing the lock.
bool changedLocked(State& st, const Keys& keys) {
  if (keys.empty()) return false;
  ++st.revision;
  return true;
}

// The shared path of every typed setter: checks `value` against setting
// `key`, stores it, and says whether the caller must notify.
bool write(State& st, const std::string& key, const SettingValue& value) {
  const Locked lock(st.mutex);
  const Setting& s = findLocked(st, key, value.type());
  if (s.readOnly) throw std::invalid_argument("read-only setting: " + key);
  validate(key, s, value);
  return assignLocked(st, key, value);
}

// The committed value of `key`: from before the batch, if the batch wrote it.
const SettingValue& committedLocked(const State& st, const std::string& key, const Setting& s) {
  const std::map<std::string, SettingValue>::const_iterator before = st.batchOrigin.find(key);
  return before != st.batchOrigin.end() ? before->second : s.value;
}

// Defines `key` as `limits`, starting at `defaultValue`.
void defineLocked(State& st, const std::string& key, SettingLimits limits,
                  SettingValue defaultValue) {
  if (key.empty()) throw std::invalid_argument("a setting needs a non-empty key");
  const std::string inconsistency = limits.inconsistency();
  if (!inconsistency.empty()) throw std::invalid_argument(key + ": " + inconsistency);
  if (st.settings.count(key) != 0) throw std::invalid_argument("setting already defined: " + key);
  Setting s;
  s.limits = std::move(limits);
  s.value = defaultValue;
  s.defaultValue = std::move(defaultValue);
  validate(key, s, s.defaultValue);
  // Inserted whole: whatever throws on the way leaves the key undefined.
  st.settings.insert(std::make_pair(key, std::move(s)));
}

// Why `limits` refuse `value`, as a DropReason; `value` is refused.
DropReason reasonFor(const SettingLimits& limits, const SettingValue& value) {
  if (value.type() != limits.type) return DropReason::OtherType;
  switch (limits.type) {
    case SettingType::Integer:
    case SettingType::Real: return DropReason::OutOfRange;
    case SettingType::Text: return DropReason::TooLong;
    case SettingType::Choice: return DropReason::NotAChoice;
    case SettingType::Boolean: break;
  }
  return DropReason::OtherType;
}

// What reload() gives the settings, found under the lock before anything
// changes: the values to swap in, the keys whose committed value changes, and
// the stored settings left out.
struct ReloadPlan {
  std::vector<std::pair<std::string, SettingValue>> toWrite;
  Keys changed;
  std::vector<DroppedSetting> dropped;
};

DroppedSetting droppedSetting(const std::string& key, DropReason reason, std::string detail) {
  DroppedSetting d;
  d.key = key;
  d.reason = reason;
  d.detail = std::move(detail);
  return d;
}

// The plan of a reload of `stored`, which allocates everything it needs and
// changes nothing.
ReloadPlan planReloadLocked(const State& st, const StoredSettings& stored) {
  ReloadPlan plan;
  for (Settings::const_iterator it = st.settings.begin(); it != st.settings.end(); ++it) {
    const Setting& s = it->second;
    const SettingValue& committed = committedLocked(st, it->first, s);
    const SettingValue* next = &committed;
    SettingValue restored;
    if (s.stored()) {
      next = &s.defaultValue;
      const StoredSettings::const_iterator found = stored.find(it->first);
      if (found != stored.end()) {
        restored = fromStored(found->second);
        const std::string refusal = s.limits.refusal(restored);
        if (refusal.empty())
          next = &restored;
        else
          plan.dropped.push_back(droppedSetting(it->first, reasonFor(s.limits, restored),
                                                restored.describe() + ": " + refusal));
      }
    }
    // A key the batch wrote is rewritten even when `next` is its committed
    // value, so that the batch's write is dropped.
    if (s.value != *next) plan.toWrite.push_back(std::make_pair(it->first, *next));
    if (committed != *next) plan.changed.push_back(it->first);
  }
  for (StoredSettings::const_iterator it = stored.begin(); it != stored.end(); ++it) {
    const Settings::const_iterator setting = st.settings.find(it->first);
    if (setting == st.settings.end())
      plan.dropped.push_back(droppedSetting(it->first, DropReason::UnknownKey,
                                            fromStored(it->second).describe() +
                                                ": the catalogue has no such setting"));
    else if (!setting->second.stored())
      plan.dropped.push_back(droppedSetting(
          it->first, DropReason::NotStored,
          fromStored(it->second).describe() + ": the setting is " +
              (setting->second.readOnly ? "read-only" : "not persistent")));
  }
  std::sort(plan.dropped.begin(), plan.dropped.end(),
            [](const DroppedSetting& a, const DroppedSetting& b) { return a.key < b.key; });
  return plan;
}

}  // namespace

const char* dropReasonName(DropReason reason) noexcept {
  switch (reason) {
    case DropReason::UnknownKey: return "unknown key";
    case DropReason::OtherType: return "other type";
    case DropReason::OutOfRange: return "out of range";
    case DropReason::TooLong: return "too long";
    case DropReason::NotAChoice: return "not a choice";
    case DropReason::NotStored: return "not stored";
  }
  return "unknown";
}

// --- Definitions

SettingsServer::Definition::Definition(SettingsServer& server, std::string key)
    : server_(&server), key_(std::move(key)) {}

SettingsServer::Definition::Definition(const Definition& other) = default;

// Copy, then swap: a failed copy leaves this definition as it was, and a
// definition assigned to itself copies its own key and swaps it in.
// NOLINTNEXTLINE(bugprone-unhandled-self-assignment,cert-oop54-cpp)
SettingsServer::Definition& SettingsServer::Definition::operator=(const Definition& other) {
  std::string key = other.key_;  // first: a failed copy leaves this definition as it was
  server_ = other.server_;
  key_.swap(key);
  return *this;
}

SettingsServer::Definition::~Definition() = default;

SettingsServer::Definition& SettingsServer::Definition::description(const std::string& text) {
  std::string copy = text;  // outside the lock
  const Locked lock(server_->state_->mutex);
  server_->state_->settings.at(key_).description.swap(copy);
  return *this;
}

SettingsServer::Definition& SettingsServer::Definition::unit(const std::string& text) {
  std::string copy = text;
  const Locked lock(server_->state_->mutex);
  server_->state_->settings.at(key_).unit.swap(copy);
  return *this;
}

SettingsServer::Definition& SettingsServer::Definition::readOnly() {
  const Locked lock(server_->state_->mutex);
  server_->state_->settings.at(key_).readOnly = true;
  return *this;
}

SettingsServer::Definition& SettingsServer::Definition::persistent() {
  const Locked lock(server_->state_->mutex);
  server_->state_->settings.at(key_).persistent = true;
  return *this;
}

namespace {

std::shared_ptr<ISettingsStore> checkedStore(std::shared_ptr<ISettingsStore> store) {
  if (!store) throw std::invalid_argument("SettingsServer: no store (an empty handle)");
  return store;
}

}  // namespace

SettingsServer::SettingsServer(std::shared_ptr<ISettingsStore> store)
    : state_(new State(checkedStore(std::move(store)))) {}

SettingsServer::~SettingsServer() = default;

SettingsServer::Definition SettingsServer::defineBool(const std::string& key, bool defaultValue) {
  Definition d(*this, key);  // first: a failed copy of the key defines nothing
  const Locked lock(state_->mutex);
  defineLocked(*state_, key, SettingLimits::ofBool(), SettingValue::ofBool(defaultValue));
  return d;
}

SettingsServer::Definition SettingsServer::defineInt(const std::string& key,
                                                     std::int64_t defaultValue,
                                                     std::int64_t minimum, std::int64_t maximum) {
  Definition d(*this, key);
  const Locked lock(state_->mutex);
  defineLocked(*state_, key, SettingLimits::ofInt(minimum, maximum),
               SettingValue::ofInt(defaultValue));
  return d;
}

SettingsServer::Definition SettingsServer::defineReal(const std::string& key, double defaultValue,
                                                      double minimum, double maximum) {
  Definition d(*this, key);
  const Locked lock(state_->mutex);
  defineLocked(*state_, key, SettingLimits::ofReal(minimum, maximum),
               SettingValue::ofReal(defaultValue));
  return d;
}

// The key, then the default: the order of every define…() call, fixed by the
// catalogue's interface (the test kit's fake takes the same).
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
SettingsServer::Definition SettingsServer::defineText(const std::string& key,
                                                      const std::string& defaultValue,
                                                      std::size_t maxLength) {
  Definition d(*this, key);
  SettingValue value = SettingValue::ofText(defaultValue);  // the copy, outside the lock
  const Locked lock(state_->mutex);
  defineLocked(*state_, key, SettingLimits::ofText(maxLength), std::move(value));
  return d;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): as defineText()
SettingsServer::Definition SettingsServer::defineChoice(const std::string& key,
                                                        const std::string& defaultValue,
                                                        const std::vector<std::string>& choices) {
  Definition d(*this, key);
  SettingValue value = SettingValue::ofChoice(defaultValue);
  SettingLimits limits = SettingLimits::ofChoice(choices);
  const Locked lock(state_->mutex);
  defineLocked(*state_, key, std::move(limits), std::move(value));
  return d;
}

// --- What the last reload found

std::vector<DroppedSetting> SettingsServer::droppedAtLastReload() const {
  const Locked lock(state_->mutex);
  return state_->dropped;
}

std::string SettingsServer::storeDamageAtLastReload() const {
  const Locked lock(state_->mutex);
  return state_->damage;
}

void SettingsServer::notifyChanged(const std::vector<std::string>& changedKeys) {
  notifyObservers([&changedKeys](std::shared_ptr<IConfigClient> client) {
    if (client) client->configurationChanged(changedKeys);
  });
}

// --- Catalogue

bool SettingsServer::hasSetting(const std::string& key) const {
  const Locked lock(state_->mutex);
  return state_->settings.count(key) != 0;
}

std::vector<std::string> SettingsServer::listSettings() const {
  return listSettingsUnder(std::string());
}

std::vector<std::string> SettingsServer::listSettingsUnder(const std::string& prefix) const {
  const Locked lock(state_->mutex);
  std::vector<std::string> keys;
  for (Settings::const_iterator it = state_->settings.lower_bound(prefix);
       it != state_->settings.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    keys.push_back(it->first);
  return keys;
}

SettingType SettingsServer::getSettingType(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key).limits.type;
}

std::string SettingsServer::getDescription(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key).description;
}

std::string SettingsServer::getUnit(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key).unit;
}

bool SettingsServer::isReadOnly(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key).readOnly;
}

bool SettingsServer::isPersistent(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key).persistent;
}

// --- Typed values. Each setter builds the notification's key list before the
// write: once the value has changed, only the notification itself may throw.

bool SettingsServer::getBool(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Boolean).value.boolean();
}

void SettingsServer::setBool(const std::string& key, bool value) {
  const Keys changed(1, key);
  if (write(*state_, key, SettingValue::ofBool(value))) notifyChanged(changed);
}

bool SettingsServer::getDefaultBool(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Boolean).defaultValue.boolean();
}

std::int64_t SettingsServer::getInt(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Integer).value.integer();
}

void SettingsServer::setInt(const std::string& key, std::int64_t value) {
  const Keys changed(1, key);
  if (write(*state_, key, SettingValue::ofInt(value))) notifyChanged(changed);
}

std::int64_t SettingsServer::getDefaultInt(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Integer).defaultValue.integer();
}

std::int64_t SettingsServer::getIntMinimum(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Integer).limits.intMinimum;
}

std::int64_t SettingsServer::getIntMaximum(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Integer).limits.intMaximum;
}

double SettingsServer::getReal(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Real).value.real();
}

void SettingsServer::setReal(const std::string& key, double value) {
  const Keys changed(1, key);
  if (write(*state_, key, SettingValue::ofReal(value))) notifyChanged(changed);
}

double SettingsServer::getDefaultReal(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Real).defaultValue.real();
}

double SettingsServer::getRealMinimum(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Real).limits.realMinimum;
}

double SettingsServer::getRealMaximum(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Real).limits.realMaximum;
}

std::string SettingsServer::getText(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Text).value.text();
}

void SettingsServer::setText(const std::string& key, const std::string& value) {
  const Keys changed(1, key);
  if (write(*state_, key, SettingValue::ofText(value))) notifyChanged(changed);
}

std::string SettingsServer::getDefaultText(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Text).defaultValue.text();
}

std::size_t SettingsServer::getTextMaxLength(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Text).limits.maxLength;
}

std::string SettingsServer::getChoice(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Choice).value.text();
}

void SettingsServer::setChoice(const std::string& key, const std::string& value) {
  const Keys changed(1, key);
  if (write(*state_, key, SettingValue::ofChoice(value))) notifyChanged(changed);
}

std::string SettingsServer::getDefaultChoice(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Choice).defaultValue.text();
}

std::vector<std::string> SettingsServer::getChoices(const std::string& key) const {
  const Locked lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Choice).limits.choices;
}

// --- Defaults

void SettingsServer::resetToDefault(const std::string& key) {
  const Keys changed(1, key);  // before the change, as in the setters
  {
    const Locked lock(state_->mutex);
    const Setting& s = findLocked(*state_, key);
    if (s.readOnly) throw std::invalid_argument("read-only setting: " + key);
    if (!assignLocked(*state_, key, s.defaultValue)) return;
  }
  notifyChanged(changed);
}

void SettingsServer::resetAllToDefaults() {
  Keys changed;
  {
    const Locked lock(state_->mutex);
    State& st = *state_;
    // Every copy that may throw is made before the first setting changes. A
    // batch's record of a key's value from before it is made here too: until
    // the value changes it equals the current one, which commit, discard,
    // save and reload all treat as no record, so a record left by a copy
    // that throws changes nothing.
    std::vector<SettingValue> defaults;
    for (Settings::const_iterator it = st.settings.begin(); it != st.settings.end(); ++it) {
      const Setting& s = it->second;
      if (s.readOnly || s.value == s.defaultValue) continue;
      changed.push_back(it->first);
      defaults.push_back(s.defaultValue);
      if (st.inBatch) st.batchOrigin.insert(std::make_pair(it->first, s.value));
    }
    // Nothing below allocates or throws: the values are swapped into place.
    for (std::size_t i = 0; i < changed.size(); ++i)
      st.settings.find(changed[i])->second.value.swap(defaults[i]);
    if (st.inBatch || !changedLocked(st, changed)) return;
  }
  notifyChanged(changed);
}

// --- Batches

void SettingsServer::beginChanges() {
  const Locked lock(state_->mutex);
  if (state_->inBatch) throw std::logic_error("beginChanges() inside a batch: batches do not nest");
  state_->inBatch = true;
}

void SettingsServer::commitChanges() {
  Keys changed;
  {
    const Locked lock(state_->mutex);
    State& st = *state_;
    if (!st.inBatch) throw std::logic_error("commitChanges() outside a batch");
    changed.reserve(st.batchOrigin.size());
    for (std::map<std::string, SettingValue>::const_iterator it = st.batchOrigin.begin();
         it != st.batchOrigin.end(); ++it)
      if (st.settings.find(it->first)->second.value != it->second) changed.push_back(it->first);
    st.inBatch = false;
    st.batchOrigin.clear();
    if (!changedLocked(st, changed)) return;
  }
  notifyChanged(changed);
}

void SettingsServer::discardChanges() {
  const Locked lock(state_->mutex);
  State& st = *state_;
  if (!st.inBatch) throw std::logic_error("discardChanges() outside a batch");
  for (std::map<std::string, SettingValue>::iterator it = st.batchOrigin.begin();
       it != st.batchOrigin.end(); ++it)
    st.settings.find(it->first)->second.value.swap(it->second);
  st.inBatch = false;
  st.batchOrigin.clear();
}

// --- Persistence

void SettingsServer::save() {
  State& st = *state_;
  const Locked storeLock(st.storeMutex);
  StoredSettings snapshot;
  {
    const Locked lock(st.mutex);
    for (Settings::const_iterator it = st.settings.begin(); it != st.settings.end(); ++it)
      if (it->second.stored())
        snapshot.emplace_hint(snapshot.end(), it->first,
                              toStored(committedLocked(st, it->first, it->second)));
  }
  // The store's code, under the store lock only.
  st.store->save(snapshot);
}

void SettingsServer::reload() {
  State& st = *state_;
  Keys changed;
  {
    const Locked storeLock(st.storeMutex);
    StoredSettings stored;
    std::string damage;
    try {
      stored = st.store->load();
    } catch (const SettingsStoreDamaged& e) {
      // Read as an empty store: never a value of a damaged one. The next
      // save() replaces it.
      damage = e.what();
    }
    const Locked lock(st.mutex);
    ReloadPlan plan = planReloadLocked(st, stored);
    // Nothing below allocates or throws: the values and findings are swapped
    // into place.
    for (std::size_t i = 0; i < plan.toWrite.size(); ++i)
      st.settings.find(plan.toWrite[i].first)->second.value.swap(plan.toWrite[i].second);
    st.inBatch = false;
    st.batchOrigin.clear();
    st.dropped.swap(plan.dropped);
    st.damage.swap(damage);
    if (!changedLocked(st, plan.changed)) return;
    changed.swap(plan.changed);
  }
  // Both locks are free: a client may save or reload from this notification.
  notifyChanged(changed);
}

std::uint64_t SettingsServer::getRevision() const {
  const Locked lock(state_->mutex);
  return state_->revision;
}

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
