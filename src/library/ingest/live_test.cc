#include "library/ingest/live_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <mutex>

#include "library/ingest/ingest_testing_test.h"
#include "library/catalogue/item_rows.h"
#include "library/derived/vectors.h"
#include "library/ingest/pairs.h"
#include "library/ingest/pairs_internal.h"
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

TEST_F(LiveTest, AnAbsorbedMotionLeavesTheVectorIndex) {
  IngestResult motion = MustIn(Source("IMG_7.MOV", "motion H7 2"));
  const auto motion_rid = static_cast<uint32_t>(
      Count("SELECT rid FROM items WHERE id = ?",
            {sqlitedb::Value(motion.Item.ID)}));
  Vectors& vec = internal::Indexes(L()).vec;
  {
    std::lock_guard lock(vec.mu);
    vec.dirty.clear();
  }
  IngestResult still = MustIn(Source("IMG_7.JPG", "still H7"));
  ASSERT_TRUE(still.Paired);
  std::lock_guard lock(vec.mu);
  EXPECT_TRUE(vec.dirty.contains(motion_rid));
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

TEST_F(LiveTest, AJoinWhoseCommitFailsKeepsTheMotionItem) {
  IngestResult motion = MustIn(Source("IMG_5.MOV", "motion E5 3"));
  std::string motion_file =
      L().Dir() + "/items/" + motion.Item.ID + "/IMG_5.MOV";
  // A row that breaks a deferred reference makes the final commit fail,
  // after the write itself went through.
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx,
      "CREATE TABLE late (id TEXT REFERENCES items (id) DEFERRABLE "
      "INITIALLY DEFERRED)"));
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx,
      "CREATE TRIGGER late_ref AFTER INSERT ON items BEGIN INSERT INTO late "
      "VALUES ('no such item'); END"));
  auto r = In(Source("IMG_5.JPG", "still E5"));
  ASSERT_FALSE(r);
  EXPECT_EQ(testutil::ReadFile(motion_file), "motion E5 3");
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


TEST_F(LiveTest, AMotionTooLateForTheIngestIsPairedByTheScan) {
  IngestResult still = MustIn(Source("IMG_7.JPG", "still H7"));
  Advance(std::chrono::seconds(601));
  IngestResult motion = MustIn(Source("IMG_7.MOV", "motion H7 1.5"));
  ASSERT_FALSE(motion.Paired);
  std::string motion_dir = L().ItemDir(motion.Item.ID);

  std::vector<std::pair<size_t, size_t>> seen;
  auto paired = PairScan(L(), libtest::kIngestCtx,
                         [&](size_t i, size_t n) { seen.emplace_back(i, n); });
  ASSERT_TRUE(paired) << paired.error().Message();
  EXPECT_EQ(*paired, std::vector<std::string>{still.Item.ID});
  EXPECT_EQ(seen, (std::vector<std::pair<size_t, size_t>>{{0, 2}, {1, 2}}));
  Item now = Read(still.Item.ID);
  EXPECT_EQ(now.Live, "IMG_7.MOV");
  EXPECT_DOUBLE_EQ(now.LiveDuration, 1.5);
  EXPECT_EQ(testutil::ReadFile(L().ItemDir(still.Item.ID) + "/IMG_7.MOV"),
            "motion H7 1.5");
  EXPECT_FALSE(std::filesystem::exists(motion_dir));
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 1);
  // The change named the motion item too: views drop it.
  bool told = false;
  for (const ContentChanged& ev : Events()) {
    for (const std::string& id : ev.IDs) told |= id == motion.Item.ID;
  }
  EXPECT_TRUE(told);
}

