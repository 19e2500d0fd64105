#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>

#include "preview/peaks_file.h"
#include "preview/test_util.h"
#include "preview/watchdog.h"

namespace lumbra::preview {
namespace {

namespace fs = std::filesystem;
constexpr int64_t kMiB = 1024 * 1024;

// A peaks file with the given header and body size.
std::string PeaksBytes(uint32_t count, double duration, size_t body) {
  std::string out = "KOVPEAK1";
  out.append(reinterpret_cast<const char*>(&count), 4);
  out.append(reinterpret_cast<const char*>(&duration), 8);
  out.append(body, '\x01');
  return out;
}

// A sparse file of size bytes, last changed age ago.
void Sparse(const std::string& path, int64_t size, std::chrono::hours age) {
  fs::create_directories(fs::path(path).parent_path());
  testutil::WriteFile(path, "");
  fs::resize_file(path, size);
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST(PeaksFile, ReadsOnlySoundFiles) {
  ffmpeg::Peaks p;
  for (int i = 0; i < 2000; ++i) {
    p.Min.push_back(static_cast<int8_t>(-(i % 128)));
    p.Max.push_back(static_cast<int8_t>(i % 128));
  }
  p.Duration = 12.25;
  const std::string bytes = EncodePeaks(p);
  ASSERT_EQ(bytes.size(), 4020u);
  EXPECT_TRUE(bytes.starts_with("KOVPEAK1"));
  auto back = DecodePeaks(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Min, p.Min);
  EXPECT_EQ(back->Max, p.Max);
  EXPECT_EQ(back->Duration, 12.25);

  struct Case {
    std::string name;
    std::string data;
    std::string err;  // empty: accepted
  };
  const Case cases[] = {
      {"count 2001", PeaksBytes(2001, 1, 4000), "preview: bad peaks file"},
      {"19 bytes", bytes.substr(0, 19), "preview: not a peaks file"},
      {"foreign", "KOVPEAK2" + bytes.substr(8), "preview: not a peaks file"},
      {"NaN", PeaksBytes(2, std::numeric_limits<double>::quiet_NaN(), 4),
       "preview: bad peaks file"},
      {"too many", PeaksBytes(0x100001, 1, 0), "preview: bad peaks file"},
      {"empty", PeaksBytes(0, 0, 0), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = DecodePeaks(c.data);
    if (c.err.empty()) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.err);
    }
  }
}

class CacheTest : public testing::PreviewTest {};

TEST_F(CacheTest, PeaksAreWrittenOnceAndADamagedFileIsComputedAgain) {
  ASSERT_EQ(ffmpeg::testing::MakeMedia({"-f", "lavfi", "-i", "sine=duration=2",
                                        "file:" + File("tone.wav")}),
            "");
  auto p = Svc().Peaks(core::Context::Background(), File("tone.wav"));
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_EQ(p->Min.size(), 2000u);
  auto key = Service::FileKey(File("tone.wav"));
  ASSERT_TRUE(key);
  const std::string file = cache_ + "/lib1/waves/" + *key + ".peaks";
  std::string bytes = testutil::ReadFile(file);
  ASSERT_EQ(bytes.size(), 4020u);
  EXPECT_TRUE(bytes.starts_with("KOVPEAK1"));

  // A count of 2001 is refused and the peaks are computed and written again.
  testutil::WriteFile(file, PeaksBytes(2001, 1, 4000));
  auto again = Svc().Peaks(core::Context::Background(), File("tone.wav"));
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->Max, p->Max);
  EXPECT_EQ(testutil::ReadFile(file), bytes);

