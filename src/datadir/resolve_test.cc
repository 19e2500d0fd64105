#include "datadir/resolve.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/timeutil.h"
#include "datadir/control.h"
#include "datadir/guard.h"
#include "datadir/remove.h"
#include "datadir/test_util.h"
#include "datadir/tree.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitestore/sqlitestore.h"

namespace lumbra::datadir {
namespace {

namespace fs = std::filesystem;

using dirtest::Put;
using dirtest::Slurp;
using dirtest::Snapshot;
using Files = std::map<std::string, std::string>;

class ResolveTest : public dirtest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    core::SetLogSink([this](const core::LogEntry& e) {
      std::lock_guard lock(mu_);
      logs_.push_back(e.Level + " " + e.Message);
    });
  }
  void TearDown() override {
    core::SetLogSink(nullptr);
    World::TearDown();
  }

  std::string H() const { return home_.string(); }

  std::vector<std::string> Logs() {
    std::lock_guard lock(mu_);
    return logs_;
  }

  // Makes kov.db in folder, with the documents given (key, JSON).
  static void MakeDB(const fs::path& folder, const Files& docs) {
    auto ctx = core::Context::Background();
    auto s = store::sqlitestore::Store::Open(ctx, folder.string());
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    for (const auto& [key, doc] : docs) {
      ASSERT_TRUE((*s)->Documents().Put(ctx, key, doc).has_value());
    }
    ASSERT_TRUE((*s)->Close().has_value());
  }

  // Adds a document that stays in kov.db-wal, as after a crash: the files
  // are taken while the writer is still open, then put back after it closed.
  static void AddInWAL(const fs::path& folder, const std::string& key,
                       const std::string& doc) {
    auto ctx = core::Context::Background();
    auto s = store::sqlitestore::Store::Open(ctx, folder.string());
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    ASSERT_TRUE((*s)->Documents().Put(ctx, key, doc).has_value());
    const fs::path stash = folder.parent_path() / "stash";
    fs::create_directories(stash);
    fs::copy_file(folder / "kov.db", stash / "kov.db");
    fs::copy_file(folder / "kov.db-wal", stash / "kov.db-wal");
    ASSERT_TRUE((*s)->Close().has_value());
    s->reset();
    fs::remove(folder / "kov.db-shm");
    fs::copy_file(stash / "kov.db", folder / "kov.db",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(stash / "kov.db-wal", folder / "kov.db-wal",
                  fs::copy_options::overwrite_existing);
    fs::remove_all(stash);
  }

  static std::string Doc(const fs::path& folder, const std::string& key) {
    auto ctx = core::Context::Background();
    auto s = store::sqlitestore::Store::Open(ctx, folder.string());
    if (!s) return "open failed: " + s.error().Message();
    auto doc = (*s)->Documents().Get(ctx, key);
    (void)(*s)->Close();
    if (!doc || !*doc) return "";
    return **doc;
  }

  // Makes a kov.db whose integrity check fails: an index that disagrees
  // with its table.
  static void BreakDB(const fs::path& folder) {
    auto ctx = core::Context::Background();
    auto conn =
        store::sqlitedb::Conn::Open((folder / "kov.db").string(), false);
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE((*conn)
                    ->Exec(ctx, R"(
      CREATE TABLE t (a, b);
      CREATE INDEX t_a ON t (a);
      INSERT INTO t VALUES (1, 10), (2, 20), (3, 30);
      PRAGMA writable_schema = ON;
      UPDATE sqlite_schema SET sql = 'CREATE INDEX t_a ON t (b)' WHERE name = 't_a';
      PRAGMA writable_schema = OFF;
    )")
                    .has_value());
    ASSERT_TRUE((*conn)->Close().has_value());
  }

  // The live copy that the settings pages make before asking for the move.
  static void LiveCopy(const fs::path& from, const fs::path& to) {
    auto r = CopyTree(core::Context::Background(), from.string(), to.string(),
                      [](std::string_view rel) { return SkipData(rel, true); });
    ASSERT_TRUE(r.has_value()) << r.error().Message();
  }

  // Everything under root_ but the home folder's own entries.
  Files OutsideHome() const {
    Files all = Snapshot(root_);
    const std::string h = home_.lexically_relative(root_).string();
    std::erase_if(
        all, [&](const auto& kv) { return kv.first.starts_with(h + "/"); });
    return all;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> logs_;
};

TEST_F(ResolveTest, FollowsLocationOrTellsHowToRecover) {
  const fs::path data = root_ / "external/Lumbra";
  fs::create_directories(data);
  Put(root_ / "a-file", "x");
  const std::string loc = (home_ / "location.json").string();
  auto unavailable = [&](const std::string& dir) {
    return "the data folder " + dir +
           " (chosen in Settings → Advanced) is not available: connect its "
           "drive, or remove " +
           loc + " to start over in " + H();
  };
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::string want;   // the data folder, or
    std::string error;  // the message
  };
  const Case kCases[] = {
      {"no location.json", std::nullopt, H(), ""},
      {"an unreadable location.json", "not json", H(), ""},
      {"no dir", R"({"previous": "/old"})", H(), ""},
      {"a folder", R"({"dir": ")" + data.string() + R"("})", data.string(), ""},
      {"an unplugged drive", R"({"dir": "/media/gone/Lumbra"})", "",
       unavailable("/media/gone/Lumbra")},
      {"a file", R"({"dir": ")" + (root_ / "a-file").string() + R"("})", "",
       unavailable((root_ / "a-file").string())},
      {"a relative path", R"({"dir": "external/Lumbra"})", "",
       unavailable("external/Lumbra")},
  };
  for (const auto& c : kCases) {
    fs::remove(home_ / "location.json");
    if (c.file) Put(home_ / "location.json", *c.file);
    auto r = Resolve(H());
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error().Message();
      EXPECT_EQ(*r, c.want) << c.what;
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().Message(), c.error) << c.what;
      EXPECT_TRUE(core::Is(r.error(), core::ErrNotFound)) << c.what;
    }
  }
  // Removing the file, as the message says, starts over in the home folder.
  fs::remove(home_ / "location.json");
  EXPECT_EQ(Resolve(H()).value_or(""), H());
}