TEST_F(LiveTest, TheScanReadsIdentifiersAndPairsInRowOrder) {
  // Brought in while pairing was off: no identifier is stored.
  live_pair_ = false;
  IngestResult first = MustIn(Source("A.JPG", "still J1"));
  IngestResult second = MustIn(Source("B.HEIC", "still J1 "));
  IngestResult motion = MustIn(Source("A.MOV", "motion J1 2"));
  IngestResult other = MustIn(Source("C.MOV", "nothing"));
  EXPECT_TRUE(first.Item.LiveID.empty());
  auto paired = PairScan(L(), libtest::kIngestCtx);
  ASSERT_TRUE(paired) << paired.error().Message();
  EXPECT_EQ(*paired, std::vector<std::string>{first.Item.ID});
  EXPECT_EQ(Read(first.Item.ID).Live, "A.MOV");
  // The second still waits with its identifier; the unreadable one is left.
  EXPECT_EQ(Read(second.Item.ID).LiveID, "J1");
  EXPECT_TRUE(Read(second.Item.ID).Live.empty());
  EXPECT_TRUE(Read(other.Item.ID).LiveID.empty());
}

TEST_F(LiveTest, PairRefusesWhatIsNoPairAndChangesNothing) {
  IngestResult live = MustIn(Source("K1.JPG", "still K1"));
  MustIn(Source("K1.MOV", "motion K1 1"));
  IngestResult still = MustIn(Source("K2.JPG", "still K2"));
  IngestResult motion = MustIn(Source("K3.MOV", "motion K3 1"));
  struct Case {
    std::string what, still, motion;
  };
  const Case kCases[] = {
      {"a still that has its motion", live.Item.ID, motion.Item.ID},
      {"two stills", still.Item.ID, live.Item.ID},
      {"the halves swapped", motion.Item.ID, still.Item.ID},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    auto r = Pair(L(), libtest::kIngestCtx, c.still, c.motion);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "pair " + c.still + " with " + c.motion +
                                       ": invalid request");
  }
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 3);
  EXPECT_TRUE(Read(still.Item.ID).Live.empty());
  EXPECT_EQ(testutil::ReadFile(L().ItemDir(motion.Item.ID) + "/K3.MOV"),
            "motion K3 1");
}

TEST_F(LiveTest, AFailedPairLeavesTheMotionInItsOwnFolder) {
  IngestResult still = MustIn(Source("L1.JPG", "still L1"));
  Advance(std::chrono::minutes(20));
  IngestResult motion = MustIn(Source("L1.MOV", "motion L1 1"));
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx,
      "CREATE TRIGGER no_delete BEFORE DELETE ON items BEGIN SELECT "
      "RAISE(ABORT, 'kept'); END"));
  auto r = Pair(L(), libtest::kIngestCtx, still.Item.ID, motion.Item.ID);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("pair: ")) << r.error().Message();
  EXPECT_EQ(testutil::ReadFile(L().ItemDir(motion.Item.ID) + "/L1.MOV"),
            "motion L1 1");
  EXPECT_FALSE(
      std::filesystem::exists(L().ItemDir(still.Item.ID) + "/L1.MOV"));
  EXPECT_TRUE(Read(still.Item.ID).Live.empty());
  EXPECT_EQ(Read(motion.Item.ID).RelPath, "L1.MOV");
}

TEST_F(LiveTest, SplitMakesTheMotionAnItemAgain) {
  auto plain = In(Source("plain.txt", "plain"));
  ASSERT_TRUE(plain);
  auto refused = Split(L(), libtest::kIngestCtx, plain->Item.ID);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "split " + plain->Item.ID + ": not a Live Photo: invalid request");

  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx,
      "INSERT INTO folders (id, name, created_at, updated_at) VALUES "
      "('F2', 'F', 1, 1)"));
  IngestOptions in_folder;
  in_folder.Folders = {"F2"};
  IngestResult still = MustIn(Source("M1.JPG", "still M1"), in_folder);
  MustIn(Source("M1.MOV", "motion M1 2"));
  std::string old_motion = L().ItemDir(still.Item.ID) + "/M1.MOV";
  ASSERT_TRUE(std::filesystem::exists(old_motion));

  auto made = Split(L(), libtest::kIngestCtx, still.Item.ID);
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->Storage, kManaged);
  EXPECT_EQ(made->LiveID, "M1");
  EXPECT_EQ(testutil::ReadFile(L().FilePath(*made)), "motion M1 2");
  EXPECT_FALSE(std::filesystem::exists(old_motion));
  Item now = Read(still.Item.ID);
  EXPECT_TRUE(now.Live.empty());
  EXPECT_EQ(now.LiveID, "M1");
  EXPECT_EQ(Count("SELECT count(*) FROM item_folders WHERE item_id = ? AND "
                  "folder_id = 'F2'",
                  {sqlitedb::Value(made->ID)}),
            1);
  // Its undo is a pair.
  ASSERT_TRUE(Pair(L(), libtest::kIngestCtx, still.Item.ID, made->ID));
  EXPECT_EQ(Read(still.Item.ID).Live, "M1.MOV");
}

