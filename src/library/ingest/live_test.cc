#include "library/ingest/live_internal.h"

#include <gtest/gtest.h>

#include "library/ingest/ingest_testing_test.h"
#include "library/catalogue/item_rows.h"
#include "library/library_internal.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;

// Live Photo files of these tests say what they are: "still <id>" or
// "motion <id> <seconds>"; anything else carries no identifier.
core::Result<void> fakeRead(std::string_view path, LiveInfo* info) {
  std::string text = testutil::ReadFile(std::string(path));
  char kind[16] = {};
  char id[64] = {};
  double secs = 0;
  int n = std::sscanf(text.c_str(), "%15s %63s %lf", kind, id, &secs);
  info->Half = liveKindOf(path);
  info->Duration = secs;
  if (n < 2) return core::Fail(ErrNoContentID);
  info->ContentID = id;
  return {};
}

class LiveTest : public libtest::IngestTest {
 protected:
  LiveTest() {
    live_pair_ = true;
    SetLiveReader(fakeRead);
  }
  Item Read(const std::string& id) {
    auto it = ItemByID(L(), libtest::kIngestCtx, id);
    EXPECT_TRUE(it) << it.error().Message();
    return it ? *it : Item{};
  }
};

TEST(LiveNameTest, KeepsReservedNamesAndTheStillApart) {
  struct Case {
    std::string base, still, want;
  };
  const Case kCases[] = {
      {"clip.mov", "clip.jpg", "clip.mov"},
      {".clip.mov", "x.jpg", "_.clip.mov"},
      {"item.json", "x.jpg", "_item.json"},
      {"Clip.MOV", "clip.mov", "Clip-live.MOV"},
      {"clip", "CLIP", "clip-live"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(liveName(c.base, c.still), c.want) << c.base;
  }
  EXPECT_EQ(liveKindOf("a/IMG.HEIC"), kStillHalf);
  EXPECT_EQ(liveKindOf("IMG.mov"), kMotionHalf);
  EXPECT_EQ(liveKindOf("IMG.mp4"), kNoHalf);
}

TEST_F(LiveTest, AMotionAfterItsStillJoinsIt) {
  IngestResult still = MustIn(Source("IMG_1.JPG", "still A1"));
  EXPECT_EQ(still.Item.LiveID, "A1");
  Advance(std::chrono::seconds(599));
  IngestResult motion = MustIn(Source("IMG_1.MOV", "motion A1 2.5"));
  EXPECT_TRUE(motion.Paired);
  EXPECT_FALSE(motion.Existing);
  EXPECT_EQ(motion.Item.ID, still.Item.ID);
  EXPECT_EQ(motion.Item.Live, "IMG_1.MOV");
  EXPECT_DOUBLE_EQ(motion.Item.LiveDuration, 2.5);
  EXPECT_EQ(
      testutil::ReadFile(L().Dir() + "/items/" + still.Item.ID + "/IMG_1.MOV"),
      "motion A1 2.5");
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 1);
  EXPECT_EQ(ItemFolders().size(), 1u);

  // The motion again: the still already holds it.
  IngestResult again = MustIn(Source("copy.MOV", "motion A1 2.5 "));
  EXPECT_TRUE(again.Existing);
  EXPECT_EQ(again.Item.ID, still.Item.ID);
  EXPECT_EQ(ItemFolders().size(), 1u);
}

TEST_F(LiveTest, AMotionTooLateBecomesAnItemOfItsOwn) {
  IngestResult still = MustIn(Source("IMG_2.JPG", "still B2"));
  Advance(std::chrono::seconds(601));
  IngestResult motion = MustIn(Source("IMG_2.MOV", "motion B2 1"));
  EXPECT_FALSE(motion.Paired);
  EXPECT_NE(motion.Item.ID, still.Item.ID);
  EXPECT_EQ(motion.Item.LiveID, "B2");
  EXPECT_TRUE(Read(still.Item.ID).Live.empty());
}

