#include "library/catalogue/smart_folders.h"
#include "library/catalogue/smart_folders_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "library/catalogue/saved_filters.h"
#include "library/library_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "library/sidecar/smart_text.h"
#include "library/sidecar/smart_text_internal.h"
#include "library/unsync.h"
#include "rules/rule.h"
#include "rules/rule_json.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;
using fixture::kCtx;
using fixture::kNowMS;
using fixture::ms;
using Ids = std::vector<std::string>;

rules::Rule cond(std::string prop, std::string op,
                 std::vector<std::string> value) {
  return rules::Rule{.Prop = std::move(prop), .Op = std::move(op),
                     .Value = std::move(value)};
}

rules::Rule all(std::vector<rules::Rule> children) {
  return rules::Rule{.Match = "all", .Rules = std::move(children)};
}

class SmartTest : public fixture::LibraryTest {
 protected:
  std::string file() const { return dir_ + "/smart-folders.json"; }
  std::string fileText() const { return testutil::ReadFile(file()); }

  SmartFolder make(const std::string& name, const std::string& parent = "",
                   const rules::Rule& rule = all({})) {
    auto made = CreateSmartFolder(*lib_, kCtx, name, parent, rule);
    EXPECT_TRUE(made) << made.error().Message();
    return made ? *made : SmartFolder{};
  }

  // The ids of the file's smart folders, in file order.
  Ids fileIDs() {
    Ids out;
    auto j = core::ParseJSON(fileText());
    if (!j || !j->contains("smartFolders")) return out;
    for (const auto& f : (*j)["smartFolders"]) out.push_back(f["id"]);
    return out;
  }

  // The ids of the listing, in listing order.
  Ids listed() {
    Ids out;
    auto all = SmartFolders(*lib_, kCtx);
    EXPECT_TRUE(all) << all.error().Message();
    if (all) {
      for (const auto& f : *all) out.push_back(f.ID);
    }
    return out;
  }

  int64_t position(const std::string& id) {
    return queryInt("SELECT position FROM smart_folders WHERE id = ?", {id});
  }
  std::string parentOf(const std::string& id) {
    auto rows = internal::Writer(*lib_).Query(
        kCtx, "SELECT coalesce(parent_id, '') FROM smart_folders WHERE id = ?",
        {id});
    EXPECT_TRUE(rows);
    if (!rows || rows->rows.empty()) return "<none>";
    return sqlitedb::AsString(rows->rows[0][0]);
  }
  std::string text(const std::string& sql, const sqlitedb::Args& args = {}) {
    auto rows = internal::Writer(*lib_).Query(kCtx, sql, args);
    EXPECT_TRUE(rows) << sql;
    if (!rows || rows->rows.empty()) return "<none>";
    return sqlitedb::AsString(rows->rows[0][0]);
  }

  // Checks that a refused write left the database, the file and the bus as
  // they were.
  void expectUntouched(const std::string& before_file, int64_t before_rows) {
    EXPECT_EQ(fileText(), before_file);
    EXPECT_EQ(queryInt("SELECT count(*) FROM smart_folders"), before_rows);
    EXPECT_TRUE(takeEvents().empty());
  }

  void expectSmartEvent() {
    auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].What, "smart");
    EXPECT_EQ(events[0].Library, lib_->ID());
    EXPECT_TRUE(events[0].IDs.empty());
  }
};

// ---- The file and the event ----

// The exact shape of smart-folders.json: version 1, smart folders in listing
// order (a child before a later top-level sibling), optional members left
// out, times in the local zone with at most three fraction digits, and no
// "savedFilters" member while there are none.
TEST_F(SmartTest, SmartFolderChangesWriteRowFileAndAnnounce) {
  now_ = ms(kNowMS + 123);
  SmartFolder a = make("Posters", "", rules::Rule{.Match = "any"});
  expectSmartEvent();
  now_ = ms(kNowMS + 1500);
  SmartFolder c = make("Clips");
  now_ = ms(kNowMS + 2000);
  SmartFolder b = make(" Pngs\t", a.ID, all({cond("ext", "is", {"png"})}));
  takeEvents();

  EXPECT_EQ(a.Position, 0);
  EXPECT_EQ(c.Position, 1);
  EXPECT_EQ(b.Position, 0);
  EXPECT_EQ(b.Name, "Pngs");
  EXPECT_EQ(b.ParentID, a.ID);
  EXPECT_EQ(b.CreatedAt, ms(kNowMS + 2000));
  EXPECT_EQ(b.UpdatedAt, b.CreatedAt);
  EXPECT_EQ(text("SELECT rules FROM smart_folders WHERE id = ?", {b.ID}),
            R"({"rule":{"match":"all","rules":[{"prop":"ext","op":"is","value":["png"]}]}})");
  EXPECT_EQ(text("SELECT name FROM smart_folders WHERE id = ?", {b.ID}), "Pngs");
  EXPECT_EQ(queryInt("SELECT created_at FROM smart_folders WHERE id = ?",
                     {a.ID}),
            kNowMS + 123);
  EXPECT_EQ(queryInt("SELECT count(*) FROM smart_folders WHERE id = ? AND "
                     "parent_id IS NULL",
                     {a.ID}),
            1);

  const std::string want = R"({
  "version": 1,
  "smartFolders": [
    {
      "id": ")" + a.ID + R"(",
      "position": 0,
      "name": "Posters",
      "rules": {
        "rule": {
          "match": "any"
        }
      },
      "createdAt": "2024-05-01T18:31:00.123+08:00",
      "updatedAt": "2024-05-01T18:31:00.123+08:00"
    },
    {
      "id": ")" + b.ID + R"(",
      "parentId": ")" + a.ID + R"(",
      "position": 0,
      "name": "Pngs",
      "rules": {
        "rule": {
          "match": "all",
          "rules": [
            {
              "prop": "ext",
              "op": "is",
              "value": [
                "png"
              ]
            }
          ]
        }
      },
      "createdAt": "2024-05-01T18:31:02+08:00",
      "updatedAt": "2024-05-01T18:31:02+08:00"
    },
    {
      "id": ")" + c.ID + R"(",
      "position": 1,
      "name": "Clips",
      "rules": {
        "rule": {
          "match": "all"
        }
      },
      "createdAt": "2024-05-01T18:31:01.5+08:00",
      "updatedAt": "2024-05-01T18:31:01.5+08:00"
    }
  ]
}
)";
  EXPECT_EQ(fileText(), want);
  EXPECT_EQ(listed(), (Ids{a.ID, b.ID, c.ID}));
  auto built = smartFoldersText(internal::Writer(*lib_), kCtx);
  ASSERT_TRUE(built);
  EXPECT_EQ(*built, want);

  // Icon and colour appear once set; the update time moves, the creation
  // time stays.
  now_ = ms(kNowMS + 60000);
  ASSERT_TRUE(UpdateSmartFolder(*lib_, kCtx, c.ID,
                                {.Icon = "star", .Color = "#e04040"}));
  expectSmartEvent();
  auto json = core::ParseJSON(fileText());
  ASSERT_TRUE(json);
  const core::Json& entry = (*json)["smartFolders"][2];
  std::vector<std::string> keys;
  for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (Ids{"id", "position", "name", "icon", "color", "rules",
                       "createdAt", "updatedAt"}));
  EXPECT_EQ(entry["icon"], "star");
  EXPECT_EQ(entry["updatedAt"], "2024-05-01T18:32:00+08:00");
  EXPECT_EQ(entry["createdAt"], "2024-05-01T18:31:01.5+08:00");
}

