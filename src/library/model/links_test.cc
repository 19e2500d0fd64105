#include "library/library_internal.h"
#include "library/model/links.h"
#include "library/model/links_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/error.h"
#include "library/model/item.h"
#include "library/library.h"
#include "library/testing_test.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
using libtest::TempDir;
using libtest::WriteAll;

TEST(PathRulesTest, LocalAndLinked) {
  struct Case {
    std::string path;
    bool local;
    bool linked;
  };
  const Case kCases[] = {
      {"a.jpg", true, false},
      {"a/../b", true, false},
      {"c:clip.mov", true, false},
      {"../b", false, false},
      {"a/../../b", false, false},
      {"..", false, false},
      {"/Users/me/clip.mov", false, true},
      {"", false, false},
      {std::string("a\0b", 3), false, false},
      {std::string("/a\0b", 4), false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(localPath(c.path), c.local) << c.path;
    EXPECT_EQ(linkedPath(c.path), c.linked) << c.path;
  }
}

TEST(CheckItemTest, DropsWhatItMayNotName) {
  const std::string kStack = "01HXYZABCDEFGHJKMNPQRSTVWX";
  struct Case {
    const char* what;
    Item in;
    std::vector<std::string> dropped;
    Item want;
  };
  const Case kCases[] = {
      {"clean managed",
       {.ID = "I1",
        .Storage = "managed",
        .RelPath = "a.jpg",
        .Cover = "c.png",
        .Live = "m.mov",
        .StackID = kStack,
        .StackPos = 3},
       {},
       {.ID = "I1",
        .Storage = "managed",
        .RelPath = "a.jpg",
        .Cover = "c.png",
        .Live = "m.mov",
        .StackID = kStack,
        .StackPos = 3}},
      {"relPath leaving the folder",
       {.ID = "I1", .Storage = "managed", .RelPath = "../other/file.jpg"},
       {"relPath"},
       {.ID = "I1", .Storage = "managed", .Missing = true}},
      {"linked with a relative path",
       {.ID = "I1", .Storage = "linked", .AbsPath = "rel/a.jpg"},
       {"absPath"},
       {.ID = "I1", .Storage = "linked", .Missing = true}},
      {"invalid id",
       {.ID = "a/b", .Storage = "managed", .RelPath = "a.jpg"},
       {"id"},
       {.ID = "a/b",
        .Storage = "managed",
        .RelPath = "a.jpg",
        .Missing = true}},
      {"live kept as a linked path",
       {.ID = "I1",
        .Storage = "managed",
        .RelPath = "a",
        .Live = "/Users/me/clip.mov"},
       {},
       {.ID = "I1",
        .Storage = "managed",
        .RelPath = "a",
        .Live = "/Users/me/clip.mov"}},
      {"live and cover leaving the folder",
       {.ID = "I1",
        .Storage = "managed",
        .RelPath = "a",
        .Cover = "/c.png",
        .Live = "../x.mov"},
       {"cover", "live"},
       {.ID = "I1", .Storage = "managed", .RelPath = "a"}},
      {"lower-case stack id",
       {.ID = "I1",
        .Storage = "managed",
        .RelPath = "a",
        .StackID = "01hxyzabcdefghjkmnpqrstvwx",
        .StackPos = 2},
       {"stack"},
       {.ID = "I1", .Storage = "managed", .RelPath = "a"}},
      {"stack position 501",
       {.ID = "I1",
        .Storage = "managed",
        .RelPath = "a",
        .StackID = kStack,
        .StackPos = 501},
       {"stack"},
       {.ID = "I1", .Storage = "managed", .RelPath = "a"}},
      {"position without a stack",
       {.ID = "I1", .Storage = "managed", .RelPath = "a", .StackPos = 4},
       {},
       {.ID = "I1", .Storage = "managed", .RelPath = "a"}},
  };
  for (const auto& c : kCases) {
    Item item = c.in;
    EXPECT_EQ(checkItem(item), c.dropped) << c.what;
    EXPECT_EQ(item, c.want) << c.what;
  }
}

TEST(CheckItemTest, LogsEachFieldOnce) {
  libtest::LogCapture log;
  for (int i = 0; i < 3; ++i) {
    Item item{.ID = "LOGGED1", .Storage = "managed", .RelPath = "../x"};
    logDropped("kov.db", item.ID, checkItem(item));
  }
  logDropped("item.json", "LOGGED1", {"relPath"});
  EXPECT_EQ(log.Count("library: item \"LOGGED1\" in kov.db: relPath names a "
                      "file it may not (outside its folder, or not a path): "
                      "ignored"),
            1);
  EXPECT_EQ(log.Count("in item.json: relPath"), 1);
}

TEST(NoLinksTest, WalksFromTheBase) {
  TempDir tmp;
  std::string base = tmp.Path("base");
  fs::create_directories(base + "/dir");
  WriteAll(base + "/dir/file", "x");
  WriteAll(tmp.Path("outside"), "x");
  fs::create_symlink(tmp.Path("outside"), base + "/dir/link");
  fs::create_directory_symlink(base + "/dir", base + "/dirlink");
  struct Case {
    std::string path;
    bool required;
    std::string error;  // "" for success; else a part of the text
    const core::Error* is;
  };
  const Case kCases[] = {
      {base + "/dir/file", true, "", nullptr},
      {base + "/dir/new", false, "", nullptr},
      {base + "/dir/new", true, "lstat " + base + "/dir/new",
       &core::ErrNotFound},
      {base + "/dir", true, base + "/dir is not a file",
       &core::ErrInvalidRequest},
      {base + "/dir/link", true, base + "/dir/link is a symbolic link",
       &core::ErrInvalidRequest},
      {base + "/dirlink/file", false, base + "/dirlink is a symbolic link",
       &core::ErrInvalidRequest},
      {tmp.Path("outside"), false, "library: not a file of the item's folder",
       &core::ErrInvalidRequest},
      {base + "/../outside", false, "library: not a file of the item's folder",
       &core::ErrInvalidRequest},
  };
  for (const auto& c : kCases) {
    auto r = noLinks(base, c.path, c.required);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.path << ": " << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r) << c.path;
    EXPECT_NE(r.error().Message().find(c.error), std::string::npos)
        << r.error().Message();
    EXPECT_TRUE(core::Is(r.error(), *c.is)) << r.error().Message();
  }
}

