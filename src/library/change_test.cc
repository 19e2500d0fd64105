#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "library/library_internal.h"
#include "library/model/events.h"
#include "library/library.h"
#include "library/testing_test.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
using libtest::ContentLog;
using libtest::FakeSidecarState;
using libtest::FakeText;
using libtest::ReadAll;
using libtest::TempDir;

const core::Context kCtx = core::Context::Background();

using Ids = std::vector<std::string>;

// A write that changes nothing in the database and returns ids.
WriteFunc returning(Ids ids) {
  return [ids] { return core::Result<Ids>(ids); };
}

class ChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path("C.lumbralib");
    state_ = std::make_shared<FakeSidecarState>();
    auto lib = Create(kCtx, dir_, "C", libtest::FakeOptions(&bus_, state_));
    ASSERT_TRUE(lib) << lib.error().Message();
    lib_ = *lib;
  }

  void reopen() {
    if (lib_) {
      ASSERT_TRUE(lib_->Close());
    }
    lib_.reset();
    auto lib = Open(kCtx, dir_, libtest::FakeOptions(&bus_, state_));
    ASSERT_TRUE(lib) << lib.error().Message();
    lib_ = *lib;
  }

  std::string itemFile(const std::string& id) {
    return dir_ + "/items/" + id + "/item.json";
  }

  // The sidecars remembered in the database.
  Ids remembered() {
    Ids out;
    auto rows = internal::Writer(*lib_).Query(
        kCtx, "SELECT path FROM unsynced_sidecars ORDER BY path");
    EXPECT_TRUE(rows) << rows.error().Message();
    if (rows) {
      for (const auto& r : rows->rows)
        out.push_back(store::sqlitedb::AsString(r[0]));
    }
    return out;
  }

  Ids calls() {
    std::lock_guard lock(state_->mu);
    Ids out = state_->calls;
    state_->calls.clear();
    return out;
  }

  // Makes item.json of the id impossible to write: a folder stands there.
  void block(const std::string& id) {
    fs::create_directories(itemFile(id) + "/in-the-way");
  }
  void unblock(const std::string& id) { fs::remove_all(itemFile(id)); }

  TempDir tmp_;
  std::string dir_;
  core::Bus bus_;
  std::shared_ptr<FakeSidecarState> state_;
  std::shared_ptr<Library> lib_;
};

TEST_F(ChangeTest, WritesEachSidecarOnceAndAnnounces) {
  struct Case {
    const char* what;
    unsigned flags;
    Ids ids;
    Ids calls;                       // the sidecars built, in order
    std::vector<std::string> whats;  // the events, in order
    bool made = false;
  };
  const Case kCases[] = {
      {"items, repeated",
       changeItems,
       {"b", "a", "b"},
       {"item a", "item b"},
       {"items"}},
      {"items and folders",
       changeItems | changeFolders,
       {"b", "a"},
       {"folders", "item a", "item b"},
       {"folders", "items"}},
      {"tags made, no ids",
       changeTags | changeTagsMade,
       {},
       {"tags"},
       {"tags"},
       true},
      {"suggestions",
       changeItems | changeSuggestions,
       {"a"},
       {"item a"},
       {"suggestions"}},
      {"folders and tags",
       changeFolders | changeTags,
       {},
       {"folders", "tags"},
       {"folders", "tags"}},
      {"none with ids", 0, {"c"}, {"item c"}, {"items"}},
      {"none without ids", 0, {}, {}, {}},
  };
  for (const auto& c : kCases) {
    ContentLog events(&bus_);
    calls();
    ++state_->generation;
    ASSERT_TRUE(internal::Change(*lib_, kCtx, c.flags, returning(c.ids)))
        << c.what;
    EXPECT_EQ(calls(), c.calls) << c.what;
    auto got = events.Events();
    ASSERT_EQ(got.size(), c.whats.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].What, c.whats[i]) << c.what;
      EXPECT_EQ(got[i].Library, lib_->ID()) << c.what;
      bool with_ids = got[i].What == "items" || got[i].What == "suggestions";
      Ids want_ids = c.ids;
      std::sort(want_ids.begin(), want_ids.end());
      want_ids.erase(std::unique(want_ids.begin(), want_ids.end()),
                     want_ids.end());
      EXPECT_EQ(got[i].IDs, with_ids ? want_ids : Ids{}) << c.what;
      EXPECT_EQ(got[i].Made, got[i].What == "tags" && c.made) << c.what;
    }
    for (const std::string& call : c.calls) {
      std::string file = call == "folders" ? dir_ + "/folders.json"
                         : call == "tags"  ? dir_ + "/tags.json"
                                           : itemFile(call.substr(5));
      EXPECT_EQ(ReadAll(file), FakeText(call, state_->generation)) << c.what;
    }
  }
}

