#include "library/upkeep/supersede.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "library/ingest/ingest_testing_test.h"
#include "library/library_internal.h"
#include "library/upkeep/supersede_internal.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;

const core::Context& kCtx = libtest::kIngestCtx;

// Two items, O (the saved link) and N (its video), and a third, X.
class SupersedeTest : public libtest::IngestTest {
 protected:
  SupersedeTest() {
    o_ = MustIn(Source("link.png", libtest::kPNG + "o")).Item.ID;
    n_ = MustIn(Source("video.png", libtest::kPNG + "n")).Item.ID;
    x_ = MustIn(Source("other.png", libtest::kPNG + "x")).Item.ID;
    Exec(
        "INSERT INTO folders (id, name, created_at, updated_at) VALUES "
        "('F1', 'one', 1, 1), ('F2', 'two', 1, 1);"
        "INSERT INTO tags (id, name, created_at, updated_at) VALUES "
        "('T1', 'kept', 1, 1), ('T2', 'offered', 1, 1), ('T3', 'declined', "
        "1, 1), ('T4', 'mine', 1, 1);"
        "INSERT INTO boards (id, name, created_at, updated_at) VALUES "
        "('B1', 'board', 1, 1)");
  }
  // Runs the statements separated by ";", each with the arguments up to the
  // highest "?N" it names (one per "?" when it names none).
  void Exec(const std::string& sql, const sqlitedb::Args& args = {}) {
    size_t from = 0;
    while (from < sql.size()) {
      size_t end = sql.find(';', from);
      if (end == std::string::npos) end = sql.size();
      const std::string one = sql.substr(from, end - from);
      from = end + 1;
      if (one.find_first_not_of(" \n") == std::string::npos) continue;
      size_t count = args.size();
      static const std::regex kParam(R"(\?(\d))");
      size_t highest = 0;
      for (auto it = std::sregex_iterator(one.begin(), one.end(), kParam);
           it != std::sregex_iterator(); ++it) {
        highest = std::max<size_t>(highest, std::stoul((*it)[1]));
      }
      if (highest > 0) {
        count = highest;
      } else {
        count = std::min<size_t>(std::count(one.begin(), one.end(), '?'),
                                 args.size());
      }
      auto r = internal::Writer(L()).Exec(
          kCtx, one, sqlitedb::Args(args.begin(), args.begin() + count));
      ASSERT_TRUE(r) << one << ": " << r.error().Message();
    }
  }
  std::string Col(const std::string& col, const std::string& id) {
    return Text("SELECT CAST(" + col + " AS TEXT) FROM items WHERE id = ?",
                {sqlitedb::Value(id)});
  }
  std::string By(const std::string& id) {
    auto r = SupersededBy(L(), kCtx, id);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : "?";
  }
  void Trash(const std::string& id) {
    Exec("UPDATE items SET deleted_at = 5 WHERE id = ?", {sqlitedb::Value(id)});
  }

  std::string o_, n_, x_;
};

