// ErrorInfo(Error) asks the error for its parts in a fixed order: the type,
// then the code, the message and the mri. The order shows whenever an accessor
// has an effect or throws: which exception comes out, what a logging accessor
// records. This program defines Error's four accessors itself; the program's
// dynamic symbols (ENABLE_EXPORTS) take precedence over the stand-in
// library's, so the record's calls land here. Each accessor records its call
// and, when it is the one chosen, throws an exception that names it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "connector/ErrorInfo.h"

namespace {

std::vector<std::string>& calls() {
  static std::vector<std::string> recorded;
  return recorded;
}
// The accessor that throws; empty for none.
std::string& throwingAccessor() {
  static std::string which;
  return which;
}

struct AccessorThrew {
  std::string which;
};

void enter(const char* accessor) {
  calls().emplace_back(accessor);
  if (throwingAccessor() == accessor) throw AccessorThrew{accessor};
}

}  // namespace

namespace quenz {
namespace iface {
namespace vexa {

ErrorType Error::getType() const {
  enter("type");
  return type_;
}
std::string Error::getCode() const {
  enter("code");
  return code_;
}
std::string Error::getMessage() const {
  enter("message");
  return message_;
}
std::string Error::getMri() const {
  enter("mri");
  return mri_;
}

}  // namespace vexa
}  // namespace iface
}  // namespace quenz

namespace {

using quenz::iface::vexa::Error;
using quenz::soltra::tavi::ErrorInfo;
namespace vexa = quenz::iface::vexa;

const std::vector<std::string> kReadOrder = {"type", "code", "message", "mri"};

class ErrorReadOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    calls().clear();
    throwingAccessor().clear();
  }
  void TearDown() override { throwingAccessor().clear(); }
};

TEST_F(ErrorReadOrder, ReadsTypeThenCodeThenMessageThenMri) {
  const Error error(vexa::ERROR_TYPE_WARNING, "E-17", "paper jam", "mri://jam");
  calls().clear();
  const ErrorInfo record(error);
  EXPECT_EQ(calls(), kReadOrder);
  // The accessors' results land in their own fields.
  EXPECT_EQ(record.type, WEV_ERR_WARNING);
  EXPECT_EQ(record.code, "E-17");
  EXPECT_EQ(record.message, "paper jam");
  EXPECT_EQ(record.mri, "mri://jam");
}

// Throwing from each accessor in turn: the exception of that accessor comes
// out unchanged, every accessor before it was asked once, none after it.
TEST_F(ErrorReadOrder, AThrowingAccessorEndsTheReadingWhereTheOrderPutsIt) {
  const Error error(vexa::ERROR_TYPE_ERROR, "c", "m", "r");
  for (std::size_t thrower = 0; thrower < kReadOrder.size(); ++thrower) {
    SCOPED_TRACE("throwing from the " + kReadOrder[thrower] + " accessor");
    calls().clear();
    throwingAccessor() = kReadOrder[thrower];
    std::string thrown = "(nothing)";
    try {
      const ErrorInfo record(error);
      (void)record;
    } catch (const AccessorThrew& e) {
      thrown = e.which;
    }
    throwingAccessor().clear();
    EXPECT_EQ(thrown, kReadOrder[thrower]);
    const std::vector<std::string> expected(kReadOrder.begin(),
                                            kReadOrder.begin() + static_cast<std::ptrdiff_t>(thrower) + 1);
    EXPECT_EQ(calls(), expected);
  }
}

}  // namespace
