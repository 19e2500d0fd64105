#include "tokentable/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace lumbra::tokentable {
namespace {

bool IsToken(const std::string& s) {
  return s.size() == 24 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string MustToken(Table& t, std::string_view key) {
  auto token = t.Token(key);
  EXPECT_TRUE(token.has_value()) << key;
  return token.value_or("");
}

// A source that hands out the given bytes, one value per draw, and fails when
// it runs out.
RandomSource Script(std::vector<uint8_t> fills) {
  auto next = std::make_shared<size_t>(0);
  return [fills = std::move(fills), next](std::span<uint8_t> out) {
    if (*next >= fills.size()) return false;
    std::fill(out.begin(), out.end(), fills[(*next)++]);
    return true;
  };
}

TEST(TableTest, SameKeySameToken) {
  auto t = New(16);
  std::string a1 = MustToken(*t, "/lib/a.jpg");
  std::string a2 = MustToken(*t, "/lib/a.jpg");
  std::string b = MustToken(*t, "/lib/b.jpg");
  EXPECT_EQ(a1, a2);
  EXPECT_NE(a1, b);
  EXPECT_TRUE(IsToken(a1)) << a1;
  EXPECT_TRUE(IsToken(b)) << b;
  EXPECT_EQ(t->Len(), 2u);
  EXPECT_EQ(t->Key(a1), "/lib/a.jpg");
  EXPECT_EQ(t->Key(b), "/lib/b.jpg");
  EXPECT_EQ(t->Key("000000000000000000000000"), std::nullopt);
  EXPECT_EQ(t->Key(""), std::nullopt);
}

TEST(TableTest, EvictsLeastRecentlyUsed) {
  struct Case {
    std::string name;
    bool touch_a_by_key;    // Key(a's token) before "c"
    bool touch_a_by_token;  // Token("a") before "c"
    std::string evicted;
  };
  const Case kCases[] = {
      {"no use", false, false, "a"},
      {"key look-up is a use", true, false, "b"},
      {"token look-up is a use", false, true, "b"},
  };
  for (const auto& c : kCases) {
    Table t(2);
    std::string ta = MustToken(t, "a");
    std::string tb = MustToken(t, "b");
    if (c.touch_a_by_key) {
      EXPECT_EQ(t.Key(ta), "a");
    }
    if (c.touch_a_by_token) {
      EXPECT_EQ(MustToken(t, "a"), ta);
    }
    std::string tc = MustToken(t, "c");
    EXPECT_EQ(t.Len(), 2u) << c.name;
    const std::string& gone = c.evicted == "a" ? ta : tb;
    const std::string& kept = c.evicted == "a" ? tb : ta;
    EXPECT_EQ(t.Key(gone), std::nullopt) << c.name;
    EXPECT_EQ(t.Key(kept), c.evicted == "a" ? "b" : "a") << c.name;
    EXPECT_EQ(t.Key(tc), "c") << c.name;
    // An evicted key gets a fresh token.
    std::string again = MustToken(t, c.evicted);
    EXPECT_NE(again, gone) << c.name;
  }
}

TEST(TableTest, LenNeverExceedsMax) {
  struct Case {
    int max;
    size_t want_max;
  };
  const Case kCases[] = {{1, 1}, {3, 3}, {64, 64}, {0, 1}, {-5, 1}};
  for (const auto& c : kCases) {
    Table t(c.max);
    std::string last;
    for (int i = 0; i < 200; ++i) {
      last = MustToken(t, "/k/" + std::to_string(i));
      EXPECT_LE(t.Len(), c.want_max) << c.max;
    }
    EXPECT_EQ(t.Len(), c.want_max) << c.max;
    // The newest token always resolves, even in the smallest table.
    EXPECT_EQ(t.Key(last), "/k/199") << c.max;
  }
}

TEST(TableTest, ForgetUnder) {
  Table t(16);
  std::string folder = MustToken(t, "/lib/photos");
  std::string inside = MustToken(t, "/lib/photos/a.jpg");
  std::string deep = MustToken(t, "/lib/photos/2024/b.jpg");
  std::string sibling = MustToken(t, "/lib/photos-old/c.jpg");
  std::string other = MustToken(t, "/lib/pho");
  std::string parent = MustToken(t, "/lib");

  // Most recently used first.
  std::vector<std::string> want = {deep, inside, folder};
  EXPECT_EQ(t.ForgetUnder("/lib/photos/"), want);
  EXPECT_EQ(t.Len(), 3u);
  for (const auto& gone : want) EXPECT_EQ(t.Key(gone), std::nullopt);
  EXPECT_EQ(t.Key(sibling), "/lib/photos-old/c.jpg");
  EXPECT_EQ(t.Key(other), "/lib/pho");
  EXPECT_EQ(t.Key(parent), "/lib");
  EXPECT_TRUE(t.ForgetUnder("/nowhere").empty());
  EXPECT_EQ(t.Len(), 3u);
}

TEST(TableTest, ForgetListsMostRecentFirst) {
  Table t(16);
  std::string a = MustToken(t, "a");
  std::string b = MustToken(t, "b");
  std::string c = MustToken(t, "c");
  ASSERT_EQ(t.Key(a), "a");  // order now a, c, b
  std::vector<std::string> want = {a, c, b};
  EXPECT_EQ(t.Forget([](std::string_view) { return true; }), want);
  EXPECT_EQ(t.Len(), 0u);
  EXPECT_EQ(t.Key(a), std::nullopt);
  // The table is usable after being emptied.
  EXPECT_TRUE(IsToken(MustToken(t, "a")));
}

TEST(TableTest, RandomSource) {
  // The token is the source's bytes in lower-case hexadecimal.
  Table t(4, Script({0xab}));
  EXPECT_EQ(MustToken(t, "a"), "abababababababababababab");

  // A failing source is an error, and the table is unchanged.
  auto failed = t.Token("b");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().Message(), "tokentable: the random source failed");
  EXPECT_EQ(t.Len(), 1u);
  // A known key needs no draw.
  EXPECT_EQ(MustToken(t, "a"), "abababababababababababab");
}

TEST(TableTest, RepeatedTokenIsDrawnAgain) {
  // The second key's first draw repeats the first key's token: it must not
  // take over that token.
  Table t(4, Script({0x11, 0x11, 0x22}));
  std::string a = MustToken(t, "a");
  std::string b = MustToken(t, "b");
  EXPECT_EQ(a, std::string(24, '1'));
  EXPECT_EQ(b, std::string(24, '2'));
  EXPECT_EQ(t.Key(a), "a");
  EXPECT_EQ(t.Key(b), "b");

  // A source that only repeats gives an error, not a shared token.
  Table stuck(4, Script({0x33, 0x33, 0x33, 0x33, 0x33, 0x33}));
  MustToken(stuck, "a");
  auto again = stuck.Token("b");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Message(), "tokentable: the random source repeats tokens in use");
  EXPECT_EQ(stuck.Len(), 1u);
  EXPECT_EQ(stuck.Key(std::string(24, '3')), "a");
}

TEST(TableTest, ManyThreads) {
  constexpr int kMax = 32;
  Table t(kMax);
  std::atomic<bool> bad{false};
  std::vector<std::jthread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 500; ++i) {
        std::string key = "/w" + std::to_string(w) + "/" + std::to_string(i % 50);
        auto token = t.Token(key);
        if (!token) {
          bad = true;
          continue;
        }
        // A token resolves to its own key or to nothing (evicted meanwhile).
        auto back = t.Key(*token);
        if (back && *back != key) bad = true;
        if (t.Len() > kMax) bad = true;
        if (i % 100 == 99) t.ForgetUnder("/w" + std::to_string(w));
      }
    });
  }
  threads.clear();
  EXPECT_FALSE(bad.load());
  EXPECT_LE(t.Len(), static_cast<size_t>(kMax));
}

}  // namespace
}  // namespace lumbra::tokentable