TEST_F(SmartTest, SmartFolderFileWhenEmpty) {
  SmartFolder a = make("A");
  ASSERT_TRUE(DeleteSmartFolder(*lib_, kCtx, a.ID));
  EXPECT_EQ(fileText(), "{\n  \"version\": 1,\n  \"smartFolders\": []\n}\n");
}

// The funnel announces "smart" after "folders" and "tags" and before the
// items.
TEST_F(SmartTest, SmartFunnelEventOrder) {
  insert(plain("I1"));
  ASSERT_TRUE(internal::Change(
      *lib_, kCtx, changeItems | changeFolders | changeTags | changeSmartFile,
      [] { return core::Result<Ids>(Ids{"I1"}); }));
  auto events = takeEvents();
  std::vector<std::string> what;
  for (const auto& e : events) what.push_back(e.What);
  EXPECT_EQ(what, (Ids{"folders", "tags", "smart", "items"}));
  EXPECT_TRUE(libtest::Exists(file()));
  // A change without the flag leaves the file alone.
  fs::remove(file());
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeFolders,
                               [] { return core::Result<Ids>(Ids{}); }));
  EXPECT_FALSE(libtest::Exists(file()));
}

// ---- Creation ----

TEST_F(SmartTest, SmartFolderCreateRefusals) {
  SmartFolder top = make("Top");
  takeEvents();
  struct Case {
    const char* name;
    std::string folder_name;
    std::string parent;
    rules::Rule rule;
    const core::Error* err;
    std::string text;  // the whole message; empty: not compared
  };
  const Case kCases[] = {
      {"blank name", " \t ", "", all({}), &core::ErrInvalidRequest,
       "smart folder: empty name: invalid request"},
      {"control characters only", "\x01\x02\x7f", "", all({}),
       &core::ErrInvalidRequest, "smart folder: empty name: invalid request"},
      {"match in capitals", "X", "", rules::Rule{.Match = "AND"},
       &rules::ErrInvalidRule,
       "smart folder: rules: invalid rule: match \"AND\""},
      {"unknown property", "X", "", all({cond("stars", "gt", {"3"})}),
       &rules::ErrInvalidRule,
       "smart folder: rules: invalid rule: property \"stars\""},
      {"operator of another property", "X", "",
       all({cond("tag", "is", {"a"})}), &rules::ErrInvalidRule,
       "smart folder: rules: invalid rule: tag \"is\""},
      {"too few operands", "X", "", all({cond("size", "between", {"1"})}),
       &rules::ErrInvalidRule,
       "smart folder: rules: invalid rule: size between needs 2 values"},
      {"a bare condition without property", "X", "", rules::Rule{},
       &rules::ErrInvalidRule, ""},
      {"unknown parent", "X", "01HNOPARENT", all({}),
       &core::ErrInvalidRequest, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string before = fileText();
    auto r = CreateSmartFolder(*lib_, kCtx, c.folder_name, c.parent, c.rule);
    ASSERT_FALSE(r);
    EXPECT_TRUE(core::Is(r.error(), *c.err)) << r.error().Message();
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().Message(), c.text);
    }
    expectUntouched(before, 1);
  }
  // A valid rule with a negated group and raw conditions passes.
  rules::Rule ok = all({cond("rating", "gt", {"3", "4"}),
                        rules::Rule{.Raw = R"({"property":"x"})"}});
  ok.Rules.push_back(rules::Rule{.Match = "any", .Not = true});
  EXPECT_TRUE(CreateSmartFolder(*lib_, kCtx, "Fine", top.ID, ok));
}

