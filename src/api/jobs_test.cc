#include "api/jobs.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "api/clients.h"
#include "api/routes_fixture_test.h"
#include "jobs/memstore.h"
#include "jobs/sched.h"

namespace lumbra::api {
namespace {

using apitest::Bearer;
using apitest::Body;
using apitest::Call;
using apitest::Code;
using apitest::kCtx;
using apitest::Req;

// The route fixture with a job scheduler whose "library.ingest" and
// "web.download" executors answer what their parameters say: an ingest
// {"result": ..., "fail": "message", "hold": true} gives back result (held
// until Release while hold is set), a download {"ingestJob": id}.
class JobsTest : public apitest::RoutesTest {
 protected:
  void SetUp() override {
    jobs::Options o;
    o.Store = &store_;
    o.Publish = [this](const jobs::Updated& ev) {
      {
        std::lock_guard lock(mu_);
        states_[ev.Job.ID] = ev.Job.State;
      }
      cv_.notify_all();
    };
    sched_ = jobs::New(std::move(o));
    sched_->Register("library.ingest",
                     std::make_shared<jobs::ExecutorFunc>(
                         [this](const core::Context&, const jobs::Job& job,
                                const jobs::ProgressFunc&, const jobs::ChunkFunc&)
                             -> core::Result<std::string> {
                           auto p = nlohmann::json::parse(job.Params);
                           if (p.value("hold", false)) {
                             std::unique_lock lock(mu_);
                             cv_.wait(lock, [this] { return released_; });
                           }
                           if (p.contains("fail")) {
                             return core::Fail(core::Error(p["fail"].get<std::string>()));
                           }
                           return p["result"].dump();
                         }));
    sched_->Register("web.download",
                     std::make_shared<jobs::ExecutorFunc>(
                         [](const core::Context&, const jobs::Job& job,
                            const jobs::ProgressFunc&, const jobs::ChunkFunc&)
                             -> core::Result<std::string> { return job.Params; }));
    ASSERT_TRUE(sched_->Start(kCtx));
    RoutesTest::SetUp();
  }
  void TearDown() override {
    Release();
    (void)sched_->Close();
    RoutesTest::TearDown();
  }
  void Configure(Options& o) override {
    o.Sched = sched_.get();
    o.CaptureOf = [this](std::string_view job) {
      return job == capture_for_ ? capture_ : std::string();
    };
    clients_ = std::make_shared<Clients>(Clients::Open(""));
    o.Clients = clients_;
  }

  std::string Submit(const std::string& kind, const nlohmann::json& params) {
    jobs::Spec spec;
    spec.Kind = kind;
    spec.Lane = std::string(jobs::kLaneIO);
    spec.Params = params.dump();
    spec.Owner = "library:" + lib_->ID();
    auto id = sched_->Submit(kCtx, spec);
    EXPECT_TRUE(id) << id.error().Message();
    return id ? *id : "";
  }
  // Waits, at most 30 seconds, until the job is in the state.
  void WaitState(const std::string& id, const std::string& state) {
    std::unique_lock lock(mu_);
    ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return states_[id] == state; }))
        << id << " never " << state;
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }
  nlohmann::json Job(const std::string& id) {
    Response res = Get("/v1/jobs/" + id);
    EXPECT_EQ(res.status, 200) << res.body;
    return Body(res);
  }

  jobs::MemStore store_;
  std::unique_ptr<jobs::Sched> sched_;
  std::shared_ptr<Clients> clients_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::string> states_;
  bool released_ = false;
  std::string capture_for_, capture_;
};

TEST_F(JobsTest, SucceededImportCarriesItsItemAndMerge) {
  struct Case {
    nlohmann::json result;
    bool existing;
    bool merged;
  };
  const Case kCases[] = {
      {{{"item", "A"}}, false, false},
      {{{"item", "A"}, {"existing", true}, {"merged", {{"tags", {"red"}}}}}, true, true},
      {{{"item", "A"}, {"existing", true}, {"merged", {{"locked", true}}}}, true, false},
  };
  for (auto c : kCases) {
    c.result["item"] = a_;
    std::string id = Submit("library.ingest", {{"result", c.result}});
    WaitState(id, "succeeded");
    auto j = Job(id);
    EXPECT_EQ(j["job"], id);
    EXPECT_EQ(j["kind"], "library.ingest");
    EXPECT_EQ(j["state"], "succeeded");
    EXPECT_EQ(j["item"]["id"], a_);
    EXPECT_EQ(j["item"]["tags"], nlohmann::json::array()) << "not looked up";
    EXPECT_EQ(j.contains("existing"), c.existing) << c.result.dump();
    EXPECT_EQ(j.contains("merged"), c.merged) << c.result.dump();
  }
}

TEST_F(JobsTest, RunningFailedAndHiddenJobsHaveNoItem) {
  std::string running = Submit("library.ingest", {{"hold", true}, {"result", {{"item", a_}}}});
  WaitState(running, "running");
  auto r = Job(running);
  EXPECT_EQ(r["state"], "running");
  EXPECT_FALSE(r.contains("item"));
  Release();

  std::string failed = Submit("library.ingest", {{"fail", "the disk is full"}});
  WaitState(failed, "failed");
  auto f = Job(failed);
  EXPECT_EQ(f["state"], "failed");
  EXPECT_NE(f.value("error", "").find("the disk is full"), std::string::npos) << f.dump();

  std::string hidden = Submit("library.ingest", {{"result", {{"item", secret_}}}});
  WaitState(hidden, "succeeded");
  auto h = Job(hidden);
  EXPECT_EQ(h["state"], "succeeded");
  EXPECT_FALSE(h.contains("item")) << "behind a closed folder lock";
}

