#include "library/ingest/replace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "core/paths.h"
#include "contenthash/contenthash.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/catalogue/item_rows.h"
#include "library/library_internal.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;

class ReplaceTest : public libtest::IngestTest {
 protected:
  ReplaceTest() {
    it_ = MustIn(Source("photo.png", "old picture")).Item;
    dir_ = L().ItemDir(it_.ID);
    Exec(
        "INSERT INTO palettes (item_id, rank, rgb, l, a, b, ratio) VALUES (?, "
        "0, 1, 0, 0, 0, 1)");
    Exec(
        "INSERT INTO ai_runs (item_id, task, model_fp, status, updated_at) "
        "VALUES (?, 'read', "
        "'m', 'ok', 1)");
    Exec(
        "INSERT INTO versions (id, item_id, n, storage, rel_path, created_at) "
        "VALUES "
        "('V1', ?, 1, 'managed', 'photo.png', 1)");
    Exec(
        "INSERT INTO versions (id, item_id, n, storage, rel_path, created_at) "
        "VALUES "
        "('V2', ?, 2, 'managed', 'versions/older.png', 1)");
    Exec(
        "UPDATE items SET thumb_state = 'ready', thumb_ext = 'jpg', meta = "
        "'{}' WHERE id = ?");
    off_files_ = core::On<FileChanged>(
        &bus_, [this](const FileChanged& ev) { changed_.push_back(ev.ID); });
  }
  ~ReplaceTest() override { off_files_(); }

  void Exec(const std::string& sql) {
    auto r = internal::Writer(L()).Exec(libtest::kIngestCtx, sql,
                                        {sqlitedb::Value(it_.ID)});
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }
  core::Result<void> Replace(const std::string& path, VersionOptions o = {}) {
    return ReplaceFile(L(), libtest::kIngestCtx, it_.ID, path, trash_, o);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  Item Now() { return *ItemByID(L(), libtest::kIngestCtx, it_.ID); }

  Item it_;
  std::string dir_;
  std::vector<std::string> trashed_;  // path and content of each file trashed
  bool trash_fails_ = false;
  TrashFunc trash_ = [this](const std::string& path) -> core::Result<void> {
    if (trash_fails_) return core::Fail(core::Error("the Trash is full"));
    trashed_.push_back(core::Base(path) + ": " + testutil::ReadFile(path));
    fs::remove(path);
    return {};
  };
  std::vector<std::string> changed_;
  core::Unsubscribe off_files_;
};

TEST_F(ReplaceTest, ANewFileOfTheSameKindTakesTheOldPlace) {
  std::string fresh = Source("fresh.png", "new picture");
  VersionOptions o;
  o.Width = 40;
  o.Height = 30;
  ASSERT_TRUE(Replace(fresh, o));
  EXPECT_EQ(testutil::ReadFile(dir_ + "/photo.png"), "new picture");
  EXPECT_EQ(trashed_, std::vector<std::string>{"photo.png: old picture"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"item.json", "photo.png"}));
  EXPECT_TRUE(fs::exists(fresh)) << "copied, not moved";
  Item now = Now();
  EXPECT_EQ(now.Hash, contenthash::HashBytes("new picture"));
  EXPECT_EQ(now.Width, 40);
  EXPECT_EQ(now.ThumbState, "pending");
  EXPECT_EQ(
      Text("SELECT meta FROM items WHERE id = ?", {sqlitedb::Value(it_.ID)}),
      "");
  EXPECT_EQ(Count("SELECT count(*) FROM palettes"), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM ai_runs"), 0);
  EXPECT_EQ(Text("SELECT group_concat(id) FROM versions"), "V2");
  EXPECT_EQ(changed_, std::vector<std::string>{it_.ID});
}

TEST_F(ReplaceTest, ANewExtensionRenamesTheFileAndMovesWhenAsked) {
  std::string fresh = Source("Fresh.JPG", "jpeg bytes");
  VersionOptions o;
  o.Move = true;
  ASSERT_TRUE(Replace(fresh, o));
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(Names(), (std::vector<std::string>{"item.json", "photo.jpg"}));
  EXPECT_EQ(trashed_, std::vector<std::string>{"photo.png: old picture"});
  Item now = Now();
  EXPECT_EQ(now.FileName, "photo.jpg");
  EXPECT_EQ(now.RelPath, "photo.jpg");
  EXPECT_EQ(now.Ext, "jpg");
  EXPECT_EQ(now.Kind, "image");
}

TEST_F(ReplaceTest, AnOldFileTheTrashRefusesIsKept) {
  trash_fails_ = true;
  ASSERT_TRUE(Replace(Source("fresh.png", "new picture")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"item.json", "photo 2.png",
                                               "photo.png"}));
  EXPECT_EQ(testutil::ReadFile(dir_ + "/photo 2.png"), "old picture");
  EXPECT_EQ(testutil::ReadFile(dir_ + "/photo.png"), "new picture");
}