TEST_F(SmartTest, SmartFolderPositionsPerParent) {
  SmartFolder p = make("P"), q = make("Q");
  std::vector<int64_t> under_p, under_q;
  for (int i = 0; i < 3; ++i) under_p.push_back(make("p", p.ID).Position);
  for (int i = 0; i < 2; ++i) under_q.push_back(make("q", q.ID).Position);
  EXPECT_EQ(under_p, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(under_q, (std::vector<int64_t>{0, 1}));
  SmartFolder r = make("R");
  EXPECT_EQ(r.Position, 2);
  // A long name is cut to 255 characters.
  SmartFolder cut = make(std::string(300, 'x'));
  EXPECT_EQ(cut.Name.size(), 255u);

  // Siblings of one position are listed by id (the made ids, all beginning
  // with "0", before "AA"); children follow their parent before its next
  // sibling.
  exec("INSERT INTO smart_folders (id, parent_id, position, name, created_at, "
       "updated_at) VALUES ('ZZ', NULL, 1, 'z', 1, 1), ('AA', NULL, 1, 'a', "
       "1, 1), ('AA1', 'AA', 0, 'a1', 1, 1)");
  auto listing = SmartFolders(*lib_, kCtx);
  ASSERT_TRUE(listing);
  Ids got;
  for (const auto& f : *listing) {
    if (f.ParentID.empty() || f.ParentID == "AA") got.push_back(f.ID);
  }
  EXPECT_EQ(got, (Ids{p.ID, q.ID, "AA", "AA1", "ZZ", r.ID, cut.ID}));
}

// ---- Moves ----

TEST_F(SmartTest, SmartFolderMoveIntoItselfIsRefused) {
  SmartFolder a = make("A");
  SmartFolder b = make("B", a.ID);
  SmartFolder c = make("C", b.ID);
  takeEvents();
  for (const std::string& target : {c.ID, b.ID, a.ID}) {
    SCOPED_TRACE(target);
    std::string before = fileText();
    auto r = MoveSmartFolder(*lib_, kCtx, a.ID, target, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(),
              "smart folder " + a.ID + ": into itself: invalid request");
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
    expectUntouched(before, 3);
    EXPECT_EQ(parentOf(a.ID), "");
  }
  // To the top level always passes the test; the grandchild becomes a
  // top-level smart folder behind A.
  ASSERT_TRUE(MoveSmartFolder(*lib_, kCtx, c.ID, "", kSmartLast));
  expectSmartEvent();
  EXPECT_EQ(parentOf(c.ID), "");
  EXPECT_EQ(listed(), (Ids{a.ID, b.ID, c.ID}));
  EXPECT_EQ(fileIDs(), listed());
  ASSERT_TRUE(MoveSmartFolder(*lib_, kCtx, a.ID, "", 0));  // already there
}

TEST_F(SmartTest, SmartFolderMovePositions) {
  SmartFolder x0 = make("X0"), x1 = make("X1"), x2 = make("X2");
  SmartFolder p = make("P");
  SmartFolder m = make("M", p.ID);
  SmartFolder n = make("N", p.ID);
  SmartFolder o = make("O", p.ID);
  takeEvents();

  struct Case {
    const char* name;
    int64_t index;
    Ids top;  // the top level afterwards, in listing order
  };
  const Case kCases[] = {
      {"last", kSmartLast, {x0.ID, x1.ID, x2.ID, p.ID, m.ID}},
      {"negative index: first", -5, {m.ID, x0.ID, x1.ID, x2.ID, p.ID}},
      {"in the middle", 2, {x0.ID, x1.ID, m.ID, x2.ID, p.ID}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(MoveSmartFolder(*lib_, kCtx, m.ID, p.ID, 0));
    now_ += std::chrono::seconds(1);
    ASSERT_TRUE(MoveSmartFolder(*lib_, kCtx, m.ID, "", c.index));
    Ids top;
    auto now_listed = SmartFolders(*lib_, kCtx);
    ASSERT_TRUE(now_listed);
    for (const auto& f : *now_listed) {
      if (f.ParentID.empty()) top.push_back(f.ID);
    }
    EXPECT_EQ(top, c.top);
    // The new siblings are numbered 0 to n-1.
    for (size_t i = 0; i < c.top.size(); ++i) {
      EXPECT_EQ(position(c.top[i]), static_cast<int64_t>(i)) << c.top[i];
    }
    EXPECT_EQ(queryInt("SELECT updated_at FROM smart_folders WHERE id = ?",
                       {m.ID}),
              core::UnixMilli(now_));
    EXPECT_EQ(fileIDs(), listed());
  }
  // The former siblings keep their numbers: N and O stay at 1 and 2.
  EXPECT_EQ(position(n.ID), 1);
  EXPECT_EQ(position(o.ID), 2);
  takeEvents();

  // Unknown ids change nothing.
  std::string before = fileText();
  auto missing = MoveSmartFolder(*lib_, kCtx, "01HNOSUCH", "", 0);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound))
      << missing.error().Message();
  expectUntouched(before, 7);
  auto no_parent = MoveSmartFolder(*lib_, kCtx, x0.ID, "01HNOPARENT", 0);
  ASSERT_FALSE(no_parent);
  EXPECT_TRUE(core::Is(no_parent.error(), core::ErrInvalidRequest))
      << no_parent.error().Message();
  expectUntouched(before, 7);
  EXPECT_EQ(parentOf(x0.ID), "");
}

// ---- Updates and deletes ----

