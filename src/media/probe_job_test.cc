#include "media/probe_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/format.h"
#include "ffmpeg/test_util.h"
#include "ffmpeg/tool.h"
#include "jobs/memstore.h"
#include "jobs/sched.h"
#include "jobs/update_log_test.h"
#include "library/catalogue/item_rows.h"
#include "library/catalogue/probe.h"
#include "library/catalogue/tags.h"
#include "library/ingest/ingest.h"
#include "library/library.h"
#include "media/meta.h"
#include "media/testing_test.h"
#include "testutil/testutil.h"

namespace lumbra::media {
namespace {

using namespace std::chrono_literals;
using core::Json;
using testing::kCtx;
using testing::MakePNG;
using testing::SystemProber;

// A library in a temporary folder with a job scheduler of its own that runs
// "library.probe" with the prober the test sets.
class ProbeJobTest : public ::testing::Test {
 protected:
  ProbeJobTest() {
    auto made = library::Create(kCtx, tmp_.Join("Test.lumbralib"), "Test", {});
    EXPECT_TRUE(made) << made.error().Message();
    if (made) lib_ = *made;
    jobs::Options o;
    o.Store = &store_;
    o.Publish = [this](const jobs::Updated& ev) { log_.Note(ev); };
    sched_ = jobs::New(std::move(o));
    library::LibraryFinder find = [this](std::string_view id) {
      return lib_ != nullptr && lib_->ID() == id ? lib_ : nullptr;
    };
    // The executor reads the prober through this pointer, so each test may
    // set its own before it submits.
    sched_->Register(
        kProbeKind,
        std::make_shared<jobs::ExecutorFunc>(
            [this, find](const core::Context& ctx, const jobs::Job& job,
                         const jobs::ProgressFunc& progress,
                         const jobs::ChunkFunc& chunk) {
              return ProbeExecutor(find, prober_)->Run(ctx, job, progress,
                                                       chunk);
            }));
    EXPECT_TRUE(sched_->Start(kCtx));
  }
  ~ProbeJobTest() override {
    (void)sched_->Close();
    if (lib_ != nullptr) (void)lib_->Close();
  }

  // Brings a file with that name and content into the library.
  library::Item Add(const std::string& name, const std::string& data,
                    library::Storage storage = "") {
    std::string path = tmp_.Join(name);
    testutil::WriteFile(path, data);
    library::IngestOptions o;
    o.Storage = storage;
    auto r = library::Ingest(*lib_, kCtx, path, o);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? r->Item : library::Item{};
  }
  library::Item Reread(const library::Item& item) {
    auto r = library::ItemByID(*lib_, kCtx, item.ID);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : library::Item{};
  }
  std::string StoredMeta(const library::Item& item) {
    auto r = library::ItemMeta(*lib_, kCtx, item.ID);
    EXPECT_TRUE(r);
    return r ? *r : "";
  }

  // Submits the job and waits (bounded) for it to end.
  jobs::Job Run(const jobs::Spec& spec) {
    auto id = sched_->Submit(kCtx, spec);
    EXPECT_TRUE(id) << id.error().Message();
    if (!id) return {};
    return log_.WaitEnded(*id, 30s);
  }
  jobs::Job RunFor(const library::Item& item) {
    return Run(ProbeSpec(lib_->ID(), item.ID, item.Kind));
  }
  std::vector<std::string> Stages(const std::string& id) {
    return log_.Stages(id);
  }