TEST_F(ResolveTest, AResetErasesEveryDataFolderAndIsRemoved) {
  for (bool everything : {true, false}) {
    SCOPED_TRACE(everything ? "everything true" : "everything false");
    const fs::path data = root_ / "data", previous = root_ / "previous";
    MakeDB(home_, {{"settings:app", "{}"}});
    Put(home_ / "logs/lumbra.log", "log");
    Put(home_ / "api.json", "{}");
    MakeDB(data, {});
    Put(data / "notes/n.md", "note");
    MakeDB(previous, {});
    Put(cache_ / "thumbs/1.jpg", "jpg");
    ASSERT_TRUE(WriteLocation(
                    H(), {.Dir = data.string(), .Previous = previous.string()})
                    .has_value());
    ASSERT_TRUE(WritePendingReset(H(), {everything, {cache_.string(), ""}})
                    .has_value());

    auto r = Resolve(H());
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(*r, H());
    EXPECT_EQ(Snapshot(home_), Files{});
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(previous));
    EXPECT_FALSE(fs::exists(cache_));
    EXPECT_TRUE(MarkerKept());
    auto logs = Logs();
    EXPECT_NE(
        std::find(
            logs.begin(), logs.end(),
            "info data: erased everything, as asked in Settings → Advanced"),
        logs.end());
  }
}

