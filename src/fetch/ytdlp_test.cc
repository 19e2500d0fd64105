#include "fetch/ytdlp.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>

#include "childproc/run.h"
#include "core/strings.h"
#include "fetch/url_error.h"
#include "testutil/testutil.h"

namespace lumbra::fetch {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The start of every stand-in yt-dlp: it appends its arguments, one a line
// and a line "--end--" after them, to "calls" beside itself, and sets out
// to the "-o" template and dir to its folder.
constexpr std::string_view kPrelude = R"(#!/bin/sh
here=$(dirname "$0")
for a in "$@"; do printf '%s\n' "$a" >> "$here/calls"; done
echo "--end--" >> "$here/calls"
out=""
while [ $# -gt 0 ]; do
  if [ "$1" = "-o" ]; then out="$2"; fi
  shift
done
dir=$(dirname "$out")
)";

class YtDlpTest : public ::testing::Test {
 protected:
  // A stand-in yt-dlp running body after the prelude.
  YtDlp StandIn(const std::string& body) {
    const std::string path = tools_.Join("yt-dlp");
    testutil::WriteFile(path, std::string(kPrelude) + body);
    ::chmod(path.c_str(), 0755);
    YtDlp y;
    y.Path = path;
    y.Delays = std::vector<milliseconds>{milliseconds(1)};
    y.Logf = [this](const std::string& line) {
      std::lock_guard lock(mu_);
      logs_.push_back(line);
    };
    return y;
  }

  // The argument lists of the stand-in's runs.
  std::vector<std::vector<std::string>> Calls() {
    std::vector<std::vector<std::string>> out(1);
    std::string text = testutil::ReadFile(tools_.Join("calls"));
    size_t start = 0;
    while (start < text.size()) {
      size_t nl = text.find('\n', start);
      std::string line = text.substr(start, nl - start);
      start = nl + 1;
      if (line == "--end--") {
        out.emplace_back();
      } else {
        out.back().push_back(line);
      }
    }
    out.pop_back();
    return out;
  }

  static std::string After(const std::vector<std::string>& args,
                           const std::string& name) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end() || it + 1 == args.end()) return "<none>";
    return *(it + 1);
  }

  VideoRequest Request() {
    VideoRequest r;
    r.Dir = dir_.Join("video");
    return r;
  }

  testutil::TempDir tools_, dir_;
  std::mutex mu_;
  std::vector<std::string> logs_;
};

TEST_F(YtDlpTest, ProgressFromTheEstimateAndTheWrittenFile) {
  YtDlp y = StandIn(R"(
echo "AS 1048576 NA 4194304"
echo "AS 2097152 4194304 NA"
echo data > "$dir/source.mp4"
echo "$dir/source.mp4"
echo "AS 4194304 4194304 4194304"
)");
  std::vector<double> seen;
  auto got = y.Download(
      core::Context::Background(), "https://example.org/v",
      [&](double f) { seen.push_back(f); }, Request());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Path, Request().Dir + "/source.mp4");
  EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 1.0}));
}