TEST_F(ChangeTest, FoldersAreWrittenBeforeTheItems) {
  ++state_->generation;
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeItems | changeFolders,
                               returning({"x", "y"})));
  // Each item was built when folders.json already held this change's text.
  std::lock_guard lock(state_->mu);
  EXPECT_EQ(state_->folders_seen["x"], FakeText("folders", state_->generation));
  EXPECT_EQ(state_->folders_seen["y"], FakeText("folders", state_->generation));
}

TEST_F(ChangeTest, EventsComeAfterTheMutexIsReleased) {
  // A subscriber that needs the library's mutex from another thread: were
  // the event sent under the mutex, it would not get it in time.
  bool got_meta = false;
  auto stop = core::On<ContentChanged>(&bus_, [&](const ContentChanged&) {
    auto meta = std::async(std::launch::async, [&] { return lib_->Meta(); });
    got_meta =
        meta.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeItems, returning({"a"})));
  stop();
  EXPECT_TRUE(got_meta);
}

TEST_F(ChangeTest, FailedWriteChangesNothing) {
  ContentLog events(&bus_);
  calls();
  auto r = internal::Change(
      *lib_, kCtx, changeItems | changeFolders | changeTags, [] {
        return core::Result<Ids>(core::Fail(core::Error("disk on fire")));
      });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "disk on fire");
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(events.Events().empty());
  EXPECT_FALSE(libtest::Exists(dir_ + "/folders.json"));
}

TEST_F(ChangeTest, RunsTheWriteOnTheWriterUnderTheMutex) {
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeItems, [&] {
    auto r = internal::Writer(*lib_).Exec(
        kCtx,
        "INSERT INTO items (id, kind, name, storage, added_at, updated_at) "
        "VALUES ('W1', 'image', 'w', 'managed', 0, 0)");
    if (!r) return core::Result<Ids>(core::Fail(r.error()));
    return core::Result<Ids>(Ids{"W1"});
  }));
  auto rows =
      internal::Reader(*lib_, kCtx).Query(kCtx, "SELECT count(*) FROM items");
  ASSERT_TRUE(rows);
  EXPECT_EQ(store::sqlitedb::AsInt(rows->rows[0][0]), 1);
  EXPECT_EQ(ReadAll(itemFile("W1")), FakeText("item W1", state_->generation));
}

TEST_F(ChangeTest, UnwrittenSidecarIsRetriedLater) {
  block("a");
  ContentLog events(&bus_);
  auto r = internal::Change(*lib_, kCtx, changeItems, returning({"a", "b"}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("library: sidecars: "))
      << r.error().Message();
  EXPECT_NE(r.error().Message().find(itemFile("a")), std::string::npos)
      << r.error().Message();
  // The event is still sent, with both ids, and b is written.
  ASSERT_EQ(events.Events().size(), 1u);
  EXPECT_EQ(events.Events()[0].IDs, (Ids{"a", "b"}));
  EXPECT_EQ(ReadAll(itemFile("b")), FakeText("item b", state_->generation));
  EXPECT_EQ(remembered(), (Ids{"items/a/item.json"}));
  EXPECT_EQ(lib_->Resync(kCtx), 1u);

  // The next change of anything writes it once the way is free.
  unblock("a");
  ++state_->generation;
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeTags, returning({})));
  EXPECT_EQ(ReadAll(itemFile("a")), FakeText("item a", state_->generation));
  EXPECT_TRUE(remembered().empty());
  EXPECT_EQ(lib_->Resync(kCtx), 0u);
}

