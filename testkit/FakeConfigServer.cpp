// FakeConfigServer: the settings engine over a memory store. Every promise
// and every choice of the header is SettingsServer's; this file forwards to
// it, routes its notifications through notifyChanged() (which a derived test
// server may override), and adds the test controls.
#include "connector/testkit/FakeConfigServer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

using Keys = std::vector<std::string>;

namespace {

// The engine, whose every notification goes to the fake's notifyChanged().
class Engine final : public SettingsServer {
 public:
  // Both arguments are taken by value and moved on. While the SettingsServer constructor runs,
  // notify_ does not exist yet and a virtual call would not reach this class, so no notification
  // can pass through notify_ before the engine is complete.
  Engine(std::shared_ptr<ISettingsStore> store, std::function<void(const Keys&)> notify)
      : SettingsServer(std::move(store)), notify_(std::move(notify)) {}

 protected:
  // Replaces the base class's way of notifying: clients register with the fake, not with this
  // engine, so the keys have to leave through notify_. An empty notify_ would throw
  // std::bad_function_call here.
  void notifyChanged(const Keys& changedKeys) override { notify_(changedKeys); }

 private:
  // Set once in the constructor and const from then on, so that threads changing settings at the
  // same time can read it without a lock.
  const std::function<void(const Keys&)> notify_;
};

}  // namespace

namespace detail {

// All that the fake owns, kept behind a pointer. The fake holds no setting of its own, so
// definitions, reads and changes all meet in the one engine.
struct FakeConfigServerState {
  // Members are initialised in the order of their declaration, not of this list: store must stay
  // declared before engine, or the engine would be handed a handle that is not constructed yet.
  explicit FakeConfigServerState(std::function<void(const Keys&)> notify)
      : store(std::make_shared<MemorySettingsStore>()), engine(store, std::move(notify)) {}

  // The same store the engine works on, kept here under its concrete type so that failNextSave()
  // can reach a control meant for tests.
  const std::shared_ptr<MemorySettingsStore> store;
  Engine engine;
  // Atomic because saves may run on several threads while the test's thread reads the count.
  std::atomic<std::size_t> saves{0};  // the saves that succeeded
};

}  // namespace detail

// Wraps the engine's definition, so that callers see only the fake's type.
FakeConfigServer::Definition::Definition(const SettingsServer::Definition& engine)
    : engine_(engine) {}

// Each of these four setters drops what the engine's setter returns and returns this wrapper, so a
// chain such as defineInt("k", 5, 0, 10).unit("mm").persistent() keeps the fake's Definition type
// from one end to the other.
FakeConfigServer::Definition& FakeConfigServer::Definition::description(const std::string& text) {
  engine_.description(text);
  return *this;
}

FakeConfigServer::Definition& FakeConfigServer::Definition::unit(const std::string& text) {
  engine_.unit(text);
  return *this;
}

FakeConfigServer::Definition& FakeConfigServer::Definition::readOnly() {
  engine_.readOnly();
  return *this;
}

FakeConfigServer::Definition& FakeConfigServer::Definition::persistent() {
  engine_.persistent();
  return *this;
}

// The notification runs on the thread of the change, through this server's
// own virtual notifyChanged() and its own list of clients.
FakeConfigServer::FakeConfigServer()
    : state_(new detail::FakeConfigServerState(
          [this](const Keys& changedKeys) { notifyChanged(changedKeys); })) {}

// Defaulted here rather than in the header because FakeConfigServerState is a complete type only
// in this file, and destroying the state needs its full definition.
FakeConfigServer::~FakeConfigServer() = default;

// --- Definitions

FakeConfigServer::Definition FakeConfigServer::defineBool(const std::string& key,
                                                          bool defaultValue) {
  // The engine makes the definition and judges its arguments; whatever it throws passes to the
  // caller, and no wrapper is then made. The other define functions work the same way.
  return Definition(state_->engine.defineBool(key, defaultValue));
}

FakeConfigServer::Definition FakeConfigServer::defineInt(const std::string& key,
                                                         std::int64_t defaultValue,
                                                         std::int64_t minimum,
                                                         std::int64_t maximum) {
  return Definition(state_->engine.defineInt(key, defaultValue, minimum, maximum));
}

FakeConfigServer::Definition FakeConfigServer::defineReal(const std::string& key,
                                                          double defaultValue, double minimum,
                                                          double maximum) {
  return Definition(state_->engine.defineReal(key, defaultValue, minimum, maximum));
}

FakeConfigServer::Definition FakeConfigServer::defineText(const std::string& key,
                                                          const std::string& defaultValue,
                                                          std::size_t maxLength) {
  return Definition(state_->engine.defineText(key, defaultValue, maxLength));
}

FakeConfigServer::Definition FakeConfigServer::defineChoice(
    const std::string& key, const std::string& defaultValue,
    const std::vector<std::string>& choices) {
  return Definition(state_->engine.defineChoice(key, defaultValue, choices));
}

// --- Test controls

void FakeConfigServer::failNextSave() {
  // The failure is armed in the store, beneath the engine, so a save meets it on the engine's own
  // path. The text names this control, so that a test's output shows the failure was asked for.
  state_->store->failNextSave("the store cannot be written (FakeConfigServer::failNextSave)");
}

std::size_t FakeConfigServer::saveCount() const { return state_->saves.load(); }

