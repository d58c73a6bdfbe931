#include "connector/testkit/RegistryGuard.h"

#include <string>
#include <vector>

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

void RegistryGuard::OnTestStart(const ::testing::TestInfo&) {
  before_.reset(new RegistrySnapshot());
}

void RegistryGuard::OnTestEnd(const ::testing::TestInfo& test) {
  if (!before_) return;
  const std::vector<Slot> changed = before_->changedSlots();
  if (!changed.empty()) {
    std::string names;
    for (std::size_t i = 0; i < changed.size(); ++i)
      names += std::string(i ? ", " : "") + slotName(changed[i]);
    // Reported while GoogleTest still counts it to `test`: listeners hear of
    // a test's end in the reverse order of their installation, so the result
    // printer, installed first, learns of the failure after this.
    ADD_FAILURE_AT(test.file(), test.line())
        << "the test left registry slots changed: " << names
        << " (RegistryGuard puts them back before the next test)";
  }
  before_->restore();
  before_.reset();
}

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
