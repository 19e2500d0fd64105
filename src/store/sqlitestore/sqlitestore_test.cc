#include "store/sqlitestore/sqlitestore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "store/sqlitedb/conn.h"
#include "testutil/testutil.h"

namespace lumbra::store::sqlitestore {
namespace {

namespace fs = std::filesystem;
using core::Context;

class AppDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Store::Open(ctx_, (dir_ / "data").string());
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    store_ = std::move(*s);
  }
  void TearDown() override { store_.reset(); }

  jobs::Job NewJob(std::string id, std::string state, int64_t finished_ms = 0) {
    jobs::Job j;
    j.ID = std::move(id);
    j.Kind = "library.ingest";
    j.Lane = "io";
    j.State = std::move(state);
    j.Created = core::FromUnixMilli(1000);
    if (finished_ms) j.Finished = core::FromUnixMilli(finished_ms);
    return j;
  }
  void Save(const jobs::Job& j) {
    auto r = store_->Jobs().SaveJob(ctx_, j);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
  }
  std::vector<std::string> Ids(const jobs::Filter& f) {
    auto jobs = store_->Jobs().LoadJobs(ctx_, f);
    EXPECT_TRUE(jobs.has_value());
    std::vector<std::string> out;
    for (const auto& j : *jobs) out.push_back(j.ID);
    return out;
  }

  Context ctx_ = Context::Background();
  testutil::TempDir tmp_;
  fs::path dir_ = tmp_.Dir();
  std::unique_ptr<Store> store_;
};

TEST_F(AppDBTest, FreshFolderGetsSchemaVersionOne) {
  EXPECT_EQ(store_->Path(), (dir_ / "data" / "kov.db").string());
  ASSERT_TRUE(store_->Close().has_value());
  auto version = CheckFile(ctx_, store_->Path());
  ASSERT_TRUE(version.has_value()) << version.error().Message();
  EXPECT_EQ(*version, 1);
  auto conn = *sqlitedb::Conn::Open(store_->Path(), true);
  auto tables = conn->Query(ctx_,
                            "SELECT group_concat(name, ',') FROM (SELECT name FROM "
                            "sqlite_master WHERE type = 'table' ORDER BY name)");
  ASSERT_TRUE(tables.has_value());
  EXPECT_EQ(std::get<std::string>(tables->rows[0][0].data()),
            "checkpoints,documents,job_deps,job_events,jobs,licences");
}

TEST_F(AppDBTest, NewerDatabaseIsRefusedAndLeftUnchanged) {
  std::string path = store_->Path();
  store_.reset();
  {
    auto conn = *sqlitedb::Conn::Open(path, false);
    ASSERT_TRUE(conn->Exec(ctx_, "PRAGMA user_version = 7").has_value());
    ASSERT_TRUE(conn->Close().has_value());
  }
  auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  std::string before = read(path);
  auto again = Store::Open(ctx_, (dir_ / "data").string());
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(core::Is(again.error(), core::ErrNewerVersion));
  EXPECT_EQ(again.error().Message().rfind("sqlitestore: ", 0), 0u);
  EXPECT_EQ(read(path), before);
}

TEST_F(AppDBTest, JobRowRoundTripAndEvents) {
  jobs::Job j = NewJob("J1", "queued");
  j.Params = R"({"path":"/a"})";
  j.After = {"B", "A"};
  j.Progress.Fraction = 0.5;
  j.Progress.Stage = "copy";
  j.MaxAttempts = 0;
  j.Started = core::FromUnixMilli(2000);
  Save(j);
  j.State = "failed";
  j.Err = jobs::Error{.Code = "disk_full", .Message = "No room"};
  Save(j);
  Save(j);  // same state: no third event

  auto loaded = store_->Jobs().LoadJobs(ctx_, {.States = std::vector<std::string>{}});
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->size(), 1u);
  const jobs::Job& back = (*loaded)[0];
  EXPECT_EQ(back.Params, j.Params);
  EXPECT_EQ(back.After, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(back.Progress, j.Progress);
  EXPECT_EQ(back.MaxAttempts, 1);
  EXPECT_EQ(back.Err->Code, "disk_full");
  EXPECT_EQ(core::UnixMilli(back.Started), 2000);
  EXPECT_EQ(back.Finished, core::Time{});

  auto events = store_->JobEvents(ctx_, "J1");
  ASSERT_TRUE(events.has_value());
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].State, "queued");
  EXPECT_EQ((*events)[0].Detail, "");
  EXPECT_EQ((*events)[1].State, "failed");
  EXPECT_EQ((*events)[1].Detail, "disk_full");

  j.After = {"A"};
  Save(j);
  loaded = store_->Jobs().LoadJobs(ctx_, {.States = std::vector<std::string>{}});
  EXPECT_EQ((*loaded)[0].After, std::vector<std::string>{"A"});
}