// Counts by walking the list with a callback that calls no client. The handle is ignored, so an
// entry counts even when it is empty, and a client visited twice counts twice: visits to a, an
// empty handle and a again give 3.
std::size_t FakeConfigServer::clientCount() {
  std::size_t count = 0;
  notifyObservers([&count](const std::shared_ptr<IConfigClient>&) { ++count; });
  return count;
}

// The last step of a change: engine, stored callback, then this method. An override that does not
// call this version leaves the clients untold, while clientCount() still works, as it does not
// pass through here.
void FakeConfigServer::notifyChanged(const std::vector<std::string>& changedKeys) {
  notifyObservers([&changedKeys](const std::shared_ptr<IConfigClient>& client) {
    // The list may hold empty handles, which are visited like other entries; without the test, one
    // would be dereferenced.
    if (client) client->configurationChanged(changedKeys);
  });
}

// --- IConfigServer, forwarded

bool FakeConfigServer::hasSetting(const std::string& key) const {
  return state_->engine.hasSetting(key);
}

std::vector<std::string> FakeConfigServer::listSettings() const {
  return state_->engine.listSettings();
}

std::vector<std::string> FakeConfigServer::listSettingsUnder(const std::string& prefix) const {
  return state_->engine.listSettingsUnder(prefix);
}

SettingType FakeConfigServer::getSettingType(const std::string& key) const {
  return state_->engine.getSettingType(key);
}

std::string FakeConfigServer::getDescription(const std::string& key) const {
  return state_->engine.getDescription(key);
}

std::string FakeConfigServer::getUnit(const std::string& key) const {
  return state_->engine.getUnit(key);
}

bool FakeConfigServer::isReadOnly(const std::string& key) const {
  return state_->engine.isReadOnly(key);
}

bool FakeConfigServer::isPersistent(const std::string& key) const {
  return state_->engine.isPersistent(key);
}

bool FakeConfigServer::getBool(const std::string& key) const {
  return state_->engine.getBool(key);
}

// When the engine announces a change, the call comes back into this object through notifyChanged()
// before the engine's setter returns, so an override or a client may run inside this call.
void FakeConfigServer::setBool(const std::string& key, bool value) {
  state_->engine.setBool(key, value);
}

bool FakeConfigServer::getDefaultBool(const std::string& key) const {
  return state_->engine.getDefaultBool(key);
}

std::int64_t FakeConfigServer::getInt(const std::string& key) const {
  return state_->engine.getInt(key);
}

void FakeConfigServer::setInt(const std::string& key, std::int64_t value) {
  state_->engine.setInt(key, value);
}

std::int64_t FakeConfigServer::getDefaultInt(const std::string& key) const {
  return state_->engine.getDefaultInt(key);
}

std::int64_t FakeConfigServer::getIntMinimum(const std::string& key) const {
  return state_->engine.getIntMinimum(key);
}

std::int64_t FakeConfigServer::getIntMaximum(const std::string& key) const {
  return state_->engine.getIntMaximum(key);
}

double FakeConfigServer::getReal(const std::string& key) const {
  return state_->engine.getReal(key);
}

void FakeConfigServer::setReal(const std::string& key, double value) {
  state_->engine.setReal(key, value);
}

double FakeConfigServer::getDefaultReal(const std::string& key) const {
  return state_->engine.getDefaultReal(key);
}

double FakeConfigServer::getRealMinimum(const std::string& key) const {
  return state_->engine.getRealMinimum(key);
}

double FakeConfigServer::getRealMaximum(const std::string& key) const {
  return state_->engine.getRealMaximum(key);
}

std::string FakeConfigServer::getText(const std::string& key) const {
  return state_->engine.getText(key);
}

void FakeConfigServer::setText(const std::string& key, const std::string& value) {
  state_->engine.setText(key, value);
}

std::string FakeConfigServer::getDefaultText(const std::string& key) const {
  return state_->engine.getDefaultText(key);
}

std::size_t FakeConfigServer::getTextMaxLength(const std::string& key) const {
  return state_->engine.getTextMaxLength(key);
}

std::string FakeConfigServer::getChoice(const std::string& key) const {
  return state_->engine.getChoice(key);
}

void FakeConfigServer::setChoice(const std::string& key, const std::string& value) {
  state_->engine.setChoice(key, value);
}

std::string FakeConfigServer::getDefaultChoice(const std::string& key) const {
  return state_->engine.getDefaultChoice(key);
}

std::vector<std::string> FakeConfigServer::getChoices(const std::string& key) const {
  return state_->engine.getChoices(key);
}

void FakeConfigServer::resetToDefault(const std::string& key) {
  state_->engine.resetToDefault(key);
}

void FakeConfigServer::resetAllToDefaults() { state_->engine.resetAllToDefaults(); }

// The group of changes is kept by the engine, not here, so begin, commit and discard must all go
// to that same engine.
void FakeConfigServer::beginChanges() { state_->engine.beginChanges(); }

void FakeConfigServer::commitChanges() { state_->engine.commitChanges(); }

void FakeConfigServer::discardChanges() { state_->engine.discardChanges(); }

void FakeConfigServer::save() {
  state_->engine.save();
  // Reached only when the engine's save() returns. If it throws, the exception passes to the
  // caller and the count stays: two good saves and one that throws give 2.
  ++state_->saves;
}

void FakeConfigServer::reload() { state_->engine.reload(); }

std::uint64_t FakeConfigServer::getRevision() const { return state_->engine.getRevision(); }

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
