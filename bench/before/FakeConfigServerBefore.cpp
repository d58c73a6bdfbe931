// A frozen copy of the test kit's FakeConfigServer as it was before it became
// the settings engine over a memory store, kept only as the benchmarks'
// reference "before": the same code, renamed into bench::before so that it
// links beside the library's. Never used outside bench/.
//
#include "before/FakeConfigServerBefore.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "before/SettingValueBefore.h"

namespace bench {
namespace before {

using quenz::soltra::tavi::IConfigClient;
using quenz::soltra::tavi::SettingType;

using Keys = std::vector<std::string>;

namespace detail {

struct FakeSetting {
  SettingLimits limits;  // its type is the setting's
  SettingValue value, defaultValue;
  std::string description, unit;
  bool readOnly = false, persistent = false;
};

struct FakeConfigServerBeforeState {
  mutable std::mutex mutex;
  // Every member below is guarded by mutex.
  std::map<std::string, FakeSetting> settings;
  std::map<std::string, SettingValue> store;
  bool inBatch = false;
  // The value each key had before the batch first wrote it.
  std::map<std::string, SettingValue> batchOrigin;
  std::uint64_t revision = 0;
  bool failNextSave = false;
  std::size_t saveCount = 0;
};

}  // namespace detail

namespace {

using State = detail::FakeConfigServerBeforeState;
using Setting = detail::FakeSetting;

const Setting& findLocked(const State& st, const std::string& key) {
  const std::map<std::string, Setting>::const_iterator it = st.settings.find(key);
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
  std::lock_guard<std::mutex> lock(st.mutex);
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

}  // namespace

FakeConfigServerBefore::Definition::Definition(FakeConfigServerBefore& server, std::string key)
    : server_(&server), key_(std::move(key)) {}

FakeConfigServerBefore::Definition& FakeConfigServerBefore::Definition::description(const std::string& text) {
  std::lock_guard<std::mutex> lock(server_->state_->mutex);
  server_->state_->settings.at(key_).description = text;
  return *this;
}

FakeConfigServerBefore::Definition& FakeConfigServerBefore::Definition::unit(const std::string& text) {
  std::lock_guard<std::mutex> lock(server_->state_->mutex);
  server_->state_->settings.at(key_).unit = text;
  return *this;
}

FakeConfigServerBefore::Definition& FakeConfigServerBefore::Definition::readOnly() {
  std::lock_guard<std::mutex> lock(server_->state_->mutex);
  server_->state_->settings.at(key_).readOnly = true;
  return *this;
}

FakeConfigServerBefore::Definition& FakeConfigServerBefore::Definition::persistent() {
  std::lock_guard<std::mutex> lock(server_->state_->mutex);
  server_->state_->settings.at(key_).persistent = true;
  return *this;
}

FakeConfigServerBefore::FakeConfigServerBefore() : state_(new State) {}

FakeConfigServerBefore::~FakeConfigServerBefore() = default;

FakeConfigServerBefore::Definition FakeConfigServerBefore::definition(const std::string& key) {
  return Definition(*this, key);
}

// --- Definitions

namespace {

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

}  // namespace

FakeConfigServerBefore::Definition FakeConfigServerBefore::defineBool(const std::string& key,
                                                          bool defaultValue) {
  Definition d = definition(key);
  std::lock_guard<std::mutex> lock(state_->mutex);
  defineLocked(*state_, key, SettingLimits::ofBool(), SettingValue::ofBool(defaultValue));
  return d;
}

FakeConfigServerBefore::Definition FakeConfigServerBefore::defineInt(const std::string& key,
                                                         std::int64_t defaultValue,
                                                         std::int64_t minimum,
                                                         std::int64_t maximum) {
  Definition d = definition(key);
  std::lock_guard<std::mutex> lock(state_->mutex);
  defineLocked(*state_, key, SettingLimits::ofInt(minimum, maximum),
               SettingValue::ofInt(defaultValue));
  return d;
}

FakeConfigServerBefore::Definition FakeConfigServerBefore::defineReal(const std::string& key,
                                                          double defaultValue, double minimum,
                                                          double maximum) {
  Definition d = definition(key);
  std::lock_guard<std::mutex> lock(state_->mutex);
  defineLocked(*state_, key, SettingLimits::ofReal(minimum, maximum),
               SettingValue::ofReal(defaultValue));
  return d;
}

FakeConfigServerBefore::Definition FakeConfigServerBefore::defineText(const std::string& key,
                                                          const std::string& defaultValue,
                                                          std::size_t maxLength) {
  Definition d = definition(key);
  std::lock_guard<std::mutex> lock(state_->mutex);
  defineLocked(*state_, key, SettingLimits::ofText(maxLength), SettingValue::ofText(defaultValue));
  return d;
}

FakeConfigServerBefore::Definition FakeConfigServerBefore::defineChoice(
    const std::string& key, const std::string& defaultValue,
    const std::vector<std::string>& choices) {
  Definition d = definition(key);
  std::lock_guard<std::mutex> lock(state_->mutex);
  defineLocked(*state_, key, SettingLimits::ofChoice(choices),
               SettingValue::ofChoice(defaultValue));
  return d;
}

// --- Test controls

void FakeConfigServerBefore::failNextSave() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->failNextSave = true;
}

std::size_t FakeConfigServerBefore::saveCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->saveCount;
}

std::size_t FakeConfigServerBefore::clientCount() {
  std::size_t count = 0;
  notifyObservers([&count](std::shared_ptr<IConfigClient>) { ++count; });
  return count;
}

void FakeConfigServerBefore::notifyChanged(const std::vector<std::string>& changedKeys) {
  notifyObservers([&changedKeys](std::shared_ptr<IConfigClient> client) {
    if (client) client->configurationChanged(changedKeys);
  });
}

// --- Catalogue

bool FakeConfigServerBefore::hasSetting(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->settings.count(key) != 0;
}

std::vector<std::string> FakeConfigServerBefore::listSettings() const {
  return listSettingsUnder(std::string());
}

std::vector<std::string> FakeConfigServerBefore::listSettingsUnder(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::string> keys;
  for (std::map<std::string, Setting>::const_iterator it = state_->settings.lower_bound(prefix);
       it != state_->settings.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    keys.push_back(it->first);
  return keys;
}

SettingType FakeConfigServerBefore::getSettingType(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key).limits.type;
}

std::string FakeConfigServerBefore::getDescription(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key).description;
}