TEST_F(ResolveTest, AResetNeverRemovesTheUsersFoldersOrRoot) {
  // The guard must hold before anything below may name "/" or the home
  // folder: a broken guard stops the test here instead of erasing them.
  ASSERT_FALSE(CheckNotShared("/").has_value());
  ASSERT_FALSE(CheckNotShared(user_.string()).has_value());
  ASSERT_FALSE(IsDataFolder("/"));

  // Even a home folder that holds a kov.db is not taken for a data folder.
  Put(user_ / "kov.db", "a database of the user's");
  Put(user_ / "Documents/thesis.txt", "years of work");
  Put(user_ / ".cache/other-app/c.bin", "cache of another program");
  Put(root_ / "plain/photo.jpg", "not Lumbra's");
  MakeDB(home_, {});
  Put(home_ / "logs/lumbra.log", "log");
  const Files before = OutsideHome();

  const std::string u = user_.string();
  ASSERT_TRUE(WriteLocation(H(), {.Dir = u, .Previous = "/"}).has_value());
  ASSERT_TRUE(
      WritePendingReset(
          H(), {true,
                {"/", u, u + "/", u + "/..", root_.string(), u + "/.cache",
                 u + "/.local/share", u + "/.local/share/lumbra/..",
                 (root_ / "plain").string(), "relative", "/.."}})
          .has_value());
  auto r = Resolve(H());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(*r, H());

  EXPECT_TRUE(MarkerKept());
  EXPECT_EQ(OutsideHome(), before);
  EXPECT_TRUE(fs::exists("/usr"));
  EXPECT_EQ(Snapshot(home_), Files{});  // the home folder's own data is gone
  int refused = 0;
  for (const auto& line : Logs()) {
    if (line.starts_with("warning data: left ")) ++refused;
  }
  EXPECT_EQ(refused, 12);  // dir, previous and the ten entries of also but "/"
}

TEST_F(ResolveTest, AResetFollowsNoLinkOutOfTheProgramsFolders) {
  Put(root_ / "plain/victim/photo.jpg", "not Lumbra's");
  Put(root_ / "plain/other/clip.mov", "not Lumbra's either");
  Put(home_ / "own/state.bin", "ours");
  Put(cache_ / "thumbs/1.jpg", "ours");
  fs::create_symlink(root_ / "plain", home_ / "link");
  fs::create_symlink(root_ / "plain", cache_ / "link");
  const Files before = Snapshot(root_ / "plain");
  const std::string h = H(), c = cache_.string();
  ASSERT_TRUE(WritePendingReset(H(), {true,
                                      {h + "/link/victim", c + "/link/other",
                                       h + "/own", c + "/thumbs", c + "/link"}})
                  .has_value());

  auto r = Resolve(H());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(Snapshot(root_ / "plain"), before);
  EXPECT_EQ(Snapshot(home_), Files{});
  EXPECT_FALSE(fs::exists(cache_ / "thumbs"));
  EXPECT_FALSE(fs::is_symlink(cache_ / "link"));  // the link itself may go
  int refused = 0;
  for (const auto& line : Logs()) {
    if (line.starts_with("warning data: left ")) ++refused;
  }
  EXPECT_EQ(refused, 2);
}

TEST_F(ResolveTest, APendingMoveIsFinishedAtStart) {
  const fs::path from = home_;
  const fs::path to = root_ / "external/Lumbra";
  const std::string lib = from.string() + "/libraries/Main.lumbralib";
  MakeDB(from, {{"library", R"({"path":")" + lib + R"("})"}});
  Put(from / "libraries/Main.lumbralib/kov-library.json", "{}");
  Put(from / "logs/lumbra.log", "line 1\n");
  Put(from / "settings.json", "{}");
  Put(from / "old.txt", "deleted later");
  Put(from / "api.json", "{}");
  LiveCopy(from, to);

  // The program went on running after the copy.
  Put(from / "logs/lumbra.log", "line 1\nline 2\n");
  fs::remove(from / "old.txt");
  Put(from / "new.txt", "made later");
  AddInWAL(from, "late", R"({"path":")" + lib + R"(/items/1"})");
  ASSERT_TRUE(fs::exists(from / "kov.db-wal"));
  ASSERT_TRUE(WritePendingMove(H(), {from.string(), to.string()}).has_value());

  const auto start = std::chrono::system_clock::now();
  auto r = Resolve(H());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(*r, to.string());

  EXPECT_FALSE(fs::exists(home_ / "move.json"));
  Location loc = ReadLocation(H());
  EXPECT_EQ(loc.Dir, to.string());
  EXPECT_EQ(loc.Previous, from.string());
  EXPECT_EQ(loc.Failed, "");
  EXPECT_GE(loc.MovedAt + std::chrono::seconds(1), start);
  EXPECT_LE(loc.MovedAt, std::chrono::system_clock::now());

  Files got = Snapshot(to);
  EXPECT_EQ(got["logs/lumbra.log"], "line 1\nline 2\n");
  EXPECT_EQ(got["new.txt"], "made later");
  EXPECT_EQ(got.count("old.txt"), 0u);
  EXPECT_EQ(got.count("api.json"), 0u);
  EXPECT_EQ(got.count("kov.db-wal"), 0u);
  EXPECT_EQ(got["libraries/Main.lumbralib/kov-library.json"], "{}");

  // The copied database names the new folder, including what was only in
  // the write-ahead log.
  const std::string moved_lib = to.string() + "/libraries/Main.lumbralib";
  EXPECT_EQ(Doc(to, "library"), R"({"path":")" + moved_lib + R"("})");
  EXPECT_EQ(Doc(to, "late"), R"({"path":")" + moved_lib + R"(/items/1"})");
  EXPECT_TRUE(store::sqlitestore::CheckFile(core::Context::Background(),
                                            (to / "kov.db").string())
                  .has_value());

  // The old copy stays until the user removes it; for the home folder that
  // is everything but the control files.
  EXPECT_TRUE(fs::exists(from / "kov.db"));
  EXPECT_EQ(Slurp(from / "settings.json"), "{}");
  ASSERT_TRUE(RemoveDataExcept(H()).has_value());
  EXPECT_EQ(Snapshot(home_).size(), 1u);
  EXPECT_TRUE(fs::exists(home_ / "location.json"));
  EXPECT_EQ(Resolve(H()).value_or(""), to.string());

  auto logs = Logs();
  EXPECT_NE(std::find(logs.begin(), logs.end(),
                      "info data folder: moved from " + from.string() + " to " +
                          to.string()),
            logs.end());
}

