#include "connector/testkit/FakeConfigServer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

namespace {

const char* typeName(SettingType type) {
  switch (type) {
    case SettingType::Boolean: return "Boolean";
    case SettingType::Integer: return "integer";
    case SettingType::Real: return "real";
    case SettingType::Text: return "text";
    case SettingType::Choice: return "choice";
  }
  return "unknown";
}

}  // namespace

FakeConfigServer::Setting::Setting()
    : type(SettingType::Boolean),
      intMinimum(0),
      intMaximum(0),
      realMinimum(0.0),
      realMaximum(0.0),
      maxLength(0),
      readOnly(false),
      persistent(false) {}

FakeConfigServer::Definition::Definition(FakeConfigServer& server, std::string key)
    : server_(&server), key_(std::move(key)) {}

FakeConfigServer::Definition& FakeConfigServer::Definition::description(const std::string& text) {
  std::lock_guard<std::mutex> lock(server_->mutex_);
  server_->settings_.at(key_).description = text;
  return *this;
}

FakeConfigServer::Definition& FakeConfigServer::Definition::unit(const std::string& text) {
  std::lock_guard<std::mutex> lock(server_->mutex_);
  server_->settings_.at(key_).unit = text;
  return *this;
}

FakeConfigServer::Definition& FakeConfigServer::Definition::readOnly() {
  std::lock_guard<std::mutex> lock(server_->mutex_);
  server_->settings_.at(key_).readOnly = true;
  return *this;
}

FakeConfigServer::Definition& FakeConfigServer::Definition::persistent() {
  std::lock_guard<std::mutex> lock(server_->mutex_);
  server_->settings_.at(key_).persistent = true;
  return *this;
}

FakeConfigServer::FakeConfigServer()
    : inBatch_(false), revision_(0), failNextSave_(false), saveCount_(0) {}

FakeConfigServer::~FakeConfigServer() = default;

// --- Definitions

FakeConfigServer::Definition FakeConfigServer::defineLocked(const std::string& key,
                                                            Setting setting) {
  if (key.empty()) throw std::invalid_argument("a setting needs a non-empty key");
  if (settings_.count(key) != 0) throw std::invalid_argument("setting already defined: " + key);
  validateLocked(key, setting, setting.defaultValue);
  setting.value = setting.defaultValue;
  // Built before the insertion, and inserted whole: whatever throws on the
  // way leaves the key undefined.
  Definition definition(*this, key);
  settings_.insert(std::make_pair(key, std::move(setting)));
  return definition;
}

FakeConfigServer::Definition FakeConfigServer::defineBool(const std::string& key,
                                                          bool defaultValue) {
  Setting s;
  s.type = SettingType::Boolean;
  s.defaultValue.boolean = defaultValue;
  std::lock_guard<std::mutex> lock(mutex_);
  return defineLocked(key, std::move(s));
}

FakeConfigServer::Definition FakeConfigServer::defineInt(const std::string& key,
                                                         std::int64_t defaultValue,
                                                         std::int64_t minimum,
                                                         std::int64_t maximum) {
  if (minimum > maximum) throw std::invalid_argument("minimum above maximum: " + key);
  Setting s;
  s.type = SettingType::Integer;
  s.defaultValue.integer = defaultValue;
  s.intMinimum = minimum;
  s.intMaximum = maximum;
  std::lock_guard<std::mutex> lock(mutex_);
  return defineLocked(key, std::move(s));
}

FakeConfigServer::Definition FakeConfigServer::defineReal(const std::string& key,
                                                          double defaultValue, double minimum,
                                                          double maximum) {
  if (!(minimum <= maximum)) throw std::invalid_argument("minimum above maximum, or NaN: " + key);
  Setting s;
  s.type = SettingType::Real;
  s.defaultValue.real = defaultValue;
  s.realMinimum = minimum;
  s.realMaximum = maximum;
  std::lock_guard<std::mutex> lock(mutex_);
  return defineLocked(key, std::move(s));
}

