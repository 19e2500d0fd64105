#include "fetch/ytdlp.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "atomicfile/mkdir_all.h"
#include "atomicfile/write.h"
#include "childproc/run.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/strings.h"
#include "fetch/classify.h"
#include "fetch/host.h"
#include "fetch/url_error.h"
#include "urls/urls.h"

namespace lumbra::fetch {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr int64_t kMaxCookies = 1 << 20;
constexpr size_t kStderrKept = 64 << 10;
constexpr size_t kMaxLine = size_t{64} << 20;
constexpr auto kSizeTick = milliseconds(500);

// The names in dir that begin "source.".
std::set<std::string> SourceFiles(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (name.starts_with("source.")) out.insert(name);
  }
  return out;
}

// The bytes of the regular files directly in dir.
int64_t FolderBytes(const std::string& dir) {
  int64_t sum = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::error_code ec2;
    if (e.is_regular_file(ec2)) {
      auto size = e.file_size(ec2);
      if (!ec2) sum += static_cast<int64_t>(size);
    }
  }
  return sum;
}

// A proxy URL that carries user information (a password) must not show on
// a command line, where every user of the machine can read it.
bool HasCredentials(std::string_view proxy) {
  auto u = urls::ParseURL(proxy);
  return u && u->has_user;
}

// The text in single quotes as yt-dlp's config files read it.
std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\"'\"'";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// A private folder holding a 0600 config file that passes the proxy;
// removed with the value.
class ProxyConfig {
 public:
  static core::Result<ProxyConfig> Make(std::string_view proxy) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/kov-ytdlp-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      return core::Fail(core::Errorf("fetch: a folder for the proxy: %s",
                                     std::strerror(errno)));
    }
    ProxyConfig c;
    c.dir_ = pattern;
    c.path_ = pattern + "/proxy.conf";
    auto w = atomicfile::WriteRuntime(
        c.path_, "--proxy " + ShellQuote(proxy) + "\n", 0600);
    if (!w) return core::Fail(w.error());
    return c;
  }
  ProxyConfig() = default;
  ProxyConfig(ProxyConfig&& o) noexcept
      : dir_(std::exchange(o.dir_, "")), path_(std::exchange(o.path_, "")) {}
  ~ProxyConfig() {
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

// Runs yt-dlp once with args; the stored output lines, or the failure.
core::Result<std::vector<std::string>> Run(const core::Context& ctx,
                                           const std::string& path,
                                           std::vector<std::string> args,
                                           const VideoProgress& progress) {
  std::vector<std::string> lines;
  std::string partial;
  std::string err_text;
  childproc::Command cmd;
  cmd.path = path;
  cmd.args = std::move(args);
  cmd.stderr_tail = 0;
  auto take_line = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (progress) {
      if (auto f = internal::ProgressOf(line)) progress(*f);
    }
    lines.push_back(std::move(line));
  };
  cmd.on_stdout = [&](std::string_view chunk) -> core::Result<void> {
    size_t start = 0;
    while (true) {
      size_t nl = chunk.find('\n', start);
      if (nl == std::string_view::npos) break;
      partial.append(chunk.substr(start, nl - start));
      take_line(std::exchange(partial, ""));
      start = nl + 1;
    }
    partial.append(chunk.substr(start));
    if (partial.size() > kMaxLine) {
      return core::Fail(
          URLError{"url.ytdlp", "an output line is too long"}.ToError());
    }
    return {};
  };
  cmd.on_stderr = [&](std::string_view chunk) {
    if (err_text.size() < kStderrKept) {
      err_text.append(chunk.substr(0, kStderrKept - err_text.size()));
    }
  };
  childproc::Output out;
  auto r = childproc::Run(ctx, cmd, &out);
  if (!partial.empty()) take_line(std::move(partial));
  if (ctx.Done()) return core::Fail(*ctx.Err());
  if (r) return lines;
  if (core::As<URLError>(r.error()) != nullptr) return core::Fail(r.error());
  if (core::As<childproc::ExitError>(r.error()) == nullptr) {
    // It did not start.
    return core::Fail(URLError{"url.ytdlp", r.error().Message()}.ToError());
  }
  return core::Fail(internal::ErrorOf(err_text, r.error().Message()));
}

