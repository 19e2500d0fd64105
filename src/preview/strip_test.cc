#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "jobs/records.h"
#include "preview/strips.h"
#include "preview/test_util.h"

namespace lumbra::preview {
namespace {

namespace fs = std::filesystem;

// The preview service with the thumbstrip maker over a real 60-second video
// (one key frame a second, so every strip frame has one to come from).
class StripTest : public testing::PreviewTest {
 protected:
  void SetUp() override {
    PreviewTest::SetUp();
    ASSERT_EQ(ffmpeg::testing::MakeMedia(
                  {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t",
                   "60", "-c:v", "libx264", "-preset", "ultrafast", "-g", "10",
                   "-pix_fmt", "yuv420p", "file:" + File("clip.mp4")}),
              "");
    item_ = AddItem("v1", "clip.mp4", "video", "h264", "", 60);
  }

  // Binds a thumbstrip service whose ffmpeg is the given path.
  void BindStrips(std::string ffmpeg) {
    thumbstrip::Config tc;
    tc.FFmpeg = [ffmpeg] { return ffmpeg; };
    cfg_.Strips =
        ThumbstripMaker(std::make_shared<thumbstrip::Service>(std::move(tc)));
  }

  core::Result<std::string> RunStripJob() {
    jobs::Job job = {StripSpec("lib1", item_.ID, {})};
    job.ID = "strip1";
    return Svc().StripExecutor()->Run(core::Context::Background(), job,
                                      nullptr, nullptr);
  }

  std::string Base() {
    auto key = Service::FileKey(File("clip.mp4"));
    EXPECT_TRUE(key) << key.error().Message();
    return cache_ + "/lib1/strips/" + key.value_or("");
  }

  library::Item item_;
};

TEST_F(StripTest, JobMakesTheSpriteWhereTheServiceReadsIt) {
  BindStrips(ffmpeg::testing::kSystemFFmpeg);
  EXPECT_FALSE(Svc().Strip(item_)) << "no strip before the job";

  auto r = RunStripJob();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, R"({"frames":30,"interval":2})");

  const std::string base = Base();
  EXPECT_GT(fs::file_size(base + ".jpg"), 0u);
  EXPECT_GT(fs::file_size(base + ".json"), 0u);
  // The frames cut for the sheet are gone; only the sheet and its index stay.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(cache_ + "/lib1/strips")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  const std::string key = base.substr(base.rfind('/') + 1);
  EXPECT_EQ(names, (std::vector<std::string>{key + ".jpg", key + ".json"}));

  auto sprite = Svc().Strip(item_);
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->Image, base + ".jpg");
  EXPECT_EQ(sprite->Count, 30);
  EXPECT_EQ(sprite->Interval, 2);

  // A second job finds the sprite made and answers the same.
  const auto made = fs::last_write_time(base + ".jpg");
  auto again = RunStripJob();
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, *r);
  EXPECT_EQ(fs::last_write_time(base + ".jpg"), made);
}

TEST_F(StripTest, MissingFFmpegIsTheNoFFmpegJobError) {
  BindStrips("");
  auto r = RunStripJob();
  ASSERT_FALSE(r);
  const auto* err = r.error().As<jobs::Error>();
  ASSERT_NE(err, nullptr) << r.error().Message();
  EXPECT_EQ(err->Code, "no_ffmpeg");
  EXPECT_FALSE(Svc().Strip(item_));
  EXPECT_FALSE(fs::exists(Base() + ".jpg"));
}

}  // namespace
}  // namespace lumbra::preview