TEST_F(SupersedeTest, TheNewItemReceivesTheUsersOrganisation) {
  Exec(
      "INSERT INTO item_folders (item_id, folder_id, added_at, position) "
      "VALUES (?1, 'F1', 11, 1.5), (?1, 'F2', 12, 2), (?2, 'F2', 99, 9);"
      "INSERT INTO item_tags (item_id, tag_id, source, state, confidence, "
      "created_at) VALUES (?1, 'T1', 'user', 'accepted', 1, 3), "
      "(?1, 'T2', 'ai', 'suggested', 0.5, 3), (?1, 'T3', 'user', 'rejected', "
      "1, 3), (?2, 'T3', 'ai', 'suggested', 0.4, 4), "
      "(?2, 'T4', 'user', 'accepted', 1, 4);"
      "INSERT INTO field_suggestions (item_id, field, value, state, "
      "created_at) VALUES (?1, 'new_tag', 'no', 'rejected', 3), "
      "(?1, 'new_tag', 'maybe', 'suggested', 3);"
      "INSERT INTO board_nodes (id, board_id, kind, item_id) VALUES "
      "('N1', 'B1', 'item', ?1);"
      "UPDATE items SET rating = 4, note = ' old words ', pinned_at = 7, "
      "name = 'Link' WHERE id = ?1;"
      "UPDATE items SET rating = 2, note = 'new words', source_url = '', "
      "name = 'Video' WHERE id = ?2;"
      "UPDATE items SET source_url = 'https://example.org/v' WHERE id = ?1",
      {sqlitedb::Value(o_), sqlitedb::Value(n_)});
  std::vector<std::string> written;
  SupersedeOptions opts;
  opts.WriteBoard = [&](Library&, const core::Context&,
                        std::string_view b) -> core::Result<void> {
    written.emplace_back(b);
    return {};
  };
  Advance(std::chrono::seconds(10));
  ASSERT_TRUE(Supersede(L(), kCtx, o_, n_, opts));

  // Folders copied; where N already was, its place stays (not fresh).
  auto folders = Rows(
      "SELECT folder_id, added_at, position FROM item_folders WHERE item_id "
      "= ? ORDER BY folder_id",
      {sqlitedb::Value(n_)});
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(sqlitedb::AsInt(folders[0][1]), 11);
  EXPECT_EQ(sqlitedb::AsInt(folders[1][1]), 99);
  // Kept and declined tags come over, suggestions do not; N's suggestion
  // takes the old item's refusal; N's own tag stays.
  EXPECT_EQ(Text("SELECT group_concat(tag_id || ':' || state, ' ') FROM "
                 "(SELECT * FROM item_tags WHERE item_id = ? ORDER BY tag_id)",
                 {sqlitedb::Value(n_)}),
            "T1:accepted T3:rejected T4:accepted");
  EXPECT_EQ(Text("SELECT group_concat(value) FROM field_suggestions WHERE "
                 "item_id = ?",
                 {sqlitedb::Value(n_)}),
            "no");
  EXPECT_EQ(Text("SELECT item_id FROM board_nodes WHERE id = 'N1'"), n_);
  EXPECT_EQ(written, std::vector<std::string>{"B1"});
  // The row: N's name, the higher rating, both notes, O's link and pin.
  EXPECT_EQ(Col("name", n_), "Video");
  EXPECT_EQ(Col("rating", n_), "4");
  EXPECT_EQ(Col("note", n_), "new words\nold words");
  EXPECT_EQ(Col("source_url", n_), "https://example.org/v");
  EXPECT_EQ(Col("pinned_at", n_), "7");
  // The old item stays, with what it had; its id leads to N once it is gone.
  EXPECT_EQ(Col("rating", o_), "4");
  EXPECT_EQ(By(o_), "");
  Trash(o_);
  EXPECT_EQ(By(o_), n_);

  bool boards = false, items = false;
  for (const ContentChanged& ev : Events()) {
    if (ev.What == "boards" && ev.IDs == std::vector<std::string>{"B1"}) {
      boards = true;
    }
    if (ev.IDs.size() >= 2 && ev.IDs[0] == o_ && ev.IDs[1] == n_) items = true;
  }
  EXPECT_TRUE(boards);
  EXPECT_TRUE(items);
}

TEST_F(SupersedeTest, AFreshItemTakesTheOldOnesPlaceInFolderAndStack) {
  const std::string s1(26, 'A'), s2(26, 'B');
  Exec(
      "INSERT INTO item_folders (item_id, folder_id, added_at, position) "
      "VALUES (?1, 'F1', 11, 1.5), (?2, 'F1', 99, 9);"
      "UPDATE items SET name = 'Link', added_at = 123, archived_at = 77, "
      "stack_id = ?4, stack_pos = 1, pinned_at = 3 WHERE id = ?1;"
      "UPDATE items SET stack_id = ?4, stack_pos = 0 WHERE id = ?3;"
      "UPDATE items SET stack_id = ?5, stack_pos = 0, pinned_at = 9 "
      "WHERE id = ?2;",
      {sqlitedb::Value(o_), sqlitedb::Value(n_), sqlitedb::Value(x_),
       sqlitedb::Value(s1), sqlitedb::Value(s2)});
  // A second member of N's former stack, which is left with one.
  const std::string y = MustIn(Source("y.png", libtest::kPNG + "y")).Item.ID;
  Exec("UPDATE items SET stack_id = ?, stack_pos = 1 WHERE id = ?",
       {sqlitedb::Value(s2), sqlitedb::Value(y)});

  ASSERT_TRUE(Supersede(L(), kCtx, o_, n_, {.Fresh = true}));
  EXPECT_EQ(Rows("SELECT 1 FROM item_folders WHERE item_id = ? AND "
                 "added_at = 11 AND position = 1.5",
                 {sqlitedb::Value(n_)})
                .size(),
            1u);
  EXPECT_EQ(Col("name", n_), "Link");
  EXPECT_EQ(Col("added_at", n_), "123");
  EXPECT_EQ(Col("archived_at", n_), "77");
  EXPECT_EQ(Col("pinned_at", n_), "3");
  EXPECT_EQ(Col("stack_id || ':' || stack_pos", n_), s1 + ":1");
  EXPECT_EQ(Col("stack_id || ':' || stack_pos", x_), s1 + ":0");
  EXPECT_EQ(Col("stack_id", o_), "");
  EXPECT_EQ(Col("stack_id", y), "");  // a stack of one is no stack
}