FakeConfigServer::Definition FakeConfigServer::defineText(const std::string& key,
                                                          const std::string& defaultValue,
                                                          std::size_t maxLength) {
  Setting s;
  s.type = SettingType::Text;
  s.defaultValue.text = defaultValue;
  s.maxLength = maxLength;
  std::lock_guard<std::mutex> lock(mutex_);
  return defineLocked(key, std::move(s));
}

FakeConfigServer::Definition FakeConfigServer::defineChoice(
    const std::string& key, const std::string& defaultValue,
    const std::vector<std::string>& choices) {
  Setting s;
  s.type = SettingType::Choice;
  s.defaultValue.text = defaultValue;
  s.choices = choices;
  std::lock_guard<std::mutex> lock(mutex_);
  return defineLocked(key, std::move(s));
}

// --- Test controls

void FakeConfigServer::failNextSave() {
  std::lock_guard<std::mutex> lock(mutex_);
  failNextSave_ = true;
}

std::size_t FakeConfigServer::saveCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return saveCount_;
}

std::size_t FakeConfigServer::clientCount() {
  std::size_t count = 0;
  notifyObservers([&count](std::shared_ptr<IConfigClient>) { ++count; });
  return count;
}

// --- Lookup and checks

const FakeConfigServer::Setting& FakeConfigServer::findLocked(const std::string& key) const {
  std::map<std::string, Setting>::const_iterator it = settings_.find(key);
  if (it == settings_.end()) throw std::out_of_range("no setting " + key);
  return it->second;
}

const FakeConfigServer::Setting& FakeConfigServer::findLocked(const std::string& key,
                                                              SettingType type) const {
  const Setting& s = findLocked(key);
  if (s.type != type)
    throw std::invalid_argument(key + " is a " + typeName(s.type) + " setting, not a " +
                                typeName(type) + " one");
  return s;
}

void FakeConfigServer::validateLocked(const std::string& key, const Setting& s,
                                      const Value& v) const {
  switch (s.type) {
    case SettingType::Boolean:
      return;
    case SettingType::Integer:
      if (v.integer < s.intMinimum || v.integer > s.intMaximum)
        throw std::invalid_argument("value out of range for " + key);
      return;
    case SettingType::Real:
      // Written so that NaN, which lies in no range, fails too.
      if (!(v.real >= s.realMinimum && v.real <= s.realMaximum))
        throw std::invalid_argument("value out of range for " + key);
      return;
    case SettingType::Text:
      if (v.text.size() > s.maxLength) throw std::invalid_argument("value too long for " + key);
      return;
    case SettingType::Choice:
      if (std::find(s.choices.begin(), s.choices.end(), v.text) == s.choices.end())
        throw std::invalid_argument("not a choice of " + key + ": " + v.text);
      return;
  }
}

bool FakeConfigServer::sameValue(SettingType type, const Value& a, const Value& b) {
  switch (type) {
    case SettingType::Boolean: return a.boolean == b.boolean;
    case SettingType::Integer: return a.integer == b.integer;
    case SettingType::Real: return a.real == b.real;
    case SettingType::Text:
    case SettingType::Choice: return a.text == b.text;
  }
  return false;
}

bool FakeConfigServer::assignLocked(const std::string& key, const Value& value) {
  Setting& s = settings_.at(key);
  if (sameValue(s.type, s.value, value)) return false;
  // Every copy that may throw comes before the first change: the new value,
  // then the batch's record of the value before it, inserted whole (an entry
  // built first and assigned after would stay behind, with a default value,
  // when the copy throws). A record equal to the current value is no change
  // to commit, discard, save and reload, so one left by a later throw is
  // harmless; nothing below it throws.
  Value next(value);
  if (inBatch_ && batchOrigin_.count(key) == 0)
    batchOrigin_.insert(std::make_pair(key, s.value));
  std::swap(s.value, next);
  if (inBatch_) return false;
  ++revision_;
  return true;
}

bool FakeConfigServer::changedLocked(const std::vector<std::string>& keys) {
  if (keys.empty()) return false;
  ++revision_;
  return true;
}

void FakeConfigServer::notifyChanged(const std::vector<std::string>& changedKeys) {
  notifyObservers([&changedKeys](std::shared_ptr<IConfigClient> client) {
    if (client) client->configurationChanged(changedKeys);
  });
}