TEST_F(SmartTest, SmartFolderUpdates) {
  SmartFolder a = make("A");
  takeEvents();
  const std::string eagle =
      R"({"eagle": {"conditions": [{"match": "AND", "rules": []}]}})";
  struct Case {
    const char* name;
    std::string id;
    SmartFolderPatch patch;
    const core::Error* err;  // nullptr: succeeds
    std::string text;        // the message; empty: not compared
    std::string column;      // a column checked afterwards
    std::string value;
  };
  const Case kCases[] = {
      {"rename", a.ID, {.Name = "  Renamed\n"}, nullptr, "", "name", "Renamed"},
      {"colour", a.ID, {.Color = "#00ff00"}, nullptr, "", "color", "#00ff00"},
      {"imported rules kept as given", a.ID, {.Rules = eagle}, nullptr, "",
       "rules", eagle},
      {"valid rule", a.ID, {.Rules = R"({"rule":{"prop":"ext","op":"is","value":["gif"]}})"},
       nullptr, "", "rules", R"({"rule":{"prop":"ext","op":"is","value":["gif"]}})"},
      {"empty name", a.ID, {.Name = "\t"}, &core::ErrInvalidRequest,
       "smart folder " + a.ID + ": empty name: invalid request", "name",
       "A"},
      {"invalid rule", a.ID,
       {.Rules = R"({"rule":{"prop":"size","op":"between","value":["1"]}})"},
       &rules::ErrInvalidRule,
       "smart folder " + a.ID +
           ": rules: invalid rule: size between needs 2 values",
       "", ""},
      {"rules that are no JSON", a.ID, {.Rules = "{"},
       &core::ErrInvalidRequest, "", "", ""},
      {"rules that are no object", a.ID, {.Rules = "[1]"},
       &core::ErrInvalidRequest, "", "", ""},
      {"unknown id", "01HNOSUCH", {.Icon = "x"}, &core::ErrNotFound,
       "smart folder 01HNOSUCH: not found", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.name == std::string("empty name")) {
      // Restore the first name so that the column shows nothing changed.
      ASSERT_TRUE(UpdateSmartFolder(*lib_, kCtx, a.ID, {.Name = "A"}));
      takeEvents();
    }
    std::string before = fileText();
    now_ += std::chrono::seconds(1);
    auto r = UpdateSmartFolder(*lib_, kCtx, c.id, c.patch);
    if (c.err == nullptr) {
      ASSERT_TRUE(r) << r.error().Message();
      expectSmartEvent();
      EXPECT_NE(fileText(), before);
      EXPECT_EQ(queryInt("SELECT updated_at FROM smart_folders WHERE id = ?",
                         {a.ID}),
                core::UnixMilli(now_));
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(core::Is(r.error(), *c.err)) << r.error().Message();
      if (!c.text.empty()) {
      EXPECT_EQ(r.error().Message(), c.text);
    }
      expectUntouched(before, 1);
    }
    if (!c.column.empty()) {
      EXPECT_EQ(text("SELECT " + c.column + " FROM smart_folders WHERE id = ?",
                     {a.ID}),
                c.value);
    }
  }

  // Nothing given: no write, no file, no event.
  fs::remove(file());
  int64_t updated =
      queryInt("SELECT updated_at FROM smart_folders WHERE id = ?", {a.ID});
  now_ += std::chrono::seconds(1);
  ASSERT_TRUE(UpdateSmartFolder(*lib_, kCtx, a.ID, {}));
  EXPECT_FALSE(libtest::Exists(file()));
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(queryInt("SELECT updated_at FROM smart_folders WHERE id = ?",
                     {a.ID}),
            updated);
}

TEST_F(SmartTest, SmartFolderDeleteTakesTheDescendants) {
  SmartFolder a = make("A");
  SmartFolder b = make("B", a.ID);
  SmartFolder c = make("C", b.ID);
  SmartFolder d = make("D");
  takeEvents();
  ASSERT_TRUE(DeleteSmartFolder(*lib_, kCtx, a.ID));
  expectSmartEvent();
  EXPECT_EQ(queryInt("SELECT count(*) FROM smart_folders"), 1);
  EXPECT_EQ(fileIDs(), (Ids{d.ID}));
  std::string before = fileText();
  auto gone = DeleteSmartFolder(*lib_, kCtx, c.ID);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(core::Is(gone.error(), core::ErrNotFound));
  EXPECT_EQ(gone.error().Message(), "smart folder " + c.ID + ": not found");
  expectUntouched(before, 1);
}

// ---- Reading rules ----

// Whether the tree holds a condition with that property and operands.
bool holds(const rules::Rule& rule, const std::string& prop,
           const Ids& value) {
  if (rule.Prop == prop && rule.Value == value) return true;
  for (const auto& child : rule.Rules) {
    if (holds(child, prop, value)) return true;
  }
  return false;
}