TEST_F(YtDlpTest, ProgressLines) {
  struct Case {
    std::string line;
    std::optional<double> want;
  };
  const Case kCases[] = {
      {"AS 1048576 NA 4194304", 0.25},
      {"AS 10 0 40", 0.25},
      {"AS 50 40 NA", 1.0},
      {"AS 10 NA NA", std::nullopt},
      {"AS 10 20", std::nullopt},
      {"[download] 10%", std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(internal::ProgressOf(c.line), c.want) << c.line;
  }
}

TEST_F(YtDlpTest, FailuresBecomeLinkErrors) {
  struct Case {
    const char* name;
    std::string body;
    std::string code;
    std::string detail;
  };
  const Case kCases[] = {
      {"live event",
       "echo 'WARNING: [youtube] x: slow' >&2\n"
       "echo 'ERROR: [youtube] x: This live event will begin in 2 hours' >&2\n"
       "exit 1",
       "url.live", "x: This live event will begin in 2 hours"},
      {"the last error line counts",
       "echo 'ERROR: first' >&2\necho 'ERROR:  [generic]  Unsupported URL: x' "
       ">&2\nexit 1",
       "url.ytdlp", "Unsupported URL: x"},
      {"no error line", "echo 'Traceback: boom' >&2\nexit 2", "url.ytdlp",
       "Traceback: boom"},
      {"silent failure", "exit 3", "url.ytdlp", "exit status 3"},
      {"success without a file", "echo \"$dir/source.webm\"", "url.ytdlp",
       "no file was written"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    YtDlp y = StandIn(c.body);
    auto got = y.Download(core::Context::Background(), "https://example.org/v",
                          nullptr, Request());
    ASSERT_FALSE(got.has_value());
    const URLError* u = core::As<URLError>(got.error());
    ASSERT_NE(u, nullptr) << got.error().Message();
    EXPECT_EQ(u->Code, c.code);
    EXPECT_EQ(u->Detail, c.detail);
  }
}

TEST_F(YtDlpTest, GrowthPastTheLimitStopsTheChild) {
  YtDlp y = StandIn(R"(
head -c 300000 /dev/zero > "$dir/source.mp4"
echo "$dir/source.mp4"
exec sleep 60
)");
  VideoRequest req = Request();
  req.MaxBytes = 200000;
  auto started = std::chrono::steady_clock::now();
  auto got = y.Download(core::Context::Background(), "https://example.org/v",
                        nullptr, req);
  ASSERT_FALSE(got.has_value());
  ASSERT_NE(core::As<URLError>(got.error()), nullptr) << got.error().Message();
  EXPECT_EQ(core::As<URLError>(got.error())->Code, "url.too_large");
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(20));
  EXPECT_EQ(After(Calls().at(0), "--max-filesize"), "200000");
}

TEST_F(YtDlpTest, RefusedBeforeAnyRun) {
  YtDlp none;
  auto got = none.Download(core::Context::Background(), "https://example.org/v",
                           nullptr, Request());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "url.no_ytdlp");

  YtDlp y = StandIn("exit 0");
  VideoRequest req = Request();
  req.Cookies = dir_.Join("cookies.txt");
  testutil::WriteFile(req.Cookies, std::string(2000000, 'c'));
  got = y.Download(core::Context::Background(), "https://example.org/v",
                   nullptr, req);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "url.cookies");
  EXPECT_TRUE(Calls().empty());

  req.Cookies = dir_.Join("missing.txt");
  got = y.Download(core::Context::Background(), "https://example.org/v",
                   nullptr, req);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(core::As<URLError>(got.error()), nullptr);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(YtDlpTest, YouTubeTriesOtherClientsAfterARefusal) {
  YtDlp y = StandIn(
      "echo 'ERROR: [youtube] x: HTTP Error 403: Forbidden' >&2\nexit 1");
  auto got =
      y.Download(core::Context::Background(),
                 "https://www.youtube.com/watch?v=x", nullptr, Request());
  ASSERT_FALSE(got.has_value());
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(After(calls[0], "--extractor-args"), "<none>");
  EXPECT_EQ(After(calls[1], "--extractor-args"),
            "youtube:player_client=web_embedded,visionos");
  EXPECT_EQ(After(calls[2], "--extractor-args"),
            "youtube:player_client=tv,web_safari");
  ASSERT_EQ(logs_.size(), 2u);
  EXPECT_EQ(logs_[0],
            "fetch: try 1 of 3 failed, trying again: url.ytdlp: x: HTTP Error "
            "403: Forbidden");
}