std::string FakeConfigServerBefore::getUnit(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key).unit;
}

bool FakeConfigServerBefore::isReadOnly(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key).readOnly;
}

bool FakeConfigServerBefore::isPersistent(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key).persistent;
}

// --- Typed values. Each setter builds the notification's key list before the
// write: once the value has changed, only the notification itself may throw.

bool FakeConfigServerBefore::getBool(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Boolean).value.boolean();
}

void FakeConfigServerBefore::setBool(const std::string& key, bool value) {
  const Keys changed(1, key);
  if (write(*state_, key, SettingValue::ofBool(value))) notifyChanged(changed);
}

bool FakeConfigServerBefore::getDefaultBool(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Boolean).defaultValue.boolean();
}

std::int64_t FakeConfigServerBefore::getInt(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Integer).value.integer();
}

void FakeConfigServerBefore::setInt(const std::string& key, std::int64_t value) {
  const Keys changed(1, key);
  if (write(*state_, key, SettingValue::ofInt(value))) notifyChanged(changed);
}

std::int64_t FakeConfigServerBefore::getDefaultInt(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Integer).defaultValue.integer();
}

std::int64_t FakeConfigServerBefore::getIntMinimum(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Integer).limits.intMinimum;
}

std::int64_t FakeConfigServerBefore::getIntMaximum(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Integer).limits.intMaximum;
}

double FakeConfigServerBefore::getReal(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Real).value.real();
}

void FakeConfigServerBefore::setReal(const std::string& key, double value) {
  const Keys changed(1, key);
  if (write(*state_, key, SettingValue::ofReal(value))) notifyChanged(changed);
}

double FakeConfigServerBefore::getDefaultReal(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Real).defaultValue.real();
}

double FakeConfigServerBefore::getRealMinimum(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Real).limits.realMinimum;
}

double FakeConfigServerBefore::getRealMaximum(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Real).limits.realMaximum;
}

std::string FakeConfigServerBefore::getText(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Text).value.text();
}

void FakeConfigServerBefore::setText(const std::string& key, const std::string& value) {
  const Keys changed(1, key);
  if (write(*state_, key, SettingValue::ofText(value))) notifyChanged(changed);
}

