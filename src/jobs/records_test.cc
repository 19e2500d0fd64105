#include "jobs/records.h"

#include <gtest/gtest.h>

#include "jobs/filter.h"
#include "jobs/options.h"

namespace lumbra::jobs {
namespace {

using namespace std::chrono_literals;

TEST(StatesTest, TerminalLiveAndActive) {
  struct Case {
    std::string_view state;
    bool terminal, live, active;
  };
  const Case kCases[] = {
      {kWaiting, false, true, true},      {kQueued, false, true, true},
      {kRunning, false, true, true},      {kInterrupted, false, true, false},
      {kSucceeded, true, false, false},   {kFailed, true, false, false},
      {kCancelled, true, false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Terminal(c.state), c.terminal) << c.state;
    EXPECT_EQ(Live(c.state), c.live) << c.state;
    EXPECT_EQ(Active(c.state), c.active) << c.state;
  }
}

TEST(LanesTest, DefaultSlots) {
  struct Case {
    std::string_view lane;
    int slots;
  };
  const Case kCases[] = {{"io", 4},  {"thumb", 4}, {"media", 2}, {"gpu", 1},
                         {"net", 3}, {"tool", 2},  {"other", 1}, {"", 1}};
  for (const auto& c : kCases) EXPECT_EQ(DefaultSlots(c.lane), c.slots) << c.lane;
}

Job MakeJob(std::string id, std::string state, std::string owner = "library:L1") {
  Job j;
  j.ID = std::move(id);
  j.State = std::move(state);
  j.Kind = "library.thumb";
  j.Lane = "thumb";
  j.Owner = std::move(owner);
  j.Created = core::FromUnixMilli(1000);
  return j;
}

TEST(FilterTest, Match) {
  using States = std::vector<State>;
  using IDs = std::vector<std::string>;
  struct Case {
    const char* name;
    Filter filter;
    Job job;
    bool match;
  };
  auto with = [](auto fn) {
    Filter f;
    fn(f);
    return f;
  };
  const Case kCases[] = {
      {"no fields, live job", {}, MakeJob("a", "interrupted"), true},
      {"no fields, finished job", {}, MakeJob("a", "succeeded"), false},
      {"empty states select nothing", with([](Filter& f) { f.States = States{}; }),
       MakeJob("a", "queued"), false},
      {"listed state", with([](Filter& f) { f.States = States{"failed", "succeeded"}; }),
       MakeJob("a", "succeeded"), true},
      {"state not listed", with([](Filter& f) { f.States = States{"failed"}; }),
       MakeJob("a", "queued"), false},
      {"lane equal", with([](Filter& f) { f.Lane = "thumb"; }), MakeJob("a", "queued"), true},
      {"lane differs", with([](Filter& f) { f.Lane = "io"; }), MakeJob("a", "queued"), false},
      {"kind differs", with([](Filter& f) { f.Kind = "library.probe"; }),
       MakeJob("a", "queued"), false},
      {"owner prefix", with([](Filter& f) { f.Owner = "library:"; }),
       MakeJob("a", "queued", "library:L2"), true},
      {"owner prefix of other kind", with([](Filter& f) { f.Owner = "library:"; }),
       MakeJob("a", "queued", "model:m"), false},
      {"owner exact", with([](Filter& f) { f.Owner = "library:L1"; }),
       MakeJob("a", "queued", "library:L1"), true},
      {"owner exact is no prefix", with([](Filter& f) { f.Owner = "library:L1"; }),
       MakeJob("a", "queued", "library:L12"), false},
      {"empty ids select nothing", with([](Filter& f) { f.IDs = IDs{}; }),
       MakeJob("a", "queued"), false},
      {"id listed", with([](Filter& f) { f.IDs = IDs{"b", "a"}; }), MakeJob("a", "queued"), true},
      {"id not listed", with([](Filter& f) { f.IDs = IDs{"b"}; }), MakeJob("a", "queued"), false},
      {"created at since", with([](Filter& f) { f.Since = core::FromUnixMilli(1000); }),
       MakeJob("a", "queued"), true},
      {"created before since", with([](Filter& f) { f.Since = core::FromUnixMilli(1001); }),
       MakeJob("a", "queued"), false},
      {"limit plays no part", with([](Filter& f) { f.Limit = 1; }), MakeJob("a", "queued"), true},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.filter.Match(c.job), c.match) << c.name;
}

TEST(RecordsTest, Downloaded) {
  struct Case {
    int64_t done, total;
    double fraction;
  };
  const Case kCases[] = {{50, 0, -1}, {50, -5, -1}, {150, 100, 1}, {25, 100, 0.25}, {0, 10, 0}};
  for (const auto& c : kCases) {
    Progress p = Downloaded(c.done, c.total);
    EXPECT_EQ(p.Stage, "downloading");
    EXPECT_EQ(p.Bytes, c.done);
    EXPECT_EQ(p.TotalBytes, c.total);
    EXPECT_DOUBLE_EQ(p.Fraction, c.fraction) << c.done << "/" << c.total;
  }
}

TEST(RecordsTest, InvalidParamsNamesTheKind) {
  Job job;
  job.Kind = "library.thumb";
  Error e = InvalidParams("unexpected end of JSON input", job);
  EXPECT_EQ(e.Code, "invalid_params");
  EXPECT_EQ(e.Message, "library.thumb: bad params: unexpected end of JSON input");
  EXPECT_FALSE(e.Retryable);
}

TEST(RecordsTest, ErrorTravelsInsideAnErrorValue) {
  Error e{"disk_full", "The disk is full", R"({"free":3})", true};
  core::Error wrapped = core::Wrap(e.AsError(), "saving");
  EXPECT_EQ(e.AsError().Message(), "The disk is full");
  EXPECT_EQ(wrapped.Code(), "disk_full");
  const Error* back = wrapped.As<Error>();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back, e);
}

TEST(RecordsTest, ProgressJSON) {
  struct Case {
    Progress p;
    std::string json;
  };
  const Case kCases[] = {
      {Progress{}, R"({"fraction":0})"},
      {Progress{"", -1, "", 0, 0, 0}, R"({"fraction":-1})"},
      {Progress{"downloading", 0.5, "half", 1.5, 50, 100},
       R"({"stage":"downloading","fraction":0.5,"message":"half","audioSeconds":1.5,"bytes":50,"totalBytes":100})"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EncodeProgress(c.p), c.json);
    auto back = DecodeProgress(c.json);
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, c.p);
  }
  auto upper = DecodeProgress(R"({"Stage":"x","FRACTION":1})");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->Stage, "x");
  EXPECT_EQ(upper->Fraction, 1);
  EXPECT_FALSE(DecodeProgress(R"({"bytes":"many"})"));
  EXPECT_FALSE(DecodeProgress("[1]"));
}

