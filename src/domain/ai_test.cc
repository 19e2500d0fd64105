#include "domain/ai.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/supervisor.h"
#include "jobs/records.h"
#include "settings/document.h"

namespace lumbra::domain {
namespace {

const std::vector<ModelEntry> kCatalog = {
    {"embeddinggemma-2-8bit", "org/embed", "e1", "Embed"},
    {"qwen3-asr-0.6b-4bit", "org/asr", "0123456789abcdef0123456789abcdef01234567", "ASR"},
    {"qwen3.5-2b-4bit", "org/vlm", "v1", "VLM"},
    {"qwen3.5-2b-4bit", "org/other", "v2", "Shadowed"},
    {"qwen3-forcedaligner-0.6b-4bit", "org/align", "a1", "Aligner"},
};

// Downloaded when the repository is in the list.
DownloadedFunc Have(std::vector<std::string> repos) {
  return [repos](const ModelEntry& e) {
    for (const auto& r : repos) {
      if (r == e.Repo) return true;
    }
    return false;
  };
}

TEST(AIModelsTest, DescribeAndSummaryFollowTheSettingOrTheSetupPack) {
  struct Case {
    std::string describe, summarize, pack;
    bool vlm_downloaded;
    bool want_vlm, want_summary;
  };
  const Case kCases[] = {
      {"", "", "vision", true, true, true},
      {"", "", "basic", true, false, false},
      {"", "", "vision", false, false, false},
      {"off", "", "vision", true, false, true},
      {"on", "", "basic", true, true, false},
      {"on", "on", "", false, false, false},
      {"yes", "ON", "vision", true, false, false},  // only "on" is on
  };
  for (const auto& c : kCases) {
    settings::Settings s;
    s.AI.Describe = c.describe;
    s.AI.Summarize = c.summarize;
    s.Setup.Pack = c.pack;
    auto m = ChooseAIModels(s, kCatalog,
                            Have(c.vlm_downloaded ? std::vector<std::string>{"org/vlm"}
                                                  : std::vector<std::string>{}));
    SCOPED_TRACE("describe=" + c.describe + " summarize=" + c.summarize +
                 " pack=" + c.pack);
    EXPECT_EQ(m.VLMDownloaded, c.vlm_downloaded);
    EXPECT_EQ(m.VLMReady, c.want_vlm);
    EXPECT_EQ(m.SummaryReady, c.want_summary);
    EXPECT_EQ(m.VLM.Repo, "org/vlm");  // the first entry of an id wins
  }
}

TEST(AIModelsTest, SpeechNeedsTheSettingWhileTranscriptsDoNot) {
  settings::Settings s;
  const auto all = Have({"org/embed", "org/asr", "org/vlm", "org/align"});
  EXPECT_FALSE(ChooseAIModels(s, kCatalog, all).STTReady);
  EXPECT_TRUE(ChooseTranscriptModels(kCatalog, all).STTReady);
  s.AI.Transcribe = "on";
  EXPECT_TRUE(ChooseAIModels(s, kCatalog, all).STTReady);
  EXPECT_FALSE(ChooseAIModels(s, kCatalog, Have({})).STTReady);
}

TEST(AIModelsTest, TagGateAndFileInfoTags) {
  settings::Settings s;
  auto m = ChooseAIModels(s, kCatalog, Have({}));
  EXPECT_EQ(m.TagGate, 0);
  EXPECT_TRUE(m.FileInfoTags);
  s.AI.FewerSuggestions = true;
  s.AI.NoFileInfoTags = true;
  m = ChooseAIModels(s, kCatalog, Have({}));
  EXPECT_EQ(m.TagGate, 3.0);
  EXPECT_FALSE(m.FileInfoTags);
}

TEST(AIModelsTest, AModelMissingFromTheCatalogIsNeverReady) {
  settings::Settings s;
  s.AI.Describe = "on";
  // Everything counts as downloaded, but nothing is in the catalogue.
  auto m = ChooseAIModels(s, {}, [](const ModelEntry&) { return true; });
  EXPECT_FALSE(m.EmbedReady);
  EXPECT_FALSE(m.VLMReady);
  EXPECT_TRUE(m.Embed.Repo.empty());
  EXPECT_FALSE(ChooseTranscriptModels({}, [](const ModelEntry&) { return true; }).LLMReady);
}

TEST(TranscriptModelsTest, FingerprintHoldsAtMostSevenCharactersOfTheRevision) {
  const auto none = Have({});
  EXPECT_EQ(ChooseTranscriptModels(kCatalog, none).TranscriptFP, "org/asr@0123456+w120");
  std::vector<ModelEntry> short_rev = {{"qwen3-asr-0.6b-4bit", "org/asr", "abc", ""}};
  EXPECT_EQ(ChooseTranscriptModels(short_rev, none).TranscriptFP, "org/asr@abc+w120");
}

TEST(AIJobTitleTest, NamesReadingAndDescribing) {
  EXPECT_EQ(aiJobTitle("ai.read"), "AI: reading");
  EXPECT_EQ(aiJobTitle("ai.describe"), "AI: describing");
  EXPECT_EQ(aiJobTitle("ai.embed"), "AI: analysing");
}

// Records what the pipeline is told.
class RecordingPipeline : public Pipeline {
 public:
  void ThumbReady(std::string_view lib, std::string_view item) override {
    calls.push_back("thumb " + std::string(lib) + "/" + std::string(item));
  }
  void EngineReady() override { calls.push_back("engine"); }
  void RetryGivenUp() override { calls.push_back("retry"); }
  void Rescan() override { calls.push_back("rescan"); }
  void Tick() override { calls.push_back("tick"); }
  void Look(std::string_view, std::string_view) override { calls.push_back("look"); }
  std::vector<std::string> calls;
};

TEST(FeedEngineTest, OnlyANewWorkerProcessWakesThePipeline) {
  struct Step {
    std::string state;
    int64_t pid;
    bool woke;
    bool wakes;
  };
  const Step kSteps[] = {
      {"ready", 812, false, true},   // first start
      {"ready", 812, false, false},  // the same process again
      {"ready", 901, true, false},   // reloaded after an idle unload
      {"ready", 901, false, false},  // already recorded
      {"starting", 955, false, false},
      {"ready", 0, false, false},
      {"ready", 955, false, true},  // restarted
  };
  WorkerTable table;
  RecordingPipeline ai;
  size_t want = 0;
  for (const auto& s : kSteps) {
    engine::StatusChanged ev;
    ev.status.role = engine::Role::gpu;
    ev.status.state = s.state;
    ev.status.pid = s.pid;
    ev.status.woke = s.woke;
    FeedEngine(ev, table, ai);
    if (s.wakes) ++want;
    EXPECT_EQ(ai.calls.size(), want) << "pid " << s.pid;
  }
  EXPECT_EQ(ai.calls, (std::vector<std::string>{"engine", "engine"}));
}

TEST(FeedEngineTest, EachRoleKeepsItsOwnWorker) {
  WorkerTable table;
  EXPECT_TRUE(table.Note("gpu", true, 812, false));
  EXPECT_TRUE(table.Note("media", true, 812, false));
  EXPECT_FALSE(table.Note("gpu", true, 812, false));
}

TEST(FeedJobTest, FinishedJobsReachThePipeline) {
  struct Case {
    std::string name;
    std::string kind;
    std::string_view state;
    std::string params;
    std::string chunk;
    std::vector<std::string> want;  // the pipeline's calls, "forget ..." and "download"
  };
  const Case kCases[] = {
      {"probe succeeded", "library.probe", jobs::kSucceeded,
       R"({"library":"L","item":"I"})", "", {"forget L/I", "thumb L/I"}},
      {"probe failed", "library.probe", jobs::kFailed, R"({"library":"L","item":"I"})", "", {}},
      {"probe without item", "library.probe", jobs::kSucceeded, R"({"library":"L"})", "", {}},
      {"probe with bad params", "library.probe", jobs::kSucceeded, R"({"item":5})", "", {}},
      {"thumb succeeded", "library.thumb", jobs::kSucceeded,
       R"({"library":"L","item":"I"})", "", {"thumb L/I"}},
      {"download succeeded", "model.download", jobs::kSucceeded, "{}", "", {"download"}},
      {"download chunk", "model.download", jobs::kSucceeded, "{}", R"({"x":1})", {}},
      {"download running", "model.download", jobs::kRunning, "{}", "", {}},
      {"other kind", "library.ingest", jobs::kSucceeded, R"({"library":"L","item":"I"})", "", {}},
  };
  for (const auto& c : kCases) {
    RecordingPipeline ai;
    jobs::Updated u;
    u.Job.Kind = c.kind;
    u.Job.State = std::string(c.state);
    u.Job.Params = c.params;
    u.Chunk = c.chunk;
    FeedJob(
        u, ai,
        [&](const std::string& lib, const std::string& item) {
          ai.calls.push_back("forget " + lib + "/" + item);
        },
        [&] { ai.calls.push_back("download"); });
    EXPECT_EQ(ai.calls, c.want) << c.name;
  }
}

}  // namespace
}  // namespace lumbra::domain