  // Without sound there are no peaks, and no file.
  ASSERT_EQ(ffmpeg::testing::MakeClip(File("mute.mp4")), "");
  EXPECT_FALSE(Svc().Peaks(core::Context::Background(), File("mute.mp4")));
  auto mute = Service::FileKey(File("mute.mp4"));
  EXPECT_FALSE(fs::exists(cache_ + "/lib1/waves/" + *mute + ".peaks"));
}

TEST_F(CacheTest, TwoCallersAtOnceShareOneComputation) {
  ASSERT_EQ(ffmpeg::testing::MakeMedia({"-f", "lavfi", "-i", "sine=duration=1",
                                        "file:" + File("both.wav")}),
            "");
  const std::string runs = dir_.Join("runs");
  const std::string script = dir_.Join("ffmpeg");
  ffmpeg::testing::WriteScript(
      script, "echo run >> '" + runs + "'\nexec " +
                  std::string(ffmpeg::testing::kSystemFFmpeg) + " \"$@\"\n");
  auto tool = std::make_shared<ffmpeg::Tool>(*tool_);
  tool->FFmpeg = script;
  tool_ = tool;
  Service& svc = Svc();
  core::Result<ffmpeg::Peaks> a = core::Fail("unset"), b = core::Fail("unset");
  std::thread first([&] { a = svc.Peaks(core::Context::Background(), File("both.wav")); });
  std::thread second([&] { b = svc.Peaks(core::Context::Background(), File("both.wav")); });
  first.join();
  second.join();
  ASSERT_TRUE(a) << a.error().Message();
  ASSERT_TRUE(b) << b.error().Message();
  EXPECT_EQ(a->Max, b->Max);
  EXPECT_EQ(testutil::ReadFile(runs), "run\n");
}

TEST_F(CacheTest, HoverFrameIsCutOnceAndKept) {
  ASSERT_EQ(ffmpeg::testing::MakeMedia(
                {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=4:duration=13",
                 "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "4",
                 "file:" + File("long.mp4")}),
            "");
  auto item = AddItem("v1", "long.mp4", "video", "h264", "", 13);
  // 70 MiB of older frames, one a folder: the sweep after the new frame
  // brings them to 48 MiB, deleting the folders it empties.
  for (int i = 0; i < 70; ++i) {
    Sparse(cache_ + "/lib1/frames/old" + std::to_string(i) + "/100-320.jpg",
           kMiB, std::chrono::hours(100 - i));
  }
  auto path = Svc().HoverFrame(core::Context::Background(), item, 12.5, 320);
  ASSERT_TRUE(path) << path.error().Message();
  auto key = Service::FileKey(File("long.mp4"));
  ASSERT_TRUE(key);
  EXPECT_EQ(*path, cache_ + "/lib1/frames/" + *key + "/1250-320.jpg");
  ASSERT_TRUE(fs::exists(*path));
  EXPECT_GT(fs::file_size(*path), 0u);
  EXPECT_FALSE(fs::exists(*path + ".part"));
  Svc().Close();  // joins the sweep
  for (int i = 0; i < 70; ++i) {
    EXPECT_EQ(fs::exists(cache_ + "/lib1/frames/old" + std::to_string(i)), i >= 23)
        << i;
  }
  EXPECT_TRUE(fs::exists(*path));

  // Cached: ffmpeg is not run again.
  auto broken = std::make_shared<ffmpeg::Tool>(*tool_);
  broken->FFmpeg = "/nonexistent/ffmpeg";
  tool_ = broken;
  auto cached = Svc().HoverFrame(core::Context::Background(), item, 12.5, 320);
  ASSERT_TRUE(cached) << cached.error().Message();
  EXPECT_EQ(*cached, *path);
  auto fresh = Svc().HoverFrame(core::Context::Background(), item, 3, 320);
  ASSERT_FALSE(fresh);
  EXPECT_TRUE(fresh.error().Message().starts_with("preview: frame at 3.00s: "))
      << fresh.error().Message();

  item.Kind = "audio";
  auto sound = Svc().HoverFrame(core::Context::Background(), item, 1, 320);
  ASSERT_FALSE(sound);
  EXPECT_TRUE(sound.error().Is(ErrCannotPlay));
}

TEST_F(CacheTest, SweepRemovesTheOldestCopiesDownToTheLimit) {
  cfg_.Limit = [] { return 1024 * kMiB; };
  const std::string proxies = cache_ + "/lib1/proxies/";
  Sparse(proxies + "a.remux.mp4", 600 * kMiB, std::chrono::hours(3));
  Sparse(proxies + "b.remux.mp4", 500 * kMiB, std::chrono::hours(2));
  Sparse(proxies + "c.remux.mp4", 400 * kMiB, std::chrono::hours(1));
  Sparse(proxies + "d.transcode.live.mp4", 900 * kMiB, std::chrono::hours(0));
  Sparse(proxies + ".d.part.mp4", 900 * kMiB, std::chrono::hours(0));
  EXPECT_EQ(Svc().Usage("lib1"), std::make_pair(1500 * kMiB, 3));
  EXPECT_EQ(Svc().Sweep("lib1"), 600 * kMiB);
  EXPECT_FALSE(fs::exists(proxies + "a.remux.mp4"));
  EXPECT_TRUE(fs::exists(proxies + "b.remux.mp4"));
  EXPECT_TRUE(fs::exists(proxies + "c.remux.mp4"));
  EXPECT_TRUE(fs::exists(proxies + "d.transcode.live.mp4"));
  EXPECT_TRUE(fs::exists(proxies + ".d.part.mp4"));

  // A copy read at the moment of the sweep stays; the next oldest goes.
  Sparse(proxies + "a.remux.mp4", 600 * kMiB, std::chrono::hours(3));
  Sparse(proxies + "b.remux.mp4", 500 * kMiB, std::chrono::hours(2));
  auto url = Svc().FileURL(proxies + "a.remux.mp4");
  ASSERT_TRUE(url);
  Request req;
  req.Path = testing::URLPath(*url);
  testing::MemWriter w;
  w.stop_after_write = true;
  int64_t swept = -1;
  w.on_write = [&](std::string_view) { swept = Svc().Sweep("lib1"); };
  Svc().Serve(req, w);
  EXPECT_EQ(swept, 500 * kMiB);
  EXPECT_TRUE(fs::exists(proxies + "a.remux.mp4"));
  EXPECT_FALSE(fs::exists(proxies + "b.remux.mp4"));
  fs::remove(proxies + "a.remux.mp4");
  Sparse(proxies + "b.remux.mp4", 500 * kMiB, std::chrono::hours(2));

  // The newest copy stays even alone over the budget.
  fs::remove(proxies + "b.remux.mp4");
  fs::remove(proxies + "c.remux.mp4");
  Sparse(proxies + "big.remux.mp4", 3072 * kMiB, std::chrono::hours(1));
  EXPECT_EQ(Svc().Sweep("lib1"), 0);
  EXPECT_TRUE(fs::exists(proxies + "big.remux.mp4"));
}

TEST_F(CacheTest, ClearKeepsWhatIsServed) {
  const std::string root = cache_ + "/lib1/";
  Sparse(root + "proxies/a.remux.mp4", 100, std::chrono::hours(1));
  Sparse(root + "proxies/b.remux.mp4", 100, std::chrono::hours(1));
  Sparse(root + "frames/k/1-2.jpg", 100, std::chrono::hours(1));
  Sparse(root + "waves/k.peaks", 100, std::chrono::hours(1));
  auto url = Svc().FileURL(root + "proxies/a.remux.mp4");
  ASSERT_TRUE(url);
  Request req;
  req.Path = testing::URLPath(*url);
  testing::MemWriter w;
  w.stop_after_write = true;
  w.on_write = [&](std::string_view) { EXPECT_TRUE(Svc().Clear("lib1")); };
  Svc().Serve(req, w);
  EXPECT_TRUE(fs::exists(root + "proxies/a.remux.mp4"));
  EXPECT_FALSE(fs::exists(root + "proxies/b.remux.mp4"));
  EXPECT_FALSE(fs::exists(root + "frames/k"));
  EXPECT_FALSE(fs::exists(root + "waves/k.peaks"));
  EXPECT_TRUE(fs::exists(root + "waves"));
}

TEST_F(CacheTest, StripsAndWaveformsGoTogetherByKey) {
  const std::string root = cache_ + "/lib1/";
  Sparse(root + "strips/k1.json", 1 * kMiB, std::chrono::hours(5));
  Sparse(root + "strips/k1.jpg", 299 * kMiB, std::chrono::hours(5));
  Sparse(root + "waves/k2.peaks", 200 * kMiB, std::chrono::hours(4));
  Sparse(root + "strips/k3.jpg", 100 * kMiB, std::chrono::hours(3));
  Svc().Sweep("lib1");
  EXPECT_FALSE(fs::exists(root + "strips/k1.json"));
  EXPECT_FALSE(fs::exists(root + "strips/k1.jpg"));
  EXPECT_TRUE(fs::exists(root + "waves/k2.peaks"));
  EXPECT_TRUE(fs::exists(root + "strips/k3.jpg"));
}

TEST_F(CacheTest, SweepCachesOfUnknownLibrariesAndPartialFiles) {
  Sparse(cache_ + "/lib1/waves/k.peaks", 10, std::chrono::hours(0));
  Sparse(cache_ + "/gone/waves/k.peaks", 10, std::chrono::hours(0));
  Sparse(cache_ + "/other/notes.txt", 10, std::chrono::hours(0));
  const auto now = std::chrono::system_clock::now();
  auto known = [](std::string_view id) { return id == "lib1"; };

  Svc().SweepCaches(known, now + std::chrono::hours(24 * 29));
  EXPECT_TRUE(fs::exists(cache_ + "/gone"));
  auto [count, bytes] = Svc().SweepCaches(known, now + std::chrono::hours(24 * 31));
  EXPECT_FALSE(fs::exists(cache_ + "/gone"));
  EXPECT_TRUE(fs::exists(cache_ + "/other/notes.txt"));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(bytes, 10);
}

TEST_F(CacheTest, SweepCachesKeepsAPartialFileOfADayAgo) {
  const std::string part = cache_ + "/lib1/proxies/.x.part.mp4";
  const std::string fresh = cache_ + "/lib1/proxies/.y.part.mp4";
  Sparse(part, 10, std::chrono::hours(25));
  Sparse(fresh, 10, std::chrono::hours(23));
  Svc().SweepCaches([](std::string_view) { return true; },
                    std::chrono::system_clock::now());
  EXPECT_FALSE(fs::exists(part));
  EXPECT_TRUE(fs::exists(fresh));
}

TEST_F(CacheTest, StripJobAnswers) {
  ASSERT_EQ(ffmpeg::testing::MakeClip(File("s.mp4")), "");
  auto video = AddItem("v2", "s.mp4", "video", "h264", "", 60);
  auto sound = AddItem("a2", "s.wav", "audio", "", "pcm_s16le", 60);
  std::string asked_base;
  cfg_.Strips.Make = [&](const core::Context&, const std::string& base,
                         const std::string&, double duration)
      -> core::Result<Sprite> {
    asked_base = base;
    return Sprite{base + ".jpg", static_cast<int>(duration / 2), 2};
  };
  struct Case {
    std::string item;
    std::string result;
  };
  for (const auto& c : {Case{"v2", R"({"frames":30,"interval":2})"},
                        Case{"a2", R"({"none":true})"},
                        Case{"nope", R"({"gone":true})"}}) {
    SCOPED_TRACE(c.item);
    jobs::Job job = {StripSpec("lib1", c.item, {})};
    EXPECT_EQ(job.Kind, "preview.strip");
    EXPECT_EQ(job.Priority, -10);
    auto r = Svc().StripExecutor()->Run(core::Context::Background(), job,
                                        nullptr, nullptr);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, c.result);
  }
  auto key = Service::FileKey(File("s.mp4"));
  EXPECT_EQ(asked_base, cache_ + "/lib1/strips/" + *key);