TEST_F(ChangeTest, UnwrittenSidecarSurvivesClose) {
  block("a");
  ContentLog events(&bus_);
  auto r = internal::Change(*lib_, kCtx, changeItems | changeFolders,
                            returning({"a"}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("library: sidecars: "));
  // The events were published all the same.
  ASSERT_EQ(events.Events().size(), 2u);
  EXPECT_EQ(events.Events()[0].What, "folders");
  EXPECT_EQ(events.Events()[1].What, "items");

  // Quit, clear the way, start again: the open writes it.
  ASSERT_TRUE(lib_->Close());
  lib_.reset();
  unblock("a");
  ++state_->generation;
  calls();
  reopen();
  EXPECT_EQ(calls(), (Ids{"item a"}));
  EXPECT_EQ(ReadAll(itemFile("a")), FakeText("item a", state_->generation));
  EXPECT_TRUE(remembered().empty());
  EXPECT_EQ(lib_->Resync(kCtx), 0u);
}

TEST_F(ChangeTest, SidecarsToWriteAreRecordedWithTheChange) {
  // While the sidecars are built, the change has committed and its keys are
  // already in the database for another connection to see: a kill at that
  // instant leaves them for the next open.
  auto other = store::sqlitedb::Conn::Open(dir_ + "/kov.db", true);
  ASSERT_TRUE(other) << other.error().Message();
  Ids seen;
  state_->on_item = [&](std::string_view) {
    if (!seen.empty()) return;
    auto rows = (*other)->Query(
        kCtx, "SELECT path FROM unsynced_sidecars ORDER BY path");
    ASSERT_TRUE(rows) << rows.error().Message();
    for (const auto& r : rows->rows) {
      seen.push_back(store::sqlitedb::AsString(r[0]));
    }
  };
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeItems | changeFolders,
                               returning({"b", "a"})));
  state_->on_item = nullptr;
  EXPECT_EQ(seen, (Ids{"folders.json", "items/a/item.json",
                       "items/b/item.json"}));
  // Written: nothing is left to do.
  EXPECT_TRUE(remembered().empty());

  // A write that fails records nothing.
  auto failed = internal::Change(*lib_, kCtx, changeItems, [] {
    return core::Result<Ids>(core::Fail(core::Error("no")));
  });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(remembered().empty());
}

TEST_F(ChangeTest, AnOpenFinishesWritesAKillCutShort) {
  // What a kill leaves: recorded keys, a half-written temporary sidecar, and
  // the folder of an item whose row never committed.
  fs::create_directories(dir_ + "/items/a");
  libtest::WriteAll(dir_ + "/items/a/.item.json.1234567890.tmp", "{\"half");
  fs::create_directories(dir_ + "/items/orphan");
  libtest::WriteAll(dir_ + "/items/orphan/photo.jpg", "copy");
  ASSERT_TRUE(internal::Writer(*lib_).Exec(
      kCtx,
      "INSERT INTO unsynced_sidecars (path) VALUES ('items/a/item.json'), "
      "('items/orphan/item.json')"));
  {
    std::lock_guard lock(state_->mu);
    state_->gone.insert("orphan");
  }
  ASSERT_TRUE(internal::Writer(*lib_).Exec(
      kCtx,
      "INSERT INTO items (id, name, kind, storage, added_at, updated_at) "
      "VALUES ('a', 'a', 'image', 'managed', 1, 1)"));
  reopen();
  EXPECT_EQ(ReadAll(itemFile("a")), FakeText("item a", state_->generation));
  EXPECT_FALSE(fs::exists(dir_ + "/items/a/.item.json.1234567890.tmp"));
  EXPECT_FALSE(fs::exists(dir_ + "/items/orphan"));
  EXPECT_TRUE(remembered().empty());
}

TEST_F(ChangeTest, FolderAndTagSidecarsAreRemembered) {
  fs::create_directories(dir_ + "/folders.json/in-the-way");
  fs::create_directories(dir_ + "/tags.json/in-the-way");
  auto r =
      internal::Change(*lib_, kCtx, changeFolders | changeTags, returning({}));
  ASSERT_FALSE(r);
  EXPECT_EQ(remembered(), (Ids{"folders.json", "tags.json"}));
  reopen();  // still blocked: still remembered
  EXPECT_EQ(remembered(), (Ids{"folders.json", "tags.json"}));
  fs::remove_all(dir_ + "/folders.json");
  EXPECT_EQ(lib_->Resync(kCtx), 1u);
  EXPECT_EQ(ReadAll(dir_ + "/folders.json"),
            FakeText("folders", state_->generation));
  fs::remove_all(dir_ + "/tags.json");
  EXPECT_EQ(lib_->Resync(kCtx), 0u);
  EXPECT_TRUE(remembered().empty());
}

TEST_F(ChangeTest, ForgetsWhatCanNeverBeWritten) {
  // A sidecar of an item deleted meanwhile is dropped on the next retry.
  block("gone");
  ASSERT_FALSE(internal::Change(*lib_, kCtx, changeItems, returning({"gone"})));
  EXPECT_EQ(lib_->Resync(kCtx), 1u);
  {
    std::lock_guard lock(state_->mu);
    state_->gone.insert("gone");
  }
  EXPECT_EQ(lib_->Resync(kCtx), 0u);
  EXPECT_TRUE(remembered().empty());

  // An id that is no path element is refused, and not remembered.
  auto r = internal::Change(*lib_, kCtx, changeItems, returning({"../x"}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest))
      << r.error().Message();
  EXPECT_TRUE(remembered().empty());

  // So is an item folder that is a symbolic link.
  fs::create_directory(tmp_.Path("away"));
  fs::create_directory_symlink(tmp_.Path("away"), dir_ + "/items/LINK");
  r = internal::Change(*lib_, kCtx, changeItems, returning({"LINK"}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest))
      << r.error().Message();
  EXPECT_TRUE(fs::is_empty(tmp_.Path("away")));
  EXPECT_TRUE(remembered().empty());
}

