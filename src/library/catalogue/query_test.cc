#include "library/catalogue/query.h"
#include "library/catalogue/query_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/library_internal.h"
#include "library/read.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using fixture::kCtx;
using fixture::ms;
using Ids = std::vector<std::string>;

// The stack of the fixture ("S" below).
const std::string kStack = fixture::kStackID;

// A library of ten rows (rid in this order):
//   A "apple"  image size 30 added 1000 pinned 6000  folder F1 (position 2)
//   B "banana" image size 10 added 2000              folder F1 (position 1)
//   C "cherry" image size 20 added 3000 pinned 5000  in no folder
//   D "Date"   video size 40 added 3000              folder F1 (position 3)
//   E "Elder"  pdf   size 25 added 2000              folder F3 (position 1)
//   T1..T4 in the Trash (deleted 100, 200, 50, 60; T3 and T4 archived at
//   300 and 400), size 1, added 500
//   R1 archived at 700, size 100, added 4000, folder F1
// Folders F1 > F2 > F3. Stack S: D (position 0), A (1), C (2) and T1 (5).
// Tag tg1 "red": A and C accepted, B suggested; tag tg2 "blue": D rejected.
class ItemQueryTest : public fixture::LibraryTest {
 protected:
  ItemQueryTest() { write_sidecars_ = false; }

  void SetUp() override {
    fixture::LibraryTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(seed());
  }

  static Item row(const std::string& id, const std::string& name,
                  const std::string& kind, int64_t size, int64_t added) {
    Item it = plain(id);
    it.Name = name;
    it.Kind = kind;
    it.Size = size;
    it.AddedAt = ms(added);
    return it;
  }

  void seed() {
    Item a = row("A", "apple", "image", 30, 1000);
    a.PinnedAt = ms(6000);
    a.StackID = kStack;
    a.StackPos = 1;
    Item b = row("B", "banana", "image", 10, 2000);
    Item c = row("C", "cherry", "image", 20, 3000);
    c.PinnedAt = ms(5000);
    c.StackID = kStack;
    c.StackPos = 2;
    Item d = row("D", "Date", "video", 40, 3000);
    d.StackID = kStack;
    d.StackPos = 0;
    Item e = row("E", "Elder", "pdf", 25, 2000);
    for (const Item& it : {a, b, c, d, e}) insert(it);
    const int64_t deleted[] = {100, 200, 50, 60};
    const int64_t archived[] = {0, 0, 300, 400};
    for (int i = 0; i < 4; ++i) {
      Item t = row("T" + std::to_string(i + 1), "trash", "image", 1, 500);
      t.DeletedAt = ms(deleted[i]);
      if (archived[i] > 0) t.ArchivedAt = ms(archived[i]);
      if (i == 0) {
        t.StackID = kStack;
        t.StackPos = 5;
      }
      insert(t);
    }
    Item r = row("R1", "archived", "image", 100, 4000);
    r.ArchivedAt = ms(700);
    insert(r);

    exec(
        "INSERT INTO folders (id, parent_id, name, created_at, updated_at) "
        "VALUES ('F1', NULL, 'One', 1, 1), ('F2', 'F1', 'Two', 1, 1), "
        "('F3', 'F2', 'Three', 1, 1)");
    exec(
        "INSERT INTO item_folders (item_id, folder_id, added_at, position) "
        "VALUES ('A', 'F1', 1, 2), ('B', 'F1', 1, 1), ('D', 'F1', 1, 3), "
        "('E', 'F3', 1, 1), ('R1', 'F1', 1, 4)");
    exec(
        "INSERT INTO tags (id, name, created_at, updated_at) "
        "VALUES ('tg1', 'red', 1, 1), ('tg2', 'blue', 1, 1)");
    exec(
        "INSERT INTO item_tags (item_id, tag_id, state, created_at) "
        "VALUES ('A', 'tg1', 'accepted', 1), ('B', 'tg1', 'suggested', 1), "
        "('C', 'tg1', 'accepted', 1), ('D', 'tg2', 'rejected', 1)");
  }

  Ids ids(const Query& q, const core::Context& ctx = kCtx) {
    auto items = Items(*lib_, ctx, q);
    EXPECT_TRUE(items) << items.error().Message();
    Ids out;
    if (items) {
      for (const Item& it : *items) out.push_back(it.ID);
    }
    return out;
  }