// The file that "after_move:filepath" printed: the last non-empty output
// line that is not progress.
core::Result<std::string> WrittenFile(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string_view l = core::TrimSpace(*it);
    if (l.empty() || l.starts_with("AS ")) continue;
    if (!core::Exists(l)) break;
    return std::string(l);
  }
  return core::Fail(URLError{"url.ytdlp", "no file was written"}.ToError());
}

std::vector<SubtitleFile> Subtitles(const VideoRequest& req) {
  static constexpr std::string_view kExts[] = {".vtt",  ".srt",  ".ass",
                                               ".ttml", ".srv3", ".json3"};
  auto listed = [](const std::vector<std::string>& list, std::string_view l) {
    return std::find(list.begin(), list.end(), l) != list.end();
  };
  std::vector<SubtitleFile> out;
  for (const std::string& name : SourceFiles(req.Dir)) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < 7) continue;
    std::string ext = core::ToLowerASCII(std::string_view(name).substr(dot));
    if (std::find(std::begin(kExts), std::end(kExts), ext) == std::end(kExts))
      continue;
    std::string lang = name.substr(7, dot - 7);
    SubtitleFile f{core::Join(req.Dir, name), lang, false};
    if (listed(req.Subtitles, lang)) {
      out.push_back(std::move(f));
    } else if (listed(req.AutoSubtitles, lang)) {
      f.Auto = true;
      out.push_back(std::move(f));
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const SubtitleFile& a, const SubtitleFile& b) {
                     if (a.Auto != b.Auto) return !a.Auto;
                     return a.Language < b.Language;
                   });
  return out;
}

// One try: stale files removed, yt-dlp run under a size watch.
core::Result<std::string> OneTry(const core::Context& parent, const YtDlp& y,
                                 std::string_view link,
                                 const VideoProgress& progress,
                                 const VideoRequest& req,
                                 const std::vector<std::string>& way,
                                 const std::set<std::string>& before) {
  for (const std::string& name : SourceFiles(req.Dir)) {
    if (before.contains(name)) continue;
    std::error_code ec;
    fs::remove_all(fs::path(req.Dir) / name, ec);
  }
  std::optional<ProxyConfig> config;
  if (!y.Proxy.empty() && HasCredentials(y.Proxy)) {
    auto c = ProxyConfig::Make(y.Proxy);
    if (!c) return core::Fail(c.error());
    config.emplace(std::move(*c));
  }
  auto args = internal::Args(y, link, req, way,
                             config ? config->path() : std::string_view());
  auto [ctx, cancel] = core::WithCancel(parent);
  std::atomic<bool> over{false};
  std::jthread watcher;
  if (req.MaxBytes > 0) {
    watcher = std::jthread([&, ctx = ctx, cancel = cancel] {
      while (!ctx.WaitFor(kSizeTick)) {
        if (FolderBytes(req.Dir) > req.MaxBytes) {
          over = true;
          cancel();
          return;
        }
      }
    });
  }
  auto lines = Run(ctx, y.Path, std::move(args), progress);
  cancel();
  if (watcher.joinable()) watcher.join();
  if (over) {
    return core::Fail(URLError{"url.too_large", ""}.ToError());
  }
  if (!lines) return core::Fail(lines.error());
  return WrittenFile(*lines);
}

}  // namespace