TEST_F(SmartTest, SmartFolderRulesAndTheImportedFolderResolver) {
  exec("INSERT INTO folders (id, name, created_at, updated_at) VALUES "
       "('F1', 'Posters', 1, 1), ('F2', 'Other', 1, 1), ('F3', ' Raw ', 1, "
       "1)");
  exec("INSERT INTO import_sources (id, kind, path, created_at, updated_at) "
       "VALUES ('S1', 'eagle', '/e', 1, 1)");
  exec("INSERT INTO import_map (source_id, kind, ext_id, kov_id, updated_at) "
       "VALUES ('S1', 'folder', 'E1', 'F1', 1), ('S1', 'item', 'E2', 'F2', 1), "
       "('S1', 'folder', 'E3', 'F3', 1)");

  auto resolve = folderResolver(*lib_, kCtx);
  EXPECT_EQ(resolve("folder", "E1"), "Posters");
  EXPECT_EQ(resolve("folder", "E2"), "");  // mapped, but as an item
  EXPECT_EQ(resolve("folder", "E9"), "");
  EXPECT_EQ(resolve("tag", "E1"), "");
  // The name as the folders table holds it, which is what a folder condition
  // is matched against.
  EXPECT_EQ(resolve("folder", "E3"), " Raw ");

  SmartFolder mine = make("Mine", "", all({cond("ext", "is", {"png"})}));
  rules::Decoded got = SmartFolderRule(*lib_, kCtx, mine);
  EXPECT_FALSE(got.Err);
  EXPECT_EQ(got.Rule, all({cond("ext", "is", {"png"})}));

  SmartFolder imported{
      .Rules = R"({"eagle":{"conditions":[{"match":"AND","rules":[)"
               R"({"property":"folders","method":"union","value":["E1"]}]}]}})"};
  got = SmartFolderRule(*lib_, kCtx, imported);
  EXPECT_FALSE(got.Err);
  EXPECT_TRUE(holds(got.Rule, "folder", {"Posters"}));

  SmartFolder broken{.Rules = "{"};
  got = SmartFolderRule(*lib_, kCtx, broken);
  EXPECT_TRUE(got.Err);
  EXPECT_EQ(got.Rule, rules::Rule{.Match = "all"});
}

// ---- Stored rules ----

// The rules column holds the given JSON with the white space between tokens
// removed and every token as written; what cannot be stored as JSON becomes
// {}, also a value nested so deep that writing it out again would exhaust
// the stack.
TEST_F(SmartTest, SmartFolderRulesAreStoredCompact) {
  exec("INSERT INTO import_sources (id, kind, path, created_at, updated_at) "
       "VALUES ('S1', 'eagle', '/e', 1, 1)");
  auto nested = [](int levels) {
    return R"({"eagle":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  struct Case {
    const char* name;
    std::string rules;
    std::string stored;
  };
  const Case kCases[] = {
      {"tokens kept as written",
       " { \"eagle\" : { \"n\" : 1.50 , \"s\" : \"a \\u00e9 <b> \\\" c\\\\\" ,"
       " \"big\" : 123456789012345678901234567890 } }\n",
       R"({"eagle":{"n":1.50,"s":"a \u00e9 <b> \" c\\","big":123456789012345678901234567890}})"},
      {"byte order mark", "\xEF\xBB\xBF{\"rule\": {\"match\": \"any\"}}",
       R"({"rule":{"match":"any"}})"},
      {"no object", "\t[1, 2]\n", "[1,2]"},
      {"empty", "", "{}"},
      {"null", "null", "{}"},
      {"no JSON", "not json", "{}"},
      {"as deep as a rule may be", nested(rules::kMaxJSONDepth),
       nested(rules::kMaxJSONDepth)},
      {"one level deeper", nested(rules::kMaxJSONDepth + 1), "{}"},
      {"far too deep", nested(200000), "{}"},
  };
  std::vector<SmartFolder> given;
  for (const auto& c : kCases) {
    given.push_back({.Name = c.name, .Rules = c.rules});
  }
  ASSERT_TRUE(AddImportedSmartFolders(*lib_, kCtx, "S1", given, {}));
  auto json = core::ParseJSON(fileText());
  ASSERT_TRUE(json);
  std::map<std::string, core::Json> in_file;
  for (const auto& f : (*json)["smartFolders"]) in_file[f["name"]] = f["rules"];
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text("SELECT rules FROM smart_folders WHERE name = ?",
                   {std::string(c.name)}),
              c.stored);
    auto want = core::ParseJSON(c.stored);
    ASSERT_TRUE(want);
    EXPECT_EQ(in_file[c.name], c.stored == "{}" ? core::Json::object() : *want);
  }

  // A creation stores exactly the encoded rule it returns.
  SmartFolder made = make("Made", "", all({cond("name", "contains", {"<&>"})}));
  EXPECT_EQ(text("SELECT rules FROM smart_folders WHERE id = ?", {made.ID}),
            made.Rules);

  // An update refuses rules too deep to be read, and changes nothing.
  takeEvents();
  std::string before = fileText();
  auto r = UpdateSmartFolder(*lib_, kCtx, made.ID,
                             {.Rules = nested(200000)});
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest))
      << r.error().Message();
  EXPECT_EQ(fileText(), before);
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(text("SELECT rules FROM smart_folders WHERE id = ?", {made.ID}),
            made.Rules);
}

// ---- Imports ----