TEST(CheckLinksTest, RefusesOrMovesAsideLinkedEntries) {
  // 2024-05-01 12:00:00 in local time, whatever the zone.
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 1;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const core::Time now =
      std::chrono::system_clock::from_time_t(std::mktime(&tm));
  struct Case {
    std::string name;
    bool refused;  // else moved aside
  };
  const Case kCases[] = {
      {"items", true},      {"kov.db", true},  {"kov.db-wal", true},
      {"kov.db-shm", true}, {"thumbs", false}, {"backup", false},
  };
  for (const auto& c : kCases) {
    TempDir tmp;
    std::string dir = tmp.Path("L.lumbralib");
    fs::create_directories(dir);
    fs::create_directory(tmp.Path("target"));
    WriteAll(tmp.Path("target/keep"), "x");
    fs::create_directory_symlink(tmp.Path("target"), dir + "/" + c.name);
    // Real folders beside it are left alone.
    for (const char* other : {"items", "thumbs", "backup"}) {
      if (c.name != other) fs::create_directory(dir + "/" + other);
    }
    auto moved = checkLinks(dir, now);
    if (c.refused) {
      ASSERT_FALSE(moved) << c.name;
      EXPECT_TRUE(core::Is(moved.error(), core::ErrInvalidRequest)) << c.name;
      EXPECT_EQ(moved.error().Message(),
                "library: " + dir + ": " + c.name +
                    " is a symbolic link, which a library may not hold: "
                    "invalid request");
      EXPECT_TRUE(fs::is_symlink(dir + "/" + c.name)) << c.name;
      continue;
    }
    ASSERT_TRUE(moved) << c.name << ": " << moved.error().Message();
    std::string to = c.name + ".link-20240501-120000";
    EXPECT_EQ(*moved, (std::vector<MovedLink>{{c.name, to}})) << c.name;
    EXPECT_TRUE(fs::is_symlink(dir + "/" + to)) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/" + c.name))) << c.name;
    EXPECT_TRUE(fs::exists(tmp.Path("target/keep"))) << c.name;
  }
}

TEST(OwnedPathTest, OnlyInsideTheItemFolder) {
  TempDir tmp;
  std::string dir = tmp.Path("O.lumbralib");
  auto lib = Create(core::Context::Background(), dir, "O", {});
  ASSERT_TRUE(lib);
  std::string item = dir + "/items/I1";
  fs::create_directories(item + "/sub");
  fs::create_directory(tmp.Path("away"));
  fs::create_directory_symlink(tmp.Path("away"), item + "/linked");
  struct Case {
    std::string id;
    std::string path;
    std::string error;  // "" for success
  };
  const Case kCases[] = {
      {"I1", item + "/sub/new.txt", ""},
      {"I1", item, ""},
      {"I1", item + "/linked/new.txt", item + "/linked is a symbolic link"},
      {"I1", dir + "/items/I2/x", "library: not a file of the item's folder"},
      {"I1", dir + "/kov.db", "library: not a file of the item's folder"},
      {"..", dir + "/items/../kov.db",
       "library: not a file of the item's folder"},
  };
  for (const auto& c : kCases) {
    auto r = internal::OwnedPath(**lib, c.id, c.path);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.path << ": " << r.error().Message();
      EXPECT_EQ(*r, c.path);
      continue;
    }
    ASSERT_FALSE(r) << c.path;
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest)) << c.path;
    EXPECT_NE(r.error().Message().find(c.error), std::string::npos)
        << r.error().Message();
  }

  // A ".." after a link is checked and handed out lexically resolved: the
  // system would resolve it from the link's target, outside the item.
  auto through =
      internal::OwnedPath(**lib, "I1", item + "/linked/../sub/new.txt");
  ASSERT_TRUE(through) << through.error().Message();
  EXPECT_EQ(*through, item + "/sub/new.txt");
}

}  // namespace
}  // namespace lumbra::library