TEST_F(LiveTest, SplitLeavesALinkedMotionWhereItIs) {
  IngestOptions linked;
  linked.Storage = std::string(kLinked);
  std::string motion_path = Source("N1.MOV", "motion N1 3");
  MustIn(motion_path, linked);
  IngestResult still = MustIn(Source("N1.JPG", "still N1"));
  ASSERT_EQ(Read(still.Item.ID).Live, motion_path);

  L().SetTrust(TrustAsk);
  EXPECT_EQ(LivePath(L(), Read(still.Item.ID)),
            L().Dir() + "/" + std::string(kPlaceholder));
  EXPECT_FALSE(Split(L(), libtest::kIngestCtx, still.Item.ID));
  L().SetTrust(TrustGranted);

  auto made = Split(L(), libtest::kIngestCtx, still.Item.ID);
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_EQ(made->Storage, kLinked);
  EXPECT_EQ(made->AbsPath, motion_path);
  EXPECT_EQ(testutil::ReadFile(motion_path), "motion N1 3");
}

TEST_F(LiveTest, TheMotionRecordAndItsPath) {
  Item it;
  it.ID = "01HWLIVE000000000000000001";
  it.Kind = "image";
  it.FileName = "IMG_1.JPG";
  it.Size = 100;
  it.Width = 4;
  it.Live = "IMG_1.MOV";
  it.LiveID = "X";
  it.LiveDuration = 2.5;
  Item m = Motion(it);
  EXPECT_EQ(m.Ext, "mov");
  EXPECT_EQ(m.FileName, "IMG_1.MOV");
  EXPECT_EQ(m.Kind, "video");
  EXPECT_EQ(m.MIME, "video/quicktime");
  EXPECT_DOUBLE_EQ(m.Duration, 2.5);
  EXPECT_EQ(m.Size, 0);
  EXPECT_EQ(m.Width, 0);
  EXPECT_TRUE(m.Live.empty() && m.LiveID.empty());

  struct Case {
    std::string live, want;
  };
  const Case kCases[] = {
      {"", ""},
      {"IMG_1.MOV", L().ItemDir(it.ID) + "/IMG_1.MOV"},
      {"/elsewhere/IMG_1.MOV", "/elsewhere/IMG_1.MOV"},
      {"../other/IMG_1.MOV", ""},
  };
  for (const Case& c : kCases) {
    it.Live = c.live;
    EXPECT_EQ(LivePath(L(), it), c.want) << c.live;
    EXPECT_EQ(Files(L(), it).size(), c.live.empty() ? 1u : 2u);
  }
}

TEST_F(LiveTest, ACopyGetsItsOwnMotionFile) {
  IngestResult still = MustIn(Source("P1.JPG", "still P1"));
  MustIn(Source("P1.MOV", "motion P1 4"));
  IngestOptions dup;
  dup.AllowDuplicate = true;
  dup.NoPair = true;
  IngestResult copy = MustIn(Source("P1 copy.JPG", "still P1"), dup);
  Item source = Read(still.Item.ID);
  ASSERT_TRUE(copyLive(L(), libtest::kIngestCtx, copy.Item.ID, source));
  Item now = Read(copy.Item.ID);
  EXPECT_EQ(now.Live, "P1.MOV");
  EXPECT_EQ(now.LiveID, "P1");
  EXPECT_DOUBLE_EQ(now.LiveDuration, 4);
  EXPECT_EQ(testutil::ReadFile(LivePath(L(), now)), "motion P1 4");
  EXPECT_NE(LivePath(L(), now), LivePath(L(), source));
}

}  // namespace
}  // namespace lumbra::library