TEST_F(SmartTest, SmartFolderImports) {
  exec("INSERT INTO import_sources (id, kind, path, created_at, updated_at) "
       "VALUES ('S1', 'eagle', '/e', 1, 1)");
  SmartFolder e = make("Existing");
  make("Child", e.ID);
  takeEvents();
  const std::string eagle = R"({"eagle":{"conditions":[]}})";
  std::vector<SmartFolder> given = {
      {.ID = "X", .ParentID = e.ID, .Name = "Under existing", .Rules = eagle},
      {.ID = "Y", .ParentID = "ELSEWHERE", .Name = "Orphan"},
      {.ID = "Z", .ParentID = "Y", .Name = "Under orphan",
       .CreatedAt = ms(1000)},
      {.Name = " \x01 ", .Rules = "not json"},
  };
  std::vector<ImportMapping> mappings = {
      {.Kind = "smart", .ExtID = "ex", .KovID = "X", .Base = "  "},
      {.Kind = "smart", .ExtID = "ey", .KovID = "Y", .Status = "failed",
       .Modified = 7, .Base = R"( {"name":"Orphan"} )"},
  };
  now_ = ms(kNowMS + 42);
  ASSERT_TRUE(AddImportedSmartFolders(*lib_, kCtx, "S1", given, mappings));
  expectSmartEvent();

  auto all = SmartFolders(*lib_, kCtx);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 6u);
  std::map<std::string, SmartFolder> by_name;
  for (const auto& f : *all) by_name[f.Name] = f;
  EXPECT_EQ(by_name["Under existing"].ParentID, e.ID);
  EXPECT_EQ(by_name["Under existing"].Position, 1);
  EXPECT_EQ(by_name["Under existing"].Rules, eagle);
  EXPECT_EQ(by_name["Orphan"].ParentID, "");
  EXPECT_EQ(by_name["Orphan"].Position, 1);
  EXPECT_EQ(by_name["Under orphan"].ParentID, "Y");
  EXPECT_EQ(by_name["Under orphan"].Position, 0);
  EXPECT_EQ(by_name["Under orphan"].CreatedAt, ms(1000));
  EXPECT_EQ(by_name["Under orphan"].UpdatedAt, ms(kNowMS + 42));
  const SmartFolder& unnamed = by_name["—"];
  EXPECT_FALSE(unnamed.ID.empty());
  EXPECT_EQ(unnamed.ParentID, "");
  EXPECT_EQ(unnamed.Position, 2);
  EXPECT_EQ(unnamed.Rules, "{}");
  EXPECT_EQ(unnamed.CreatedAt, ms(kNowMS + 42));
  EXPECT_EQ(fileIDs(), listed());

  auto mapped = internal::Writer(*lib_).Query(
      kCtx,
      "SELECT ext_id, kov_id, status, modified, base, updated_at FROM "
      "import_map ORDER BY ext_id");
  ASSERT_TRUE(mapped);
  ASSERT_EQ(mapped->rows.size(), 2u);
  EXPECT_EQ(mapped->rows[0],
            (sqlitedb::Args{"ex", "X", "ok", int64_t{0}, "{}", kNowMS + 42}));
  EXPECT_EQ(mapped->rows[1],
            (sqlitedb::Args{"ey", "Y", "failed", int64_t{7},
                            R"({"name":"Orphan"})", kNowMS + 42}));

  // A mapping written again replaces the row; an empty folder list still
  // records the mappings.
  ASSERT_TRUE(AddImportedSmartFolders(
      *lib_, kCtx, "S1", {}, {{.Kind = "smart", .ExtID = "ex", .KovID = "Z"}}));
  EXPECT_EQ(text("SELECT kov_id FROM import_map WHERE ext_id = 'ex'"), "Z");
  takeEvents();

  // One failure undoes the whole call: an unknown source, or an id taken.
  struct Case {
    const char* name;
    std::string source;
    std::vector<SmartFolder> folders;
    std::vector<ImportMapping> mappings;
    const core::Error* err;
  };
  const Case kCases[] = {
      {"unknown source", "S9", {{.ID = "NEW1", .Name = "n"}},
       {{.Kind = "smart", .ExtID = "e1", .KovID = "NEW1"}},
       &core::ErrInvalidRequest},
      {"id taken", "S1", {{.ID = "NEW2", .Name = "n"}, {.ID = "X", .Name = "x"}},
       {}, &core::ErrAlreadyExists},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string before = fileText();
    auto r = AddImportedSmartFolders(*lib_, kCtx, c.source, c.folders,
                                     c.mappings);
    ASSERT_FALSE(r);
    EXPECT_TRUE(core::Is(r.error(), *c.err)) << r.error().Message();
    EXPECT_TRUE(r.error().Message().starts_with("import smart folders: "))
        << r.error().Message();
    expectUntouched(before, 6);
    EXPECT_EQ(queryInt("SELECT count(*) FROM import_map"), 2);
  }

  // Nothing given: nothing written, not even the file.
  fs::remove(file());
  ASSERT_TRUE(AddImportedSmartFolders(*lib_, kCtx, "S1", {}, {}));
  EXPECT_FALSE(libtest::Exists(file()));
  EXPECT_TRUE(takeEvents().empty());
}

// ---- The file written again after a failure ----

