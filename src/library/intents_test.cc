// Changes of an item's files cut short by a kill: the records an open
// reads to finish or undo them, and the replacements and text saves killed
// at many points.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "library/ingest/ingest.h"
#include "library/ingest/replace.h"
#include "library/ingest/save_text.h"
#include "library/intents_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/hash.h"
#include "library/model/item_reads.h"
#include "library/testing_test.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "testutil/child.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;
using Op = FileStep::Op;

const core::Context kCtx = core::Context::Background();

class IntentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path("I.lumbralib");
    auto lib = Create(kCtx, dir_, "I", {});
    ASSERT_TRUE(lib) << lib.error().Message();
    lib_ = *lib;
    std::string src = tmp_.Path("a.txt");
    libtest::WriteAll(src, "old");
    auto made = Ingest(*lib_, kCtx, src, {});
    ASSERT_TRUE(made) << made.error().Message();
    item_ = made->Item;
    folder_ = lib_->ItemDir(item_.ID);
  }

  // Closes the library and opens it again, as after a kill.
  void Reopen() {
    ASSERT_TRUE(lib_->Close());
    auto lib = Open(kCtx, dir_, {});
    ASSERT_TRUE(lib) << lib.error().Message();
    lib_ = *lib;
  }

  size_t RecordsLeft() const {
    std::error_code ec;
    auto it = fs::directory_iterator(dir_ + "/intents", ec);
    return ec ? 0 : std::distance(it, fs::directory_iterator());
  }

  libtest::TempDir tmp_;
  std::string dir_;
  LibraryPtr lib_;
  Item item_;
  std::string folder_;
};

