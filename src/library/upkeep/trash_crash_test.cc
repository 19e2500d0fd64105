// Items trashed and purged while the process is killed at many points, then
// reopened: every row keeps its folder and item.json, every item folder
// has its row, and an item deleted for good never comes back from a
// sidecar left behind.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "library/ingest/ingest.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/testing_test.h"
#include "library/upkeep/trash.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "testutil/child.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;

const core::Context kCtx = core::Context::Background();

constexpr int kFiles = 120;
constexpr int kRounds = 12;

// The child: brings the files in (those already there are found), then
// trashes and purges them a few at a time, writing "start\n" first and a
// line after each purge. Never returns.
[[noreturn]] void PurgeUntilKilled(const std::string& lib_dir,
                                   const std::vector<std::string>& files,
                                   int fd) {
  auto lib = Open(kCtx, lib_dir, {});
  if (!lib) ::_exit(2);
  std::vector<std::string> ids;
  for (const auto& r : IngestMany(**lib, kCtx, files, {})) {
    if (!r) ::_exit(3);
    ids.push_back(r->Item.ID);
  }
  if (!testutil::WriteAll(fd, "start\n")) ::_exit(5);
  for (size_t i = 0; i < ids.size(); i += 8) {
    std::vector<std::string> some(
        ids.begin() + i, ids.begin() + std::min(ids.size(), i + 8));
    if (!Trash(**lib, kCtx, some)) ::_exit(4);
    if ((i / 8) % 2 == 0) {
      if (EmptyTrash(**lib, kCtx).Err) ::_exit(4);
    } else if (DeleteItems(**lib, kCtx, some).Err) {
      ::_exit(4);
    }
    if (!testutil::WriteAll(fd, "purged\n")) ::_exit(5);
  }
  ::_exit(0);
}

TEST(TrashCrashTest, AKilledPurgeLeavesNoHalfDeletedItem) {
  libtest::TempDir tmp;
  std::string src = tmp.Path("src");
  fs::create_directories(src);
  std::vector<std::string> files;
  for (int i = 0; i < kFiles; ++i) {
    std::string path = src + "/f" + std::to_string(i) + ".txt";
    libtest::WriteAll(path, "content " + std::to_string(i));
    files.push_back(path);
  }
  std::string lib_dir = tmp.Path("T.lumbralib");
  {
    auto lib = Create(kCtx, lib_dir, "T", {});
    ASSERT_TRUE(lib) << lib.error().Message();
    ASSERT_TRUE((*lib)->Close());
  }
  std::mt19937 rng(5);
  for (int round = 0; round < kRounds; ++round) {
    std::string name = "round " + std::to_string(round);
    testutil::Child child(
        [&](int fd) { PurgeUntilKilled(lib_dir, files, fd); });
    ASSERT_TRUE(child.Running());
    ASSERT_EQ(child.ReadLine(std::chrono::seconds(120)), "start") << name;
    for (int purges = round % (kFiles / 8); purges > 0; --purges) {
      if (!child.ReadLine(std::chrono::seconds(60))) break;
    }
    ::usleep(static_cast<useconds_t>(rng() % 5'000));
    int status = child.Kill();
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
        << name << ": the child failed with " << WEXITSTATUS(status);

    auto lib = Open(kCtx, lib_dir, {});
    ASSERT_TRUE(lib) << name << ": " << lib.error().Message();
    auto& db = internal::Writer(**lib);
    auto ok = db.Query(kCtx, "PRAGMA integrity_check");
    ASSERT_TRUE(ok);
    EXPECT_EQ(sqlitedb::AsString(ok->rows.at(0).at(0)), "ok") << name;
    auto rows = db.Query(kCtx, "SELECT id FROM items");
    ASSERT_TRUE(rows);
    std::set<std::string> ids;
    for (const auto& row : rows->rows) {
      std::string id = sqlitedb::AsString(row[0]);
      ids.insert(id);
      EXPECT_TRUE(fs::exists((*lib)->ItemDir(id) + "/item.json"))
          << name << ": no item.json for " << id;
    }
    // Every visible item folder has its row; a hidden one is a purge's
    // leftover that the sweep takes, and holds nothing a rebuild reads.
    for (const auto& entry : fs::directory_iterator(lib_dir + "/items")) {
      std::string folder = entry.path().filename().string();
      if (folder.starts_with(".")) continue;
      EXPECT_TRUE(ids.contains(folder))
          << name << ": a folder without a row: " << folder;
    }
    auto left = db.Query(kCtx, "SELECT count(*) FROM unsynced_sidecars");
    ASSERT_TRUE(left);
    EXPECT_EQ(sqlitedb::AsInt(left->rows.at(0).at(0)), 0) << name;
    ASSERT_TRUE((*lib)->Close());
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace lumbra::library