  testutil::TempDir tmp_;
  library::LibraryPtr lib_;
  std::shared_ptr<const Prober> prober_ = std::make_shared<Prober>();
  jobs::MemStore store_;
  std::unique_ptr<jobs::Sched> sched_;
  jobs::jobtest::UpdateLog log_;
};

TEST_F(ProbeJobTest, AVideoGetsItsRecordSizeAndDuration) {
  std::string clip = tmp_.Join("made.mp4");
  ASSERT_EQ(ffmpeg::testing::MakeClip(clip, "2"), "");
  library::Item item = Add("clip.mp4", testutil::ReadFile(clip));
  ASSERT_EQ(item.Kind, "video");
  prober_ = std::make_shared<Prober>(SystemProber());

  jobs::Job job = RunFor(item);
  ASSERT_EQ(job.State, "succeeded") << (job.Err ? job.Err->Message : "");
  EXPECT_EQ(job.Result, "{}");
  std::vector<std::string> stages = Stages(job.ID);
  ASSERT_FALSE(stages.empty());
  for (const std::string& s : stages) EXPECT_EQ(s, "probing");

  auto stored = core::ParseJSON(StoredMeta(item));
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["v"], 1);
  auto stamp = StampOf(lib_->FilePath(item));
  ASSERT_TRUE(stamp);
  EXPECT_EQ((*stored)["source"], (Json{{"size", stamp->Size},
                                        {"mtime", stamp->MTime}}));
  EXPECT_EQ((*stored)["video"]["codec"], "h264");
  EXPECT_EQ((*stored)["preview"]["action"], "direct");
  EXPECT_FALSE(stored->contains("error"));
  library::Item after = Reread(item);
  EXPECT_EQ(after.Width, 320);
  EXPECT_EQ(after.Height, 240);
  EXPECT_NEAR(after.Duration, 2, 0.05);
}

TEST_F(ProbeJobTest, ADamagedPictureIsRecordedAndTheJobSucceeds) {
  std::string png = tmp_.Join("made.png");
  ASSERT_EQ(MakePNG(png), "");
  library::Item item = Add("bad.png", testutil::ReadFile(png).substr(0, 40));
  ASSERT_EQ(item.Kind, "image");
  ASSERT_TRUE(library::SetProbe(*lib_, kCtx, item.ID,
                                library::Media{.Width = 40, .Height = 20,
                                               .Duration = 0, .Pages = 0},
                                R"({"v":1})"));

  jobs::Job job = RunFor(item);
  ASSERT_EQ(job.State, "succeeded") << (job.Err ? job.Err->Message : "");
  auto result = core::ParseJSON(job.Result);
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->contains("error")) << job.Result;
  EXPECT_FALSE(result->contains("gone"));
  auto stored = core::ParseJSON(StoredMeta(item));
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["v"], 1);
  EXPECT_TRUE(stored->contains("source"));
  EXPECT_EQ((*stored)["error"], (*result)["error"]);
  library::Item after = Reread(item);
  EXPECT_EQ(after.Width, 40);
  EXPECT_EQ(after.Height, 20);
}

TEST_F(ProbeJobTest, AVideoWithNothingToProbeItFailsForARetry) {
  library::Item item = Add("clip.mov", "not yet a movie");
  ASSERT_EQ(item.Kind, "video");
  const std::string before = R"({"v":1,"container":"kept"})";
  ASSERT_TRUE(library::SetItemMeta(*lib_, kCtx, item.ID, before));

  jobs::Job job = RunFor(item);
  ASSERT_EQ(job.State, "failed");
  ASSERT_TRUE(job.Err);
  EXPECT_EQ(job.Err->Code, "no_ffmpeg");
  EXPECT_TRUE(job.Err->Retryable);
  EXPECT_EQ(job.Err->Message,
            "media: no ffprobe or engine to probe sound and video");
  EXPECT_EQ(StoredMeta(item), before);
}

TEST_F(ProbeJobTest, KeywordsBecomeImportedTags) {
  library::Item item = Add("photo.png", "\x89PNG\r\n\x1a\n");
  ASSERT_EQ(item.Kind, "image");
  Json words = Json::array();
  for (int i = 1; i <= 31; ++i) words.push_back(core::Sprintf("word %d", i));
  auto p = std::make_shared<Prober>();
  p->ImageProperties = [words](const std::string&) {
    return core::Result<Json>(Json{{"PixelWidth", 4},
                                   {"PixelHeight", 3},
                                   {"{IPTC}", {{"Keywords", words}}}});
  };
  prober_ = p;

  jobs::Job job = RunFor(item);
  ASSERT_EQ(job.State, "succeeded") << (job.Err ? job.Err->Message : "");
  auto tags = library::ItemTags(*lib_, kCtx, item.ID);
  ASSERT_TRUE(tags) << tags.error().Message();
  ASSERT_EQ(tags->size(), 30u);
  std::set<std::string> names;
  for (const library::ItemTag& t : *tags) {
    EXPECT_EQ(t.Source, "import") << t.Tag.Name;
    EXPECT_EQ(t.State, "accepted") << t.Tag.Name;
    EXPECT_DOUBLE_EQ(t.Confidence, 1);
    names.insert(t.Tag.Name);
  }
  EXPECT_EQ(names.count("word 30"), 1u);
  EXPECT_EQ(names.count("word 31"), 0u);
  auto stored = DecodeMeta(StoredMeta(item));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Keywords.size(), 31u);
  EXPECT_EQ(Reread(item).Width, 4);
}

TEST_F(ProbeJobTest, OtherKindsStoreOnlyTheirSource) {
  library::Item item = Add("notes.txt", "some text");
  ASSERT_NE(item.Kind, "image");
  ASSERT_TRUE(library::SetProbe(*lib_, kCtx, item.ID,
                                library::Media{.Width = 7, .Height = 5,
                                               .Duration = 3, .Pages = 2},
                                R"({"v":1})"));
  jobs::Job job = RunFor(item);
  ASSERT_EQ(job.State, "succeeded");
  auto stamp = StampOf(lib_->FilePath(item));
  ASSERT_TRUE(stamp);
  EXPECT_EQ(StoredMeta(item),
            core::Sprintf(R"({"v":1,"source":{"size":%d,"mtime":%d}})",
                          stamp->Size, stamp->MTime));
  library::Item after = Reread(item);
  EXPECT_EQ(after.Width, 7);
  EXPECT_EQ(after.Height, 5);
  EXPECT_EQ(after.Duration, 0);
  EXPECT_EQ(after.Pages, 0);
}