void FakeConfigServer::write(const std::string& key, SettingType type, const Value& value) {
  // Built before the write: once the value has changed, only the
  // notification itself may still throw.
  const std::vector<std::string> changed(1, key);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Setting& s = findLocked(key, type);
    if (s.readOnly) throw std::invalid_argument("read-only setting: " + key);
    validateLocked(key, s, value);
    if (!assignLocked(key, value)) return;
  }
  notifyChanged(changed);
}

// --- Catalogue

bool FakeConfigServer::hasSetting(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_.count(key) != 0;
}

std::vector<std::string> FakeConfigServer::listSettings() const {
  return listSettingsUnder(std::string());
}

std::vector<std::string> FakeConfigServer::listSettingsUnder(const std::string& prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> keys;
  for (std::map<std::string, Setting>::const_iterator it = settings_.lower_bound(prefix);
       it != settings_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    keys.push_back(it->first);
  return keys;
}

SettingType FakeConfigServer::getSettingType(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key).type;
}

std::string FakeConfigServer::getDescription(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key).description;
}

std::string FakeConfigServer::getUnit(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key).unit;
}

bool FakeConfigServer::isReadOnly(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key).readOnly;
}

bool FakeConfigServer::isPersistent(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key).persistent;
}

// --- Typed values

bool FakeConfigServer::getBool(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Boolean).value.boolean;
}

void FakeConfigServer::setBool(const std::string& key, bool value) {
  Value v;
  v.boolean = value;
  write(key, SettingType::Boolean, v);
}

bool FakeConfigServer::getDefaultBool(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Boolean).defaultValue.boolean;
}

std::int64_t FakeConfigServer::getInt(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Integer).value.integer;
}

void FakeConfigServer::setInt(const std::string& key, std::int64_t value) {
  Value v;
  v.integer = value;
  write(key, SettingType::Integer, v);
}

std::int64_t FakeConfigServer::getDefaultInt(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Integer).defaultValue.integer;
}

std::int64_t FakeConfigServer::getIntMinimum(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Integer).intMinimum;
}

std::int64_t FakeConfigServer::getIntMaximum(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Integer).intMaximum;
}

double FakeConfigServer::getReal(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Real).value.real;
}

void FakeConfigServer::setReal(const std::string& key, double value) {
  Value v;
  v.real = value;
  write(key, SettingType::Real, v);
}

double FakeConfigServer::getDefaultReal(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Real).defaultValue.real;
}

double FakeConfigServer::getRealMinimum(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Real).realMinimum;
}

double FakeConfigServer::getRealMaximum(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Real).realMaximum;
}

std::string FakeConfigServer::getText(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Text).value.text;
}

void FakeConfigServer::setText(const std::string& key, const std::string& value) {
  Value v;
  v.text = value;
  write(key, SettingType::Text, v);
}

std::string FakeConfigServer::getDefaultText(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Text).defaultValue.text;
}

std::size_t FakeConfigServer::getTextMaxLength(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Text).maxLength;
}

std::string FakeConfigServer::getChoice(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Choice).value.text;
}

void FakeConfigServer::setChoice(const std::string& key, const std::string& value) {
  Value v;
  v.text = value;
  write(key, SettingType::Choice, v);
}

std::string FakeConfigServer::getDefaultChoice(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Choice).defaultValue.text;
}

std::vector<std::string> FakeConfigServer::getChoices(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return findLocked(key, SettingType::Choice).choices;
}

// --- Defaults

void FakeConfigServer::resetToDefault(const std::string& key) {
  const std::vector<std::string> changed(1, key);  // before the change, as in write()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Setting& s = findLocked(key);
    if (s.readOnly) throw std::invalid_argument("read-only setting: " + key);
    if (!assignLocked(key, s.defaultValue)) return;
  }
  notifyChanged(changed);
}