TEST_F(SmartTest, SmartFileFailureIsRememberedAndRetried) {
  SmartFolder a = make("A");
  takeEvents();
  // A folder in the way makes the file impossible to write.
  fs::remove(file());
  fs::create_directories(file() + "/in-the-way");
  auto r = CreateSmartFolder(*lib_, kCtx, "B", "", all({}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("library: sidecars: "))
      << r.error().Message();
  // The database change stands and is announced.
  EXPECT_EQ(queryInt("SELECT count(*) FROM smart_folders"), 2);
  expectSmartEvent();
  EXPECT_EQ(queryInt("SELECT count(*) FROM unsynced_sidecars WHERE path = ?",
                     {std::string(kSmartKey)}),
            1);
  EXPECT_EQ(lib_->Resync(kCtx), 1u);

  // Once the way is clear the next retry writes the whole file.
  fs::remove_all(file());
  EXPECT_EQ(lib_->Resync(kCtx), 0u);
  EXPECT_EQ(queryInt("SELECT count(*) FROM unsynced_sidecars"), 0);
  auto want = smartFoldersText(internal::Writer(*lib_), kCtx);
  ASSERT_TRUE(want);
  EXPECT_EQ(fileText(), *want);
  EXPECT_EQ(fileIDs().size(), 2u);
  EXPECT_EQ(fileIDs().front(), a.ID);
}

// ---- The restore during a repair ----

class SmartRebuildTest : public SmartTest {
 protected:
  // Runs the restore into the emptied tables the way the repair's batch
  // does: in order, in transactions of at most 500 statements.
  core::Result<int64_t> rebuild() {
    exec("DELETE FROM smart_folders");
    exec("DELETE FROM saved_filters");
    std::vector<sqlitedb::Statement> queued;
    auto n = rebuildSmartFolders(lib_->Dir(), [&](sqlitedb::Statement st) {
      queued.push_back(std::move(st));
    });
    for (size_t at = 0; at < queued.size(); at += 500) {
      std::vector<sqlitedb::Statement> chunk(
          queued.begin() + at,
          queued.begin() + std::min(queued.size(), at + 500));
      auto done = internal::Writer(*lib_).Transaction(kCtx, chunk);
      EXPECT_TRUE(done) << done.error().Message();
    }
    return n;
  }
};

TEST_F(SmartRebuildTest, SmartFoldersComeBackFromTheirFile) {
  now_ = ms(kNowMS + 7);
  // Texts with "<", ">" and "&" come back exactly as they were stored.
  SmartFolder a =
      make("A", "", all({cond("tag", "any", {"poster", "R&D <1>"})}));
  SmartFolder b = make("B", a.ID);
  make("C", b.ID);
  make("D");
  ASSERT_TRUE(UpdateSmartFolder(*lib_, kCtx, a.ID,
                                {.Icon = "star", .Color = "red"}));
  ASSERT_TRUE(MoveSmartFolder(*lib_, kCtx, b.ID, "", 0));
  ASSERT_TRUE(SaveFilter(*lib_, kCtx, "Big", "size>1mb"));
  ASSERT_TRUE(SaveFilter(*lib_, kCtx, "Red", "color:red tag:R&D"));
  auto folders = SmartFolders(*lib_, kCtx);
  auto filters = SavedFilters(*lib_, kCtx);
  ASSERT_TRUE(folders && filters);

  auto n = rebuild();
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(*n, 4);
  EXPECT_EQ(*SmartFolders(*lib_, kCtx), *folders);
  EXPECT_EQ(*SavedFilters(*lib_, kCtx), *filters);
}

TEST_F(SmartRebuildTest, SmartFileEdgeCases) {
  struct Case {
    const char* name;
    std::string file;          // empty: no file at all
    int64_t count;             // what the restore reports
    Ids folders;               // "id<parent" in listing order
    Ids filters;               // "id:name:query" by position
    std::string err;           // the start of the error; empty: none
  };
  const std::string t = R"("createdAt":"2024-05-01T18:31:00+08:00","updatedAt":"2024-05-01T18:31:00+08:00")";
  const Case kCases[] = {
      {"no file", "", 0, {}, {}, ""},
      {"no saved filters", R"({"version":1,"smartFolders":[{"id":"A","name":"A",)" + t + "}]}",
       1, {"A<"}, {}, ""},
      {"a parent later in the file goes to the top",
       R"({"smartFolders":[{"id":"B","parentId":"A","name":"B",)" + t +
           R"(},{"id":"A","name":"A",)" + t + R"(},{"id":"C","parentId":"A","name":"C",)" + t + "}]}",
       3, {"A<", "C<A", "B<"}, {}, ""},
      {"entries the table cannot take are left out",
       R"({"smartFolders":[{"name":"no id",)" + t +
           R"(},{"id":"A","name":"A",)" + t +
           R"(},{"id":"A","name":"again",)" + t +
           R"(},{"id":"N","name":"no times"},{"id":"K","parentId":"N","name":"K","createdAt":"2024-05-01T18:31:00+08:00"}]})",
       5, {"A<", "K<"}, {}, ""},
      {"filters without a creation time are skipped",
       R"({"smartFolders":[],"savedFilters":[{"id":"F1","name":"one","query":"a b","position":1,"createdAt":"2024-05-01T18:31:00+08:00"},{"id":"F2","name":"two","query":"c","position":0},{"id":"F1","name":"dup","query":"d","position":2,"createdAt":"2024-05-01T18:31:00+08:00"}]})",
       0, {}, {"F1:one:a b"}, ""},
      {"not JSON", "{", 0, {}, {}, "library: smart-folders.json: "},
      {"a member of the wrong type", R"({"smartFolders":[{"id":7}]})", 0, {}, {},
       "library: smart-folders.json: smartFolders entry 0: key \"id\""},
      {"a list that is none", R"({"smartFolders":{}})", 0, {}, {},
       "library: smart-folders.json: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(file());
    if (!c.file.empty()) testutil::WriteFile(file(), c.file);
    auto n = rebuild();
    if (!c.err.empty()) {
      ASSERT_FALSE(n);
      EXPECT_TRUE(n.error().Message().starts_with(c.err)) << n.error().Message();
      EXPECT_EQ(queryInt("SELECT count(*) FROM smart_folders"), 0);
      continue;
    }
    ASSERT_TRUE(n) << n.error().Message();
    EXPECT_EQ(*n, c.count);
    Ids folders;
    auto smart = SmartFolders(*lib_, kCtx);
    ASSERT_TRUE(smart);
    for (const auto& f : *smart) {
      folders.push_back(f.ID + "<" + f.ParentID);
    }
    EXPECT_EQ(folders, c.folders);
    Ids filters;
    auto saved = SavedFilters(*lib_, kCtx);
    ASSERT_TRUE(saved);
    for (const auto& f : *saved) {
      filters.push_back(f.ID + ":" + f.Name + ":" + f.Query);
    }
    EXPECT_EQ(filters, c.filters);
  }

  // A restored row is written as a creation writes it: the name cleaned,
  // the rules compacted, positions and times as in the file.
  testutil::WriteFile(
      file(),
      R"({"smartFolders":[{"id":"A","position":4,"name":" A\u0001 ","rules":{ "rule" : {"match":"any"} },)"
      R"("createdAt":"2024-05-01T18:31:00.5+08:00","updatedAt":"2024-05-02T00:00:00Z"}]})");
  ASSERT_TRUE(rebuild());
  auto rows =
      internal::Writer(*lib_).Query(kCtx,
                                    "SELECT name, rules, position, created_at, "
                                    "updated_at FROM smart_folders");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0],
            (sqlitedb::Args{"A", R"({"rule":{"match":"any"}})", int64_t{4},
                            kNowMS + 500, int64_t{1714608000000}}));

  // Rules nested too deep to be written out again come back as none; the
  // rest of the file is restored.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  testutil::WriteFile(file(), R"({"smartFolders":[{"id":"A","name":"A",)" + t +
                                  R"(,"rules":)" + deep + R"(},{"id":"B","name":"B",)" +
                                  t + R"(,"rules":{"rule":{"match":"any"}}}]})");
  auto n = rebuild();
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(*n, 2);
  EXPECT_EQ(text("SELECT rules FROM smart_folders WHERE id = 'A'"), "{}");
  EXPECT_EQ(text("SELECT rules FROM smart_folders WHERE id = 'B'"),
            R"({"rule":{"match":"any"}})");
}

