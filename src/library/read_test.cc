#include "library/library_internal.h"
#include "library/read.h"
#include "library/read_internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "library/library.h"
#include "library/sidecar/sidecar.h"
#include "library/testing_test.h"
#include "library/model/links_internal.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
using libtest::TempDir;
using libtest::WriteAll;

TEST(BackgroundTest, ChoosesTheConnection) {
  TempDir tmp;
  auto lib =
      Create(core::Context::Background(), tmp.Path("B.lumbralib"), "B", {});
  ASSERT_TRUE(lib);
  core::Context ctx = core::Context::Background();
  store::sqlitedb::Conn& reader = internal::Reader(**lib, ctx);
  core::Context bg = Background(ctx);
  EXPECT_TRUE(isBackground(bg));
  EXPECT_NE(&internal::Reader(**lib, bg), &reader);
  EXPECT_EQ(&internal::Reader(**lib, Background(ctx)),
            &internal::Reader(**lib, bg));
  // Copies and children of the mark are marked too; the context it came
  // from is not.
  core::Context copy = bg;
  EXPECT_EQ(&internal::Reader(**lib, copy), &internal::Reader(**lib, bg));
  EXPECT_EQ(&internal::Reader(**lib, ctx), &reader);
  auto [child, cancel] = core::WithCancel(bg);
  EXPECT_EQ(&internal::Reader(**lib, child), &internal::Reader(**lib, bg));
  cancel();
  // Cancellation is that of the context it was made from.
  auto [parent, stop] = core::WithCancel(ctx);
  core::Context marked = Background(parent);
  EXPECT_FALSE(marked.Done());
  stop();
  EXPECT_TRUE(marked.Done());
}

TEST(ReadableTest, Paths) {
  TempDir tmp;
  std::string dir = tmp.Path("R.lumbralib");
  auto made = Create(core::Context::Background(), dir, "R", {});
  ASSERT_TRUE(made);
  Library& lib = **made;
  const std::string placeholder = dir + "/items/.invalid/missing";

  fs::create_directories(dir + "/items/GOOD");
  WriteAll(dir + "/items/GOOD/a.jpg", "x");
  fs::create_directories(dir + "/items/LINKED");
  WriteAll(tmp.Path("real.jpg"), "x");
  fs::create_symlink(tmp.Path("real.jpg"), dir + "/items/LINKED/a.jpg");
  fs::create_directories(tmp.Path("realdir"));
  WriteAll(tmp.Path("realdir/a.jpg"), "x");
  fs::create_directory_symlink(tmp.Path("realdir"), dir + "/items/DIRLINK");
  fs::create_directories(dir + "/items/EMPTY");
  fs::create_directories(dir + "/items/FOLDER/a.jpg");

  struct Case {
    const char* what;
    Item item;
    std::string want;
  };
  const Case kCases[] = {
      {"managed file",
       {.ID = "GOOD", .Storage = "managed", .RelPath = "a.jpg"},
       dir + "/items/GOOD/a.jpg"},
      {"file replaced by a link",
       {.ID = "LINKED", .Storage = "managed", .RelPath = "a.jpg"},
       placeholder},
      {"item folder is a link",
       {.ID = "DIRLINK", .Storage = "managed", .RelPath = "a.jpg"},
       placeholder},
      {"missing file",
       {.ID = "EMPTY", .Storage = "managed", .RelPath = "a.jpg"},
       placeholder},
      {"a folder, not a file",
       {.ID = "FOLDER", .Storage = "managed", .RelPath = "a.jpg"},
       placeholder},
      {"trusted linked file that does not exist",
       {.ID = "L", .Storage = "linked", .AbsPath = tmp.Path("nowhere.jpg")},
       tmp.Path("nowhere.jpg")},
      {"trusted linked file",
       {.ID = "L", .Storage = "linked", .AbsPath = tmp.Path("real.jpg")},
       tmp.Path("real.jpg")},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(lib.ReadPath(c.item), c.want) << c.what;
    EXPECT_EQ(internal::Unreadable(lib, c.item), c.want == placeholder)
        << c.what;
  }
  EXPECT_EQ(lib.Readable(""), "");
  EXPECT_EQ(lib.Readable(tmp.Path("anything")), tmp.Path("anything"));
  EXPECT_EQ(lib.Readable(dir), "");
  EXPECT_EQ(lib.Readable(dir + "/kov-library.json"), dir + "/kov-library.json");

  // A ".." after a link inside the folder: the checked, cleaned path is the
  // one given back, never the one the system resolves through the link (here
  // realdir/a.jpg, outside the library).
  fs::create_directories(tmp.Path("realdir/sub"));
  fs::create_directory_symlink(tmp.Path("realdir/sub"), dir + "/items/GOOD/up");
  EXPECT_EQ(lib.Readable(dir + "/items/GOOD/up/../a.jpg"),
            dir + "/items/GOOD/a.jpg");
}