TEST_F(ResolveTest, AMoveBackHomeLeavesNoDirInLocation) {
  const fs::path data = root_ / "external/Lumbra";
  MakeDB(data, {{"note", R"({"path":")" + data.string() + R"(/notes/n.md"})"}});
  Put(data / "notes/n.md", "note");
  Put(home_ / "stale.txt", "from before the first move");
  // The old copy in the home folder kept a write-ahead log of its own, which
  // must not be replayed into the database that comes home.
  MakeDB(home_, {{"note", R"("old")"}});
  AddInWAL(home_, "stale", R"("old")");
  ASSERT_TRUE(fs::exists(home_ / "kov.db-wal"));
  ASSERT_TRUE(WriteLocation(H(), {.Dir = data.string()}).has_value());
  LiveCopy(data, home_);
  ASSERT_TRUE(WritePendingMove(H(), {data.string(), H()}).has_value());

  auto r = Resolve(H());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(*r, H());
  std::string text = Slurp(home_ / "location.json");
  EXPECT_EQ(text.find("\"dir\""), std::string::npos) << text;
  Location loc = ReadLocation(H());
  EXPECT_EQ(loc.Previous, data.string());
  EXPECT_NE(loc.MovedAt, core::Time{});
  EXPECT_EQ(Slurp(home_ / "notes/n.md"), "note");
  EXPECT_FALSE(fs::exists(home_ / "stale.txt"));
  EXPECT_EQ(Doc(home_, "note"), R"({"path":")" + H() + R"(/notes/n.md"})");
  EXPECT_EQ(Doc(home_, "stale"), "");
}

