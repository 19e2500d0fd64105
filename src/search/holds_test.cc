#include "search/holds.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbra::search {
namespace {

TEST(HoldsTest, WholeTextOrEveryGram) {
  const Term cat{"cat", false, {}};
  const Term kitten{"小猫咪", true, {{"小猫", 0.5}, {"猫咪", 0.5}}};
  const Term one_gram{"红色", true, {{"红色", 1}}};
  struct Case {
    std::string text;
    Term term;
    bool want;
  };
  const Case kCases[] = {
      {"a black cat", cat, true},
      {"a black ca t", cat, false},
      {"", cat, false},
      {"我的小猫咪", kitten, true},
      // Every gram held, though not in one run: a two-gram term still holds.
      {"猫咪和小猫", kitten, true},
      {"只有小猫", kitten, false},
      {"红 色", one_gram, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(holds(c.text, c.term), c.want) << c.text << " / " << c.term.Text;
  }
}

}  // namespace
}  // namespace lumbra::search
