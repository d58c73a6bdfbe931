/*
 * Keeps settings in memory behind one mutex and lets a caller arm a one-time failure of the next
 * load or save. Both operations count the call first, then take the lock, and disarm a pending
 * failure as they throw it. The arming methods copy their message before locking and then swap it
 * in, so running out of memory changes nothing.
 */
#include "connector/settings/MemorySettingsStore.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace quenz {
namespace soltra {
namespace tavi {

struct MemorySettingsStore::State {
  enum class Failure { None, Error, Damaged };

  std::mutex mutex;
  StoredSettings contents;  // Guarded by mutex.
  Failure nextLoad = Failure::None;  // Guarded by mutex, with its message:
  std::string loadMessage;
  bool failSave = false;  // Guarded by mutex, with its message:
  std::string saveMessage;
  // The counters are atomic instead of guarded, so they can be read without the lock. Calls that
  // end in a throw are counted too.
  std::atomic<std::size_t> loads{0};
  std::atomic<std::size_t> saves{0};
};

MemorySettingsStore::MemorySettingsStore() : state_(new State) {}

MemorySettingsStore::~MemorySettingsStore() = default;

StoredSettings MemorySettingsStore::load() {
  ++state_->loads;
  const std::lock_guard<std::mutex> lock(state_->mutex);
  StoredSettings copy = state_->contents;  // first: a failed copy leaves the failure armed
  switch (state_->nextLoad) {
    case State::Failure::None:
      return copy;
    case State::Failure::Error:
      state_->nextLoad = State::Failure::None;
      throw std::runtime_error(state_->loadMessage);
    case State::Failure::Damaged:
      state_->nextLoad = State::Failure::None;
      throw SettingsStoreDamaged(state_->loadMessage);
  }
  return copy;
}

void MemorySettingsStore::save(const StoredSettings& settings) {
  ++state_->saves;
  StoredSettings copy = settings;  // outside the lock, and before anything changes
  const std::lock_guard<std::mutex> lock(state_->mutex);
  // An armed failure throws before the swap, so the contents stay as they were and the next save
  // goes through.
  if (state_->failSave) {
    state_->failSave = false;
    throw std::runtime_error(state_->saveMessage);
  }
  state_->contents.swap(copy);
}  // The old contents are released here, after the lock.

StoredSettings MemorySettingsStore::contents() const {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->contents;
}

void MemorySettingsStore::setContents(StoredSettings settings) {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  // The swap leaves the old contents in the parameter, which outlives the lock, so they are freed
  // with the mutex released.
  state_->contents.swap(settings);
}

void MemorySettingsStore::failNextSave(const std::string& message) {
  std::string copy = message;
  const std::lock_guard<std::mutex> lock(state_->mutex);
  state_->saveMessage.swap(copy);
  state_->failSave = true;
}

void MemorySettingsStore::failNextLoad(const std::string& message) {
  std::string copy = message;
  const std::lock_guard<std::mutex> lock(state_->mutex);
  // Both kinds of load failure share one slot: arming an error after damage, or the reverse,
  // replaces the earlier one and its message.
  state_->loadMessage.swap(copy);
  state_->nextLoad = State::Failure::Error;
}

void MemorySettingsStore::damageNextLoad(const std::string& message) {
  std::string copy = message;
  const std::lock_guard<std::mutex> lock(state_->mutex);
  state_->loadMessage.swap(copy);
  state_->nextLoad = State::Failure::Damaged;
}

std::size_t MemorySettingsStore::saveCount() const noexcept { return state_->saves.load(); }

std::size_t MemorySettingsStore::loadCount() const noexcept { return state_->loads.load(); }

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