std::string FakeConfigServerBefore::getDefaultText(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Text).defaultValue.text();
}

std::size_t FakeConfigServerBefore::getTextMaxLength(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Text).limits.maxLength;
}

std::string FakeConfigServerBefore::getChoice(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Choice).value.text();
}

void FakeConfigServerBefore::setChoice(const std::string& key, const std::string& value) {
  const Keys changed(1, key);
  if (write(*state_, key, SettingValue::ofChoice(value))) notifyChanged(changed);
}

std::string FakeConfigServerBefore::getDefaultChoice(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Choice).defaultValue.text();
}

std::vector<std::string> FakeConfigServerBefore::getChoices(const std::string& key) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return findLocked(*state_, key, SettingType::Choice).limits.choices;
}

// --- Defaults

void FakeConfigServerBefore::resetToDefault(const std::string& key) {
  const Keys changed(1, key);  // before the change, as in the setters
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    const Setting& s = findLocked(*state_, key);
    if (s.readOnly) throw std::invalid_argument("read-only setting: " + key);
    if (!assignLocked(*state_, key, s.defaultValue)) return;
  }
  notifyChanged(changed);
}

void FakeConfigServerBefore::resetAllToDefaults() {
  Keys changed;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State& st = *state_;
    // Every copy that may throw is made before the first setting changes. A
    // batch's record of a key's value from before it is made here too: until
    // the value changes it equals the current one, which commit, discard,
    // save and reload all treat as no record, so a record left by a copy
    // that throws changes nothing.
    std::vector<SettingValue> defaults;
    for (std::map<std::string, Setting>::const_iterator it = st.settings.begin();
         it != st.settings.end(); ++it) {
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

void FakeConfigServerBefore::beginChanges() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->inBatch) throw std::logic_error("beginChanges() inside a batch: batches do not nest");
  state_->inBatch = true;
}

void FakeConfigServerBefore::commitChanges() {
  Keys changed;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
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

void FakeConfigServerBefore::discardChanges() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  State& st = *state_;
  if (!st.inBatch) throw std::logic_error("discardChanges() outside a batch");
  for (std::map<std::string, SettingValue>::iterator it = st.batchOrigin.begin();
       it != st.batchOrigin.end(); ++it)
    st.settings.find(it->first)->second.value.swap(it->second);
  st.inBatch = false;
  st.batchOrigin.clear();
}

// --- Persistence

void FakeConfigServerBefore::save() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  State& st = *state_;
  if (st.failNextSave) {
    st.failNextSave = false;
    throw std::runtime_error("the store cannot be written (FakeConfigServerBefore::failNextSave)");
  }
  std::map<std::string, SettingValue> store;
  for (std::map<std::string, Setting>::const_iterator it = st.settings.begin();
       it != st.settings.end(); ++it) {
    const Setting& s = it->second;
    if (s.readOnly || !s.persistent) continue;
    store[it->first] = committedLocked(st, it->first, s);
  }
  st.store.swap(store);
  ++st.saveCount;
}

void FakeConfigServerBefore::reload() {
  Keys changed;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    State& st = *state_;
    // The values after the reload, all built before the first one changes.
    std::vector<std::pair<std::string, SettingValue> > toWrite;
    for (std::map<std::string, Setting>::const_iterator it = st.settings.begin();
         it != st.settings.end(); ++it) {
      const Setting& s = it->second;
      const SettingValue& committed = committedLocked(st, it->first, s);
      const SettingValue* next = &committed;
      if (!s.readOnly && s.persistent) {
        std::map<std::string, SettingValue>::const_iterator stored = st.store.find(it->first);
        next = stored != st.store.end() ? &stored->second : &s.defaultValue;
      }
      // A key the batch wrote is rewritten even when `next` is its committed
      // value, so that the batch's write is dropped.
      if (s.value != *next) toWrite.push_back(std::make_pair(it->first, *next));
      if (committed != *next) changed.push_back(it->first);
    }
    for (std::size_t i = 0; i < toWrite.size(); ++i)
      st.settings.find(toWrite[i].first)->second.value.swap(toWrite[i].second);
    st.inBatch = false;
    st.batchOrigin.clear();
    if (!changedLocked(st, changed)) return;
  }
  notifyChanged(changed);
}

std::uint64_t FakeConfigServerBefore::getRevision() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->revision;
}

}  // namespace before
}  // namespace bench
