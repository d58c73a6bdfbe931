// MemorySettingsStore: a settings store in memory, for tests and for servers
// that keep nothing across a restart. It holds a copy of the last set of
// settings saved, and has controls for tests: make the next save or load
// fail, count the calls, read or replace what it holds without a call.
//
// Threads: every operation may be called from any thread at once; one lock
// per store guards what it holds, and no code of the caller runs under it.
#ifndef CONNECTOR_SETTINGS_MEMORYSETTINGSSTORE_H
#define CONNECTOR_SETTINGS_MEMORYSETTINGSSTORE_H

#include <cstddef>
#include <memory>
#include <string>

#include "connector/settings/Export.h"
#include "connector/settings/ISettingsStore.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// A settings store in memory, with controls for tests. It starts empty (a
/// first start). Not copyable: a server holds it through a shared handle, and
/// a test keeps another to reach the controls.
class CONNECTOR_SETTINGS_API MemorySettingsStore : public ISettingsStore {
 public:
  /// An empty store, with no failure armed and both counts at zero. Throws
  /// std::bad_alloc.
  MemorySettingsStore();
  /// Never throws.
  ~MemorySettingsStore() override;
  MemorySettingsStore(const MemorySettingsStore&) = delete;
  MemorySettingsStore& operator=(const MemorySettingsStore&) = delete;

  /// A copy of what the store holds, and one more load counted. If a failure
  /// is armed (failNextLoad(), damageNextLoad()), throws it instead, once,
  /// and disarms it; the count grows all the same. Throws std::bad_alloc,
  /// counting the call and leaving an armed failure armed.
  StoredSettings load() override;

  /// Replaces what the store holds with a copy of `settings`, whole, and
  /// counts one more save. If a failure is armed (failNextSave()), throws it
  /// instead, once, disarms it and holds what it held; the count grows all
  /// the same. Throws std::bad_alloc, holding what it held and counting the
  /// call.
  void save(const StoredSettings& settings) override;

  // --- Test controls; none of them counts as a load or a save ---

  /// A copy of what the store holds. Throws std::bad_alloc.
  StoredSettings contents() const;
  /// Replaces what the store holds with `settings`, as if a server had saved
  /// them earlier.
  void setContents(StoredSettings settings);
  /// Makes the next save() throw std::runtime_error(`message`), holding what
  /// the store held (as a full disk would). Throws std::bad_alloc, arming
  /// nothing.
  void failNextSave(const std::string& message);
  /// Makes the next load() throw std::runtime_error(`message`) (a store that
  /// cannot be read). Replaces a failure of load() armed before. Throws
  /// std::bad_alloc, arming nothing.
  void failNextLoad(const std::string& message);
  /// Makes the next load() throw SettingsStoreDamaged(`message`) (a store
  /// whose contents are damaged). Replaces a failure of load() armed before.
  /// Throws std::bad_alloc, arming nothing.
  void damageNextLoad(const std::string& message);
  /// The number of save() calls so far, failed ones included. Never throws.
  std::size_t saveCount() const noexcept;
  /// The number of load() calls so far, failed ones included. Never throws.
  std::size_t loadCount() const noexcept;

 private:
  struct CONNECTOR_SETTINGS_LOCAL State;
  std::unique_ptr<State> state_;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_SETTINGS_MEMORYSETTINGSSTORE_H
