#include "api/add.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "api/clients.h"
#include "api/routes_fixture_test.h"
#include "collect/service.h"
#include "jobs/executor.h"
#include "jobs/memstore.h"
#include "jobs/sched.h"
#include "library/ingest/jobs_exec.h"

namespace lumbra::api {
namespace {

using apitest::Bearer;
using apitest::Body;
using apitest::Call;
using apitest::Code;
using apitest::kCtx;
using apitest::Req;

// The route fixture with a scheduler running the library's real ingest jobs
// (held while hold_ is set) and the collect service submitting them.
class AddTest : public apitest::RoutesTest {
 protected:
  void SetUp() override {
    jobs::Options o;
    o.Store = &store_;
    sched_ = jobs::New(std::move(o));
    auto ingest = library::IngestExecutor(
        [this](std::string_view id) -> library::LibraryPtr {
          return lib_ != nullptr && lib_->ID() == id ? lib_ : nullptr;
        });
    sched_->Register("library.ingest",
                     std::make_shared<jobs::ExecutorFunc>(
                         [this, ingest](const core::Context& ctx, const jobs::Job& job,
                                        const jobs::ProgressFunc& progress,
                                        const jobs::ChunkFunc& chunk) {
                           {
                             std::unique_lock lock(mu_);
                             cv_.wait(lock, [this] { return !hold_; });
                           }
                           return ingest->Run(ctx, job, progress, chunk);
                         }));
    ASSERT_TRUE(sched_->Start(kCtx));
    collect::ServiceOptions co;
    co.Current = [this] { return lib_; };
    co.ByID = [this](std::string_view id) -> library::LibraryPtr {
      return lib_ != nullptr && lib_->ID() == id ? lib_ : nullptr;
    };
    co.Sched = sched_.get();
    collector_ = std::make_unique<collect::Service>(std::move(co));
    RoutesTest::SetUp();
  }
  void TearDown() override {
    Let();
    (void)sched_->Close();
    RoutesTest::TearDown();
  }
  void Configure(Options& o) override {
    o.Sched = sched_.get();
    o.Collector = collector_.get();
    clients_ = std::make_shared<Clients>(Clients::Open(""));
    o.Clients = clients_;
  }
  void Let() {
    {
      std::lock_guard lock(mu_);
      hold_ = false;
    }
    cv_.notify_all();
  }
  Response Post(const nlohmann::json& body, const std::string& query = "",
                const std::string& token = apitest::kMain) {
    return Call(*server_, Req("POST", "/v1/items" + query, {Bearer(token)}, body.dump()));
  }

