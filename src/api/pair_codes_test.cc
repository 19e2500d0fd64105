#include "api/pair_codes.h"

#include <gtest/gtest.h>

namespace lumbra::api {
namespace {

const core::Time kT0 = core::Time{} + std::chrono::hours(1000);

TEST(PairCodesTest, RightCodeWorksOnceForItsOwnID) {
  PairCodes codes;
  auto [code, expires] = codes.Issue("client-a", kT0);
  EXPECT_EQ(code.size(), 6u);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(expires, kT0 + std::chrono::minutes(5));
  EXPECT_FALSE(codes.Redeem("client-b", code, kT0));
  EXPECT_TRUE(codes.Redeem("client-a", code, kT0));
  EXPECT_FALSE(codes.Redeem("client-a", code, kT0)) << "used twice";
}

TEST(PairCodesTest, ThirdWrongTryEndsTheCode) {
  PairCodes codes;
  auto [code, expires] = codes.Issue("client-a", kT0);
  std::string wrong = code == "000000" ? "000001" : "000000";
  EXPECT_FALSE(codes.Redeem("client-a", wrong, kT0));
  EXPECT_FALSE(codes.Redeem("client-a", wrong, kT0));
  EXPECT_TRUE(codes.Redeem("client-a", code, kT0)) << "two wrong tries leave it";

  auto again = codes.Issue("client-a", kT0);
  for (int i = 0; i < PairCodes::kTries; ++i) {
    EXPECT_FALSE(codes.Redeem("client-a", wrong, kT0));
  }
  EXPECT_FALSE(codes.Redeem("client-a", again.first, kT0));
}

TEST(PairCodesTest, CodeExpiresAfterFiveMinutesAndANewOneReplacesIt) {
  PairCodes codes;
  auto first = codes.Issue("client-a", kT0);
  EXPECT_FALSE(codes.Redeem("client-a", first.first, first.second));

  auto old = codes.Issue("client-a", kT0);
  auto fresh = codes.Issue("client-a", kT0);
  if (old.first != fresh.first) {
    EXPECT_FALSE(codes.Redeem("client-a", old.first, kT0));
  }
  EXPECT_TRUE(codes.Redeem("client-a", fresh.first,
                           kT0 + std::chrono::minutes(4)));
}

}  // namespace
}  // namespace lumbra::api
