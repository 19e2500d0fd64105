#include "store/sqlitestore/checkpointer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/sqlitedb/conn.h"
#include "store/sqlitestore/sqlitestore.h"
#include "testutil/testutil.h"

namespace lumbra::store::sqlitestore {
namespace {

namespace fs = std::filesystem;

constexpr auto kBound = std::chrono::seconds(20);

// A writer in WAL mode that never checkpoints by itself: whatever reaches
// the database file was copied there by the checkpointer.
class CheckpointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = sqlitedb::Conn::Open(path_, false);
    ASSERT_TRUE(conn.has_value()) << conn.error().Message();
    writer_ = std::move(*conn);
    for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0",
                            "CREATE TABLE t (v BLOB)"}) {
      auto r = writer_->Query(ctx_, sql);
      ASSERT_TRUE(r.has_value()) << sql << ": " << r.error().Message();
    }
  }

  // One commit of a row of 64 KiB, told to checkpointer.
  void Commit(Checkpointer& checkpointer) {
    auto r = writer_->Exec(ctx_, "INSERT INTO t (v) VALUES (zeroblob(65536))");
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    checkpointer.Committed();
  }

  core::Context ctx_ = core::Context::Background();
  testutil::TempDir tmp_;
  std::string path_ = tmp_.Join("kov.db");
  std::unique_ptr<sqlitedb::Conn> writer_;
};

TEST_F(CheckpointerTest, CopiesTheLogIntoTheFileAfterEnoughCommits) {
  auto started = Checkpointer::Start(path_);
  ASSERT_TRUE(started.has_value()) << started.error().Message();
  Checkpointer& checkpointer = **started;
  const auto empty = fs::file_size(path_);
  for (uint64_t i = 0; i + 1 < Checkpointer::kCommits; ++i) Commit(checkpointer);
  // One commit short: no checkpoint was due.
  EXPECT_EQ(checkpointer.Rounds(), 0u);
  Commit(checkpointer);
  EXPECT_GE(checkpointer.WaitRounds(0, kBound), 1u);
  // The rows of every commit are in the file now, not only in the log.
  EXPECT_GE(fs::file_size(path_), empty + Checkpointer::kCommits * 65536);
  auto count = writer_->Query(ctx_, "SELECT count(*) FROM t");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(count->rows.at(0).at(0), sqlitedb::Value(int64_t{Checkpointer::kCommits}));

  // Stopped, it takes no more and its waits return.
  checkpointer.Stop();
  uint64_t rounds = checkpointer.Rounds();
  for (uint64_t i = 0; i < Checkpointer::kCommits; ++i) Commit(checkpointer);
  EXPECT_EQ(checkpointer.WaitRounds(rounds, kBound), rounds);
  checkpointer.Stop();
}

// The app database runs one: its connection closes with the store, so that
// the writer's close, the last, removes the log as it did alone.
TEST(AppDBCheckpointTest, ClosingTheStoreLeavesNoLog) {
  auto ctx = core::Context::Background();
  testutil::TempDir tmp;
  auto db = Store::Open(ctx, tmp.Path());
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  for (int i = 0; i < 3 * static_cast<int>(Checkpointer::kCommits); ++i) {
    jobs::Job job;
    job.ID = "J" + std::to_string(i);
    job.Kind = "k";
    job.Lane = "io";
    job.State = "queued";
    ASSERT_TRUE((*db)->Jobs().SaveJob(ctx, job).has_value());
  }
  ASSERT_TRUE((*db)->Close().has_value());
  EXPECT_FALSE(fs::exists(tmp.Join("kov.db-wal")));
  auto again = Store::Open(ctx, tmp.Path());
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  jobs::Filter all;
  all.States = jobs::AllStates();
  auto stored = (*again)->Jobs().LoadJobs(ctx, all);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 3 * Checkpointer::kCommits);
}

}  // namespace
}  // namespace lumbra::store::sqlitestore