  // The plan of the statement Items runs, one detail per line.
  std::string plan(const Query& q) {
    sqlitedb::Statement st = itemsStatement(q);
    auto rows = internal::Reader(*lib_, kCtx)
                    .Query(kCtx, "EXPLAIN QUERY PLAN " + st.sql, st.args);
    EXPECT_TRUE(rows) << rows.error().Message();
    std::string out;
    if (rows) {
      for (const auto& r : rows->rows)
        out += sqlitedb::AsString(r.back()) + "\n";
    }
    return out;
  }
};

Query sorted(const std::string& sort, bool asc = false) {
  Query q;
  q.Sort = sort;
  q.Asc = asc;
  return q;
}

rules::Rule cond(const std::string& prop, const std::string& op,
                 std::vector<std::string> value) {
  return rules::Rule{.Prop = prop, .Op = op, .Value = std::move(value)};
}

rules::Rule group(const std::string& match, std::vector<rules::Rule> children) {
  return rules::Rule{.Match = match, .Rules = std::move(children)};
}

TEST_F(ItemQueryTest, DefaultListsPinnedThenNewestThenRid) {
  // A and C pinned (A later), then newest added; E and B were added at the
  // same instant and E has the larger rid. Trash and Archive stay out.
  EXPECT_EQ(ids(Query{}), (Ids{"A", "C", "D", "E", "B"}));
  // The same through the background connection.
  EXPECT_EQ(ids(Query{}, Background(kCtx)), (Ids{"A", "C", "D", "E", "B"}));
}

TEST_F(ItemQueryTest, SortOrders) {
  struct Case {
    const char* name;
    Query q;
    Ids want;
  };
  auto with = [](Query q, auto&& set) {
    set(q);
    return q;
  };
  const Case kCases[] = {
      {"added", sorted("added"), {"A", "C", "D", "E", "B"}},
      {"added asc", sorted("added", true), {"A", "C", "B", "E", "D"}},
      {"unknown name", sorted("bogus"), {"A", "C", "D", "E", "B"}},
      {"name A-Z ignoring case", sorted("name"), {"A", "C", "B", "D", "E"}},
      {"name Z-A", sorted("name", true), {"A", "C", "E", "D", "B"}},
      {"size largest first", sorted("size"), {"A", "C", "D", "E", "B"}},
      {"size smallest first", sorted("size", true), {"A", "C", "B", "E", "D"}},
      {"manual without folder", sorted("manual"), {"A", "C", "D", "E", "B"}},
      {"manual in one folder",
       with(sorted("manual"), [](Query& q) { q.Folder = "F1"; }),
       {"A", "B", "D"}},
      {"manual in one folder reversed",
       with(sorted("manual", true), [](Query& q) { q.Folder = "F1"; }),
       {"A", "D", "B"}},
      {"manual with subfolders orders like added",
       with(sorted("manual"),
            [](Query& q) {
              q.Folder = "F1";
              q.Subfolders = true;
            }),
       {"A", "D", "E", "B"}},
      // The order's folder argument follows those of the condition.
      {"manual in one folder after kinds and a rule",
       with(sorted("manual"),
            [](Query& q) {
              q.Kinds = {"image", "video"};
              q.Folder = "F1";
              q.Rule = group("all", {cond("size", "gt", {"5"})});
            }),
       {"A", "B", "D"}},
      {"manual in one folder after kinds and a rule reversed",
       with(sorted("manual", true),
            [](Query& q) {
              q.Kinds = {"image", "video"};
              q.Folder = "F1";
              q.Rule = group("all", {cond("size", "gt", {"5"})});
            }),
       {"A", "D", "B"}},
      {"stack by position",
       with(Query{}, [](Query& q) { q.Stack = kStack; }),
       {"D", "A", "C"}},
      {"stack manual ignores asc",
       with(sorted("manual", true), [](Query& q) { q.Stack = kStack; }),
       {"D", "A", "C"}},
      {"stack by name",
       with(sorted("name"), [](Query& q) { q.Stack = kStack; }),
       {"A", "C", "D"}},
      {"trash latest deleted first",
       with(Query{}, [](Query& q) { q.Trash = true; }),
       {"T2", "T1", "T4", "T3"}},
      {"trash archived latest archived first",
       with(Query{},
            [](Query& q) {
              q.Trash = true;
              q.Archived = ArchiveOnly;
            }),
       {"T4", "T3"}},
      {"archive",
       with(Query{}, [](Query& q) { q.Archived = ArchiveOnly; }),
       {"R1"}},
      {"archive included",
       with(Query{}, [](Query& q) { q.Archived = ArchiveInclude; }),
       {"A", "C", "R1", "D", "E", "B"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ids(c.q), c.want) << c.name;
  }
}

TEST_F(ItemQueryTest, RandomKeepsPinnedFirst) {
  for (int i = 0; i < 5; ++i) {
    Ids got = ids(sorted("random"));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "A");
    EXPECT_EQ(got[1], "C");
    Ids rest(got.begin() + 2, got.end());
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (Ids{"B", "D", "E"}));
  }
  EXPECT_EQ(sorted("random").orderBy(), "random()");
}

