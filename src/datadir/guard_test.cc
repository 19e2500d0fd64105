#include "datadir/guard.h"

#include <gtest/gtest.h>

#include "core/context.h"
#include "datadir/remove.h"
#include "datadir/test_util.h"
#include "datadir/tree.h"

namespace lumbra::datadir {
namespace {

namespace fs = std::filesystem;

using dirtest::Put;
using dirtest::Snapshot;

class GuardTest : public dirtest::World {};

TEST_F(GuardTest, CheckNotSharedRefusesTheUsersFoldersAndTheirParents) {
  fs::create_directories(root_ / "links");
  fs::create_symlink(user_, root_ / "links/home-link");
  fs::create_directories(root_ / "data");
  fs::create_symlink(root_ / "data", root_ / "links/data-link");
  struct Case {
    std::string folder;
    std::string want;  // "" = allowed
  };
  const std::string u = user_.string();
  const Case kCases[] = {
      {"/", "/ is the root folder"},
      {u, u + " is the user's home folder"},
      {u + "/", u + "/ is the user's home folder"},
      {u + "/sub/..", u + "/sub/.. is the user's home folder"},
      {root_.string(), root_.string() + " holds the user's home folder " + u},
      {"/tmp/..", "/tmp/.. is the root folder"},
      {u + "/.local/share", u + "/.local/share is the user's data folder"},
      {u + "/.local",
       u + "/.local holds the user's data folder " + u + "/.local/share"},
      {u + "/.cache", u + "/.cache is the user's cache folder"},
      {(root_ / "links/home-link").string(),
       (root_ / "links/home-link").string() + " is the user's home folder"},
      {"relative/path", "\"relative/path\" is not an absolute path"},
      {"", "\"\" is not an absolute path"},
      {u + "/Documents", ""},
      {u + "/.cache/lumbra", ""},
      {(root_ / "data").string(), ""},
      {(root_ / "links/data-link").string(), ""},
  };
  for (const auto& c : kCases) {
    auto r = CheckNotShared(c.folder);
    if (c.want.empty()) {
      EXPECT_TRUE(r.has_value()) << c.folder << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r.has_value()) << c.folder;
      EXPECT_EQ(r.error().Message(), c.want);
      EXPECT_TRUE(core::Is(r.error(), ErrNotData));
    }
  }
}

TEST_F(GuardTest, DataFoldersAreKnownByTheirFiles) {
  struct Case {
    const char* file;  // nullptr: an empty folder
    bool want;
  };
  const Case kCases[] = {
      {"kov.db", true},        {"kov.db-wal", true}, {"kov.db-shm", true},
      {"location.json", true}, {"move.json", true},  {"reset.json", true},
      {"kov.db.bak", false},   {"notes.txt", false}, {nullptr, false},
  };
  int i = 0;
  for (const auto& c : kCases) {
    fs::path dir = root_ / ("d" + std::to_string(i++));
    fs::create_directories(dir);
    if (c.file) Put(dir / c.file, "x");
    EXPECT_EQ(IsDataFolder(dir.string()), c.want)
        << (c.file ? c.file : "empty");
  }
  fs::create_directories(root_ /
                         "folder-db/kov.db");  // a folder is no database
  EXPECT_FALSE(IsDataFolder((root_ / "folder-db").string()));
}

TEST_F(GuardTest, RemoveFolderTakesOnlyDataFoldersBelowTheHomeFolder) {
  Put(root_ / "data/kov.db", "db");
  Put(root_ / "data/logs/lumbra.log", "log");
  Put(home_ / "kov.db", "db");
  Put(user_ / "kov.db", "a database the user keeps in the home folder");
  const std::string h = home_.string();

  struct Case {
    std::string folder;
    bool is_data;
    std::string want;  // "" = removed
  };
  const Case kCases[] = {
      {user_.string(), true, user_.string() + " is the user's home folder"},
      {h, true, h + " is the application's home folder"},
      {(user_ / ".local/share").string(), true,
       (user_ / ".local/share").string() + " is the user's data folder"},
      {(root_ / "data").string(), false,
       (root_ / "data").string() + " holds no data of Lumbra"},
      {(root_ / "data").string(), true, ""},
      {(root_ / "never-made").string(), false, ""},
  };
  for (const auto& c : kCases) {
    auto r = RemoveFolder(c.folder, h, c.is_data);
    if (c.want.empty()) {
      EXPECT_TRUE(r.has_value()) << c.folder << ": " << r.error().Message();
      EXPECT_FALSE(fs::exists(c.folder));
    } else {
      ASSERT_FALSE(r.has_value()) << c.folder;
      EXPECT_EQ(r.error().Message(), c.want);
      EXPECT_TRUE(fs::exists(c.folder));
    }
  }
  EXPECT_TRUE(MarkerKept());
  EXPECT_TRUE(fs::exists(home_ / "kov.db"));
}

TEST_F(GuardTest, RemoveDataExceptKeepsTheControlFiles) {
  Put(home_ / "kov.db", "db");
  Put(home_ / "logs/lumbra.log", "log");
  Put(home_ / "api.json", "{}");
  Put(home_ / "location.json", "{}");
  Put(home_ / "move.json", "{}");
  Put(home_ / "reset.json", "{}");
  Put(home_ / "instance.lock", "");
  fs::create_symlink(user_ / "marker.txt", home_ / "link");
  ASSERT_TRUE(RemoveDataExcept(home_.string()).has_value());
  std::map<std::string, std::string> want = {{"location.json", "{}"},
                                             {"move.json", "{}"},
                                             {"reset.json", "{}"},
                                             {"instance.lock", ""}};
  EXPECT_EQ(Snapshot(home_), want);
  EXPECT_TRUE(MarkerKept());

  EXPECT_FALSE(RemoveDataExcept((root_ / "missing").string()).has_value());
  auto refused = RemoveDataExcept(user_.string());
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(core::Is(refused.error(), ErrNotData));
  EXPECT_TRUE(MarkerKept());
}

TEST_F(GuardTest, IsCopyOfKnowsACopyByItsNamesOrByACopiedFile) {
  const fs::path src = root_ / "src", copy = root_ / "copy";
  Put(src / "a.txt", "a");
  Put(src / "logs/x.log", "x");
  ASSERT_TRUE(CopyTree(core::Context::Background(), src.string(), copy.string(),
                       nullptr)
                  .has_value());
  Put(copy / ".DS_Store", "");
  Put(copy / "api.json", "{}");
  EXPECT_TRUE(IsCopyOf(copy.string(), src.string()));

  // A file deleted from the source since: the copied twins still tell.
  Put(copy / "deleted-since.txt", "d");
  EXPECT_TRUE(IsCopyOf(copy.string(), src.string()));

  // Once no file keeps the copy's mark, only the names could tell.
  for (const char* rel : {"a.txt", "logs/x.log"}) {
    fs::last_write_time(
        copy / rel, fs::last_write_time(copy / rel) + std::chrono::seconds(3));
  }
  EXPECT_FALSE(IsCopyOf(copy.string(), src.string()));
  fs::remove(copy / "deleted-since.txt");
  EXPECT_TRUE(IsCopyOf(copy.string(), src.string()));

  // A folder of the user's own, even with a name the source also has.
  Put(root_ / "docs/logs/mine.log", "the user's");
  Put(root_ / "docs/thesis.txt", "the user's");
  EXPECT_FALSE(IsCopyOf((root_ / "docs").string(), src.string()));
  EXPECT_FALSE(IsCopyOf((root_ / "missing").string(), src.string()));
}

}  // namespace
}  // namespace lumbra::datadir
