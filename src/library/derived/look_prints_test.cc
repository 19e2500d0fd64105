#include "library/derived/look_prints.h"
#include "library/derived/look_prints_internal.h"

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "library/ingest/jobs_exec.h"
#include "library/derived/look_fixture_test.h"
#include "lookprint/print.h"
#include "safeimage/picture.h"
#include "safeimage/vips_start.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
using fixture::WritePicture;
namespace sql = store::sqlitedb;

class LookPrintsTest : public fixture::LookPicturesTest {
 protected:
  sql::Rows row(int64_t rid) {
    auto rows = internal::Writer(*lib_).Query(
        kCtx,
        "SELECT hash, version, aspect, phash, tiny, grid, problem, matched, "
        "updated_at FROM look_prints WHERE item_rid = ?",
        {rid});
    EXPECT_TRUE(rows);
    return rows ? *rows : sql::Rows{};
  }
};

TEST_F(LookPrintsTest, HashText) {
  struct Case {
    std::string hash;
    int64_t size;
    int64_t mtime;
    std::string want;
  } cases[] = {
      {"", 1000, 1700000000000, "stamp:1000:1700000000000"},
      {"", 1000, 0, "stamp:1000:0"},
      {"sha256:" + std::string(64, 'c'), 1000, 5, "sha256:" + std::string(64, 'c')},
  };
  for (const Case& c : cases) {
    Item it;
    it.Hash = c.hash;
    it.Size = c.size;
    if (c.mtime) it.FileMTime = fixture::ms(c.mtime);
    EXPECT_EQ(LookPrintHash(it), c.want);
  }
}

TEST_F(LookPrintsTest, MakeStoresThePrintOfTheThumbnail) {
  auto bare = [&](const std::string& id) {
    exec("INSERT INTO items (id, kind, name, storage, added_at, updated_at) "
         "VALUES (?, 'image', 'x', 'managed', 1, 1)", {id});
    return rid(id);
  };
  const int64_t w = bare("W");
  const int64_t a = picture("A", 300, 200, 20);
  const int64_t x = bare("X");
  // Without a hash the print records the file's stamp, as the bulk run
  // forms it in SQL.
  exec("UPDATE items SET hash = '', size = 1000, file_mtime = 1700000000000 "
       "WHERE id = 'A'");
  exec("INSERT INTO dup_pairs (a_rid, b_rid, diff) VALUES (?, ?, 0.1), "
       "(?, ?, 0.2), (?, ?, 0.3)", {w, a, a, x, w, x});
  exec("INSERT INTO look_prints (item_rid, hash, matched, updated_at) "
       "VALUES (?, 'old', 2, 1)", {a});

  // As the thumbnail job calls it.
  const LookPrintFunc look = MakeLookPrint;
  ASSERT_TRUE(look(*lib_, kCtx, "A"));
  const sql::Rows r = row(a);
  ASSERT_EQ(r.rows.size(), 1u);
  const auto& v = r.rows[0];
  EXPECT_EQ(sql::AsString(v[0]), "stamp:1000:1700000000000");
  EXPECT_EQ(sql::AsInt(v[1]), lookprint::kLookPrintVersion);
  EXPECT_DOUBLE_EQ(sql::AsFloat(v[2]), 258.0 / 158.0);
  EXPECT_EQ(sql::AsBytes(v[3])->size(), 24u);
  EXPECT_EQ(sql::AsBytes(v[4])->size(), 65u);
  const auto grid = sql::AsBytes(v[5]);
  ASSERT_TRUE(grid);
  EXPECT_TRUE(lookprint::DecodeGrid(
      std::string_view(reinterpret_cast<const char*>(grid->data()), grid->size())));
  EXPECT_EQ(sql::AsString(v[6]), "");
  EXPECT_EQ(sql::AsInt(v[7]), 0);
  EXPECT_EQ(sql::AsInt(v[8]), fixture::kNowMS);
  // A's pairs are gone, the others' stay.
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM dup_pairs"), 1);
  EXPECT_EQ(queryInt("SELECT diff * 10 FROM dup_pairs"), 3);
  // Derived data: no item is announced.
  EXPECT_TRUE(takeEvents().empty());
  auto coverage = LookCoverage(*lib_, kCtx);
  ASSERT_TRUE(coverage);
  EXPECT_EQ(*coverage, (LookCoverageCounts{1, 0, 1}));
}