// Each sort name orders by its own column, largest first, ties by rid in the
// same direction; pinned items stay first either way.
TEST_F(ItemQueryTest, ColumnSortsBreakTiesByRid) {
  struct Case {
    const char* sort;
    const char* set;  // gives B and D the same key, E a larger one
  };
  const Case kCases[] = {
      {"rating", "rating = CASE id WHEN 'E' THEN 5 ELSE 3 END"},
      {"modified", "file_mtime = CASE id WHEN 'E' THEN 9 ELSE 7 END"},
      {"updated", "updated_at = CASE id WHEN 'E' THEN 9 ELSE 7 END"},
      {"created", "file_ctime = CASE id WHEN 'E' THEN 9 ELSE 7 END"},
      {"duration", "duration = CASE id WHEN 'E' THEN 2.5 ELSE 1.5 END"},
      {"dimensions",
       "width = CASE id WHEN 'E' THEN 4 ELSE 6 END, "
       "height = CASE id WHEN 'E' THEN 10 ELSE 3 END"},
  };
  for (const Case& c : kCases) {
    exec(std::string("UPDATE items SET ") + c.set);
    EXPECT_EQ(ids(sorted(c.sort)), (Ids{"A", "C", "E", "D", "B"})) << c.sort;
    EXPECT_EQ(ids(sorted(c.sort, true)), (Ids{"A", "C", "B", "D", "E"}))
        << c.sort;
  }
}

