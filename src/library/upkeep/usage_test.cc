#include "library/upkeep/usage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/sidecar/sidecar_fixture_test.h"
#include "library/upkeep/trash.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;
namespace fs = std::filesystem;

class UsageTest : public fixture::LibraryTest {
 protected:
  void item(const std::string& id, int64_t size,
            const std::string& kind = "image") {
    Item it = plain(id);
    it.Size = size;
    it.Kind = kind;
    insert(it);
  }
  // A version row of the item.
  void version(const std::string& item, int n, const std::string& rel,
               int64_t size, const std::string& label = "", bool kept = false,
               const std::string& storage = "managed") {
    exec("INSERT INTO versions (id, item_id, n, label, storage, rel_path, "
         "size, kept, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0)",
         {item + "-v" + std::to_string(n), item, n, label, storage, rel, size,
          kept ? 1 : 0});
  }
  void bytes(const std::string& rel, size_t n) {
    std::string path = dir_ + "/" + rel;
    fs::create_directories(fs::path(path).parent_path());
    testutil::WriteFile(path, std::string(n, 'x'));
  }
  int64_t dbFiles() {
    int64_t n = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().filename().string().starts_with("kov.db") &&
          e.is_regular_file()) {
        n += e.file_size();
      }
    }
    return n;
  }
};

TEST_F(UsageTest, SumsWhereTheBytesAre) {
  item("A", 1000);
  item("B", 300);  // trashed
  item("L", 5000);
  exec("UPDATE items SET storage = 'linked', abs_path = '/x/L.png', "
       "rel_path = '' WHERE id = 'L'");
  version("A", 1, "A.png", 1000, "original");  // the item's own file
  version("A", 2, "versions/v2.png", 40, "original");
  version("A", 3, "versions/v3.png", 50, "", true);   // kept
  version("A", 4, "versions/v4.png", 60);             // removable
  version("A", 5, "", 70, "", false, "linked");       // not the library's
  version("B", 1, "versions/v1.png", 8);
  bytes("items/A/attachments/page.html", 11);
  bytes("items/B/attachments/page.html", 13);
  bytes("items/A/A.png", 1000);  // counted by the row, not by walking
  bytes("thumbs/0a/A.jpg", 17);
  ASSERT_TRUE(Trash(*lib_, kCtx, {"B"}));
  fs::remove_all(dir_ + "/backup");

  UsageResult r = MeasureUsage(*lib_, kCtx);
  ASSERT_FALSE(r.Err) << r.Err->Message();
  EXPECT_EQ(r.Usage.Files, 1000 + 11);
  EXPECT_EQ(r.Usage.Versions, 40 + 50 + 60);
  EXPECT_EQ(r.Usage.Trash, 300 + 8 + 13);
  EXPECT_EQ(r.Usage.Thumbs, 17);
  // Without a backup folder: the database files alone.
  EXPECT_EQ(r.Usage.Data, dbFiles());
  EXPECT_EQ(r.Usage.Removable, (VersionCount{.Count = 1, .Bytes = 60}));
  EXPECT_EQ(r.Usage.Total(), r.Usage.Files + r.Usage.Versions +
                                 r.Usage.Thumbs + r.Usage.Trash +
                                 r.Usage.Data);

  bytes("backup/kov-20240501.db", 23);
  EXPECT_EQ(MeasureUsage(*lib_, kCtx).Usage.Data, dbFiles() + 23);
}

TEST_F(UsageTest, AnEndedContextGivesTheSumsSoFar) {
  item("A", 1000);
  bytes("items/A/attachments/page.html", 11);
  auto [ctx, cancel] = core::WithCancel(kCtx);
  cancel();
  UsageResult r = MeasureUsage(*lib_, ctx);
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(core::Is(*r.Err, core::ErrCancelled)) << r.Err->Message();
}

TEST_F(UsageTest, Holdings) {
  item("P1", 1, "pdf");
  item("P2", 1, "pdf");
  item("V", 1, "video");
  item("S", 1, "audio");
  item("GONE", 1, "pdf");
  item("MISS", 1, "pdf");
  exec("UPDATE items SET pages = 3 WHERE id IN ('P1', 'P2', 'GONE', 'MISS')");
  exec("UPDATE items SET duration = 12.5 WHERE id IN ('V', 'S')");
  exec("UPDATE items SET missing = 1 WHERE id = 'MISS'");
  exec("UPDATE items SET archived_at = 5 WHERE id = 'P2'");
  ASSERT_TRUE(Trash(*lib_, kCtx, {"GONE"}));
  exec("INSERT INTO texts (item_rid, kind, content, updated_at) SELECT rid, "
       "'doc', 'héllo', 0 FROM items WHERE id = 'P1'");
  exec("INSERT INTO texts (item_rid, kind, content, updated_at) SELECT rid, "
       "'ocr', 'not counted', 0 FROM items WHERE id = 'P1'");
  exec("INSERT INTO texts (item_rid, kind, content, updated_at) SELECT rid, "
       "'doc', 'trashed', 0 FROM items WHERE id = 'GONE'");

  auto h = HoldingsOf(*lib_, kCtx);
  ASSERT_TRUE(h) << h.error().Message();
  EXPECT_EQ(h->Count, (std::map<Kind, int64_t>{
                          {"pdf", 2}, {"video", 1}, {"audio", 1}}));
  EXPECT_EQ(h->Pages, 6);
  EXPECT_DOUBLE_EQ(h->VideoSeconds, 12.5);
  EXPECT_DOUBLE_EQ(h->AudioSeconds, 12.5);
  EXPECT_EQ(h->TextChars, 5);  // characters, not bytes
}

TEST_F(UsageTest, WebIDs) {
  struct Row {
    const char* id;
    int64_t added;
    const char* cover;
    int missing;
    int64_t archived;
  };
  const Row rows[] = {{"W1", 10, "", 0, 0},
                      {"W2", 30, "cover.jpg", 0, 0},
                      {"W3", 20, "", 1, 0},
                      {"W4", 40, "", 0, 7},
                      {"W5", 50, "", 0, 0}};
  for (const auto& r : rows) {
    Item it = plain(r.id);
    it.Kind = "web";
    it.AddedAt = fixture::ms(r.added);
    insert(it);
    exec("UPDATE items SET cover = ?, missing = ?, archived_at = ? WHERE id = ?",
         {std::string(r.cover), r.missing, r.archived, std::string(r.id)});
  }
  item("IMG", 1);
  ASSERT_TRUE(Trash(*lib_, kCtx, {"W5"}));

  using Ids = std::vector<std::string>;
  auto all = WebIDs(*lib_, kCtx, {});
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (Ids{"W2", "W3", "W1"}));
  EXPECT_EQ(*WebIDs(*lib_, kCtx, {.NoCover = true}), (Ids{"W3", "W1"}));
  EXPECT_EQ(*WebIDs(*lib_, kCtx, {.Present = true}), (Ids{"W2", "W1"}));
}

}  // namespace
}  // namespace lumbra::library
