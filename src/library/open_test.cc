#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/paths.h"
#include "library/library.h"
#include "library/testing_test.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
using libtest::ReadAll;
using libtest::TempDir;
using libtest::WriteAll;

const core::Context kCtx = core::Context::Background();

// Every entry below dir with the content of its regular files.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    out[rel] = e.is_regular_file() ? ReadAll(e.path().string()) : "<other>";
  }
  return out;
}

// A library made and closed again, ready to be spoilt.
void made(const std::string& dir) {
  auto lib = Create(kCtx, dir, "Made", Options{});
  ASSERT_TRUE(lib) << lib.error().Message();
  ASSERT_TRUE((*lib)->Close());
}

TEST(OpenRefusedTest, LeavesTheFolderAsItWas) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> prepare;
    core::Error want;  // the cause the error wraps
  };
  const Case kCases[] = {
      {"no metadata", [](const std::string&) {}, core::ErrNotFound},
      // What a Create killed halfway left is no library, and stays for the
      // next Create to clear.
      {"only a temporary metadata file",
       [](const std::string& dir) {
         WriteAll(dir + "/.kov-library.json.123.tmp", R"({"schema":1,"id")");
       },
       core::ErrNotFound},
      {"empty metadata",
       [](const std::string& dir) { WriteAll(dir + "/kov-library.json", ""); },
       core::ErrInvalidRequest},
      {"newer layout",
       [](const std::string& dir) {
         WriteAll(dir + "/kov-library.json",
                  R"({"schema":2,"id":"L","name":"x"})");
       },
       core::ErrNotSupported},
      {"newer database",
       [](const std::string& dir) {
         made(dir);
         auto conn = store::sqlitedb::Conn::Open(dir + "/kov.db", false);
         ASSERT_TRUE(conn) << conn.error().Message();
         ASSERT_TRUE((*conn)->Exec(kCtx, "PRAGMA user_version = 999"));
         ASSERT_TRUE((*conn)->Close());
       },
       core::ErrNewerVersion},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    std::string dir = tmp.Path("Odd.lumbralib");
    fs::create_directory(dir);
    c.prepare(dir);
    auto before = snapshot(dir);

    Options options;
    options.app_version = "9.9";  // would be stored by a successful open
    auto lib = Open(kCtx, dir, options);
    ASSERT_FALSE(lib);
    EXPECT_TRUE(lib.error().Message().starts_with("library: "))
        << lib.error().Message();
    EXPECT_TRUE(core::Is(lib.error(), c.want)) << lib.error().Message();
    EXPECT_EQ(snapshot(dir), before);
  }
}