TEST_F(JobsTest, DownloadsAreFollowedToTheirImportForAtMostFourJobs) {
  std::string ingest = Submit("library.ingest", {{"result", {{"item", a_}}}});
  std::string d4 = Submit("web.download", {{"ingestJob", ingest}});
  std::string d3 = Submit("web.download", {{"ingestJob", d4}});
  std::string d2 = Submit("web.download", {{"ingestJob", d3}});
  std::string d1 = Submit("web.download", {{"ingestJob", d2}});
  for (const auto& id : {ingest, d4, d3, d2, d1}) WaitState(id, "succeeded");

  auto one = Job(d4);
  EXPECT_EQ(one["job"], d4);
  EXPECT_EQ(one["next"], ingest);
  EXPECT_EQ(one["kind"], "library.ingest");
  EXPECT_EQ(one["item"]["id"], a_);

  auto chain = Job(d1);
  EXPECT_EQ(chain["job"], d1);
  EXPECT_EQ(chain["kind"], "web.download") << "the fourth job's";
  EXPECT_EQ(chain["next"], ingest);
  EXPECT_FALSE(chain.contains("item"));

  std::string empty = Submit("web.download", {{"ingestJob", ""}});
  WaitState(empty, "succeeded");
  EXPECT_EQ(Get("/v1/jobs/" + empty).status, 404);
}

TEST_F(JobsTest, ImportNamesThePageCaptureThatFollowsIt) {
  std::string capture = Submit("library.ingest", {{"hold", true}, {"result", nlohmann::json::object()}});
  WaitState(capture, "running");
  std::string ingest = Submit("library.ingest", {{"result", {{"item", a_}}}});
  WaitState(ingest, "succeeded");
  capture_for_ = ingest;
  capture_ = capture;
  auto j = Job(ingest);
  ASSERT_TRUE(j.contains("capture")) << j.dump();
  EXPECT_EQ(j["capture"]["job"], capture);
  EXPECT_EQ(j["capture"]["state"], "running");
}

TEST_F(JobsTest, UnknownJobIsNotFoundWithOrWithoutALibrary) {
  for (bool open : {true, false}) {
    current_ = open;
    Response res = Get("/v1/jobs/01HZZZZZZZZZZZZZZZZZZZZZZZ");
    EXPECT_EQ(res.status, 404);
    EXPECT_EQ(Code(res), "not_found");
    EXPECT_EQ(Body(res)["error"]["message"], "no such job");
  }
}

TEST_F(JobsTest, PairedBrowserReadsOnlyItsOwnJobsAndWhereTheyLed) {
  auto mine = clients_->Pair("client-mine", "Safari", "safari-web-extension://a",
                             std::chrono::system_clock::now());
  auto theirs = clients_->Pair("client-theirs", "Safari", "safari-web-extension://b",
                               std::chrono::system_clock::now());
  ASSERT_TRUE(mine && theirs);
  std::string ingest = Submit("library.ingest", {{"result", {{"item", a_}}}});
  std::string download = Submit("web.download", {{"ingestJob", ingest}});
  WaitState(ingest, "succeeded");
  WaitState(download, "succeeded");
  server_->Owners().Add("client-mine", download);

  auto get = [&](const std::string& token, const std::string& id) {
    return Call(*server_, Req("GET", "/v1/jobs/" + id, {Bearer(token)}));
  };
  EXPECT_EQ(get(theirs->Token, download).status, 404);
  EXPECT_EQ(get(mine->Token, ingest).status, 404) << "not yet led to";
  EXPECT_EQ(get(mine->Token, download).status, 200);
  EXPECT_EQ(get(mine->Token, ingest).status, 200) << "the download led there";
  EXPECT_EQ(get(theirs->Token, ingest).status, 404);
  EXPECT_EQ(Get("/v1/jobs/" + download).status, 200) << "the main token reads all";
}

TEST_F(JobsTest, SettleTellsWhetherEveryJobWentIn) {
  std::string ok = Submit("library.ingest", {{"result", {{"item", a_}}}});
  std::string bad = Submit("library.ingest", {{"fail", "no"}});
  WaitState(ok, "succeeded");
  WaitState(bad, "failed");
  struct Case {
    std::vector<std::string> ids;
    bool want;
  };
  const Case kCases[] = {
      {{}, false},
      {{ok}, true},
      {{ok, bad}, false},
      {{"01HZZZZZZZZZZZZZZZZZZZZZZZ"}, false},
  };
  for (const auto& c : kCases) {
    int calls = 0;
    bool got = !c.want;
    server_->Jobs().Settle(c.ids, [&](bool all) {
      ++calls;
      got = all;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, c.want) << c.ids.size();
  }
  auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(server_->Jobs().WaitJob(kCtx, ok, past).Item->ID, a_)
      << "a deadline already past still gives one answer";
}

}  // namespace
}  // namespace lumbra::api