TEST_F(ResolveTest, AFailedMoveKeepsTheOldFolderInUse) {
  const fs::path data = root_ / "data";
  const fs::path to = root_ / "new";
  struct Case {
    const char* what;
    std::function<void()> spoil;  // after the live copy
    std::string failed;           // the start of the recorded failure
  };
  const Case kCases[] = {
      {"a file that cannot be copied",
       [&] {
         Put(data / "notes/n.md", "changed");
         fs::remove(to / "notes/n.md");
         fs::create_directories(to / "notes/n.md/in-the-way");
       },
       "open " + (to / "notes/n.md").string() + ": Is a directory"},
      {"a database that fails its check", [&] { BreakDB(data); },
       "sqlitestore: " + (to / "kov.db").string() + ": integrity check: "},
      {"no database", [&] { fs::remove(data / "kov.db"); },
       "updating the library's paths: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data);
    fs::remove_all(to);
    fs::remove_all(home_);
    fs::create_directories(home_);
    MakeDB(data,
           {{"note", R"({"path":")" + data.string() + R"(/notes/n.md"})"}});
    Put(data / "notes/n.md", "note");
    Put(data / "logs/lumbra.log", "log");
    ASSERT_TRUE(
        WriteLocation(H(), {.Dir = data.string(), .Previous = "/old/place"})
            .has_value());
    LiveCopy(data, to);
    c.spoil();
    const Files kept = Snapshot(data);
    ASSERT_TRUE(
        WritePendingMove(H(), {data.string(), to.string()}).has_value());

    auto r = Resolve(H());
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(*r, data.string());
    EXPECT_EQ(Snapshot(data), kept);
    EXPECT_FALSE(fs::exists(to));
    EXPECT_FALSE(fs::exists(home_ / "move.json"));
    Location loc = ReadLocation(H());
    EXPECT_EQ(loc.Dir, data.string());
    EXPECT_EQ(loc.Previous, "/old/place");
    EXPECT_EQ(loc.MovedAt, core::Time{});
    EXPECT_TRUE(loc.Failed.starts_with(c.failed)) << loc.Failed;
    auto logs = Logs();
    EXPECT_EQ(logs.back(), "error data folder: the move to " + to.string() +
                               " failed, keeping " + data.string() + ": " +
                               loc.Failed);
  }
}

TEST_F(ResolveTest, AMoveFromAFolderNotInUseLeavesTheDataInUseAlone) {
  // The home folder is in use; a move.json from another setup names some
  // other data folder as the source and the home folder as the target.
  MakeDB(home_, {{"note", R"("mine")"}});
  Put(home_ / "notes/n.md", "in use");
  const fs::path other = root_ / "other";
  MakeDB(other, {{"note", R"("theirs")"}});
  const Files kept = Snapshot(home_);
  ASSERT_TRUE(WritePendingMove(H(), {other.string(), H()}).has_value());

  auto r = Resolve(H());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(*r, H());
  EXPECT_FALSE(fs::exists(home_ / "move.json"));
  Files got = Snapshot(home_);
  got.erase("location.json");
  EXPECT_EQ(got, kept);
  EXPECT_EQ(Doc(home_, "note"), R"("mine")");
  EXPECT_EQ(ReadLocation(H()).Failed,
            "the move starts from " + other.string() +
                ", which is not the data folder in use (" + H() + ")");
}

TEST_F(ResolveTest, AMoveThatCouldHarmAFolderIsRefusedAndRemovesNothing) {
  const fs::path data = root_ / "data";
  MakeDB(data, {});
  Put(data / "notes/n.md", "note");
  Put(root_ / "docs/thesis.txt", "the user's");
  Put(root_ / "docs/notes/other.md", "the user's too");
  fs::create_symlink(data, root_ / "data-link");
  ASSERT_TRUE(WriteLocation(H(), {.Dir = data.string()}).has_value());
  const std::string d = data.string(), u = user_.string();
  struct Case {
    std::string from, to, failed;
  };
  const Case kCases[] = {
      {d, d, "that is the folder in use"},
      {d, (root_ / "data-link").string(), "that is the folder in use"},
      {d, d + "/inner", "the new folder cannot be inside the current one"},
      {d, root_.string(), "the new folder cannot hold the current one"},
      {d, u, u + " is the user's home folder"},
      {u, (root_ / "fresh").string(), u + " is the user's home folder"},
      {d, "/", "the new folder cannot hold the current one"},
      {d, (root_ / "docs").string(),
       (root_ / "docs").string() + " holds files that are not a copy of " + d},
      {d, (user_ / ".local/share").string(),
       (user_ / ".local/share").string() + " is the user's data folder"},
      {"", "relative",
       "the move needs two absolute folders, not \"\" and \"relative\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.to);
    const Files before = OutsideHome();
    ASSERT_TRUE(WritePendingMove(H(), {c.from, c.to}).has_value());
    auto r = Resolve(H());
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(*r, d);
    EXPECT_EQ(OutsideHome(), before);
    EXPECT_TRUE(MarkerKept());
    EXPECT_EQ(ReadLocation(H()).Failed, c.failed);
    EXPECT_FALSE(fs::exists(home_ / "move.json"));
  }
}

}  // namespace
}  // namespace lumbra::datadir
