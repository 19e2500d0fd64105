// Items brought in by the library's "library.ingest" jobs get their
// thumbnails from "library.thumb" jobs that call the generator.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/strings.h"
#include "ffmpeg/tool.h"
#include "jobs/memstore.h"
#include "jobs/sched.h"
#include "jobs/testing_test.h"
#include "library/catalogue/item_rows.h"
#include "library/ingest/jobs_exec.h"
#include "library/ingest/jobspec.h"
#include "library/library.h"
#include "testutil/testutil.h"
#include "thumbs/generator.h"
#include "thumbs/generator_test_media.h"

namespace lumbra::thumbs {
namespace {

namespace fs = std::filesystem;
const core::Context kFlowCtx = core::Context::Background();

class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (thumbtest::Ffmpeg().empty()) GTEST_SKIP() << "no ffmpeg";
    auto made = library::Create(kFlowCtx, tmp_.Join("Test.lumbralib"), "Test",
                                library::Options{});
    ASSERT_TRUE(made) << made.error().Message();
    lib_ = *made;

    Options o;
    o.Size = 512;
    o.Quality = 0.75;
    o.FFmpeg = [] { return thumbtest::Ffmpeg(); };
    o.Peaks = [](const core::Context& ctx, std::string_view path) {
      ffmpeg::Tool tool;
      tool.FFmpeg = thumbtest::Ffmpeg();
      return tool.Peaks(ctx, path, 2000);
    };
    gen_ = std::make_shared<Generator>(o);

    jobs::Options jo;
    jo.Store = &store_;
    jo.Publish = rec_.Publish();
    sched_ = jobs::New(std::move(jo));
    library::LibraryFinder find = [this](std::string_view id) {
      return lib_ != nullptr && lib_->ID() == id ? lib_ : nullptr;
    };
    sched_->Register(library::kIngestKind, library::IngestExecutor(find));
    sched_->Register(library::kThumbKind, library::ThumbExecutor(find, gen_));
    ASSERT_TRUE(sched_->Start(kFlowCtx));
  }
  void TearDown() override {
    if (sched_) (void)sched_->Close();
    if (lib_) (void)lib_->Close();
  }

  // Submits the job and waits (bounded) for it to end.
  jobs::Job Run(const jobs::Spec& spec) {
    auto id = sched_->Submit(kFlowCtx, spec);
    EXPECT_TRUE(id) << id.error().Message();
    return id ? rec_.WaitEnd(*id) : jobs::Job{};
  }

  // Ingests the file, then submits its thumbnail as the domain does; the
  // item after both.
  library::Item IngestAndThumb(const std::string& path) {
    jobs::Job in = Run(library::IngestSpec(lib_->ID(), path, {}));
    auto res = core::ParseJSON(in.Result);
    EXPECT_TRUE(res) << in.Result << " " << (in.Err ? in.Err->Message : "");
    if (!res) return {};
    const std::string id = (*res)["item"].get<std::string>();
    jobs::Job thumb = Run(library::ThumbSpec(lib_->ID(), id));
    EXPECT_NE(thumb.Result.find("\"ready\""), std::string::npos)
        << path << ": " << thumb.Result << " " << (thumb.Err ? thumb.Err->Message : "");
    auto item = library::ItemByID(*lib_, kFlowCtx, id);
    EXPECT_TRUE(item);
    return item ? *item : library::Item{};
  }

  testutil::TempDir tmp_;
  std::shared_ptr<library::Library> lib_;
  std::shared_ptr<Generator> gen_;
  jobs::jobtest::Recorder rec_;
  jobs::MemStore store_;
  std::unique_ptr<jobs::Sched> sched_;
};

TEST_F(FlowTest, EveryKindOfFileGetsItsThumbnail) {
  const std::string src = tmp_.Join("src");
  fs::create_directories(src);
  thumbtest::PictureFile(src + "/photo.jpg", 1000, 600, false, "public.jpeg");
  ASSERT_TRUE(thumbtest::MakeMedia(
      src + "/clip.mp4",
      {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=10:duration=2", "-c:v",
       "mpeg4"}));
  ASSERT_TRUE(thumbtest::MakeMedia(
      src + "/tone.wav",
      {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"}));
  testutil::WriteFile(src + "/doc.pdf", thumbtest::OnePagePDF());
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                src + "/sans.ttf");

  struct Case {
    const char* file;
    const char* kind;
    const char* ext;
    int w, h;  // 0: not checked
  };
  const Case kCases[] = {
      {"photo.jpg", "image", "jpg", 640, 384},
      {"clip.mp4", "video", "jpg", 512, 288},
      {"doc.pdf", "pdf", "", 0, 0},
      {"sans.ttf", "font", "jpg", 512, 512},
      {"tone.wav", "audio", "png", 512, 288},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    library::Item it = IngestAndThumb(src + "/" + c.file);
    ASSERT_FALSE(it.ID.empty());
    EXPECT_EQ(it.Kind, c.kind);
    EXPECT_EQ(it.ThumbState, "ready");
    const std::string dir = lib_->Dir() + "/thumbs/" +
                            core::ToLowerASCII(it.ID.substr(it.ID.size() - 2));
    const std::string file = dir + "/" + it.ID + "." + it.ThumbExt;
    EXPECT_EQ(lib_->ThumbBase(it.ID) + "." + it.ThumbExt, file);
    EXPECT_TRUE(fs::exists(file)) << file;
    if (*c.ext != '\0') EXPECT_EQ(it.ThumbExt, c.ext);
    if (c.w > 0) {
      EXPECT_EQ(thumbtest::SizeOf(file), std::make_pair(c.w, c.h));
    }
  }
}

}  // namespace
}  // namespace lumbra::thumbs
