#include "core/error.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/records.h"

namespace lumbra::core {
namespace {

TEST(ErrorTest, WrapKeepsCauseAndCode) {
  Error base = Error("no such item", "not_found").WithCause(ErrNotFound);
  Error outer = Wrap(Wrap(base, "library"), "api");
  EXPECT_EQ(outer.Message(), "api: library: no such item");
  EXPECT_TRUE(Is(outer, ErrNotFound));
  EXPECT_FALSE(Is(outer, ErrBusy));
  EXPECT_EQ(outer.Code(), "not_found");
  EXPECT_EQ(outer.WithCode("gone").Code(), "gone");
}

TEST(ErrorTest, SentinelsCompareByIdentity) {
  Error look_alike("not found");
  EXPECT_FALSE(Is(look_alike, ErrNotFound));
  Error copy = ErrNotFound;
  EXPECT_TRUE(Is(copy, ErrNotFound));
  Result<int> r = Fail(Wrap(ErrBusy, "jobs"));
  EXPECT_TRUE(Is(r, ErrBusy));
  Result<int> ok = 3;
  EXPECT_FALSE(Is(ok, ErrBusy));
}

TEST(ErrorTest, TypedDetailsThroughWraps) {
  Error e = NewLicenceRequiredError(
      {.Model = "org/model", .Licence = "gemma", .Name = "Gemma", .URL = "u"});
  EXPECT_EQ(e.Message(), "org/model: the Gemma licence must be accepted first");
  Error wrapped = Wrap(e, "ai");
  EXPECT_TRUE(Is(wrapped, ErrLicenceNotAccepted));
  const auto* d = As<LicenceRequiredError>(wrapped);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Licence, "gemma");
  EXPECT_EQ(As<int>(wrapped), nullptr);
}

TEST(ErrorTest, GuardTurnsExceptionsIntoErrors) {
  Result<int> r = Guard("json", []() -> Result<int> {
    throw std::runtime_error("parse error at 3");
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "json: parse error at 3");
  Result<int> fine = Guard("json", []() -> Result<int> { return 5; });
  EXPECT_EQ(fine.value(), 5);
}

}  // namespace
}  // namespace lumbra::core