// ---- Saved filters ----

class SavedFilterTest : public SmartTest {};

TEST_F(SavedFilterTest, SavedFiltersAreWrittenListedAndDeleted) {
  SmartFolder a = make("A");
  takeEvents();
  now_ = ms(kNowMS + 250);
  auto big = SaveFilter(*lib_, kCtx, "Big files", "  size>1mb kind:image \n");
  ASSERT_TRUE(big) << big.error().Message();
  expectSmartEvent();
  EXPECT_EQ(big->Query, "size>1mb kind:image");
  EXPECT_EQ(big->Position, 0);
  EXPECT_EQ(big->CreatedAt, ms(kNowMS + 250));
  EXPECT_EQ(text("SELECT query FROM saved_filters WHERE id = ?", {big->ID}),
            R"({"text":"size\u003e1mb kind:image"})");
  now_ = ms(kNowMS + 1000);
  auto red = SaveFilter(*lib_, kCtx, "Red", "color:red");
  ASSERT_TRUE(red);
  EXPECT_EQ(red->Position, 1);

  auto json = core::ParseJSON(fileText());
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["smartFolders"].size(), 1u);
  const std::string want_filters = R"([
  {
    "id": ")" + big->ID + R"(",
    "name": "Big files",
    "query": "size>1mb kind:image",
    "position": 0,
    "createdAt": "2024-05-01T18:31:00.25+08:00"
  },
  {
    "id": ")" + red->ID + R"(",
    "name": "Red",
    "query": "color:red",
    "position": 1,
    "createdAt": "2024-05-01T18:31:01+08:00"
  }
])";
  EXPECT_EQ((*json)["savedFilters"].dump(2), want_filters);
  std::vector<std::string> keys;
  for (auto it = json->begin(); it != json->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (Ids{"version", "smartFolders", "savedFilters"}));

  auto listed = SavedFilters(*lib_, kCtx);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<SavedFilter>{*big, *red}));
  takeEvents();

  // Refusals write nothing.
  struct Case {
    const char* name;
    std::string filter_name, query;
  };
  const Case kCases[] = {
      {"blank name", " \x02 ", "x"},
      {"blank text", "Name", " \t\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string before = fileText();
    auto r = SaveFilter(*lib_, kCtx, c.filter_name, c.query);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "saved filter: empty: invalid request");
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
    EXPECT_EQ(fileText(), before);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(queryInt("SELECT count(*) FROM saved_filters"), 2);
  }

  // A query column that is no such JSON reads as an empty query.
  exec("UPDATE saved_filters SET query = 'plain' WHERE id = ?", {red->ID});
  EXPECT_EQ((*SavedFilters(*lib_, kCtx))[1].Query, "");
  exec("UPDATE saved_filters SET query = '{\"text\":1}' WHERE id = ?",
       {red->ID});
  EXPECT_EQ((*SavedFilters(*lib_, kCtx))[1].Query, "");
  // The member is found in any letter case, an exact match first.
  exec("UPDATE saved_filters SET query = '{\"TEXT\":\"a\",\"text\":\"b\"}' "
       "WHERE id = ?",
       {red->ID});
  EXPECT_EQ((*SavedFilters(*lib_, kCtx))[1].Query, "b");
  exec("UPDATE saved_filters SET query = '{\"Text\":\"color:red\"}' WHERE "
       "id = ?",
       {red->ID});
  EXPECT_EQ((*SavedFilters(*lib_, kCtx))[1].Query, "color:red");

  // Deleting an unknown id is no error, and still writes and announces.
  fs::remove(file());
  ASSERT_TRUE(DeleteSavedFilter(*lib_, kCtx, "01HNOSUCH"));
  expectSmartEvent();
  EXPECT_TRUE(libtest::Exists(file()));
  ASSERT_TRUE(DeleteSavedFilter(*lib_, kCtx, big->ID));
  ASSERT_TRUE(DeleteSavedFilter(*lib_, kCtx, red->ID));
  EXPECT_EQ(queryInt("SELECT count(*) FROM saved_filters"), 0);
  json = core::ParseJSON(fileText());
  ASSERT_TRUE(json);
  EXPECT_FALSE(json->contains("savedFilters"));
  // With none left the positions start again at 0.
  auto again = SaveFilter(*lib_, kCtx, "Again", "x");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Position, 0);
  EXPECT_EQ(fileIDs(), (Ids{a.ID}));
}

}  // namespace
}  // namespace lumbra::library
