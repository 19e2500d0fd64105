#include "tokentable/random.h"

#include <gtest/gtest.h>

#include <set>

namespace lumbra::tokentable {
namespace {

bool IsToken(const std::string& s) {
  if (s.size() != 24) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

TEST(RandomTest, DrawTokenWritesTheSourceBytes) {
  struct Case {
    uint8_t fill;
    std::string want;
  };
  const Case kCases[] = {
      {0x00, std::string(24, '0')},
      {0xff, std::string(24, 'f')},
      {0xa5, "a5a5a5a5a5a5a5a5a5a5a5a5"},
      {0x0b, "0b0b0b0b0b0b0b0b0b0b0b0b"},
  };
  for (const auto& c : kCases) {
    size_t asked = 0;
    RandomSource source = [&](std::span<uint8_t> out) {
      asked = out.size();
      std::fill(out.begin(), out.end(), c.fill);
      return true;
    };
    EXPECT_EQ(DrawToken(source), c.want);
    EXPECT_EQ(asked, kTokenBytes);
  }
}

TEST(RandomTest, FailingSourceGivesNoToken) {
  RandomSource broken = [](std::span<uint8_t>) { return false; };
  EXPECT_EQ(DrawToken(broken), std::nullopt);
}

TEST(RandomTest, SystemSourceGivesDistinctTokens) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto token = DrawToken(SystemRandom);
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(IsToken(*token)) << *token;
    EXPECT_TRUE(seen.insert(*token).second) << "repeated " << *token;
  }
}

}  // namespace
}  // namespace lumbra::tokentable