TEST_F(LookPrintsTest, UnreadableThumbnailIsNoThumbnail) {
  // Over 4,194,304 pixels, then gone.
  const int64_t big = picture("A", 2049, 2048);
  const int64_t gone = picture("B", 0, 0);
  exec("UPDATE items SET thumb_state = 'ready' WHERE id = 'B'");
  ASSERT_TRUE(MakeLookPrint(*lib_, kCtx, "A"));
  ASSERT_TRUE(MakeLookPrint(*lib_, kCtx, "B"));
  const sql::Rows r = row(big);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(sql::AsString(r.rows[0][6]), "no_thumbnail");
  EXPECT_EQ(sql::AsFloat(r.rows[0][2]), 0);
  EXPECT_TRUE(sql::AsBytes(r.rows[0][5])->empty());
  // B has no analysis picture: nothing stored.
  EXPECT_TRUE(row(gone).rows.empty());
}

TEST_F(LookPrintsTest, OtherItemsAreLeftAlone) {
  picture("A", 64, 64);
  exec("UPDATE items SET kind = 'video' WHERE id = 'A'");
  picture("B", 64, 64);
  exec("UPDATE items SET thumb_state = 'pending' WHERE id = 'B'");
  EXPECT_TRUE(MakeLookPrint(*lib_, kCtx, "A"));
  EXPECT_TRUE(MakeLookPrint(*lib_, kCtx, "B"));
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM look_prints"), 0);
  EXPECT_FALSE(MakeLookPrint(*lib_, kCtx, "missing"));
}

TEST_F(LookPrintsTest, StoredFormReadsBack) {
  const int64_t a = picture("A", 0, 0);
  lookprint::LookPrint p;
  p.Aspect = 1.25;
  p.PHash = {1, 0x0102030405060708, ~uint64_t{0}};
  p.Weak = true;
  p.Tiny[0] = 7;
  p.Tiny[63] = 9;
  p.Grid.assign(4096, 42);
  ASSERT_TRUE(internal::Writer(*lib_).Transaction(
      kCtx, lookPrintStatements(a, "h", "", p, now_)));
  const auto phash = sql::AsBytes(row(a).rows[0][3]);
  ASSERT_TRUE(phash);
  EXPECT_EQ(std::vector<uint8_t>(phash->begin(), phash->begin() + 16),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));

  auto rows = lookRows(*lib_, kCtx);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].rid, a);
  lookprint::LookPrint want = p;
  want.Grid.clear();
  EXPECT_EQ((*rows)[0].print, want);
  EXPECT_EQ((*rows)[0].state, 0);

  auto grids = lookGrids(*lib_, kCtx, {a, 999});
  ASSERT_TRUE(grids);
  ASSERT_EQ(grids->size(), 1u);
  EXPECT_EQ(grids->at(a), p.Grid);

  // A non-finite aspect is stored as 0.
  p.Aspect = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(internal::Writer(*lib_).Transaction(
      kCtx, lookPrintStatements(a, "h", "", p, now_)));
  EXPECT_EQ(sql::AsFloat(row(a).rows[0][2]), 0);
}

TEST_F(LookPrintsTest, ReadsSkipWhatMatchingCannotUse) {
  const int64_t ok = picture("A", 0, 0);
  const int64_t short_hash = picture("B", 0, 0);
  const int64_t odd_tiny = picture("C", 0, 0);
  const int64_t old = picture("D", 0, 0);
  const int64_t problem = picture("E", 0, 0);
  const int64_t trashed = picture("F", 0, 0);
  const sql::Bytes hash24(24, 1);
  const sql::Bytes tiny65(65, 3);
  const std::string grid = lookprint::EncodeGrid(std::vector<uint8_t>(4095, 1));
  struct Case {
    int64_t rid;
    sql::Value phash, tiny, grid;
    int version;
    const char* problem;
    int matched;
  } cases[] = {
      {ok, hash24, tiny65, sql::Bytes(grid.begin(), grid.end()), 2, "", 2},
      {short_hash, sql::Bytes(23, 1), tiny65, nullptr, 2, "", 1},
      {odd_tiny, hash24, sql::Bytes(64, 3), nullptr, 2, "", 7},
      {old, hash24, tiny65, nullptr, 1, "", 0},
      {problem, hash24, tiny65, nullptr, 2, "no_thumbnail", 0},
      {trashed, hash24, tiny65, nullptr, 2, "", 0},
  };
  for (const Case& c : cases) {
    exec("INSERT INTO look_prints (item_rid, hash, version, aspect, phash, tiny, "
         "grid, problem, matched, updated_at) VALUES (?, 'h', ?, 1, ?, ?, ?, ?, ?, 1)",
         {c.rid, c.version, c.phash, c.tiny, c.grid, c.problem, c.matched});
  }
  exec("UPDATE items SET deleted_at = 1 WHERE rid = ?", {trashed});
  auto rows = lookRows(*lib_, kCtx);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].rid, ok);
  EXPECT_EQ((*rows)[0].state, 2);
  EXPECT_TRUE((*rows)[0].print.Weak);
  EXPECT_EQ((*rows)[1].rid, odd_tiny);
  EXPECT_EQ((*rows)[1].state, 0);
  EXPECT_FALSE((*rows)[1].print.Weak);
  EXPECT_EQ((*rows)[1].print.Tiny, (std::array<uint8_t, 64>{}));
  // A grid of 4095 bytes is no grid.
  auto grids = lookGrids(*lib_, kCtx, {ok});
  ASSERT_TRUE(grids);
  EXPECT_TRUE(grids->empty());
}