TEST_F(ItemQueryTest, Conditions) {
  struct Case {
    const char* name;
    Query q;
    Ids want;
  };
  auto with = [](auto&& set) {
    Query q;
    set(q);
    return q;
  };
  const Case kCases[] = {
      {"folder", with([](Query& q) { q.Folder = "F1"; }), {"A", "D", "B"}},
      {"folder picked",
       with([](Query& q) {
         q.Folder = "F1";
         q.picked = true;
       }),
       {"A", "D", "B"}},
      {"folder with subfolders",
       with([](Query& q) {
         q.Folder = "F1";
         q.Subfolders = true;
       }),
       {"A", "D", "E", "B"}},
      {"middle folder with subfolders",
       with([](Query& q) {
         q.Folder = "F2";
         q.Subfolders = true;
       }),
       {"E"}},
      {"middle folder alone", with([](Query& q) { q.Folder = "F2"; }), {}},
      {"missing folder", with([](Query& q) { q.Folder = "nope"; }), {}},
      {"folders",
       with([](Query& q) {
         q.Folders = {"F2", "F3"};
       }),
       {"E"}},
      {"folders overlapping",
       with([](Query& q) {
         q.Folders = {"F1", "F3", "F1"};
       }),
       {"A", "D", "E", "B"}},
      {"hide folders",
       with([](Query& q) { q.HideFolders = {"F1"}; }),
       {"C", "E"}},
      {"hide subfolder only",
       with([](Query& q) {
         q.HideFolders = {"F2", "F3"};
       }),
       {"A", "C", "D", "B"}},
      {"uncategorized", with([](Query& q) { q.Uncategorized = true; }), {"C"}},
      {"untagged (suggested and rejected do not count)",
       with([](Query& q) { q.Untagged = true; }),
       {"D", "E", "B"}},
      {"tag", with([](Query& q) { q.Tag = "tg1"; }), {"A", "C"}},
      {"tag held only rejected", with([](Query& q) { q.Tag = "tg2"; }), {}},
      {"tag picked",
       with([](Query& q) {
         q.Tag = "tg1";
         q.picked = true;
       }),
       {"A", "C"}},
      {"kinds",
       with([](Query& q) {
         q.Kinds = {"video", "pdf"};
       }),
       {"D", "E"}},
      {"one kind",
       with([](Query& q) { q.Kinds = {"image"}; }),
       {"A", "C", "B"}},
      {"added since (inclusive)",
       with([](Query& q) { q.AddedSince = ms(2000); }),
       {"C", "D", "E", "B"}},
      {"folder and kind",
       with([](Query& q) {
         q.Folder = "F1";
         q.Kinds = {"image"};
       }),
       {"A", "B"}},
      {"folder with archived",
       with([](Query& q) {
         q.Folder = "F1";
         q.Archived = ArchiveInclude;
       }),
       {"A", "R1", "D", "B"}},
      {"trash shows archived and unarchived alike",
       with([](Query& q) {
         q.Trash = true;
         q.Archived = ArchiveExclude;
       }),
       {"T2", "T1", "T4", "T3"}},
      {"stack leaves out its deleted member",
       with([](Query& q) { q.Stack = kStack; }),
       {"D", "A", "C"}},
      {"every condition with arguments together",
       with([](Query& q) {
         q.Kinds = {"image", "video"};
         q.Folder = "F1";
         q.Folders = {"F1"};
         q.Stack = kStack;
         q.HideFolders = {"F3"};
         q.AddedSince = ms(500);
         q.Tag = "tg1";
         q.Rule = group("all", {cond("size", "gt", {"5"})});
         q.Sort = "name";
       }),
       {"A"}},
      {"hide folders, untagged and added since together",
       with([](Query& q) {
         q.HideFolders = {"F3"};
         q.Untagged = true;
         q.AddedSince = ms(2500);
       }),
       {"D"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ids(c.q), c.want) << c.name;
  }
}

TEST_F(ItemQueryTest, SubfoldersEndOnAFolderCycle) {
  // A damaged database whose parent links go round in a circle.
  exec(
      "INSERT INTO folders (id, parent_id, name, created_at, updated_at) "
      "VALUES ('X', NULL, 'X', 1, 1), ('Y', 'X', 'Y', 1, 1)");
  exec("UPDATE folders SET parent_id = 'Y' WHERE id = 'X'");
  exec(
      "INSERT INTO item_folders (item_id, folder_id, added_at, position) "
      "VALUES ('C', 'Y', 1, 1)");
  auto [ctx, cancel] = core::WithTimeout(kCtx, std::chrono::seconds(10));
  Query q;
  q.Folder = "X";
  q.Subfolders = true;
  EXPECT_EQ(ids(q, ctx), (Ids{"C"}));
  cancel();
}

TEST_F(ItemQueryTest, Rules) {
  struct Case {
    const char* name;
    rules::Rule rule;
    Ids want;
  };
  const Case kCases[] = {
      {"all of kind and tag",
       group("all",
             {cond("kind", "is", {"image"}), cond("tag", "any", {"red"})}),
       {"A", "C"}},
      {"any",
       group("any", {cond("kind", "is", {"pdf"}), cond("size", "gt", {"35"})}),
       {"D", "E"}},
      {"empty group restricts nothing",
       group("all", {}),
       {"A", "C", "D", "E", "B"}},
      {"raw only restricts nothing",
       group("all", {rules::Rule{.Raw = "{\"x\":1}"}}),
       {"A", "C", "D", "E", "B"}},
  };
  for (const Case& c : kCases) {
    Query q;
    q.Rule = c.rule;
    EXPECT_EQ(ids(q), c.want) << c.name;
  }
  // The rule's arguments follow the folder's.
  Query q;
  q.Folder = "F1";
  q.Rule = group("all", {cond("kind", "is", {"image"})});
  EXPECT_EQ(ids(q), (Ids{"A", "B"}));
}

TEST_F(ItemQueryTest, RelativeDatesCountFromTheLibraryClock) {
  // The library's clock stands at kNowMS, long before the wall clock.
  Item recent = row("N1", "recent", "image", 1, fixture::kNowMS - 3600000);
  Item old = row("N2", "old", "image", 1, fixture::kNowMS - 3 * 86400000LL);
  insert(recent);
  insert(old);
  Query q;
  q.Rule = group("all", {cond("added", "within", {"1"})});
  EXPECT_EQ(ids(q), (Ids{"N1"}));
  auto n = Count(*lib_, kCtx, q);
  ASSERT_TRUE(n) << n.error().Message();
  EXPECT_EQ(*n, 1);
}

TEST_F(ItemQueryTest, Paging) {
  struct Case {
    int64_t limit;
    int64_t offset;
    Ids want;
  };
  const Case kCases[] = {
      {2, 1, {"C", "D"}},
      {0, 2, {"D", "E", "B"}},
      {0, 0, {"A", "C", "D", "E", "B"}},
      {3, -4, {"A", "C", "D"}},
      {-1, 4, {"B"}},
      {0, 10, {}},
  };
  for (const Case& c : kCases) {
    Query q;
    q.Limit = c.limit;
    q.Offset = c.offset;
    EXPECT_EQ(ids(q), c.want) << c.limit << " " << c.offset;
  }

  Query q;
  q.Offset = 10;
  sqlitedb::Statement st = itemsStatement(q);
  EXPECT_TRUE(st.sql.ends_with(" LIMIT ? OFFSET ?")) << st.sql;
  ASSERT_GE(st.args.size(), 2u);
  EXPECT_EQ(st.args[st.args.size() - 2], sqlitedb::Value(-1));
  EXPECT_EQ(st.args.back(), sqlitedb::Value(10));
  EXPECT_EQ(itemsStatement(Query{}).sql.find("LIMIT"), std::string::npos);
}

TEST_F(ItemQueryTest, CountAndStats) {
  struct Case {
    const char* name;
    Query q;
    int64_t count;
    int64_t bytes;
  };
  auto with = [](auto&& set) {
    Query q;
    set(q);
    return q;
  };
  const Case kCases[] = {
      {"default", Query{}, 5, 125},
      {"paging ignored", with([](Query& q) {
         q.Limit = 1;
         q.Offset = 2;
         q.Sort = "random";
       }),
       5, 125},
      {"trash", with([](Query& q) { q.Trash = true; }), 4, 4},
      {"archive included", with([](Query& q) { q.Archived = ArchiveInclude; }),
       6, 225},
      {"manual folder", with([](Query& q) {
         q.Folder = "F1";
         q.Sort = "manual";
       }),
       3, 80},
      {"empty listing", with([](Query& q) { q.Folder = "nope"; }), 0, 0},
  };
  for (const Case& c : kCases) {
    auto n = Count(*lib_, kCtx, c.q);
    ASSERT_TRUE(n) << c.name << ": " << n.error().Message();
    EXPECT_EQ(*n, c.count) << c.name;
    auto s = Stats(*lib_, kCtx, c.q);
    ASSERT_TRUE(s) << c.name << ": " << s.error().Message();
    EXPECT_EQ(*s, (ItemStats{c.count, c.bytes})) << c.name;
  }
}

TEST_F(ItemQueryTest, FailuresAreLabelled) {
  auto [ctx, cancel] = core::WithCancel(kCtx);
  cancel();
  auto items = Items(*lib_, ctx, Query{});
  ASSERT_FALSE(items);
  EXPECT_TRUE(items.error().Message().starts_with("items: "))
      << items.error().Message();
  EXPECT_TRUE(core::Is(items.error(), core::ErrCancelled))
      << items.error().Message();
  auto n = Count(*lib_, ctx, Query{});
  ASSERT_FALSE(n);
  EXPECT_TRUE(n.error().Message().starts_with("count: "))
      << n.error().Message();
  auto s = Stats(*lib_, ctx, Query{});
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Message().starts_with("stats: "))
      << s.error().Message();
}

