// An ingest killed with SIGKILL at many points of its run, then reopened:
// the library is whole, every row has its file and an item.json naming it,
// no folder is left without a row and no temporary file is left, and every
// file reported added is there. Adding the files again afterwards finds
// every one of them and stores no second copy.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "atomicfile/write.h"
#include "core/json.h"
#include "library/ingest/ingest.h"
#include "library/item_files.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/hash.h"
#include "library/testing_test.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "testutil/child.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;

const core::Context kCtx = core::Context::Background();

constexpr int kFiles = 240;
constexpr size_t kBatch = 24;
constexpr int kRounds = 16;

using testutil::WriteAll;

// The child: opens the library and brings the files in, by turns in batches
// and one by one, writing "start\n" first and then each path that came in
// (new or existing) once its ingest returned. Never returns.
[[noreturn]] void IngestUntilKilled(const std::string& lib_dir,
                                    const std::vector<std::string>& files,
                                    int round, int fd) {
  auto lib = Open(kCtx, lib_dir, {});
  if (!lib) ::_exit(2);
  if (!WriteAll(fd, "start\n")) ::_exit(5);
  // Each round starts elsewhere, so that kills fall on new files too.
  size_t first = (static_cast<size_t>(round) * 37) % files.size();
  std::vector<std::string> order(files.begin() + first, files.end());
  order.insert(order.end(), files.begin(), files.begin() + first);
  for (size_t i = 0; i < order.size();) {
    std::vector<std::string> part;
    if ((i / kBatch) % 2 == 0) {
      part.assign(order.begin() + i,
                  order.begin() + std::min(order.size(), i + kBatch));
      auto results = IngestMany(**lib, kCtx, part, {});
      std::string lines;
      for (size_t k = 0; k < part.size(); ++k) {
        if (!results[k]) {
          std::fprintf(stderr, "%s\n", results[k].error().Message().c_str());
          ::_exit(4);
        }
        lines += part[k] + "\n";
      }
      if (!WriteAll(fd, lines)) ::_exit(5);
    } else {
      part.push_back(order[i]);
      if (auto r = Ingest(**lib, kCtx, order[i], {}); !r) {
        std::fprintf(stderr, "%s\n", r.error().Message().c_str());
        ::_exit(4);
      }
      if (!WriteAll(fd, order[i] + "\n")) ::_exit(5);
    }
    i += part.size();
  }
  ::_exit(0);
}

class IngestCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = tmp_.Path("src");
    fs::create_directories(src_);
    std::mt19937 rng(7);
    for (int i = 0; i < kFiles; ++i) {
      std::string path = src_ + "/file-" + std::to_string(i) + ".bin";
      // Most small, a few of a megabyte so that some copies take a while.
      size_t size = i % 40 == 0 ? (1 << 20) : 512 + rng() % 8192;
      std::string data(size, '\0');
      for (auto& c : data) c = static_cast<char>(rng());
      libtest::WriteAll(path, data);
      files_.push_back(path);
    }
    lib_dir_ = tmp_.Path("K.lumbralib");
    auto lib = Create(kCtx, lib_dir_, "K", {});
    ASSERT_TRUE(lib) << lib.error().Message();
    ASSERT_TRUE((*lib)->Close());
  }

  // Opens the library as a restart would and checks everything a kill may
  // have broken; `reported` came in before the kill.
  void CheckAfterKill(const std::vector<std::string>& reported,
                      const std::string& round) {
    auto lib = Open(kCtx, lib_dir_, {});
    ASSERT_TRUE(lib) << round << ": " << lib.error().Message();
    auto& db = internal::Writer(**lib);
    auto ok = db.Query(kCtx, "PRAGMA integrity_check");
    ASSERT_TRUE(ok) << ok.error().Message();
    EXPECT_EQ(sqlitedb::AsString(ok->rows.at(0).at(0)), "ok") << round;

    auto rows = db.Query(kCtx, "SELECT id, rel_path, size, hash FROM items");
    ASSERT_TRUE(rows) << rows.error().Message();
    std::set<std::string> ids, hashes;
    for (const auto& row : rows->rows) {
      std::string id = sqlitedb::AsString(row[0]);
      std::string rel = sqlitedb::AsString(row[1]);
      std::string hash = sqlitedb::AsString(row[3]);
      ids.insert(id);
      EXPECT_TRUE(hashes.insert(hash).second) << round << ": a second copy";
      std::string file = (*lib)->ItemDir(id) + "/" + rel;
      struct stat st;
      ASSERT_EQ(::stat(file.c_str(), &st), 0) << round << ": " << file;
      EXPECT_EQ(st.st_size, sqlitedb::AsInt(row[2])) << round << ": " << file;
      auto stored = HashFile(kCtx, file);
      ASSERT_TRUE(stored) << stored.error().Message();
      EXPECT_EQ(*stored, hash) << round << ": " << file;
      auto side = core::ParseJSON(
          libtest::ReadAll((*lib)->ItemDir(id) + "/item.json"));
      ASSERT_TRUE(side) << round << ": no item.json for " << id;
      EXPECT_EQ((*side)["item"].value("id", ""), id) << round;
      EXPECT_EQ((*side)["item"].value("relPath", ""), rel) << round;
      EXPECT_EQ((*side)["item"].value("hash", ""), hash) << round;
    }
    // No folder without a row, no temporary file anywhere.
    for (const auto& entry : fs::directory_iterator(lib_dir_ + "/items")) {
      EXPECT_TRUE(ids.contains(entry.path().filename().string()))
          << round << ": a folder without a row: " << entry.path();
    }
    for (const auto& entry : fs::recursive_directory_iterator(lib_dir_)) {
      std::string name = entry.path().filename().string();
      EXPECT_FALSE(atomicfile::IsTempName(name) ||
                   name.starts_with(kPartialPrefix))
          << round << ": left behind: " << entry.path();
    }
    // Every file reported added is there.
    for (const std::string& path : reported) {
      auto hash = HashFile(kCtx, path);
      ASSERT_TRUE(hash) << hash.error().Message();
      EXPECT_TRUE(hashes.contains(*hash)) << round << ": lost " << path;
    }
    auto remaining = db.Query(kCtx, "SELECT count(*) FROM unsynced_sidecars");
    ASSERT_TRUE(remaining);
    EXPECT_EQ(sqlitedb::AsInt(remaining->rows.at(0).at(0)), 0) << round;
    ASSERT_TRUE((*lib)->Close());
  }

  libtest::TempDir tmp_;
  std::string src_;
  std::string lib_dir_;
  std::vector<std::string> files_;
};