TEST_F(YtDlpTest, WhichFailuresAreTriedAgain) {
  struct Case {
    const char* name;
    std::string error;
    bool auto_proxy;
    size_t runs;
    std::vector<std::string> proxies;  // "--proxy" of each run
  };
  const Case kCases[] = {
      {"time-out drops an automatic proxy",
       "Read timed out",
       true,
       3,
       {"http://proxy.test:8080", "", ""}},
      {"time-out keeps a chosen proxy",
       "Read timed out",
       false,
       3,
       {"http://proxy.test:8080", "http://proxy.test:8080",
        "http://proxy.test:8080"}},
      {"unavailable", "Video unavailable", true, 1, {"http://proxy.test:8080"}},
      {"unreachable without a proxy to drop",
       "Unable to download: Failed to establish a new connection",
       false,
       1,
       {"http://proxy.test:8080"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(tools_.Join("calls"), ec);
    logs_.clear();
    YtDlp y = StandIn("echo 'ERROR: [generic] " + c.error + "' >&2\nexit 1");
    y.Proxy = "http://proxy.test:8080";
    y.AutoProxy = c.auto_proxy;
    auto got = y.Download(core::Context::Background(), "https://example.org/v",
                          nullptr, Request());
    ASSERT_FALSE(got.has_value());
    auto calls = Calls();
    ASSERT_EQ(calls.size(), c.runs);
    for (size_t i = 0; i < calls.size(); i++) {
      EXPECT_EQ(After(calls[i], "--proxy"), c.proxies[i]) << "run " << i;
    }
    if (c.auto_proxy && c.runs == 3) {
      ASSERT_FALSE(logs_.empty());
      EXPECT_NE(logs_[0].find("trying again without the proxy: "),
                std::string::npos)
          << logs_[0];
    }
  }
}

TEST_F(YtDlpTest, AProxyPasswordStaysOffTheCommandLine) {
  YtDlp y = StandIn(R"(
conf=""
prev=""
for a in $(cat "$here/calls"); do
  if [ "$prev" = "--config-locations" ]; then conf="$a"; fi
  prev="$a"
done
stat -c %a "$conf" > "$here/mode"
cat "$conf" > "$here/conf"
echo data > "$dir/source.mp4"
echo "$dir/source.mp4"
)");
  y.Proxy = "http://user:s3cret@proxy.test:8080";
  auto got = y.Download(core::Context::Background(), "https://example.org/v",
                        nullptr, Request());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  for (const std::string& a : calls[0]) {
    EXPECT_EQ(a.find("s3cret"), std::string::npos) << a;
  }
  const std::string conf = After(calls[0], "--config-locations");
  EXPECT_EQ(core::TrimSpace(testutil::ReadFile(tools_.Join("mode"))), "600");
  EXPECT_EQ(testutil::ReadFile(tools_.Join("conf")),
            "--proxy 'http://user:s3cret@proxy.test:8080'\n");
  EXPECT_FALSE(fs::exists(conf)) << "removed after the run";
}

TEST_F(YtDlpTest, FilesOfEarlierTriesGoOthersStay) {
  VideoRequest req = Request();
  testutil::WriteFile(req.Dir + "/source.keep", "mine");
  // The first run leaves a partial file and fails in a passing way; the
  // second finds it gone.
  YtDlp y = StandIn(R"(
if [ -f "$here/ran" ]; then
  [ -f "$dir/source.part1" ] && exit 9
  echo data > "$dir/source.mp4"
  echo "$dir/source.mp4"
  exit 0
fi
touch "$here/ran"
echo x > "$dir/source.part1"
echo 'ERROR: Read timed out' >&2
exit 1
)");
  auto got = y.Download(core::Context::Background(), "https://example.org/v",
                        nullptr, req);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(testutil::ReadFile(req.Dir + "/source.keep"), "mine");
  EXPECT_FALSE(fs::exists(req.Dir + "/source.part1"));
}

TEST_F(YtDlpTest, SubtitlesOfTheRequestedLanguages) {
  YtDlp y = StandIn(R"(
for f in source.mp4 source.zh-Hans.vtt source.en.VTT source.fr.srt source.en.txt; do
  echo x > "$dir/$f"
done
echo "$dir/source.mp4"
)");
  VideoRequest req = Request();
  req.Subtitles = {"en"};
  req.AutoSubtitles = {"zh-Hans"};
  auto got = y.Download(core::Context::Background(), "https://example.org/v",
                        nullptr, req);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->Subtitles.size(), 2u);
  EXPECT_EQ(got->Subtitles[0].Language, "en");
  EXPECT_FALSE(got->Subtitles[0].Auto);
  EXPECT_EQ(got->Subtitles[0].Path, req.Dir + "/source.en.VTT");
  EXPECT_EQ(got->Subtitles[1].Language, "zh-Hans");
  EXPECT_TRUE(got->Subtitles[1].Auto);
  auto args = Calls().at(0);
  EXPECT_EQ(After(args, "--sub-langs"), "en,zh-Hans");
  EXPECT_NE(std::find(args.begin(), args.end(), "--write-subs"), args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "--write-auto-subs"),
            args.end());
}

TEST(YtDlpArgsTest, CommandLine) {
  YtDlp y;
  y.Path = "/t/yt-dlp";
  y.JSRuntime = "/t/qjs";
  VideoRequest req;
  req.Dir = "/d";
  req.FFmpeg = "/usr/bin/ffmpeg";
  req.MaxHeight = 1080;
  req.Cookies = "/c.txt";
  req.MaxDuration = std::chrono::seconds(600);
  const std::vector<std::string> want = {
      "--ignore-config",
      "--no-warnings",
      "--no-color",
      "--proxy",
      "",
      "--retries",
      "5",
      "--fragment-retries",
      "5",
      "--extractor-retries",
      "1",
      "--socket-timeout",
      "10",
      "--retry-sleep",
      "http:exp=1:8",
      "--retry-sleep",
      "fragment:exp=1:8",
      "--js-runtimes",
      "quickjs:/t/qjs",
      "--extractor-args",
      "a=b",
      "--ffmpeg-location",
      "/usr/bin/ffmpeg",
      "--merge-output-format",
      "mp4",
      "--no-playlist",
      "--newline",
      "--progress",
      "--no-part",
      "--restrict-filenames",
      "-f",
      "bv*[height<=1080][vcodec^=avc1]+ba[ext=m4a]/bv*[height<=1080][vcodec!^="
      "av01]+ba/bv*[height<=1080]+ba/b[height<=1080]/b",
      "-o",
      "/d/source.%(ext)s",
      "--progress-template",
      "download:AS %(progress.downloaded_bytes)s %(progress.total_bytes)s "
      "%(progress.total_bytes_estimate)s",
      "--print",
      "after_move:filepath",
      "--cookies",
      "/c.txt",
      "--match-filter",
      "!is_live & duration <? 600",
      "--",
      "https://x.test/v"};
  EXPECT_EQ(internal::Args(y, "https://x.test/v", req,
                           {"--extractor-args", "a=b"}, ""),
            want);
}