TEST_F(AppDBTest, SaveRefusesBadJobsBeforeWriting) {
  struct Case {
    const char* name;
    jobs::Job job;
    std::string text;
  };
  jobs::Job no_kind = NewJob("X", "queued");
  no_kind.Kind = "";
  jobs::Job bad_params = NewJob("X", "queued");
  bad_params.Params = "{nope";
  jobs::Job bad_result = NewJob("X", "queued");
  bad_result.Result = "[1,";
  const Case kCases[] = {
      {"no kind", no_kind, "job \"X\": id and kind are required: invalid request"},
      {"params", bad_params, "job X: params are not JSON: invalid request"},
      {"result", bad_result, "job X: result is not JSON: invalid request"},
  };
  for (const auto& c : kCases) {
    auto r = store_->Jobs().SaveJob(ctx_, c.job);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().Message(), c.text);
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
  }
  EXPECT_TRUE(Ids({.States = std::vector<std::string>{}}).empty());
}

TEST_F(AppDBTest, SaveJobsStoresTheGroupInOrderWithEveryStateChange) {
  jobs::Job a = NewJob("A", "queued");
  a.After = {"B"};
  jobs::Job b = NewJob("B", "queued");
  jobs::Job a_running = a;
  a_running.State = "running";
  jobs::Job a_done = a_running;
  a_done.State = "succeeded";
  a_done.Result = R"({"ok":true})";
  a_done.Finished = core::FromUnixMilli(3000);
  auto r = store_->Jobs().SaveJobs(ctx_, {a, b, a_running, a_done});
  ASSERT_TRUE(r.has_value()) << r.error().Message();

  auto loaded = store_->Jobs().LoadJobs(ctx_, {.States = std::vector<std::string>{}});
  ASSERT_TRUE(loaded.has_value());
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].ID, "A");
  EXPECT_EQ((*loaded)[0].State, "succeeded");
  EXPECT_EQ((*loaded)[0].Result, a_done.Result);
  EXPECT_EQ((*loaded)[0].After, std::vector<std::string>{"B"});
  EXPECT_EQ((*loaded)[1].State, "queued");
  auto events = store_->JobEvents(ctx_, "A");
  ASSERT_TRUE(events.has_value());
  std::vector<std::string> states;
  for (const auto& e : *events) states.push_back(e.State);
  EXPECT_EQ(states, (std::vector<std::string>{"queued", "running", "succeeded"}));
  EXPECT_TRUE(store_->Jobs().SaveJobs(ctx_, {}).has_value());
}

// A group that holds several copies of a job writes the earlier ones as mere
// state changes; the row and the history must still be what saving the
// copies one by one gives.
TEST_F(AppDBTest, AGroupStoresWhatSavingOneByOneWould) {
  struct Copy {
    std::string state;
    std::string error_code;  // "" for none
    std::vector<std::string> after;
  };
  struct Case {
    const char* name;
    std::optional<Copy> stored;  // saved before the group
    std::vector<Copy> copies;
  };
  const Case kCases[] = {
      {"new, started and ended in one group",
       std::nullopt,
       {{"queued", "", {}}, {"running", "", {}}, {"succeeded", "", {}}}},
      {"a retry and a failure after a start",
       Copy{"running", "", {}},
       {{"queued", "busy", {}}, {"running", "", {}}, {"failed", "disk_full", {}}}},
      {"the same state again",
       Copy{"queued", "", {}},
       {{"queued", "", {}}, {"running", "", {}}, {"running", "", {}}}},
      {"back to the stored state",
       Copy{"running", "", {}},
       {{"queued", "busy", {}}, {"running", "", {}}}},
      {"the last list of dependencies stays",
       std::nullopt,
       {{"waiting", "", {"A", "B"}}, {"queued", "", {"B"}}}},
  };
  auto job_of = [&](const std::string& id, const Copy& c) {
    jobs::Job j = NewJob(id, c.state);
    if (!c.error_code.empty()) j.Err = jobs::Error{.Code = c.error_code, .Message = "m"};
    j.After = c.after;
    j.Attempt = static_cast<int64_t>(c.state.size());  // differs between copies
    return j;
  };
  auto seen = [&](const std::string& id) {
    std::vector<std::string> out;
    auto events = store_->JobEvents(ctx_, id);
    EXPECT_TRUE(events.has_value());
    for (const auto& e : *events) out.push_back(e.State + "/" + e.Detail);
    jobs::Filter f{.States = jobs::AllStates(), .IDs = std::vector<std::string>{id}};
    auto loaded = store_->Jobs().LoadJobs(ctx_, f);
    EXPECT_TRUE(loaded.has_value() && loaded->size() == 1);
    if (loaded && loaded->size() == 1) {
      const jobs::Job& j = loaded->front();
      out.push_back("row " + j.State + " attempt " + std::to_string(j.Attempt) + " error " +
                    (j.Err ? j.Err->Code : "-") + " after " + ::testing::PrintToString(j.After));
    }
    return out;
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string one = std::string(c.name) + " one by one";
    const std::string group = std::string(c.name) + " as a group";
    if (c.stored) {
      Save(job_of(one, *c.stored));
      Save(job_of(group, *c.stored));
    }
    std::vector<jobs::Job> copies;
    for (const auto& copy : c.copies) {
      Save(job_of(one, copy));
      copies.push_back(job_of(group, copy));
    }
    auto r = store_->Jobs().SaveJobs(ctx_, copies);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(seen(group), seen(one));
  }
}