TEST_F(LiveTest, AStillAfterItsMotionAbsorbsIt) {
  L();
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx,
      "INSERT INTO folders (id, name, created_at, updated_at) VALUES "
      "('F1', 'F', 1, 1)"));
  IngestOptions in_folder;
  in_folder.Folders = {"F1"};
  IngestResult motion = MustIn(Source("IMG_3.MOV", "motion C3 3"), in_folder);
  std::string motion_dir = L().Dir() + "/items/" + motion.Item.ID;
  IngestResult still = MustIn(Source("IMG_3.JPG", "still C3"));
  EXPECT_TRUE(still.Paired);
  EXPECT_NE(still.Item.ID, motion.Item.ID);
  EXPECT_EQ(still.Item.Live, "IMG_3.MOV");
  EXPECT_EQ(still.Item.LiveID, "C3");
  EXPECT_DOUBLE_EQ(still.Item.LiveDuration, 3);
  EXPECT_EQ(
      testutil::ReadFile(L().Dir() + "/items/" + still.Item.ID + "/IMG_3.MOV"),
      "motion C3 3");
  EXPECT_FALSE(std::filesystem::exists(motion_dir));
  EXPECT_EQ(Count("SELECT count(*) FROM items WHERE id = ?",
                  {sqlitedb::Value(motion.Item.ID)}),
            0);
  EXPECT_EQ(Count("SELECT count(*) FROM item_folders WHERE item_id = ? AND "
                  "folder_id = 'F1'",
                  {sqlitedb::Value(still.Item.ID)}),
            1);
}

TEST_F(LiveTest, AStillKeepsTheRealPathOfALinkedMotion) {
  IngestOptions linked;
  linked.Storage = std::string(kLinked);
  std::string motion_path = Source("IMG_6.MOV", "motion G6 2");
  IngestResult motion = MustIn(motion_path, linked);
  // While the library may not read outside its folder, a linked file's
  // path reads as a placeholder; the join must still record the real one.
  L().SetTrust(TrustAsk);
  IngestResult still = MustIn(Source("IMG_6.JPG", "still G6"));
  L().SetTrust(TrustGranted);
  EXPECT_TRUE(still.Paired);
  EXPECT_EQ(Text("SELECT live FROM items WHERE id = ?",
                 {sqlitedb::Value(still.Item.ID)}),
            motion_path);
  EXPECT_EQ(testutil::ReadFile(motion_path), "motion G6 2");
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 1);
}

TEST_F(LiveTest, AFailedJoinPutsTheMotionFileBack) {
  IngestResult motion = MustIn(Source("IMG_4.MOV", "motion D4 3"));
  std::string motion_file =
      L().Dir() + "/items/" + motion.Item.ID + "/IMG_4.MOV";
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx,
      "CREATE TRIGGER no_delete BEFORE DELETE ON items BEGIN SELECT "
      "RAISE(ABORT, 'kept'); END"));
  auto r = In(Source("IMG_4.JPG", "still D4"));
  ASSERT_FALSE(r);
  EXPECT_EQ(testutil::ReadFile(motion_file), "motion D4 3");
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 1);
  EXPECT_EQ(ItemFolders(), std::vector<std::string>{motion.Item.ID});
}

TEST_F(LiveTest, NothingPairsWhenTheLibraryDoesNotOrTheOptionsSayNo) {
  IngestResult still = MustIn(Source("IMG_5.JPG", "still E5"));
  IngestOptions no_pair;
  no_pair.NoPair = true;
  IngestResult motion = MustIn(Source("IMG_5.MOV", "motion E5 1"), no_pair);
  EXPECT_FALSE(motion.Paired);
  EXPECT_TRUE(motion.Item.LiveID.empty());
  EXPECT_TRUE(Read(still.Item.ID).Live.empty());
}

}  // namespace
}  // namespace lumbra::library