TEST_F(IngestCrashTest, EveryKillLeavesAWholeLibrary) {
  std::mt19937 rng(11);
  for (int round = 0; round < kRounds; ++round) {
    testutil::Child child([&](int fd) {
      IngestUntilKilled(lib_dir_, files_, round, fd);
    });
    ASSERT_TRUE(child.Running());
    std::string name = "round " + std::to_string(round);
    ASSERT_EQ(child.ReadLine(std::chrono::seconds(60)), "start") << name;
    // Kills spread over the run: right at the start, then after more and
    // more files, each at a random instant within the next work.
    size_t kill_after = static_cast<size_t>(round * kFiles / kRounds);
    std::vector<std::string> reported;
    while (reported.size() < kill_after) {
      auto line = child.ReadLine(std::chrono::seconds(60));
      if (!line) break;
      reported.push_back(*line);
    }
    ::usleep(static_cast<useconds_t>(rng() % 20'000));
    int status = child.Kill();
    while (auto line = child.ReadLine(std::chrono::seconds(0))) {
      reported.push_back(*line);
    }
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
        << name << ": the child failed with " << WEXITSTATUS(status);
    CheckAfterKill(reported, name);
    if (HasFatalFailure() || HasFailure()) return;
  }

  // Every file once more: each is found, none stored twice.
  auto lib = Open(kCtx, lib_dir_, {});
  ASSERT_TRUE(lib) << lib.error().Message();
  auto before = internal::Writer(**lib).Query(kCtx, "SELECT count(*) FROM items");
  ASSERT_TRUE(before);
  auto results = IngestMany(**lib, kCtx, files_, {});
  int existing = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    ASSERT_TRUE(results[i]) << files_[i] << ": " << results[i].error().Message();
    existing += results[i]->Existing ? 1 : 0;
  }
  EXPECT_EQ(existing, sqlitedb::AsInt(before->rows.at(0).at(0)));
  auto after = internal::Writer(**lib).Query(kCtx, "SELECT count(*) FROM items");
  ASSERT_TRUE(after);
  EXPECT_EQ(sqlitedb::AsInt(after->rows.at(0).at(0)), kFiles);
  auto again = IngestMany(**lib, kCtx, files_, {});
  for (size_t i = 0; i < again.size(); ++i) {
    ASSERT_TRUE(again[i]) << again[i].error().Message();
    EXPECT_TRUE(again[i]->Existing) << files_[i];
  }
  ASSERT_TRUE((*lib)->Close());
}

}  // namespace
}  // namespace lumbra::library
