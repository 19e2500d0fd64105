// An import killed with SIGKILL at many points, then reopened: every row
// has its file and an item.json naming it, no item folder is left without a
// row, no staged file is left beside an item's file, no change record or
// pending sidecar remains, every mapping names an item that exists, and
// every batch reported added is there.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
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
#include "library/ingest/import_apply.h"
#include "library/ingest/import_items.h"
#include "library/ingest/import_sources.h"
#include "library/intents_internal.h"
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

constexpr int kFiles = 180;
constexpr size_t kBatch = 15;
constexpr int kRounds = 24;

using testutil::WriteAll;

[[noreturn]] void fail(int code, const core::Error& e) {
  std::fprintf(stderr, "%s\n", e.Message().c_str());
  ::_exit(code);
}

// The child: stages the files batch by batch and adds each batch, gives an
// added item a new file now and then, and writes "start\n" first and then
// "s" after each file staged, "a <id>" for each item once its batch
// returned, "n" after a new file was staged for an item and "p" once it was
// applied or discarded. Never returns.
[[noreturn]] void ImportUntilKilled(const std::string& lib_dir,
                                    const std::string& spare,
                                    const std::vector<std::string>& files,
                                    int round, int fd) {
  auto lib = Open(kCtx, lib_dir, {});
  if (!lib) fail(2, lib.error());
  auto source = UseImportSource(**lib, kCtx, "eagle", lib_dir + ".src",
                                "Outside", "managed");
  if (!source) fail(3, source.error());
  if (!WriteAll(fd, "start\n")) ::_exit(5);
  size_t first = (static_cast<size_t>(round) * 41) % files.size();
  int n = 0;
  for (size_t start = 0; start < files.size(); start += kBatch) {
    std::vector<Imported> batch;
    for (size_t k = start; k < std::min(files.size(), start + kBatch); ++k) {
      const std::string& path = files[(first + k) % files.size()];
      auto p = PrepareImport(**lib, kCtx, path, "managed", "");
      if (!p) fail(4, p.error());
      if (!WriteAll(fd, "s\n")) ::_exit(5);
      if (p->Existing) continue;
      Imported e;
      e.Item = p->Item;
      e.Tags = {"imported", "round " + std::to_string(round)};
      e.Mapping = {"item", core::Base(path), "", "", 0, ""};
      batch.push_back(std::move(e));
    }
    auto added = AddImported(**lib, kCtx, source->ID, batch);
    if (!added) fail(4, added.error());
    std::string lines;
    for (const ImportedResult& r : *added) lines += "a " + r.Item + "\n";
    if (!WriteAll(fd, lines)) ::_exit(5);
    if (added->empty()) continue;
    // A new file for the first item of the batch.
    std::string id = added->front().Item;
    testutil::WriteFile(spare, "new content " + std::to_string(round) + " " +
                                   std::to_string(++n));
    auto p = PrepareImport(**lib, kCtx, spare, "managed", id);
    if (!p) fail(6, p.error());
    if (!WriteAll(fd, "n\n")) ::_exit(5);
    if (n % 3 == 0) {
      DiscardPrepared(**lib, p->Item);
    } else {
      ImportPatch patch;
      patch.File = p->Item;
      auto r = ApplyImported(**lib, kCtx, id, source->ID, patch, {});
      if (!r) fail(6, r.error());
    }
    if (!WriteAll(fd, "p\n")) ::_exit(5);
  }
  ::_exit(0);
}

class ImportCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string src = tmp_.Path("src");
    fs::create_directories(src);
    std::mt19937 rng(5);
    for (int i = 0; i < kFiles; ++i) {
      std::string path = src + "/file-" + std::to_string(i) + ".bin";
      // Every seventh file repeats an earlier one's content.
      std::mt19937 content(i % 7 == 6 ? i - 3 : i);
      size_t size = i % 45 == 0 ? (1 << 20) : 256 + content() % 4096;
      std::string data(size, '\0');
      for (auto& c : data) c = static_cast<char>(content());
      libtest::WriteAll(path, data);
      files_.push_back(path);
    }
    spare_ = tmp_.Path("spare.bin");
    lib_dir_ = tmp_.Path("K.lumbralib");
    auto lib = Create(kCtx, lib_dir_, "K", {});
    ASSERT_TRUE(lib) << lib.error().Message();
    ASSERT_TRUE((*lib)->Close());
  }

  void CheckAfterKill(const std::vector<std::string>& reported,
                      const std::string& round) {
    auto lib = Open(kCtx, lib_dir_, {});
    ASSERT_TRUE(lib) << round << ": " << lib.error().Message();
    auto& db = internal::Writer(**lib);
    auto ok = db.Query(kCtx, "PRAGMA integrity_check");
    ASSERT_TRUE(ok);
    EXPECT_EQ(sqlitedb::AsString(ok->rows.at(0).at(0)), "ok") << round;

    auto rows = db.Query(kCtx, "SELECT id, rel_path, size, hash FROM items");
    ASSERT_TRUE(rows) << rows.error().Message();
    std::set<std::string> ids;
    for (const auto& row : rows->rows) {
      std::string id = sqlitedb::AsString(row[0]);
      std::string rel = sqlitedb::AsString(row[1]);
      ids.insert(id);
      std::string dir = (*lib)->ItemDir(id);
      std::string file = dir + "/" + rel;
      struct stat st;
      ASSERT_EQ(::stat(file.c_str(), &st), 0) << round << ": " << file;
      EXPECT_EQ(st.st_size, sqlitedb::AsInt(row[2])) << round << ": " << file;
      auto stored = HashFile(kCtx, file);
      ASSERT_TRUE(stored);
      EXPECT_EQ(*stored, sqlitedb::AsString(row[3])) << round << ": " << file;
      auto side = core::ParseJSON(libtest::ReadAll(dir + "/item.json"));
      ASSERT_TRUE(side) << round << ": no item.json for " << id;
      EXPECT_EQ((*side)["item"].value("relPath", ""), rel) << round;
      // Nothing staged and left beside the item's own file.
      for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        EXPECT_TRUE(name == rel || name == "item.json")
            << round << ": left in " << id << ": " << name;
      }
    }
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
    std::string intents = lib_dir_ + "/" + std::string(kIntentsDir);
    EXPECT_TRUE(!fs::exists(intents) || fs::is_empty(intents))
        << round << ": a change record is left";
    for (const std::string& id : reported) {
      EXPECT_TRUE(ids.contains(id)) << round << ": lost " << id;
    }
    auto mapped = db.Query(kCtx, "SELECT kov_id FROM import_map");
    ASSERT_TRUE(mapped);
    for (const auto& row : mapped->rows) {
      EXPECT_TRUE(ids.contains(sqlitedb::AsString(row[0])))
          << round << ": a mapping without its item";
    }
    auto remaining = db.Query(kCtx, "SELECT count(*) FROM unsynced_sidecars");
    ASSERT_TRUE(remaining);
    EXPECT_EQ(sqlitedb::AsInt(remaining->rows.at(0).at(0)), 0) << round;
    ASSERT_TRUE((*lib)->Close());
  }

  libtest::TempDir tmp_;
  std::string lib_dir_;
  std::string spare_;
  std::vector<std::string> files_;
};

TEST_F(ImportCrashTest, EveryKillLeavesStagedFilesAndRowsInAgreement) {
  std::mt19937 rng(13);
  for (int round = 0; round < kRounds; ++round) {
    testutil::Child child([&](int fd) {
      ImportUntilKilled(lib_dir_, spare_, files_, round, fd);
    });
    ASSERT_TRUE(child.Running());
    std::string name = "round " + std::to_string(round);
    ASSERT_EQ(child.ReadLine(std::chrono::seconds(60)), "start") << name;
    // The kill falls after a random step of the run (staging, adding or
    // giving an item a new file), a random instant into the next one.
    size_t kill_after = 1 + rng() % (2 * kFiles);
    std::vector<std::string> reported;
    auto note = [&](const std::string& line) {
      if (line.starts_with("a ")) reported.push_back(line.substr(2));
    };
    for (size_t seen = 0; seen < kill_after; ++seen) {
      auto line = child.ReadLine(std::chrono::seconds(60));
      if (!line) break;
      note(*line);
    }
    ::usleep(static_cast<useconds_t>(rng() % 4'000));
    int status = child.Kill();
    while (auto line = child.ReadLine(std::chrono::seconds(0))) note(*line);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0)
        << name << ": the child failed with " << WEXITSTATUS(status);
    CheckAfterKill(reported, name);
    if (HasFatalFailure() || HasFailure()) return;
  }
}

}  // namespace
}  // namespace lumbra::library