TEST_F(ReplaceTest, AFailureLeavesTheItemAndItsFile) {
  struct Case {
    std::string what;
    std::string fresh;  // file name of the new file
    bool move;          // the new file may be moved in
    std::string trigger;
  };
  const Case kCases[] = {
      {"same name", "fresh.png", false,
       "CREATE TRIGGER t BEFORE UPDATE OF hash ON items BEGIN SELECT "
       "RAISE(ABORT, 'no'); END"},
      {"new name", "fresh.gif", false,
       "CREATE TRIGGER t BEFORE DELETE ON palettes BEGIN SELECT RAISE(ABORT, "
       "'no'); END"},
      {"moved in, same name", "moved.png", true,
       "CREATE TRIGGER t BEFORE UPDATE OF hash ON items BEGIN SELECT "
       "RAISE(ABORT, 'no'); END"},
      {"moved in, new name", "moved.gif", true,
       "CREATE TRIGGER t BEFORE DELETE ON palettes BEGIN SELECT RAISE(ABORT, "
       "'no'); END"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(internal::Writer(L()).Exec(libtest::kIngestCtx, c.trigger));
    std::string fresh = Source(c.fresh, "new picture");
    VersionOptions o;
    o.Move = c.move;
    auto r = Replace(fresh, o);
    ASSERT_FALSE(r);
    // The caller's file is where it was, moved in or not.
    EXPECT_EQ(testutil::ReadFile(fresh), "new picture");
    EXPECT_NE(r.error().Message().find("replace: "), std::string::npos)
        << r.error().Message();
    EXPECT_EQ(Names(), (std::vector<std::string>{"item.json", "photo.png"}));
    EXPECT_EQ(testutil::ReadFile(dir_ + "/photo.png"), "old picture");
    EXPECT_EQ(Now().Hash, it_.Hash);
    EXPECT_TRUE(trashed_.empty());
    EXPECT_TRUE(changed_.empty());
    ASSERT_TRUE(
        internal::Writer(L()).Exec(libtest::kIngestCtx, "DROP TRIGGER t"));
  }
  // Only a regular file replaces one; a link or a folder stays untouched.
  std::string target = Source("target.png", "elsewhere");
  ASSERT_EQ(::symlink(target.c_str(), (src_ + "/link.png").c_str()), 0);
  fs::create_directories(src_ + "/folder.png");
  for (const std::string name : {"link.png", "folder.png"}) {
    SCOPED_TRACE(name);
    for (bool move : {false, true}) {
      VersionOptions o;
      o.Move = move;
      auto r = Replace(src_ + "/" + name, o);
      ASSERT_FALSE(r);
      EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest))
          << r.error().Message();
      EXPECT_TRUE(fs::exists(fs::symlink_status(src_ + "/" + name)));
      EXPECT_EQ(Names(), (std::vector<std::string>{"item.json", "photo.png"}));
      EXPECT_EQ(testutil::ReadFile(dir_ + "/photo.png"), "old picture");
    }
  }
  auto no_trash = ReplaceFile(L(), libtest::kIngestCtx, it_.ID,
                              Source("x.png", "x"), nullptr, {});
  ASSERT_FALSE(no_trash);
  EXPECT_EQ(no_trash.error().Message(),
            "library: replacing a file needs the trash");
}

