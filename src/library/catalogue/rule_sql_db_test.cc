#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "library/catalogue/palettes.h"
#include "library/catalogue/rule_sql_internal.h"
#include "library/catalogue/rule_sql_fixture_test.h"

namespace lumbra::library::rulesql {
namespace {

TEST_F(RuleSQLDBTest, TextColumns) {
  add("photo", [](Item& it) { it.Name = "photo"; });
  add("upper", [](Item& it) { it.Name = "PHOTO"; });
  add("sale", [](Item& it) {
    it.Name = "big 50%_off sale";
    it.Note = "keep";
  });
  add("near", [](Item& it) {
    it.Name = "500 off";
    it.SourceURL = "https://example.com/a";
  });
  add("slash", [](Item& it) { it.Name = R"(a\b)"; });
  check({
      {"is ignores case", cond("name", "is", {"Photo"}), {"photo", "upper"}},
      {"is_not", cond("name", "is_not", {"photo"}), {"near", "sale", "slash"}},
      {"contains takes % and _ literally", cond("name", "contains", {"50%_off"}),
       {"sale"}},
      {"not_contains", cond("name", "not_contains", {"50%_off"}),
       {"near", "photo", "slash", "upper"}},
      {"contains a backslash", cond("name", "contains", {R"(\)"}), {"slash"}},
      {"starts", cond("name", "starts", {"PHO"}), {"photo", "upper"}},
      {"ends", cond("name", "ends", {"% sale"}), {}},
      {"ends literally", cond("name", "ends", {"_off sale"}), {"sale"}},
      {"note empty", cond("note", "empty"), {"near", "photo", "slash", "upper"}},
      {"note not_empty", cond("note", "not_empty"), {"sale"}},
      {"source starts", cond("source", "starts", {"https://"}), {"near"}},
  });
}

TEST_F(RuleSQLDBTest, NumbersAndChoices) {
  add("s0999", [](Item& it) { it.Size = 999; });
  add("s1000", [](Item& it) {
    it.Size = 1000;
    it.Rating = 4;
  });
  add("s5000", [](Item& it) {
    it.Size = 5000;
    it.Kind = "video";
    it.Ext = "mp4";
    it.Duration = 12.5;
  });
  add("s5001", [](Item& it) { it.Size = 5001; });
  check({
      {"between in either order", cond("size", "between", {"5000", "1000"}),
       {"s1000", "s5000"}},
      {"gt", cond("size", "gt", {"1000"}), {"s5000", "s5001"}},
      {"lt", cond("size", "lt", {"1000"}), {"s0999"}},
      {"is", cond("size", "is", {"5001"}), {"s5001"}},
      {"an unreadable number is 0", cond("size", "gt", {"lots"}),
       {"s0999", "s1000", "s5000", "s5001"}},
      // NaN and the infinities read as 0 too: a NaN bound as it is would
      // become NULL, and the condition and its negation would both miss.
      {"nan is 0", cond("size", "gt", {"nan"}),
       {"s0999", "s1000", "s5000", "s5001"}},
      {"negated nan is 0", group("all", {cond("size", "lt", {"NaN"})}, true),
       {"s0999", "s1000", "s5000", "s5001"}},
      {"inf is 0", cond("size", "lt", {"inf"}), {}},
      {"-infinity is 0", cond("size", "gt", {"-infinity"}),
       {"s0999", "s1000", "s5000", "s5001"}},
      {"between with nan", cond("size", "between", {"nan", "1000"}),
       {"s0999", "s1000"}},
      {"fractions", cond("duration", "gt", {"12.25"}), {"s5000"}},
      {"rating", cond("rating", "is", {"4"}), {"s1000"}},
      {"kind in any case", cond("kind", "is", {"VIDEO"}), {"s5000"}},
      {"ext is_not", cond("ext", "is_not", {"PNG"}), {"s5000"}},
  });
}

TEST_F(RuleSQLDBTest, DaysOfTheLocalZone) {
  // The fixture's zone is UTC+8 and its clock 2024-05-01T18:31+08:00.
  struct Added {
    const char* id;
    const char* when;
  };
  const Added kItems[] = {
      {"a_dec31", "2023-12-31T23:59:59.999+08:00"},
      {"b_jan01", "2024-01-01T00:00:00+08:00"},
      {"c_mar31", "2024-03-31T23:59:59.999+08:00"},
      {"d_apr01", "2024-04-01T00:00:00+08:00"},
      {"e_apr30", "2024-04-30T23:59:59.999+08:00"},
      {"f_may01", "2024-05-01T00:00:00+08:00"},
      {"g_may01", "2024-05-01T08:00:00+08:00"},
  };
  for (const auto& a : kItems) {
    add(a.id, [&](Item& it) { it.AddedAt = at(a.when); });
  }
  // Modification times: one item has none.
  exec("UPDATE items SET file_mtime = added_at WHERE id <> 'g_may01'");
  check({
      {"between, later day included whole",
       cond("added", "between", {"2024-03-31", "2024-01-01"}),
       {"b_jan01", "c_mar31"}},
      {"after includes the day", cond("added", "after", {"2024-05-01"}),
       {"f_may01", "g_may01"}},
      {"before excludes the day", cond("added", "before", {"2024-05-01"}),
       {"a_dec31", "b_jan01", "c_mar31", "d_apr01", "e_apr30"}},
      {"within half a day", cond("added", "within", {"0.5"}), {"g_may01"}},
      {"within a day", cond("added", "within", {"1"}),
       {"e_apr30", "f_may01", "g_may01"}},
      {"an impossible day reads as 0", cond("added", "before", {"2024-02-30"}),
       {}},
      {"modified after an unreadable day: all with a time",
       cond("modified", "after", {"someday"}),
       {"a_dec31", "b_jan01", "c_mar31", "d_apr01", "e_apr30", "f_may01"}},
      {"modified before a far day misses no time",
       cond("modified", "before", {"2100-01-01"}),
       {"a_dec31", "b_jan01", "c_mar31", "d_apr01", "e_apr30", "f_may01"}},
  });
  // A huge span stays within range and selects everything.
  EXPECT_EQ(matching(cond("added", "within", {"1e300"})).size(), 7u);
  EXPECT_EQ(matching(cond("added", "within", {"-1e300"})).size(), 0u);
  // "inf" does not read as a number: within 0 days of now.
  EXPECT_EQ(matching(cond("added", "within", {"inf"})).size(), 0u);
}

TEST_F(RuleSQLDBTest, BetweenDaysAcrossDaylightSavingTime) {
  // Central European time: 31 March 2024 has 23 hours, 27 October 25.
  fixture::LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  add("mar31_late", [](Item& it) { it.AddedAt = at("2024-03-31T23:30:00+02:00"); });
  add("apr01_early", [](Item& it) { it.AddedAt = at("2024-04-01T00:30:00+02:00"); });
  add("oct27_late", [](Item& it) { it.AddedAt = at("2024-10-27T23:30:00+01:00"); });
  add("oct28_early", [](Item& it) { it.AddedAt = at("2024-10-28T00:00:00+01:00"); });
  check({
      {"spring", cond("added", "between", {"2024-03-01", "2024-03-31"}),
       {"mar31_late"}},
      {"autumn", cond("added", "between", {"2024-10-27", "2024-10-01"}),
       {"oct27_late"}},
      {"after in summer time", cond("added", "after", {"2024-04-01"}),
       {"apr01_early", "oct27_late", "oct28_early"}},
  });
  auto st = ruleSQL(cond("added", "between", {"2024-10-27", "2024-10-27"}), now_);
  EXPECT_EQ(st.args, (sqlitedb::Args{msAt("2024-10-27T00:00:00+02:00"),
                                     msAt("2024-10-28T00:00:00+01:00")}));
}

TEST_F(RuleSQLDBTest, Shapes) {
  auto size = [](int64_t w, int64_t h) {
    return [=](Item& it) {
      it.Width = w;
      it.Height = h;
    };
  };
  add("sq104", size(100, 104));
  add("tall106", size(100, 106));
  add("wide106", size(106, 100));
  add("zero_w", size(0, 100));
  add("zero_h", size(100, 0));
  check({
      {"square", cond("shape", "is", {"square"}), {"sq104"}},
      {"tall", cond("shape", "is", {"tall"}), {"tall106"}},
      {"wide", cond("shape", "is", {"wide"}), {"wide106"}},
      {"not square", cond("shape", "is_not", {"square"}), {"tall106", "wide106"}},
      {"not tall", cond("shape", "is_not", {"tall"}), {"sq104", "wide106"}},
      {"not wide", cond("shape", "is_not", {"wide"}), {"sq104", "tall106"}},
      {"another shape is true", cond("shape", "is", {"round"}),
       {"sq104", "tall106", "wide106", "zero_h", "zero_w"}},
  });
}

TEST_F(RuleSQLDBTest, Speech) {
  add("none_row");
  add("spoken");
  add("silent");
  add("no_audio");
  add("music");
  exec("INSERT INTO speech (item_id, state, updated_at) VALUES "
       "('spoken', 'speech', 0), ('silent', 'none', 0), "
       "('no_audio', 'no_audio', 0), ('music', 'music', 0)");
  check({
      {"is yes", cond("speech", "is", {"yes"}), {"spoken"}},
      {"is no", cond("speech", "is", {"no"}), {"no_audio", "silent"}},
      {"is_not yes", cond("speech", "is_not", {"yes"}),
       {"music", "no_audio", "none_row", "silent"}},
      {"is_not no", cond("speech", "is_not", {"no"}),
       {"music", "none_row", "spoken"}},
  });
}

TEST_F(RuleSQLDBTest, DerivedTexts) {
  add("ocr");
  add("blank");
  add("none");
  exec("INSERT INTO texts (item_rid, kind, content, updated_at) "
       "SELECT rid, 'ocr', 'Total: 50%_off today', 0 FROM items WHERE id = 'ocr'");
  exec("INSERT INTO texts (item_rid, kind, content, updated_at) "
       "SELECT rid, 'doc', '', 0 FROM items WHERE id = 'blank'");
  check({
      {"contains", cond("text", "contains", {"50%_OFF"}), {"ocr"}},
      {"contains literally", cond("text", "contains", {"50%_offx"}), {}},
      {"not_contains", cond("text", "not_contains", {"total"}), {"blank", "none"}},
      {"not_empty", cond("text", "not_empty"), {"ocr"}},
      {"empty", cond("text", "empty"), {"blank", "none"}},
  });
}

TEST_F(RuleSQLDBTest, Tags) {
  for (const char* id : {"both", "a_only", "b_suggested", "rejected", "bare"}) {
    add(id);
  }
  exec("INSERT INTO tags (id, name, created_at, updated_at) VALUES "
       "('ta', 'Alpha', 0, 0), ('tb', 'beta', 0, 0), ('tc', '50%_off', 0, 0)");
  exec("INSERT INTO item_tags (item_id, tag_id, state, created_at) VALUES "
       "('both', 'ta', 'accepted', 0), ('both', 'tb', 'accepted', 0), "
       "('a_only', 'ta', 'accepted', 0), "
       "('b_suggested', 'ta', 'accepted', 0), "
       "('b_suggested', 'tb', 'suggested', 0), "
       "('rejected', 'ta', 'rejected', 0), ('rejected', 'tb', 'rejected', 0), "
       "('rejected', 'tc', 'suggested', 0)");
  check({
      {"all needs both accepted", cond("tag", "all", {"alpha", "BETA"}),
       {"both"}},
      {"any", cond("tag", "any", {"beta", "nothing"}), {"both"}},
      {"any in any case", cond("tag", "any", {"ALPHA"}),
       {"a_only", "b_suggested", "both"}},
      {"none", cond("tag", "none", {"alpha"}), {"bare", "rejected"}},
      {"none of two", cond("tag", "none", {"alpha", "beta"}), {"bare", "rejected"}},
      {"contains", cond("tag", "contains", {"ET"}), {"both"}},
      {"contains only accepted", cond("tag", "contains", {"%_"}), {}},
      {"not_empty", cond("tag", "not_empty"), {"a_only", "b_suggested", "both"}},
      {"empty", cond("tag", "empty"), {"bare", "rejected"}},
  });
}

TEST_F(RuleSQLDBTest, Folders) {
  // Work/Design/Icons, Home/design, Misc, Designs.
  exec("INSERT INTO folders (id, parent_id, name, created_at, updated_at) VALUES "
       "('work', NULL, 'Work', 0, 0), ('wd', 'work', 'Design', 0, 0), "
       "('icons', 'wd', 'Icons', 0, 0), ('home', NULL, 'Home', 0, 0), "
       "('hd', 'home', 'design', 0, 0), ('misc', NULL, 'Misc', 0, 0), "
       "('designs', NULL, 'Designs', 0, 0)");
  const std::pair<const char*, const char*> kIn[] = {
      {"in_work", "work"},   {"in_wd", "wd"},       {"in_icons", "icons"},
      {"in_hd", "hd"},       {"in_misc", "misc"},   {"in_designs", "designs"},
      {"in_two", "icons"},   {"in_two", "misc"},
  };
  for (const auto& [item, folder] : kIn) {
    if (!queryInt("SELECT count(*) FROM items WHERE id = ?", {item})) add(item);
    exec("INSERT INTO item_folders (item_id, folder_id, added_at) VALUES (?, ?, 0)",
         {item, folder});
  }
  add("loose");
  check({
      {"any Design: every folder so named and below",
       cond("folder", "any", {"Design"}),
       {"in_hd", "in_icons", "in_two", "in_wd"}},
      {"a path", cond("folder", "any", {"work/DESIGN"}),
       {"in_icons", "in_two", "in_wd"}},
      {"a deeper path", cond("folder", "any", {"Work/Design/Icons"}),
       {"in_icons", "in_two"}},
      {"not a path from the top", cond("folder", "any", {"Design/Icons"}), {}},
      {"a top folder", cond("folder", "any", {"work"}),
       {"in_icons", "in_two", "in_wd", "in_work"}},
      {"all", cond("folder", "all", {"Design", "Misc"}), {"in_two"}},
      {"none", cond("folder", "none", {"Design", "Misc"}),
       {"in_designs", "in_work", "loose"}},
      {"contains: own folders only", cond("folder", "contains", {"sign"}),
       {"in_designs", "in_hd", "in_wd"}},
      {"not_empty", cond("folder", "not_empty"),
       {"in_designs", "in_hd", "in_icons", "in_misc", "in_two", "in_wd",
        "in_work"}},
      {"empty", cond("folder", "empty"), {"loose"}},
  });
}

TEST_F(RuleSQLDBTest, ColoursByTolerance) {
  const std::pair<const char*, PaletteColor> kPalettes[] = {
      {"exact", {0xe0, 0x40, 0x40, 0.5}},      // distance 0
      {"near", {0xe0, 0x50, 0x50, 0.5}},       // about 0.026
      {"orange", {0xe0, 0x90, 0x40, 0.5}},     // about 0.166
      {"blue", {0x40, 0x40, 0xe0, 0.9}},       // about 0.377
      {"speck", {0xe0, 0x40, 0x40, 0.01}},     // too small a share
      {"logo", {0xe0, 0x40, 0x40, 0.01, true}},  // small, but an accent
  };
  for (const auto& [id, color] : kPalettes) {
    add(id);
    ASSERT_TRUE(SetPalette(*lib_, kCtx, id, {PaletteColor{0, 0, 0, 0.2}, color}));
  }
  add("no_palette");
  const Ids kDefault = {"exact", "logo", "near"};
  check({
      {"default", cond("color", "similar", {"#e04040"}), kDefault},
      {"0", cond("color", "similar", {"#e04040", "0"}), kDefault},
      {"101", cond("color", "similar", {"#e04040", "101"}), kDefault},
      {"x", cond("color", "similar", {"#e04040", "x"}), kDefault},
      {"100", cond("color", "similar", {"#e04040", "100"}),
       {"exact", "logo", "near", "orange"}},
      {"1", cond("color", "similar", {"#e04040", "1"}), {"exact", "logo"}},
      {"unreadable colour is black", cond("color", "similar", {"#nothex"}),
       {"blue", "exact", "logo", "near", "orange", "speck"}},
  });
}

TEST_F(RuleSQLDBTest, GroupsOverRows) {
  add("png");
  add("gif", [](Item& it) { it.Ext = "gif"; });
  add("video", [](Item& it) {
    it.Kind = "video";
    it.Ext = "mp4";
  });
  const Ids kAll = {"gif", "png", "video"};
  check({
      {"negated any", group("any", {cond("kind", "is", {"video"}),
                                    cond("ext", "is", {"gif"})},
                            true),
       {"png"}},
      {"any with a raw condition", group("any", {raw(), cond("ext", "is", {"png"})}),
       {"png"}},
      {"any with an invalid condition matches all",
       group("any", {cond("size", "between", {"1"}), cond("ext", "is", {"png"})}),
       kAll},
      {"all with an invalid condition drops it",
       group("all", {cond("size", "between", {"1"}), cond("ext", "is", {"png"})}),
       {"png"}},
      {"raw conditions only", group("all", {raw(), raw()}), kAll},
      {"negated all", group("all", {cond("kind", "is", {"image"}),
                                    cond("ext", "is_not", {"gif"})},
                            true),
       {"gif", "video"}},
  });
}

}  // namespace
}  // namespace lumbra::library::rulesql