TEST_F(SupersedeTest, ChainsStayFlatAndTheNewItemIsLiveAgain) {
  ASSERT_TRUE(Supersede(L(), kCtx, o_, n_));
  ASSERT_TRUE(Supersede(L(), kCtx, n_, x_));
  EXPECT_EQ(Text("SELECT group_concat(by_id) FROM superseded"), x_ + "," + x_);
  ASSERT_TRUE(Supersede(L(), kCtx, x_, o_));
  auto rows = Rows("SELECT id, by_id FROM superseded ORDER BY id");
  std::vector<std::string> got;
  for (const auto& r : rows) {
    got.push_back(sqlitedb::AsString(r[0]) + ">" + sqlitedb::AsString(r[1]));
  }
  std::vector<std::string> want{n_ + ">" + o_, x_ + ">" + o_};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_F(SupersedeTest, RefusalsChangeNothing) {
  Trash(x_);
  struct Case {
    std::string old_id, new_id;
    const core::Error& kind;
    std::string text;
  } cases[] = {
      {"bad/id", n_, core::ErrInvalidRequest, "bad/id"},
      {o_, o_, core::ErrInvalidRequest, "supersedes itself"},
      {o_, "01ARZ3NDEKTSV4RRFFQ69G5FAV", core::ErrNotFound, ""},
      {o_, x_, core::ErrNotFound, "in the trash"},
      {x_, n_, core::ErrNotFound, "in the trash"},
  };
  for (const Case& c : cases) {
    auto r = Supersede(L(), kCtx, c.old_id, c.new_id);
    ASSERT_FALSE(r) << c.old_id << " " << c.new_id;
    EXPECT_TRUE(core::Is(r.error(), c.kind)) << r.error().Message();
    EXPECT_NE(r.error().Message().find(c.text), std::string::npos)
        << r.error().Message();
  }
  EXPECT_EQ(Count("SELECT count(*) FROM superseded"), 0);
}

TEST_F(SupersedeTest, ABoardSidecarFailureIsReportedAfterTheChange) {
  Exec(
      "INSERT INTO boards (id, name, created_at, updated_at) VALUES "
      "('B2', 'two', 1, 1);"
      "INSERT INTO board_nodes (id, board_id, kind, item_id) VALUES "
      "('N1', 'B1', 'item', ?1), ('N2', 'B2', 'item', ?1)",
      {sqlitedb::Value(o_)});
  std::vector<std::string> tried;
  SupersedeOptions opts;
  opts.WriteBoard = [&](Library&, const core::Context&,
                        std::string_view b) -> core::Result<void> {
    tried.emplace_back(b);
    return core::Fail(core::Error("disk full"));
  };
  auto r = Supersede(L(), kCtx, o_, n_, opts);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "library: board B1's sidecar: disk full");
  EXPECT_EQ(tried, (std::vector<std::string>{"B1", "B2"}));
  EXPECT_EQ(Count("SELECT count(*) FROM superseded"), 1);
}

TEST_F(SupersedeTest, SupersededByAnswersOnlyForGoneIdsWithALiveReplacement) {
  EXPECT_EQ(By("not an/id"), "");
  EXPECT_EQ(By(o_), "");  // no row
  ASSERT_TRUE(Supersede(L(), kCtx, o_, n_));
  Trash(o_);
  EXPECT_EQ(By(o_), n_);
  Trash(n_);
  EXPECT_EQ(By(o_), "");  // the replacement is gone too
  Exec("UPDATE items SET deleted_at = NULL WHERE id IN (?, ?)",
       {sqlitedb::Value(o_), sqlitedb::Value(n_)});
  EXPECT_EQ(By(o_), "");  // restored: answers for itself
}

TEST_F(SupersedeTest, VideoOfFindsTheNewestLiveVideoOfTheLink) {
  const std::string url = "https://example.org/watch";
  Exec(
      "UPDATE items SET kind = 'video', source_url = ?4, added_at = 10 "
      "WHERE id = ?1;"
      "UPDATE items SET kind = 'video', source_url = ?4, added_at = 30, "
      "deleted_at = 1 WHERE id = ?2;"
      "UPDATE items SET kind = 'video', source_url = ?4, added_at = 20, "
      "archived_at = 5 WHERE id = ?3",
      {sqlitedb::Value(o_), sqlitedb::Value(n_), sqlitedb::Value(x_),
       sqlitedb::Value(url)});
  auto r = VideoOf(L(), kCtx, "  " + url + "\n");
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE(r->Found);
  EXPECT_EQ(r->Item.ID, x_);  // archived counts, the Trash does not
  for (const std::string& miss : {std::string(" "), url + "/other"}) {
    auto none = VideoOf(L(), kCtx, miss);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->Found) << miss;
  }
  Exec("UPDATE items SET kind = 'image' WHERE kind = 'video'");
  EXPECT_FALSE(VideoOf(L(), kCtx, url)->Found);
}

TEST(MergedNoteTest, JoinsTwoNotes) {
  struct Case {
    std::string mine, theirs, want;
  } cases[] = {
      {" mine ", "", " mine "},
      {" same", "same ", " same"},
      {"  ", " theirs ", " theirs "},
      {" mine ", " theirs ", "mine\ntheirs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mergedNote(c.mine, c.theirs), c.want)
        << c.mine << "|" << c.theirs;
  }
  // Cut at the limit, never inside a character.
  std::string mine(65534, 'a');
  std::string got = mergedNote(mine, "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(got, mine + "\n");
}

}  // namespace
}  // namespace lumbra::library
