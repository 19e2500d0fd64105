// What a repair carries from the old database: the derived rows and states
// of items whose file is the same, nothing of a changed one, and all it can
// when a table of the old database is missing.
#include "library/upkeep/carry_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "library/catalogue/palettes.h"
#include "library/derived/ai_runs.h"
#include "library/derived/texts.h"
#include "library/sidecar/sidecar.h"
#include "library/sidecar/sidecar_internal.h"
#include "library/upkeep/repair_testing_test.h"
#include "store/sqlitedb/conn.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

using namespace repair_testing;  // NOLINT

class CarryTest : public RepairFixture {
 protected:
  // Gives the item a palette, an AI run, an OCR text, a vision record and
  // a ready thumbnail (its file made when `thumb_file`).
  void Analyse(const Item& item, bool thumb_file) {
    ASSERT_TRUE(SetPalette(*lib_, kCtx, item.ID,
                           {{.R = 200, .G = 10, .B = 10, .Ratio = 0.6},
                            {.R = 10, .G = 10, .B = 200, .Ratio = 0.4}}));
    ASSERT_TRUE(SetAIRuns(*lib_, kCtx, item.ID,
                          {{.Task = "tags", .ModelFP = "m1", .Status = "ok"}}));
    ASSERT_TRUE(
        SetText(*lib_, kCtx, item.ID, Text{.Kind = "ocr", .Content = "words"}));
    Exec("INSERT INTO vision (item_rid, utility, updated_at) SELECT rid, 1, 1 "
         "FROM items WHERE id = ?",
         {item.ID});
    Exec("UPDATE items SET thumb_state = 'ready', thumb_ext = 'jpg', thumb_w "
         "= 64, thumb_h = 48, ai_state = 'done', meta = '{\"x\":1}' WHERE id "
         "= ?",
         {item.ID});
    if (thumb_file) {
      testutil::WriteFile(lib_->ThumbBase(item.ID) + ".jpg", "thumb");
    }
  }
  int64_t Rows(const std::string& table, const Item& item) {
    if (table == "texts" || table == "vision") {
      return Int("SELECT COUNT(*) FROM " + table +
                     " WHERE item_rid = (SELECT rid FROM items WHERE id = ?)",
                 {item.ID});
    }
    return Int("SELECT COUNT(*) FROM " + table + " WHERE item_id = ?",
               {item.ID});
  }
  std::string State(const Item& item) {
    return Str("SELECT thumb_state || ' ' || thumb_ext || ' ' || ai_state "
               "FROM items WHERE id = ?",
               {item.ID});
  }
};

TEST_F(CarryTest, CarriesTheRowsOfUnchangedItemsOnly) {
  Item same = Add("same.txt", "unchanged");
  Item gone_thumb = Add("thumbless.txt", "no thumbnail file");
  Item changed = Add("changed.txt", "to be replaced");
  Analyse(same, true);
  Analyse(gone_thumb, false);
  Analyse(changed, true);
  Close();
  // The changed item's file was replaced since the database was written.
  auto s = ReadSidecar(itemJSON(changed.ID));
  ASSERT_TRUE(s);
  s->Item.Hash = "sha256:" + std::string(64, 'a');
  s->Item.Size += 1;
  auto text = encodeSidecar(*s);
  ASSERT_TRUE(text);
  testutil::WriteFile(itemJSON(changed.ID), *text);

  std::vector<std::string> stages;
  RepairResult r = Repair(kCtx, [&](std::string_view stage, int64_t done,
                                    int64_t total) {
    if (stage == "carry") stages.push_back(std::to_string(done) + "/" +
                                           std::to_string(total));
  });
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_EQ(r.Report.Carried, 2);
  EXPECT_EQ(r.Report.CarryProblem, "");
  EXPECT_EQ(stages.size(), 10u);
  EXPECT_EQ(stages.back(), "10/10");

  Reopen();
  for (const char* table : {"palettes", "ai_runs", "texts", "vision"}) {
    SCOPED_TRACE(table);
    EXPECT_GT(Rows(table, same), 0);
    EXPECT_GT(Rows(table, gone_thumb), 0);
    EXPECT_EQ(Rows(table, changed), 0);
  }
  EXPECT_EQ(State(same), "ready jpg done");
  EXPECT_EQ(State(gone_thumb), "pending  done");
  EXPECT_EQ(State(changed), "pending  pending");
  EXPECT_EQ(Str("SELECT meta FROM items WHERE id = ?", {same.ID}),
            "{\"x\":1}");
  EXPECT_EQ(Str("SELECT meta FROM items WHERE id = ?", {changed.ID}), "");
}

TEST_F(CarryTest, AMissingOldTableIsNamedAndTheRestIsCarried) {
  Item item = Add("a.txt", "alpha");
  Analyse(item, true);
  Close();
  {
    auto old = sqlitedb::Conn::Open(dir_ + "/kov.db", false);
    ASSERT_TRUE(old);
    ASSERT_TRUE((*old)->Exec(kCtx, "DROP TABLE vision"));
    ASSERT_TRUE((*old)->Close());
  }

  RepairResult r = Repair();
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_EQ(r.Report.Carried, 1);
  EXPECT_TRUE(r.Report.CarryProblem.starts_with("library: repair carry: vision: "))
      << r.Report.CarryProblem;
  EXPECT_EQ(r.Report.CarryProblem.find("palettes"), std::string::npos);

  Reopen();
  EXPECT_EQ(Rows("vision", item), 0);
  for (const char* table : {"palettes", "ai_runs", "texts"}) {
    EXPECT_GT(Rows(table, item), 0) << table;
  }
}

}  // namespace
}  // namespace lumbra::library
