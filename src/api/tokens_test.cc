#include "api/tokens.h"

#include <gtest/gtest.h>

#include <set>

namespace lumbra::api {
namespace {

TEST(Base64URLTest, MatchesRFC4648VectorsWithoutPadding) {
  struct Case {
    std::string in, want;
  };
  const Case kCases[] = {
      {"", ""},          {"f", "Zg"},          {"fo", "Zm8"},
      {"foo", "Zm9v"},   {"foob", "Zm9vYg"},   {"fooba", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy"},
      // The two characters that differ from standard base64.
      {"\xfb\xff\xbf", "-_-_"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Base64URL(c.in), c.want) << c.in;
}

TEST(TokenTest, TokensHaveTheirPrefixAnd32RandomCharacters) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    for (const auto& [token, prefix] :
         {std::pair{NewToken(), kTokenPrefix},
          std::pair{NewClientToken(), kClientTokenPrefix}}) {
      ASSERT_TRUE(token.starts_with(prefix)) << token;
      std::string rest = token.substr(prefix.size());
      EXPECT_EQ(rest.size(), 32u);
      EXPECT_EQ(rest.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string::npos);
      EXPECT_TRUE(seen.insert(token).second) << "repeated " << token;
    }
  }
  // The guard tells paired tokens by their prefix: the main one must never
  // carry it.
  EXPECT_FALSE(kTokenPrefix.starts_with(kClientTokenPrefix));
}

TEST(TokenTest, HashIsLowerHexSHA256) {
  EXPECT_EQ(HashToken("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(TokenTest, SecretsEqualComparesWholeTexts) {
  struct Case {
    std::string a, b;
    bool want;
  };
  const Case kCases[] = {
      {"", "", true},          {"abc", "abc", true},  {"abc", "abd", false},
      {"abc", "ab", false},    {"ab", "abc", false},  {"xbc", "abc", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SecretsEqual(c.a, c.b), c.want) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace lumbra::api