TEST_F(AppDBTest, AFailedSaveJobsLeavesNothingOfTheGroup) {
  // X is stored; the failing group changes it, adds N waiting for it, and
  // ends with a job that is refused: before the transaction (bad params) or
  // by the table inside it (a trigger refusing the id).
  jobs::Job x = NewJob("X", "queued");
  Save(x);
  {
    auto other = sqlitedb::Conn::Open(store_->Path(), false);
    ASSERT_TRUE(other.has_value()) << other.error().Message();
    auto made = (*other)->Exec(ctx_,
                               "CREATE TRIGGER refuse_bad BEFORE INSERT ON jobs "
                               "WHEN new.id = 'BAD' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(made.has_value()) << made.error().Message();
  }
  jobs::Job bad_params = NewJob("P", "queued");
  bad_params.Params = "{nope";
  struct Case {
    const char* name;
    jobs::Job last;
    std::string text;  // a part of the error
  };
  const Case kCases[] = {
      {"refused before writing", bad_params, "job P: params are not JSON"},
      {"refused inside the transaction", NewJob("BAD", "queued"), "job BAD"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    jobs::Job x_running = x;
    x_running.State = "running";
    jobs::Job n = NewJob("N", "waiting");
    n.After = {"X"};
    auto r = store_->Jobs().SaveJobs(ctx_, {x_running, n, c.last});
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().Message().find(c.text), std::string::npos) << r.error().Message();
    auto loaded = store_->Jobs().LoadJobs(ctx_, {.States = std::vector<std::string>{}});
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ((*loaded)[0].State, "queued");
    auto events = store_->JobEvents(ctx_, "X");
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(events->size(), 1u);
    auto n_events = store_->JobEvents(ctx_, "N");
    ASSERT_TRUE(n_events.has_value());
    EXPECT_TRUE(n_events->empty());
    auto reader = sqlitedb::Conn::Open(store_->Path(), true);
    ASSERT_TRUE(reader.has_value());
    auto deps = (*reader)->Query(ctx_, "SELECT count(*) FROM job_deps");
    ASSERT_TRUE(deps.has_value());
    EXPECT_EQ(deps->rows.at(0).at(0), sqlitedb::Value(int64_t{0}));
  }
  // The connection goes on after the rollback.
  Save(NewJob("Y", "queued"));
  EXPECT_EQ(Ids({.States = std::vector<std::string>{}}), (std::vector<std::string>{"X", "Y"}));
}

TEST_F(AppDBTest, LoadFilters) {
  auto a = NewJob("A", "queued");
  a.Owner = "library:1";
  auto b = NewJob("B", "running");
  b.Owner = "library:12";
  auto c = NewJob("C", "succeeded");
  c.Owner = "model:x";
  auto d = NewJob("D", "interrupted");
  d.Owner = "library:";
  for (const auto& j : {a, b, c, d}) Save(j);
  using V = std::vector<std::string>;
  EXPECT_EQ(Ids({}), (V{"A", "B", "D"}));
  EXPECT_EQ(Ids({.States = V{}, .Owner = "library:"}), (V{"A", "B", "D"}));
  EXPECT_EQ(Ids({.States = V{}, .Owner = "library:1"}), (V{"A"}));
  EXPECT_EQ(Ids({.States = V{}, .IDs = V{}}), V{});
  EXPECT_EQ(Ids({.States = V{}, .IDs = V{"C", "B"}}), (V{"B", "C"}));
  EXPECT_EQ(Ids({.States = V{"succeeded"}}), (V{"C"}));
  EXPECT_EQ(Ids({.States = V{}, .Limit = 2}), (V{"A", "B"}));
}

TEST_F(AppDBTest, OwnerPrefixMatchesAsTheFilterDoes) {
  // SQLite's substr() counts characters, so a prefix beyond ASCII must be
  // measured the same way to select what jobs::Filter::Match selects.
  struct Case {
    const char* owner;
    const char* prefix;
    bool match;
  };
  const Case kCases[] = {
      {"bibliothèque:1", "bibliothèque:", true},
      {"bibliothèque:", "bibliothèque:", true},
      {"bibliothèqueX:1", "bibliothèque:", false},
      {"日本:図書館", "日本:", true},
      {"日本語:x", "日本:", false},
      {"\xff\xfe:a", "\xff\xfe:", true},
      {"\xc3:a", "\xc3:", true},
  };
  int n = 0;
  for (const auto& c : kCases) {
    auto j = NewJob("J" + std::to_string(n++), "queued");
    j.Owner = c.owner;
    Save(j);
    jobs::Filter f{.IDs = std::vector<std::string>{j.ID}};
    f.Owner = c.prefix;
    ASSERT_EQ(f.Match(j), c.match) << c.owner;
    EXPECT_EQ(Ids(f).size(), c.match ? 1u : 0u)
        << c.owner << " by " << c.prefix;
  }
}

TEST_F(AppDBTest, DeleteKeepsChainsThatLiveJobsWaitFor) {
  // W (waiting) waits for F1, which waited for F2. Both finished long ago.
  auto f2 = NewJob("F2", "succeeded", 100);
  auto f1 = NewJob("F1", "failed", 100);
  f1.After = {"F2"};
  auto w = NewJob("W", "waiting");
  w.After = {"F1"};
  auto old_interrupted = NewJob("I", "interrupted", 100);
  auto alone = NewJob("S", "cancelled", 100);
  auto recent = NewJob("R", "succeeded", 5000);
  for (const auto& j : {f2, f1, w, old_interrupted, alone, recent}) Save(j);
  auto cutoff = core::FromUnixMilli(1000);
  ASSERT_TRUE(store_->Jobs().DeleteJobs(ctx_, cutoff).has_value());
  using V = std::vector<std::string>;
  EXPECT_EQ(Ids({.States = V{}}), (V{"F1", "F2", "I", "R", "W"}));
  // Once W is itself finished and old, the whole chain goes in one call.
  w.State = "cancelled";
  w.Finished = core::FromUnixMilli(200);
  Save(w);
  ASSERT_TRUE(store_->Jobs().DeleteJobs(ctx_, cutoff).has_value());
  EXPECT_EQ(Ids({.States = V{}}), (V{"I", "R"}));
  auto events = store_->JobEvents(ctx_, "W");
  EXPECT_TRUE(events->empty());
}

TEST_F(AppDBTest, Documents) {
  auto& docs = store_->Documents();
  EXPECT_FALSE(docs.Get(ctx_, "settings:app")->has_value());
  ASSERT_TRUE(docs.Put(ctx_, "settings:app", R"({"a":1})").has_value());
  auto bad = docs.Put(ctx_, "settings:app", "{broken");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message(), "document \"settings:app\": invalid request");
  EXPECT_FALSE(docs.Put(ctx_, "", "{}").has_value());
  EXPECT_EQ(**docs.Get(ctx_, "settings:app"), R"({"a":1})");
  ASSERT_TRUE(docs.Delete(ctx_, "settings:app").has_value());
  ASSERT_TRUE(docs.Delete(ctx_, "settings:app").has_value());
  EXPECT_FALSE(docs.Get(ctx_, "settings:app")->has_value());
}

TEST_F(AppDBTest, Licences) {
  auto& lic = store_->Licences();
  ASSERT_TRUE(lic.Put(ctx_, {"gemma", "", core::FromUnixMilli(5)}).has_value());
  ASSERT_TRUE(lic.Put(ctx_, {"gemma", "m", core::FromUnixMilli(6)}).has_value());
  ASSERT_TRUE(lic.Put(ctx_, {"gemma", "m", core::FromUnixMilli(7)}).has_value());
  auto none = lic.Put(ctx_, {"", "m", core::FromUnixMilli(1)});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), "licence acceptance without a licence: invalid request");
  auto list = *lic.List(ctx_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Model, "m");
  EXPECT_EQ(core::UnixMilli(list[1].AcceptedAt), 7);
  ASSERT_TRUE(lic.Delete(ctx_, "gemma", "").has_value());
  list = *lic.List(ctx_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Model, "m");
}

}  // namespace
}  // namespace lumbra::store::sqlitestore
