#include "library/ingest/followup.h"
#include "library/ingest/followup_internal.h"

#include <gtest/gtest.h>

#include "library/model/events.h"
#include "library/ingest/jobspec.h"

namespace lumbra::library {
namespace {

jobs::Job ingestJob(std::string_view state, std::string result) {
  jobs::Job job;
  static_cast<jobs::Spec&>(job) = IngestSpec("LIB", "/x/a.png", {});
  job.ID = "JOB";
  job.State = std::string(state);
  job.Result = std::move(result);
  return job;
}

TEST(IngestedItemTest, OnlyNewOrRefreshedItemsOfSucceededIngests) {
  struct Case {
    std::string what;
    jobs::Job job;
    std::optional<IngestedItem> want;
  };
  jobs::Job thumb = ingestJob(jobs::kSucceeded, R"({"item":"I1"})");
  thumb.Kind = std::string(kThumbKind);
  const Case kCases[] = {
      {"new", ingestJob(jobs::kSucceeded, R"({"item":"I1"})"),
       IngestedItem{"LIB", "I1"}},
      {"refreshed",
       ingestJob(jobs::kSucceeded,
                 R"({"item":"I1","existing":true,"refreshed":true})"),
       IngestedItem{"LIB", "I1", true}},
      {"existing",
       ingestJob(jobs::kSucceeded, R"({"item":"I1","existing":true})"),
       std::nullopt},
      {"running", ingestJob(jobs::kRunning, ""), std::nullopt},
      {"failed", ingestJob(jobs::kFailed, R"({"item":"I1"})"), std::nullopt},
      {"no item", ingestJob(jobs::kSucceeded, R"({})"), std::nullopt},
      {"not JSON", ingestJob(jobs::kSucceeded, "{"), std::nullopt},
      {"another kind", thumb, std::nullopt},
  };
  for (const Case& c : kCases) EXPECT_EQ(ingestedItem(c.job), c.want) << c.what;
}

class Recorder : public FollowUps {
 public:
  void queueThumb(std::string_view lib, std::string_view item) override {
    calls.push_back("thumb " + std::string(lib) + " " + std::string(item));
  }
  void queueMedia(std::string_view lib, std::string_view item) override {
    calls.push_back("media " + std::string(lib) + " " + std::string(item));
  }
  void queuePendingThumbs(std::string_view lib) override {
    calls.push_back("pending thumbs " + std::string(lib));
  }
  void queuePendingProbes(std::string_view lib) override {
    calls.push_back("pending probes " + std::string(lib));
  }
  void remakeItem(std::string_view lib, std::string_view item) override {
    calls.push_back("remake " + std::string(lib) + " " + std::string(item));
  }
  std::vector<std::string> calls;
};

TEST(WatchFollowUpsTest, QueuesFromTheBus) {
  core::Bus bus;
  auto rec = std::make_shared<Recorder>();
  core::Unsubscribe off = WatchFollowUps(&bus, rec);

  jobs::Updated done;
  done.Job = ingestJob(jobs::kSucceeded, R"({"item":"I1"})");
  bus.Publish(done);
  jobs::Updated dup;
  dup.Job = ingestJob(jobs::kSucceeded, R"({"item":"I2","existing":true})");
  bus.Publish(dup);
  jobs::Updated refreshed;
  refreshed.Job = ingestJob(
      jobs::kSucceeded, R"({"item":"I3","existing":true,"refreshed":true})");
  bus.Publish(refreshed);

  Changed shown;
  shown.Current.ID = "LIB";
  shown.View = 2;
  bus.Publish(shown);
  Changed front;  // the front window changed: not a library shown
  front.Current.ID = "LIB";
  bus.Publish(front);

  EXPECT_EQ(rec->calls, (std::vector<std::string>{
                            "thumb LIB I1", "media LIB I1",
                            "remake LIB I3", "pending thumbs LIB",
                            "pending probes LIB"}));
  off();
  bus.Publish(done);
  EXPECT_EQ(rec->calls.size(), 5u);
}

}  // namespace
}  // namespace lumbra::library