TEST_F(LookPrintsTest, BulkRunPrintsWhatIsNotCurrent) {
  const int64_t a = picture("A", 120, 80);
  const int64_t b = picture("B", 0, 0);  // ready, but its file is gone
  picture("C", 0, 0);
  exec("UPDATE items SET thumb_state = 'pending' WHERE id = 'C'");
  const int64_t flat = picture("D", 0, 0);
  {
    std::vector<uint8_t> px(40 * 40 * 3, 90);
    auto pic = safeimage::Picture::FromPixels(px, 40, 40, 3);
    ASSERT_TRUE(pic);
    ASSERT_EQ(vips_pngsave(pic->Vips(), (lib_->ThumbBase("D") + ".png").c_str(),
                           nullptr), 0);
  }
  std::vector<std::pair<int64_t, int64_t>> calls;
  std::map<std::string, int64_t> problems;
  LookRun run;
  ASSERT_TRUE(makeLookPrints(
      *lib_, kCtx, 3, [&](int64_t d, int64_t t) { calls.emplace_back(d, t); },
      problems, run));
  // A and the flat D are printed; B and C have no thumbnail, only B's
  // problem is stored.
  EXPECT_EQ(run.printed, 2);
  EXPECT_EQ(run.current, 2);
  EXPECT_EQ(problems, (std::map<std::string, int64_t>{{"no_thumbnail", 2}}));
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{0, 4}, {4, 4}}));
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM look_prints"), 3);
  EXPECT_EQ(sql::AsString(row(b).rows[0][6]), "no_thumbnail");
  EXPECT_EQ(sql::AsFloat(row(flat).rows[0][2]), 0);
  EXPECT_GT(sql::AsFloat(row(a).rows[0][2]), 0);

  // Everything current but B, whose problem is made again: a second run
  // prints nothing new.
  exec("DELETE FROM look_prints WHERE item_rid = ?", {b});
  exec("DELETE FROM items WHERE id IN ('B', 'C')");
  calls.clear();
  problems.clear();
  ASSERT_TRUE(makeLookPrints(
      *lib_, kCtx, 0, [&](int64_t d, int64_t t) { calls.emplace_back(d, t); },
      problems, run));
  EXPECT_EQ(run.printed, 0);
  EXPECT_EQ(run.current, 2);
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));

  // A changed hash makes A's print stale.
  exec("UPDATE items SET hash = 'sha256:" + std::string(64, 'e') + "' WHERE id = 'A'");
  ASSERT_TRUE(makeLookPrints(*lib_, kCtx, 1, {}, problems, run));
  EXPECT_EQ(run.printed, 1);
  EXPECT_EQ(run.current, 2);
  EXPECT_EQ(sql::AsString(row(a).rows[0][0]), "sha256:" + std::string(64, 'e'));
}

TEST_F(LookPrintsTest, CancelledBulkRunWritesNothing) {
  picture("A", 64, 64);
  auto [ctx, cancel] = core::WithCancel(kCtx);
  cancel();
  std::map<std::string, int64_t> problems;
  LookRun run;
  auto r = makeLookPrints(*lib_, ctx, 2, {}, problems, run);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(core::ErrCancelled));
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM look_prints"), 0);
}

}  // namespace
}  // namespace lumbra::library
