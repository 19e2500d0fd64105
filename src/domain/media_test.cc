#include "domain/media.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/paths.h"
#include "domain/opened_testing_test.h"
#include "engine/fake_supervisor_test.h"
#include "engine/gate.h"
#include "media/prober.h"
#include "library/catalogue/item_rows.h"

namespace lumbra::domain {
namespace {

using testing::kBg;

class CoverTest : public testing::OpenedDomain {
 protected:
  // A stand-in ffmpeg, set as the settings' ffmpeg, that writes its
  // arguments, one a line, to args.txt and then runs body.
  void FakeFFmpeg(const std::string& body) {
    const std::string script = tmp_.Join("ffmpeg");
    ffmpeg::testing::WriteScript(
        script, "for a in \"$@\"; do echo \"$a\"; done > '" + tmp_.Join("args.txt") +
                    "'\n" + body);
    ASSERT_TRUE(d_->Settings->Update(kBg, [&](settings::Settings& s) {
      s.Media.FFmpeg = script;
    }));
  }
  std::vector<std::string> Args() {
    std::vector<std::string> out;
    std::istringstream in(testutil::ReadFile(tmp_.Join("args.txt")));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  library::Item Item(const std::string& id) {
    auto item = library::ItemByID(*lib_, kBg, id);
    EXPECT_TRUE(item) << item.error().Message();
    return item.value_or(library::Item{});
  }
};

TEST_F(CoverTest, TakesTheFrameAtTheTimeWithThreeDecimals) {
  Start(/*run_jobs=*/false);  // no thumbnail job runs the stand-in meanwhile
  const std::string still = Picture("still.png");
  FakeFFmpeg("for last; do :; done; cp '" + still + "' \"$last\"\n");
  auto added = library::Ingest(*lib_, kBg, Clip("clip.mp4"), {});
  ASSERT_TRUE(added) << added.error().Message();
  const library::Item video = added->Item;

  struct Case {
    double seconds;
    const char* at;
  };
  const Case kCases[] = {{-3, "0.000"}, {0, "0.000"}, {12.3456, "12.346"}};
  size_t thumbs = Jobs("library.thumb").size();
  for (const auto& c : kCases) {
    ASSERT_TRUE(d_->CoverFromFrame(video, c.seconds)) << c.seconds;
    const auto args = Args();
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
              (std::vector<std::string>{"-v", "error", "-nostdin", "-ss", c.at, "-i",
                                        lib_->FilePath(video), "-frames:v", "1",
                                        "-y"}));
    // The frame was taken in a folder of its own, gone afterwards.
    EXPECT_TRUE(args.back().ends_with("/frame.png"));
    EXPECT_NE(args.back().find("/kov-cover-"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(core::Dir(args.back()))) << args.back();
    EXPECT_FALSE(Item(video.ID).Cover.empty());
    // The thumbnail is made again from the cover.
    EXPECT_EQ(Jobs("library.thumb").size(), ++thumbs);
  }
}

TEST_F(CoverTest, AFailedFFmpegSetsNoCoverAndSaysWhy) {
  Start(/*run_jobs=*/false);
  FakeFFmpeg("echo '  frame.png: Invalid argument  ' >&2; exit 1\n");
  auto added = library::Ingest(*lib_, kBg, Clip("clip.mp4"), {});
  ASSERT_TRUE(added) << added.error().Message();
  auto err = d_->CoverFromFrame(added->Item, 1);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(),
            "ffmpeg: exit status 1: frame.png: Invalid argument");
  EXPECT_TRUE(Item(added->Item.ID).Cover.empty());
}

TEST_F(CoverTest, NoCurrentLibraryMeansNoFFmpegToRun) {
  auto err = d_->CoverFromFrame(library::Item{.ID = "x"}, 1);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().Message(), "Lumbra's ffmpeg is missing (Settings → Tools)");
  // The commands on covers and thumbnails do nothing without a library.
  EXPECT_TRUE(d_->SetCover("x", tmp_.Join("none.png")));
  EXPECT_TRUE(d_->ClearCover("x"));
  EXPECT_TRUE(d_->RedoThumbs({"x"}));
}

class EngineTest : public testing::OpenedDomain {};

TEST_F(EngineTest, ProbesAndHoldsGoThroughTheGateOnceThereIsOne) {
  auto before = d_->Prober->Engine(kBg, "/clips/a.mov");
  ASSERT_FALSE(before);
  EXPECT_TRUE(before.error().Is(media::ErrNoProber));
  d_->HoldGPU(true);  // no gate yet: nothing to hold

  engine::FakeSupervisor sup;
  sup.answer = [](const core::Context&, const engine::FakeSupervisor::Seen&,
                  const engine::NoteFunc&) -> core::Result<std::string> {
    return R"({"format":"mov","duration":2.5,"hasAudio":true,"hasVideo":true,)"
           R"("codec":"aac","sampleRate":48000,"channels":2,)"
           R"("video":{"codec":"h264","width":640,"height":360,"fps":30,"rotation":90}})";
  };
  auto* gate = dynamic_cast<engine::Gate*>(d_->GateEngine(&sup));
  ASSERT_NE(gate, nullptr);
  EXPECT_FALSE(gate->Held());

  auto probed = d_->Prober->Engine(kBg, "/clips/a.mov");
  ASSERT_TRUE(probed) << probed.error().Message();
  EXPECT_EQ(probed->Format, "mov");
  EXPECT_EQ(probed->Duration, 2.5);
  EXPECT_TRUE(probed->HasAudio && probed->HasVideo);
  EXPECT_EQ(probed->Codec, "aac");
  EXPECT_EQ(probed->SampleRate, 48000);
  EXPECT_EQ(probed->Channels, 2);
  ASSERT_TRUE(probed->Video.has_value());
  EXPECT_EQ(probed->Video->Width, 640);
  EXPECT_EQ(probed->Video->Rotation, 90);
  const auto seen = sup.Seens();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].role, engine::Role::media);
  EXPECT_EQ(seen[0].method, "media.probe");
  EXPECT_EQ(seen[0].params, R"({"input":"/clips/a.mov"})");

  d_->HoldGPU(true);
  EXPECT_TRUE(gate->Held());
  d_->HoldGPU(false);
  EXPECT_FALSE(gate->Held());
}

}  // namespace
}  // namespace lumbra::domain