TEST_F(ProbeJobTest, ACancelledProbeStoresNothing) {
  library::Item item = Add("notes.txt", "some text");
  auto [ctx, cancel] = core::WithCancel(kCtx);
  cancel();
  auto r = ProbeItem(ctx, *lib_, Prober{}, item);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrCancelled)) << r.error().Message();
  EXPECT_EQ(StoredMeta(item), "");
}

TEST_F(ProbeJobTest, ParamsLibrariesAndItemsThatAreNotThere) {
  library::Item linked = Add("outside.png", "\x89PNG\r\n\x1a\n", "linked");
  struct Case {
    std::string name;
    std::string params;
    std::string state;
    std::string result;  // for a success
    std::string code;    // for a failure
    std::string message;
  };
  const std::string lib = lib_->ID();
  const Case cases[] = {
      {"no item", R"({"library":")" + lib + R"("})", "failed", "",
       "invalid_params", "library.probe: bad params: no item"},
      {"a bad value", R"({"library":")" + lib + R"(","item":5})", "failed", "",
       "invalid_params", ""},
      {"another library", R"({"library":"other","item":"x"})", "failed", "",
       "library_closed", "the library of this item is not open"},
      {"a deleted item", R"({"library":")" + lib + R"(","item":"01NOPE"})",
       "succeeded", R"({"gone":true})", "", ""},
      {"a linked file the library may not read",
       R"({"library":")" + lib + R"(","item":")" + linked.ID + R"("})",
       "succeeded", "{}", "", ""},
  };
  lib_->SetTrust(library::TrustAsk);
  for (const Case& c : cases) {
    jobs::Spec spec = ProbeSpec(lib, "x", "image");
    spec.Params = c.params;
    jobs::Job job = Run(spec);
    ASSERT_EQ(job.State, c.state) << c.name;
    if (c.state == "succeeded") {
      EXPECT_EQ(job.Result, c.result) << c.name;
      continue;
    }
    ASSERT_TRUE(job.Err) << c.name;
    EXPECT_EQ(job.Err->Code, c.code) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(job.Err->Message, c.message) << c.name;
    }
    EXPECT_FALSE(job.Err->Retryable) << c.name;
  }
  EXPECT_EQ(StoredMeta(linked), "");
}

TEST(ProbeSpecTest, LanesAndFields) {
  struct Case {
    std::string kind, lane;
  };
  const Case cases[] = {
      {"video", "media"}, {"audio", "media"}, {"image", "io"},
      {"pdf", "io"},      {"font", "io"},
  };
  for (const Case& c : cases) {
    jobs::Spec s = ProbeSpec("L1", "I1", c.kind);
    EXPECT_EQ(s.Lane, c.lane) << c.kind;
    EXPECT_EQ(s.Kind, "library.probe");
    EXPECT_EQ(s.Params, R"({"library":"L1","item":"I1"})");
    EXPECT_EQ(s.Title, "Read media info");
    EXPECT_EQ(s.Owner, "library:L1");
    EXPECT_EQ(s.Priority, 0);
    EXPECT_EQ(s.MaxAttempts, 0);
    EXPECT_TRUE(s.Idempotent);
    EXPECT_TRUE(s.After.empty());
  }
  EXPECT_EQ((ProbeJobResult{.Gone = true, .Error = "x"}.JSON()),
            R"({"gone":true,"error":"x"})");
}

TEST(KeywordTagsTest, TrimsFoldsAndStopsAtThirty) {
  std::vector<std::string> many;
  for (int i = 1; i <= 31; ++i) many.push_back(core::Sprintf("k%d", i));
  std::string han64, han65;
  for (int i = 0; i < 64; ++i) han64 += "字";
  han65 = han64 + "字";
  struct Case {
    std::string name;
    std::vector<std::string> in, want;
  };
  const Case cases[] = {
      {"case folded", {"Cat", "cat", " CAT "}, {"Cat"}},
      {"beyond ASCII", {"Éclair", "éCLAIR", "Straße", "STRASSE"},
       {"Éclair", "Straße", "STRASSE"}},
      {"blank and trimmed", {"  ", "", " sky\t", "\u3000sea"}, {"sky", "sea"}},
      {"length in characters",
       {std::string(65, 'a'), std::string(64, 'b'), han65, han64},
       {std::string(64, 'b'), han64}},
      {"thirty at most",
       many,
       std::vector<std::string>(many.begin(), many.begin() + 30)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeywordTags(c.in), c.want) << c.name;
  }
}

}  // namespace
}  // namespace lumbra::media