  jobs::MemStore store_;
  std::unique_ptr<jobs::Sched> sched_;
  std::unique_ptr<collect::Service> collector_;
  std::shared_ptr<Clients> clients_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool hold_ = false;
};

TEST_F(AddTest, PathAddWaitsForTheItem) {
  std::string file = tmp_.Join("drop/photo notes.txt");
  testutil::WriteFile(file, "a file to add over the API");
  auto res = Post({{"type", "path"}, {"path", file}, {"tags", {"blue"}}}, "?wait=5");
  ASSERT_EQ(res.status, 200) << res.body;
  auto j = Body(res);
  EXPECT_EQ(j["type"], "path");
  ASSERT_EQ(j["jobs"].size(), 1u);
  ASSERT_EQ(j["items"].size(), 1u);
  const auto& item = j["items"][0];
  EXPECT_EQ(item["job"], j["jobs"][0]);
  EXPECT_EQ(item["kind"], "library.ingest");
  EXPECT_EQ(item["state"], "succeeded");
  ASSERT_TRUE(item.contains("item")) << item.dump();
  EXPECT_EQ(item["item"]["name"], "photo notes");
}

TEST_F(AddTest, SamePathsWhileTheirJobsRunAnswerTheSameJobs) {
  hold_ = true;
  std::string dir = tmp_.Join("many");
  testutil::WriteFile(dir + "/one.txt", "one");
  testutil::WriteFile(dir + "/two.txt", "two");
  nlohmann::json body = {{"paths", {dir}}};  // no type: a path add
  auto first = Post(body);
  ASSERT_EQ(first.status, 202) << first.body;
  EXPECT_EQ(Body(first)["type"], "path");
  EXPECT_EQ(Body(first)["jobs"].size(), 2u);
  EXPECT_FALSE(Body(first).contains("items"));
  auto again = Post(body);
  ASSERT_EQ(again.status, 202);
  EXPECT_EQ(Body(again)["jobs"], Body(first)["jobs"]);
  // Another add of the same paths is another request.
  auto tagged = Post({{"paths", {dir}}, {"tags", {"x"}}});
  EXPECT_NE(Body(tagged)["jobs"], Body(first)["jobs"]);
  Let();
  // Once the jobs ended, the same add submits anew.
  auto waited = Body(Post(body, "?wait=5"));
  for (const auto& it : waited["items"]) EXPECT_EQ(it["state"], "succeeded");
  auto after = Post(body);
  EXPECT_NE(Body(after)["jobs"], Body(first)["jobs"]);
}

TEST_F(AddTest, RefusalsOfTheContent) {
  std::string file = tmp_.Join("in/a b.txt");  // made by the fixture
  nlohmann::json tags200 = nlohmann::json::array();
  for (int i = 0; i < 200; ++i) tags200.push_back("t" + std::to_string(i));
  nlohmann::json tags201 = tags200;
  tags201.push_back("one more");
  struct Case {
    nlohmann::json body;
    int status;
    std::string code, message;
  } cases[] = {
      {{{"path", file}, {"tags", tags200}}, 202, "", ""},
      {{{"path", file}, {"tags", tags201}}, 400, "too_many_tags",
       "at most 200 tags and 200 folders"},
      {{{"type", "file"}, {"path", file}}, 400, "bad_type",
       "type is url, page, bookmark, path, data or quote"},
      {{{"type", "path"}}, 400, "no_path", "send path or paths"},
      {{{"path", "in/a b.txt"}}, 400, "bad_path", "paths must be absolute: in/a b.txt"},
      {{{"paths", {file, tmp_.Join("none.txt")}}}, 400, "no_file",
       "no file at " + tmp_.Join("none.txt")},
      {{{"path", file}, {"folders", {"nope"}}}, 400, "unknown_folder", "no folder nope"},
      {{{"path", file}, {"folders", {locked_}}}, 400, "unknown_folder",
       "no folder " + locked_},
      {{{"type", "url"}, {"url", "https://a.com/x y"}}, 400, "bad_url",
       "url must be one http(s) address"},
      {{{"url", "https://a.com/x"}}, 500, "add_failed", "web capture is not in this build"},
      {{{"tags", "red"}}, 400, "bad_request",
       "the body is not the JSON of an AddRequest: tags: want a list of texts"},
  };
  for (const auto& c : cases) {
    auto res = Post(c.body);
    EXPECT_EQ(res.status, c.status) << c.body.dump() << " " << res.body;
    EXPECT_EQ(Code(res), c.code) << c.body.dump();
    if (!c.message.empty()) {
      EXPECT_EQ(Body(res)["error"]["message"], c.message) << c.body.dump();
    }
  }
  // A folder of hidden files and keys has nothing to add.
  testutil::WriteFile(tmp_.Join("keys/.env"), "A=1");
  testutil::WriteFile(tmp_.Join("keys/id_rsa"), "key");
  EXPECT_EQ(Code(Post({{"path", tmp_.Join("keys")}})), "nothing");
}

TEST_F(AddTest, BrowserExtensionsAddNoFilesAndReadOnlyTheirJobs) {
  auto mine = clients_->Pair("client-mine", "Safari", "safari-web-extension://a",
                             std::chrono::system_clock::now());
  auto theirs = clients_->Pair("client-theirs", "Safari", "safari-web-extension://b",
                               std::chrono::system_clock::now());
  ASSERT_TRUE(mine && theirs);
  std::string file = tmp_.Join("in/a b.txt");
  for (const nlohmann::json& body :
       {nlohmann::json{{"paths", {file}}}, nlohmann::json{{"path", file}},
        nlohmann::json{{"type", "path"}}}) {
    auto res = Post(body, "", mine->Token);
    EXPECT_EQ(res.status, 403) << body.dump();
    EXPECT_EQ(Code(res), "forbidden");
    EXPECT_EQ(Body(res)["error"]["message"],
              "a browser extension's token does not add files of this Mac");
  }
  // A main-token add: its job is not the browser's to read.
  auto added = Post({{"path", file}}, "?wait=5");
  ASSERT_EQ(added.status, 200);
  std::string job = Body(added)["jobs"][0];
  EXPECT_EQ(Call(*server_, Req("GET", "/v1/jobs/" + job, {Bearer(mine->Token)})).status,
            404);
  EXPECT_EQ(Get("/v1/jobs/" + job).status, 200);
}

TEST(AddHelpersTest, NoteCutAtACharacter) {
  std::string note(kMaxAddNote - 1, 'a');
  note += "€";  // three bytes across the limit
  note += std::string(5000, 'b');
  EXPECT_EQ(CutNote(note), std::string(kMaxAddNote - 1, 'a'));
  EXPECT_EQ(CutNote("short"), "short");
  std::string exact(kMaxAddNote, 'c');
  EXPECT_EQ(CutNote(exact + "d"), exact);
}

TEST(AddHelpersTest, WaitSeconds) {
  struct Case {
    std::string text;
    int want;
  } cases[] = {{"", 0}, {"5", 5}, {"45", 30}, {"-3", 0}, {"soon", 0}, {"5s", 0}};
  for (const auto& c : cases) EXPECT_EQ(AddWaitSeconds(c.text), c.want) << c.text;
}

TEST(InFlightTest, KeepsRunningKeysWhenFull) {
  InFlight table;
  std::set<std::string> running = {"keep"};
  auto is_running = [&](const std::string& id) { return running.count(id) > 0; };
  table.Put("k-keep", {"done", "keep"}, is_running);
  EXPECT_EQ(table.Find("k-keep", is_running),
            (std::vector<std::string>{"done", "keep"}));
  for (size_t i = 0; i < InFlight::kMaxKeys; ++i) {
    table.Put("k" + std::to_string(i), {"old" + std::to_string(i)}, is_running);
  }
  EXPECT_LE(table.Size(), InFlight::kMaxKeys);
  EXPECT_FALSE(table.Find("k-keep", is_running).empty()) << "a running key was dropped";
  running.clear();
  EXPECT_TRUE(table.Find("k-keep", is_running).empty());
}

}  // namespace
}  // namespace lumbra::api