  jobs::Job closed = {StripSpec("lib9", "v2", {})};
  auto r = Svc().StripExecutor()->Run(core::Context::Background(), closed,
                                      nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().As<jobs::Error>()->Code, "library_closed");
  (void)video;
  (void)sound;
}

TEST(WatchdogTest, StallsAfterTheShownTimeLimit) {
  using namespace std::chrono_literals;
  for (bool live : {false, true}) {
    SCOPED_TRACE(live);
    const auto limit = live ? 15s : 10s;
    Watchdog w;
    Source src;
    src.Live = live;
    w.Opened(src);
    EXPECT_EQ(w.Remaining(), limit);
    Watchdog::Clock::time_point t{};
    t += 1h;
    w.Count(t, true);  // the first tick only starts counting
    // Hidden for a minute: not counted.
    w.Count(t + 30s, false);
    t += 60s;
    w.Count(t, true);
    while (w.Shown() < limit - 100ms) {
      t += 100ms;
      w.Count(t, true);
      ASSERT_EQ(w.Check(), VerdictWait);
    }
    // A tick long after the previous one adds only 300 ms.
    t += 5s;
    w.Count(t, true);
    EXPECT_EQ(w.Shown(), limit + 200ms);
    EXPECT_EQ(w.Check(), VerdictStalled);
    EXPECT_EQ(w.Check(), VerdictIdle);
  }
}

TEST(WatchdogTest, CodesAndFrames) {
  Watchdog w;
  EXPECT_EQ(w.Check(), VerdictIdle);
  w.Opened(Source{});
  w.Failed(0);
  EXPECT_EQ(w.Code(), 1);
  w.Opened(Source{});
  w.Failed(4);
  w.NoPicture();
  EXPECT_EQ(w.Code(), 4);
  EXPECT_EQ(w.Remaining(), Watchdog::Clock::duration{});
  w.Opened(Source{});
  w.NoPicture();
  EXPECT_EQ(w.Code(), 0);
  w.FirstFrame();
  EXPECT_EQ(w.Check(), VerdictPlaying);
  w.Opened(Source{});
  w.NoPicture();
  EXPECT_EQ(w.Check(), VerdictFailed);
  EXPECT_EQ(w.Check(), VerdictIdle);
}

}  // namespace
}  // namespace lumbra::preview