TEST(ReadableTest, VersionPaths) {
  TempDir tmp;
  std::string dir = tmp.Path("V.lumbralib");
  auto made = Create(core::Context::Background(), dir, "V", {});
  ASSERT_TRUE(made);
  Library& lib = **made;
  const std::string placeholder = dir + "/items/.invalid/missing";
  fs::create_directories(dir + "/items/ITEM/versions");
  WriteAll(dir + "/items/ITEM/versions/2.jpg", "x");
  WriteAll(tmp.Path("outside.jpg"), "x");
  fs::create_symlink(tmp.Path("outside.jpg"), dir + "/items/ITEM/versions/3.jpg");
  const Item item{.ID = "ITEM", .Storage = "managed", .RelPath = "a.jpg"};

  struct Case {
    const char* what;
    Version version;
    Trust trust;
    std::string want_path, want_read;
  };
  const Case kCases[] = {
      {"managed version",
       {.Storage = "managed", .RelPath = "versions/2.jpg"}, TrustGranted,
       dir + "/items/ITEM/versions/2.jpg", dir + "/items/ITEM/versions/2.jpg"},
      {"managed version that is missing",
       {.Storage = "managed", .RelPath = "versions/9.jpg"}, TrustGranted,
       dir + "/items/ITEM/versions/9.jpg", placeholder},
      {"managed version replaced by a link",
       {.Storage = "managed", .RelPath = "versions/3.jpg"}, TrustGranted,
       dir + "/items/ITEM/versions/3.jpg", placeholder},
      {"managed version leaving the item folder",
       {.Storage = "managed", .RelPath = "../OTHER/x.jpg"}, TrustGranted,
       placeholder, placeholder},
      {"linked version, trusted",
       {.Storage = "linked", .AbsPath = tmp.Path("outside.jpg")}, TrustGranted,
       tmp.Path("outside.jpg"), tmp.Path("outside.jpg")},
      {"linked version, not decided",
       {.Storage = "linked", .AbsPath = tmp.Path("outside.jpg")}, TrustAsk,
       placeholder, placeholder},
      {"linked version, refused",
       {.Storage = "linked", .AbsPath = tmp.Path("outside.jpg")}, TrustRefused,
       placeholder, placeholder},
      {"linked version with a relative path",
       {.Storage = "linked", .AbsPath = "outside.jpg"}, TrustGranted,
       placeholder, placeholder},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    lib.SetTrust(c.trust);
    EXPECT_EQ(lib.VersionPath(item, c.version), c.want_path);
    EXPECT_EQ(lib.ReadVersionPath(item, c.version), c.want_read);
  }
}

TEST(CheckVersionTest, EmptiesPathsAVersionMayNotName) {
  struct Case {
    Version in;
    bool ok;
  };
  const Case kCases[] = {
      {{.Storage = "managed", .RelPath = "v/1.jpg"}, true},
      {{.Storage = "managed", .RelPath = "a/../b.jpg"}, true},
      {{.Storage = "managed", .RelPath = "../b.jpg"}, false},
      {{.Storage = "managed", .RelPath = "/abs/b.jpg"}, false},
      {{.Storage = "managed", .RelPath = ""}, false},
      {{.Storage = "linked", .AbsPath = "/Users/me/b.jpg"}, true},
      {{.Storage = "linked", .AbsPath = "b.jpg"}, false},
      {{.Storage = "linked", .AbsPath = std::string("/a\0b", 4)}, false},
  };
  for (const auto& c : kCases) {
    Version v = c.in;
    EXPECT_EQ(checkVersion(v), c.ok) << c.in.RelPath << c.in.AbsPath;
    if (!c.ok) {
      EXPECT_EQ(v.RelPath + v.AbsPath, "");
    } else {
      EXPECT_EQ(v, c.in);
    }
  }
}

}  // namespace
}  // namespace lumbra::library