// The default view walks items_view without sorting; the other listings stay
// off that index.
TEST_F(ItemQueryTest, ViewIndexPlan) {
  enum Plan {
    kWalk,  // walks items_view, no sort
    kOff,   // does not touch items_view
    kAny,   // the planner's choice
  };
  struct Case {
    const char* name;
    Query q;
    bool view;
    Plan plan;
  };
  auto with = [](auto&& set) {
    Query q;
    set(q);
    return q;
  };
  const Case kCases[] = {
      {"default", Query{}, true, kWalk},
      {"first page", with([](Query& q) { q.Limit = 100; }), true, kWalk},
      {"added", sorted("added"), true, kWalk},
      {"manual without folder", sorted("manual"), true, kWalk},
      {"unknown sort", sorted("bogus"), true, kWalk},
      {"uncategorized", with([](Query& q) { q.Uncategorized = true; }), true,
       kWalk},
      {"untagged", with([](Query& q) { q.Untagged = true; }), true, kWalk},
      {"hide folders", with([](Query& q) { q.HideFolders = {"F1"}; }), true,
       kWalk},
      {"empty rule", with([](Query& q) { q.Rule = group("all", {}); }), true,
       kWalk},
      // The range on added_at may be read through items_added and sorted.
      {"added since", with([](Query& q) { q.AddedSince = ms(2000); }), true,
       kAny},
      // The Archive finds its few rows by the range archived_at > 0 on
      // items_view, then sorts them.
      {"archive", with([](Query& q) { q.Archived = ArchiveOnly; }), false,
       kAny},
      {"name", sorted("name"), false, kOff},
      {"added asc", sorted("added", true), false, kOff},
      {"size", sorted("size"), false, kOff},
      {"random", sorted("random"), false, kOff},
      {"trash", with([](Query& q) { q.Trash = true; }), false, kOff},
      {"trash archive", with([](Query& q) {
         q.Trash = true;
         q.Archived = ArchiveOnly;
       }),
       false, kOff},
      {"archive included", with([](Query& q) { q.Archived = ArchiveInclude; }),
       false, kOff},
      {"folder", with([](Query& q) { q.Folder = "F1"; }), false, kOff},
      {"folder manual", with([](Query& q) {
         q.Folder = "F1";
         q.Sort = "manual";
       }),
       false, kOff},
      {"folders", with([](Query& q) { q.Folders = {"F1"}; }), false, kOff},
      {"tag", with([](Query& q) { q.Tag = "tg1"; }), false, kOff},
      {"stack", with([](Query& q) { q.Stack = kStack; }), false, kOff},
      {"kinds", with([](Query& q) { q.Kinds = {"image"}; }), false, kOff},
      {"picked", with([](Query& q) { q.picked = true; }), false, kOff},
      {"rule", with([](Query& q) {
         q.Rule = group("all", {cond("rating", "gt", {"2"})});
       }),
       false, kOff},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.q.viewIndex(), c.view) << c.name;
    std::string p = plan(c.q);
    bool uses_view = p.find("items_view") != std::string::npos;
    if (c.plan == kWalk) {
      EXPECT_TRUE(uses_view) << c.name << "\n" << p;
      EXPECT_EQ(p.find("USE TEMP B-TREE"), std::string::npos) << c.name << "\n"
                                                              << p;
    } else if (c.plan == kOff) {
      EXPECT_FALSE(uses_view) << c.name << "\n" << p;
    }
  }
  // A stack is read through its own index.
  Query stack;
  stack.Stack = kStack;
  EXPECT_NE(plan(stack).find("items_stack"), std::string::npos) << plan(stack);
}

TEST(ItemQueryParseSort, Cases) {
  struct Case {
    const char* text;
    ParsedSort want;
  };
  const Case kCases[] = {
      {"", {}},
      {"bogus:asc", {}},
      {":asc", {}},
      {"Rating", {}},
      {"rating:asc", {"rating", true, true}},
      {"rating", {"rating", false, true}},
      {"rating:ASC", {"rating", false, true}},
      {"name:desc", {"name", false, true}},
      {"manual:", {"manual", false, true}},
      {"added:asc:x", {"added", false, true}},
  };
  for (const Case& c : kCases) {
    ParsedSort got = ParseSort(c.text);
    EXPECT_EQ(got.Sort, c.want.Sort) << c.text;
    EXPECT_EQ(got.Asc, c.want.Asc) << c.text;
    EXPECT_EQ(got.OK, c.want.OK) << c.text;
  }
  // Every name of the table reads back.
  for (const SortColumn& c : sortColumns()) {
    EXPECT_TRUE(ParseSort(std::string(c.Name) + ":asc").Asc) << c.Name;
  }
}

}  // namespace
}  // namespace lumbra::library
