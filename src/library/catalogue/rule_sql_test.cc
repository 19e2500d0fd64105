#include "library/catalogue/rule_sql_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "library/catalogue/palettes.h"
#include "library/catalogue/rule_sql_fixture_test.h"
#include "library/library_internal.h"

namespace lumbra::library::rulesql {
namespace {

// ---- The text and arguments made, without a database ----

TEST(RuleSQLTest, LikePatternsEscapeTheirOperand) {
  struct Case {
    std::string v;
    LikeAt where;
    std::string want;
  };
  const Case kCases[] = {
      {"50%_off", LikeAt::kAnywhere, R"(%50\%\_off%)"},
      {"50%_off", LikeAt::kStart, R"(50\%\_off%)"},
      {"50%_off", LikeAt::kEnd, R"(%50\%\_off)"},
      {R"(a\b)", LikeAt::kAnywhere, R"(%a\\b%)"},
      {R"(\%)", LikeAt::kStart, R"(\\\%%)"},
      {"", LikeAt::kAnywhere, "%%"},
      {"plain", LikeAt::kEnd, "%plain"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(like(c.v, c.where), c.want) << c.v;
  }
}

TEST(RuleSQLTest, GroupsJoinTheirChildren) {
  core::Time now = at("2024-05-01T10:31:00Z");
  struct Case {
    std::string name;
    Rule rule;
    std::string want_prefix;  // the whole text when want_whole
    bool want_whole;
    sqlitedb::Args want_args;
  };
  const Case kCases[] = {
      {"all: kind and tag none",
       group("all", {cond("kind", "is", {"Image"}),
                     cond("tag", "none", {"sketch"})}),
       "(kind = ?) AND (NOT (EXISTS (SELECT 1 FROM item_tags", false,
       {"image", "sketch"}},
      {"any: a raw condition drops out",
       group("any", {raw(), cond("ext", "is", {"png"})}), "(ext = ?)", true,
       {"png"}},
      {"negated any",
       group("any", {cond("kind", "is", {"video"}), cond("ext", "is_not", {"gif"})},
             true),
       "NOT ((kind = ?) OR (ext <> ?))", true, {"video", "gif"}},
      {"an invalid condition is true",
       group("any", {cond("size", "between", {"5"}), cond("ext", "is", {"png"})}),
       "(1) OR (ext = ?)", true, {"png"}},
      {"a condition's Not is ignored",
       Rule{.Not = true, .Prop = "ext", .Op = "is", .Value = {"png"}},
       "ext = ?", true, {"png"}},
      {"nested groups",
       group("all", {group("any", {cond("rating", "gt", {"3"}),
                                   cond("rating", "is", {"1"})}),
                     cond("name", "starts", {"x"})}),
       "((rating > ?) OR (rating = ?)) AND (name LIKE ? ESCAPE '\\')", true,
       {3.0, 1.0, "x%"}},
      {"an empty group", group("all", {}), "1", true, {}},
      {"a negated group of raw conditions", group("any", {raw(), raw()}, true),
       "1", true, {}},
      {"a raw condition alone", raw(), "1", true, {}},
      {"a condition without property", cond("", "is", {"x"}), "1", true, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto st = ruleSQL(c.rule, now);
    if (c.want_whole) {
      EXPECT_EQ(st.sql, c.want_prefix);
    } else {
      EXPECT_TRUE(st.sql.starts_with(c.want_prefix)) << st.sql;
    }
    EXPECT_EQ(st.args, c.want_args);
  }
  EXPECT_TRUE(group("any", {raw(), raw()}).Empty());
}

TEST(RuleSQLTest, ColourDistanceAndCoordinates) {
  const double kDefault = 0.11;
  struct Case {
    std::vector<std::string> value;
    double want;
  };
  const Case kCases[] = {
      {{"#e04040"}, kDefault},
      {{"#e04040", "0"}, kDefault},
      {{"#e04040", "101"}, kDefault},
      {{"#e04040", "x"}, kDefault},
      {{"#e04040", "5.0"}, kDefault},
      {{"#e04040", "-7"}, kDefault},
      {{"#e04040", "100"}, 0.11 * 100 / 30},
      {{"#e04040", "1"}, 0.11 / 30},
      {{"#e04040", "60"}, 0.22},
      {{}, kDefault},
  };
  for (const auto& c : kCases) {
    EXPECT_NEAR(colorDistanceOf(c.value), c.want, 1e-12)
        << (c.value.size() > 1 ? c.value[1] : "-");
  }

  Lab red = PaletteColor{0xe0, 0x40, 0x40}.OKLab();
  struct HexCase {
    std::string hex;
    Lab want;
  };
  const HexCase kHex[] = {
      {"#e04040", red}, {"e04040", red}, {"#E04040", red},
      {"#zz0000", {}},  {"", {}},        {"#", {}},
  };
  for (const auto& c : kHex) {
    Lab got = hexLab(c.hex);
    EXPECT_DOUBLE_EQ(got.L, c.want.L) << c.hex;
    EXPECT_DOUBLE_EQ(got.A, c.want.A) << c.hex;
    EXPECT_DOUBLE_EQ(got.B, c.want.B) << c.hex;
  }

  auto st = ruleSQL(cond("color", "similar", {"#e04040", "60"}), {});
  const double d2 = 0.22 * 0.22;
  ASSERT_EQ(st.args.size(), 7u);
  const double kWant[] = {red.L, red.L, red.A, red.A, red.B, red.B, d2};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_NEAR(sqlitedb::AsFloat(st.args[i]), kWant[i], 1e-12) << i;
  }
}
// The quoted literals of an SQL text.
std::vector<std::string> literals(const std::string& sql) {
  std::vector<std::string> out;
  for (size_t i = sql.find('\''); i != std::string::npos;
       i = sql.find('\'', i + 1)) {
    size_t end = sql.find('\'', i + 1);
    if (end == std::string::npos) {
      out.push_back("<unterminated>");
      break;
    }
    out.push_back(sql.substr(i + 1, end - i - 1));
    i = end;
  }
  return out;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return s;
}
TEST_F(RuleSQLDBTest, EveryOperandIsBound) {
  // Every property with every operator, its operands chosen so that any of
  // them written into the text would show; each text also runs.
  const std::vector<std::string> kWords = {"Zq'v%_1\\", "Zq'w%_2\\"};
  const std::set<std::string> kConstants = {"accepted", "speech", "none",
                                            "no_audio", "", "\\", "/"};
  int made = 0;
  for (const rules::Property& p : rules::Properties()) {
    for (std::string_view op : p.Ops) {
      std::vector<std::string> v = kWords;
      switch (p.Kind) {
        case rules::ValueKind::kNumber:
          v = {"4242.5", "1717"};
          break;
        case rules::ValueKind::kDate:
          v = op == "within" ? std::vector<std::string>{"3.25"}
                             : std::vector<std::string>{"2031-07-09",
                                                        "2030-02-03"};
          break;
        case rules::ValueKind::kColor:
          v = {"#e04040", "77"};
          break;
        default:
          break;
      }
      if (p.Name == "shape") v = {"square"};
      Rule r = cond(std::string(p.Name), std::string(op), v);
      ASSERT_TRUE(r.Check()) << p.Name << " " << op;
      auto st = ruleSQL(r, now_);
      std::string what = std::string(p.Name) + " " + std::string(op);
      for (const std::string& operand : v) {
        std::string o = operand.starts_with('#') ? operand.substr(1) : operand;
        EXPECT_EQ(lower(st.sql).find(lower(o)), std::string::npos)
            << what << ": " << st.sql;
      }
      for (const std::string& lit : literals(st.sql)) {
        EXPECT_TRUE(kConstants.contains(lit)) << what << ": '" << lit << "'";
      }
      EXPECT_EQ(static_cast<size_t>(std::count(st.sql.begin(), st.sql.end(), '?')),
                st.args.size())
          << what;
      EXPECT_NE(st.sql, "1") << what;
      auto rows =
          internal::Reader(*lib_, kCtx)
              .Query(kCtx, "SELECT count(*) FROM items WHERE (" + st.sql + ")",
                     st.args);
      EXPECT_TRUE(rows) << what << ": " << st.sql << ": "
                        << rows.error().Message();
      ++made;
    }
  }
  EXPECT_EQ(made, 77);
}

}  // namespace
}  // namespace lumbra::library::rulesql