TEST(CreateTest, TakesAFolderHoldingOnlyTheTemporariesOfAKilledCreate) {
  struct Case {
    const char* what;
    std::vector<std::string> files;    // made first, with their folders
    std::vector<std::string> folders;  // made first
    bool made;                         // false: core::ErrAlreadyExists
  };
  const Case kCases[] = {
      {"the metadata's temporary", {".kov-library.json.123.tmp"}, {}, true},
      {"several temporaries",
       {".kov-library.json.1.tmp", ".kov-library.json.4294967295.tmp"},
       {},
       true},
      {"a temporary beside another file",
       {".kov-library.json.7.tmp", "notes.txt"},
       {},
       false},
      {"a name that is no temporary of a write",
       {".kov-library.json.tmp"},
       {},
       false},
      {"a folder named like a temporary", {}, {".kov-library.json.9.tmp"}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    std::string dir = tmp.Path("Again.lumbralib");
    fs::create_directory(dir);
    for (const auto& f : c.files) WriteAll(dir + "/" + f, "half");
    for (const auto& f : c.folders) fs::create_directory(dir + "/" + f);
    auto before = snapshot(dir);

    auto lib = Create(kCtx, dir, "Again", Options{});
    if (!c.made) {
      ASSERT_FALSE(lib);
      EXPECT_TRUE(core::Is(lib.error(), core::ErrAlreadyExists))
          << lib.error().Message();
      EXPECT_EQ(snapshot(dir), before);
      continue;
    }
    ASSERT_TRUE(lib) << lib.error().Message();
    EXPECT_EQ((*lib)->Name(), "Again");
    for (const auto& f : c.files) EXPECT_FALSE(core::Exists(dir + "/" + f)) << f;
    EXPECT_TRUE((*lib)->Close());
    auto again = Open(kCtx, dir, Options{});
    ASSERT_TRUE(again) << again.error().Message();
    EXPECT_TRUE((*again)->Close());
  }
}

TEST(OpenTest, RemovesTheTemporariesOfKilledWritesAtTheTopAndInBackup) {
  struct Case {
    std::string path;  // inside the library folder
    bool removed;
  };
  const Case kCases[] = {
      {".kov-library.json.123.tmp", true},
      {".kov.db.4294967295.tmp", true},  // a restore's copy
      {"..lock.1.tmp", true},
      {".folders.json.42.tmp", true},
      {"backup/.kov-2024-03-01.db.17.tmp", true},
      {"backup/.kov-before-restore-20240301-120000.db.5.tmp", true},
      // Anything else stays.
      {".kov-library.json.tmp", false},
      {"kov-library.json.123.tmp", false},
      {".notes.txt.01.tmp", false},
      {".kov.db.01HZX3J7Q2V5M8N9P0R1S2T3U4.tmp", false},
      {"notes.txt", false},
      {"backup/kov-2024-03-01.db", false},
      {"backup/.kov-2024-03-01.db.17.tmp.keep", false},
      // The items and thumbnails are not looked into.
      {"items/01HZX3J7Q2V5M8N9P0R1S2T3U4/.item.json.5.tmp", false},
      {"thumbs/u4/.01HZX3J7Q2V5M8N9P0R1S2T3U4.jpg.6.tmp", false},
      // Nor are folders and links removed, whatever their names.
      {".odd.2.tmp/inside.txt", false},
      {".link.3.tmp", false},
  };
  TempDir tmp;
  std::string dir = tmp.Path("Swept.lumbralib");
  made(dir);
  std::string outside = tmp.Path("outside.txt");
  WriteAll(outside, "outside");
  for (const auto& c : kCases) {
    if (c.path == ".link.3.tmp") {
      fs::create_symlink(outside, dir + "/" + c.path);
      continue;
    }
    fs::create_directories(fs::path(dir + "/" + c.path).parent_path());
    WriteAll(dir + "/" + c.path, "half");
  }

  auto lib = Open(kCtx, dir, Options{});
  ASSERT_TRUE(lib) << lib.error().Message();
  for (const auto& c : kCases) {
    bool there = fs::symlink_status(dir + "/" + c.path).type() !=
                 fs::file_type::not_found;
    EXPECT_EQ(there, !c.removed) << c.path;
  }
  EXPECT_EQ(ReadAll(outside), "outside");
  EXPECT_TRUE((*lib)->Close());
}

TEST(OpenTest, AfterAHolderThatNeverLetGoTheItemFoldersAreSweptToo) {
  const std::string kItem = "items/01HZX3J7Q2V5M8N9P0R1S2T3U4/";
  struct Case {
    std::string path;  // inside the library folder
    bool removed;      // after a holder that never let go
  };
  const Case kCases[] = {
      {kItem + ".item.json.5.tmp", true},
      {kItem + ".partial-photo.jpg", true},
      {kItem + "attachments/.notes.md.77.tmp", true},
      {kItem + "photo.jpg", false},
      {kItem + "item.json", false},
      {"thumbs/u4/.01HZX3J7Q2V5M8N9P0R1S2T3U4.jpg.6.tmp", false},
  };
  for (bool crashed : {false, true}) {
    SCOPED_TRACE(crashed ? "the last holder was killed" : "a clean close");
    TempDir tmp;
    std::string dir = tmp.Path("Swept.lumbralib");
    made(dir);
    for (const auto& c : kCases) {
      fs::create_directories(fs::path(dir + "/" + c.path).parent_path());
      WriteAll(dir + "/" + c.path, "half");
    }
    // A holder writes its process id into the lock file and empties it when
    // it lets go.
    if (crashed) WriteAll(dir + "/.lock", "4242");
    auto lib = Open(kCtx, dir, Options{});
    ASSERT_TRUE(lib) << lib.error().Message();
    for (const auto& c : kCases) {
      EXPECT_EQ(fs::exists(dir + "/" + c.path), !(crashed && c.removed))
          << c.path;
    }
    EXPECT_TRUE((*lib)->Close());
  }
}

}  // namespace
}  // namespace lumbra::library
