#include "library/read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "library/library.h"
#include "library/testing_test.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteAll;

TEST(BackgroundTest, ChoosesTheConnection) {
  TempDir tmp;
  auto lib =
      Create(core::Context::Background(), tmp.Path("B.lumbralib"), "B", {});
  ASSERT_TRUE(lib);
  core::Context ctx = core::Context::Background();
  store::sqlitedb::Conn& reader = (*lib)->rd(ctx);
  core::Context bg = Background(ctx);
  EXPECT_TRUE(isBackground(bg));
  EXPECT_NE(&(*lib)->rd(bg), &reader);
  EXPECT_EQ(&(*lib)->rd(Background(ctx)), &(*lib)->rd(bg));
  // Copies and children of the mark are marked too; the context it came
  // from is not.
  core::Context copy = bg;
  EXPECT_EQ(&(*lib)->rd(copy), &(*lib)->rd(bg));
  EXPECT_EQ(&(*lib)->rd(ctx), &reader);
  auto [child, cancel] = core::WithCancel(bg);
  EXPECT_EQ(&(*lib)->rd(child), &(*lib)->rd(bg));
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
    EXPECT_EQ(lib.unreadable(c.item), c.want == placeholder) << c.what;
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

}  // namespace
}  // namespace lumbra::library
