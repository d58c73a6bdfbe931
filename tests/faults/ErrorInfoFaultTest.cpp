// Allocation failures while error records copy their texts, injected at every
// allocation in turn until the operation succeeds. A failed construction
// leaves nothing behind and lets the failure through unchanged; a failed copy
// assignment leaves a valid record whose fields are either all new up to the
// failing one or old from there on.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AllocationWalk.h"
#include "connector/ErrorInfo.h"

namespace {

using connector_test::ArmedAllocator;
using connector_test::succeedsWithAllocationFailing;
using connector_test::walkAllocationFailures;
using quenz::iface::vexa::Error;
using quenz::iface::vexa::ErrorType;
using quenz::soltra::tavi::ErrorInfo;

// Texts too long for any short-string buffer, so that each copy allocates.
const std::string kCode = "code text long enough to live on the heap";
const std::string kMessage = "message text long enough to live on the heap as well";
const std::string kMri = "mri text long enough to live on the heap, the third one";

std::vector<std::string> textsOf(const ErrorInfo& info) {
  return {info.code, info.message, info.mri};
}

// Runs `build` with the k-th allocation failing. Returns the record, or
// nothing when the injected failure came out of the constructor.
template <class Build>
std::optional<ErrorInfo> attempt(std::size_t k, Build build) {
  std::optional<ErrorInfo> built;
  succeedsWithAllocationFailing(k, [&] { built.emplace(build()); });
  return built;
}

TEST(ErrorInfoUnderAllocationFailure, AFailedConstructionLeavesNothingBehind) {
  const Error error(quenz::iface::vexa::ERROR_TYPE_FATAL, kCode, kMessage, kMri);
  const ErrorInfo record(error);
  struct Case {
    const char* name;
    std::function<std::optional<ErrorInfo>(std::size_t)> tryBuild;
  };
  const std::vector<Case> cases = {
      // The caller's copy of the error and the three accessors' copies.
      {"from an error copied in",
       [&](std::size_t k) { return attempt(k, [&] { return ErrorInfo(error); }); }},
      // Only the accessors' copies: the texts they return fill the fields.
      {"from an error moved in",
       [&](std::size_t k) {
         Error own(error);
         return attempt(k, [&] { return ErrorInfo(std::move(own)); });
       }},
      {"by copy", [&](std::size_t k) { return attempt(k, [&] { return ErrorInfo(record); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t failures = walkAllocationFailures([&](std::size_t k) {
      std::optional<ErrorInfo> built = c.tryBuild(k);
      if (!built) return false;
      EXPECT_EQ(built->type, record.type);
      EXPECT_EQ(textsOf(*built), textsOf(record));
      return true;
    });
    EXPECT_GE(failures, 3u) << "each of the three texts is copied";
  }
}

TEST(ErrorInfoUnderAllocationFailure, AFailedCopyAssignmentKeepsTheFieldsAfterTheFailingOne) {
  const ErrorInfo source(static_cast<WEV_ERR_TYPE>(4), kCode, kMessage, kMri);
  const std::vector<std::string> oldTexts = {"c", "m", "r"};  // short: no room for the new ones
  walkAllocationFailures([&](std::size_t k) {
    ErrorInfo target(static_cast<WEV_ERR_TYPE>(1), oldTexts[0], oldTexts[1], oldTexts[2]);
    const bool succeeded = succeedsWithAllocationFailing(k, [&] { target = source; });
    EXPECT_EQ(target.type, source.type) << "the type is assigned before any text";
    const std::vector<std::string> texts = textsOf(target);
    const std::vector<std::string> newTexts = textsOf(source);
    // Each text copy allocates once: failure k strikes the k-th text.
    const std::size_t assigned = succeeded ? 3 : k;
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(texts[i], i < assigned ? newTexts[i] : oldTexts[i]) << "field " << i;
    ErrorInfo copy(target);  // the record stays valid
    EXPECT_EQ(textsOf(copy), texts);
    return succeeded;
  });
  EXPECT_EQ(textsOf(source), std::vector<std::string>({kCode, kMessage, kMri}));
}

TEST(ErrorInfoUnderAllocationFailure, MovesAndSelfAssignmentNeverAllocate) {
  ErrorInfo source(static_cast<WEV_ERR_TYPE>(2), kCode, kMessage, kMri);
  ErrorInfo target(static_cast<WEV_ERR_TYPE>(0), "c", "m", "r");
  ArmedAllocator armed(0);
  ErrorInfo moved(std::move(source));
  target = std::move(moved);
  ErrorInfo& same = target;  // an alias, so the self-assignment is not a typo to the compiler
  target = same;
  target = std::move(same);
  EXPECT_FALSE(armed.fired());
  EXPECT_EQ(textsOf(target), std::vector<std::string>({kCode, kMessage, kMri}));
}

}  // namespace