namespace internal {

bool IsYouTubeHost(std::string_view host) {
  for (std::string_view h :
       {"youtube.com", "youtu.be", "youtube-nocookie.com"}) {
    if (host == h) return true;
    if (host.size() > h.size() && host.ends_with(h) &&
        host[host.size() - h.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::optional<double> ProgressOf(std::string_view line) {
  if (!line.starts_with("AS ")) return std::nullopt;
  auto fields = core::Fields(line.substr(3));
  if (fields.size() != 3) return std::nullopt;
  auto num = [](std::string_view f) -> double {
    std::string s(f);
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0' || !(v == v)) return 0;
    return v;
  };
  const double done = num(fields[0]);
  double total = num(fields[1]);
  if (total <= 0) total = num(fields[2]);
  if (total <= 0) return std::nullopt;
  return std::min(1.0, std::max(0.0, done / total));
}

core::Error ErrorOf(std::string_view stderr_text, std::string_view fallback) {
  std::string_view text = core::TrimSpace(stderr_text);
  size_t at = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i).starts_with("ERROR:")) at = i;
    size_t nl = text.find('\n', i);
    if (nl == std::string_view::npos) break;
    i = nl + 1;
  }
  if (at != std::string_view::npos) {
    text = text.substr(at + 6);
    size_t skip = 0;
    while (skip < text.size() &&
           std::isspace(static_cast<unsigned char>(text[skip])))
      skip++;
    text = text.substr(skip);
    if (text.starts_with("[")) {
      size_t close = text.find(']');
      if (close != std::string_view::npos) {
        text = text.substr(close + 1);
        skip = 0;
        while (skip < text.size() &&
               std::isspace(static_cast<unsigned char>(text[skip])))
          skip++;
        text = text.substr(skip);
      }
    }
  }
  std::string detail(text.empty() && stderr_text.find_first_not_of(" \t\r\n") ==
                                         std::string_view::npos
                         ? fallback
                         : text);
  const std::string lower = core::ToLowerASCII(detail);
  const bool live = lower.find("live event") != std::string::npos ||
                    lower.find("premiere") != std::string::npos ||
                    lower.find("is live") != std::string::npos;
  return URLError{live ? "url.live" : "url.ytdlp", detail}.ToError();
}

std::vector<std::string> Args(const YtDlp& y, std::string_view link,
                              const VideoRequest& req,
                              const std::vector<std::string>& way,
                              std::string_view proxy_config) {
  std::vector<std::string> a = {"--ignore-config", "--no-warnings",
                                "--no-color"};
  if (!proxy_config.empty()) {
    a.insert(a.end(), {"--config-locations", std::string(proxy_config)});
  } else {
    a.insert(a.end(), {"--proxy", y.Proxy});
  }
  a.insert(a.end(),
           {"--retries", "5", "--fragment-retries", "5", "--extractor-retries",
            "1", "--socket-timeout", "10", "--retry-sleep", "http:exp=1:8",
            "--retry-sleep", "fragment:exp=1:8"});
  if (!y.JSRuntime.empty()) {
    a.insert(a.end(), {"--js-runtimes", "quickjs:" + y.JSRuntime});
  }
  a.insert(a.end(), way.begin(), way.end());
  if (!req.AudioOnly && !req.FFmpeg.empty()) {
    a.insert(a.end(),
             {"--ffmpeg-location", req.FFmpeg, "--merge-output-format", "mp4"});
  }
  // "--progress" after "--newline": "--print" alone makes yt-dlp quiet.
  a.insert(a.end(),
           {"--no-playlist", "--newline", "--progress", "--no-part",
            "--restrict-filenames", "-f", Format(req), "-o",
            core::Join(req.Dir, "source.%(ext)s"), "--progress-template",
            "download:AS %(progress.downloaded_bytes)s "
            "%(progress.total_bytes)s %(progress.total_bytes_estimate)s",
            "--print", "after_move:filepath"});
  if (!req.Subtitles.empty() || !req.AutoSubtitles.empty()) {
    if (!req.Subtitles.empty()) a.push_back("--write-subs");
    if (!req.AutoSubtitles.empty()) a.push_back("--write-auto-subs");
    std::string langs;
    for (const auto* list : {&req.Subtitles, &req.AutoSubtitles}) {
      for (const std::string& l : *list) {
        if (!langs.empty()) langs += ",";
        langs += l;
      }
    }
    a.insert(a.end(), {"--sub-langs", langs, "--sub-format", "vtt/srt/best"});
  }
  if (!req.Cookies.empty()) a.insert(a.end(), {"--cookies", req.Cookies});
  std::string filter = "!is_live";
  if (req.MaxDuration.count() > 0) {
    filter += core::Sprintf(" & duration <? %d", req.MaxDuration.count());
  }
  a.insert(a.end(), {"--match-filter", filter});
  if (req.MaxBytes > 0) {
    a.insert(a.end(), {"--max-filesize", std::to_string(req.MaxBytes)});
  }
  a.insert(a.end(), {"--", std::string(link)});
  return a;
}

}  // namespace internal

std::string JSRuntimeBeside(std::string_view path) {
  if (path.empty()) return "";
  std::string qjs = core::Join(core::Dir(path), "qjs");
  struct stat st;
  if (::stat(qjs.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_mode & 0111) == 0) {
    return "";
  }
  return qjs;
}

std::string Format(const VideoRequest& req) {
  if (req.AudioOnly) return "ba[ext=m4a]/ba/b";
  const std::string h =
      req.MaxHeight > 0 ? core::Sprintf("[height<=%d]", req.MaxHeight) : "";
  if (req.FFmpeg.empty()) {
    return "b" + h + "[ext=mp4]/b" + h + "/b[ext=mp4]/b";
  }
  return "bv*" + h + "[vcodec^=avc1]+ba[ext=m4a]/bv*" + h +
         "[vcodec!^=av01]+ba/bv*" + h + "+ba/b" + h + "/b";
}

core::Result<Downloaded> YtDlp::Download(const core::Context& ctx,
                                         std::string_view link,
                                         const VideoProgress& progress,
                                         const VideoRequest& req) const {
  if (Path.empty()) return core::Fail(URLError{"url.no_ytdlp", ""}.ToError());
  if (!req.Cookies.empty()) {
    struct stat st;
    if (::stat(req.Cookies.c_str(), &st) != 0) {
      return core::Fail(
          core::Errorf("stat %s: %s", req.Cookies, std::strerror(errno)));
    }
    if (st.st_size > kMaxCookies) {
      return core::Fail(URLError{"url.cookies", ""}.ToError());
    }
  }
  if (auto r = atomicfile::MkdirAll(req.Dir, 0755); !r) {
    return core::Fail(r.error());
  }
  const std::set<std::string> before = SourceFiles(req.Dir);

  std::vector<std::vector<std::string>> ways(3);
  if (internal::IsYouTubeHost(internal::LinkHostName(link))) {
    ways[1] = {"--extractor-args",
               "youtube:player_client=web_embedded,visionos"};
    ways[2] = {"--extractor-args", "youtube:player_client=tv,web_safari"};
  }
  const std::vector<milliseconds> delays =
      Delays
          ? *Delays
          : std::vector<milliseconds>{milliseconds(2000), milliseconds(6000)};
  YtDlp y = *this;
  core::Result<std::string> got = core::Fail(core::Error("fetch: no try"));
  for (size_t i = 0; i < ways.size(); i++) {
    if (i > 0 && !delays.empty()) {
      milliseconds wait = delays[std::min(i - 1, delays.size() - 1)];
      if (ctx.WaitFor(wait)) return core::Fail(*ctx.Err());
    }
    got = OneTry(ctx, y, link, progress, req, ways[i], before);
    if (got || !Transient(got.error()) || i + 1 == ways.size()) break;
    const bool drop =
        y.AutoProxy && !y.Proxy.empty() && internal::networkError(got.error());
    if (!drop && internal::unreachable(got.error())) break;
    if (Logf) {
      Logf(core::Sprintf("fetch: try %d of %d failed, trying again%s: %v",
                         i + 1, ways.size(), drop ? " without the proxy" : "",
                         got.error()));
    }
    if (drop) y.Proxy.clear();
  }
  if (!got) return core::Fail(got.error());
  return Downloaded{*got, Subtitles(req)};
}

}  // namespace lumbra::fetch