TEST_F(ReplaceTest, TheNewNameKeepsClearOfReservedNames) {
  struct Case {
    std::string old_name, fresh, want;
  };
  const Case kCases[] = {
      {"versions.txt", "plain", "_versions"},
      {"attachments.txt", "plain", "_attachments"},
      {"item.json.txt", "plain", "_item.json"},
      {"item.txt", "new.json", "_item.json"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.old_name);
    IngestOptions o;
    o.AllowDuplicate = true;
    Item other = MustIn(Source(c.old_name, "text " + c.old_name), o).Item;
    ASSERT_FALSE(other.ID.empty());
    auto r = ReplaceFile(L(), libtest::kIngestCtx, other.ID,
                         Source(c.fresh, "fresh " + c.old_name), trash_, {});
    ASSERT_TRUE(r) << r.error().Message();
    Item now = *ItemByID(L(), libtest::kIngestCtx, other.ID);
    EXPECT_EQ(now.RelPath, c.want);
    EXPECT_EQ(testutil::ReadFile(L().ItemDir(other.ID) + "/" + now.RelPath),
              "fresh " + c.old_name);
    // The sidecar is still the item's.
    EXPECT_NE(testutil::ReadFile(L().ItemDir(other.ID) + "/item.json")
                  .find(other.ID),
              std::string::npos);
  }
}

TEST_F(ReplaceTest, AnOldFileTheTrashLeavesBehindIsNotDeleted) {
  // A Trash that reports success but takes nothing: the old file's folder
  // is removed only when empty, so the file stays where it was set aside.
  trash_ = [](const std::string&) -> core::Result<void> { return {}; };
  ASSERT_TRUE(Replace(Source("fresh.png", "new picture")));
  EXPECT_EQ(testutil::ReadFile(dir_ + "/photo.png"), "new picture");
  std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 3u);
  ASSERT_TRUE(names[0].starts_with(".replaced-")) << names[0];
  EXPECT_EQ(testutil::ReadFile(dir_ + "/" + names[0] + "/photo.png"),
            "old picture");
}

TEST_F(ReplaceTest, FailedThumbsOfOtherItemsByExtension) {
  IngestOptions dup;
  dup.AllowDuplicate = true;
  struct Made {
    std::string file, kind, thumb;
    bool want;
  };
  const Made kItems[] = {
      {"a.eps", "other", "failed", true},
      {"b.EPS", "other", "failed", true},
      {"c.Eps", "other", "failed", true},
      {"d.eps", "other", "none", false},
      {"e.eps", "image", "failed", false},
      {"f.swf", "other", "failed", false},
  };
  std::vector<std::string> want;
  for (const Made& m : kItems) {
    Item it = MustIn(Source(m.file, "bytes of " + m.file), dup).Item;
    ASSERT_TRUE(internal::Writer(L()).Exec(
        libtest::kIngestCtx,
        "UPDATE items SET kind = ?, thumb_state = ?, ext = ? WHERE id = ?",
        {sqlitedb::Value(m.kind), sqlitedb::Value(m.thumb),
         sqlitedb::Value(m.file.substr(2)), sqlitedb::Value(it.ID)}));
    if (m.want) want.push_back(it.ID);
  }
  auto got = FailedThumbs(L(), libtest::kIngestCtx, {".EPS", "eps"});
  ASSERT_TRUE(got) << got.error().Message();
  std::vector<std::string> ids;
  for (const Item& it : *got) ids.push_back(it.ID);
  std::sort(ids.begin(), ids.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ids, want);
  auto none = FailedThumbs(L(), libtest::kIngestCtx, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(ReplaceTest, AMoveFromAnotherVolumeCopiesThenRemovesTheSource) {
  // /dev/shm is a memory file system: a rename from there into the library
  // crosses volumes.
  std::string shm = "/dev/shm/lumbra-test-XXXXXX";
  if (::mkdtemp(shm.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
  struct Remove {
    std::string dir;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove{shm};
  struct stat here, there;
  if (::stat(shm.c_str(), &there) != 0 || ::stat(dir_.c_str(), &here) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second volume to move from";
  }
  VersionOptions o;
  o.Move = true;
  // A failed replacement keeps the source.
  std::string fresh = shm + "/fresh.gif";
  testutil::WriteFile(fresh, "gif bytes");
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx,
      "CREATE TRIGGER t BEFORE DELETE ON palettes BEGIN SELECT RAISE(ABORT, "
      "'no'); END"));
  ASSERT_FALSE(Replace(fresh, o));
  EXPECT_EQ(testutil::ReadFile(fresh), "gif bytes");
  ASSERT_TRUE(
      internal::Writer(L()).Exec(libtest::kIngestCtx, "DROP TRIGGER t"));

  ASSERT_TRUE(Replace(fresh, o));
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(testutil::ReadFile(dir_ + "/photo.gif"), "gif bytes");
}

}  // namespace
}  // namespace lumbra::library