// Each step as an open runs it, on the files a killed change left.
TEST_F(IntentsTest, AnOpenRunsTheUndoStepsOfAChangeThatNeverCommitted) {
  const std::string file = lib_->FilePath(item_);
  struct Case {
    std::string name;
    // Makes the files and the steps.
    std::function<std::vector<FileStep>()> setup;
    // What must hold after the open.
    std::function<void()> check;
  };
  std::vector<Case> cases = {
      {"a file set aside takes its place back",
       [&] {
         fs::create_directories(folder_ + "/.aside.tmp");
         libtest::WriteAll(folder_ + "/.aside.tmp/a.txt", "old");
         libtest::WriteAll(file, "new");
         return std::vector<FileStep>{
             {Op::kRestore, folder_ + "/.aside.tmp/a.txt", file, 0},
             {Op::kRemoveDir, folder_ + "/.aside.tmp", "", 0}};
       },
       [&] {
         EXPECT_EQ(libtest::ReadAll(file), "old");
         EXPECT_FALSE(fs::exists(folder_ + "/.aside.tmp"));
       }},
      {"a second name of the same file goes, the file stays",
       [&] {
         fs::create_directories(folder_ + "/.aside.tmp");
         fs::create_hard_link(file, folder_ + "/.aside.tmp/a.txt");
         return std::vector<FileStep>{
             {Op::kRestore, folder_ + "/.aside.tmp/a.txt", file, 0},
             {Op::kRemoveDir, folder_ + "/.aside.tmp", "", 0}};
       },
       [&] {
         EXPECT_EQ(libtest::ReadAll(file), "old");
         EXPECT_FALSE(fs::exists(folder_ + "/.aside.tmp"));
       }},
      {"a removal spares a file of another inode",
       [&] {
         libtest::WriteAll(folder_ + "/b.txt", "someone's");
         libtest::WriteAll(folder_ + "/c.txt", "ours");
         uint64_t ours = libtest::Inode(folder_ + "/c.txt");
         return std::vector<FileStep>{
             {Op::kRemove, folder_ + "/b.txt", "", ours},
             {Op::kRemove, folder_ + "/c.txt", "", ours}};
       },
       [&] {
         EXPECT_TRUE(fs::exists(folder_ + "/b.txt"));
         EXPECT_FALSE(fs::exists(folder_ + "/c.txt"));
       }},
      {"a copy goes back in place, keeping the file's inode",
       [&] {
         libtest::WriteAll(folder_ + "/copy", "old");
         libtest::WriteAll(file, "new");
         return std::vector<FileStep>{
             {Op::kCopyBack, folder_ + "/copy", file, 0}};
       },
       [&] {
         EXPECT_EQ(libtest::ReadAll(file), "old");
         EXPECT_FALSE(fs::exists(folder_ + "/copy"));
       }},
      {"a move back never replaces a file standing there",
       [&] {
         libtest::WriteAll(tmp_.Path("back.txt"), "there");
         libtest::WriteAll(folder_ + "/moved", "moved");
         return std::vector<FileStep>{
             {Op::kMoveBack, folder_ + "/moved", tmp_.Path("back.txt"),
              libtest::Inode(folder_ + "/moved")}};
       },
       [&] {
         EXPECT_EQ(libtest::ReadAll(tmp_.Path("back.txt")), "there");
         EXPECT_FALSE(fs::exists(folder_ + "/moved"));
         int beside = 0;
         for (const auto& e : fs::directory_iterator(tmp_.Path())) {
           if (e.is_regular_file() &&
               libtest::ReadAll(e.path().string()) == "moved") {
             ++beside;
           }
         }
         EXPECT_EQ(beside, 1);
       }},
      {"paths outside the item's folder are not touched",
       [&] {
         libtest::WriteAll(tmp_.Path("outside"), "keep");
         libtest::WriteAll(dir_ + "/items/other", "keep");
         return std::vector<FileStep>{
             {Op::kRemove, tmp_.Path("outside"), "", 0},
             {Op::kRemove, folder_ + "/../other", "", 0},
             {Op::kRestore, file, tmp_.Path("outside"), 0}};
       },
       [&] {
         EXPECT_EQ(libtest::ReadAll(tmp_.Path("outside")), "keep");
         EXPECT_EQ(libtest::ReadAll(dir_ + "/items/other"), "keep");
         EXPECT_EQ(libtest::ReadAll(file), "old");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Intent in;
    in.item = item_.ID;
    in.committed.version = "01J000000000000000000NEVER";  // no such row
    in.undo = c.setup();
    // The after steps must not run: they would remove the item's file.
    in.after = {{Op::kRemove, file, "", 0}};
    ASSERT_TRUE(internal::RecordIntent(*lib_, in));
    Reopen();
    c.check();
    EXPECT_EQ(RecordsLeft(), 0u);
    libtest::WriteAll(file, "old");
  }
}

TEST_F(IntentsTest, ACommittedChangeRunsItsAfterStepsAndABadRecordIsDropped) {
  const std::string file = lib_->FilePath(item_);
  libtest::WriteAll(folder_ + "/old-name.txt", "old");
  Intent in;
  in.item = item_.ID;
  in.committed.hash = item_.Hash;
  in.committed.rel_path = item_.RelPath;
  in.undo = {{Op::kRemove, file, "", 0}};
  in.after = {{Op::kRemove, folder_ + "/old-name.txt", "", 0}};
  ASSERT_TRUE(internal::RecordIntent(*lib_, in));
  libtest::WriteAll(dir_ + "/intents/zz.json", "{\"item\": 1}");
  Reopen();
  EXPECT_FALSE(fs::exists(folder_ + "/old-name.txt"));
  EXPECT_EQ(libtest::ReadAll(file), "old");
  EXPECT_EQ(RecordsLeft(), 0u);
}

// The library agrees with itself: every item's file holds what its row
// says, its folder holds no file that no row names (hidden leftovers aside,
// which the sweep takes), and no record is left.
void ExpectWhole(Library& lib, const std::string& name) {
  auto& db = internal::Writer(lib);
  auto rows = db.Query(kCtx, "SELECT id FROM items");
  ASSERT_TRUE(rows);
  for (const auto& row : rows->rows) {
    auto item = ItemOn(db, kCtx, sqlitedb::AsString(row[0]));
    ASSERT_TRUE(item);
    auto hash = HashFile(kCtx, lib.FilePath(*item));
    ASSERT_TRUE(hash) << name << ": " << hash.error().Message();
    EXPECT_EQ(*hash, item->Hash) << name << ": the file is not the row's";
    auto vs = db.Query(kCtx, "SELECT rel_path, hash FROM versions WHERE "
                             "item_id = ?", {item->ID});
    ASSERT_TRUE(vs);
    std::set<std::string> named = {"item.json", item->RelPath, "versions"};
    for (const auto& v : vs->rows) {
      std::string rel = sqlitedb::AsString(v[0]);
      named.insert(rel);
      std::string path = lib.ItemDir(item->ID) + "/" + rel;
      auto vh = HashFile(kCtx, path);
      ASSERT_TRUE(vh) << name << ": version " << rel << " missing";
      EXPECT_EQ(*vh, sqlitedb::AsString(v[1])) << name << ": " << rel;
    }
    for (const auto& e :
         fs::recursive_directory_iterator(lib.ItemDir(item->ID))) {
      std::string rel =
          fs::relative(e.path(), lib.ItemDir(item->ID)).string();
      if (rel.starts_with(".") || rel.find("/.") != std::string::npos) {
        continue;
      }
      EXPECT_TRUE(named.contains(rel)) << name << ": a stray file " << rel;
    }
  }
  std::error_code ec;
  auto it = fs::directory_iterator(lib.Dir() + "/intents", ec);
  if (!ec) {
    EXPECT_EQ(std::distance(it, fs::directory_iterator()), 0) << name;
  }
}

// The child: replaces the item's file (every other time under another
// extension, every third time moving the new file in) or saves a text,
// writing "start\n" first and a line after each change. Never returns.
[[noreturn]] void ChangeUntilKilled(const std::string& lib_dir,
                                    const std::string& id,
                                    const std::string& scratch, bool save,
                                    int fd) {
  auto lib = Open(kCtx, lib_dir, {});
  if (!lib) ::_exit(2);
  if (!testutil::WriteAll(fd, "start\n")) ::_exit(5);
  TrashFunc trash = [](const std::string& path) -> core::Result<void> {
    ::unlink(path.c_str());
    return {};
  };
  for (int i = 0;; ++i) {
    std::string content = "content " + std::to_string(i);
    if (save) {
      if (!SaveText(**lib, kCtx, id, content, "")) ::_exit(3);
    } else {
      std::string src = scratch + "/new" + std::to_string(i) +
                        (i % 2 == 0 ? ".txt" : ".md");
      libtest::WriteAll(src, content);
      VersionOptions o;
      o.Move = i % 3 == 0;
      if (!ReplaceFile(**lib, kCtx, id, src, trash, o)) ::_exit(4);
    }
    if (!testutil::WriteAll(fd, "done\n")) ::_exit(5);
  }
}

TEST(IntentsCrashTest, KilledReplacementsAndSavesLeaveEachItemWhole) {
  for (bool save : {false, true}) {
    libtest::TempDir tmp;
    std::string lib_dir = tmp.Path("K.lumbralib");
    std::string scratch = tmp.Path("scratch");
    fs::create_directories(scratch);
    std::string id;
    {
      auto lib = Create(kCtx, lib_dir, "K", {});
      ASSERT_TRUE(lib) << lib.error().Message();
      libtest::WriteAll(scratch + "/first.md", "first");
      auto made = Ingest(**lib, kCtx, scratch + "/first.md", {});
      ASSERT_TRUE(made) << made.error().Message();
      id = made->Item.ID;
      ASSERT_TRUE((*lib)->Close());
    }
    std::mt19937 rng(save ? 11 : 7);
    for (int round = 0; round < 16; ++round) {
      std::string name = std::string(save ? "save" : "replace") + " round " +
                         std::to_string(round);
      testutil::Child child([&](int fd) {
        ChangeUntilKilled(lib_dir, id, scratch, save, fd);
      });
      ASSERT_TRUE(child.Running());
      ASSERT_EQ(child.ReadLine(std::chrono::seconds(60)), "start") << name;
      for (int n = round % 4; n > 0; --n) {
        if (!child.ReadLine(std::chrono::seconds(60))) break;
      }
      ::usleep(static_cast<useconds_t>(rng() % 20'000));
      int status = child.Kill();
      ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
          << name << ": the child failed with " << WEXITSTATUS(status);
      auto lib = Open(kCtx, lib_dir, {});
      ASSERT_TRUE(lib) << name << ": " << lib.error().Message();
      ExpectWhole(**lib, name);
      ASSERT_TRUE((*lib)->Close());
      if (HasFailure()) return;
    }
  }
}

// A kill between the commit of a replacement and the old file's trip to
// the Trash: the old file under its former name does not stay behind.
TEST(IntentsCrashTest, AKillAfterTheCommitOfAReplacementLeavesNoOldFile) {
  libtest::TempDir tmp;
  std::string lib_dir = tmp.Path("R.lumbralib");
  std::string id;
  {
    auto lib = Create(kCtx, lib_dir, "R", {});
    ASSERT_TRUE(lib);
    libtest::WriteAll(tmp.Path("a.txt"), "old");
    auto made = Ingest(**lib, kCtx, tmp.Path("a.txt"), {});
    ASSERT_TRUE(made);
    id = made->Item.ID;
    ASSERT_TRUE((*lib)->Close());
  }
  libtest::WriteAll(tmp.Path("b.md"), "new");
  testutil::Child child([&](int) {
    auto lib = Open(kCtx, lib_dir, {});
    if (!lib) ::_exit(2);
    TrashFunc die = [](const std::string&) -> core::Result<void> {
      ::_exit(0);
    };
    (void)ReplaceFile(**lib, kCtx, id, tmp.Path("b.md"), die, {});
    ::_exit(3);
  });
  int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(fs::exists(lib_dir + "/items/" + id + "/a.txt"));
  auto lib = Open(kCtx, lib_dir, {});
  ASSERT_TRUE(lib);
  EXPECT_FALSE(fs::exists(lib_dir + "/items/" + id + "/a.txt"));
  EXPECT_EQ(libtest::ReadAll(lib_dir + "/items/" + id + "/a.md"), "new");
  ExpectWhole(**lib, "after the commit");
}

}  // namespace
}  // namespace lumbra::library
