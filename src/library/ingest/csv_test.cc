#include "library/ingest/csv.h"
#include "library/ingest/csv_internal.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/context.h"
#include "library/catalogue/item_rows.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/library_internal.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;

const std::string kBOM = "\xEF\xBB\xBF";
const std::string kHeaderLine =
    "Name,Path,Kind,Format,Width,Height,Duration,Size,Tags,Folders,Rating,"
    "Note,Source,Added,Colour\n";

TEST(CSVFieldTest, QuotesAndDefusesAsSpreadsheetsNeed) {
  struct Case {
    std::string in, want;
  };
  const Case kCases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a, b", "\"a, b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"one\ntwo", "\"one\ntwo\""},
      {"one\rtwo", "\"one\rtwo\""},
      {" lead", "\" lead\""},
      {"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\""},  // a no-break space leads
      {"trail ", "trail "},
      {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
      // Formulas are written as text.
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"=1+2", "'=1+2"},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tcmd", "'\tcmd"},
      {"\rcmd", "\"'\rcmd\""},
      {"a=b", "a=b"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(csvField(csvDefused(c.in)), c.want) << c.in;
  }
}

TEST(CSVFieldTest, DurationsHaveOneDecimal) {
  struct Case {
    double seconds;
    std::string want;
  };
  const Case kCases[] = {
      {12.34, "12.3"}, {0, ""}, {-1, ""}, {0.04, "0.0"}, {3600, "3600.0"}};
  for (const Case& c : kCases) EXPECT_EQ(csvDuration(c.seconds), c.want);
}

class CSVTest : public libtest::IngestTest {
 protected:
  void Exec(const std::string& sql, const sqlitedb::Args& args = {}) {
    auto r = internal::Writer(L()).Exec(libtest::kIngestCtx, sql, args);
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }
  Item Get(const std::string& id) {
    return *ItemByID(L(), libtest::kIngestCtx, id);
  }
  std::string Write(const std::vector<Item>& items) {
    std::ostringstream out;
    auto r = WriteCSV(L(), libtest::kIngestCtx, items, out);
    EXPECT_TRUE(r) << r.error().Message();
    return out.str();
  }
};

TEST_F(CSVTest, NoItemsGiveTheMarkAndTheHeader) {
  EXPECT_EQ(Write({}), kBOM + kHeaderLine);
}

TEST_F(CSVTest, OneRecordPerItem) {
  L();
  Exec(
      "INSERT INTO folders (id, name, created_at, updated_at) VALUES "
      "('F1', 'Work', 1, 1), ('F2', '', 1, 1)");
  IngestOptions o;
  o.Name = "=HYPERLINK(\"x\")";
  o.Folders = {"F1", "F2"};
  o.Tags = {"red", "Blue"};
  o.Note = "first line\nsecond, line";
  o.SourceURL = "https://example.com/a";
  Item it = MustIn(Source("clip.mp4", "video bytes"), o).Item;
  Exec(
      "UPDATE items SET width = 1920, height = 1080, duration = 12.34, "
      "rating = 4, primary_color = '#a0b1c2' WHERE id = ?",
      {sqlitedb::Value(it.ID)});
  // A suggested tag is not the item's.
  Exec("INSERT INTO tags (id, name, created_at, updated_at) VALUES "
       "('T9', 'Maybe', 1, 1)");
  Exec(
      "INSERT INTO item_tags (item_id, tag_id, source, state, confidence, "
      "created_at) VALUES (?, 'T9', 'ai', 'suggested', 0.5, 1)",
      {sqlitedb::Value(it.ID)});
  Item empty = MustIn(Source("empty.png", "")).Item;

  it = Get(it.ID);
  empty = Get(empty.ID);
  std::string got = Write({it, empty});
  std::string want =
      kBOM + kHeaderLine + "\"'=HYPERLINK(\"\"x\"\")\"," + L().FilePath(it) +
      ",video,MP4,1920,1080,12.3,11,\"Blue, red\",Work,4," +
      "\"first line\nsecond, line\",https://example.com/a," +
      csvTime(it.AddedAt) + ",#A0B1C2\n" + "empty," + L().FilePath(empty) +
      "," + empty.Kind + ",PNG,,,,0,,,,,," + csvTime(empty.AddedAt) + ",\n";
  EXPECT_EQ(got, want);
  EXPECT_EQ(csvTime(it.AddedAt).size(), 19u);
}

TEST_F(CSVTest, AnUnreadableLinkedFileShowsThePlaceholder) {
  IngestOptions o;
  o.Storage = std::string(kLinked);
  Item it = MustIn(Source("outside.txt", "outside"), o).Item;
  L().SetTrust(2);
  std::string got = Write({Get(it.ID)});
  EXPECT_NE(got.find("," + L().Dir() + "/items/.invalid/missing,"),
            std::string::npos)
      << got;
  EXPECT_EQ(got.find(src_), std::string::npos) << got;
}

TEST_F(CSVTest, FailuresStopBetweenRecords) {
  Item it = MustIn(Source("a.txt", "a")).Item;
  std::vector<Item> items = {Get(it.ID), Get(it.ID)};

  auto [cancelled, cancel] = core::WithCancel(core::Context::Background());
  cancel();
  std::ostringstream out;
  auto r = WriteCSV(L(), cancelled, items, out);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrCancelled)) << r.error().Message();
  EXPECT_EQ(out.str().find("a.txt"), std::string::npos);

  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  auto w = WriteCSV(L(), libtest::kIngestCtx, items, broken);
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().Message().find("csv: writing"), std::string::npos);
}

}  // namespace
}  // namespace lumbra::library
