#include "connector/testkit/RegistryGuard.h"

#include <vector>

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

RegistryGuard::Record::Record() : conversions(ErrorInfo::convertVexaErrorTypeToWev) {}

std::string RegistryGuard::Record::changes() const {
  std::string text;
  const std::vector<Slot> changed = registry.changedSlots();
  if (!changed.empty()) {
    text = "registry slots changed: ";
    for (std::size_t i = 0; i < changed.size(); ++i)
      text += std::string(i ? ", " : "") + slotName(changed[i]);
  }
  if (conversions != ErrorInfo::convertVexaErrorTypeToWev)
    text += std::string(text.empty() ? "" : "; ") +
            "the error conversion table changed (ErrorInfo::convertVexaErrorTypeToWev)";
  return text;
}

void RegistryGuard::Record::restore() const {
  registry.restore();
  ErrorInfo::convertVexaErrorTypeToWev = conversions;
}

void RegistryGuard::OnTestSuiteStart(const ::testing::TestSuite&) {
  beforeSuite_.reset(new Record());
}

void RegistryGuard::OnTestSuiteEnd(const ::testing::TestSuite& suite) {
  if (!beforeSuite_) return;
  const std::string changes = beforeSuite_->changes();
  // No test runs now: GoogleTest counts the failure to the suite, as one of
  // its set-up or tear-down, and the suite fails.
  if (!changes.empty())
    ADD_FAILURE() << "the test suite " << suite.name() << " left " << changes
                  << " (its TearDownTestSuite() must undo what SetUpTestSuite() did;"
                  << " RegistryGuard puts it back before the next suite)";
  beforeSuite_->restore();
  beforeSuite_.reset();
}

void RegistryGuard::OnTestStart(const ::testing::TestInfo&) { beforeTest_.reset(new Record()); }

void RegistryGuard::OnTestEnd(const ::testing::TestInfo& test) {
  if (!beforeTest_) return;
  const std::string changes = beforeTest_->changes();
  // Reported while GoogleTest still counts it to `test`: listeners hear of
  // a test's end in the reverse order of their installation, so the result
  // printer, installed first, learns of the failure after this.
  if (!changes.empty())
    ADD_FAILURE_AT(test.file(), test.line())
        << "the test left " << changes << " (RegistryGuard puts them back before the next test)";
  beforeTest_->restore();
  beforeTest_.reset();
}

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
