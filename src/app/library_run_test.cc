// The program run with its library domain: the default library and the app
// database made at the first start, a quit in the middle of an ingest, and
// jobs queued while the program was not running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <variant>
#include <memory>
#include <string>
#include <vector>

#include "app/test_util.h"
#include "jobs/sched.h"
#include "library/ingest/jobspec.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/schema.h"
#include "store/sqlitestore/sqlitestore.h"

namespace lumbra::app {
namespace library_run_test {

namespace fs = std::filesystem;
using apptest::Count;
using apptest::ExitCode;
using apptest::kReady;
using apptest::Process;
using apptest::World;
using testutil::ReadFile;

constexpr const char* kProgram = LUMBRA_PROGRAM;
const core::Context kCtx = core::Context::Background();

// The number a counting query answers; -1 when it fails.
int64_t CountOf(const std::string& db, const std::string& sql) {
  auto conn = store::sqlitedb::Conn::Open(db, true);
  EXPECT_TRUE(conn.has_value()) << db;
  if (!conn) return -1;
  auto rows = (*conn)->Query(kCtx, sql);
  EXPECT_TRUE(rows.has_value()) << sql;
  if (!rows || rows->rows.size() != 1) return -1;
  const auto* n = std::get_if<int64_t>(&rows->rows[0].at(0).data());
  return n != nullptr ? *n : -1;
}

// PRAGMA integrity_check of a database file that is not open elsewhere.
void ExpectWhole(const std::string& db) {
  auto conn = store::sqlitedb::Conn::Open(db, false);
  ASSERT_TRUE(conn.has_value()) << db;
  auto checked = store::sqlitedb::IntegrityCheck(kCtx, **conn);
  EXPECT_TRUE(checked.has_value()) << db << ": " << checked.error().Message();
}

// The library folder's process lock was let go: its file names no holder
// and can be taken.
void ExpectLockFree(const std::string& folder) {
  const std::string lock = folder + "/.lock";
  EXPECT_EQ(ReadFile(lock), "") << lock;
  int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << lock;
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << lock;
  ::close(fd);
}

// The value of "id" in a library's kov-library.json.
std::string LibraryID(const std::string& folder) {
  const std::string text = ReadFile(folder + "/kov-library.json");
  const std::string key = "\"id\": \"";
  const size_t at = text.find(key);
  if (at == std::string::npos) return "";
  const size_t begin = at + key.size();
  return text.substr(begin, text.find('"', begin) - begin);
}

class LibraryRunTest : public ::testing::Test {
 protected:
  std::unique_ptr<Process> StartReady() {
    auto p = std::make_unique<Process>(kProgram, std::vector<std::string>{},
                                       world_.Env(), world_.Work());
    EXPECT_TRUE(p->WaitFor(kReady)) << p->Output();
    return p;
  }
  static int Term(Process& p) {
    p.Signal(SIGTERM);
    return ExitCode(p.Wait());
  }
  std::string AppDatabase() const { return world_.UserData() + "/kov.db"; }
  std::string DefaultLibrary() const {
    return world_.Path("home/Pictures/Lumbra/My Library.lumbralib");
  }

  World world_;
};

TEST_F(LibraryRunTest, TheFirstStartMakesTheDefaultLibraryInThePicturesFolder) {
  struct Case {
    std::string what;
    std::string user_dirs;  // config/user-dirs.dirs; empty: none
    std::string library;    // under the world's folder
  };
  const Case kCases[] = {
      {"no user folders", "", "home/Pictures/Lumbra/My Library.lumbralib"},
      {"pictures named by XDG", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
       "home/Bilder/Lumbra/My Library.lumbralib"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    World world;
    if (!c.user_dirs.empty()) {
      testutil::WriteFile(world.Path("config/user-dirs.dirs"), c.user_dirs);
    }
    Process p(kProgram, {}, world.Env(), world.Work());
    ASSERT_TRUE(p.WaitFor(kReady)) << p.Output();
    EXPECT_TRUE(fs::is_regular_file(world.Path(c.library) + "/kov-library.json"));
    EXPECT_TRUE(fs::is_regular_file(world.UserData() + "/kov.db"));
    p.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(p.Wait()), 0) << p.Output();
    ExpectLockFree(world.Path(c.library));
  }
}

TEST_F(LibraryRunTest, AQuitDuringAnIngestLeavesItWholeAndTheRestRunsNextTime) {
  auto first = StartReady();
  ASSERT_EQ(Term(*first), 0) << first->Output();
  const std::string id = LibraryID(DefaultLibrary());
  ASSERT_FALSE(id.empty());

  // Files to bring in, queued while the program does not run.
  constexpr int kFiles = 400;
  {
    auto app_db = store::sqlitestore::Store::Open(kCtx, world_.UserData());
    ASSERT_TRUE(app_db.has_value()) << app_db.error().Message();
    jobs::Options o;
    o.Store = &(*app_db)->Jobs();
    auto sched = jobs::New(std::move(o));
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = world_.Path("in/note-" + std::to_string(i) + ".txt");
      testutil::WriteFile(path, "note number " + std::to_string(i) + "\n");
      ASSERT_TRUE(sched->Submit(kCtx, library::IngestSpec(id, path, {})).has_value());
    }
    ASSERT_TRUE(sched->Close().has_value());
    ASSERT_TRUE((*app_db)->Close().has_value());
  }

  // Quit as soon as the first file is in.
  auto second = StartReady();
  ASSERT_TRUE(second->WaitFor("library.ingest succeeded")) << second->Output();
  EXPECT_EQ(Term(*second), 0) << second->Output();
  ExpectLockFree(DefaultLibrary());
  ExpectWhole(DefaultLibrary() + "/kov.db");
  ExpectWhole(AppDatabase());
  const int64_t done_before =
      CountOf(AppDatabase(),
              "SELECT count(*) FROM jobs WHERE kind = 'library.ingest' "
              "AND state = 'succeeded'");
  ASSERT_GE(done_before, 1);
  ASSERT_LT(done_before, kFiles) << "every file came in before the quit";
  // An ingest cut short after its commit has its item, not yet its success:
  // at most one per slot of the lane.
  const int64_t items = CountOf(DefaultLibrary() + "/kov.db", "SELECT count(*) FROM items");
  EXPECT_GE(items, done_before);
  EXPECT_LE(items, done_before + jobs::DefaultSlots(jobs::kLaneIO));

  // The next start runs what was left.
  auto third = std::make_unique<Process>(kProgram, std::vector<std::string>{},
                                         world_.Env(), world_.Work());
  const int left = kFiles - static_cast<int>(done_before);
  constexpr std::string_view kIngested = "library.ingest succeeded";
  EXPECT_TRUE(third->WaitUntil(
      [&](const std::string& out) { return Count(out, kIngested) >= left; }))
      << third->Output();
  EXPECT_EQ(Term(*third), 0) << third->Output();
  EXPECT_EQ(Count(third->Output(), kIngested), left);
  // Those run again found their item: none came in twice.
  EXPECT_EQ(CountOf(DefaultLibrary() + "/kov.db", "SELECT count(*) FROM items"),
            kFiles);
  ExpectWhole(DefaultLibrary() + "/kov.db");
}

}  // namespace library_run_test
}  // namespace lumbra::app