TEST(RecordsTest, ErrorJSON) {
  struct Case {
    Error e;
    std::string json;
  };
  const Case kCases[] = {
      {Error{"internal", "boom", "", false}, R"({"code":"internal","message":"boom"})"},
      {Error{"net", "<gone>", R"({"status":503})", true},
       R"({"code":"net","message":"\u003cgone\u003e","data":{"status":503},"retryable":true})"},
  };
  for (const auto& c : kCases) {
    auto json = EncodeError(c.e);
    ASSERT_TRUE(json) << json.error().Message();
    EXPECT_EQ(*json, c.json);
    auto back = DecodeError(*json);
    ASSERT_TRUE(back) << back.error().Message();
    EXPECT_EQ(*back, c.e);
  }
  EXPECT_FALSE(EncodeError(Error{"x", "y", "{not json", false}));
  EXPECT_FALSE(DecodeError(R"({"retryable":"yes"})"));
}

TEST(OptionsTest, DefaultRetryDelayGrowsToThirtySeconds) {
  struct Case {
    int64_t attempt;
    Duration delay;
  };
  const Case kCases[] = {{1, 1s}, {2, 2s}, {3, 3s}, {29, 29s}, {30, 30s}, {31, 30s}, {1000, 30s}};
  for (const auto& c : kCases) EXPECT_EQ(DefaultRetryDelay(c.attempt), c.delay) << c.attempt;
  Options filled = WithDefaults({});
  EXPECT_EQ(filled.ProgressEvery, 100ms);
  EXPECT_EQ(filled.KeepFinished, 200);
  EXPECT_EQ(filled.RetryDelay(4), 4s);
}

}  // namespace
}  // namespace lumbra::jobs