TEST_F(ChangeTest, RetriesAreBoundedAndGoRound) {
  Ids ids;
  for (int i = 0; i < 250; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "I%03d", i);
    ids.push_back(buf);
  }
  {
    std::lock_guard lock(state_->mu);
    state_->fail_items = true;
  }
  auto r = internal::Change(*lib_, kCtx, changeItems, returning(ids));
  ASSERT_FALSE(r);
  EXPECT_EQ(remembered().size(), 250u);
  {
    std::lock_guard lock(state_->mu);
    state_->fail_items = false;
  }
  calls();
  EXPECT_EQ(lib_->Resync(kCtx), 50u);
  EXPECT_EQ(calls().size(), 200u);
  EXPECT_EQ(lib_->Resync(kCtx), 0u);
  for (const auto& id : ids) {
    EXPECT_EQ(ReadAll(itemFile(id)),
              FakeText("item " + id, state_->generation));
  }
}

TEST_F(ChangeTest, CancelledAfterTheWriteStillRecordsTheSidecars) {
  // The caller gives up just as its write is in: the database change stands,
  // so the sidecar that cannot be written must still be remembered for the
  // next open.
  block("a");
  auto [ctx, cancel] = core::WithCancel(kCtx);
  auto r = internal::Change(*lib_, ctx, changeItems | changeFolders, [&cancel] {
    cancel();
    return core::Result<Ids>(Ids{"a", "b"});
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(ReadAll(itemFile("b")), FakeText("item b", state_->generation));
  EXPECT_EQ(ReadAll(dir_ + "/folders.json"),
            FakeText("folders", state_->generation));
  EXPECT_EQ(remembered(), (Ids{"items/a/item.json"}));
}

TEST(ChangeSidecarsTest, CancelledAfterTheWriteStillWritesTheSidecar) {
  TempDir tmp;
  std::string dir = tmp.Path("R.lumbralib");
  auto lib = Create(kCtx, dir, "R", Options{});
  ASSERT_TRUE(lib) << lib.error().Message();
  auto [ctx, cancel] = core::WithCancel(kCtx);
  auto r = internal::Change(**lib, ctx, changeItems, [&] {
    auto w = internal::Writer(**lib).Exec(
        ctx,
        "INSERT INTO items (id, kind, name, storage, added_at, updated_at) "
        "VALUES ('R1', 'image', 'r', 'managed', 0, 0)");
    if (!w) return core::Result<Ids>(core::Fail(w.error()));
    cancel();
    return core::Result<Ids>(Ids{"R1"});
  });
  EXPECT_TRUE(r) << r.error().Message();
  EXPECT_NE(ReadAll(dir + "/items/R1/item.json").find("\"R1\""),
            std::string::npos);
  EXPECT_EQ((*lib)->Resync(kCtx), 0u);
  ASSERT_TRUE((*lib)->Close());
}

TEST_F(ChangeTest, ManyItemsAreAllWritten) {
  Ids ids;
  for (int i = 0; i < 300; ++i) ids.push_back("M" + std::to_string(i));
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeItems, returning(ids)));
  for (const auto& id : ids) {
    EXPECT_EQ(ReadAll(itemFile(id)),
              FakeText("item " + id, state_->generation));
  }
}

TEST_F(ChangeTest, ClosedLibraryRefusesChanges) {
  ASSERT_TRUE(lib_->Close());
  bool ran = false;
  auto r = internal::Change(*lib_, kCtx, changeItems, [&] {
    ran = true;
    return core::Result<Ids>(Ids{});
  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrLibraryClosed));
  EXPECT_FALSE(ran);
}

TEST_F(ChangeTest, TagsMade) {
  ContentLog events(&bus_);
  ASSERT_TRUE(internal::TagsMade(*lib_, kCtx));
  ASSERT_EQ(events.Events().size(), 1u);
  EXPECT_EQ(events.Events()[0].What, "tags");
  EXPECT_TRUE(events.Events()[0].Made);
  EXPECT_EQ(ReadAll(dir_ + "/tags.json"), FakeText("tags", state_->generation));
}

}  // namespace
}  // namespace lumbra::library
