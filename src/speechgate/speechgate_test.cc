#include "speechgate/speechgate.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "jobs/records.h"

namespace lumbra::speechgate {
namespace {

using engine::protocol::InputWindow;
using engine::protocol::SpeechRegion;
using engine::protocol::SpeechResult;

const core::Context kCtx = core::Context::Background();

class FakeEngine : public Engine {
 public:
  core::Result<SpeechResult> Speech(const core::Context&, const engine::Call& call,
                                    const engine::protocol::SpeechParams& p) const override {
    calls.push_back(p.input + "@" + call.ID);
    if (fail) return core::Fail(*fail);
    return result;
  }
  SpeechResult result;
  std::optional<core::Error> fail;
  mutable std::vector<std::string> calls;
};

class FakeStore : public Store {
 public:
  core::Result<std::optional<library::Speech>> ItemSpeech(const core::Context&,
                                                          std::string_view id) override {
    if (read_fails) return core::Fail("disk on fire");
    auto it = records.find(std::string(id));
    if (it == records.end()) return std::nullopt;
    return it->second;
  }
  core::Result<void> SetSpeech(const core::Context&, std::string_view id,
                               const library::Speech& s) override {
    if (write_fails) return core::Fail("read-only");
    records[std::string(id)] = s;
    return {};
  }
  std::map<std::string, library::Speech> records;
  bool read_fails = false;
  bool write_fails = false;
};

TEST(VerdictTest, StatesAndRegions) {
  struct Case {
    const char* name;
    double strong;
    std::vector<SpeechRegion> regions;
    std::optional<bool> no_audio;
    const char* want;
  };
  const Case kCases[] = {
      {"little confident speech", 1.9, {{0, 1, .9}, {2, 3, .9}, {4, 5, .9}}, {}, "none"},
      {"enough", 2.0, {{0, 3, .9}}, {}, "speech"},
      {"no usable region", 5, {{3, 3, .9}, {4, 2, .9}}, {}, "none"},
      {"no sound", 5, {{0, 3, .9}}, true, "no_audio"},
      {"sound said present", 5, {{0, 3, .9}}, false, "speech"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SpeechResult r{.duration = 60, .regions = c.regions, .speechSeconds = 3,
                   .strongSeconds = c.strong, .musicSeconds = 1, .noAudio = c.no_audio};
    auto s = Verdict(r);
    EXPECT_EQ(s.State, c.want);
    EXPECT_EQ(s.ModelFP, "sa1-g15");
    for (const auto& g : s.Regions) EXPECT_LT(g[0], g[1]);
  }
}

TEST(DetectTest, StoresTheVerdict) {
  FakeEngine eng;
  eng.result = {.duration = 30, .regions = {{1, 4, 0.8}, {5, 5, 0.1}}, .speechSeconds = 3,
                .strongSeconds = 2.5, .musicSeconds = 0.5};
  FakeStore store;
  library::Item item{.ID = "I1", .Kind = "video"};
  auto d = Detect(kCtx, eng, "job-1", nullptr, store, "/m/a.mov", item);
  ASSERT_TRUE(d.has_value()) << d.error().Message();
  library::Speech want{.State = "speech", .Seconds = 3, .Strong = 2.5, .Music = 0.5,
                       .Duration = 30, .Regions = {{1, 4}}, .ModelFP = "sa1-g15"};
  EXPECT_EQ(d->Speech, want);
  EXPECT_FALSE(d->StoreError);
  EXPECT_EQ(store.records["I1"], want);
  EXPECT_EQ(eng.calls, (std::vector<std::string>{"/m/a.mov@job-1"}));
}

TEST(DetectTest, NoSoundInAVideoIsStoredButInAnAudioFileIsAnError) {
  FakeEngine eng;
  eng.result = {.duration = 0, .noAudio = true};
  FakeStore store;
  auto d = Detect(kCtx, eng, "", nullptr, store, "/m/v.mp4",
                  library::Item{.ID = "V", .Kind = "video"});
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(store.records["V"].State, "no_audio");

  auto a = Detect(kCtx, eng, "", nullptr, store, "/m/a.m4a",
                  library::Item{.ID = "A", .Kind = "audio"});
  ASSERT_FALSE(a.has_value());
  const auto* je = core::As<jobs::Error>(a.error());
  ASSERT_NE(je, nullptr);
  EXPECT_EQ(je->Code, "unsupported_media");
  EXPECT_EQ(je->Message, "AVFoundation reads no sound in /m/a.m4a");
  EXPECT_FALSE(store.records.contains("A"));
}

TEST(DetectTest, FailuresOfEngineAndStore) {
  FakeEngine eng;
  eng.fail = core::Error("engine unavailable", "engine_unavailable");
  FakeStore store;
  library::Item item{.ID = "I", .Kind = "audio"};
  auto d = Detect(kCtx, eng, "", nullptr, store, "/a.wav", item);
  ASSERT_FALSE(d.has_value());
  EXPECT_EQ(d.error().Code(), "engine_unavailable");
  EXPECT_TRUE(store.records.empty());

  eng.fail.reset();
  eng.result = {.regions = {{0, 9, 1}}, .strongSeconds = 9};
  store.write_fails = true;
  d = Detect(kCtx, eng, "", nullptr, store, "/a.wav", item);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->Speech.State, "speech");
  ASSERT_TRUE(d->StoreError);
  EXPECT_EQ(d->StoreError->Message(), "read-only");
}

TEST(CurrentTest, OnlyThisVersionCounts) {
  FakeStore store;
  store.records["new"] = {.State = "none", .ModelFP = "sa1-g15"};
  store.records["old"] = {.State = "none", .ModelFP = "sa1-g14"};
  EXPECT_TRUE(Current(kCtx, store, "new"));
  EXPECT_FALSE(Current(kCtx, store, "old"));
  EXPECT_FALSE(Current(kCtx, store, "missing"));
  store.read_fails = true;
  EXPECT_FALSE(Current(kCtx, store, "new"));
}

TEST(WindowsTest, MergeAndCut) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 2>> regions;
    std::vector<std::array<double, 2>> want;  // start, duration
  };
  const Case kCases[] = {
      {"small gap merges", {{0, 10}, {12, 20}, {30, 40}}, {{0, 20}, {30, 10}}},
      {"merged would be too long", {{0, 100}, {102, 130}}, {{0, 100}, {102, 28}}},
      {"long region is cut", {{5, 300}}, {{5, 120}, {125, 120}, {245, 55}}},
      {"tiny region", {{7, 7.04}}, {}},
      {"tiny rest dropped", {{0, 120.04}}, {{0, 120}}},
      {"rounding", {{0.12345, 1.0006}}, {{0.123, 0.877}}},
      {"none", {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    library::Speech s{.Regions = c.regions};
    std::vector<std::array<double, 2>> got;
    for (const InputWindow& w : Windows(s)) got.push_back({w.start, w.duration});
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace lumbra::speechgate