TEST(YtDlpArgsTest, Formats) {
  struct Case {
    bool audio;
    std::string ffmpeg;
    int height;
    std::string want;
  };
  const Case kCases[] = {
      {true, "/f", 720, "ba[ext=m4a]/ba/b"},
      {false, "", 0, "b[ext=mp4]/b/b[ext=mp4]/b"},
      {false, "", 480, "b[height<=480][ext=mp4]/b[height<=480]/b[ext=mp4]/b"},
      {false, "/f", 0,
       "bv*[vcodec^=avc1]+ba[ext=m4a]/bv*[vcodec!^=av01]+ba/bv*+ba/b/b"},
  };
  for (const Case& c : kCases) {
    VideoRequest r;
    r.AudioOnly = c.audio;
    r.FFmpeg = c.ffmpeg;
    r.MaxHeight = c.height;
    EXPECT_EQ(Format(r), c.want);
  }
}

TEST(YtDlpArgsTest, Hosts) {
  for (const char* h : {"youtube.com", "www.youtube.com", "m.youtube.com",
                        "youtu.be", "www.youtube-nocookie.com"}) {
    EXPECT_TRUE(internal::IsYouTubeHost(h)) << h;
  }
  for (const char* h :
       {"notyoutube.com", "youtube.com.evil.test", "vimeo.com"}) {
    EXPECT_FALSE(internal::IsYouTubeHost(h)) << h;
  }
}

TEST(JSRuntimeBesideTest, AnExecutableFileBesideYtDlp) {
  testutil::TempDir dir;
  const std::string ytdlp = dir.Join("yt-dlp");
  EXPECT_EQ(JSRuntimeBeside(""), "");
  EXPECT_EQ(JSRuntimeBeside(ytdlp), "");
  testutil::WriteFile(dir.Join("qjs"), "x");
  ::chmod(dir.Join("qjs").c_str(), 0644);
  EXPECT_EQ(JSRuntimeBeside(ytdlp), "");
  ::chmod(dir.Join("qjs").c_str(), 0700);
  EXPECT_EQ(JSRuntimeBeside(ytdlp), dir.Join("qjs"));
  fs::remove(dir.Join("qjs"));
  fs::create_directory(dir.Join("qjs"));
  EXPECT_EQ(JSRuntimeBeside(ytdlp), "");
}

// Debian's yt-dlp downloads an MP4 that ffmpeg made from a server on
// 127.0.0.1.
TEST(YtDlpRealTest, DownloadsFromALoopbackServer) {
  auto ytdlp = childproc::LookPath("yt-dlp");
  auto ffmpeg = childproc::LookPath("ffmpeg");
  if (!ytdlp || !ffmpeg) GTEST_SKIP() << "yt-dlp or ffmpeg is not installed";
  testutil::TempDir dir;
  const std::string mp4 = dir.Join("clip.mp4");
  childproc::Command make{*ffmpeg,
                          {"-hide_banner", "-loglevel", "error", "-f", "lavfi",
                           "-i", "testsrc=duration=2:size=160x120:rate=10",
                           "-pix_fmt", "yuv420p", "-c:v", "mpeg4", mp4}};
  ASSERT_TRUE(childproc::Run(core::Context::Background(), make, nullptr));
  const std::string body = testutil::ReadFile(mp4);
  ASSERT_GT(body.size(), 1000u);

  httplib::Server server;
  server.Get("/clip.mp4", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "video/mp4");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::jthread serve([&] { server.listen_after_bind(); });

  YtDlp y;
  y.Path = *ytdlp;
  y.Delays = std::vector<milliseconds>{};
  VideoRequest req;
  req.Dir = dir.Join("out");
  std::vector<double> seen;
  auto got = y.Download(
      core::Context::Background(),
      "http://127.0.0.1:" + std::to_string(port) + "/clip.mp4",
      [&](double f) { seen.push_back(f); }, req);
  server.stop();
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->Path, req.Dir + "/source.mp4");
  EXPECT_EQ(testutil::ReadFile(got->Path), body);
  ASSERT_FALSE(seen.empty());
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
}

}  // namespace
}  // namespace lumbra::fetch