void FakeConfigServer::resetAllToDefaults() {
  std::vector<std::string> changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every copy that may throw is made before the first setting changes. A
    // batch's record of a key's value from before it is made here too: until
    // the value changes it equals the current one, which commit, discard,
    // save and reload all treat as no record, so a record left by a copy
    // that throws changes nothing.
    std::vector<Value> defaults;
    for (std::map<std::string, Setting>::const_iterator it = settings_.begin();
         it != settings_.end(); ++it) {
      const Setting& s = it->second;
      if (s.readOnly || sameValue(s.type, s.value, s.defaultValue)) continue;
      changed.push_back(it->first);
      defaults.push_back(s.defaultValue);
      if (inBatch_) batchOrigin_.insert(std::make_pair(it->first, s.value));
    }
    // Nothing below allocates or throws: the values are swapped into place.
    for (std::size_t i = 0; i < changed.size(); ++i)
      std::swap(settings_.find(changed[i])->second.value, defaults[i]);
    if (inBatch_ || !changedLocked(changed)) return;
  }
  notifyChanged(changed);
}

// --- Batches

void FakeConfigServer::beginChanges() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (inBatch_) throw std::logic_error("beginChanges() inside a batch: batches do not nest");
  inBatch_ = true;
}

void FakeConfigServer::commitChanges() {
  std::vector<std::string> changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!inBatch_) throw std::logic_error("commitChanges() outside a batch");
    changed.reserve(batchOrigin_.size());
    for (std::map<std::string, Value>::const_iterator it = batchOrigin_.begin();
         it != batchOrigin_.end(); ++it) {
      const Setting& s = settings_.at(it->first);
      if (!sameValue(s.type, s.value, it->second)) changed.push_back(it->first);
    }
    inBatch_ = false;
    batchOrigin_.clear();
    if (!changedLocked(changed)) return;
  }
  notifyChanged(changed);
}

void FakeConfigServer::discardChanges() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!inBatch_) throw std::logic_error("discardChanges() outside a batch");
  for (std::map<std::string, Value>::iterator it = batchOrigin_.begin(); it != batchOrigin_.end();
       ++it)
    std::swap(settings_.at(it->first).value, it->second);
  inBatch_ = false;
  batchOrigin_.clear();
}

// --- Persistence

void FakeConfigServer::save() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failNextSave_) {
    failNextSave_ = false;
    throw std::runtime_error("the store cannot be written (FakeConfigServer::failNextSave)");
  }
  std::map<std::string, Value> store;
  for (std::map<std::string, Setting>::const_iterator it = settings_.begin();
       it != settings_.end(); ++it) {
    const Setting& s = it->second;
    if (s.readOnly || !s.persistent) continue;
    std::map<std::string, Value>::const_iterator before = batchOrigin_.find(it->first);
    store[it->first] = before != batchOrigin_.end() ? before->second : s.value;
  }
  store_.swap(store);
  ++saveCount_;
}

void FakeConfigServer::reload() {
  std::vector<std::string> changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The values after the reload, all built before the first one changes.
    std::vector<std::pair<std::string, Value> > toWrite;
    for (std::map<std::string, Setting>::const_iterator it = settings_.begin();
         it != settings_.end(); ++it) {
      const Setting& s = it->second;
      std::map<std::string, Value>::const_iterator before = batchOrigin_.find(it->first);
      const Value& committed = before != batchOrigin_.end() ? before->second : s.value;
      const Value* next = &committed;
      if (!s.readOnly && s.persistent) {
        std::map<std::string, Value>::const_iterator stored = store_.find(it->first);
        next = stored != store_.end() ? &stored->second : &s.defaultValue;
      }
      // A key the batch wrote is rewritten even when `next` is its committed
      // value, so that the batch's write is dropped.
      if (!sameValue(s.type, s.value, *next)) toWrite.push_back(std::make_pair(it->first, *next));
      if (!sameValue(s.type, committed, *next)) changed.push_back(it->first);
    }
    for (std::size_t i = 0; i < toWrite.size(); ++i)
      std::swap(settings_.find(toWrite[i].first)->second.value, toWrite[i].second);
    inBatch_ = false;
    batchOrigin_.clear();
    if (!changedLocked(changed)) return;
  }
  notifyChanged(changed);
}

std::uint64_t FakeConfigServer::getRevision() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return revision_;
}

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
