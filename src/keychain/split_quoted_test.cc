#include "keychain/split_quoted.h"

#include <gtest/gtest.h>

namespace lumbra::keychain {
namespace {

TEST(SplitQuotedTest, Words) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"", {}},
      {"   ", {}},
      {"find-generic-password -s svc", {"find-generic-password", "-s", "svc"}},
      {"a  b ", {"a", "b"}},
      {"-s \"My Service\" -a \"the account\"",
       {"-s", "My Service", "-a", "the account"}},
      {"-l \"\" -X 41", {"-l", "", "-X", "41"}},
      {"\"\"", {""}},
      {"\"\" \"\"", {"", ""}},
      {"pre\"fix mid\"dle end", {"prefix middle", "end"}},
      {"\"unclosed quote to the end", {"unclosed quote to the end"}},
      {"back\\ slash \"a\\\"b c\"", {"back\\", "slash", "a\\b", "c"}},
      {"tab\tstays", {"tab\tstays"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(splitQuoted(c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace lumbra::keychain
